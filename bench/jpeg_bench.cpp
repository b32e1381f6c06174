// Opening a large JPEG the way the program does (picture loader, then assignment to a
// bitmap) beside libjpeg-turbo decoding the same file directly with the same settings
// (RGB, ISLOW DCT, fancy upsampling) into a new buffer and into one written before; and the
// same file marked by EXIF as turned a quarter, as phones store upright pictures, which the
// program turns as it decodes; and a camera's file (progressive, quality 100, 41 KB of EXIF),
// beside libjpeg-turbo into a buffer and djpeg decoding it to nothing (which never holds the
// image).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "BenchUtil.h"
#include "Graphics.h"

using namespace zintaro;

namespace {

constexpr int Width = 5000, Height = 3000;

// Photograph-like content, quality 90.
void WriteTestJpeg(const std::string& Path)
{
    benchutil::WritePhotoJpeg(Path, Width, Height, 90, false);
}

// The program's Open command: load through the picture, turn the graphic into a bitmap,
// and let the picture hold that bitmap.
void OpenWithPicture(const std::string& Path, int& W)
{
    TPicture picture;
    picture.LoadFromFile(Path);
    TBitmap bitmap;
    bitmap.Assign(picture.GetGraphic());
    picture.GetBitmap()->Assign(&bitmap);
    W = picture.GetWidth();
}

// A copy of the JPEG at Path with an EXIF segment saying "turn a quarter clockwise to show".
void WriteTurnedCopy(const std::string& Path, const std::string& To)
{
    FILE* in = std::fopen(Path.c_str(), "rb");
    std::vector<uint8_t> data;
    for (int c; (c = std::fgetc(in)) != EOF;) data.push_back(uint8_t(c));
    std::fclose(in);
    const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                            0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
    data.insert(data.begin() + 2, std::begin(exif), std::end(exif));
    FILE* out = std::fopen(To.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
}

}  // namespace

int main()
{
    TPicture::RegisterBuiltins();
    char tmpl[] = "/tmp/zintaro_jpeg_bench_XXXXXX.jpg";
    const int fd = mkstemps(tmpl, 4);
    if (fd < 0) return 1;
    close(fd);
    const std::string path = tmpl;
    WriteTestJpeg(path);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long fileSize = std::ftell(f);
    std::fclose(f);
    std::printf("JPEG %dx%d, quality 90, 4:2:0, %.2f MiB\n", Width, Height, fileSize / 1048576.0);

    const std::string turned = path + ".turned.jpg";
    WriteTurnedCopy(path, turned);

    int w = 0, turnedWidth = 0;
    // The peer allocates its image afresh and frees it at the end, as opening a file does;
    // the reused buffer is written again, so it pays no page faults: decoding alone.
    auto peer = [&] {
        std::vector<uint8_t> image;
        benchutil::DecodeJpegDirect(path, image);
    };
    std::vector<uint8_t> reused;
    // Interleaved rounds, best of each: on a shared machine the load changes between runs.
    double tPeer = 1e300, tReused = 1e300, tOurs = 1e300, tTurned = 1e300;
    for (int round = 0; round < 11; ++round) {
        tPeer = std::min(tPeer, benchutil::BestSeconds(peer, 1));
        tReused =
            std::min(tReused, benchutil::BestSeconds([&] { benchutil::DecodeJpegDirect(path, reused); }, 1));
        tOurs = std::min(tOurs, benchutil::BestSeconds([&] { OpenWithPicture(path, w); }, 1));
        tTurned = std::min(tTurned, benchutil::BestSeconds([&] { OpenWithPicture(turned, turnedWidth); }, 1));
    }

    // Peak memory of one run of each, from the same starting point.
    benchutil::ResetPeakRss();
    const double base = benchutil::RssMiB();
    peer();
    const double peakPeer = benchutil::PeakRssMiB() - base;
    benchutil::ResetPeakRss();
    const double base2 = benchutil::RssMiB();
    OpenWithPicture(path, w);
    const double peakOurs = benchutil::PeakRssMiB() - base2;
    benchutil::ResetPeakRss();
    const double base3 = benchutil::RssMiB();
    OpenWithPicture(turned, turnedWidth);
    const double peakTurned = benchutil::PeakRssMiB() - base3;

    benchutil::PrintRow("libjpeg-turbo into a reused buffer", tReused, tReused, "reused buffer");
    benchutil::PrintRow("libjpeg-turbo direct (RGB, ISLOW, fancy)", tPeer, tReused, "reused buffer");
    benchutil::PrintRow("TPicture::LoadFromFile + TBitmap::Assign", tOurs, tReused,
                        "reused buffer (target <= 1.10x)");
    std::printf("%-48s %21.2fx libjpeg-turbo direct\n", "", tOurs / tPeer);
    benchutil::PrintRow("the same, EXIF orientation 6 (turned while decoding)", tTurned, tReused,
                        "reused buffer");
    std::printf(
        "peak memory above start: libjpeg-turbo %.1f MiB, TPicture %.1f MiB, turned %.1f MiB (image %.1f "
        "MiB)\n",
        peakPeer, peakOurs, peakTurned, Width * 3.0 * Height / 1048576.0);

    // The camera's file, at a phone photograph's size.
    constexpr int CameraWidth = 5640, CameraHeight = 3172;
    const std::string camera = path + ".camera.jpg";
    benchutil::WriteCameraJpeg(camera, CameraWidth, CameraHeight);
    FILE* cf = std::fopen(camera.c_str(), "rb");
    std::fseek(cf, 0, SEEK_END);
    std::printf("\nCamera JPEG %dx%d, progressive, quality 100, 41 KB EXIF, %.2f MiB\n", CameraWidth,
                CameraHeight, std::ftell(cf) / 1048576.0);
    std::fclose(cf);
    int cameraWidth = 0;
    double tCameraPeer = 1e300, tCamera = 1e300, tDjpeg = 1e300;
    for (int round = 0; round < 7; ++round) {
        tCameraPeer = std::min(tCameraPeer, benchutil::BestSeconds(
                                                [&] {
                                                    std::vector<uint8_t> image;
                                                    benchutil::DecodeJpegDirect(camera, image);
                                                },
                                                1));
        tCamera = std::min(tCamera, benchutil::BestSeconds([&] { OpenWithPicture(camera, cameraWidth); }, 1));
        const double d = benchutil::RunSeconds({"djpeg", "-outfile", "/dev/null", camera});
        if (d > 0) tDjpeg = std::min(tDjpeg, d);
    }
    benchutil::PrintRow("libjpeg-turbo direct into an image-sized buffer", tCameraPeer, tCameraPeer,
                        "libjpeg-turbo");
    benchutil::PrintRow("TPicture::LoadFromFile + TBitmap::Assign", tCamera, tCameraPeer,
                        "libjpeg-turbo (target <= 1.05x)");
    if (tDjpeg < 1e300) {
        benchutil::PrintRow("djpeg to /dev/null (process)", tDjpeg, tCameraPeer, "libjpeg-turbo");
        std::printf("%-48s %10s      %6.2fx djpeg to nothing\n", "TPicture::LoadFromFile + TBitmap::Assign",
                    "", tCamera / tDjpeg);
    }
    std::remove(path.c_str());
    std::remove(turned.c_str());
    std::remove(camera.c_str());
    return w == Width && turnedWidth == Height && cameraWidth == CameraWidth ? 0 : 1;
}
