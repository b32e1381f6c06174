// BMP files as the program writes and opens them (the bitmap's writer and reader, through
// files), beside moving the same bytes in one call: a photograph-sized picture, a tall narrow
// one (many short rows, where a call a row would cost more than the rows), and a large
// run-length picture with the memory its opening takes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Graphics.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

// The whole file written with one call, then closed, as the writer's file is. It replaces the
// same file as the writer does: truncating a file whose pages are still being written back
// costs as much as writing it.
void WriteAtOnce(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Fd < 0 || write(Fd, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size())) std::perror(Path.c_str());
    close(Fd);
}

std::vector<uint8_t> ReadAtOnce(const std::string& Path)
{
    std::vector<uint8_t> Bytes(fs::file_size(Path));
    const int Fd = open(Path.c_str(), O_RDONLY);
    if (Fd < 0 || read(Fd, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size())) std::perror(Path.c_str());
    close(Fd);
    return Bytes;
}

void SaveAndOpen(const std::string& Dir, const char* Name, int Width, int Height)
{
    TBitmap Picture;
    Picture.SetPixelFormat(pf24bit);
    Picture.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        auto* Row = static_cast<uint8_t*>(Picture.ScanLine(y));
        for (int i = 0; i < 3 * Width; ++i) Row[i] = uint8_t(y * 7 + i * 13);
    }
    const std::string Path = Dir + "/picture.bmp";
    Picture.SaveToFile(Path);
    const std::vector<uint8_t> Bytes = ReadAtOnce(Path);
    std::printf("%s: %d x %d, 24 bits (%.1f MiB)\n", Name, Width, Height, Bytes.size() / 1048576.0);
    const double Save = benchutil::BestSeconds([&] { Picture.SaveToFile(Path); });
    const double Write = benchutil::BestSeconds([&] { WriteAtOnce(Path, Bytes); });
    benchutil::PrintRow("  TBitmap::SaveToFile", Save, Write, "one write of its bytes");
    benchutil::PrintRow("  one write of its bytes", Write, Write, "one write of its bytes");
    const double Open = benchutil::BestSeconds([&] {
        TBitmap Opened;
        Opened.LoadFromFile(Path);
    });
    const double Read = benchutil::BestSeconds([&] { ReadAtOnce(Path); });
    benchutil::PrintRow("  TBitmap::LoadFromFile", Open, Read, "one read of its bytes");
    benchutil::PrintRow("  one read of its bytes", Read, Read, "one read of its bytes");
}

// An 8-bit run-length file of Width x Height: each row in runs of 250 pixels, then its end.
std::vector<uint8_t> RleFile(int Width, int Height)
{
    std::vector<uint8_t> Codes;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; x += 250)
            Codes.insert(Codes.end(), {uint8_t(std::min(250, Width - x)), uint8_t(x + y)});
        Codes.insert(Codes.end(), {0, 0});
    }
    Codes.insert(Codes.end(), {0, 1});
    std::vector<uint8_t> File(14 + 40 + 1024, 0);
    auto Put32 = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) File[At + i] = uint8_t(V >> (8 * i));
    };
    File[0] = 'B', File[1] = 'M';
    Put32(2, uint32_t(File.size() + Codes.size()));
    Put32(10, uint32_t(File.size()));
    Put32(14, 40);
    Put32(18, uint32_t(Width));
    Put32(22, uint32_t(Height));
    File[26] = 1, File[28] = 8, File[30] = 1;  // one plane, 8 bits, RLE8
    Put32(34, uint32_t(Codes.size()));
    for (int i = 0; i < 256; ++i) File[54 + 4 * i] = File[55 + 4 * i] = File[56 + 4 * i] = uint8_t(i);
    File.insert(File.end(), Codes.begin(), Codes.end());
    return File;
}

void OpenRunLength(const std::string& Dir, int Width, int Height)
{
    const std::string Path = Dir + "/runs.bmp";
    const std::vector<uint8_t> File = RleFile(Width, Height);
    WriteAtOnce(Path, File);
    const double ImageMiB = double(Width) * Height / 1048576.0;
    std::printf("Run-length, 8 bits: %d x %d (%.1f MiB of pixels, file %.2f MiB)\n", Width, Height, ImageMiB,
                File.size() / 1048576.0);
    const double Open = benchutil::BestSeconds([&] {
        TBitmap Opened;
        Opened.LoadFromFile(Path);
    });
    std::vector<uint8_t> Pixels(size_t(Width) * Height);
    const double Fill = benchutil::BestSeconds([&] { std::memset(Pixels.data(), 1, Pixels.size()); });
    benchutil::PrintRow("  TBitmap::LoadFromFile", Open, Fill, "memset of its pixels");
    Pixels = {};
    const double Before = benchutil::RssMiB();
    benchutil::ResetPeakRss();
    {
        TBitmap Opened;
        Opened.LoadFromFile(Path);
    }
    std::printf("  peak memory of one opening: %.1f MiB (%.2fx its pixels)\n",
                benchutil::PeakRssMiB() - Before, (benchutil::PeakRssMiB() - Before) / ImageMiB);
}

}  // namespace

int main()
{
    const std::string Dir =
        (fs::temp_directory_path() / ("zintaro-bench-bmp-" + std::to_string(getpid()))).string();
    fs::create_directories(Dir);
    SaveAndOpen(Dir, "Photograph-sized", 5640, 3172);
    SaveAndOpen(Dir, "Tall and narrow", 16, 1 << 20);
    OpenRunLength(Dir, 10000, 6000);
    fs::remove_all(Dir);
}
