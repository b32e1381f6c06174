/*
 * Helpers that fill in message texts, bound image sizes before pixel memory is allocated, and
 * count the processors open to the caller.
 */
#include "SysUtils.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zintaro {

std::string FormatS(const std::string& Fmt, const std::string& Arg)
{
    // Without a "%s" Arg is dropped and Fmt returned as it is; a "%s" inside Arg is not replaced.
    std::string::size_type p = Fmt.find("%s");
    if (p == std::string::npos) return Fmt;
    return Fmt.substr(0, p) + Arg + Fmt.substr(p + 2);
}

uint64_t CheckedStride(int64_t Width, int BitCount)
{
    if (Width <= 0 || BitCount <= 0 || BitCount > 64) throw EInvalidGraphic(Tr(SInvalidImageSize));
    if (Width > int64_t(MaxPixelBytes) * 8) throw EOutOfResources(Tr(SImageTooLarge));
    // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
    // bytes.
    return ((uint64_t(Width) * uint64_t(BitCount) + 31) / 32) * 4;
}

uint64_t CheckedImageSize(int64_t Width, int64_t Height, int BitCount)
{
    if (Height <= 0) throw EInvalidGraphic(Tr(SInvalidImageSize));
    uint64_t stride = CheckedStride(Width, BitCount);
    if (uint64_t(Height) > MaxPixelBytes || stride * uint64_t(Height) > MaxPixelBytes)
        throw EOutOfResources(Tr(SImageTooLarge));
    return stride * uint64_t(Height);
}

bool BytesCanHoldPixels(int64_t Width, int64_t Height, uint64_t FileBytes, uint64_t MaxPixelsPerByte)
{
    constexpr uint64_t FreePixels = uint64_t(1) << 22;
    const uint64_t pixels = uint64_t(std::max<int64_t>(Width, 0)) * uint64_t(std::max<int64_t>(Height, 0));
    // At 1000 pixels a byte, 4096 x 4096 needs a file of at least 16778 bytes.
    return pixels <= FreePixels || pixels <= FileBytes * MaxPixelsPerByte;
}

int32_t UsableProcessors()
{
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return CPU_COUNT(&Set);
    return int32_t(std::thread::hardware_concurrency());
}

}  // namespace zintaro
