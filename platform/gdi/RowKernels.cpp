// Row kernels of the one-to-one copies: mirrored rows and 32- to 24-bit rows. The vector
// versions run where the processor has the instructions; the scalar loops finish each row
// and are all there is with ZINTARO_NO_SIMD.
#include <cstring>

#include "GdiSurface.h"

#if defined(__SSE2__) && !defined(ZINTARO_NO_SIMD)
#define ZINTARO_ROWS_X86 1
#include <emmintrin.h>
#include <immintrin.h>  // SSSE3 and AVX2: only called after the processor was asked
#endif

namespace zintaro::gdi {

namespace {

#ifdef ZINTARO_ROWS_X86
// Whether the processor has the instructions, asked once each.
bool HasSsse3()
{
    static const bool Has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
    return Has;
}
bool HasAvx2()
{
    static const bool Has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return Has;
}

// Mirrored 24-bit pixels five at a time. Pixel k of the walk is at First - 3k; a vector is
// loaded from pixel k + 4 upwards, so its sixteenth byte is the first byte of pixel k - 1:
// the walk starts at pixel 1, which keeps every read inside the pixels given. A store writes
// one byte past its five pixels, which the next step overwrites. Returns the pixels done.
__attribute__((target("ssse3"))) size_t ReverseRgbSsse3(uint8_t* Out, const uint8_t* First, size_t Count)
{
    if (Count < 7) return 0;
    std::memcpy(Out, First, 3);
    const __m128i reverse = _mm_setr_epi8(12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1);
    size_t k = 1;
    for (; k + 6 <= Count; k += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(First - (k + 4) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k * 3), _mm_shuffle_epi8(v, reverse));
    }
    return k;
}

// Mirrored 32-bit pixels eight at a time: the vector read ends at pixel k, its lanes stored
// in reverse. Returns the pixels done.
__attribute__((target("avx2"))) size_t ReverseBgraAvx2(uint8_t* Out, const uint8_t* First, size_t Count)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t k = 0;
    for (; k + 8 <= Count; k += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(First - (k + 7) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + k * 4), _mm256_permutevar8x32_epi32(v, reverse));
    }
    return k;
}

// Sixteen 32-bit pixels to forty-eight bytes per step: each vector of four drops its fourth
// bytes into twelve, and the four results are laid end to end in three stores.
__attribute__((target("ssse3"))) size_t Pack32To24Ssse3(uint8_t* Out, const uint8_t* In, size_t Count)
{
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t k = 0;
    for (; k + 16 <= Count; k += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(In + k * 4);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
        auto* out = reinterpret_cast<__m128i*>(Out + k * 3);
        _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return k;
}
#endif

}  // namespace

void CopyPixelsBackwards(uint8_t* Out, const uint8_t* First, size_t Count, size_t Bytes)
{
    size_t k = 0;
#ifdef ZINTARO_ROWS_X86
    if (Bytes == 4) {
        if (HasAvx2()) k = ReverseBgraAvx2(Out, First, Count);
        // Four pixels at a time: the vector read ends at pixel k, its lanes stored in reverse.
        for (; k + 4 <= Count; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(First - (k + 3) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k * 4), _mm_shuffle_epi32(v, 0x1B));
        }
    } else if (Bytes == 3 && HasSsse3()) {
        k = ReverseRgbSsse3(Out, First, Count);
    }
#endif
    switch (Bytes) {
        case 1:
            for (; k < Count; ++k) Out[k] = *(First - k);
            break;
        case 2:
            for (; k < Count; ++k) std::memcpy(Out + k * 2, First - k * 2, 2);
            break;
        case 3:
            for (; k < Count; ++k) std::memcpy(Out + k * 3, First - k * 3, 3);
            break;
        default:
            for (; k < Count; ++k) std::memcpy(Out + k * 4, First - k * 4, 4);
            break;
    }
}

void Pack32To24(uint8_t* Out, const uint8_t* In, size_t Count)
{
    size_t k = 0;
#ifdef ZINTARO_ROWS_X86
    if (HasSsse3()) k = Pack32To24Ssse3(Out, In, Count);
#endif
    for (; k < Count; ++k) std::memcpy(Out + k * 3, In + k * 4, 3);
}

}  // namespace zintaro::gdi
