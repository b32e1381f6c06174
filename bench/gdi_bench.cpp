// The canvas's stretching copy and pixel-format conversion on a large bitmap, against a
// plain pass over the same bytes (the least any of them can cost).
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "BenchUtil.h"
#include "GdiSurface.h"
#include "Graphics.h"

using namespace zintaro;
using benchutil::BestSeconds;
using benchutil::PrintRow;

namespace {

void FillPattern(TBitmap& B)
{
    for (int y = 0; y < B.GetHeight(); ++y) {
        auto* row = static_cast<uint8_t*>(B.ScanLine(y));
        size_t n = size_t(B.GetWidth()) * 4;
        for (size_t i = 0; i < n; ++i) row[i] = uint8_t((i * 7 + size_t(y) * 13) & 0xFF);
    }
}

}  // namespace

int main()
{
    const int n = 4000;
    TBitmap big;
    big.SetSize(n, n);  // display format, 32 bits
    FillPattern(big);
    const size_t bytes = size_t(n) * n * 4;
    TBitmap icon[2], same, mirrored;
    for (int i = 0; i < 2; ++i) {
        icon[i].SetSize(32, 32);
        SetStretchBltMode(icon[i].GetCanvas()->GetHandle(), i == 0 ? BLACKONWHITE : COLORONCOLOR);
    }
    same.SetSize(n, n);
    mirrored.SetSize(n, n);
    // The same picture at 24 bits, as the preview's selection holds it.
    TBitmap big24, same24, mirrored24;
    big24.Assign(&big);
    big24.SetPixelFormat(pf24bit);
    for (TBitmap* b : {&same24, &mirrored24}) {
        b->SetPixelFormat(pf24bit);
        b->SetSize(n, n);
    }
    volatile uint64_t sink = 0;
    auto convert = [&](TPixelFormat Format) {
        TBitmap c;
        c.Assign(&big);
        c.SetPixelFormat(Format);
    };
    struct Work {
        const char* Name;
        std::function<void()> Fn;
        int Peer;       // the row it is compared with
        int Like = -1;  // and the row that makes a new bitmap as it does, if it does
    };
    const std::vector<Work> work = {
        {"plain read of the source",
         [&] {
             uint64_t s = 0;
             for (int y = 0; y < n; ++y) {
                 const auto* row = static_cast<const uint64_t*>(big.ScanLineToRead(y));
                 for (size_t i = 0; i < size_t(n) / 2; ++i) s += row[i];
             }
             sink = sink + s;
         },
         0},
        {"memcpy of every row",
         [&] {
             for (int y = 0; y < n; ++y) std::memcpy(same.ScanLine(y), big.ScanLineToRead(y), size_t(n) * 4);
         },
         1},
        {"CopyRect to 32x32, BLACKONWHITE",
         [&] { icon[0].GetCanvas()->CopyRect(Rect(0, 0, 32, 32), big.GetCanvas(), Rect(0, 0, n, n)); }, 0},
        {"CopyRect to 32x32, COLORONCOLOR",
         [&] { icon[1].GetCanvas()->CopyRect(Rect(0, 0, 32, 32), big.GetCanvas(), Rect(0, 0, n, n)); }, 0},
        {"CopyRect 1:1, same format",
         [&] { same.GetCanvas()->CopyRect(Rect(0, 0, n, n), big.GetCanvas(), Rect(0, 0, n, n)); }, 1},
        {"CopyRect 1:1, mirrored",
         [&] { mirrored.GetCanvas()->CopyRect(Rect(0, 0, n, n), big.GetCanvas(), Rect(n, 0, 0, n)); }, 1},
        {"memcpy of every row, 24 bits",
         [&] {
             for (int y = 0; y < n; ++y)
                 std::memcpy(same24.ScanLine(y), big24.ScanLineToRead(y), size_t(n) * 3);
         },
         6},
        {"CopyRect 1:1, mirrored, 24 bits",
         [&] { mirrored24.GetCanvas()->CopyRect(Rect(0, 0, n, n), big24.GetCanvas(), Rect(n, 0, 0, n)); }, 6},
        // The conversion makes a new 24-bit bitmap: the same cost for memory as a copy would
        // have (a new bitmap, its pages made present at once as the conversion does, freed).
        {"memcpy of every row into a new 24-bit bitmap",
         [&] {
             TBitmap c;
             c.SetPixelFormat(pf24bit);
             c.SetSize(n, n);
             auto* first = static_cast<uint8_t*>(c.ScanLineToWrite(0));
             gdi::PrepareToWrite(first, size_t(n) * size_t(n) * 3);
             for (int y = 0; y < n; ++y)
                 std::memcpy(c.ScanLineToWrite(y), big24.ScanLineToRead(y), size_t(n) * 3);
         },
         1},
        {"SetPixelFormat pfDevice -> pf24bit", [&] { convert(pf24bit); }, 1, 8},
        {"SetPixelFormat pfDevice -> pf8bit (nearest)", [&] { convert(pf8bit); }, 1},
    };
    // Interleaved rounds, each keeping its best: a busy spell of the shared machine then slows
    // every row alike instead of one of them.
    std::vector<double> best(work.size(), 1e300);
    for (int round = 0; round < 8; ++round)
        for (size_t i = 0; i < work.size(); ++i) best[i] = std::min(best[i], BestSeconds(work[i].Fn, 1));
    std::printf("source %dx%d, 32 bits (%.0f MiB), best of 8 interleaved rounds\n", n, n,
                double(bytes) / (1 << 20));
    for (size_t i = 0; i < work.size(); ++i) {
        PrintRow(work[i].Name, best[i], best[size_t(work[i].Peer)],
                 work[i].Peer == 0 ? "read pass" : "memcpy");
        if (work[i].Like >= 0)
            std::printf("%-48s %21.2fx memcpy into a new bitmap\n", "", best[i] / best[size_t(work[i].Like)]);
    }
    return sink == 42 ? 1 : 0;
}
