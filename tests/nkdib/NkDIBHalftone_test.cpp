/*
 * These tests reduce small hand-made images to one bit by exact colour match, or to a fixed
 * palette by error diffusion, and compare the resulting bits and palette slots. A source is a raw
 * record built byte by byte, passed straight to a conversion function, which fills a separate
 * result record. The expected values are worked out by hand, so they pin down the rounding, the
 * direction of travel and the way errors spread. Changing one of those in the converters shifts
 * the indices here.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

using Bytes = std::vector<uint8_t>;

// A 24-bit record of Width x Rows.size(); each row lists (red, green, blue) per pixel.
TRawDIB TrueColor(int Width, const std::vector<std::vector<std::array<uint8_t, 3>>>& Rows)
{
    // Rows lie stride bytes apart, not 3 * Width: DIB rows are padded to a multiple of four, so
    // ten pixels take 30 bytes of a 32-byte row. The padding stays zero.
    const int stride = Stride(Width, 24);
    Bytes data(size_t(stride) * Rows.size(), 0);
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x) {
            // DIB pixels are stored blue first, while the lists above give red first, so the
            // indices cross over.
            data[y * stride + 3 * x] = Rows[y][x][2];
            data[y * stride + 3 * x + 1] = Rows[y][x][1];
            data[y * stride + 3 * x + 2] = Rows[y][x][0];
        }
    return TRawDIB(Width, int(Rows.size()), 24, BI_RGB, data);
}

TEST(NkDIBColourMatch, ExactlyTheMonoColourBecomesWhite)
{
    // Ten pixels make the result run into a second byte. The second one differs from white by 1 in
    // blue, which shows that the match has no tolerance.
    TRawDIB src = TrueColor(10, {{{255, 255, 255},
                                  {255, 255, 254},
                                  {0, 0, 0},
                                  {255, 255, 255},
                                  {1, 2, 3},
                                  {1, 2, 3},
                                  {255, 255, 255},
                                  {9, 9, 9},
                                  {255, 255, 255},
                                  {255, 255, 255}}});
    TResult r;
    ConvertTrueColorTo1BitRGB(src.Infos, r.Infos, RGB(255, 255, 255), false);
    // White is at columns 0, 3, 6, 8 and 9. The leftmost pixel is the highest bit, so the row is
    // 10010010 11, filled up with zeros to four bytes.
    EXPECT_EQ(r.Bytes(), (Bytes{0b10010010, 0b11000000, 0, 0}));
    EXPECT_EQ(r.Infos.Header.biBitCount, 1);
    EXPECT_EQ(r.Infos.Header.biClrUsed, 2u);
    EXPECT_EQ(r.Infos.Palette[0].rgbRed + r.Infos.Palette[0].rgbGreen + r.Infos.Palette[0].rgbBlue, 0);
    EXPECT_EQ(r.Infos.Palette[1].rgbRed + r.Infos.Palette[1].rgbGreen + r.Infos.Palette[1].rgbBlue, 765);

    TResult other;
    ConvertTrueColorTo1BitRGB(src.Infos, other.Infos, RGB(1, 2, 3), false);
    // The same source with another mono colour: just columns 4 and 5 hold (1, 2, 3), and the white
    // pixels now become 0.
    EXPECT_EQ(other.Bytes(), (Bytes{0b00001100, 0, 0, 0}));
}

TEST(NkDIBColourMatch, PaletteImagesMatchThroughTheirSlots)
{
    // The mono colour sits in slots 2 and 9.
    TRawDIB eight(4, 1, 8, BI_RGB, {2, 9, 3, 2});
    // Two pixels per byte, the left one in the high half: slots 2, 9, 9, 2, 2. The low half of the
    // third byte lies beyond the width of 5.
    TRawDIB four(5, 1, 4, BI_RGB, {0x29, 0x92, 0x20, 0});
    for (TRawDIB* src : {&eight, &four}) {
        // RGBQUAD lists blue, green, red, so {30, 20, 10} is RGB(10, 20, 30). Slot 3 below is off
        // by 1 in red and must not match.
        src->Infos.Palette[2] = src->Infos.Palette[9] = RGBQUAD{30, 20, 10, 0};
        src->Infos.Palette[3] = RGBQUAD{30, 20, 11, 0};
    }
    TResult r8, r4;
    Convert8BitTo1BitRGB(eight.Infos, r8.Infos, RGB(10, 20, 30), false);
    Convert4BitRGBTo1BitRGB(four.Infos, r4.Infos, RGB(10, 20, 30), false);
    EXPECT_EQ(r8.Bytes(), (Bytes{0b11010000, 0, 0, 0}));
    EXPECT_EQ(r4.Bytes(), (Bytes{0b11111000, 0, 0, 0}));
}

TEST(NkDIBColourMatch, WrongSourcesAreRejected)
{
    // The first record has the wrong bit count for the 24-bit converter. The other two have the
    // right count for theirs but are run-length coded; their bytes 0, 1 are the end-of-bitmap
    // code.
    TRawDIB eight(4, 1, 8, BI_RGB, Bytes(4)), rle(4, 1, 8, BI_RLE8, {0, 1}), rle4(4, 1, 4, BI_RLE4, {0, 1});
    // An exception of another type is not caught here and fails the test, so the class is checked
    // along with the text.
    auto message = [](auto Fn, const TRawDIB& Src) {
        TResult r;
        try {
            Fn(Src.Infos, r.Infos, 0, false);
        } catch (const ENkDIBBadDIBType& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(ConvertTrueColorTo1BitRGB, eight), "ConvertTrueColorTo1BitRGB: Invalid Bitcount");
    EXPECT_EQ(message(Convert8BitTo1BitRGB, rle), "Convert8BitTo1BitRGB: Invalid Bitcount or Compression");
    EXPECT_EQ(message(Convert4BitRGBTo1BitRGB, rle4), "Convert4BitRGBTo1BitRGB: Invalid Bitcount");
}

TEST(NkDIBHalftone, WhiteAndBlackAreExactFromEveryBitCount)
{
    for (int bits : {1, 4, 8, 24}) {
        for (uint8_t level : {uint8_t(255), uint8_t(0)}) {
            // Seven is odd and less than eight, so 4-bit rows end in half a byte and 1-bit rows in
            // an unused bit.
            const int width = 7, height = 3, stride = Stride(width, bits);
            // Palette images use slot 1 everywhere; 24-bit images the level itself.
            Bytes data(size_t(stride) * height, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* row = data.data() + y * stride;
                    if (bits == 24)
                        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level;
                    else if (bits == 8)
                        row[x] = 1;
                    else if (bits == 4)
                        row[x / 2] |= uint8_t(x & 1 ? 1 : 0x10);
                    else
                        row[x / 8] |= uint8_t(0x80 >> (x % 8));
                }
            TRawDIB src(width, height, bits, BI_RGB, data);
            src.Infos.Palette[1] = RGBQUAD{level, level, level, 0};
            TResult r, bw;
            ConvertToHalfTone(src.Infos, r.Infos, false);
            ConvertToHalfToneBW(src.Infos, bw.Infos, false);
            for (int y = 0; y < height; ++y) {
                // White is the last colour of the cube, red level 5, green level 6, blue level 4:
                // (5 * 7 + 6) * 5 + 4 = 209. Black is slot 0. Neither leaves an error, so
                // neighbours cannot disturb the result.
                for (int x = 0; x < width; ++x) EXPECT_EQ(r.Row(y)[x], level ? 209 : 0) << bits << " bits";
                // Seven white pixels set the seven upper bits, 0xFE; the eighth bit is outside the
                // image and stays 0.
                EXPECT_EQ(bw.Row(y)[0], level ? 0xFE : 0) << bits << " bits";
            }
            EXPECT_EQ(r.Infos.Header.biClrUsed, 215u);
            EXPECT_EQ(r.Infos.Header.biBitCount, 8);
            EXPECT_EQ(bw.Infos.Header.biClrUsed, 2u);
            EXPECT_EQ(bw.Infos.Header.biBitCount, 1);
        }
    }
}

TEST(NkDIBHalftone, PaletteIsTheColourCubeAndFiveExtras)
{
    TRawDIB src = TrueColor(1, {{{0, 0, 0}}});
    TResult r;
    ConvertToHalfTone(src.Infos, r.Infos, false);
    const RGBQUAD* p = r.Infos.Palette;
    // This works out to slot 168. Six red, seven green and five blue levels fill slots 0 to 209,
    // so the extras checked below start at 210.
    const int e = (4 * 7 + 5) * 5 + 3;  // red 204, green 214, blue 192
    EXPECT_EQ((std::array<int, 3>{p[e].rgbRed, p[e].rgbGreen, p[e].rgbBlue}),
              (std::array<int, 3>{204, 214, 192}));
    EXPECT_EQ((std::array<int, 3>{p[210].rgbRed, p[210].rgbGreen, p[210].rgbBlue}),
              (std::array<int, 3>{128, 0, 0}));
    EXPECT_EQ((std::array<int, 3>{p[212].rgbRed, p[212].rgbGreen, p[212].rgbBlue}),
              (std::array<int, 3>{128, 0, 128}));
    EXPECT_EQ((std::array<int, 3>{p[214].rgbRed, p[214].rgbGreen, p[214].rgbBlue}),
              (std::array<int, 3>{128, 128, 128}));
}

TEST(NkDIBHalftone, GreyAlternatesInBlackAndWhite)
{
    // 128 + 128 + 128 = 384 is white; its error 127 brings the next pixel down to 81.
    TRawDIB src = TrueColor(2, {{{128, 128, 128}, {128, 128, 128}}});
    TResult r;
    ConvertToHalfToneBW(src.Infos, r.Infos, false);
    // The second pixel's sum is 3 * 81 = 243, which falls on the black side, so just the leftmost
    // bit is set.
    EXPECT_EQ(r.Row(0)[0], 0x80);
}

TEST(NkDIBHalftone, OddRowsRunRightToLeft)
{
    // The first row is black (no error); the second starts at its right end.
    TRawDIB grey = TrueColor(2, {{{0, 0, 0}, {0, 0, 0}}, {{128, 128, 128}, {128, 128, 128}}});
    TResult bw;
    ConvertToHalfToneBW(grey.Infos, bw.Infos, false);
    // The right pixel is visited first and turns white, and its error makes the left one black:
    // bits 01, the mirror image of the single row in the previous test.
    EXPECT_EQ(bw.Row(1)[0], 0x40);

    // (100, 100, 100): the right pixel gets levels (2, 2, 2) = 82 and leaves errors
    // (2, -15, 28); the left one then gets (2, 2, 1) = 81.
    TRawDIB dim = TrueColor(2, {{{0, 0, 0}, {0, 0, 0}}, {{100, 100, 100}, {100, 100, 100}}});
    TResult r;
    ConvertToHalfTone(dim.Infos, r.Infos, false);
    // The slots follow from the levels: (2 * 7 + 2) * 5 + 2 = 82 for the pixel visited first, and
    // one blue level less gives 81.
    EXPECT_EQ(r.Row(1)[0], 81);
    EXPECT_EQ(r.Row(1)[1], 82);
    // One row is dithered left to right only.
    TRawDIB one = TrueColor(2, {{{100, 100, 100}, {100, 100, 100}}});
    TResult r1;
    ConvertToHalfTone(one.Infos, r1.Infos, false);
    // Row 0 goes the other way, so the same two slots appear swapped.
    EXPECT_EQ(r1.Row(0)[0], 82);
    EXPECT_EQ(r1.Row(0)[1], 81);
}

TEST(NkDIBHalftone, ErrorsReachTheRowBelow)
{
    // Width 1: only the pixel above passes its error on (the diagonal terms are the guards).
    TRawDIB src = TrueColor(1, {{{100, 100, 100}}, {{100, 100, 100}}});
    TResult r;
    ConvertToHalfTone(src.Infos, r.Infos, false);
    EXPECT_EQ(r.Row(0)[0], 82);
    // Second row: errors (2, -15, 28) from above: adjusted (100, 105, 90) = levels (2, 2, 1).
    EXPECT_EQ(r.Row(1)[0], 81);
}

TEST(NkDIBHalftone, BadSourcesFailTheAssertions)
{
    TRawDIB rle(4, 1, 8, BI_RLE8, {0, 1});
    TRawDIB sixteen(2, 1, 16, BI_RGB, Bytes(4));
    TResult r;
    // These functions report a bad source by a failed assertion, not by ENkDIBBadDIBType as the
    // colour-match converters do.
    auto message = [&](auto Fn, const TRawDIB& Src) {
        try {
            Fn(Src.Infos, r.Infos, false);
        } catch (const EAssertionFailed& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(ConvertToHalfTone, rle), "ConvertToHalfTone: Invalid DIB Format");
    EXPECT_EQ(message(ConvertToHalfToneBW, rle), "ConvertToHalfToneBW: Invalid DIB Format");
    EXPECT_EQ(message(ConvertToHalfTone, sixteen), "ConvertToHalfTone: Invalid Bit Count");
    EXPECT_EQ(message(ConvertToHalfToneBW, sixteen), "ConvertToHalfToneBW: Invalid Bit Count");
    // The four calls share r, so this shows that no rejected source left pixel storage behind in
    // it.
    EXPECT_EQ(r.Infos.Bits, nullptr);
}

}  // namespace
