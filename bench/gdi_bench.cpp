// The canvas's stretching copy and pixel-format conversion on a large bitmap, against a
// plain pass over the same bytes (the least any of them can cost).
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "BenchUtil.h"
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

    // Peer: one read of every source byte.
    volatile uint64_t sink = 0;
    double readPass = BestSeconds([&] {
        uint64_t s = 0;
        for (int y = 0; y < n; ++y) {
            const auto* row = static_cast<const uint64_t*>(big.ScanLine(y));
            for (size_t i = 0; i < size_t(n) / 2; ++i) s += row[i];
        }
        sink = sink + s;
    });
    std::printf("source %dx%d, 32 bits (%.0f MiB)\n", n, n, double(bytes) / (1 << 20));
    PrintRow("plain read of the source", readPass, readPass, "read pass");

    for (int mode : {BLACKONWHITE, COLORONCOLOR}) {
        TBitmap icon;
        icon.SetSize(32, 32);
        SetStretchBltMode(icon.GetCanvas()->GetHandle(), mode);
        double t = BestSeconds(
            [&] { icon.GetCanvas()->CopyRect(Rect(0, 0, 32, 32), big.GetCanvas(), Rect(0, 0, n, n)); });
        PrintRow(mode == BLACKONWHITE ? "CopyRect to 32x32, BLACKONWHITE" : "CopyRect to 32x32, COLORONCOLOR",
                 t, readPass, "read pass");
    }

    TBitmap same;
    same.SetSize(n, n);
    double memcpyPass = BestSeconds([&] {
        for (int y = 0; y < n; ++y) std::memcpy(same.ScanLine(y), big.ScanLine(y), size_t(n) * 4);
    });
    PrintRow("memcpy of every row", memcpyPass, memcpyPass, "memcpy");
    double copy =
        BestSeconds([&] { same.GetCanvas()->CopyRect(Rect(0, 0, n, n), big.GetCanvas(), Rect(0, 0, n, n)); });
    PrintRow("CopyRect 1:1, same format", copy, memcpyPass, "memcpy");
    TBitmap mirrored;
    mirrored.SetSize(n, n);
    double mirror = BestSeconds(
        [&] { mirrored.GetCanvas()->CopyRect(Rect(0, 0, n, n), big.GetCanvas(), Rect(n, 0, 0, n)); });
    PrintRow("CopyRect 1:1, mirrored", mirror, memcpyPass, "memcpy");

    double to24 = BestSeconds(
        [&] {
            TBitmap c;
            c.Assign(&big);
            c.SetPixelFormat(pf24bit);
        },
        3);
    PrintRow("SetPixelFormat pfDevice -> pf24bit", to24, memcpyPass, "memcpy");
    double to8 = BestSeconds(
        [&] {
            TBitmap c;
            c.Assign(&big);
            c.SetPixelFormat(pf8bit);
        },
        3);
    PrintRow("SetPixelFormat pfDevice -> pf8bit (nearest)", to8, memcpyPass, "memcpy");
    return sink == 42 ? 1 : 0;
}
