/*
 * These tests check how images are reduced to palettes of up to 256 or 16 colours: the colours are
 * divided into leaves, each leaf's mean becomes a palette entry, and pixels get the index of their
 * leaf. The low mode first gathers 24-bit colours in 5-6-5 cells, the high mode tells single
 * colours apart, and 8-bit sources are divided by their palette colours. Most tests build a small
 * DIB, convert it with SetPixelFormat and read the palette and indices back. The order of entries
 * is checked too, with the upper part of a division coming first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

using TRGB = std::array<int, 3>;

// Returns red, green, blue, the reverse of the order in RGBQUAD, so that entries compare directly
// with TRGB values.
TRGB EntryOf(const TNkDIBInfos& I, int Index)
{
    return {I.Palette[Index].rgbRed, I.Palette[Index].rgbGreen, I.Palette[Index].rgbBlue};
}

// Index of column X in a row of 8 or 4 bits.
int IndexAt(TNkDIB& Dib, int X, int Y)
{
    // In 4-bit rows an even column is the high half of its byte and an odd one the low half. A bit
    // count other than 8 is read as 4.
    const uint8_t* row = RowOf(Dib, Y);
    return Dib.GetBitCount() == 8 ? row[X] : (X & 1 ? row[X / 2] & 15 : row[X / 2] >> 4);
}

// Fills the image row by row, starting the list again when it runs out. The pattern does not
// restart with a row: two colours at width 3 give 0, 1, 0 and then 1, 0, 1.
std::unique_ptr<TNkDIB> TrueColorDIB(int Width, int Height, const std::vector<TRGB>& Pixels)
{
    auto dib = MakeDIB(Width, Height, 24);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const TRGB& c = Pixels[size_t(y * Width + x) % Pixels.size()];
            SetRGB(*dib, x, y, uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
        }
    return dib;
}

TEST(NkDIBReduce, OneColourGivesOneEntry)
{
    for (TNkConvertMode mode : {nkCmLow, nkCmHigh})
        for (TNkPixelFormat target : {nkPf8Bit, nkPf4Bit}) {
            // The blue value 51 is not a multiple of 8, so the low mode returns it exactly just
            // because it averages the real colours in a cell instead of using the cell's corner.
            auto dib = TrueColorDIB(5, 3, {{200, 100, 51}});
            dib->SetConvertMode(mode);
            dib->SetPixelFormat(target);
            const TNkDIBInfos& i = InfosOf(*dib);
            EXPECT_EQ(i.Header.biClrUsed, 1u);
            EXPECT_EQ(EntryOf(i, 0), (TRGB{200, 100, 51}));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(IndexAt(*dib, x, y), 0);
        }
}

TEST(NkDIBReduce, BlackAndWhiteGiveWhiteFirst)
{
    for (TNkConvertMode mode : {nkCmLow, nkCmHigh}) {
        auto dib = TrueColorDIB(3, 2, {{0, 0, 0}, {255, 255, 255}});
        dib->SetConvertMode(mode);
        dib->SetPixelFormat(nkPf8Bit);
        const TNkDIBInfos& i = InfosOf(*dib);
        ASSERT_EQ(i.Header.biClrUsed, 2u);
        EXPECT_EQ(EntryOf(i, 0), (TRGB{255, 255, 255}));  // exact, also through the 5-6-5 cells
        EXPECT_EQ(EntryOf(i, 1), (TRGB{0, 0, 0}));
        // The indices follow the palette order: black is pixel (0, 0) but has entry 1, as white is
        // the upper part.
        EXPECT_EQ(IndexAt(*dib, 0, 0), 1);
        EXPECT_EQ(IndexAt(*dib, 1, 0), 0);
        EXPECT_EQ(IndexAt(*dib, 0, 1), 0);  // the pattern continues on the next row
    }
}

TEST(NkDIBReduce, CellsMergeColoursOnlyInTheLowMode)
{
    // (8, 4, 8) and (15, 7, 15) share a 5-6-5 cell: its mean with the fraction dropped.
    auto low = TrueColorDIB(2, 1, {{8, 4, 8}, {15, 7, 15}});
    low->SetPixelFormat(nkPf8Bit);
    ASSERT_EQ(InfosOf(*low).Header.biClrUsed, 1u);
    // The means are 11.5, 5.5 and 11.5. Dropping the fraction here differs from the 8-bit route,
    // which rounds halves to even.
    EXPECT_EQ(EntryOf(InfosOf(*low), 0), (TRGB{11, 5, 11}));

    auto high = TrueColorDIB(2, 1, {{8, 4, 8}, {15, 7, 15}});
    // The high mode divides between the two colours, so they stay exact and get an entry each.
    high->SetConvertMode(nkCmHigh);
    high->SetPixelFormat(nkPf8Bit);
    ASSERT_EQ(InfosOf(*high).Header.biClrUsed, 2u);
    EXPECT_EQ(EntryOf(InfosOf(*high), 0), (TRGB{15, 7, 15}));  // upper part of the red division
    EXPECT_EQ(EntryOf(InfosOf(*high), 1), (TRGB{8, 4, 8}));
    EXPECT_EQ(IndexAt(*high, 0, 0), 1);
    EXPECT_EQ(IndexAt(*high, 1, 0), 0);
}

TEST(NkDIBReduce, EveryPixelGetsTheEntryOfItsOwnLeaf)
{
    // A smooth image of many colours: each pixel's entry is the mean of its leaf, so it
    // cannot be far from the pixel; the High mode walks the same partitions.
    const int w = 61, h = 47;
    auto make = [&] {
        auto dib = MakeDIB(w, h, 24);
        // The largest values are 60 * 4 = 240, 46 * 5 = 230 and 106 * 2 = 212, so no channel wraps
        // around in a byte.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetRGB(*dib, x, y, uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2));
        return dib;
    };
    for (TNkConvertMode mode : {nkCmLow, nkCmHigh})
        for (TNkPixelFormat target : {nkPf8Bit, nkPf4Bit}) {
            // A second copy is kept for comparison, since the conversion replaces the pixels of
            // dib.
            auto original = make();
            auto dib = make();
            dib->SetConvertMode(mode);
            dib->SetPixelFormat(target);
            const TNkDIBInfos& i = InfosOf(*dib);
            const int limit = target == nkPf8Bit ? 256 : 16;
            EXPECT_LE(int(i.Header.biClrUsed), limit);
            // The lower bound catches a division that stops early and leaves much of the palette
            // unused.
            EXPECT_GT(int(i.Header.biClrUsed), limit / 2);
            double error = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int index = IndexAt(*dib, x, y);
                    // This stops the test before an index beyond the used entries is looked up.
                    ASSERT_LT(index, int(i.Header.biClrUsed));
                    const uint8_t* p = RowOf(*original, y) + 3 * x;
                    const TRGB e = EntryOf(i, index);
                    // The pixel bytes are blue first, the entry is red first.
                    error += std::abs(e[0] - p[2]) + std::abs(e[1] - p[1]) + std::abs(e[2] - p[0]);
                }
            // The mean runs over 61 * 47 * 3 = 8601 channel values. The bounds are loose on
            // purpose: they catch wrong indices, not small shifts of a mean.
            const double mean = error / (w * h * 3);
            EXPECT_LT(mean, target == nkPf8Bit ? 6.0 : 20.0) << int(mode) << " " << int(target);
        }
}

TEST(NkDIBReduce, OddWidthLeavesTheLastLowHalfZero)
{
    for (TNkConvertMode mode : {nkCmLow, nkCmHigh}) {
        auto dib = TrueColorDIB(3, 2, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
        dib->SetConvertMode(mode);
        dib->SetPixelFormat(nkPf4Bit);
        for (int y = 0; y < 2; ++y) {
            // Three pixels use three halves of two bytes. The fourth half belongs to no pixel and
            // must not keep a stray index.
            EXPECT_EQ(RowOf(*dib, y)[1] & 0x0F, 0);
            EXPECT_NE(IndexAt(*dib, 0, y), IndexAt(*dib, 1, y));
            EXPECT_NE(IndexAt(*dib, 1, y), IndexAt(*dib, 2, y));
        }
        EXPECT_EQ(InfosOf(*dib).Header.biClrUsed, 3u);
    }
}

TEST(NkDIBReduce, EightToFourBitKeepsTwoUsedSlotsExactly)
{
    auto dib = MakeDIB(5, 2, 8);
    // The other slots hold distinct colours that no pixel uses. If they counted in the division,
    // the two used colours would not come out alone.
    for (int j = 0; j < 256; ++j) InfosOf(*dib).Palette[j] = RGBQUAD{uint8_t(j), uint8_t(255 - j), 77, 0};
    InfosOf(*dib).Palette[7] = RGBQUAD{30, 20, 10, 0};
    InfosOf(*dib).Palette[200] = RGBQUAD{50, 100, 200, 0};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) RowOf(*dib, y)[x] = (x + y) % 3 ? 7 : 200;
    // The same value makes a conversion from 24 bits fail, so success here shows that the mode is
    // not consulted.
    dib->SetConvertMode(TNkConvertMode(2));  // not used by this conversion
    dib->SetPixelFormat(nkPf4Bit);
    const TNkDIBInfos& i = InfosOf(*dib);
    ASSERT_EQ(i.Header.biClrUsed, 2u);
    // Compared as a set, because this test does not fix which colour comes first; the loop below
    // checks the indices through their colours.
    EXPECT_EQ((std::set<TRGB>{EntryOf(i, 0), EntryOf(i, 1)}), (std::set<TRGB>{{10, 20, 30}, {200, 100, 50}}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(EntryOf(i, IndexAt(*dib, x, y)), ((x + y) % 3 ? TRGB{10, 20, 30} : TRGB{200, 100, 50}));
}

TEST(NkDIBReduce, LeafMeansRoundHalvesToEven)
{
    // 16 pairs of reds 16k + (0, 1) for even k and 16k + (1, 2) for odd k, one pixel each:
    // every leaf of the 4-bit division holds one pair, whose mean ends in .5.
    auto dib = MakeDIB(32, 1, 8);
    for (int k = 0; k < 16; ++k)
        for (int m = 0; m < 2; ++m) {
            const int slot = 2 * k + m;
            // For k = 0 the reds are 0 and 1, for k = 1 they are 17 and 18. Green and blue stay 0,
            // so red alone decides the division.
            InfosOf(*dib).Palette[slot] = RGBQUAD{0, 0, uint8_t(16 * k + (k & 1) + m), 0};
            RowOf(*dib, 0)[slot] = uint8_t(slot);
        }
    dib->SetPixelFormat(nkPf4Bit);
    const TNkDIBInfos& i = InfosOf(*dib);
    ASSERT_EQ(i.Header.biClrUsed, 16u);
    // Upper parts first: the highest pair is entry 0.
    for (int n = 0; n < 16; ++n) {
        const int k = 15 - n;
        // The mean 0.5 goes to 0 and 17.5 goes to 18. Rounding halves up would give 1 for the
        // first, and dropping the fraction 17 for the second.
        EXPECT_EQ(EntryOf(i, n), (TRGB{16 * k + 2 * (k & 1), 0, 0})) << "entry " << n;
    }
}

TEST(NkDIBReduce, WrongSourcesAreRejected)
{
    TRawDIB eight(4, 1, 8, BI_RGB, std::vector<uint8_t>(4)), rle(4, 1, 8, BI_RLE8, {0, 1});
    // The converters take a progress callback; an empty one will do, as the calls fail on their
    // source.
    const TNkProgressProc none = [] {};
    auto message = [&](auto Fn, const TRawDIB& Src) {
        TResult r;
        try {
            Fn(Src.Infos, r.Infos, false, none);
        } catch (const ENkDIBBadDIBType& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(ConvertTrueColorTo8BitRGBLow, eight), "ConvertTrueColorTo8BitRGBLow: Invalid Bitcount");
    EXPECT_EQ(message(ConvertTrueColorTo4BitRGBLow, eight), "ConvertTrueColorTo4BitRGBLow: Invalid Bitcount");
    EXPECT_EQ(message(ConvertTrueColorTo8BitRGBHigh, eight),
              "ConvertTrueColorTo8BitRGBHigh: Invalid Bitcount");
    EXPECT_EQ(message(ConvertTrueColorTo4BitRGBHigh, eight),
              "ConvertTrueColorTo4BitRGBHigh: Invalid Bitcount");
    // This source has the right bit count and fails on its run-length compression.
    EXPECT_EQ(message(Convert8BitRGBTo4BitRGB, rle),
              "Convert8BitRGBTo4BitRGB: Invalid Bitcount or Compression");
}

}  // namespace
