// Shared by the picture class tests: a test picture with alpha, loading bytes through a
// graphic, and reading back its pixels and mask.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DecodedGraphic.h"

namespace zintaro::test {

// Width x Height pixels, R, G, B, A each, rows top first.
struct TRgba {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    const uint8_t* At(int X, int Y) const { return &Pixels[(size_t(Y) * Width + X) * 4]; }
};

// Every pixel a different colour; alpha varies across the picture (never 0, so encoders keep
// the colour under it) unless Opaque.
inline TRgba TestPicture(int Width, int Height, bool Opaque)
{
    TRgba P{Width, Height, {}};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            P.Pixels.insert(P.Pixels.end(),
                            {uint8_t(x * 7 + y), uint8_t(y * 11 + x * 3), uint8_t((x + y) * 5),
                             Opaque ? uint8_t(255) : uint8_t(1 + (x * 9 + y * 13) % 255)});
    return P;
}

inline void LoadBytes(TGraphic& Graphic, const std::vector<uint8_t>& Bytes)
{
    TMemoryStream Stream;
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(0);
    Graphic.LoadFromStream(&Stream);
}

// The graphic's image and mask as RGBA (alpha 255 without a mask).
inline TRgba PixelsOf(TDecodedGraphic& Graphic)
{
    TBitmap* B = Graphic.GetBitmap();
    TRgba P{B->GetWidth(), B->GetHeight(), {}};
    EXPECT_EQ(B->GetPixelFormat(), pf24bit);
    TBitmap* M = Graphic.GetAlpha() ? Graphic.GetAlphaBitmap() : nullptr;
    if (M) {
        EXPECT_EQ(M->GetPixelFormat(), pf8bit);
        EXPECT_EQ(M->GetWidth(), P.Width);
        EXPECT_EQ(M->GetHeight(), P.Height);
    }
    for (int y = 0; y < P.Height; ++y) {
        auto* row = static_cast<const uint8_t*>(B->ScanLineToRead(y));
        auto* mask = M ? static_cast<const uint8_t*>(M->ScanLineToRead(y)) : nullptr;
        for (int x = 0; x < P.Width; ++x)
            P.Pixels.insert(P.Pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x],
                                             mask ? uint8_t(255 - mask[x]) : uint8_t(255)});
    }
    return P;
}

// Pixels equal within Tolerance per channel; reports the first that is not.
inline void ExpectSamePixels(const TRgba& Got, const TRgba& Want, int Tolerance = 0)
{
    ASSERT_EQ(Got.Width, Want.Width);
    ASSERT_EQ(Got.Height, Want.Height);
    for (size_t i = 0; i < Got.Pixels.size(); ++i)
        if (std::abs(Got.Pixels[i] - Want.Pixels[i]) > Tolerance) {
            FAIL() << "pixel (" << i / 4 % Got.Width << ", " << i / 4 / Got.Width << ") channel " << i % 4
                   << ": " << int(Got.Pixels[i]) << " instead of " << int(Want.Pixels[i]);
        }
}

// Loading Bytes fails with EInvalidGraphic whose message starts with Message, and the graphic
// keeps the picture it had.
inline void ExpectRefusedAndUnchanged(TDecodedGraphic& Graphic, const std::vector<uint8_t>& Bytes,
                                      const std::string& Message)
{
    const TRgba Before = PixelsOf(Graphic);
    const bool AlphaBefore = Graphic.GetAlpha();
    try {
        LoadBytes(Graphic, Bytes);
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, Message.size()), Message);
    }
    EXPECT_EQ(Graphic.GetAlpha(), AlphaBefore);
    ExpectSamePixels(PixelsOf(Graphic), Before);
}

}  // namespace zintaro::test
