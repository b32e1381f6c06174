/*
 * Drives TBitmap through its public calls and checks pixels, formats, palettes, sharing,
 * transparency and change events. The helpers build 24-bit pictures and palettes, and tests
 * compare either the raw bytes of ScanLine or the colours the canvas reports. Raw 24-bit access
 * holds only while the format is pf24bit, so tests of other formats convert back first or use the
 * canvas. The two tests of row memory call peakrss::Reset, take a reading and then judge the
 * growth from it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../PeakRss.h"
#include "Graphics.h"
#include "LargeMemory.h"

using namespace zintaro;

namespace {

// Red in the lowest byte, as TColor has it.
TColor Rgb(int r, int g, int b)
{
    // The parts are not masked, so each must lie in 0..255; Rgb(1, 2, 3) gives 0x030201.
    return TColor(r | (g << 8) | (b << 16));
}

// Rows store blue, green, red, the reverse of TColor's bytes, so red (0x0000FF) is written as 0,
// 0, 255. B must be pf24bit, as the offset counts three bytes a pixel.
void Put24(TBitmap& B, int X, int Y, TColor C)
{
    uint8_t* p = static_cast<uint8_t*>(B.ScanLine(Y)) + 3 * X;
    p[0] = uint8_t(C >> 16), p[1] = uint8_t(C >> 8), p[2] = uint8_t(C);
}

// Uses the same ScanLine as Put24, so even this read can give a sharing bitmap its own copy;
// compare handles before calling it.
TColor Get24(TBitmap& B, int X, int Y)
{
    const uint8_t* p = static_cast<const uint8_t*>(B.ScanLine(Y)) + 3 * X;
    return Rgb(p[2], p[1], p[0]);
}

// The caller owns the returned handle until it passes it to SetPalette, which takes it over.
HPALETTE MakePalette(const std::vector<TColor>& Colors)
{
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + Colors.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = uint16_t(Colors.size());
    for (size_t i = 0; i < Colors.size(); ++i)
        lp->palPalEntry[i] =
            PALETTEENTRY{uint8_t(Colors[i]), uint8_t(Colors[i] >> 8), uint8_t(Colors[i] >> 16), 0};
    return CreatePalette(lp);
}

// A 24-bit bitmap whose pixel (x, y) is the given colour function.
template <class F>
void Fill24(TBitmap& B, int W, int H, F Color)
{
    // The format is set before the size, so the area is made as 24-bit at once instead of being
    // made in the old format and converted.
    B.SetPixelFormat(pf24bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Put24(B, x, y, Color(x, y));
}

}  // namespace

TEST(Bitmap, NewBitmapIsEmptyDeviceFormat)
{
    TBitmap b;
    EXPECT_TRUE(b.GetEmpty());
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetPixelFormat(), pfDevice);
    EXPECT_EQ(b.GetHandleType(), bmDDB);
    EXPECT_EQ(b.GetHandle(), 0u);
    // One side alone makes no pixels: 5 by 0 is still empty, and only the second setter leads to
    // an image with a handle.
    b.SetWidth(5);
    EXPECT_TRUE(b.GetEmpty()) << "height still 0";
    b.SetHeight(3);
    EXPECT_FALSE(b.GetEmpty());
    EXPECT_NE(b.GetHandle(), 0u);
}

TEST(Bitmap, NewAreaIsWhiteInEveryFormat)
{
    struct Case {
        TPixelFormat F;
        int Bits;
    };
    for (Case c : {Case{pfDevice, 32}, Case{pf1bit, 1}, Case{pf4bit, 4}, Case{pf8bit, 8}, Case{pf15bit, 16},
                   Case{pf16bit, 16}, Case{pf24bit, 24}, Case{pf32bit, 32}}) {
        SCOPED_TRACE(c.Bits);
        TBitmap b;
        b.SetPixelFormat(c.F);
        // Seven pixels end off a 4-byte boundary in several formats, such as 21 bytes at 24 bits
        // or 14 at 16, so the check of bmWidthBytes needs real padding to pass.
        b.SetSize(7, 2);
        BITMAP bm{};
        ASSERT_EQ(GetObject(b.GetHandle(), sizeof bm, &bm), int(sizeof bm));
        EXPECT_EQ(bm.bmBitsPixel, c.Bits);
        EXPECT_EQ(bm.bmPlanes, 1);
        EXPECT_EQ(bm.bmWidth, 7);
        EXPECT_EQ(bm.bmHeight, 2);
        EXPECT_EQ(bm.bmWidthBytes % 4, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(b.GetCanvas()->GetPixel(x, y), clWhite) << x << "," << y;
    }
}

TEST(Bitmap, GrowingKeepsPixelsAndWhitensTheRest)
{
    TBitmap b;
    Fill24(b, 2, 2, [](int, int) { return clRed; });
    // Each setter grows the area on its own: (2, 0) is new after the width changes, (0, 2) only
    // after the height does.
    b.SetWidth(4);
    b.SetHeight(3);
    EXPECT_EQ(Get24(b, 1, 1), clRed);
    EXPECT_EQ(Get24(b, 2, 0), clWhite);
    EXPECT_EQ(Get24(b, 0, 2), clWhite);
    b.SetWidth(1);
    EXPECT_EQ(Get24(b, 0, 0), clRed);
    b.SetHeight(0);
    EXPECT_TRUE(b.GetEmpty());
}

TEST(Bitmap, RowsNothingWroteReadWhiteHoweverTheyAreReached)
{
    // Rows of a new area are filled when first used; every way of reading one sees white,
    // and a row written whole through ScanLineToWrite keeps exactly what was written.
    const std::vector<uint8_t> written = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Makes a 3x4 bitmap with only row 1 written. Each way of reading gets a fresh one, since an
    // earlier read may already have filled the rows and would hide a fill missing on the next
    // path.
    auto Make = [&] {
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(3, 4);
        std::memcpy(b->ScanLineToWrite(1), written.data(), written.size());
        return b;
    };
    auto b = Make();
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(b->ScanLine(1)),
                                   static_cast<uint8_t*>(b->ScanLine(1)) + 9),
              written);
    EXPECT_EQ(Get24(*b, 2, 0), clWhite);
    EXPECT_EQ(b->GetCanvas()->GetPixel(0, 3), clWhite);

    // Shared, drawn, read through the handle, grown: still white where nothing was written.
    auto c = Make();
    TBitmap shared;
    shared.Assign(c.get());
    // Row 2 was never written when the two began to share, so the red must land in a separate copy
    // and c must still find white there.
    Put24(shared, 0, 2, clRed);
    EXPECT_EQ(Get24(*c, 0, 2), clWhite);
    auto d = Make();
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(3, 4);
    // The blue ground proves that white seen afterwards was drawn from d and not left over from
    // target's own new area.
    target.GetCanvas()->FillRect(Rect(0, 0, 3, 4), clBlue);
    target.GetCanvas()->Draw(0, 0, d.get());
    EXPECT_EQ(target.GetCanvas()->GetPixel(1, 3), clWhite);
    // The second pixel of the written row is the bytes 4, 5, 6 in the order blue, green, red,
    // hence Rgb(6, 5, 4).
    EXPECT_EQ(target.GetCanvas()->GetPixel(1, 1), Rgb(6, 5, 4));
    auto e = Make();
    std::vector<uint8_t> rows(48, 0);
    BITMAPINFO info{};
    // The negative height asks for the top row first. Rows take 12 bytes, so row 1 starts at 12
    // and row 3 at 36, where byte 36 + 8 is the red of its last pixel. The buffer starts as zeros,
    // so each 255 must come from the bitmap.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(0);
    ASSERT_EQ(GetDIBits(screen, e->GetHandle(), 0, 4, rows.data(), rows.size(), &info, DIB_RGB_COLORS), 4);
    ReleaseDC(0, screen);
    EXPECT_EQ(rows[0], 255);
    EXPECT_EQ(rows[36 + 8], 255);
    EXPECT_EQ(rows[12], 1);
    auto f = Make();
    f->SetSize(5, 5);
    // Checks the four areas in turn: a new column beside the written row, the written row, an old
    // row never written and a wholly new row.
    EXPECT_EQ(Get24(*f, 4, 1), clWhite);
    EXPECT_EQ(Get24(*f, 0, 1), Rgb(3, 2, 1));
    EXPECT_EQ(Get24(*f, 0, 3), clWhite);
    EXPECT_EQ(Get24(*f, 0, 4), clWhite);

    // An indexed row holds the entry that was white when the area was made, as if it had
    // been filled then, even when the palette changes before the row is read.
    TBitmap eager, lazy;
    for (TBitmap* g : {&eager, &lazy}) {
        g->SetPixelFormat(pf8bit);
        g->SetSize(2, 2);
    }
    const uint8_t whiteIndex = static_cast<uint8_t*>(eager.ScanLine(1))[0];
    // A fill that looked white up only at the read would store 1, its index in this new palette;
    // the row must match eager's, which was read under the first palette.
    lazy.SetPalette(MakePalette({clBlack, clWhite}));
    EXPECT_EQ(static_cast<uint8_t*>(lazy.ScanLine(1))[1], whiteIndex);
}

// A writer going through the rows in order, down or up, gets the memory of the bands of rows
// ahead made present on another thread, never the whole area: a decoder stopped by a short
// file costs two bands. Rows written keep what was written across the bands' ends; the others
// read white.
TEST(Bitmap, RowsWrittenInOrderMakeOnlyBandsAheadPresent)
{
    const int W = 3001, H = 4000;  // 34.4 MiB, rows padded
    // A row has 9003 bytes of pixels and one of padding.
    const double AreaMiB = double(H) * (W * 3 + 1) / (1 << 20);
    // Red repeats every 256 rows and green tells those repeats apart: row 300 gives red 44 and
    // green 1. Blue tells the first column (0) from the last (3000 & 255 = 184).
    const auto Pattern = [](int x, int y) { return Rgb(y & 255, (y >> 8) & 255, x & 255); };
    for (bool Down : {true, false}) {
        SCOPED_TRACE(Down ? "down" : "up");
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(W, H);
        // Turns the writer's step into a row: going up, step 0 is row 3999 and the rows never
        // written are the top 1000.
        const auto RowOf = [&](int i) { return Down ? i : H - 1 - i; };
        peakrss::Reset();
        const double Before = peakrss::MiB();
        b.ScanLineToWriteInOrder(RowOf(0));
#ifndef ZINTARO_PEAKRSS_ASAN
        if (Before >= 0) {
            // Two bands of 4 MiB, made present while the writer would be at work.
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The bands are made present on another thread, so the growth is polled for up to 10
            // seconds. The bound of 6 MiB leaves room below the full 8.
            while (peakrss::MiB() - Before < 6 && std::chrono::steady_clock::now() < Deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GE(peakrss::MiB() - Before, 6) << "MiB: the bands ahead are made present";
        }
#endif
        // The pause gives the other thread time to go too far, so that the upper bound of about 17
        // MiB would catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LT(peakrss::MiB() - Before, AreaMiB / 2) << "MiB";
        // Stops after 3000 of the 4000 rows, as a decoder with a short file would, and leaves the
        // last quarter to read white.
        for (int i = 0; i < H * 3 / 4; ++i) {
            auto* p = static_cast<uint8_t*>(b.ScanLineToWriteInOrder(RowOf(i)));
            for (int x : {0, W / 2, W - 1}) {
                const TColor c = Pattern(x, RowOf(i));
                p[3 * x] = uint8_t(c >> 16), p[3 * x + 1] = uint8_t(c >> 8), p[3 * x + 2] = uint8_t(c);
            }
        }
        // The first mismatch ends the test, as one wrong band could otherwise report thousands of
        // pixels.
        for (int i = 0; i < H; ++i)
            for (int x : {0, W - 1})
                ASSERT_EQ(Get24(b, x, RowOf(i)), i < H * 3 / 4 ? Pattern(x, RowOf(i)) : clWhite) << i;
    }
}

TEST(Bitmap, RowsPreparedToWriteArePresentAndReadAsBefore)
{
    // A 34.4 MiB picture with padded rows, 8 MiB of them made present.
    const int W = 3001, H = 4000;
    // To is exclusive: 8388608 / 9004 gives 931 rows, so the range is 1000 to 1931 and covers just
    // under 8 MiB, above the 7.5 required below.
    const int From = 1000, To = From + (8 << 20) / (3 * W + 1);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(W, H);
    // One row written whole before.
    auto* p = static_cast<uint8_t*>(b.ScanLineToWrite(From));
    // This row lies inside the range prepared later, so it shows that preparing does not wipe what
    // was already written.
    std::memset(p, 0x40, 3 * W);
    p[0] = 1, p[1] = 2, p[2] = 3;
    peakrss::Reset();
    [[maybe_unused]] const double Before = peakrss::MiB();
    b.PrepareRowsToWrite(From, To);
    // Ranges reaching outside the picture are cut to it; empty ones do nothing.
    b.PrepareRowsToWrite(-5, 1);
    b.PrepareRowsToWrite(H - 1, H + 100);
    // An end before the start counts as an empty range and must not be swapped into a valid one.
    b.PrepareRowsToWrite(To, From);
#ifndef ZINTARO_PEAKRSS_ASAN
    if (Before >= 0) {
        EXPECT_GE(peakrss::MiB() - Before, 7.5) << "MiB: the rows are made present";
        // and no more: on huge pages, the two that hold the ends may be made present whole.
        EXPECT_LT(peakrss::MiB() - Before, 9 + 2 * HugePageBytes / double(1 << 20)) << "MiB";
    }
#endif
    // Rows From - 1 and To lie just outside the prepared range and From and To - 1 are its ends,
    // so an error of one row at either border would show.
    for (int y : {0, From - 1, From, From + 1, To - 1, To, H - 1})
        for (int x : {0, W - 1})
            EXPECT_EQ(Get24(b, x, y), y != From ? clWhite
                                      : x == 0  ? Rgb(3, 2, 1)
                                                : Rgb(0x40, 0x40, 0x40))
                << y;
}

TEST(Bitmap, RowsArePaddedAndTopRowFirst)
{
    TBitmap b;
    Fill24(b, 3, 2, [](int x, int y) { return Rgb(x, y, 9); });
    auto* r0 = static_cast<uint8_t*>(b.ScanLine(0));
    auto* r1 = static_cast<uint8_t*>(b.ScanLine(1));
    // The positive distance also shows that row 1 follows row 0 in memory, not the bottom-up order
    // of BMP files.
    EXPECT_EQ(r1 - r0, 12) << "3 pixels of 3 bytes padded to 12";
    EXPECT_EQ(r0[0], 9);  // blue first
    EXPECT_EQ(r1[1], 1);  // green of (0, 1)
}

TEST(Bitmap, ScanLineOutOfRangeRaises)
{
    TBitmap b;
    // An empty bitmap has no rows, so even row 0 is out of range.
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphic);
    b.SetSize(2, 2);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
    EXPECT_NO_THROW(b.ScanLine(1));
}

TEST(Bitmap, SizeGuardRaisesBeforeAllocating)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(4, 4);
    Put24(b, 0, 0, clRed);
    EXPECT_THROW(b.SetSize(100000, 100000), EOutOfResources);
    EXPECT_THROW(b.SetWidth(-1), EInvalidGraphic);
    EXPECT_EQ(b.GetWidth(), 4) << "a refused size leaves the bitmap as it was";
    EXPECT_EQ(Get24(b, 0, 0), clRed);
    b.SetHeight(0);
    // Tried again with no image held. 70000 * 70000 is 4900000000 pixels, which would wrap to
    // 605032704 in 32 bits, so the guard must count in a wider type.
    EXPECT_THROW(b.SetSize(70000, 70000), EOutOfResources);
}

TEST(Bitmap, ConversionsBetweenTrueColourFormatsKeepColours)
{
    // Values every format holds exactly: multiples of 8 with the top bits repeated (5 bits).
    std::vector<TColor> colors = {clBlack, clWhite, Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    for (TPixelFormat f : {pfDevice, pf15bit, pf16bit, pf32bit}) {
        SCOPED_TRACE(int(f));
        TBitmap b;
        Fill24(b, int(colors.size()), 1, [&](int x, int) { return colors[x]; });
        b.SetPixelFormat(f);
        EXPECT_EQ(b.GetWidth(), 5);
        // In five bits 255 becomes 31, and on the way back it must widen to 255 again, not to the
        // 248 a plain shift would give.
        b.SetPixelFormat(pf24bit);
        for (size_t x = 0; x < colors.size(); ++x) EXPECT_EQ(Get24(b, int(x), 0), colors[x]);
    }
}

TEST(Bitmap, ThirtyTwoToTwentyFourBitsKeepsTheColourBytesOfEveryPixel)
{
    // Widths around the lengths converted several pixels at a time; the unused fourth byte is
    // set so that it would show if it leaked into the 24-bit row.
    for (TPixelFormat f : {pfDevice, pf32bit})
        for (int Width : {1, 15, 16, 17, 33, 50}) {
            SCOPED_TRACE(std::to_string(int(f)) + " " + std::to_string(Width));
            TBitmap b;
            b.SetPixelFormat(f);
            b.SetSize(Width, 2);
            std::vector<uint8_t> bytes[2];
            for (int y = 0; y < 2; ++y) {
                auto* row = static_cast<uint8_t*>(b.ScanLine(y));
                // Neighbouring bytes differ by 37, so a shifted or swapped byte shows. Row 0
                // starts 5, 42, 79, 116, 153: the 24-bit row must go on from 79 to 153 and skip
                // the 116.
                for (int i = 0; i < 4 * Width; ++i) row[i] = uint8_t(i * 37 + y * 101 + 5);
                for (int x = 0; x < Width; ++x) bytes[y].insert(bytes[y].end(), row + 4 * x, row + 4 * x + 3);
            }
            b.SetPixelFormat(pf24bit);
            for (int y = 0; y < 2; ++y) {
                const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
                EXPECT_EQ(std::vector<uint8_t>(row, row + 3 * Width), bytes[y]);
            }
        }
}

TEST(Bitmap, SixteenBitLayouts)
{
    TBitmap b;
    Fill24(b, 1, 1, [](int, int) { return Rgb(0, 255, 0); });
    b.SetPixelFormat(pf15bit);
    uint16_t v;
    std::memcpy(&v, b.ScanLine(0), 2);
    EXPECT_EQ(v, 0x03E0);
    b.SetPixelFormat(pf16bit);
    std::memcpy(&v, b.ScanLine(0), 2);
    // Green has six bits here and five before. The 31 from the 15-bit row must widen to 63, giving
    // 0x07E0; only shifting it would give 62 and 0x07C0.
    EXPECT_EQ(v, 0x07E0);
}

TEST(Bitmap, ToIndexedUsesNearestEntryOfPaletteOrDefault)
{
    TBitmap b;
    Fill24(b, 3, 1, [](int x, int) {
        return std::vector<TColor>{Rgb(250, 10, 10), Rgb(20, 20, 20), Rgb(0, 0, 200)}[x];
    });
    // Set while the bitmap is still true colour, the palette changes no pixels yet; the conversion
    // that follows picks its nearest entries from it.
    b.SetPalette(MakePalette({clBlack, clRed, clBlue, clWhite}));
    b.SetPixelFormat(pf8bit);
    auto* idx = static_cast<uint8_t*>(b.ScanLine(0));
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[2], 2);
    PALETTEENTRY e[4];
    ASSERT_EQ(GetPaletteEntries(b.GetPalette(), 0, 4, e), 4u);
    EXPECT_EQ(e[1].peRed, 255);

    // No palette: 1 bit goes to black and white.
    TBitmap m;
    Fill24(m, 2, 1, [](int x, int) { return x ? Rgb(200, 200, 200) : Rgb(40, 40, 40); });
    m.SetPixelFormat(pf1bit);
    // The leftmost pixel is the highest bit. Dark gives 0 and light gives 1, so the top two bits
    // are 01; the mask drops the unused bits of the byte.
    EXPECT_EQ(static_cast<uint8_t*>(m.ScanLine(0))[0] & 0xC0, 0x40);
    // With no buffer given, GetPaletteEntries returns the number of entries in the palette.
    EXPECT_EQ(GetPaletteEntries(m.GetPalette(), 0, 0, nullptr), 2u);
    // 4 bits: the 16 standard colours.
    TBitmap v;
    Fill24(v, 1, 1, [](int, int) { return Rgb(0, 0, 250); });
    v.SetPixelFormat(pf4bit);
    // The leftmost pixel of a 4-bit row is the high half of the byte.
    EXPECT_EQ(static_cast<uint8_t*>(v.ScanLine(0))[0] >> 4, 12);
    EXPECT_EQ(GetPaletteEntries(v.GetPalette(), 0, 0, nullptr), 16u);
}

TEST(Bitmap, IndexedRoundTripKeepsIndicesAndPalette)
{
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(5, 1);
    b.SetPalette(MakePalette({clBlack, clRed, clTeal, clRed}));  // a repeated colour keeps its index
    auto* row = static_cast<uint8_t*>(b.ScanLine(0));
    // Two pixels a byte, high half first: indices 0, 1, 2, 3, 1, and the last half byte lies past
    // the width of 5.
    row[0] = 0x01, row[1] = 0x23, row[2] = 0x10;
    // Indices must be carried over as numbers. Matching by colour would turn the 3 into 1, as both
    // entries are red.
    b.SetPixelFormat(pf8bit);
    row = static_cast<uint8_t*>(b.ScanLine(0));
    EXPECT_EQ(std::vector<int>(row, row + 5), (std::vector<int>{0, 1, 2, 3, 1}));
    EXPECT_EQ(GetPaletteEntries(b.GetPalette(), 0, 0, nullptr), 4u) << "a palette that fits is kept";
    b.SetPixelFormat(pf24bit);
    EXPECT_EQ(Get24(b, 2, 0), clTeal);
    EXPECT_EQ(Get24(b, 3, 0), clRed);
    EXPECT_EQ(b.GetPalette(), 0u) << "true colour drops the palette of the indices";
}

TEST(Bitmap, SetPaletteBecomesColourTableWithoutTouchingIndices)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    auto* row = static_cast<uint8_t*>(b.ScanLine(0));
    row[0] = 0, row[1] = 1;
    // The test keeps the value of p only to compare it and to ask about it later; it must not
    // delete the handle, which belongs to the bitmap after SetPalette.
    HPALETTE p = MakePalette({clBlue, clRed});
    b.SetPalette(p);
    EXPECT_EQ(b.GetPalette(), p) << "the bitmap owns the handle it was given";
    EXPECT_TRUE(b.GetPaletteModified());
    EXPECT_EQ(b.GetCanvas()->GetPixel(0, 0), clBlue);
    EXPECT_EQ(b.GetCanvas()->GetPixel(1, 0), clRed);
    b.SetPalette(MakePalette({clWhite}));
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u) << "the replaced palette is deleted";
}

TEST(Bitmap, AssignSharesUntilEitherChanges)
{
    TBitmap a;
    Fill24(a, 2, 2, [](int, int) { return clRed; });
    a.SetTransparent(true);
    a.SetTransparentColor(clBlue);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.GetHandle(), a.GetHandle()) << "one image for both";
    EXPECT_TRUE(b.GetTransparent());
    EXPECT_EQ(b.GetTransparentColor(), clBlue);
    // The mode travels with the colour: setting a colour on the source made it tmFixed, and
    // without that b would take its colour from a pixel.
    EXPECT_EQ(b.GetTransparentMode(), tmFixed);

    Put24(b, 0, 0, clGray);  // ScanLine copies first
    EXPECT_NE(b.GetHandle(), a.GetHandle());
    EXPECT_EQ(Get24(a, 0, 0), clRed);
    EXPECT_EQ(Get24(b, 0, 0), clGray);
    EXPECT_EQ(Get24(b, 1, 1), clRed);

    // Through the canvas and through format changes too.
    TBitmap c;
    c.Assign(&a);
    c.GetCanvas()->FillRect(Rect(0, 0, 1, 1), clBlack);
    EXPECT_EQ(Get24(a, 0, 0), clRed);
    TBitmap d;
    d.Assign(&a);
    // Converting must build a new image for d alone and leave the one a still holds in its old
    // format.
    d.SetPixelFormat(pf8bit);
    EXPECT_EQ(a.GetPixelFormat(), pf24bit);
    TBitmap e;
    e.Assign(&a);
    e.SetPalette(MakePalette({clBlack}));
    EXPECT_NE(a.GetPalette(), e.GetPalette());
}

TEST(Bitmap, AssignNullEmptiesAndForeignSourceIsAskedToAssignItself)
{
    TBitmap a;
    a.SetSize(3, 3);
    a.Assign(nullptr);
    EXPECT_TRUE(a.GetEmpty());

    struct Foreign : TPersistent {
        int Calls = 0;
        void AssignTo(TPersistent* Dest) override
        {
            ++Calls;
            // The cast holds because the bitmap passes itself as Dest, and this source is assigned
            // to nothing else.
            static_cast<TBitmap*>(Dest)->SetSize(6, 1);
        }
    } f;
    a.Assign(&f);
    EXPECT_EQ(f.Calls, 1);
    EXPECT_EQ(a.GetWidth(), 6);

    // A plain TPersistent has no AssignTo of its own that knows bitmaps, so the request ends in
    // EConvertError.
    TPersistent p;
    EXPECT_THROW(a.Assign(&p), EConvertError);
}

TEST(Bitmap, TransparentColourAutoIsBottomLeftPixel)
{
    TBitmap b;
    Fill24(b, 2, 2, [](int x, int y) { return y == 1 && x == 0 ? clTeal : clRed; });
    EXPECT_EQ(b.GetTransparentMode(), tmAuto);
    // Pixel (0, 1) is the bottom left of two rows. Fixing a colour overrides it, and going back to
    // tmAuto must read the pixel again and forget the blue.
    EXPECT_EQ(b.GetTransparentColor(), clTeal);
    b.SetTransparentColor(clBlue);
    EXPECT_EQ(b.GetTransparentMode(), tmFixed);
    b.SetTransparentMode(tmAuto);
    EXPECT_EQ(b.GetTransparentColor(), clTeal);
}

TEST(Bitmap, OnChangeFiresAfterChanges)
{
    TBitmap b;
    int changes = 0;
    int widthSeen = -1;
    b.OnChange = [&](TObject* s) {
        ++changes;
        // Reading the width inside the handler shows that the event comes after the new size is in
        // place.
        widthSeen = static_cast<TBitmap*>(s)->GetWidth();
    };
    b.SetWidth(4);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(widthSeen, 4);
    b.SetWidth(4);
    EXPECT_EQ(changes, 1) << "no change, no event";
    b.SetPixelFormat(pf8bit);
    b.SetTransparent(true);
    b.SetHeight(1);
    b.GetCanvas()->SetPixel(0, 0, clBlack);
    // One from the first width, then one each for format, transparency, height and pixel. The
    // format change counts although the bitmap is still empty, and the pixel exists only once the
    // height is 1.
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(b.GetModified());
}

TEST(Bitmap, HandleTypeFollowsFormat)
{
    TBitmap b;
    b.SetSize(1, 1);
    // Leaving the device format needs a definite depth, which is 32 bits; going back to bmDDB
    // below gives up the 8-bit format for pfDevice.
    b.SetHandleType(bmDIB);
    EXPECT_EQ(b.GetPixelFormat(), pf32bit);
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.GetHandleType(), bmDIB);
    b.SetHandleType(bmDDB);
    EXPECT_EQ(b.GetPixelFormat(), pfDevice);
    // pfCustom names no layout that a bitmap could be converted to, so asking for it raises.
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
}
