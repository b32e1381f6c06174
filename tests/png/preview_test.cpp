// The PNG reader's reduced decode for previews: the first Adam7 pass alone.
#include <gtest/gtest.h>

#include <cstring>

#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

namespace {

void LoadPreview(TGLDPNG& Png, const Bytes& Data, int Box, const TCancelFlag& Cancel)
{
    TMemoryStream S;
    Png.LoadPreviewFromStream(FillStream(S, Data), Box, Box, Cancel);
}

// Every colour type and depth, interlaced, 32x32: the first pass is one pixel of every 8x8
// block, 4x4, and it is taken alone when it covers the preview.
TEST(PngPreviewTest, FirstPassIsTheTopLeftPixelOfEveryBlock)
{
    for (const char* Name :
         {"basi0g01.png", "basi0g02.png", "basi0g04.png", "basi0g08.png", "basi0g16.png", "basi2c08.png",
          "basi2c16.png", "basi3p01.png", "basi3p02.png", "basi3p04.png", "basi3p08.png", "basi4a08.png",
          "basi4a16.png", "basi6a08.png", "basi6a16.png"}) {
        SCOPED_TRACE(Name);
        const Bytes Data = ReadFile(SuitePath(Name));
        TGLDPNG Full, Reduced;
        Load(Full, Data);
        TCancelFlag Cancel{false};
        LoadPreview(Reduced, Data, 4, Cancel);
        TBitmap* F = Full.GetBitmap();
        TBitmap* R = Reduced.GetBitmap();
        ASSERT_EQ(R->GetWidth(), 4);
        ASSERT_EQ(R->GetHeight(), 4);
        ASSERT_EQ(R->GetPixelFormat(), F->GetPixelFormat());
        EXPECT_EQ(PaletteOf(R).size(), PaletteOf(F).size());
        const int Bits = PixelFormatBits(F->GetPixelFormat());
        const bool Alpha = Full.GetAlpha();
        EXPECT_EQ(Reduced.GetAlpha(), Alpha);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                if (Bits == 24) {
                    ASSERT_EQ(0, std::memcmp(Row(R, y) + 3 * x, Row(F, 8 * y) + 24 * x, 3));
                } else {
                    ASSERT_EQ(IndexAt(Row(R, y), x, Bits), IndexAt(Row(F, 8 * y), 8 * x, Bits));
                }
                if (Alpha) {
                    ASSERT_EQ(Row(Reduced.GetAlphaBitmap(), y)[x], Row(Full.GetAlphaBitmap(), 8 * y)[8 * x]);
                }
            }
    }
}

TEST(PngPreviewTest, WholeImageWhereTheFirstPassIsTooSmallOrThereIsNone)
{
    struct Case {
        const char* Name;
        int Box;
        int Expected;
    } Cases[] = {
        {"basi2c08.png", 5, 32},    // the 4x4 pass does not cover 5x5
        {"basi2c08.png", 100, 32},  // the picture is smaller than the box
        {"basn2c08.png", 4, 32},    // not interlaced
        {"s09i3p02.png", 1, 2},     // 9x9: the pass is 2x2, rounded up
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGLDPNG Png;
        TCancelFlag Cancel{false};
        LoadPreview(Png, ReadFile(SuitePath(C.Name)), C.Box, Cancel);
        EXPECT_EQ(Png.GetWidth(), C.Expected);
        EXPECT_EQ(Png.GetHeight(), C.Expected);
    }
}

TEST(PngPreviewTest, StopsBetweenRowsWhenAsked)
{
    // Interlaced (the pass) and not (the whole image, also with its rows written by the row
    // worker): asked to stop at the first progress report.
    struct Case {
        const char* Name;
        bool Worker;
    };
    for (const Case C :
         {Case{"basi2c08.png", false}, Case{"basn2c08.png", false}, Case{"basn2c08.png", true}}) {
        const char* Name = C.Name;
        SCOPED_TRACE(std::string(Name) + (C.Worker ? ", row worker" : ""));
        UseRowWorkerThreshold Worker(C.Worker ? 0 : INT64_MAX);
        TGLDPNG Png;
        TCancelFlag Cancel{false};
        int After = 0;
        // The rows take the progress from 30 % on; the chunks before them report below.
        Png.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                             const std::string&) {
            After += Cancel;
            if (Stage == psRunning && Percent > 30) Cancel = true;
        };
        EXPECT_THROW(LoadPreview(Png, ReadFile(SuitePath(Name)), 4, Cancel), EAbort);
        EXPECT_TRUE(Cancel);
        EXPECT_EQ(After, 0);
    }
}

}  // namespace
