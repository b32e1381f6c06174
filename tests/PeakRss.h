// The peak resident memory of this process (Linux), for tests that a small damaged file
// cannot make the program take memory in proportion to the image it declares.
#pragma once

#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define ZINTARO_PEAKRSS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTARO_PEAKRSS_ASAN 1
#endif
#endif

namespace peakrss {

// The most a few bytes of damaged data may add to the peak. AddressSanitizer writes a
// shadow byte for every eight bytes of a block it hands out, so an image-sized block (up to
// the 1 GiB guard) costs up to 128 MiB of shadow there even when the block is never used.
#ifdef ZINTARO_PEAKRSS_ASAN
inline constexpr double AllowedMiB = 64 + 128;
#else
inline constexpr double AllowedMiB = 64;
#endif

// Starts a new peak at the current resident size.
inline void Reset()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the last Reset, in MiB; -1 when it cannot be read.
inline double MiB()
{
    std::ifstream Status("/proc/self/status");
    std::string Key;
    while (Status >> Key) {
        if (Key == "VmHWM:") {
            double KiB = 0;
            Status >> KiB;
            return KiB / 1024;
        }
        std::getline(Status, Key);
    }
    return -1;
}

// The proportional set size now, in MiB: a page mapped twice in this process counts once,
// so two bitmaps sharing pages count them once. -1 when it cannot be read.
inline double PssMiB()
{
    std::ifstream Rollup("/proc/self/smaps_rollup");
    std::string Key;
    while (Rollup >> Key) {
        if (Key == "Pss:") {
            double KiB = 0;
            Rollup >> KiB;
            return KiB / 1024;
        }
        std::getline(Rollup, Key);
    }
    return -1;
}

}  // namespace peakrss
