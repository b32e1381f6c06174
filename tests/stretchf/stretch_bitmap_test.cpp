/*
 * Checks the rules around resampling rather than the resampled values: which pixel formats a call
 * leaves behind, which inputs it ignores, and which it refuses with an exception. The tests
 * snapshot pixels before a call and compare afterwards, so changes to the source show up as well
 * as changes to the destination. Progress goes through the Record callback into the list returned
 * by Reported(), which the tests share, so it has to be cleared before a recorded call. The
 * part-reading tests use StretchBitmap itself as the reference for StretchBitmapArea.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

TPixel Pattern(int x, int y)
{
    // Values wrap modulo 256 on large bitmaps: column 4 gives 120, but column 39 of a 40-wide
    // source gives 1170 - 1024 = 146.
    return {uint8_t(x * 30), uint8_t(y * 40), uint8_t(x + y)};
}

// A method other than 0 and 1 resamples nothing, but both bitmaps are still made 24-bit.
TEST(StretchBitmap, OtherMethodOnlyConvertsBothTo24Bit)
{
    auto src = MakeBitmap(4, 4, Pattern, pf32bit);
    // The size differs from the source and the third channel is 99, while the source's reaches at
    // most 3 + 3 = 6, so a resampled pixel could not pass for an untouched one.
    auto dst = MakeBitmap(
        3, 2,
        [](int x, int y) {
            return TPixel{uint8_t(x), uint8_t(y), 99};
        },
        pf32bit);
    const std::vector<TPixel> srcBefore = Pixels(*src), dstBefore = Pixels(*dst);
    Reported().clear();
    StretchBitmap(src.get(), dst.get(), 2, Record);
    EXPECT_EQ(src->GetPixelFormat(), pf24bit);
    EXPECT_EQ(dst->GetPixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(*src), srcBefore);
    EXPECT_EQ(Pixels(*dst), dstBefore);
    EXPECT_TRUE(Reported().empty());
}

// A source in another format is converted in place and stays 24-bit after the call.
TEST(StretchBitmap, ConvertsAnotherSourceFormatInPlace)
{
    for (uint8_t method : {0, 1}) {
        auto src = MakeBitmap(5, 3, Pattern, pf32bit);
        const std::vector<TPixel> before = Pixels(*src);
        auto dst = MakeUniform(5, 3, 0);
        StretchBitmap(src.get(), dst.get(), method, nullptr);
        EXPECT_EQ(src->GetPixelFormat(), pf24bit);
        EXPECT_EQ(Pixels(*src), before);
        // Method 1 is left out because nearest sampling does not reproduce an equal-sized source:
        // trunc(i / 5 * 4 + 0.5) takes columns 0, 1, 2, 2, 3 and skips column 4.
        if (method == 0) {
            EXPECT_EQ(Pixels(*dst), before);  // equal sizes copy exactly
        }
    }
}

// The null flag is tested before the empty flag, so it wins if both are set; with neither set the
// bitmap is an ordinary 32-bit one.
struct TNoOpCase {
    const char* Name;
    bool SourceNull, SourceEmpty, DestNull, DestEmpty;
};

class StretchBitmapNoOp : public testing::TestWithParam<TNoOpCase> {};

// Null or empty bitmaps are not errors: nothing changes, not even the pixel formats.
TEST_P(StretchBitmapNoOp, ChangesNothing)
{
    const TNoOpCase& c = GetParam();
    auto full = [](int w, int h) { return MakeBitmap(w, h, Pattern, pf32bit); };
    auto empty = [] {
        auto b = std::make_unique<TBitmap>();
        b->SetWidth(6);  // no height: still empty
        b->SetPixelFormat(pf32bit);
        return b;
    };
    auto src = c.SourceNull ? nullptr : c.SourceEmpty ? empty() : full(4, 4);
    auto dst = c.DestNull ? nullptr : c.DestEmpty ? empty() : full(2, 2);
    const std::vector<TPixel> srcBefore = src ? Pixels(*src) : std::vector<TPixel>{};
    const std::vector<TPixel> dstBefore = dst ? Pixels(*dst) : std::vector<TPixel>{};

    // Both methods run on the same two bitmaps against snapshots taken before the first, so a
    // change made by method 0 also fails the checks after method 1.
    for (uint8_t method : {0, 1}) {
        Reported().clear();
        StretchBitmap(src.get(), dst.get(), method, Record);
        EXPECT_TRUE(Reported().empty());
        for (auto [b, before] : {std::pair{src.get(), &srcBefore}, std::pair{dst.get(), &dstBefore}}) {
            if (!b) continue;
            EXPECT_EQ(b->GetPixelFormat(), pf32bit);
            EXPECT_EQ(Pixels(*b), *before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StretchBitmapNoOp,
                         testing::Values(TNoOpCase{"NullSource", true, false, false, false},
                                         TNoOpCase{"EmptySource", false, true, false, false},
                                         TNoOpCase{"NullDest", false, false, true, false},
                                         TNoOpCase{"EmptyDest", false, false, false, true},
                                         TNoOpCase{"BothNull", true, false, true, false}),
                         [](const testing::TestParamInfo<TNoOpCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the suite and contain only characters googletest accepts,
                             // which rules out spaces.
                             return std::string(info.param.Name);
                         });

}  // namespace

// A part read in place gives what StretchBitmap gives for a bitmap holding a copy of the
// part, taken in the order of its corners, for every direction and both methods; the
// source's image stays shared, and the progress reports are the same.
TEST(StretchBitmapArea, GivesThePixelsOfACopiedPartInCornerOrder)
{
    std::mt19937 rng(7);
    auto src = MakeBitmap(71, 53, [&](int, int) {
        return TPixel{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    });
    TBitmap twin;
    // Assign leaves both bitmaps on one image, so equal row addresses later show that it is still
    // shared; the twin also serves as the reader, leaving the source alone until the call under
    // test.
    twin.Assign(src.get());
    // In order: the whole image, an inner part, that part with both directions reversed, columns
    // reversed only, and rows reversed only. Each part is at least 44 pixels both ways, more than
    // the largest destination of 32, because method 0 refuses a part that is not larger than the
    // destination.
    const TRect Parts[] = {Rect(0, 0, 71, 53), Rect(3, 2, 70, 50), Rect(70, 50, 3, 2), Rect(71, 9, 10, 53),
                           Rect(5, 53, 49, 0)};
    for (const TRect& Part : Parts)
        for (uint8_t Method : {0, 1})
            for (auto [Wd, Hd] : {std::pair{32, 32}, std::pair{7, 5}, std::pair{1, 1}}) {
                SCOPED_TRACE(std::to_string(Part.Left) + "," + std::to_string(Part.Top) + " method " +
                             std::to_string(Method) + " to " + std::to_string(Wd));
                const int w = std::abs(Part.Right - Part.Left), h = std::abs(Part.Bottom - Part.Top);
                auto copy = MakeBitmap(w, h, [&](int x, int y) {
                    // The larger edge is exclusive in either direction, hence the extra 1 when
                    // reversed. For Left 70 and Right 3, w is 67, x = 0 reads column 69 and x = 66
                    // reads column 3.
                    const int sx = Part.Left < Part.Right ? Part.Left + x : Part.Left - 1 - x;
                    const int sy = Part.Top < Part.Bottom ? Part.Top + y : Part.Top - 1 - y;
                    const auto* row = static_cast<const uint8_t*>(twin.ScanLineToRead(sy)) + 3 * sx;
                    return TPixel{row[0], row[1], row[2]};
                });
                auto expected = MakeUniform(Wd, Hd, 1), actual = MakeUniform(Wd, Hd, 1);
                Reported().clear();
                StretchBitmap(copy.get(), expected.get(), Method, Record);
                // This has to be a copy, since Reported() is cleared and filled again by the next
                // call.
                const std::vector<int32_t> expectedReports = Reported();
                Reported().clear();
                StretchBitmapArea(src.get(), Part, actual.get(), Method, Record);
                EXPECT_EQ(Pixels(*actual), Pixels(*expected));
                EXPECT_EQ(Reported(), expectedReports);
                // Comparing addresses, not pixels, is the point: a private copy of the image would
                // hold equal pixels at another address.
                EXPECT_EQ(src->ScanLineToRead(0), twin.ScanLineToRead(0)) << "the image was unshared";
            }
}

// Each case has a single reason to be refused. Edges may run from 0 to 40, so -1 and 41 fall
// outside, in reversed order too, and Rect(5, 5, 5, 9) has no width. Those use method 1 to keep
// the averaging rule out of it. Method 0 then fails on 32 columns onto 32, as equal counts are
// refused as well, and on 20 rows onto 32. The last part is valid, but its source is 32-bit, which
// is refused here instead of being converted.
TEST(StretchBitmapArea, RefusesAPartItCannotReadOrAnEnlargingAverage)
{
    auto src = MakeUniform(40, 40, 9);
    auto src32 = MakeBitmap(40, 40, Pattern, pf32bit);
    auto dst = MakeUniform(32, 32, 1);
    const std::vector<TPixel> before = Pixels(*dst);
    struct Case {
        TBitmap* Source;
        TRect Part;
        uint8_t Method;
    };
    for (const Case& c : {Case{src.get(), Rect(-1, 0, 39, 40), 1}, Case{src.get(), Rect(1, 1, 41, 41), 1},
                          Case{src.get(), Rect(40, 40, 0, -1), 1}, Case{src.get(), Rect(5, 5, 5, 9), 1},
                          Case{src.get(), Rect(0, 0, 32, 40), 0}, Case{src.get(), Rect(0, 0, 40, 20), 0},
                          Case{src32.get(), Rect(0, 0, 40, 40), 1}}) {
        SCOPED_TRACE(std::to_string(c.Part.Left) + "," + std::to_string(c.Part.Bottom));
        EXPECT_THROW(StretchBitmapArea(c.Source, c.Part, dst.get(), c.Method, nullptr), EAssertionFailed);
        // The refusal has to come before the first write, so the destination must still hold its
        // original pixels.
        EXPECT_EQ(Pixels(*dst), before);
    }
}
