// Opening large WebP, TIFF and GIF files the way the program does (picture loader, then
// assignment to a bitmap) beside each library decoding the same file directly into one
// buffer: libwebp (RGB), libtiff's RGBA interface (the same path the picture class takes)
// and giflib (the whole file read, colour indexes mapped to RGB). Then each reader's worst
// crafted file (the damaged-file fixtures, and valid files that claim much from few bytes):
// the time and peak memory of opening it beside its library's own decode of it.
#include <gif_lib.h>
#include <malloc.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
// clang-format off: jpeglib.h needs stdio's FILE first
#include <jpeglib.h>
// clang-format on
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

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The crafted files' peers: each library's own decode of the file, holding what a viewer
// built on it holds (the whole image).
void JpegDirect(const std::string& Path)
{
    const std::vector<uint8_t> Data = ReadFile(Path);
    jpeg_decompress_struct D;
    jpeg_error_mgr Err;
    D.err = jpeg_std_error(&Err);
    Err.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&D);
    jpeg_mem_src(&D, Data.data(), Data.size());
    jpeg_read_header(&D, TRUE);
    D.out_color_space = JCS_RGB;
    jpeg_start_decompress(&D);
    std::vector<uint8_t> Image(size_t(D.output_width) * D.output_height * D.output_components);
    while (D.output_scanline < D.output_height) {
        JSAMPROW Row = &Image[size_t(D.output_scanline) * D.output_width * D.output_components];
        jpeg_read_scanlines(&D, &Row, 1);
    }
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
}

void WebPAnimationDirect(const std::string& Path)
{
    const std::vector<uint8_t> Data = ReadFile(Path);
    const WebPData Bytes{Data.data(), Data.size()};
    WebPAnimDecoder* Decoder = WebPAnimDecoderNew(&Bytes, nullptr);
    uint8_t* Canvas = nullptr;
    int Timestamp = 0;
    if (Decoder) WebPAnimDecoderGetNext(Decoder, &Canvas, &Timestamp);
    WebPAnimDecoderDelete(Decoder);
}

void TiffWholeDirect(const std::string& Path)
{
    TIFF* T = TIFFOpen(Path.c_str(), "r");
    uint32_t W = 0, H = 0;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    std::vector<uint32_t> Raster(size_t(W) * H);
    TIFFReadRGBAImageOriented(T, W, H, Raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(T);
}

// giflib reads the frame; the screen it lies on is the viewer's, 24-bit as ours.
void GifScreenDirect(const std::string& Path)
{
    int Error = 0;
    GifFileType* Gif = DGifOpenFileName(Path.c_str(), &Error);
    DGifSlurp(Gif);
    std::vector<uint8_t> Screen(size_t(Gif->SWidth) * Gif->SHeight * 3, 0);
    DGifCloseFile(Gif, &Error);
}

// A valid bilevel page of Side x Side, blank, in one strip coded by Group 4, with a
// description of 1 KB as writers add theirs: a few KB.
void WriteBlankG4(const std::string& Path, uint32_t Side)
{
    TIFF* T = TIFFOpen(Path.c_str(), "w");
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, Side);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, Side);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, Side);
    TIFFSetField(T, TIFFTAG_IMAGEDESCRIPTION, std::string(1024, 'x').c_str());
    std::vector<uint8_t> Row((Side + 7) / 8, 0);
    for (uint32_t y = 0; y < Side; ++y) TIFFWriteScanline(T, Row.data(), y, 0);
    TIFFClose(T);
}

// One pixel on a GIF screen of Side x Side, padded with a comment to the bytes LZW codes
// would need to fill it.
void WriteGifScreen(const std::string& Path, uint16_t Side)
{
    std::string Gif = "GIF89a";
    auto Short = [&](int V) { Gif += char(V & 0xFF), Gif += char(V >> 8); };
    Short(Side), Short(Side);
    Gif += std::string("\x80\0\0", 3) + std::string(6, '\0') + "!\xfe";
    for (uint64_t Held = 0; Held * 8 * 4096 / 12 < uint64_t(Side) * Side; Held += 256)
        Gif += char(255) + std::string(255, '\0');
    Gif += '\0';
    Gif += ',', Short(0), Short(0), Short(1), Short(1);
    Gif += std::string("\0\x02\x02\x44\x01\0;", 7);
    std::ofstream(Path, std::ios::binary) << Gif;
}

// What opening Path as the program does gives: "opened" or the message.
std::string OpenOutcome(const std::string& Path)
{
    try {
        TPicture Picture;
        Picture.LoadFromFile(Path);
        TBitmap Bitmap;
        Bitmap.Assign(Picture.GetGraphic());
        return "opened " + std::to_string(Bitmap.GetWidth()) + "x" + std::to_string(Bitmap.GetHeight());
    } catch (const Exception& E) {
        return E.Message();
    }
}

void CraftedFiles(const std::string& Base)
{
    const std::string Damaged = ZINTARO_DAMAGED;
    WriteBlankG4(Base + "_g4_18000.tif", 18000);
    WriteGifScreen(Base + "_screen_16000.gif", 16000);
    const struct {
        const char* Reader;
        std::string Path;
        void (*Direct)(const std::string&);
        const char* Peer;
    } Files[] = {
        {"JPEG", Damaged + "/arithmetic_18900x18937_fragment.jpg", JpegDirect, "libjpeg, whole image"},
        {"JPEG", Damaged + "/arithmetic_progressive_12043x23405_fragment.jpg", JpegDirect,
         "libjpeg, whole image"},
        {"WebP", Damaged + "/animation_16384x16384_one_pixel.webp", WebPAnimationDirect,
         "libwebp WebPAnimDecoder, first frame"},
        {"TIFF", Base + "_g4_18000.tif", TiffWholeDirect, "libtiff TIFFReadRGBAImage"},
        {"GIF", Base + "_screen_16000.gif", GifScreenDirect, "giflib DGifSlurp + 24-bit screen"},
        {"HEIF", Damaged + "/heic_100_items_of_31_extents_over_one_parameter_set.heic", nullptr,
         "heif-convert"},
    };
    std::printf("\nEach reader's worst crafted file: time and peak memory above start\n");
    for (const auto& F : Files) {
        std::string Outcome;
        const double Start = Now();
        const double Peak = PeakOf([&] { Outcome = OpenOutcome(F.Path); });
        const double Seconds = Now() - Start;
        double PeerSeconds = 0, PeerPeak = 0;
        if (F.Direct) {
            const double PeerStart = Now();
            PeerPeak = PeakOf([&] { F.Direct(F.Path); });
            PeerSeconds = Now() - PeerStart;
        } else {
            PeerPeak = benchutil::RunPeakMiB({F.Peer, F.Path, Base + "_peer.png"}, &PeerSeconds);
            std::remove((Base + "_peer.png").c_str());
        }
        std::printf(
            "\n%s: %s, %.1f KiB\n  TPicture: %s; %.4f s, peak %.1f MiB\n  %s: %.4f s, peak %.1f MiB%s\n",
            F.Reader, F.Path.substr(F.Path.rfind('/') + 1).c_str(), double(ReadFile(F.Path).size()) / 1024.0,
            Outcome.c_str(), Seconds, Peak, F.Peer, PeerSeconds, PeerPeak,
            F.Direct ? "" : " (the whole process)");
    }
    std::remove((Base + "_g4_18000.tif").c_str());
    std::remove((Base + "_screen_16000.gif").c_str());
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
    CraftedFiles(Base);
    return 0;
}
