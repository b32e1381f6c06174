// The Windows icon set (16, 20, 24, 32, 40, 48, 64 and 256, the 256 as PNG) from a 3000x3000
// square of a 5640x3172 photograph-like picture: the square cut out of the picture, resampled
// to every size from the full resolution and written, beside ImageMagick's convert making an
// icon of the same sizes from the same square (read from a binary PPM file), in one run. The
// time convert takes to read the PPM alone is printed too, so its resizing and writing can be
// told apart.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "IconSets.h"

using namespace zintaro;

namespace {

constexpr int Width = 5640, Height = 3172, Side = 3000, Left = 1320, Top = 86;

// Wall-clock seconds of the best of Runs runs of Command through the shell; negative when it
// fails (convert missing).
double BestCommandSeconds(const std::string& Command, int Runs = 3)
{
    double Best = -1;
    for (int i = 0; i <= Runs; ++i) {
        const auto Start = std::chrono::steady_clock::now();
        const int Status = std::system(Command.c_str());
        const double S = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
        if (i > 0 && (Best < 0 || S < Best)) Best = S;  // the first run warms the caches
    }
    return Best;
}

}  // namespace

int main()
{
    TBitmap Picture;
    Picture.SetPixelFormat(pf24bit);
    Picture.SetSize(Width, Height);
    std::mt19937 Rng(7);
    std::vector<uint8_t> Row(size_t(Width) * 3);
    for (int y = 0; y < Height; ++y) {
        benchutil::PhotoLikeRow(Width, Height, y, Rng, Row.data());
        auto* P = static_cast<uint8_t*>(Picture.ScanLine(y));
        for (int x = 0; x < Width; ++x)  // picture rows are R, G, B; bitmaps hold B, G, R
            P[3 * x] = Row[3 * x + 2], P[3 * x + 1] = Row[3 * x + 1], P[3 * x + 2] = Row[3 * x];
    }
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("zintaro_sets_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Ppm = (Dir / "square.ppm").string(), Ours = (Dir / "ours.ico").string(),
                      Theirs = (Dir / "theirs.ico").string();
    {
        std::ofstream F(Ppm, std::ios::binary);
        F << "P6\n" << Side << " " << Side << "\n255\n";
        for (int y = 0; y < Side; ++y) {
            const auto* P = static_cast<const uint8_t*>(Picture.ScanLine(Top + y)) + 3 * Left;
            for (int x = 0; x < Side; ++x)
                Row[3 * x] = P[3 * x + 2], Row[3 * x + 1] = P[3 * x + 1], Row[3 * x + 2] = P[3 * x];
            F.write(reinterpret_cast<const char*>(Row.data()), Side * 3);
        }
    }
    TIconSetRequest Request;
    Request.Kind = TIconSetKind::Windows;
    Request.Sizes = IconPreset(TIconSetKind::Windows).Sizes;
    const double Zintaro = benchutil::BestSeconds(
        [&] {
            TBitmap Square;
            Square.SetPixelFormat(pf24bit);
            Square.SetSize(Side, Side);
            Square.GetCanvas()->CopyRect(Rect(0, 0, Side, Side), Picture.GetCanvas(),
                                         Rect(Left, Top, Left + Side, Top + Side));
            WriteIconSet(Ours, Request, &Square, nullptr);
        },
        3);
    const double Convert =
        BestCommandSeconds("convert " + Ppm + " -define icon:auto-resize=256,64,48,40,32,24,20,16 " + Theirs);
    const double Read = BestCommandSeconds("convert " + Ppm + " null:");
    std::printf("Windows icon set from a %dx%d square of a %dx%d picture, best of 3\n", Side, Side, Width,
                Height);
    if (Convert < 0) {
        std::printf("ImageMagick's convert did not run; zintaro %.3f s\n", Zintaro);
    } else {
        benchutil::PrintRow("zintaro: cut, resample, write", Zintaro, Convert, "convert");
        benchutil::PrintRow("convert -define icon:auto-resize", Convert, Convert, "convert");
        benchutil::PrintRow("convert reading the PPM alone", Read, Convert, "convert");
        if (Read >= 0 && Convert > Read)
            std::printf("zintaro / (convert less its read): %.2f\n", Zintaro / (Convert - Read));
    }
    std::filesystem::remove_all(Dir);
    return 0;
}
