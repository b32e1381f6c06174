// Sums of runs of 24-bit pixels, channel by channel: the resampler's box averages and the
// preview's shrink both take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zintaro {

namespace pixelruns {

// Sixteen bytes, and their low or high eight widened to 16-bit lanes (GCC/Clang vector
// extensions: the interleave with zeros is one unpack instruction on a little-endian machine).
using TBytes16 = uint8_t __attribute__((vector_size(16)));
using TWords8 = uint16_t __attribute__((vector_size(16)));

inline TBytes16 Load16(const uint8_t* P)
{
    TBytes16 v;
    std::memcpy(&v, P, sizeof v);
    return v;
}
inline TWords8 LowWords(TBytes16 V)
{
    const TBytes16 zero = {};
    return TWords8(__builtin_shufflevector(V, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}
inline TWords8 HighWords(TBytes16 V)
{
    const TBytes16 zero = {};
    return TWords8(
        __builtin_shufflevector(V, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

}  // namespace pixelruns

// Adds the channels of N whole pixels at P to S0, S1, S2. Blocks of 8 pixels (24 bytes, three
// vectors) are summed in 16-bit lanes, folded into the sums before they could overflow.
inline void AddPixelRun(const uint8_t* P, int32_t N, uint64_t& S0, uint64_t& S1, uint64_t& S2)
{
    using namespace pixelruns;
    constexpr size_t Block = 24;
    constexpr size_t MaxBlocks = 257;  // 257 * 255 still fits in 16 bits
    const size_t bytes = size_t(N > 0 ? N : 0) * 3;
    size_t i = 0;
    while (bytes - i >= Block) {
        TWords8 a = {}, b = {}, c = {};
        const size_t stop = bytes - i > Block * MaxBlocks ? i + Block * MaxBlocks : bytes;
        for (; i + Block <= stop; i += Block) {
            const TBytes16 front = Load16(P + i), back = Load16(P + i + 8);
            a += LowWords(front);
            b += HighWords(front);
            c += HighWords(back);
        }
        // Byte j of a block belongs to channel j mod 3: a holds bytes 0..7, b 8..15, c 16..23.
        S0 += uint64_t(a[0]) + a[3] + a[6] + b[1] + b[4] + b[7] + c[2] + c[5];
        S1 += uint64_t(a[1]) + a[4] + a[7] + b[2] + b[5] + c[0] + c[3] + c[6];
        S2 += uint64_t(a[2]) + a[5] + b[0] + b[3] + b[6] + c[1] + c[4] + c[7];
    }
    for (; i < bytes; i += 3) {
        S0 += P[i];
        S1 += P[i + 1];
        S2 += P[i + 2];
    }
}

}  // namespace zintaro
