// Timing and memory helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace benchutil {

// Best wall-clock seconds of Runs calls of Fn (after one warm-up call).
double BestSeconds(const std::function<void()>& Fn, int Runs = 5);
// Peak resident set size of this process so far, in MiB (VmHWM).
double PeakRssMiB();
// Resets the peak so that the next PeakRssMiB() covers only what follows (Linux 4.0+).
void ResetPeakRss();
// Current resident set size in MiB (VmRSS).
double RssMiB();
void PrintRow(const std::string& Name, double Seconds, double Reference, const std::string& ReferenceName);

}  // namespace benchutil
