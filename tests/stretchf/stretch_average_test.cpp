#include <gtest/gtest.h>

#include <random>

#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

const std::vector<int> kUpRamp = {0, 84, 169, 255}, kDownRamp = {255, 170, 85, 0};
// 0, 40, 80, 120, 160 onto four pixels: boundaries 0, 1.25, 2.5, 3.75, 5 (parts 0, 64, 128,
// 192, 0 in 1/256), scale 320; each partly covered pixel is truncated on its own.
const std::vector<int> kFiveToFour = {8, 56, 104, 152};

struct TAverageCase {
    const char* Name;
    int Ws, Hs;
    TPixelFn Source;
    int Wd, Hd;
    std::function<TPixel(int I, int K)> Expected;
};

class AreaAverage : public testing::TestWithParam<TAverageCase> {};

TEST_P(AreaAverage, GivesTheWorkedOutPixels)
{
    const TAverageCase& c = GetParam();
    auto src = MakeBitmap(c.Ws, c.Hs, c.Source);
    auto dst = MakeUniform(c.Wd, c.Hd, 1);
    StretchBitmap(src.get(), dst.get(), 0, nullptr);
    const std::vector<TPixel> px = Pixels(*dst);
    for (int k = 0; k < c.Hd; ++k)
        for (int i = 0; i < c.Wd; ++i)
            ASSERT_EQ(px[k * c.Wd + i], c.Expected(i, k)) << "destination (" << i << ", " << k << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaAverage,
    testing::Values(
        // Enlarging interpolates with weights rounded toward minus infinity, so rising and
        // falling ramps differ by one; blue rises along rows, green falls down the columns.
        TAverageCase{"EnlargeBoth", 2, 2,
                     [](int x, int y) {
                         return TPixel{uint8_t(x * 255), uint8_t(255 - y * 255), 7};
                     },
                     4, 4,
                     [](int i, int k) {
                         return TPixel{uint8_t(kUpRamp[i]), uint8_t(kDownRamp[k]), 7};
                     }},
        TAverageCase{"EnlargeFalling", 2, 2,
                     [](int x, int y) {
                         return TPixel{uint8_t(255 - x * 255), uint8_t(y * 255), 0};
                     },
                     4, 4,
                     [](int i, int k) {
                         return TPixel{uint8_t(kDownRamp[i]), uint8_t(kUpRamp[k]), 0};
                     }},
        // A whole-number ratio covers no pixel partly: pairs average exactly, rounded down.
        TAverageCase{"HalveBoth", 64, 64,
                     [](int x, int y) {
                         return TPixel{uint8_t(x), uint8_t(y), 255};
                     },
                     32, 32,
                     [](int i, int k) {
                         return TPixel{uint8_t(2 * i), uint8_t(2 * k), 255};
                     }},
        TAverageCase{"PartlyCovered", 5, 5,
                     [](int x, int y) {
                         return TPixel{uint8_t(40 * x), uint8_t(40 * y), 0};
                     },
                     4, 4,
                     [](int i, int k) {
                         return TPixel{uint8_t(kFiveToFour[i]), uint8_t(kFiveToFour[k]), 0};
                     }},
        TAverageCase{"WidenAndHalveRows", 2, 64,
                     [](int x, int y) {
                         return TPixel{uint8_t(x * 255), uint8_t(y), 9};
                     },
                     4, 32,
                     [](int i, int k) {
                         return TPixel{uint8_t(kUpRamp[i]), uint8_t(2 * k), 9};
                     }},
        TAverageCase{"HalveColumnsAndHeighten", 64, 2,
                     [](int x, int y) {
                         return TPixel{uint8_t(x), uint8_t(y * 255), 9};
                     },
                     32, 4,
                     [](int i, int k) {
                         return TPixel{uint8_t(2 * i), uint8_t(kUpRamp[k]), 9};
                     }},
        // A one-pixel-wide or one-row source is copied into every column or row.
        TAverageCase{"WidenOneColumn", 1, 3,
                     [](int, int y) {
                         return TPixel{uint8_t(y), 50, 60};
                     },
                     5, 3,
                     [](int, int k) {
                         return TPixel{uint8_t(k), 50, 60};
                     }}),
    [](const testing::TestParamInfo<TAverageCase>& info) { return std::string(info.param.Name); });

// With a ratio that is not a whole number the partly covered pixels lose their fractions, so a
// uniform 255 comes out one lower.
TEST(AreaAverage, UniformWhiteLosesOneWhenPixelsArePartlyCovered)
{
    const std::pair<int, int> sizes[] = {{3, 2}, {100, 32}, {48, 32}, {33, 32}};
    for (auto [from, to] : sizes)
        for (bool horizontal : {true, false}) {
            auto src = horizontal ? MakeUniform(from, 2, 255) : MakeUniform(2, from, 255);
            auto dst = horizontal ? MakeUniform(to, 2, 0) : MakeUniform(2, to, 0);
            StretchBitmap(src.get(), dst.get(), 0, nullptr);
            for (const TPixel& p : Pixels(*dst))
                ASSERT_EQ(p, (TPixel{254, 254, 254}))
                    << from << " to " << to << (horizontal ? " columns" : " rows");
        }
}

// Shrinking positions are rounded to double: the last boundary of 13 onto 11 lands exactly on
// the edge (in extended precision alone it falls just short, and the last pixel would read 254).
TEST(AreaAverage, ShrinkingBoundariesAreRoundedToDouble)
{
    const std::vector<int> want = {254, 255, 254, 255, 254, 254, 254, 255, 254, 255, 255};
    auto wide = MakeUniform(13, 1, 255), tall = MakeUniform(1, 13, 255);
    auto row = MakeUniform(11, 1, 0), column = MakeUniform(1, 11, 0);
    StretchBitmap(wide.get(), row.get(), 0, nullptr);
    StretchBitmap(tall.get(), column.get(), 0, nullptr);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Channel(*row, c), want);
        EXPECT_EQ(Channel(*column, c), want);
    }
}

// Enlarging positions are rounded to double along rows but kept in extended precision down
// the columns. At 22 onto 22 the row position 15 / 21 * 21 then falls just short of 15, so
// row 15 is interpolated from row 14 with weight 65535 and comes out one lower where it is
// brighter than row 14; the columns are copied exactly.
TEST(AreaAverage, EnlargingRowPositionsStayExtended)
{
    auto src = MakeBitmap(22, 22, [](int x, int y) {
        return TPixel{uint8_t(10 * x), uint8_t(10 * y), uint8_t(200 - 9 * y)};
    });
    auto dst = MakeUniform(22, 22, 0);
    StretchBitmap(src.get(), dst.get(), 0, nullptr);
    const std::vector<TPixel> px = Pixels(*dst);
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            // Falling values keep row 15 exact: the floor of -9 * 65535 / 65536 is -9.
            const TPixel want{uint8_t(10 * x), uint8_t(10 * y - (y == 15)), uint8_t(200 - 9 * y)};
            ASSERT_EQ(px[y * 22 + x], want) << "(" << x << ", " << y << ")";
        }
}

// Long runs of wholly covered pixels (3000 per destination pixel) average to the floor of
// their mean in each channel: random, near white and near black.
TEST(AreaAverage, LongRunsAverageToTheFloorOfTheMean)
{
    std::mt19937 rng(7);
    std::vector<TPixel> line(9000);
    for (TPixel& p : line) p = {uint8_t(rng()), uint8_t(255 - rng() % 20), uint8_t(rng() % 20)};
    std::vector<TPixel> want(3);
    for (int d = 0; d < 3; ++d)
        for (int c = 0; c < 3; ++c) {
            long sum = 0;
            for (int q = 3000 * d; q < 3000 * (d + 1); ++q) sum += line[q][c];
            want[d][c] = uint8_t(sum / 3000);
        }

    auto row = MakeBitmap(9000, 1, [&](int x, int) { return line[x]; });
    auto rowOut = MakeUniform(3, 1, 0);
    StretchBitmap(row.get(), rowOut.get(), 0, nullptr);
    EXPECT_EQ(Pixels(*rowOut), want);

    auto column = MakeBitmap(1, 9000, [&](int, int y) { return line[y]; });
    auto columnOut = MakeUniform(1, 3, 0);
    StretchBitmap(column.get(), columnOut.get(), 0, nullptr);
    EXPECT_EQ(Pixels(*columnOut), want);
}

TEST(AreaAverage, EqualSizesCopyExactly)
{
    std::mt19937 rng(3);
    for (auto [w, h] : {std::pair{32, 32}, std::pair{7, 5}}) {
        auto src = MakeBitmap(w, h, [&](int, int) {
            return TPixel{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        });
        auto dst = MakeUniform(w, h, 0);
        StretchBitmap(src.get(), dst.get(), 0, nullptr);
        EXPECT_EQ(Pixels(*dst), Pixels(*src)) << w << "x" << h;
    }
}

struct TProgressCase {
    int Ws, Hs, Wd, Hd;
    std::vector<int32_t> Expected;
};

// The horizontal pass reports 0 then 0..50 per source row, the vertical pass 50 then 50..100
// per destination row; a single row counts as the last one.
TEST(AreaAverage, ReportsBothPassesInOrder)
{
    const TProgressCase cases[] = {
        {64, 4, 32, 3, {0, 0, 16, 33, 50, 50, 50, 75, 100}},  // shrink, shrink
        {2, 2, 4, 4, {0, 0, 50, 50, 50, 66, 83, 100}},        // enlarge, enlarge
        {3, 1, 2, 1, {0, 50, 50, 100}},                       // one row throughout
    };
    for (const TProgressCase& c : cases) {
        auto src = MakeUniform(c.Ws, c.Hs, 1);
        auto dst = MakeUniform(c.Wd, c.Hd, 0);
        Reported().clear();
        StretchBitmap(src.get(), dst.get(), 0, Record);
        EXPECT_EQ(Reported(), c.Expected) << c.Ws << "x" << c.Hs << " to " << c.Wd << "x" << c.Hd;
    }
}

}  // namespace
