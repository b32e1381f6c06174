// Damaged PNG data: cut files, random corruption and absurd header sizes must end in a clear
// error (or a partial image where the data simply ends), never in a crash.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "../PeakRss.h"
#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

namespace {

const char* const SampleFiles[] = {"basn0g01.png", "basi6a16.png", "tbbn3p08.png", "oi9n2c16.png",
                                   "s09i3p02.png"};

}  // namespace

TEST(PngBadInput, FilesCutAtEveryOffset)
{
    const std::set<std::string> Allowed = {
        "", "PNG LoadStream: Not PNG Format", "Read Image (PNG): Read Error",
        // a header cut short reads as zeros
        "Read Header(PNG): Error Bitdepth", "Read Header(PNG): Error BitDepth"};
    for (const char* Name : SampleFiles) {
        Bytes File = ReadFile(SuitePath(Name));
        ASSERT_FALSE(File.empty()) << Name;
        TGLDPNG Whole;
        Load(Whole, File);
        for (size_t Cut = 0; Cut < File.size(); ++Cut) {
            TGLDPNG P;
            std::string Error = LoadError(P, Bytes(File.begin(), File.begin() + Cut));
            EXPECT_TRUE(Allowed.count(Error)) << Name << " cut at " << Cut << ": " << Error;
            if (Cut > 0 && Cut < 8) {
                EXPECT_EQ(Error, "PNG LoadStream: Not PNG Format");
            }
            if (Error.empty() && !P.GetBitmap()->GetEmpty()) {
                // Cut after the image data: the whole image, without the transparency.
                EXPECT_EQ(P.GetWidth(), Whole.GetWidth()) << Name << " cut at " << Cut;
                EXPECT_FALSE(P.GetBitmap()->GetTransparent()) << Name << " cut at " << Cut;
            }
        }
    }
}

TEST(PngBadInput, RandomCorruptionEndsInAnErrorOrAnImage)
{
    std::mt19937 Random(20261215);
    int Loaded = 0, Failed = 0;
    for (const char* Name : SampleFiles) {
        Bytes File = ReadFile(SuitePath(Name));
        for (int Round = 0; Round < 400; ++Round) {
            Bytes Bad = File;
            int Flips = 1 + int(Random() % 8);
            for (int i = 0; i < Flips; ++i) Bad[8 + Random() % (Bad.size() - 8)] = uint8_t(Random());
            // The image size stays sane here; absurd sizes have their own test.
            std::copy(File.begin() + 16, File.begin() + 24, Bad.begin() + 16);
            TGLDPNG P;
            try {
                Load(P, Bad);
                ++Loaded;
            } catch (const Exception&) {
                ++Failed;
            }
        }
    }
    EXPECT_GT(Loaded, 0);
    EXPECT_GT(Failed, 0);
}

TEST(PngBadInput, AbsurdImageSizesFailBeforeTheBitmapIsTouched)
{
    struct Case {
        uint32_t W, H;
        uint8_t Depth, ColorType;
    } Cases[] = {
        {100000, 100000, 8, 2}, {100000, 100000, 1, 0},
        {0x7FFFFFFF, 1, 16, 6}, {0x80000000, 1, 8, 0},  // negative as a signed width
        {1, 0xFFFFFFFF, 8, 0},
    };
    Bytes Small = ReadFile(SuitePath("basn0g08.png"));
    for (const Case& C : Cases) {
        TGLDPNG P;
        Load(P, Small);
        Bytes File = Png(
            {Ihdr(C.W, C.H, C.Depth, C.ColorType), Chunk("IDAT", Compress({0, 0, 0, 0})), Chunk("IEND", {})});
        EXPECT_THROW(Load(P, File), Exception) << C.W << " x " << C.H;
        EXPECT_EQ(P.GetWidth(), 32);
        EXPECT_EQ(P.GetHeight(), 32);
        EXPECT_EQ(P.GetBitmap()->GetPixelFormat(), pf8bit);
    }
}

TEST(PngBadInput, EmptyImagesOfHugeExtent)
{
    // A zero height is an empty image; a zero width too, but an absurd width is refused
    // before its row buffers are sized.
    for (uint8_t Interlace : {0, 1}) {
        TGLDPNG P;
        Load(P, Png({Ihdr(0, 0x7FFFFFFF, 8, 2, Interlace), Chunk("IDAT", Compress({0})), Chunk("IEND", {})}));
        EXPECT_TRUE(P.GetBitmap()->GetEmpty());
        EXPECT_EQ(P.GetHeight(), 0x7FFFFFFF);
        TGLDPNG Q;
        EXPECT_THROW(Load(Q, Png({Ihdr(0x7FFFFFFF, 0, 8, 2, Interlace), Chunk("IDAT", Compress({0})),
                                  Chunk("IEND", {})})),
                     EOutOfResources);
    }
}

TEST(PngBadInput, TinyFilesDeclaringHugeImagesFailAtASmallPeak)
{
    // Image and mask count together against the size guard; an image under it is not
    // filled before its rows arrive, so data that ends at once costs next to nothing.
    struct Case {
        uint32_t W, H;
        uint8_t Depth, ColorType;
        std::string Error;
    } Cases[] = {
        {30000, 30000, 8, 4, Tr(SImageTooLarge)},              // 900 MB image + 900 MB mask
        {16384, 16384, 8, 2, "Read Image (PNG): Read Error"},  // 805 MB, one byte of data
        {16000, 16000, 8, 6, "Read Image (PNG): Read Error"},  // 768 MB image + 256 MB mask
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.W);
        Bytes File =
            Png({Ihdr(C.W, C.H, C.Depth, C.ColorType), Chunk("IDAT", Compress({0})), Chunk("IEND", {})});
        TGLDPNG P;
        peakrss::Reset();
        const double Before = peakrss::MiB();
        EXPECT_EQ(LoadError(P, File), C.Error);
        EXPECT_LT(peakrss::MiB() - Before, peakrss::AllowedMiB);
    }
}
