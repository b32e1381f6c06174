// Shrinking a large 24-bit picture to a 32x32 icon: area average and nearest neighbour, beside
// plain read passes over the same source rows (scalar words, and vectors).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "BenchUtil.h"
#include "Graphics.h"
#include "RowThreads.h"
#include "stretchf.h"

using namespace zintaro;

namespace {

std::unique_ptr<TBitmap> RandomBitmap(int Size)
{
    auto b = std::make_unique<TBitmap>();
    b->SetWidth(Size);
    b->SetHeight(Size);
    b->SetPixelFormat(pf24bit);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < Size; ++y) {
        auto* row = static_cast<uint8_t*>(b->ScanLine(y));
        for (int x = 0; x < 3 * Size; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            row[x] = uint8_t(state >> 32);
        }
    }
    return b;
}

// Sums the pixel bytes of every row as 64-bit words, each row reached through ScanLine.
uint64_t ReadPass(TBitmap& B)
{
    const size_t words = size_t(B.GetWidth()) * 3 / 8;
    uint64_t sum = 0;
    for (int y = 0; y < B.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
        for (size_t i = 0; i < words; ++i) {
            uint64_t w;
            std::memcpy(&w, row + 8 * i, 8);
            sum += w;
        }
    }
    return sum;
}

// The same bytes summed sixteen at a time (SSE2 sums of absolute differences against zero):
// a read pass that runs at the memory's speed rather than at the scalar loop's.
uint64_t VectorReadPass(TBitmap& B)
{
    const size_t vectors = size_t(B.GetWidth()) * 3 / 16;
    uint64_t sum = 0;
    for (int y = 0; y < B.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
#ifdef __SSE2__
        __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 2 <= vectors; i += 2) {
            a = _mm_add_epi64(a,
                              _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + i), zero));
            b = _mm_add_epi64(
                b, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + i + 1), zero));
        }
        a = _mm_add_epi64(a, b);
        sum += uint64_t(_mm_cvtsi128_si64(a)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
#else
        for (size_t i = 0; i < vectors * 16; ++i) sum += row[i];
#endif
    }
    return sum;
}

// Area average of Size x Size to 32x32 on one thread and on two (the split forced whatever
// the size), best of Rounds interleaved rounds: where a second thread starts to pay.
void Crossover()
{
    std::printf("Area average to 32x32, two threads against one (the threshold is %zu KiB)\n",
                TwoThreadBytes >> 10);
    for (int size : {150, 250, 350, 450, 600, 800, 1100, 1500, 2000}) {
        auto src = RandomBitmap(size);
        TBitmap dst;
        dst.SetWidth(32);
        dst.SetHeight(32);
        dst.SetPixelFormat(pf24bit);
        double best[2] = {1e300, 1e300};
        for (int round = 0; round < 100; ++round)
            for (int threads = 1; threads <= 2; ++threads) {
                SetRowThreads(threads, 0);
                best[threads - 1] =
                    std::min(best[threads - 1],
                             benchutil::BestSeconds([&] { StretchBitmap(src.get(), &dst, 0, nullptr); }, 1));
            }
        SetRowThreads(2);
        std::printf("  %4dx%-4d (%5.0f KiB read)  one thread %8.1f us  two %8.1f us  %.2fx\n", size, size,
                    3.0 * size * size / 1024, best[0] * 1e6, best[1] * 1e6, best[1] / best[0]);
    }
}

}  // namespace

// An argument "crossover" runs only the one-against-two-threads table.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "crossover") == 0) {
        Crossover();
        return 0;
    }
    volatile uint64_t sink = 0;
    for (int size : {4000, 8000}) {
        auto src = RandomBitmap(size);
        TBitmap dst;
        dst.SetWidth(32);
        dst.SetHeight(32);
        dst.SetPixelFormat(pf24bit);
        const auto oneThread = [&](uint8_t Method) {
            SetRowThreads(1);
            StretchBitmap(src.get(), &dst, Method, nullptr);
            SetRowThreads(2);
        };

        // Each is timed in turn, round after round, and keeps its best time: the machine is
        // shared, and this way a busy spell slows all of them alike.
        const std::function<void()> work[] = {
            [&] { sink = sink + ReadPass(*src); }, [&] { sink = sink + VectorReadPass(*src); },
            [&] { StretchBitmap(src.get(), &dst, 0, nullptr); }, [&] { oneThread(0); },
            [&] { StretchBitmap(src.get(), &dst, 1, nullptr); }};
        constexpr int n = std::size(work);
        double best[n];
        std::fill(best, best + n, 1e300);
        for (int round = 0; round < 30; ++round)
            for (int i = 0; i < n; ++i) best[i] = std::min(best[i], benchutil::BestSeconds(work[i], 1));
        const char* names[n] = {"read pass (64-bit words via ScanLine)",
                                "vector read pass (16-byte sums via ScanLine)",
                                "StretchBitmap method 0 (area average)", "  the same on one thread",
                                "StretchBitmap method 1 (nearest neighbour)"};

        std::printf("%dx%d 24-bit source (%.0f MiB) to 32x32\n", size, size, 3.0 * size * size / (1 << 20));
        // Three decimals: nearest neighbour touches only 32 source rows and takes microseconds.
        for (int i = 0; i < n; ++i)
            std::printf("  %-44s %10.3f ms   %7.3fx of the read pass  %7.3fx of the vector read pass\n",
                        names[i], best[i] * 1e3, best[i] / best[0], best[i] / best[1]);
    }
    return 0;
}
