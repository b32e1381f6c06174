/*
 * Checks the conversions that widen 1, 4 and 8-bit uncompressed DIBs to more bits per pixel, by
 * calling them directly on hand-written rows. A TRawDIB supplies the source and a TResult receives
 * the output, whose bytes, palette and header are then compared. Sources of the wrong depth or
 * compression must be refused with an exception before any pixel memory is set.
 */
#include <gtest/gtest.h>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

using Bytes = std::vector<uint8_t>;
using TConvert = void (*)(const TNkDIBInfos&, TNkDIBInfos&, bool);

TEST(NkDIBExpansions, IndicesWidenAndColoursAreLookedUp)
{
    struct TCase {
        const char* Name;
        TConvert Fn;
        int Width, Bits;
        Bytes Source;    // one row, padded
        Bytes Expected;  // one row, padded
    };
    // Slot i of the source palette holds (red, green, blue) = (i, 2i, 3i).
    const TCase cases[] = {
        {"1 to 4", Convert1BitRGBTo4BitRGB, 5, 1, {0b10110000, 0, 0, 0}, {0x10, 0x11, 0x00, 0}},
        {"1 to 8", Convert1BitRGBTo8BitRGB, 5, 1, {0b10110000, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 0}},
        {"4 to 8", Convert4BitRGBTo8BitRGB, 3, 4, {0x3F, 0x70, 0, 0}, {3, 15, 7, 0}},
        {"1 to 24", Convert1BitRGBToTrueColor, 2, 1, {0b01000000, 0, 0, 0}, {0, 0, 0, 3, 2, 1, 0, 0}},
        {"4 to 24", Convert4BitRGBToTrueColor, 2, 4, {0x25, 0, 0, 0}, {6, 4, 2, 15, 10, 5, 0, 0}},
        {"8 to 24", Convert8BitRGBToTrueColor, 1, 8, {40, 0, 0, 0}, {120, 80, 40, 0}},
    };
    for (const TCase& c : cases) {
        TRawDIB src(c.Width, 1, c.Bits, BI_RGB, c.Source);
        // Blue wraps past 255 from slot 86 on, but the highest index used is 40, giving 120.
        for (int i = 0; i < 256; ++i)
            src.Infos.Palette[i] = RGBQUAD{uint8_t(3 * i), uint8_t(2 * i), uint8_t(i), 0};
        // Index 40 in the last case lies beyond these 7 colours and must still give its slot's
        // colour, so the lookup does not stop at the used count.
        src.Infos.Header.biClrUsed = 7;
        TResult r;
        c.Fn(src.Infos, r.Infos, false);
        EXPECT_EQ(r.Bytes(), c.Expected) << c.Name;
        EXPECT_EQ(r.Infos.Header.biClrUsed, 7u) << c.Name;  // the table stays, also for 24 bits
        EXPECT_EQ(r.Infos.Palette[5].rgbBlue, 15) << c.Name;
        EXPECT_EQ(r.Infos.Header.biCompression, BI_RGB);
    }
}

TEST(NkDIBExpansions, RowsKeepTheirOrderAndSign)
{
    // The negative height marks a top-down DIB and must survive. One 24-bit pixel takes 3 bytes,
    // padded to 4, so two rows make the 8 bytes expected below.
    TRawDIB src(1, -2, 8, BI_RGB, {1, 0, 0, 0, 2, 0, 0, 0});
    src.Infos.Palette[1] = RGBQUAD{10, 10, 10, 0};
    src.Infos.Palette[2] = RGBQUAD{20, 20, 20, 0};
    TResult r;
    Convert8BitRGBToTrueColor(src.Infos, r.Infos, false);
    EXPECT_EQ(r.Infos.Header.biHeight, -2);
    EXPECT_EQ(r.Row(0)[0], 10);
    EXPECT_EQ(r.Row(1)[0], 20);
    EXPECT_EQ(r.Infos.BitsSize, 8);
}

TEST(NkDIBExpansions, WrongSourceIsRejectedWithTheFunctionsMessage)
{
    // For the 8-bit function the depth is right and only the compression is wrong; the 1-bit
    // functions get both wrong.
    TRawDIB rle(4, 1, 8, BI_RLE8, {0, 1});
    TRawDIB four(4, 1, 4, BI_RGB, Bytes(4));
    const std::pair<TConvert, const char*> cases[] = {
        {Convert1BitRGBTo4BitRGB, "Convert1BitRGBTo4BitRGB: Invalid Bitcount & Compression Combination"},
        {Convert1BitRGBTo8BitRGB, "Convert1BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination"},
        {Convert1BitRGBToTrueColor, "Convert1BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {Convert8BitRGBToTrueColor, "Convert8BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
    };
    for (const auto& [fn, message] : cases) {
        TResult r;
        try {
            fn(rle.Infos, r.Infos, false);
            ADD_FAILURE() << message;
        } catch (const ENkDIBBadDIBType& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Here the compression is right and the depth alone must cause the refusal.
    TRawDIB eight(4, 1, 8, BI_RGB, Bytes(4));
    TResult r;
    EXPECT_THROW(Convert4BitRGBTo8BitRGB(eight.Infos, r.Infos, false), ENkDIBBadDIBType);
    EXPECT_THROW(Convert4BitRGBToTrueColor(eight.Infos, r.Infos, false), ENkDIBBadDIBType);
    EXPECT_EQ(r.Infos.Bits, nullptr);
}

}  // namespace
