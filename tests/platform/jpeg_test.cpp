#include "Jpeg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GraphicBytes.h"
#include "JpegTestUtil.h"

using namespace zintaro;
using jpegtest::JpegSpec;
using jpegtest::Kind;

namespace {

const uint8_t* Pixel(TBitmap* B, int X, int Y)
{
    return static_cast<const uint8_t*>(B->ScanLine(Y)) + 3 * X;
}

}  // namespace

TEST(JpegImage, DecodesExactlyAsLibjpegWithTheSameSettings)
{
    struct Case {
        const char* Name;
        JpegSpec Spec;
    };
    const Case cases[] = {
        {"colour baseline", {}},
        {"colour progressive", {.Progressive = true}},
        {"grey", {.Colours = Kind::Grey}},
        {"grey progressive", {.Width = 64, .Height = 9, .Colours = Kind::Grey, .Progressive = true}},
        {"colour one pixel", {.Width = 1, .Height = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> file = jpegtest::Encode(c.Spec);
        int w, h, n;
        bool adobe;
        const std::vector<uint8_t> ref = jpegtest::Decode(file, w, h, n, adobe);

        TJPEGImage jpeg;
        LoadBytes(jpeg, file);
        TBitmap* bmp = jpeg.GetBitmap();
        ASSERT_EQ(jpeg.GetWidth(), c.Spec.Width);
        ASSERT_EQ(jpeg.GetHeight(), c.Spec.Height);
        ASSERT_EQ(bmp->GetPixelFormat(), pf24bit);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* r = ref.data() + (size_t(y) * w + x) * n;
                const uint8_t* p = Pixel(bmp, x, y);
                const uint8_t R = r[0], G = n == 3 ? r[1] : r[0], B = n == 3 ? r[2] : r[0];
                mismatches += p[0] != B || p[1] != G || p[2] != R;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(JpegImage, CmykPlainAndAdobeInvertedGiveTheInkColours)
{
    // Left half red ink-free of cyan (C0 M255 Y255 K0 = red), right half C255 M255 Y0 K0 = blue;
    // Adobe's writers store 255 minus each value and mark the file.
    for (bool adobe : {false, true}) {
        SCOPED_TRACE(adobe ? "Adobe inverted" : "plain");
        JpegSpec s{.Width = 32, .Height = 16, .Colours = Kind::Cmyk, .AdobeMarker = adobe, .Quality = 100};
        std::vector<uint8_t> cmyk;
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x) {
                const uint8_t ink[4] = {uint8_t(x < 16 ? 0 : 255), 255, uint8_t(x < 16 ? 255 : 0), 0};
                for (uint8_t v : ink) cmyk.push_back(adobe ? uint8_t(255 - v) : v);
            }
        TJPEGImage jpeg;
        LoadBytes(jpeg, jpegtest::Encode(s, &cmyk));
        ASSERT_EQ(jpeg.GetBitmap()->GetPixelFormat(), pf24bit);
        const uint8_t* red = Pixel(jpeg.GetBitmap(), 4, 8);
        const uint8_t* blue = Pixel(jpeg.GetBitmap(), 28, 8);
        EXPECT_NEAR(red[2], 255, 4);
        EXPECT_NEAR(red[1], 0, 4);
        EXPECT_NEAR(red[0], 0, 4);
        EXPECT_NEAR(blue[2], 0, 4);
        EXPECT_NEAR(blue[1], 0, 4);
        EXPECT_NEAR(blue[0], 255, 4);
    }
}

TEST(JpegImage, DamagedDataRaisesAndLeavesTheImageUnchanged)
{
    const std::vector<uint8_t> good = jpegtest::Encode({});
    const std::vector<uint8_t> progressive = jpegtest::Encode({.Progressive = true});
    // SOF0 with its height and width patched to 65000 x 65000.
    std::vector<uint8_t> huge = good;
    for (size_t i = 0; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xFD;
            huge[i + 6] = huge[i + 8] = 0xE8;
            break;
        }
    auto cut = [](const std::vector<uint8_t>& V, size_t N) {
        return std::vector<uint8_t>(V.begin(), V.begin() + N);
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
        {"start marker only", {0xFF, 0xD8}},
        {"cut in the headers", cut(good, 100)},
        {"cut in the scan", cut(good, good.size() / 2)},
        {"cut before the end marker", cut(good, good.size() - 2)},
        {"progressive cut", cut(progressive, progressive.size() * 3 / 4)},
        {"absurd size", huge},
    };
    const std::vector<uint8_t> original = jpegtest::Encode({.Width = 8, .Height = 8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TJPEGImage jpeg;
        LoadBytes(jpeg, original);
        const uint8_t before = Pixel(jpeg.GetBitmap(), 3, 3)[1];
        EXPECT_THROW(LoadBytes(jpeg, c.Data), EInvalidGraphic);
        EXPECT_EQ(jpeg.GetWidth(), 8);
        EXPECT_EQ(jpeg.GetHeight(), 8);
        EXPECT_EQ(Pixel(jpeg.GetBitmap(), 3, 3)[1], before);
        EXPECT_EQ(SavedBytes(jpeg), original);
    }
}

TEST(JpegImage, SavesItsDataAssignsAndHandsOverItsBitmap)
{
    const std::vector<uint8_t> file = jpegtest::Encode({});
    TJPEGImage jpeg;
    EXPECT_TRUE(jpeg.GetEmpty());
    EXPECT_TRUE(SavedBytes(jpeg).empty());
    LoadBytes(jpeg, file);
    EXPECT_FALSE(jpeg.GetEmpty());
    EXPECT_EQ(SavedBytes(jpeg), file);
    EXPECT_THROW(jpeg.SetWidth(5), EInvalidGraphicOperation);

    TJPEGImage copy;
    copy.Assign(&jpeg);
    EXPECT_EQ(SavedBytes(copy), file);
    EXPECT_EQ(copy.GetWidth(), 37);

    TBitmap bmp;
    bmp.Assign(&jpeg);
    ASSERT_EQ(bmp.GetPixelFormat(), pf24bit);
    ASSERT_EQ(bmp.GetWidth(), 37);
    ASSERT_EQ(bmp.GetHeight(), 23);
    for (int y : {0, 11, 22})
        EXPECT_EQ(std::memcmp(bmp.ScanLine(y), jpeg.GetBitmap()->ScanLine(y), 37 * 3), 0);
    // Drawing the JPEG at its own size puts its decoded pixels on the canvas.
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(37, 23);
    canvas.GetCanvas()->StretchDraw(Rect(0, 0, 37, 23), &jpeg);
    for (int y : {0, 11, 22})
        EXPECT_EQ(std::memcmp(canvas.ScanLine(y), jpeg.GetBitmap()->ScanLine(y), 37 * 3), 0);

    // The bitmap has its own image: drawing on it leaves the JPEG's alone.
    const uint8_t was = Pixel(jpeg.GetBitmap(), 0, 0)[0];
    static_cast<uint8_t*>(bmp.ScanLine(0))[0] = uint8_t(was ^ 0xFF);
    EXPECT_EQ(Pixel(jpeg.GetBitmap(), 0, 0)[0], was);
}
