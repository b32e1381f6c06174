#include <gtest/gtest.h>

#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

TPixel Pattern(int x, int y)
{
    return {uint8_t(x * 30), uint8_t(y * 40), uint8_t(x + y)};
}

// A method other than 0 and 1 resamples nothing, but both bitmaps are still made 24-bit.
TEST(StretchBitmap, OtherMethodOnlyConvertsBothTo24Bit)
{
    auto src = MakeBitmap(4, 4, Pattern, pf32bit);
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
        if (method == 0) {
            EXPECT_EQ(Pixels(*dst), before);  // equal sizes copy exactly
        }
    }
}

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
                             return std::string(info.param.Name);
                         });

}  // namespace
