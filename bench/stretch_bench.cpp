// Shrinking a large 24-bit picture to a 32x32 icon: area average and nearest neighbour, beside
// one plain read pass over the same source rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "BenchUtil.h"
#include "Graphics.h"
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

}  // namespace

int main()
{
    volatile uint64_t sink = 0;
    for (int size : {4000, 8000}) {
        auto src = RandomBitmap(size);
        TBitmap dst;
        dst.SetWidth(32);
        dst.SetHeight(32);
        dst.SetPixelFormat(pf24bit);

        // The three are timed in turn, round after round, and each keeps its best time: the
        // machine is shared, and this way a busy spell slows all of them alike.
        const std::function<void()> work[] = {[&] { sink = sink + ReadPass(*src); },
                                              [&] { StretchBitmap(src.get(), &dst, 0, nullptr); },
                                              [&] { StretchBitmap(src.get(), &dst, 1, nullptr); }};
        double best[3] = {1e300, 1e300, 1e300};
        for (int round = 0; round < 30; ++round)
            for (int i = 0; i < 3; ++i) best[i] = std::min(best[i], benchutil::BestSeconds(work[i], 1));
        const double read = best[0], average = best[1], nearest = best[2];

        std::printf("%dx%d 24-bit source (%.0f MiB) to 32x32\n", size, size, 3.0 * size * size / (1 << 20));
        // Three decimals: nearest neighbour touches only 32 source rows and takes microseconds.
        for (auto [name, seconds] : {std::pair{"read pass (64-bit words via ScanLine)", read},
                                     std::pair{"StretchBitmap method 0 (area average)", average},
                                     std::pair{"StretchBitmap method 1 (nearest neighbour)", nearest}})
            std::printf("  %-44s %10.3f ms   %7.3fx of the read pass\n", name, seconds * 1e3, seconds / read);
    }
    return 0;
}
