/*
 * Checks nearest-pixel sampling by making each source pixel carry its own coordinates, so a
 * destination pixel reveals which column and row it was taken from. Expected indices are written
 * out as lists, assembled by small helpers, and compared for several square sources onto 32 x 32.
 * The remaining tests cover a one-pixel source and the progress reports, which collect in the
 * shared Reported() list and need it cleared before each recorded call.
 */
#include <gtest/gtest.h>

#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// Source pixel (x, y) carries its coordinates: blue = x, green = y, red = x + y.
TPixel Coordinates(int x, int y)
{
    // The largest source here is 100 x 100, so the sum reaches at most 99 + 99 = 198 and nothing
    // wraps in a byte.
    return {uint8_t(x), uint8_t(y), uint8_t(x + y)};
}

// Expands value and count pairs into a run-length list: {{0, 2}, {1, 2}} becomes 0, 0, 1, 1.
std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> ValueCounts)
{
    std::vector<int> out;
    for (auto [v, n] : ValueCounts) out.insert(out.end(), n, v);
    return out;
}

// To is included when the steps land on it, so Range(33, 61, 2) has 15 entries. Step must be
// positive, or the loop would not end normally; From above To gives an empty list.
std::vector<int> Range(int From, int To, int Step = 1)
{
    std::vector<int> out;
    for (int v = From; v <= To; v += Step) out.push_back(v);
    return out;
}

// A is taken by value, so the caller's list is not changed by the append.
std::vector<int> Concat(std::vector<int> A, const std::vector<int>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

struct TTableCase {
    int Size;                // source is Size x Size
    std::vector<int> Taken;  // source index for each of the 32 destination columns (and rows)
};

class NearestTable : public testing::TestWithParam<TTableCase> {};

// The column and row tables divide by the destination size and multiply by the source size
// less one, so even equal sizes skip the last source pixel.
TEST_P(NearestTable, TakesTheListedSourceColumnsAndRows)
{
    const TTableCase& c = GetParam();
    // The loops below index Taken up to 31, so a list of the wrong length has to stop the test
    // here.
    ASSERT_EQ(c.Taken.size(), 32u);
    auto src = MakeBitmap(c.Size, c.Size, Coordinates);
    auto dst = MakeUniform(32, 32, 0);
    StretchBitmap(src.get(), dst.get(), 1, nullptr);

    const std::vector<TPixel> px = Pixels(*dst);
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 32; ++i) {
            // One list serves both axes because source and destination are square.
            const TPixel want = Coordinates(c.Taken[i], c.Taken[k]);
            ASSERT_EQ(px[k * 32 + i], want) << "destination (" << i << ", " << k << ")";
        }
}

// Column 6 gives 18.5625 + 0.5, so 19; column 16 gives exactly 49.5 + 0.5 = 50. The last column
// gives 96, so source columns 97 to 99 are never taken.
std::vector<int> HundredToThirtyTwo()
{
    // trunc(i / 32 * 99 + 0.5), worked out in exact fractions.
    return {0,  3,  6,  9,  12, 15, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46,
            50, 53, 56, 59, 62, 65, 68, 71, 74, 77, 80, 84, 87, 90, 93, 96};
}

// The irregular spot is the middle, where i = 16 lands on a half and rounds up. For size 32, i =
// 16 gives 15.5 + 0.5 = 16 and i = 17 gives 16.97, also 16, so 16 appears twice. For size 16, i =
// 16, 17 and 18 all give 8, and only i = 31, at 15.03, reaches 15.
INSTANTIATE_TEST_SUITE_P(Sizes, NearestTable,
                         testing::Values(TTableCase{32, Concat(Range(0, 16), Range(16, 30))},
                                         TTableCase{64, Concat(Range(0, 32, 2), Range(33, 61, 2))},
                                         TTableCase{100, HundredToThirtyTwo()},
                                         TTableCase{16, Repeat({{0, 2},
                                                                {1, 2},
                                                                {2, 2},
                                                                {3, 2},
                                                                {4, 2},
                                                                {5, 2},
                                                                {6, 2},
                                                                {7, 2},
                                                                {8, 3},
                                                                {9, 2},
                                                                {10, 2},
                                                                {11, 2},
                                                                {12, 2},
                                                                {13, 2},
                                                                {14, 2},
                                                                {15, 1}})}));

TEST(StretchNearest, SinglePixelSourceFillsTheDestinationByEitherMethod)
{
    // With one source pixel the nearest formula multiplies by 0, so each index is trunc(0.5) = 0.
    for (uint8_t method : {0, 1}) {
        auto src = MakeBitmap(1, 1, [](int, int) { return TPixel{10, 200, 77}; });
        auto dst = MakeUniform(32, 32, 0);
        StretchBitmap(src.get(), dst.get(), method, nullptr);
        // The parentheses around TPixel{...} keep the macro from splitting its argument at the
        // commas.
        for (const TPixel& p : Pixels(*dst)) ASSERT_EQ(p, (TPixel{10, 200, 77})) << "method " << int(method);
    }
}

TEST(StretchNearest, ReportsZeroThenEachRowUpToHundred)
{
    auto src = MakeUniform(8, 8, 1);
    auto dst = MakeUniform(3, 4, 0);
    Reported().clear();
    StretchNearest(src.get(), dst.get(), Record);
    // The first 0 precedes the rows; the four rows then report 100 * k / 3 rounded down, so row 0
    // adds a second 0.
    EXPECT_EQ(Reported(), (std::vector<int32_t>{0, 0, 33, 66, 100}));

    // A single destination row is the last one.
    auto row = MakeUniform(3, 1, 0);
    // Here k / (rows - 1) would be 0 / 0, so the expected report is 100 straight after the opening
    // 0.
    Reported().clear();
    StretchNearest(src.get(), row.get(), Record);
    EXPECT_EQ(Reported(), (std::vector<int32_t>{0, 100}));
}

}  // namespace
