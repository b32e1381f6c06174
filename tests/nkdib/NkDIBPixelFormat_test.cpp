/*
 * These tests drive SetPixelFormat between the storage formats and check the result, the progress
 * reports and what remains after a failure. Test images come from one 4-bit base picture,
 * converted to the format in question, and results are compared as 24-bit bytes so that palette
 * order and run-length coding play no part. A recorder on the DIB collects progress and change
 * notifications. The expected sequence is a start report, steps while a palette is built, an end
 * report, and a change notification on success.
 */
#include <gtest/gtest.h>

#include <string>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// One OnProgress call. The rectangle and message arrive by reference, so they are stored here as
// copies.
struct TReport {
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    TRect R;
    std::string Msg;
};

// Installs its handlers with its own address, so it must stay in place and must exist as long as
// the DIB can still report.
struct TRecorder {
    std::vector<TReport> Reports;
    int Changes = 0;
    explicit TRecorder(TNkDIB& Dib)
    {
        Dib.OnProgress = [this](TObject*, TProgressStage S, uint8_t P, bool Redraw, const TRect& R,
                                const std::string& M) {
            Reports.push_back({S, P, Redraw, R, M});
        };
        Dib.OnChange = [this](TObject*) { ++Changes; };
    }
};

// A 4-bit image of 20 x 5 pixels with 16 distinct colours, in runs and literal stretches.
std::unique_ptr<TNkDIB> Base()
{
    auto dib = MakeDIB(20, 5, 4);
    // Blue rises by 16 per slot, so no two colours are equal. Slot 0 is red 0, green 255, blue 0,
    // the mono colour used throughout these tests.
    for (int j = 0; j < 16; ++j)
        InfosOf(*dib).Palette[j] = RGBQUAD{uint8_t(j * 16), uint8_t(255 - j * 9), uint8_t(j * 5), 0};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x) {
            // The first 14 columns form a run of the row number; the other six change from pixel
            // to pixel. Row 0 ends in 10, 13, 0, 3, 6, 9.
            const int v = x < 14 ? y : (x * 3 + y) % 16;
            // Even columns go into the high half of a byte. Combining by OR relies on the pixels
            // of a new DIB being zero.
            RowOf(*dib, y)[x / 2] |= uint8_t(x & 1 ? v : v << 4);
        }
    return dib;
}

// The pixels as blue, green, red bytes, through a 24-bit copy.
std::vector<uint8_t> Colours(TNkDIB& Dib)
{
    // Assign shares the storage and the conversion then splits it, so the DIB passed in keeps its
    // own format.
    TNkDIB copy;
    copy.Assign(&Dib);
    copy.SetPixelFormat(nkPf24Bit);
    const TNkDIBInfos& i = InfosOf(copy);
    return std::vector<uint8_t>(i.Bits, i.Bits + i.BitsSize);
}

std::unique_ptr<TNkDIB> InFormat(TNkPixelFormat F)
{
    auto dib = Base();
    // The mono colour decides which pixels become white, so it must be set before the conversion.
    if (F == nkPf1Bit) dib->SetMonoColor(TColor(RGB(0, 255, 0)));  // slot 0: (0, 255, 0)
    dib->SetPixelFormat(F);
    return dib;
}

TEST(NkDIBPixelFormat, EveryRouteGivesItsTargetAndLosslessRoutesKeepTheColours)
{
    const TNkPixelFormat formats[] = {nkPf1Bit, nkPf4Bit, nkPf4BitRLE, nkPf8Bit, nkPf8BitRLE, nkPf24Bit};
    for (TNkPixelFormat from : formats)
        for (TNkPixelFormat to : formats) {
            // The 30 pairs of different formats remain, in both directions.
            if (from == to) continue;
            auto dib = InFormat(from);
            ASSERT_EQ(dib->GetPixelFormat(), from);
            // Read from the source as it is now, since colours already lost on the way into the
            // from format are not this step's fault.
            const std::vector<uint8_t> before = Colours(*dib);
            dib->SetMonoColor(TColor(RGB(0, 255, 0)));
            dib->SetPixelFormat(to);
            EXPECT_EQ(dib->GetPixelFormat(), to) << int(from) << " -> " << int(to);
            EXPECT_GT(dib->InternalDIB->DIBInfos.Header.biHeight, 0);
            // Routes that may lose colours: everything to one bit, 24 bits to a palette, and 8
            // bits to 4. Those are checked for their format alone; the other 17 must keep the
            // colours exactly.
            const bool reduces =
                to == nkPf1Bit || (from == nkPf24Bit && to != nkPf24Bit) ||
                ((from == nkPf8Bit || from == nkPf8BitRLE) && (to == nkPf4Bit || to == nkPf4BitRLE));
            if (!reduces) {
                EXPECT_EQ(Colours(*dib), before) << int(from) << " -> " << int(to);
            }
        }
}

TEST(NkDIBPixelFormat, ColourMatchToOneBitGivesTheSameBitsFromEveryFormat)
{
    const std::vector<uint8_t> expected = Colours(*InFormat(nkPf1Bit));
    // Slot 0 is at x < 14 and x = 16 of row 0, and nowhere in row 1.
    auto oneBit = InFormat(nkPf1Bit);
    // Columns 0 to 13 fill the first byte and six bits of the second, 0xFC. Column 16 is the top
    // bit of the third byte.
    EXPECT_EQ(RowOf(*oneBit, 0)[0], 0xFF);
    EXPECT_EQ(RowOf(*oneBit, 0)[1], 0xFC);
    EXPECT_EQ(RowOf(*oneBit, 0)[2], 0x80);
    EXPECT_EQ(RowOf(*oneBit, 1)[0] | RowOf(*oneBit, 1)[1] | RowOf(*oneBit, 1)[2], 0);
    for (TNkPixelFormat from : {nkPf4Bit, nkPf4BitRLE, nkPf8Bit, nkPf8BitRLE, nkPf24Bit}) {
        auto dib = InFormat(from);
        dib->SetMonoColor(TColor(RGB(0, 255, 0)));
        dib->SetPixelFormat(nkPf1Bit);
        EXPECT_EQ(Colours(*dib), expected) << int(from);
    }
}

TEST(NkDIBPixelFormat, HalftoneRequestsWorkOnRunLengthImages)
{
    for (TNkPixelFormat from : {nkPf4BitRLE, nkPf8BitRLE, nkPf4Bit, nkPf24Bit}) {
        auto dib = InFormat(from);
        // The halftone values are requests, not formats an image can have: afterwards the getter
        // reports plain 8 bits with 215 colours, or 1 bit with 2.
        dib->SetPixelFormat(nkPfHalfTone);
        EXPECT_EQ(dib->GetPixelFormat(), nkPf8Bit);
        EXPECT_EQ(dib->GetPaletteSize(), 215);
        auto bw = InFormat(from);
        bw->SetPixelFormat(nkPfHalfToneBW);
        EXPECT_EQ(bw->GetPixelFormat(), nkPf1Bit);
        EXPECT_EQ(bw->GetPaletteSize(), 2);
    }
}

TEST(NkDIBPixelFormat, SameFormatDoesNothing)
{
    auto dib = InFormat(nkPf8BitRLE);
    TRecorder rec(*dib);
    TNkInternalDIB* storage = dib->InternalDIB;
    // The address is compared too, as even decoding and coding the same image again would count as
    // doing something.
    const uint8_t* bits = InfosOf(*dib).Bits;
    dib->SetPixelFormat(nkPf8BitRLE);
    EXPECT_EQ(dib->InternalDIB, storage);
    EXPECT_EQ(InfosOf(*dib).Bits, bits);
    EXPECT_EQ(rec.Changes, 0);
    EXPECT_TRUE(rec.Reports.empty());
}

TEST(NkDIBPixelFormat, ProgressRunsOverAllStepsOfTheDivision)
{
    auto dib = MakeDIB(3, 2, 24);
    // A single colour leaves nothing to divide, yet the full number of steps is reported, so
    // progress does not depend on the image.
    FillRGB(*dib, 10, 20, 30);
    TRecorder rec(*dib);
    dib->SetPaletteModified(false);
    dib->SetPixelFormat(nkPf8Bit);
    ASSERT_EQ(rec.Reports.size(), 257u);  // start, 255 steps (the last step reports nothing), end
    EXPECT_EQ(rec.Reports.front().Stage, psStarting);
    EXPECT_EQ(rec.Reports.front().Percent, 0);
    EXPECT_EQ(rec.Reports.front().R, Rect(0, 0, 3, 2));
    EXPECT_EQ(rec.Reports.front().Msg, "PixelFormat 24Bit -> 8Bit");
    for (int k = 1; k <= 255; ++k) {
        const TReport& r = rec.Reports[size_t(k)];
        EXPECT_EQ(r.Stage, psRunning);
        // Whole-number division: step 3 gives 300 / 256 = 1, and step 255 gives 99, so 100 is left
        // to the end report.
        EXPECT_EQ(r.Percent, k * 100 / 256);
        EXPECT_FALSE(r.Redraw);
    }
    EXPECT_EQ(rec.Reports[1].Percent, 0);
    EXPECT_EQ(rec.Reports[3].Percent, 1);
    EXPECT_EQ(rec.Reports.back().Stage, psEnding);
    EXPECT_EQ(rec.Reports.back().Percent, 100);
    EXPECT_TRUE(rec.Reports.back().Redraw);
    EXPECT_EQ(rec.Changes, 1);
    EXPECT_TRUE(dib->GetPaletteModified());
    // The palette is cut to the colours really found, here one.
    EXPECT_EQ(dib->GetPaletteSize(), 1);
}

TEST(NkDIBPixelFormat, SixteenStepsForFourBitTargets)
{
    auto dib = InFormat(nkPf8BitRLE);
    TRecorder rec(*dib);
    dib->SetPixelFormat(nkPf4BitRLE);
    std::vector<int> percents;
    for (const TReport& r : rec.Reports) percents.push_back(r.Percent);
    // Sixteen steps, the last one silent: 15 values of k * 100 / 16, such as 300 / 16 = 18,
    // between the start and the end.
    EXPECT_EQ(percents,
              (std::vector<int>{0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100}));
    EXPECT_EQ(rec.Reports.front().Msg, "PixelFormat 8BitRLE -> 4BitRLE");

    auto plain = InFormat(nkPf4Bit);
    TRecorder none(*plain);
    plain->SetPixelFormat(nkPf8Bit);  // no palette is built: no progress
    EXPECT_TRUE(none.Reports.empty());
    EXPECT_EQ(none.Changes, 1);
}

TEST(NkDIBPixelFormat, InvalidConvertModeFailsAndKeepsTheImage)
{
    auto dib = MakeDIB(3, 2, 24);
    FillRGB(*dib, 1, 2, 3);
    TNkDIB shared;
    shared.Assign(dib.get());
    // The setter accepts a mode that is neither low nor high; the error comes when a conversion
    // from 24 bits has to use it.
    dib->SetConvertMode(TNkConvertMode(2));
    TRecorder rec(*dib);
    const uint8_t* bits = nullptr;
    try {
        dib->SetPixelFormat(nkPf8Bit);
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "TNkIntenalDIB.SetPixelsFormat: PixelFormat Error");
    }
    bits = InfosOf(*dib).Bits;
    EXPECT_EQ(dib->GetPixelFormat(), nkPf24Bit);
    // The third byte of a pixel is red, which was filled with 1.
    EXPECT_EQ(RowOf(*dib, 1)[2], 1);
    // The end report comes even after a failure, so a progress display can be closed, but no
    // change is notified.
    ASSERT_EQ(rec.Reports.size(), 2u);
    EXPECT_EQ(rec.Reports[0].Stage, psStarting);
    EXPECT_EQ(rec.Reports[1].Stage, psEnding);
    EXPECT_EQ(rec.Changes, 0);
    EXPECT_NE(bits, InfosOf(shared).Bits);  // made private before converting
    EXPECT_THROW(dib->SetPixelFormat(TNkPixelFormat(8)), EAssertionFailed);
}

TEST(NkDIBPixelFormat, FailedDecodeLeavesTheImage)
{
    auto dib = InFormat(nkPf8BitRLE);
    TNkDIBInfos& i = InfosOf(*dib);
    // The first byte of the coded data is a run length, and 200 exceeds the width of 20.
    i.Bits[0] = 200;  // a run longer than the row
    const std::vector<uint8_t> data(i.Bits, i.Bits + i.BitsSize);
    TRecorder rec(*dib);
    EXPECT_THROW(dib->SetPixelFormat(nkPf24Bit), ENkDIBInvalidDIB);
    EXPECT_EQ(dib->GetPixelFormat(), nkPf8BitRLE);
    // The damaged data must still be there byte for byte, so decoding must not replace the storage
    // before it has succeeded.
    EXPECT_EQ(std::vector<uint8_t>(InfosOf(*dib).Bits, InfosOf(*dib).Bits + InfosOf(*dib).BitsSize), data);
    EXPECT_EQ(rec.Changes, 0);
}

}  // namespace
