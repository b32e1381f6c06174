// Writes the seed corpora of the BMP and JPEG fuzz targets (fuzz/corpus/bmp_fuzz,
// fuzz/corpus/jpeg_fuzz) from the same builders the tests use. Run from the repository root:
//   g++ -std=c++20 -Itests/platform scripts/make_fuzz_seeds.cpp -ljpeg -o /tmp/make_fuzz_seeds
//   /tmp/make_fuzz_seeds fuzz/corpus
#include <filesystem>
#include <fstream>
#include <string>

#include "BmpBuilder.h"
#include "JpegTestUtil.h"

namespace fs = std::filesystem;

static void Write(const fs::path& Dir, const std::string& Name, const std::vector<uint8_t>& Bytes)
{
    fs::create_directories(Dir);
    std::ofstream(Dir / Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// Rows of Height x Stride bytes with a simple pattern.
static std::vector<uint8_t> Rows(int Stride, int Height)
{
    std::vector<uint8_t> v(size_t(Stride) * Height);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 37 + 11);
    return v;
}

int main(int argc, char** argv)
{
    const fs::path root = argc > 1 ? argv[1] : "fuzz/corpus";
    const fs::path bmp = root / "bmp_fuzz", jpeg = root / "jpeg_fuzz";
    using bmptest::BmpSpec;

    for (int bits : {1, 4, 8, 24}) {
        BmpSpec s;
        s.Width = 7, s.Height = 5, s.BitCount = uint16_t(bits);
        if (bits <= 8) s.Colors = bmptest::Table(1 << bits);
        s.Pixels = Rows(((7 * bits + 31) / 32) * 4, 5);
        Write(bmp, "rgb" + std::to_string(bits) + ".bmp", bmptest::Build(s));
    }
    {
        BmpSpec s;  // core header, 8 bits, triples
        s.HeaderSize = 12, s.Width = 6, s.Height = 3, s.BitCount = 8;
        s.Colors = bmptest::Table(256, 3);
        s.Pixels = Rows(8, 3);
        Write(bmp, "core8.bmp", bmptest::Build(s));
    }
    for (uint32_t header : {40u, 56u, 108u, 124u}) {
        BmpSpec s;  // 16-bit 5-6-5 bit fields
        s.HeaderSize = header, s.Width = 5, s.Height = 3, s.BitCount = 16, s.Compression = 3;
        s.Masks = {0xF800, 0x07E0, 0x001F};
        s.Pixels = Rows(12, 3);
        Write(bmp, "bitfields16_h" + std::to_string(header) + ".bmp", bmptest::Build(s));
    }
    {
        BmpSpec s;  // 32-bit with unusual masks, top-down, short optional colour table
        s.Width = 4, s.Height = -3, s.BitCount = 32, s.Compression = 3, s.ClrUsed = 2;
        s.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        s.Colors = bmptest::Table(2);
        s.Pixels = Rows(16, 3);
        Write(bmp, "bitfields32_topdown.bmp", bmptest::Build(s));
    }
    {
        BmpSpec s;  // RLE8 with runs, absolute mode, end of line, delta
        s.Width = 8, s.Height = 4, s.BitCount = 8, s.Compression = 1, s.ClrUsed = 16;
        s.Colors = bmptest::Table(16);
        s.Pixels = {4, 1, 0, 3, 5, 6, 7, 0, 0, 0, 0, 2, 2, 1, 6, 9, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1};
        Write(bmp, "rle8.bmp", bmptest::Build(s));
        s.BitCount = 4, s.Compression = 2;
        s.Pixels = {6, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 1, 2, 0xAB, 0, 1};
        Write(bmp, "rle4.bmp", bmptest::Build(s));
    }
    {
        BmpSpec s;  // packed DIB (no file header), 16-bit default 5-5-5
        s.FileHeader = false, s.Width = 3, s.Height = 2, s.BitCount = 16;
        s.Pixels = Rows(8, 2);
        Write(bmp, "packed16.dib", bmptest::Build(s));
    }

    using jpegtest::JpegSpec;
    using jpegtest::Kind;
    Write(jpeg, "colour.jpg", jpegtest::Encode({.Width = 24, .Height = 17}));
    Write(jpeg, "colour_progressive.jpg", jpegtest::Encode({.Width = 24, .Height = 17, .Progressive = true}));
    Write(jpeg, "grey.jpg", jpegtest::Encode({.Width = 19, .Height = 9, .Colours = Kind::Grey}));
    Write(jpeg, "cmyk_adobe.jpg", jpegtest::Encode({.Width = 16, .Height = 8, .Colours = Kind::Cmyk}));
    Write(jpeg, "cmyk_plain.jpg",
          jpegtest::Encode({.Width = 16, .Height = 8, .Colours = Kind::Cmyk, .AdobeMarker = false}));
    return 0;
}
