// The halves a picture is shown small from: made band by band, they are exactly the area
// average of the whole, and the builder hands them over largest first until one fits.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "StretchPyramid.h"
#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// The colour depends on nothing but X and Y, so a second MakeBitmap call with the same size
// rebuilds the identical picture to compare against. The multiplications wrap modulo 2^32, and X +
// Y keeps its low 8 bits, so 200 + 100 gives 44.
TPixel Noise(int X, int Y)
{
    const uint32_t H = uint32_t(X) * 2654435761u ^ uint32_t(Y) * 40503u;
    return TPixel{uint8_t(H >> 3), uint8_t(H >> 11), uint8_t(X + Y)};
}

// Both bitmaps must be 24-bit, as three bytes are compared per pixel. Any padding at the end of a
// row is left out, so it cannot make equal pictures differ.
bool SameRows(TBitmap* A, TBitmap* B)
{
    if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
    for (int y = 0; y < A->GetHeight(); ++y)
        if (std::memcmp(A->ScanLineToRead(y), B->ScanLineToRead(y), 3 * size_t(A->GetWidth())) != 0)
            return false;
    return true;
}

std::unique_ptr<TBitmap> Blank(int W, int H)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(W, H);
    return B;
}

TEST(ShrinkAverageInBands, GivesTheAreaAverageOfTheWholePicture)
{
    struct Size {
        int SW, SH, DW, DH;
    } Sizes[] = {
        {4000, 600, 2000, 300},  // exact halves
        {4001, 601, 2000, 300},  // six bands
        {999, 701, 500, 351},    // odd sides: boxes across band edges
        {3001, 1203, 640, 37},   // no halving
        {3, 2000, 2, 1000},
    };
    for (const Size& S : Sizes) {
        SCOPED_TRACE(std::to_string(S.SW) + "x" + std::to_string(S.SH));
        auto Source = MakeBitmap(S.SW, S.SH, Noise);
        auto Banded = Blank(S.DW, S.DH), Whole = Blank(S.DW, S.DH);
        ShrinkAverageInBands(Source.get(), Banded.get(), nullptr);
        StretchBitmap(Source.get(), Whole.get(), 0, nullptr);
        EXPECT_TRUE(SameRows(Banded.get(), Whole.get()));
    }
    // The target's height is halved but its width equals the source's 10, and that alone must be
    // refused.
    auto Source = MakeBitmap(10, 10, Noise);
    auto Larger = Blank(10, 5);
    EXPECT_THROW(ShrinkAverageInBands(Source.get(), Larger.get(), nullptr), EAssertionFailed);
    // The flag is set before the call, so a 10x10 to 5x5 shrink that is otherwise valid must end
    // in EAbort.
    std::atomic<bool> Stop{true};
    auto Half = Blank(5, 5);
    EXPECT_THROW(ShrinkAverageInBands(Source.get(), Half.get(), &Stop), EAbort);
}

TEST(PyramidBuilder, HandsOverHalvesLargestFirstUntilOneFits)
{
    auto Picture = MakeBitmap(1001, 700, Noise);
    // Declared before the builder, the mutex and the list are destroyed after it, so the
    // callback's references stay valid for the builder's whole life.
    std::mutex Lock;
    std::vector<std::shared_ptr<TBitmap>> Levels;
    TPyramidBuilder Builder(Picture.get(), 200, 100, [&](std::shared_ptr<TBitmap> L) {
        std::lock_guard<std::mutex> Hold(Lock);
        Levels.push_back(std::move(L));
    });
    // Levels is read without the lock from here on, which needs the builder to be finished.
    Builder.Wait();
    ASSERT_EQ(Levels.size(), 3u);
    // Odd sides round up: 1001 gives 501, and 175 gives 88. 251x175 still exceeds 200x100, while
    // 126x88 fits and ends the series.
    const int Sizes[][2] = {{501, 350}, {251, 175}, {126, 88}};
    TBitmap* Before = Picture.get();
    for (size_t i = 0; i < Levels.size(); ++i) {
        EXPECT_EQ(Levels[i]->GetWidth(), Sizes[i][0]);
        EXPECT_EQ(Levels[i]->GetHeight(), Sizes[i][1]);
        auto Expected = Blank(Sizes[i][0], Sizes[i][1]);
        StretchBitmap(Before, Expected.get(), 0, nullptr);
        EXPECT_TRUE(SameRows(Levels[i].get(), Expected.get())) << i;
        // Each level is checked against a shrink of the level before it, not of the picture,
        // because rounding at every step can change the result. Levels keeps the bitmap behind
        // this raw pointer alive.
        Before = Levels[i].get();
    }
    // The picture's image was shared, never copied or changed.
    EXPECT_TRUE(SameRows(Picture.get(), MakeBitmap(1001, 700, Noise).get()));
}

TEST(PyramidBuilder, StopsWhenDestroyedAndMakesNothingOfFittingPictures)
{
    auto Picture = MakeBitmap(3000, 2000, Noise);
    std::atomic<int> Count{0};
    {
        // No Wait here: the scope ends at once, so the destructor meets a builder that may still
        // be working. Count outlives it and is atomic because the callback may run on another
        // thread.
        TPyramidBuilder Stopped(Picture.get(), 1, 1, [&](std::shared_ptr<TBitmap>) { ++Count; });
    }
    EXPECT_LT(Count.load(), 11);  // a full run would make eleven

    auto Small = MakeBitmap(100, 50, Noise);
    // At 300 wide this picture exactly meets the limit, so equality counts as fitting.
    auto Wide = MakeBitmap(300, 20, Noise, pf32bit);
    for (TBitmap* P : {Small.get(), Wide.get()}) {
        int Made = 0;
        TPyramidBuilder None(P, 300, 60, [&](std::shared_ptr<TBitmap>) { ++Made; });
        None.Wait();
        EXPECT_EQ(Made, 0);
    }
}

TEST(PyramidBuilder, HalvesPicturesOfOtherFormatsFromTheir24BitColours)
{
    auto Palette = MakeBitmap(301, 200, Noise);
    Palette->SetPixelFormat(pf8bit);
    auto Device = MakeBitmap(301, 200, Noise, pf32bit);
    for (TBitmap* P : {Palette.get(), Device.get()}) {
        SCOPED_TRACE(int(P->GetPixelFormat()));
        std::mutex Lock;
        std::vector<std::shared_ptr<TBitmap>> Levels;
        TPyramidBuilder Builder(P, 100, 60, [&](std::shared_ptr<TBitmap> L) {
            std::lock_guard<std::mutex> Hold(Lock);
            Levels.push_back(std::move(L));
        });
        Builder.Wait();
        ASSERT_EQ(Levels.size(), 2u);
        // The expected halves come from a converted copy of P rather than from Noise, since the
        // change to 8 bits may already have altered the colours. Converting the copy leaves P's
        // own format alone for the last check.
        TBitmap Colours;
        Colours.Assign(P);
        Colours.SetPixelFormat(pf24bit);
        // 151x100 is still larger than 100x60, so a second halving to 76x50 is due.
        auto First = Blank(151, 100), Second = Blank(76, 50);
        StretchBitmap(&Colours, First.get(), 0, nullptr);
        StretchBitmap(First.get(), Second.get(), 0, nullptr);
        EXPECT_EQ(Levels[0]->GetPixelFormat(), pf24bit);
        EXPECT_TRUE(SameRows(Levels[0].get(), First.get()));
        EXPECT_TRUE(SameRows(Levels[1].get(), Second.get()));
        EXPECT_NE(P->GetPixelFormat(), pf24bit);  // the picture itself stays as it was
    }
}

}  // namespace
