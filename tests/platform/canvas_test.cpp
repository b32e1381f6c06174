/*
 * Checks what drawing on a bitmap's canvas leaves in its pixels: copies between rectangles, raster
 * operations, dotted focus outlines, fills and clipping. A test builds bitmaps from rows of
 * colours with Make, draws through the canvas and reads rows back with Pixels, so whole pictures
 * are compared. Outlines drawn on an image that two bitmaps share may wait instead of being drawn;
 * those tests compare such a bitmap with one that shares nothing and was drawn on at once. Reading
 * through the canvas puts waiting outlines into the pixels, so GetMarksPending has to be asked
 * before Pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Graphics.h"

using namespace zintaro;

namespace {

TColor Rgb(int r, int g, int b)
{
    // Red goes into the lowest byte: Rgb(0, 130, 132) is 0x848200. Nothing is masked, so an
    // argument above 255 would spill into the next channel.
    return TColor(r | (g << 8) | (b << 16));
}

// A bitmap of the given format whose rows are given as colours, top row first.
std::unique_ptr<TBitmap> Make(const std::vector<std::vector<TColor>>& Rows, TPixelFormat F = pf24bit)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(F);
    b->SetSize(int(Rows[0].size()), int(Rows.size()));
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x) b->GetCanvas()->SetPixel(int(x), int(y), Rows[y][x]);
    return b;
}

std::vector<std::vector<TColor>> Pixels(TBitmap& B)
{
    // Colours come back as the bitmap's format stores them, so a low-colour bitmap need not return
    // the rows given to Make. Tests on such formats take their starting picture from here.
    std::vector<std::vector<TColor>> rows(size_t(B.GetHeight()));
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) rows[size_t(y)].push_back(B.GetCanvas()->GetPixel(x, y));
    return rows;
}

using Rows = std::vector<std::vector<TColor>>;
const TColor W = clWhite, K = clBlack, R = clRed, B = clBlue, G = Rgb(0, 255, 0);

}  // namespace

TEST(CanvasCopyRect, OneToOneCopiesBetweenFormats)
{
    Rows src = {{R, G, B}, {K, W, clTeal}};
    for (TPixelFormat f : {pfDevice, pf24bit, pf32bit, pf16bit}) {
        auto s = Make(src);
        TBitmap d;
        d.SetPixelFormat(f);
        d.SetSize(3, 2);
        d.GetCanvas()->CopyRect(Rect(0, 0, 3, 2), s->GetCanvas(), Rect(0, 0, 3, 2));
        Rows expect = src;
        // Teal is (0, 128, 128). Green keeps 6 bits: 128 >> 2 is 32, widened to 32 << 2 | 32 >> 4
        // = 130. Blue keeps 5: 128 >> 3 is 16, widened to 16 << 3 | 16 >> 2 = 132. The other
        // colours hold only 0 and 255, which widen exactly.
        if (f == pf16bit) expect[1][2] = Rgb(0, 130, 132);  // 5-6-5 widens 128 differently
        EXPECT_EQ(Pixels(d), expect) << int(f);
    }
}

TEST(CanvasCopyRect, MirroredOneToOneCopyReversesEveryRowInEachFormat)
{
    // Runs of several lengths from inside the rows, so that copies of several pixels at a
    // time start, end and leave a rest at every position; the destination's edges stay white.
    Rows src(3, std::vector<TColor>(40));
    // The fixed seed gives the same picture on every run. The product wraps modulo 2^32, which is
    // defined for unsigned values, and the mask keeps the 24 bits of a colour.
    uint32_t seed = 99;
    for (auto& row : src)
        for (TColor& c : row) seed = seed * 1103515245 + 12345, c = TColor((seed >> 8) & 0xFFFFFF);
    for (TPixelFormat f : {pfDevice, pf32bit, pf24bit}) {
        auto s = Make(src, f);
        for (int From : {0, 1, 3})
            for (int Count : {1, 5, 6, 7, 11, 12, 17, 37}) {
                SCOPED_TRACE(std::to_string(int(f)) + " " + std::to_string(From) + " " +
                             std::to_string(Count));
                TBitmap d;
                d.SetPixelFormat(f);
                d.SetSize(Count + 2, 3);
                // Swapped left and right mirror the copy. With From 1 and Count 5 the source is
                // Rect(6, 0, 1, 3): its columns 5, 4, 3, 2, 1 land on destination columns 1 to 5,
                // and columns 0 and 6 must stay untouched.
                d.GetCanvas()->CopyRect(Rect(1, 0, Count + 1, 3), s->GetCanvas(),
                                        Rect(From + Count, 0, From, 3));
                Rows expect(3, std::vector<TColor>(size_t(Count) + 2, W));
                for (size_t y = 0; y < 3; ++y)
                    std::reverse_copy(src[y].begin() + From, src[y].begin() + From + Count,
                                      expect[y].begin() + 1);
                EXPECT_EQ(Pixels(d), expect);
            }
    }
}

TEST(CanvasCopyRect, ShrinkingCombinesDroppedPixelsByStretchMode)
{
    const TColor magenta = Rgb(255, 0, 255), yellow = Rgb(255, 255, 0), cyan = Rgb(0, 255, 255);
    // Shrinking 4 x 2 to 2 x 1 lets each 2 x 2 block fall on one pixel. On the left every channel
    // is 0 in one of magenta, yellow and cyan, so the AND is black, while the OR is white. On the
    // right the single black pixel decides the AND but not the OR.
    auto s = Make({{magenta, yellow, W, W}, {cyan, W, W, K}});
    struct Case {
        int Mode;
        Rows Expect;
    };
    for (const Case& c : {
             // Every source pixel is ANDed into the one it lands on, channel by channel.
             Case{0, {{Rgb(0, 0, 0), K}}},
             Case{BLACKONWHITE, {{Rgb(0, 0, 0), K}}},
             Case{WHITEONBLACK, {{W, W}}},
             // Dropped rows and columns are discarded.
             Case{COLORONCOLOR, {{magenta, W}}},
             Case{HALFTONE, {{magenta, W}}},
         }) {
        SCOPED_TRACE(c.Mode);
        TBitmap d;
        d.SetSize(2, 1);
        // Mode 0 means that SetStretchBltMode is not called, so that case checks the mode a canvas
        // starts with.
        if (c.Mode) SetStretchBltMode(d.GetCanvas()->GetHandle(), c.Mode);
        d.GetCanvas()->CopyRect(Rect(0, 0, 2, 1), s->GetCanvas(), Rect(0, 0, 4, 2));
        EXPECT_EQ(Pixels(d), c.Expect);
    }
    // One row only: the AND is visible per channel.
    auto row = Make({{magenta, yellow}});
    TBitmap d;
    d.SetSize(1, 1);
    d.GetCanvas()->CopyRect(Rect(0, 0, 1, 1), row->GetCanvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(d.GetCanvas()->GetPixel(0, 0), clRed);
}

TEST(CanvasCopyRect, TrueColourCopiesComeOutTheSameFromEveryLayout)
{
    // The same random picture as 24 and as 32 bits per pixel, copied one to one or shrunk by
    // several ratios, mirrored or not, partly off either bitmap, in both combining modes: the
    // same pixels.
    Rows src(23, std::vector<TColor>(37));
    uint32_t seed = 12345;
    for (auto& row : src)
        for (TColor& c : row) seed = seed * 1103515245 + 12345, c = TColor((seed >> 8) & 0xFFFFFF);
    auto s24 = Make(src, pf24bit), s32 = Make(src, pf32bit);
    // The second source is mirrored both ways, the third in height only, and the last reaches past
    // the left, top and bottom of the 37 x 23 picture.
    const TRect Sources[] = {Rect(0, 0, 37, 23), Rect(36, 22, 1, 2), Rect(3, 20, 30, 1),
                             Rect(-5, -4, 30, 29)};
    // The last destination takes its extents from the source, which makes the copy one to one:
    // Rect(0, 0, 37, 23) gives Rect(-2, -3, 35, 20), again 37 wide and 23 high. The others are
    // smaller than every source and shrink it.
    for (int Mode : {BLACKONWHITE, WHITEONBLACK})
        for (const TRect& Source : Sources)
            for (TRect Dest : {Rect(0, 0, 5, 4), Rect(0, 0, 10, 7), Rect(1, 1, 17, 11), Rect(18, 12, 0, 0),
                               Rect(-2, -3, std::abs(Source.Right - Source.Left) - 2,
                                    std::abs(Source.Bottom - Source.Top) - 3)}) {
                SCOPED_TRACE(std::to_string(Mode) + " " + std::to_string(Source.Left) + " " +
                             std::to_string(Dest.Right));
                TBitmap d24, d32;
                for (TBitmap* d : {&d24, &d32}) {
                    d->SetPixelFormat(pf24bit);
                    d->SetSize(18, 12);
                    SetStretchBltMode(d->GetCanvas()->GetHandle(), Mode);
                }
                d24.GetCanvas()->CopyRect(Dest, s24->GetCanvas(), Source);
                d32.GetCanvas()->CopyRect(Dest, s32->GetCanvas(), Source);
                EXPECT_EQ(Pixels(d24), Pixels(d32));
            }
    // And what the AND and the OR give, worked out for one pixel of three rows and two columns.
    TColor All = 0xFFFFFF, Any = 0;
    // Each starts from the neutral value of its operation, all bits set for the AND and none for
    // the OR, so the first pixel passes through unchanged.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) All &= src[y][x], Any |= src[y][x];
    for (TBitmap* s : {s24.get(), s32.get()})
        for (int Mode : {BLACKONWHITE, WHITEONBLACK}) {
            TBitmap one;
            one.SetSize(1, 1);
            SetStretchBltMode(one.GetCanvas()->GetHandle(), Mode);
            one.GetCanvas()->CopyRect(Rect(0, 0, 1, 1), s->GetCanvas(), Rect(0, 0, 2, 3));
            EXPECT_EQ(one.GetCanvas()->GetPixel(0, 0), Mode == BLACKONWHITE ? All : Any) << Mode;
        }
}

TEST(CanvasCopyRect, EnlargingRepeatsPixels)
{
    auto s = Make({{R, B}});
    TBitmap d;
    d.SetSize(4, 2);
    d.GetCanvas()->CopyRect(Rect(0, 0, 4, 2), s->GetCanvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(Pixels(d), (Rows{{R, R, B, B}, {R, R, B, B}}));
}

TEST(CanvasCopyRect, NegativeSourceExtentsMirror)
{
    auto s = Make({{R, G, B}, {K, W, clGray}});
    struct Case {
        TRect Source;
        Rows Expect;
    };
    for (const Case& c : {
             Case{Rect(0, 0, 3, 2), {{R, G, B}, {K, W, clGray}}},
             Case{Rect(3, 0, 0, 2), {{B, G, R}, {clGray, W, K}}},
             Case{Rect(0, 2, 3, 0), {{K, W, clGray}, {R, G, B}}},
             Case{Rect(3, 2, 0, 0), {{clGray, W, K}, {B, G, R}}},
         }) {
        TBitmap d;
        d.SetSize(3, 2);
        d.GetCanvas()->CopyRect(Rect(0, 0, 3, 2), s->GetCanvas(), c.Source);
        EXPECT_EQ(Pixels(d), c.Expect) << c.Source.Left << "," << c.Source.Top;
    }
    // A negative destination extent mirrors too, and two mirrors cancel.
    TBitmap d;
    d.SetSize(3, 1);
    d.GetCanvas()->CopyRect(Rect(3, 0, 0, 1), s->GetCanvas(), Rect(3, 0, 0, 1));
    EXPECT_EQ(Pixels(d), (Rows{{R, G, B}}));
}

TEST(CanvasCopyRect, IndexedDestinationStoresNearestEntry)
{
    auto s = Make({{Rgb(200, 30, 30), Rgb(20, 20, 60), Rgb(240, 240, 230)}});
    TBitmap d;
    d.SetPixelFormat(pf8bit);
    d.SetSize(3, 1);
    // LOGPALETTE ends in an array declared with one entry but used with palNumEntries of them, so
    // it is laid over a byte buffer with room for the rest.
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 3;
    lp->palPalEntry[0] = {0, 0, 0, 0};
    lp->palPalEntry[1] = {255, 0, 0, 0};
    lp->palPalEntry[2] = {255, 255, 255, 0};
    d.SetPalette(CreatePalette(lp));
    d.GetCanvas()->CopyRect(Rect(0, 0, 3, 1), s->GetCanvas(), Rect(0, 0, 3, 1));
    auto* idx = static_cast<uint8_t*>(d.ScanLine(0));
    // Nearest goes by the distance over all channels: (200, 30, 30) is 55, 30, 30 away from red
    // but 200, 30, 30 from black, so it takes entry 1. The dark blue is closest to black, entry 0,
    // and the near-white to white, entry 2.
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(GetPaletteEntries(d.GetPalette(), 0, 0, nullptr), 3u) << "the colour table is kept";
}

TEST(CanvasCopyRect, ClipsAtBothBitmapsEdges)
{
    auto s = Make({{R, G}, {B, K}});
    // Source pixels outside the source are not copied: the destination keeps its own.
    TBitmap d;
    d.SetSize(3, 3);
    d.GetCanvas()->CopyRect(Rect(0, 0, 3, 3), s->GetCanvas(), Rect(-1, -1, 2, 2));
    EXPECT_EQ(Pixels(d), (Rows{{W, W, W}, {W, R, G}, {W, B, K}}));
    // Destination pixels outside the destination are dropped.
    TBitmap e;
    e.SetSize(1, 1);
    e.GetCanvas()->CopyRect(Rect(-1, -1, 1, 1), s->GetCanvas(), Rect(0, 0, 2, 2));
    // Destination (0, 0) is one step in from the rectangle's corner at (-1, -1), so it takes
    // source (1, 1), which is black. Clipping the destination must move the start of the source
    // along.
    EXPECT_EQ(e.GetCanvas()->GetPixel(0, 0), K);
    // Entirely outside: nothing happens.
    e.GetCanvas()->CopyRect(Rect(0, 0, 1, 1), s->GetCanvas(), Rect(5, 5, 6, 6));
    EXPECT_EQ(e.GetCanvas()->GetPixel(0, 0), K);
}

TEST(CanvasCopyRect, RasterOperations)
{
    // The red bytes 0xF0 and 0xCC pair their bits in all four ways, 1-1, 1-0, 0-1 and 0-0, so one
    // byte tells the operations apart: AND gives 0xC0, OR 0xFC, XOR 0x3C.
    const TColor s = Rgb(0xF0, 0x0F, 0x33), d = Rgb(0xCC, 0xAA, 0x0F);
    struct Case {
        uint32_t Rop;
        TColor Expect;
    };
    for (Case c :
         {Case{SRCCOPY, s}, Case{SRCAND, Rgb(0xC0, 0x0A, 0x03)}, Case{SRCPAINT, Rgb(0xFC, 0xAF, 0x3F)},
          Case{SRCINVERT, Rgb(0x3C, 0xA5, 0x3C)}, Case{NOTSRCCOPY, Rgb(0x0F, 0xF0, 0xCC)},
          Case{DSTINVERT, Rgb(0x33, 0x55, 0xF0)}, Case{BLACKNESS, K}, Case{WHITENESS, W}}) {
        auto src = Make({{s}});
        auto dst = Make({{d}});
        dst->GetCanvas()->CopyMode = c.Rop;
        dst->GetCanvas()->CopyRect(Rect(0, 0, 1, 1), src->GetCanvas(), Rect(0, 0, 1, 1));
        EXPECT_EQ(dst->GetCanvas()->GetPixel(0, 0), c.Expect) << std::hex << c.Rop;
    }
}

TEST(CanvasCopyRect, ReadingASharedImageKeepsItShared)
{
    auto a = Make({{R, G}});
    TBitmap b;
    b.Assign(a.get());
    TBitmap d;
    d.SetSize(2, 1);
    d.GetCanvas()->CopyRect(Rect(0, 0, 2, 1), b.GetCanvas(), Rect(0, 0, 2, 1));
    // Equal handles mean that both bitmaps still hold one image: serving as a source did not give
    // b a copy of its own.
    EXPECT_EQ(a->GetHandle(), b.GetHandle());
    EXPECT_EQ(Pixels(d), (Rows{{R, G}}));
    // Copying within one bitmap reads the pixels as they were before the copy.
    auto m = Make({{R, G, B, K}});
    m->GetCanvas()->CopyRect(Rect(1, 0, 4, 1), m->GetCanvas(), Rect(0, 0, 3, 1));
    // Source columns 0 to 2 and destination columns 1 to 3 overlap. A plain copy from left to
    // right would read pixels it had just written and give R, R, R, R.
    EXPECT_EQ(Pixels(*m), (Rows{{R, R, G, B}}));
}

namespace {

// A picture whose colours differ in every format, and the formats the outline tests use.
Rows Gradient()
{
    Rows start;
    for (int y = 0; y < 7; ++y) {
        start.emplace_back();
        for (int x = 0; x < 8; ++x) start.back().push_back(Rgb(x * 30, y * 35, (x * y * 7) & 255));
    }
    return start;
}

const TPixelFormat AllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf24bit, pfDevice};

}  // namespace

TEST(CanvasFocusRect, DrawingTwiceRestoresEveryPixel)
{
    // The list includes swapped corners, a single pixel, a rectangle partly off the 8 x 7 picture
    // and two without width or height, which must leave no trace.
    std::vector<TRect> rects = {Rect(1, 1, 6, 5), Rect(6, 5, 1, 1),   Rect(2, 2, 2, 6), Rect(2, 3, 7, 3),
                                Rect(3, 3, 4, 4), Rect(-2, -3, 4, 9), Rect(0, 0, 8, 7), Rect(5, 1, 6, 6)};
    for (TPixelFormat f : AllFormats) {
        auto b = Make(Gradient(), f);
        Rows before = Pixels(*b);
        for (const TRect& r : rects) {
            b->GetCanvas()->DrawFocusRect(r);
            if (r.Left != r.Right && r.Top != r.Bottom) {
                EXPECT_NE(Pixels(*b), before) << "a non-empty rectangle shows";
            }
            b->GetCanvas()->DrawFocusRect(r);
            EXPECT_EQ(Pixels(*b), before)
                << int(f) << ": " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
        }
    }
}

TEST(CanvasFocusRect, DottedOutline)
{
    auto b = Make({{K, K, K, K, K}, {K, K, K, K, K}, {K, K, K, K, K}, {K, K, K, K, K}});
    b->GetCanvas()->DrawFocusRect(Rect(0, 0, 5, 4));
    EXPECT_EQ(Pixels(*b), (Rows{{W, K, W, K, W}, {K, K, K, K, K}, {W, K, K, K, W}, {K, W, K, W, K}}));
}

TEST(CanvasFocusRect, OutlinePartlyOffTheSurfaceKeepsItsDotsOnIt)
{
    // On the outline, every pixel whose x + y is even is inverted, wherever the corners are.
    const TRect rects[] = {Rect(-7, -5, 6, 4), Rect(3, 2, 40, 30), Rect(-1000000, 2, 1000000, 6),
                           Rect(2000000000, -2000000000, -2000000000, 2000000000), Rect(4, -9, 9, 3)};
    // Corners at plus and minus 2000000000 lie further apart than a signed 32-bit int can hold,
    // and that outline misses the surface altogether. Of Rect(3, 2, 40, 30) only the left and top
    // sides are on it; its corner (3, 2) has an odd sum and stays black.
    for (const TRect& r : rects) {
        auto b = Make(Rows(6, std::vector<TColor>(9, K)));
        b->GetCanvas()->DrawFocusRect(r);
        const int64_t l = std::min(r.Left, r.Right), rt = std::max(r.Left, r.Right);
        const int64_t t = std::min(r.Top, r.Bottom), bt = std::max(r.Top, r.Bottom);
        Rows expected = Pixels(*b);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                // Right and bottom are exclusive, so the far sides lie at rt - 1 and bt - 1. At a
                // corner both side and edge hold, and the pixel is still inverted only once.
                bool side = (x == l || x == rt - 1) && y >= t && y < bt;
                bool edge = (y == t || y == bt - 1) && x >= l && x < rt;
                expected[y][x] = (side || edge) && (x + y) % 2 == 0 ? W : K;
            }
        EXPECT_EQ(Pixels(*b), expected) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

TEST(CanvasFocusRect, OnASharedImageWaitsUntilThePixelsAreUsedAndThenShowsAsDrawnAtOnce)
{
    // Each way to a bitmap's pixels, done on the bitmap with the band waiting and on one where
    // it was drawn at once; the result of the first is what it leaves of the bitmap or makes.
    struct Use {
        const char* Name;
        std::function<Rows(TBitmap&)> Do;
    };
    const Use Uses[] = {
        {"canvas read", [](TBitmap& b) { return Rows{{b.GetCanvas()->GetPixel(1, 1)}}; }},
        {"scan line read",
         [](TBitmap& b) {
             b.ScanLineToRead(3);
             return Rows{};
         }},
        {"handle",
         [](TBitmap& b) {
             b.GetHandle();
             return Rows{};
         }},
        {"assigned to another",
         [](TBitmap& b) {
             TBitmap c;
             c.Assign(&b);
             return Pixels(c);
         }},
        {"drawn on another",
         [](TBitmap& b) {
             TBitmap c;
             c.SetPixelFormat(pf24bit);
             c.SetSize(8, 7);
             c.GetCanvas()->Draw(0, 0, &b);
             return Pixels(c);
         }},
        {"saved",
         [](TBitmap& b) {
             TMemoryStream s;
             b.SaveToStream(&s);
             s.SetPosition(0);
             TBitmap c;
             c.LoadFromStream(&s);
             return Pixels(c);
         }},
        {"written",
         [](TBitmap& b) {
             b.GetCanvas()->SetPixel(2, 1, clRed);
             return Rows{};
         }},
        {"resized",
         [](TBitmap& b) {
             b.SetSize(9, 8);
             return Rows{};
         }},
        {"converted",
         [](TBitmap& b) {
             b.SetPixelFormat(pf32bit);
             return Rows{};
         }},
    };
    const Rows start = Gradient();
    for (TPixelFormat f : AllFormats)
        for (const Use& u : Uses) {
            SCOPED_TRACE(std::to_string(int(f)) + " " + u.Name);
            // The image of a will be shared with b. The bitmap now shares with nobody, so outlines
            // on it are drawn at once and it serves as the reference.
            auto a = Make(start, f), now = Make(start, f);
            const Rows clean = Pixels(*a);
            TBitmap b;
            b.Assign(a.get());
            // The two outlines cross: (3, 1) lies on both and has an even sum, so it is inverted
            // twice and shows its first colour again.
            for (const TRect& r : {Rect(1, 1, 7, 6), Rect(-3, 5, 4, 0)}) {
                b.GetCanvas()->DrawFocusRect(r);
                now->GetCanvas()->DrawFocusRect(r);
            }
            // Asserted, because the comparisons below say nothing about waiting outlines if these
            // were drawn already.
            ASSERT_TRUE(b.GetMarksPending());
            EXPECT_EQ(u.Do(b), u.Do(*now));
            // This has to come before the next line, whose read through the canvas would itself
            // put the outlines into the pixels.
            EXPECT_FALSE(b.GetMarksPending());
            EXPECT_EQ(Pixels(b), Pixels(*now));
            EXPECT_EQ(Pixels(*a), clean) << "the bitmap shared with stays as it was";
        }
}

TEST(CanvasFocusRect, ABandTakenOffBeforeAnyReadLeavesTheImageShared)
{
    auto a = Make(Gradient());
    const Rows clean = Pixels(*a);
    TBitmap b;
    b.Assign(a.get());
    // A band moving as the mouse does: each move takes the last one off and draws the next.
    b.GetCanvas()->DrawFocusRect(Rect(1, 1, 4, 4));
    b.GetCanvas()->DrawFocusRect(Rect(1, 1, 4, 4));
    b.GetCanvas()->DrawFocusRect(Rect(1, 1, 6, 6));
    b.GetCanvas()->DrawFocusRect(Rect(2, 0, 5, 3));  // a second one beside it
    b.GetCanvas()->DrawFocusRect(Rect(1, 1, 6, 6));
    // After five calls the outlines ending at 4, 4 and at 6, 6 have each been drawn twice and
    // cancel out, although another was drawn in between. Only Rect(2, 0, 5, 3) still waits.
    EXPECT_TRUE(b.GetMarksPending());
    b.GetCanvas()->DrawFocusRect(Rect(2, 0, 5, 3));
    EXPECT_FALSE(b.GetMarksPending());
    EXPECT_EQ(b.ScanLineToRead(0), a->ScanLineToRead(0)) << "no copy was made";
    EXPECT_EQ(Pixels(b), clean);

    // Once the image is its own, a band is drawn at once, with those still waiting.
    b.GetCanvas()->DrawFocusRect(Rect(0, 0, 3, 3));
    a.reset();
    // With a gone, b is the only holder of its image. The outline drawn while it was shared is
    // still waiting and has to appear together with this one.
    b.GetCanvas()->DrawFocusRect(Rect(2, 2, 8, 7));
    EXPECT_FALSE(b.GetMarksPending());
    auto now = Make(Gradient());
    now->GetCanvas()->DrawFocusRect(Rect(0, 0, 3, 3));
    now->GetCanvas()->DrawFocusRect(Rect(2, 2, 8, 7));
    EXPECT_EQ(Pixels(b), Pixels(*now));

    // A new picture in the bitmap carries none of the bands of the one before.
    auto c = Make(Gradient());
    TBitmap d;
    d.Assign(c.get());
    d.GetCanvas()->DrawFocusRect(Rect(1, 1, 5, 5));
    // The old outline has its corner on (1, 1), which is inside the new 3 x 2 picture; carried
    // over, it would turn that black pixel white. The temporary bitmap ends with this statement,
    // so d must keep the image beyond it.
    d.Assign(Make(Rows(2, std::vector<TColor>(3, K))).get());
    EXPECT_FALSE(d.GetMarksPending());
    EXPECT_EQ(Pixels(d), Rows(2, std::vector<TColor>(3, K)));
}

TEST(CanvasFocusRect, APartCopiedWithTheBandWaitingShowsItsDotsWhereDrawingWouldPutThem)
{
    // The last band is one column wide, so its left and right sides are the same pixels. They must
    // be inverted once, as a second time would hide the band.
    const TRect Bands[] = {Rect(1, 1, 7, 6), Rect(-2000000000, 2, 2000000000, 5), Rect(5, 6, 0, -3),
                           Rect(3, -2000000000, 4, 2000000000)};
    const TRect Parts[] = {Rect(0, 0, 8, 7), Rect(1, 0, 5, 3), Rect(2, 3, 8, 7), Rect(3, 2, 4, 3),
                           Rect(-2, -2, 3, 20)};
    for (TPixelFormat f : AllFormats)
        for (const TRect& band : Bands) {
            auto a = Make(Gradient(), f), now = Make(Gradient(), f);
            TBitmap b;
            b.Assign(a.get());
            b.GetCanvas()->DrawFocusRect(band);
            now->GetCanvas()->DrawFocusRect(band);
            const Rows drawn = Pixels(*now);
            for (const TRect& part : Parts) {
                SCOPED_TRACE(std::to_string(int(f)) + " band " + std::to_string(band.Left) + "," +
                             std::to_string(band.Top) + " part " + std::to_string(part.Left) + "," +
                             std::to_string(part.Top));
                // The dots count from the origin of b, not of the part. Corner (1, 1) of the first
                // band is inverted; in the copy of Rect(1, 0, 5, 3) it sits at (0, 1), where the
                // sum is odd.
                const auto copy = b.CopyPart(part);
                const int l = std::max(part.Left, 0), t = std::max(part.Top, 0);
                const int r = std::min(part.Right, 8), bt = std::min(part.Bottom, 7);
                Rows expected;
                for (int y = t; y < bt; ++y)
                    expected.emplace_back(drawn[y].begin() + l, drawn[y].begin() + r);
                ASSERT_EQ(copy->GetPixelFormat(), f);
                EXPECT_EQ(Pixels(*copy), expected);
            }
            // The dots went into the copies only, and b still waits. The part below starts at
            // column 8, just past the last one, and gives an empty bitmap.
            EXPECT_TRUE(b.GetMarksPending());
            EXPECT_TRUE(b.CopyPart(Rect(8, 0, 9, 7))->GetEmpty());
        }
}

TEST(CanvasDraw, BitmapStretchesItselfAndHonoursTransparency)
{
    auto s = Make({{R, B}});
    TBitmap d;
    d.SetSize(4, 1);
    d.GetCanvas()->StretchDraw(Rect(0, 0, 4, 1), s.get());
    EXPECT_EQ(Pixels(d), (Rows{{R, R, B, B}}));

    s->SetTransparent(true);
    s->SetTransparentColor(R);
    TBitmap t;
    t.SetSize(3, 1);
    t.GetCanvas()->Draw(1, 0, s.get());
    // The picture lands on columns 1 and 2. Its red pixel is skipped, so column 1 keeps the white
    // of the destination.
    EXPECT_EQ(Pixels(t), (Rows{{W, W, B}}));

    // A transparent colour in palette-index form names an entry of the colour table.
    auto ind = Make({{R, B, R}}, pf8bit);
    uint32_t blue = GetNearestPaletteIndex(ind->GetPalette(), RGB(0, 0, 255));
    ind->SetTransparent(true);
    ind->SetTransparentColor(TColor(0x01000000 | blue));
    TBitmap u;
    u.SetSize(3, 1);
    u.GetCanvas()->Draw(0, 0, ind.get());
    EXPECT_EQ(Pixels(u), (Rows{{R, W, R}}));
}

TEST(CanvasDraw, FillRectAndPixelsAreClipped)
{
    TBitmap b;
    b.SetSize(3, 2);
    b.GetCanvas()->FillRect(Rect(1, -5, 9, 1), B);
    // The fill is cut to columns 1 and 2 of row 0. Its bottom of 1 is exclusive, so row 1 stays
    // white.
    EXPECT_EQ(Pixels(b), (Rows{{W, B, B}, {W, W, W}}));
    // Reading outside gives -1, which has bits above the 24 of an RGB colour and cannot be
    // mistaken for one.
    EXPECT_EQ(b.GetCanvas()->GetPixel(3, 0), -1);
    b.GetCanvas()->SetPixel(-1, 0, K);  // ignored
    EXPECT_EQ(Pixels(b), (Rows{{W, B, B}, {W, W, W}}));
}

TEST(CanvasDraw, EmptyBitmapCanvasDrawsNowhere)
{
    TBitmap a, b;
    a.GetCanvas()->FillRect(Rect(0, 0, 1, 1), clRed);
    EXPECT_EQ(a.GetCanvas()->GetPixel(0, 0), -1);
    EXPECT_EQ(b.GetCanvas()->GetPixel(0, 0), -1) << "no drawing surface is shared between empty bitmaps";
    EXPECT_TRUE(a.GetEmpty());
}
