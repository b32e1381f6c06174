// The open dialog's picture preview (MakePicturePreview into a 158x158 box: JPEG from its EXIF
// thumbnail or at a reduced scale, interlaced PNG from its first pass, other files decoded whole
// and shrunk) beside opening the same 5000x3000 file whole as File > Open does, in one run.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include "BenchUtil.h"
#include "GLDPNG.h"
#include "Graphics.h"
#include "PicturePreview.h"

using namespace zintaro;

namespace {

constexpr int Width = 5000, Height = 3000, Box = 158;

std::string TempName(const char* Extension)
{
    std::string Name = std::string("/tmp/zintaro_preview_bench_XXXXXX.") + Extension;
    const int Fd = mkstemps(Name.data(), int(std::string(Extension).size()) + 1);
    if (Fd >= 0) close(Fd);
    return Name;
}

// A photo-like W x H JPEG at quality 90, with black bars of Bars rows above and below.
std::vector<uint8_t> EncodeJpeg(int W, int H, int Bars = 0)
{
    jpeg_compress_struct C;
    jpeg_error_mgr Err;
    C.err = jpeg_std_error(&Err);
    jpeg_create_compress(&C);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&C, &Out, &Size);
    C.image_width = unsigned(W);
    C.image_height = unsigned(H);
    C.input_components = 3;
    C.in_color_space = JCS_RGB;
    jpeg_set_defaults(&C);
    jpeg_set_quality(&C, 90, TRUE);
    jpeg_start_compress(&C, TRUE);
    std::mt19937 Rng(12345);
    std::vector<uint8_t> Row(size_t(W) * 3);
    for (int y = 0; y < H; ++y) {
        if (y < Bars || y >= H - Bars)
            std::fill(Row.begin(), Row.end(), 0);
        else
            benchutil::PhotoLikeRow(W, H - 2 * Bars, y - Bars, Rng, Row.data());
        JSAMPROW Rows[1] = {Row.data()};
        jpeg_write_scanlines(&C, Rows, 1);
    }
    jpeg_finish_compress(&C);
    jpeg_destroy_compress(&C);
    std::vector<uint8_t> Result(Out, Out + Size);
    std::free(Out);
    return Result;
}

// The 5000x3000 JPEG; with Thumbnail, an "Exif" APP1 as cameras write it: IFD0 linked to IFD1,
// which holds a 160x120 JPEG thumbnail padded with bars above and below (the picture is 5:3).
void WriteJpeg(const std::string& Path, bool Thumbnail)
{
    std::vector<uint8_t> Main = EncodeJpeg(Width, Height);
    if (Thumbnail) {
        const std::vector<uint8_t> Thumb = EncodeJpeg(160, 120, 12);
        std::vector<uint8_t> T = {'I', 'I', 42, 0,  8, 0, 0,
                                  0,   0,   0,  14, 0, 0, 0};  // empty IFD0 -> IFD1 at 14
        auto U16 = [&](uint32_t V) { T.insert(T.end(), {uint8_t(V), uint8_t(V >> 8)}); };
        auto Entry = [&](uint16_t Tag, uint16_t Type, uint32_t Value) {
            U16(Tag), U16(Type), U16(1), U16(0), U16(Value & 0xFFFF), U16(Value >> 16);
        };
        U16(3);
        Entry(0x0103, 3, 6);                    // compression: JPEG
        Entry(0x0201, 4, 14 + 2 + 3 * 12 + 4);  // the thumbnail right after IFD1
        Entry(0x0202, 4, uint32_t(Thumb.size()));
        U16(0), U16(0);
        T.insert(T.end(), Thumb.begin(), Thumb.end());
        const size_t Length = 2 + 6 + T.size();
        std::vector<uint8_t> App1 = {0xFF, 0xE1, uint8_t(Length >> 8), uint8_t(Length), 'E', 'x', 'i', 'f',
                                     0,    0};
        App1.insert(App1.end(), T.begin(), T.end());
        Main.insert(Main.begin() + 2, App1.begin(), App1.end());
    }
    FILE* F = std::fopen(Path.c_str(), "wb");
    std::fwrite(Main.data(), 1, Main.size(), F);
    std::fclose(F);
}

// 8-bit RGB through libpng, zlib level 1 (the bench measures reading, not writing).
void WritePng(const std::string& Path, bool Interlace)
{
    FILE* F = std::fopen(Path.c_str(), "wb");
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_init_io(Png, F);
    png_set_compression_level(Png, 1);
    png_set_IHDR(Png, Info, Width, Height, 8, PNG_COLOR_TYPE_RGB,
                 Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    std::vector<uint8_t> Image(size_t(Width) * 3 * Height);
    std::vector<png_bytep> Rows(Height);
    std::mt19937 Rng(12345);
    for (int y = 0; y < Height; ++y) {
        Rows[y] = Image.data() + size_t(Width) * 3 * y;
        benchutil::PhotoLikeRow(Width, Height, y, Rng, Rows[y]);
    }
    png_write_image(Png, Rows.data());
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    std::fclose(F);
}

// The floor for a JPEG preview: libjpeg-turbo alone decoding the file at 1/8 scale into one
// buffer (from memory, as the picture class decodes).
void DecodeJpegEighth(const std::vector<uint8_t>& Data, bool Fancy)
{
    jpeg_decompress_struct D;
    jpeg_error_mgr Err;
    D.err = jpeg_std_error(&Err);
    jpeg_create_decompress(&D);
    jpeg_mem_src(&D, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&D, TRUE);
    D.out_color_space = JCS_EXT_BGR;
    D.scale_num = 1;
    D.scale_denom = 8;
    D.do_fancy_upsampling = Fancy ? TRUE : FALSE;
    jpeg_start_decompress(&D);
    const size_t Stride = size_t(D.output_width) * 3;
    std::vector<uint8_t> Out(Stride * D.output_height);
    while (D.output_scanline < D.output_height) {
        JSAMPROW Rows[1] = {Out.data() + Stride * D.output_scanline};
        jpeg_read_scanlines(&D, Rows, 1);
    }
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
}

// What File > Open does with the file: the picture loaded whole, then assigned to a bitmap.
void OpenWhole(const std::string& Path)
{
    TPicture Picture;
    Picture.LoadFromFile(Path);
    TBitmap Bitmap;
    Bitmap.Assign(Picture.GetGraphic());
}

}  // namespace

int main()
{
    TPicture::RegisterBuiltins();
    RegisterGLDPNG();
    struct File {
        const char* Name;
        std::string Path;
    } Files[] = {{"JPEG q90 4:2:0", TempName("jpg")},
                 {"JPEG q90 4:2:0 with a 160x120 EXIF thumbnail", TempName("jpg")},
                 {"PNG 8-bit RGB", TempName("png")},
                 {"PNG 8-bit RGB, Adam7", TempName("png")}};
    WriteJpeg(Files[0].Path, false);
    WriteJpeg(Files[1].Path, true);
    WritePng(Files[2].Path, false);
    WritePng(Files[3].Path, true);

    std::printf("%dx%d pictures, preview box %dx%d\n", Width, Height, Box, Box);
    const TCancelFlag NoCancel{false};
    for (const File& F : Files) {
        int PreviewW = 0, PreviewH = 0;
        auto Preview = [&] {
            auto B = MakePicturePreview(F.Path, Box, Box, NoCancel);
            PreviewW = B->GetWidth(), PreviewH = B->GetHeight();
        };
        // Interleaved rounds, best of each: on a shared machine the load changes between runs.
        double TWhole = 1e300, TPreview = 1e300;
        for (int Round = 0; Round < 5; ++Round) {
            TWhole = std::min(TWhole, benchutil::BestSeconds([&] { OpenWhole(F.Path); }, 1));
            TPreview = std::min(TPreview, benchutil::BestSeconds(Preview, 3));
        }
        double TFloor = 0, TFloorPlain = 0;
        if (&F == &Files[0] || &F == &Files[1]) {
            std::vector<uint8_t> Data(std::filesystem::file_size(F.Path));
            FILE* In = std::fopen(F.Path.c_str(), "rb");
            const size_t Got = std::fread(Data.data(), 1, Data.size(), In);
            std::fclose(In);
            Data.resize(Got);
            TFloor = TFloorPlain = 1e300;
            for (int Round = 0; Round < 5; ++Round) {
                TFloor = std::min(TFloor, benchutil::BestSeconds([&] { DecodeJpegEighth(Data, true); }, 3));
                TFloorPlain =
                    std::min(TFloorPlain, benchutil::BestSeconds([&] { DecodeJpegEighth(Data, false); }, 3));
            }
        }
        std::printf("%s (%.2f MiB), preview %dx%d:\n", F.Name,
                    double(std::filesystem::file_size(F.Path)) / 1048576.0, PreviewW, PreviewH);
        benchutil::PrintRow("  open whole (TPicture::LoadFromFile + Assign)", TWhole, TWhole, "open whole");
        benchutil::PrintRow("  MakePicturePreview", TPreview, TWhole, "open whole");
        if (TFloor > 0) {
            benchutil::PrintRow("  libjpeg-turbo alone at 1/8, fancy upsampling", TFloor, TPreview,
                                "MakePicturePreview");
            benchutil::PrintRow("  libjpeg-turbo alone at 1/8, plain upsampling", TFloorPlain, TPreview,
                                "MakePicturePreview");
        }
        std::remove(F.Path.c_str());
    }
    return 0;
}
