// Small 24-bit bitmaps built from pixel functions, and progress recording, for the resampler tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Graphics.h"

namespace zintaro::test {

using TPixel = std::array<uint8_t, 3>;  // blue, green, red
using TPixelFn = std::function<TPixel(int X, int Y)>;

inline int BytesPerPixel(TPixelFormat Format)
{
    return Format == pf24bit ? 3 : 4;
}

// A Width x Height bitmap in Format (pf24bit or a 32-bit format) whose pixel (x, y) is Fn(x, y).
inline std::unique_ptr<TBitmap> MakeBitmap(int Width, int Height, const TPixelFn& Fn,
                                           TPixelFormat Format = pf24bit)
{
    auto b = std::make_unique<TBitmap>();
    b->SetWidth(Width);
    b->SetHeight(Height);
    b->SetPixelFormat(Format);
    const int n = BytesPerPixel(Format);
    for (int y = 0; y < Height; ++y) {
        auto* row = static_cast<uint8_t*>(b->ScanLine(y));
        for (int x = 0; x < Width; ++x) {
            const TPixel p = Fn(x, y);
            for (int c = 0; c < 3; ++c) row[x * n + c] = p[c];
        }
    }
    return b;
}

inline std::unique_ptr<TBitmap> MakeUniform(int Width, int Height, uint8_t Value)
{
    return MakeBitmap(Width, Height, [=](int, int) { return TPixel{Value, Value, Value}; });
}

// All pixels, row by row from the top, read in the bitmap's current format.
inline std::vector<TPixel> Pixels(TBitmap& B)
{
    std::vector<TPixel> out;
    const int n = BytesPerPixel(B.GetPixelFormat());
    for (int y = 0; y < B.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
        for (int x = 0; x < B.GetWidth(); ++x) out.push_back({row[x * n], row[x * n + 1], row[x * n + 2]});
    }
    return out;
}

// Channel C of every pixel, row by row.
inline std::vector<int> Channel(TBitmap& B, int C)
{
    std::vector<int> out;
    for (const TPixel& p : Pixels(B)) out.push_back(p[C]);
    return out;
}

// Percentages reported through a plain-function progress callback.
inline std::vector<int32_t>& Reported()
{
    static std::vector<int32_t> values;
    return values;
}
inline void Record(int32_t Percent)
{
    Reported().push_back(Percent);
}

}  // namespace zintaro::test
