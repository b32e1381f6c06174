#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Jpeg.h"
#include "JpegTestUtil.h"
#include "PicturePreview.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

TEST(PicturePreviewTest, FitKeepsTheAspectAndNeverEnlarges)
{
    struct Case {
        int32_t W, H, BoxW, BoxH;
        TPreviewSize Expected;
    } Cases[] = {
        {5000, 3000, 156, 156, {156, 94}},  // landscape: the width meets the box
        {3000, 5000, 156, 156, {94, 156}},  // portrait
        {400, 400, 156, 100, {100, 100}},   // a square in a wide box
        {100, 50, 156, 156, {100, 50}},     // smaller than the box: its own size
        {156, 156, 156, 156, {156, 156}},  {10000, 1, 156, 156, {156, 1}},  // a line stays one pixel high
        {1, 10000, 156, 156, {1, 156}},    {0, 50, 156, 156, {0, 0}},      {50, 50, 0, 156, {0, 0}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " in " << C.BoxW << "x" << C.BoxH);
        EXPECT_EQ(FitPreview(C.W, C.H, C.BoxW, C.BoxH), C.Expected);
    }
}

TEST(PicturePreviewTest, ShrinkAveragesEachSourcePixelIntoOnePreviewPixel)
{
    // 4x3 B,G,R pixels into 2x1: columns 0-1 and 2-3, all rows.
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(4, 3);
    for (int y = 0; y < 3; ++y) {
        auto* R = static_cast<uint8_t*>(B.ScanLine(y));
        for (int x = 0; x < 4; ++x) {
            R[3 * x] = uint8_t(x < 2 ? 10 * y : 200);
            R[3 * x + 1] = uint8_t(x * 10);
            R[3 * x + 2] = uint8_t(y == 1 ? 255 : 0);
        }
    }
    TCancelFlag Cancel{false};
    auto P = ShrinkForPreview(B, {2, 1}, Cancel);
    ASSERT_EQ(P->GetPixelFormat(), pf24bit);
    ASSERT_EQ(P->GetWidth(), 2);
    ASSERT_EQ(P->GetHeight(), 1);
    auto* R = static_cast<const uint8_t*>(P->ScanLine(0));
    // Blue: (0+0+10+10+20+20)/6 = 10; green (0+10)/2 = 5 and (20+30)/2 = 25; red 255/3 = 85.
    EXPECT_EQ(R[0], 10);
    EXPECT_EQ(R[1], 5);
    EXPECT_EQ(R[2], 85);
    EXPECT_EQ(R[3], 200);
    EXPECT_EQ(R[4], 25);
    EXPECT_EQ(R[5], 85);

    Cancel = true;
    EXPECT_THROW(ShrinkForPreview(B, {2, 1}, Cancel), EAbort);
    EXPECT_THROW(ShrinkForPreview(B, {5, 1}, Cancel), EAssertionFailed);  // never enlarges
}

TEST(PicturePreviewTest, ShrinkReadsEveryPixelFormatAsItsColours)
{
    // An indexed picture taller than one band of converted rows gives what its 24-bit copy gives.
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit}) {
        SCOPED_TRACE(int(Format));
        TBitmap Source;
        Source.SetPixelFormat(pf24bit);
        Source.SetSize(37, 41);
        for (int y = 0; y < 41; ++y) {
            auto* R = static_cast<uint8_t*>(Source.ScanLine(y));
            for (int x = 0; x < 37 * 3; ++x) R[x] = uint8_t((x * 7 + y * 13) % 256);
        }
        Source.SetPixelFormat(Format);
        TBitmap Wide;
        Wide.Assign(&Source);
        Wide.SetPixelFormat(pf24bit);
        TCancelFlag Cancel{false};
        auto A = ShrinkForPreview(Source, {9, 10}, Cancel);
        auto B = ShrinkForPreview(Wide, {9, 10}, Cancel);
        for (int y = 0; y < 10; ++y)
            ASSERT_EQ(0, std::memcmp(A->ScanLine(y), B->ScanLine(y), 27)) << "row " << y;
    }
}

// Mean absolute difference of two 24-bit bitmaps of the same size.
double MeanDifference(TBitmap& A, TBitmap& B)
{
    EXPECT_EQ(A.GetWidth(), B.GetWidth());
    EXPECT_EQ(A.GetHeight(), B.GetHeight());
    double Sum = 0;
    for (int y = 0; y < A.GetHeight(); ++y) {
        auto* RA = static_cast<const uint8_t*>(A.ScanLine(y));
        auto* RB = static_cast<const uint8_t*>(B.ScanLine(y));
        for (int x = 0; x < A.GetWidth() * 3; ++x) Sum += std::abs(RA[x] - RB[x]);
    }
    return Sum / (A.GetWidth() * A.GetHeight() * 3.0);
}

// Smooth colours over the picture, so that a reduced decode must match a shrunk full one.
std::vector<uint8_t> Gradient(int W, int H, int N)
{
    std::vector<uint8_t> P(size_t(W) * H * N);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < N; ++k)
                P[(size_t(y) * W + x) * N + k] = uint8_t(k == 0   ? x * 255 / W
                                                         : k == 1 ? y * 255 / H
                                                                  : (x + y) * 255 / (W + H));
    return P;
}

TEST(PicturePreviewTest, JpegDecodesAtTheSmallestScaleThatCoversThePreview)
{
    struct Case {
        int W, H;
        jpegtest::Kind Colours;
        bool Progressive;
        int ExpectedW, ExpectedH;
    } Cases[] = {
        {800, 600, jpegtest::Kind::Colour, false, 200, 150},  // 1/8 would be 100x75 < 156x117
        {1300, 700, jpegtest::Kind::Colour, true, 163, 88},   // 1/8 covers 156x84
        {800, 600, jpegtest::Kind::Cmyk, false, 200, 150},
        {500, 300, jpegtest::Kind::Grey, false, 250, 150},    // 1/2
        {300, 200, jpegtest::Kind::Colour, false, 300, 200},  // no reduction covers 156x104
        {120, 90, jpegtest::Kind::Colour, false, 120, 90},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H);
        jpegtest::JpegSpec Spec;
        Spec.Width = C.W;
        Spec.Height = C.H;
        Spec.Colours = C.Colours;
        Spec.Progressive = C.Progressive;
        const int N = C.Colours == jpegtest::Kind::Grey ? 1 : C.Colours == jpegtest::Kind::Cmyk ? 4 : 3;
        auto Pixels = Gradient(C.W, C.H, N);
        auto Data = jpegtest::Encode(Spec, &Pixels);
        TMemoryStream S;
        S.WriteBuffer(Data.data(), int64_t(Data.size()));

        TCancelFlag Cancel{false};
        TJPEGImage Reduced, Full;
        S.SetPosition(0);
        Reduced.LoadPreviewFromStream(&S, 156, 156, Cancel);
        S.SetPosition(0);
        Full.LoadFromStream(&S);
        ASSERT_EQ(Reduced.GetWidth(), C.ExpectedW);
        ASSERT_EQ(Reduced.GetHeight(), C.ExpectedH);
        ASSERT_EQ(Reduced.GetBitmap()->GetPixelFormat(), pf24bit);
        // The reduced image is the picture: compared at the preview's size with the full decode.
        const TPreviewSize Fit = FitPreview(C.W, C.H, 156, 156);
        auto A = ShrinkForPreview(*Reduced.GetBitmap(), Fit, Cancel);
        auto B = ShrinkForPreview(*Full.GetBitmap(), Fit, Cancel);
        EXPECT_LT(MeanDifference(*A, *B), 3.0);
    }
}

TEST(PicturePreviewTest, JpegPreviewStopsWhenAskedAndFailsOnDamagedData)
{
    jpegtest::JpegSpec Spec;
    Spec.Width = 1600;
    Spec.Height = 1200;
    auto Data = jpegtest::Encode(Spec);
    TMemoryStream S;
    S.WriteBuffer(Data.data(), int64_t(Data.size()));
    for (bool Progressive : {false, true}) {
        SCOPED_TRACE(Progressive);
        if (Progressive) {
            Spec.Progressive = true;
            Data = jpegtest::Encode(Spec);
            S.Clear();
            S.WriteBuffer(Data.data(), int64_t(Data.size()));
        }
        // Asked to stop in the middle of the rows (at the first progress report).
        TCancelFlag Cancel{false};
        TJPEGImage Jpeg;
        int Reports = 0;
        Jpeg.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t, bool, const TRect&,
                              const std::string&) {
            if (Stage == psRunning) ++Reports, Cancel = true;
        };
        S.SetPosition(0);
        EXPECT_THROW(Jpeg.LoadPreviewFromStream(&S, 156, 156, Cancel), EAbort);
        EXPECT_EQ(Reports, 1);
        EXPECT_TRUE(Jpeg.GetEmpty());
        // Stopped before it starts: progressive files stop while their scans are read.
        S.SetPosition(0);
        EXPECT_THROW(Jpeg.LoadPreviewFromStream(&S, 156, 156, Cancel), EAbort);
    }
    // Cut before half its rows: refused like the full decode refuses it.
    Spec.Progressive = false;
    Data = jpegtest::Encode(Spec);
    TCancelFlag Cancel{false};
    TMemoryStream Cut;
    Cut.WriteBuffer(Data.data(), int64_t(Data.size() / 4));
    Cut.SetPosition(0);
    TJPEGImage Jpeg;
    EXPECT_THROW(Jpeg.LoadPreviewFromStream(&Cut, 156, 156, Cancel), EInvalidGraphic);
}

TEST(PicturePreviewTest, PreviewOfAFileFitsTheBoxOrFailsWithTheLoadersError)
{
    TPicture::RegisterBuiltins();
    TempDir Dir;
    jpegtest::JpegSpec Spec;
    Spec.Width = 640;
    Spec.Height = 480;
    auto Pixels = Gradient(640, 480, 3);
    auto Data = jpegtest::Encode(Spec, &Pixels);
    std::ofstream(Dir.File("photo.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
    std::ofstream(Dir.File("damaged.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), 200);
    TBitmap Bmp;
    Bmp.SetPixelFormat(pf8bit);
    Bmp.SetSize(300, 30);
    Bmp.SaveToFile(Dir.File("strip.bmp"));

    TCancelFlag Cancel{false};
    auto Photo = MakePicturePreview(Dir.File("photo.jpg"), 156, 156, Cancel);
    EXPECT_EQ(Photo->GetWidth(), 156);
    EXPECT_EQ(Photo->GetHeight(), 117);
    auto Strip = MakePicturePreview(Dir.File("strip.bmp"), 156, 156, Cancel);  // a full decode, shrunk
    EXPECT_EQ(Strip->GetWidth(), 156);
    EXPECT_EQ(Strip->GetHeight(), 16);
    EXPECT_EQ(Strip->GetPixelFormat(), pf24bit);
    EXPECT_EQ(static_cast<const uint8_t*>(Strip->ScanLine(5))[7], 255);  // a new bitmap is white

    EXPECT_THROW(MakePicturePreview(Dir.File("damaged.jpg"), 156, 156, Cancel), EInvalidGraphic);
    EXPECT_THROW(MakePicturePreview(Dir.File("none.jpg"), 156, 156, Cancel), EFOpenError);
    EXPECT_THROW(MakePicturePreview(Dir.File("notes.txt"), 156, 156, Cancel), EInvalidGraphic);
    Cancel = true;
    EXPECT_THROW(MakePicturePreview(Dir.File("strip.bmp"), 156, 156, Cancel), EAbort);
}

}  // namespace

namespace {

// A W x H JPEG whose left half is Left and right half Right (R, G, B), with black bars of
// Bars rows above and below.
std::vector<uint8_t> TwoColourJpeg(int W, int H, std::array<uint8_t, 3> Left, std::array<uint8_t, 3> Right,
                                   int Bars = 0)
{
    std::vector<uint8_t> P(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k)
                P[(size_t(y) * W + x) * 3 + k] =
                    y < Bars || y >= H - Bars ? 0 : (x < W / 2 ? Left : Right)[size_t(k)];
    jpegtest::JpegSpec Spec;
    Spec.Width = W;
    Spec.Height = H;
    return jpegtest::Encode(Spec, &P);
}

// Main with an "Exif" APP1 as cameras write it: IFD0 with the orientation, linked to IFD1
// that points at Thumb (stored after the IFDs, inside the segment). ThumbOffsetShift moves
// the offset recorded for it, to point it elsewhere.
std::vector<uint8_t> WithThumbnail(const std::vector<uint8_t>& Main, const std::vector<uint8_t>& Thumb,
                                   int Orientation, int64_t ThumbOffsetShift = 0)
{
    std::vector<uint8_t> t;
    auto u16 = [&](uint32_t V) { t.insert(t.end(), {uint8_t(V), uint8_t(V >> 8)}); };
    auto u32 = [&](uint32_t V) { u16(V & 0xFFFF), u16(V >> 16); };
    auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Value) {
        u16(Tag), u16(Type), u32(1);
        Type == 3 ? (u16(Value), u16(0)) : u32(Value);
    };
    t.insert(t.end(), {'I', 'I'});
    u16(42), u32(8);
    u16(1), entry(0x0112, 3, uint32_t(Orientation)), u32(26);  // IFD0 at 8, IFD1 at 26
    const uint32_t thumbAt = 26 + 2 + 3 * 12 + 4;
    u16(3), entry(0x0103, 3, 6), entry(0x0201, 4, uint32_t(thumbAt + ThumbOffsetShift)),
        entry(0x0202, 4, uint32_t(Thumb.size())), u32(0);
    t.insert(t.end(), Thumb.begin(), Thumb.end());
    const size_t length = 2 + 6 + t.size();
    std::vector<uint8_t> out(Main.begin(), Main.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), t.begin(), t.end());
    out.insert(out.end(), Main.begin() + 2, Main.end());
    return out;
}

}  // namespace

TEST(PicturePreviewTest, JpegPreviewUsesTheExifThumbnailWhenItServes)
{
    // The picture is red, its thumbnails blue on the left and green on the right: the colours of
    // the preview tell which one it was made from, and how it was turned.
    constexpr std::array<uint8_t, 3> Red{220, 0, 0}, Blue{0, 0, 220}, Green{0, 200, 0};
    const std::vector<uint8_t> Main = TwoColourJpeg(640, 480, Red, Red);
    const std::vector<uint8_t> Wide = TwoColourJpeg(500, 300, Red, Red);  // shown at 156x94
    const std::vector<uint8_t> Thumb = TwoColourJpeg(160, 120, Blue, Green);
    std::vector<uint8_t> Cut(Thumb.begin(), Thumb.end() - 200);  // a scan cut short
    std::vector<uint8_t> NotJpeg(Thumb.size(), 0x55);
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        int W, H;            // the image the preview decode gives
        bool FromThumbnail;  // else the main image at a reduced scale
    } Cases[] = {
        {"thumbnail", WithThumbnail(Main, Thumb, 1), 160, 120, true},
        {"turned a quarter", WithThumbnail(Main, Thumb, 6), 120, 160, true},
        {"turned half way", WithThumbnail(Main, Thumb, 3), 160, 120, true},
        {"thumbnail with bars", WithThumbnail(Wide, TwoColourJpeg(160, 120, Blue, Green, 12), 1), 160, 96,
         true},
        {"no thumbnail", Main, 160, 120, false},  // 1/4 scale
        {"thumbnail smaller than the preview", WithThumbnail(Main, TwoColourJpeg(80, 60, Blue, Green), 1),
         160, 120, false},
        {"squeezed thumbnail", WithThumbnail(Wide, Thumb, 1), 250, 150, false},  // 1/2 scale
        {"bars too narrow to show the picture at preview size",
         WithThumbnail(Main, TwoColourJpeg(160, 90, Blue, Green), 1), 160, 120, false},
        {"thumbnail cut short", WithThumbnail(Main, Cut, 1), 160, 120, false},
        {"thumbnail not JPEG", WithThumbnail(Main, NotJpeg, 1), 160, 120, false},
        {"offset past the segment", WithThumbnail(Main, Thumb, 1, 100), 160, 120, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        S.WriteBuffer(C.File.data(), int64_t(C.File.size()));
        S.SetPosition(0);
        TCancelFlag Cancel{false};
        TJPEGImage Jpeg;
        ASSERT_NO_THROW(Jpeg.LoadPreviewFromStream(&S, 156, 156, Cancel));
        TBitmap& B = *Jpeg.GetBitmap();
        ASSERT_EQ(B.GetWidth(), C.W);
        ASSERT_EQ(B.GetHeight(), C.H);
        // B, G, R of a pixel well inside the first and the last quarter of the shown image,
        // along its rows, or down its columns when turned a quarter.
        const bool Turned = C.W < C.H;
        auto At = [&](int X, int Y) {
            auto* P = static_cast<const uint8_t*>(B.ScanLine(Y)) + 3 * X;
            return std::array<int, 3>{P[2], P[1], P[0]};
        };
        const auto First = Turned ? At(C.W / 2, C.H / 8) : At(C.W / 8, C.H / 2);
        const auto Last = Turned ? At(C.W / 2, C.H * 7 / 8) : At(C.W * 7 / 8, C.H / 2);
        auto Near = [](std::array<int, 3> P, std::array<uint8_t, 3> Q) {
            for (int k = 0; k < 3; ++k)
                if (std::abs(P[size_t(k)] - Q[size_t(k)]) > 12) return false;
            return true;
        };
        if (!C.FromThumbnail) {
            EXPECT_TRUE(Near(First, Red) && Near(Last, Red));
        } else if (std::string(C.Name) == "turned half way") {
            EXPECT_TRUE(Near(First, Green) && Near(Last, Blue));
        } else {
            EXPECT_TRUE(Near(First, Blue) && Near(Last, Green));  // orientation 6: stored left is shown top
        }
    }
}
