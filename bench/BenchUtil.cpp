/*
 * Measures time and memory for benchmarks and makes the pictures they work on. Functions can be
 * timed inside this process, with memory figures read from Linux's /proc, while whole commands are
 * started as child processes and timed from outside. The test JPEGs are generated row by row from
 * fixed seeds, so repeated calls give the same input. A direct libjpeg decode is there as well.
 */
#include "BenchUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace benchutil {

double BestSeconds(const std::function<void()>& Fn, int Runs)
{
    // An untimed first run, so that one-time costs such as cold caches and first allocations stay
    // out of the figures.
    Fn();
    // Larger than any real time, so the first timed run replaces it; with Runs at 0 it is returned
    // as it is.
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        Fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Finds the line that begins with Key and reads the number after it, which the kernel gives in
// KiB. Key includes the colon, so that it matches the full field name. A missing field gives 0.
static double StatusKiB(const char* Key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(Key, 0) == 0) {
            std::istringstream s(line.substr(std::string(Key).size()));
            double kib = 0;
            s >> kib;
            return kib;
        }
    return 0;
}

double PeakRssMiB()
{
    return StatusKiB("VmHWM:") / 1024.0;
}
double RssMiB()
{
    return StatusKiB("VmRSS:") / 1024.0;
}

// Adds the blocks of open memfd files to the anonymous memory, because the kernel counts mapped
// memfd pages as shared memory and not under RssAnon.
double HeldMiB()
{
    double KiB = StatusKiB("RssAnon:");
    for (const auto& Fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Err;
        const std::string Target = std::filesystem::read_symlink(Fd.path(), Err).string();
        struct stat St {};
        // st_blocks counts units of 512 bytes actually allocated, not the file's nominal length:
        // 2048 blocks are 1024 KiB.
        if (!Err && Target.rfind("/memfd:", 0) == 0 && stat(Fd.path().c_str(), &St) == 0)
            KiB += double(St.st_blocks) * 512 / 1024;
    }
    return KiB / 1024;
}

void ResetPeakRss()
{
    std::ofstream f("/proc/self/clear_refs");
    // Writing 5 makes the kernel set the peak back to the current resident size, so a later
    // PeakRssMiB covers only what follows.
    f << "5";
}

// Fills Width * 3 bytes of RGB. The noise draws on Rng, which moves on with each row, so the same
// picture needs the same seed and the same order of rows.
void PhotoLikeRow(int Width, int Height, int y, std::mt19937& Rng, uint8_t* Row)
{
    std::normal_distribution<float> noise(0.f, 6.f);
    for (int x = 0; x < Width; ++x) {
        // Fractions of the size, so the shading stretches with the picture, while the blocks and
        // the line below are measured in pixels.
        const float fx = float(x) / Width, fy = float(y) / Height;
        float shade = 0.6f + 0.4f * std::sin(fx * 7.f + fy * 3.f) * std::cos(fy * 5.f - fx * 2.f);
        float r = 220 * fx * shade + 30, g = 180 * (1 - fy) * shade + 40, b = 120 + 100 * shade * fy;
        // Blocks are 400 by 300 pixels and every fifth one along a row or column is altered: at
        // the top edge those starting at x = 0, 2000, 4000.
        if ((x / 400 + y / 300) % 5 == 0) r = 250 - r * 0.5f, g *= 0.4f;  // hard-edged blocks
        if (std::abs(x - 2 * y) < 6) r = g = b = 20;                      // a dark diagonal line
        const float n = noise(Rng);
        // The noise can push a value outside 0 to 255, where converting a float to a byte is
        // undefined, hence the clamp.
        Row[x * 3 + 0] = uint8_t(std::clamp(r + n, 0.f, 255.f));
        Row[x * 3 + 1] = uint8_t(std::clamp(g + n, 0.f, 255.f));
        Row[x * 3 + 2] = uint8_t(std::clamp(b + n, 0.f, 255.f));
    }
}

void PrintRow(const std::string& Name, double Seconds, double Reference, const std::string& ReferenceName)
{
    // Seconds of 0.03 against a Reference of 0.01 print as 30.00 ms and 3.00x.
    std::printf("%-48s %10.2f ms   %6.2fx %s\n", Name.c_str(), Seconds * 1e3, Seconds / Reference,
                ReferenceName.c_str());
}

void DecodeJpegDirect(const std::string& Path, std::vector<uint8_t>& Out)
{
    FILE* f = std::fopen(Path.c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    // The standard handler ends the process on a fatal decoding error, so the function does not
    // return after one.
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // These choices come after jpeg_read_header, which sets its own defaults, and before
    // jpeg_start_decompress, which acts on them.
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * 3;
    Out.resize(stride * d.output_height);
    // The library advances output_scanline by the rows it delivered, so it serves both as the loop
    // counter and as the place of the next row in Out.
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[1] = {Out.data() + stride * d.output_scanline};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
}

void WritePhotoJpeg(const std::string& Path, int Width, int Height, int Quality, bool Progressive,
                    const std::vector<uint8_t>* Exif)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = Width;
    c.image_height = Height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the quality and scan settings, so those
    // follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, Quality, TRUE);
    if (Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first row. One
    // marker's data can be at most 65533 bytes.
    if (Exif) jpeg_write_marker(&c, JPEG_APP0 + 1, Exif->data(), unsigned(Exif->size()));
    std::mt19937 Rng(12345);
    // One row is held at a time, so memory for the pixels does not grow with Height.
    std::vector<uint8_t> Row(size_t(Width) * 3);
    for (int y = 0; y < Height; ++y) {
        PhotoLikeRow(Width, Height, y, Rng, Row.data());
        JSAMPROW Rows[1] = {Row.data()};
        jpeg_write_scanlines(&c, Rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void WriteCameraJpeg(const std::string& Path, int Width, int Height)
{
    // EXIF: "Exif\0\0", a big-endian TIFF header and one directory of two entries, the
    // orientation and a maker's note of opaque bytes, as camera files carry.
    constexpr uint32_t NoteBytes = 41000;
    // Offsets count from the "MM": 8 bytes of header, 2 for the entry count, 24 for two entries
    // and 4 for the next directory make 38, where the note begins. With the 6 bytes before "MM"
    // that is index 44, the length of this list, so the note must be appended directly.
    std::vector<uint8_t> Exif = {'E',
                                 'x',
                                 'i',
                                 'f',
                                 0,
                                 0,
                                 'M',
                                 'M',
                                 0,
                                 42,
                                 0,
                                 0,
                                 0,
                                 8,
                                 0,
                                 2,
                                 0x01,
                                 0x12,
                                 0,
                                 3,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,
                                 1,
                                 0,
                                 0,  // orientation 1
                                 0x92,
                                 0x7C,
                                 0,
                                 7,
                                 uint8_t(NoteBytes >> 24),
                                 uint8_t(NoteBytes >> 16),
                                 uint8_t(NoteBytes >> 8),
                                 uint8_t(NoteBytes),
                                 0,
                                 0,
                                 0,
                                 38,  // maker's note
                                 0,
                                 0,
                                 0,
                                 0};
    std::mt19937 Fill(7);
    // A fixed seed gives the same note each time; with the 44 bytes before it the marker holds
    // 41044 bytes, within the limit of a single one.
    for (uint32_t i = 0; i < NoteBytes; ++i) Exif.push_back(uint8_t(Fill()));
    WritePhotoJpeg(Path, Width, Height, 100, true, &Exif);
}

namespace {

// Wall-clock seconds of one run of Argv, its output discarded, whether or not it succeeded
// (negative when it could not be started); Ok tells whether it exited with 0.
double Run(const std::vector<std::string>& Argv, bool& Ok)
{
    std::vector<char*> Args;
    // The pointers refer to the strings in Argv, which must stay unchanged until the child has
    // been started.
    for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const auto T0 = std::chrono::steady_clock::now();
    pid_t Pid;
    // Looks the program up in PATH when its name has no slash, and reports failure by a non-zero
    // result.
    const int Spawned = posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    Ok = false;
    if (Spawned != 0) return -1;
    int Status = 0;
    // Waits for the child to end, so the time taken below covers its start, its run and its exit.
    waitpid(Pid, &Status, 0);
    Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

}  // namespace

double RunSeconds(const std::vector<std::string>& Argv)
{
    bool Ok;
    const double S = Run(Argv, Ok);
    // A failed command may end early, so its time is replaced by -1 instead of passing for a fast
    // result.
    return Ok ? S : -1;
}

// Runs the command under GNU time, which writes the peak resident size in KiB to a temporary file.
// Seconds therefore includes the small cost of that wrapper, and Succeeded follows the command,
// whose exit status it passes on.
double RunPeakMiB(const std::vector<std::string>& Argv, double* Seconds, bool* Succeeded)
{
    char Report[] = "/tmp/zintaro_bench_peak_XXXXXX";
    const int Fd = mkstemp(Report);
    if (Fd < 0) return -1;
    // mkstemp is used to claim a unique name; the time program opens the file by that name itself.
    close(Fd);
    std::vector<std::string> Timed = {"/usr/bin/time", "-f", "%M", "-o", Report};
    Timed.insert(Timed.end(), Argv.begin(), Argv.end());
    bool Ok;
    const double S = Run(Timed, Ok);
    if (Seconds) *Seconds = S;
    if (Succeeded) *Succeeded = Ok;
    // GNU time writes a line of its own before the figure when the command fails.
    std::ifstream In(Report);
    std::string Line, Last;
    while (std::getline(In, Line))
        if (!Line.empty()) Last = Line;
    std::remove(Report);
    // An empty report reads as 0 and becomes -1, like a command that could not be started; a
    // figure of 2048 gives 2 MiB.
    const double KiB = S >= 0 ? std::atof(Last.c_str()) : 0;
    return KiB > 0 ? KiB / 1024 : -1;
}

}  // namespace benchutil
