// Timing and memory helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace benchutil {

// Best wall-clock seconds of Runs calls of Fn (after one warm-up call).
double BestSeconds(const std::function<void()>& Fn, int Runs = 5);
// Peak resident set size of this process so far, in MiB (VmHWM).
double PeakRssMiB();
// Resets the peak so that the next PeakRssMiB() covers only what follows (Linux 4.0+).
void ResetPeakRss();
// Current resident set size in MiB (VmRSS).
double RssMiB();
// Memory this process holds in MiB, mapped or not: its anonymous resident pages and the
// pages of its memory files (bitmaps sharing a file's page count it once). The resident
// size misses file pages no mapping has touched and counts twice a page mapped twice.
double HeldMiB();
// Row y of a Width x Height photograph-like picture, R, G, B per pixel: soft gradients and
// shading, sensor-like noise drawn from Rng, hard-edged blocks and a dark diagonal line.
// Compresses about as a photograph does. Rows must be made in order with one Rng.
void PhotoLikeRow(int Width, int Height, int y, std::mt19937& Rng, uint8_t* Row);
// libjpeg-turbo alone, straight from the file into one RGB buffer (ISLOW DCT, fancy
// upsampling, as the program decodes): the peer of the program's JPEG opening.
void DecodeJpegDirect(const std::string& Path, std::vector<uint8_t>& Out);
void PrintRow(const std::string& Name, double Seconds, double Reference, const std::string& ReferenceName);
// A JPEG of PhotoLikeRow content (4:2:0), progressive or baseline, with Exif (the segment's
// bytes from "Exif\0\0" on) as its APP1 segment when given.
void WritePhotoJpeg(const std::string& Path, int Width, int Height, int Quality, bool Progressive,
                    const std::vector<uint8_t>* Exif = nullptr);
// A JPEG as cameras and phones write them: PhotoLikeRow content, progressive, quality 100,
// 4:2:0, after an EXIF segment of about 41 KB (orientation 1 and a maker's note block).
void WriteCameraJpeg(const std::string& Path, int Width, int Height);
// Wall-clock seconds of one run of Argv as a child process, its output discarded; negative
// if it failed.
double RunSeconds(const std::vector<std::string>& Argv);
// Peak resident memory in MiB of one run of Argv, its output discarded (negative if it could
// not be measured), with its wall-clock seconds and whether it exited with 0 where asked.
// A child of this process would count this process's own peak too (the kernel carries a
// process's peak across exec, and a child starts as a copy of its parent), so the run is
// measured by GNU time, a small process of its own.
double RunPeakMiB(const std::vector<std::string>& Argv, double* Seconds = nullptr, bool* Succeeded = nullptr);

}  // namespace benchutil
