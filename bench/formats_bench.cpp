// Opening large WebP, TIFF and GIF files the way the program does (picture loader, then
// assignment to a bitmap) beside each library decoding the same file directly into one
// buffer: libwebp (RGB), libtiff's RGBA interface (the same path the picture class takes)
// and giflib (the whole file read, colour indexes mapped to RGB).
#include <gif_lib.h>
#include <malloc.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Formats.h"
#include "Graphics.h"

using namespace zintaro;

namespace {

constexpr int Width = 3000, Height = 2000;

std::vector<uint8_t> PhotoLike()
{
    std::mt19937 Rng(12345);
    std::vector<uint8_t> Rgb(size_t(Width) * Height * 3);
    for (int y = 0; y < Height; ++y)
        benchutil::PhotoLikeRow(Width, Height, y, Rng, &Rgb[size_t(y) * Width * 3]);
    return Rgb;
}

void WriteFile(const std::string& Path, const uint8_t* Data, size_t Size)
{
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
}

std::vector<uint8_t> ReadFile(const std::string& Path)
{
    std::ifstream F(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

void WriteWebP(const std::string& Path, const std::vector<uint8_t>& Rgb)
{
    uint8_t* Out = nullptr;
    const size_t Size = WebPEncodeRGB(Rgb.data(), Width, Height, Width * 3, 80, &Out);
    WriteFile(Path, Out, Size);
    WebPFree(Out);
}

void WriteTiff(const std::string& Path, const std::vector<uint8_t>& Rgb)
{
    TIFF* T = TIFFOpen(Path.c_str(), "w");
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, Width);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, Height);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(T, TIFFTAG_PREDICTOR, 2);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < Height; ++y)
        TIFFWriteScanline(T, const_cast<uint8_t*>(&Rgb[size_t(y) * Width * 3]), uint32_t(y), 0);
    TIFFClose(T);
}

// The picture in a 6x6x6 colour cube (216 colours), as a GIF of one frame.
void WriteGif(const std::string& Path, const std::vector<uint8_t>& Rgb)
{
    int Error = 0;
    GifFileType* Gif = EGifOpenFileName(Path.c_str(), false, &Error);
    GifColorType Cube[256] = {};
    for (int i = 0; i < 216; ++i)
        Cube[i] = {uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51)};
    ColorMapObject* Map = GifMakeMapObject(256, Cube);
    EGifPutScreenDesc(Gif, Width, Height, 8, 0, Map);
    EGifPutImageDesc(Gif, 0, 0, Width, Height, false, nullptr);
    std::vector<GifPixelType> Row(Width);
    for (int y = 0; y < Height; ++y) {
        const uint8_t* P = &Rgb[size_t(y) * Width * 3];
        for (int x = 0; x < Width; ++x, P += 3)
            Row[x] = GifPixelType((P[0] + 25) / 51 * 36 + (P[1] + 25) / 51 * 6 + (P[2] + 25) / 51);
        EGifPutLine(Gif, Row.data(), Width);
    }
    EGifCloseFile(Gif, &Error);
    GifFreeMapObject(Map);
}

// The peers: each library from the file's bytes into one RGB or RGBA buffer.
void WebPDirect(const std::string& Path)
{
    const std::vector<uint8_t> Data = ReadFile(Path);
    int W = 0, H = 0;
    WebPFree(WebPDecodeRGB(Data.data(), Data.size(), &W, &H));
}

void TiffDirect(const std::string& Path)
{
    TIFF* T = TIFFOpen(Path.c_str(), "r");
    std::vector<uint32_t> Raster(size_t(Width) * Height);
    TIFFReadRGBAImageOriented(T, Width, Height, Raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(T);
}

void GifDirect(const std::string& Path)
{
    int Error = 0;
    GifFileType* Gif = DGifOpenFileName(Path.c_str(), &Error);
    DGifSlurp(Gif);
    const SavedImage& Frame = Gif->SavedImages[0];
    const ColorMapObject* Map = Gif->SColorMap;
    std::vector<uint8_t> Rgb(size_t(Width) * Height * 3);
    for (size_t i = 0; i < size_t(Width) * Height; ++i) {
        const GifColorType& C = Map->Colors[Frame.RasterBits[i]];
        Rgb[3 * i] = C.Red, Rgb[3 * i + 1] = C.Green, Rgb[3 * i + 2] = C.Blue;
    }
    DGifCloseFile(Gif, &Error);
}

// The program's Open command: load through the picture, turn the graphic into a bitmap.
void OpenWithPicture(const std::string& Path)
{
    TPicture Picture;
    Picture.LoadFromFile(Path);
    TBitmap Bitmap;
    Bitmap.Assign(Picture.GetGraphic());
    Picture.GetBitmap()->Assign(&Bitmap);
    if (Picture.GetWidth() != Width) std::abort();
}

double PeakOf(const std::function<void()>& Fn)
{
    benchutil::ResetPeakRss();
    const double Base = benchutil::RssMiB();
    Fn();
    return benchutil::PeakRssMiB() - Base;
}

}  // namespace

int main()
{
    // Large blocks come from and go back to the system every time, so that both sides pay for
    // their pages and the peaks below start from the same ground (glibc otherwise keeps a
    // freed image in its heap after the first one).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    TPicture::RegisterBuiltins();
    RegisterFormatPictures();
    const std::vector<uint8_t> Rgb = PhotoLike();
    const std::string Base = "/tmp/zintaro_formats_bench_" + std::to_string(getpid());
    const struct {
        const char* Name;
        std::string Path;
        void (*Write)(const std::string&, const std::vector<uint8_t>&);
        void (*Direct)(const std::string&);
        const char* Peer;
    } Formats[] = {
        {"WebP lossy q80", Base + ".webp", WriteWebP, WebPDirect, "libwebp WebPDecodeRGB"},
        {"TIFF RGB LZW+predictor", Base + ".tif", WriteTiff, TiffDirect, "libtiff TIFFReadRGBAImage"},
        {"GIF 216 colours", Base + ".gif", WriteGif, GifDirect, "giflib DGifSlurp + RGB"},
    };
    std::printf("%dx%d photograph-like picture; best of 11 interleaved rounds\n", Width, Height);
    for (const auto& F : Formats) {
        F.Write(F.Path, Rgb);
        std::printf("\n%s, %.2f MiB\n", F.Name, double(ReadFile(F.Path).size()) / 1048576.0);
        double Peer = 1e300, Ours = 1e300;
        for (int Round = 0; Round < 11; ++Round) {
            Peer = std::min(Peer, benchutil::BestSeconds([&] { F.Direct(F.Path); }, 1));
            Ours = std::min(Ours, benchutil::BestSeconds([&] { OpenWithPicture(F.Path); }, 1));
        }
        benchutil::PrintRow(F.Peer, Peer, Peer, F.Peer);
        benchutil::PrintRow("TPicture::LoadFromFile + TBitmap::Assign", Ours, Peer, F.Peer);
        const double PeakPeer = PeakOf([&] { F.Direct(F.Path); });
        const double PeakOurs = PeakOf([&] { OpenWithPicture(F.Path); });
        std::printf("peak memory above start: %s %.1f MiB, TPicture %.1f MiB (24-bit image %.1f MiB)\n",
                    F.Peer, PeakPeer, PeakOurs, Width * 3.0 * Height / 1048576.0);
        std::remove(F.Path.c_str());
    }
    return 0;
}
