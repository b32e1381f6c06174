#include "Jpeg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../PeakRss.h"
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

TEST(JpegImage, DataEndingEarlyOpensWhenMostOfTheImageIsThere)
{
    // 64 x 256 with 2 x 2 chroma sampling: 16 rows of 16-pixel blocks.
    const std::vector<uint8_t> whole = jpegtest::Encode({.Width = 64, .Height = 256});
    const std::vector<uint8_t> progressive =
        jpegtest::Encode({.Width = 64, .Height = 256, .Progressive = true});
    TJPEGImage reference;
    LoadBytes(reference, whole);
    auto cut = [](const std::vector<uint8_t>& V, size_t N) {
        return std::vector<uint8_t>(V.begin(), V.begin() + long(N));
    };
    auto sameRows = [&](TJPEGImage& J, int Rows) {
        for (int y = 0; y < Rows; ++y)
            if (std::memcmp(J.GetBitmap()->ScanLine(y), reference.GetBitmap()->ScanLine(y), 64 * 3) != 0)
                return y;
        return Rows;
    };
    // A file cut near its end (a camera file not fully copied) opens with the rows it has.
    for (size_t keep : {whole.size() - 2, whole.size() * 9 / 10}) {
        SCOPED_TRACE(keep);
        TJPEGImage jpeg;
        LoadBytes(jpeg, cut(whole, keep));
        ASSERT_EQ(jpeg.GetHeight(), 256);
        EXPECT_EQ(sameRows(jpeg, keep == whole.size() - 2 ? 256 : 128), keep == whole.size() - 2 ? 256 : 128);
    }
    TJPEGImage later;  // the first scan is complete: every block has its average colour
    LoadBytes(later, cut(progressive, progressive.size() * 3 / 4));
    EXPECT_EQ(later.GetHeight(), 256);

    // Data that ends before half of the image is a fragment: refused. The progressive file
    // is cut a quarter into its first scan (which holds every block's average colour).
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
    ASSERT_GE(scans.size(), 2u);
    for (const std::vector<uint8_t>& fragment :
         {cut(whole, whole.size() * 3 / 10), cut(progressive, scans[0] + (scans[1] - scans[0]) / 4)}) {
        TJPEGImage jpeg;
        try {
            LoadBytes(jpeg, fragment);
            ADD_FAILURE() << "a fragment opened";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find("remature end"), std::string::npos) << e.Message();
        }
    }
}

TEST(JpegImage, TinyFileDeclaringAHugeImageFailsAtASmallPeak)
{
    // The headers of a real file with its size patched to 12605 x 24576 (929 MB of pixels,
    // under the size guard), twenty bytes of scan data and the end marker: 600-odd bytes.
    std::vector<uint8_t> file = jpegtest::Encode({.Width = 64, .Height = 64});
    size_t sos = 0;
    for (size_t i = 0; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = 24576 >> 8, file[i + 6] = 24576 & 0xFF;
            file[i + 7] = 12605 >> 8, file[i + 8] = 12605 & 0xFF;
        }
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            sos = i + 2 + (file[i + 2] << 8 | file[i + 3]);
            break;
        }
    }
    ASSERT_GT(sos, 0u);
    file.resize(sos + 20);
    file.insert(file.end(), {0xFF, 0xD9});
    TJPEGImage jpeg;
    peakrss::Reset();
    const double before = peakrss::MiB();
    EXPECT_THROW(LoadBytes(jpeg, file), EInvalidGraphic);
    EXPECT_LT(peakrss::MiB() - before, peakrss::AllowedMiB);
    EXPECT_TRUE(jpeg.GetEmpty());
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
