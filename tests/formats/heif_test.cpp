// HEIF pictures (AVIF and HEIC): files written by libheif's encoders open with their pixels,
// alpha and orientation; damaged files are refused and leave the picture as it was; the
// pixels agree with heif-convert's decode of the same files.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../PeakRss.h"
#include "Formats.h"
#include "FormatsTestUtil.h"
#include "GLDPNG.h"
#include "HeifImage.h"
#include "HeifTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

const char* FormatName(heif_compression_format F)
{
    return F == heif_compression_AV1 ? "AVIF" : "HEIC";
}

// The stored pixel shown at (X, Y) by an orientation as cameras record it (W x H stored).
const uint8_t* StoredAt(const TRgba& P, int Orientation, int X, int Y)
{
    const int W = P.Width, H = P.Height;
    switch (Orientation) {
        case 2:
            return P.At(W - 1 - X, Y);
        case 3:
            return P.At(W - 1 - X, H - 1 - Y);
        case 4:
            return P.At(X, H - 1 - Y);
        case 5:
            return P.At(Y, X);
        case 6:
            return P.At(Y, H - 1 - X);  // the stored top row is the shown right column
        case 7:
            return P.At(W - 1 - Y, H - 1 - X);
        case 8:
            return P.At(W - 1 - Y, X);  // the stored top row is the shown left column
        default:
            return P.At(X, Y);
    }
}

TEST(HeifImageTest, LosslessFilesGiveTheirPixelsAndAlpha)
{
    for (const heif_compression_format Format : {heif_compression_AV1, heif_compression_HEVC})
        for (const bool Alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << FormatName(Format) << (Alpha ? " alpha" : " opaque"));
            const TRgba Source = TestPicture(37, 23, !Alpha);
            THeifImage Image;
            LoadBytes(Image, EncodeHeif(Source, {.Format = Format, .Alpha = Alpha, .Lossless = true}));
            EXPECT_EQ(Image.GetAlpha(), Alpha);
            // The RGB matrix round trip through 8-bit planes may be off by one.
            ExpectSamePixels(PixelsOf(Image), Source, 1);
        }
}

TEST(HeifImageTest, DeepAndPremultipliedFilesGiveEightBitStraightColour)
{
    // Alpha from 128 up, so that dividing the stored colour back stays within a few steps.
    TRgba Source = TestPicture(24, 16, false);
    for (size_t i = 3; i < Source.Pixels.size(); i += 4)
        Source.Pixels[i] = uint8_t(128 + Source.Pixels[i] / 2);
    const struct {
        const char* Name;
        THeifSpec Spec;
        int Tolerance;
    } Cases[] = {
        {"10-bit HEIC alpha",
         {.Format = heif_compression_HEVC, .Alpha = true, .Lossless = true, .BitDepth = 10},
         1},
        {"10-bit HEIC", {.Format = heif_compression_HEVC, .Lossless = true, .BitDepth = 10}, 1},
        {"premultiplied AVIF", {.Alpha = true, .Lossless = true, .Premultiplied = true}, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<uint8_t> File = EncodeHeif(Source, C.Spec);
        ASSERT_EQ(LumaBits(File), C.Spec.BitDepth);
        THeifImage Image;
        LoadBytes(Image, File);
        TRgba Want = Source;
        if (!C.Spec.Alpha)
            for (size_t i = 3; i < Want.Pixels.size(); i += 4) Want.Pixels[i] = 255;
        ExpectSamePixels(PixelsOf(Image), Want, C.Tolerance);
    }
}

TEST(HeifImageTest, TheFilesTurningAndMirroringAreApplied)
{
    const TRgba Stored = TestPicture(13, 7, false);
    for (const heif_compression_format Format : {heif_compression_AV1, heif_compression_HEVC})
        for (int O = 1; O <= 8; ++O) {
            if (Format == heif_compression_HEVC && O != 6 && O != 7) continue;  // the box handling is shared
            SCOPED_TRACE(testing::Message() << FormatName(Format) << " orientation " << O);
            THeifImage Image;
            LoadBytes(Image, EncodeHeif(Stored, {.Format = Format,
                                                 .Alpha = true,
                                                 .Lossless = true,
                                                 .Orientation = heif_orientation(O)}));
            const bool Swap = O >= 5;
            TRgba Want{Swap ? 7 : 13, Swap ? 13 : 7, {}};
            for (int y = 0; y < Want.Height; ++y)
                for (int x = 0; x < Want.Width; ++x) {
                    const uint8_t* P = StoredAt(Stored, O, x, y);
                    Want.Pixels.insert(Want.Pixels.end(), P, P + 4);
                }
            ExpectSamePixels(PixelsOf(Image), Want, 1);
        }
}

// Every ispe box (the coded size of each image) set to W x H.
std::vector<uint8_t> WithCodedSize(std::vector<uint8_t> File, uint32_t W, uint32_t H)
{
    for (size_t At = FindBox(File, "ispe"); At != std::string::npos;) {
        PutBe32(File, At + 12, W);
        PutBe32(File, At + 16, H);
        const std::vector<uint8_t> Rest(File.begin() + long(At) + 8, File.end());
        const size_t Next = FindBox(Rest, "ispe");
        At = Next == std::string::npos ? Next : At + 8 + Next;
    }
    return File;
}

TEST(HeifImageTest, DamagedFilesAreRefusedAndThePictureStays)
{
    for (const heif_compression_format Format : {heif_compression_AV1, heif_compression_HEVC}) {
        SCOPED_TRACE(FormatName(Format));
        const std::vector<uint8_t> Good = EncodeHeif(TestPicture(40, 24, true), {.Format = Format});
        const size_t Meta = FindBox(Good, "meta"), Data = FindBox(Good, "mdat");
        ASSERT_NE(Meta, std::string::npos);
        ASSERT_NE(Data, std::string::npos);
        auto Changed = [&](const char* Box, size_t Offset, uint32_t Value) {
            std::vector<uint8_t> File = Good;
            PutBe32(File, FindBox(File, Box) + Offset, Value);
            return File;
        };
        auto Renamed = [&](const char* Box, const char* To) {
            std::vector<uint8_t> File = Good;
            std::memcpy(&File[FindBox(File, Box) + 4], To, 4);
            return File;
        };
        auto Filled = [&](uint8_t Value) {
            std::vector<uint8_t> File = Good;
            std::fill(File.begin() + long(Data) + 8, File.end(), Value);
            return File;
        };
        const std::string Invalid = "HEIF/AVIF イメージが不正です";
        const struct {
            const char* Name;
            std::vector<uint8_t> Bytes;
            std::string Message;
        } Cases[] = {
            {"empty", {}, Invalid},
            {"not a HEIF file", {'n', 'o', 't', ' ', 'h', 'e', 'i', 'f', 0, 0, 0, 0}, Invalid},
            {"file type box only", {Good.begin(), Good.begin() + long(Meta)}, Invalid},
            {"cut in the boxes", {Good.begin(), Good.begin() + long(Meta + (Data - Meta) / 2)}, Invalid},
            {"cut in the coded data",
             {Good.begin(), Good.begin() + long(Data + (Good.size() - Data) / 2)},
             Invalid},
            {"last byte missing", {Good.begin(), Good.end() - 1}, Invalid},
            {"meta box larger than the file", Changed("meta", 0, 0x7FFFFFF0), Invalid},
            {"primary item that does not exist", Changed("pitm", 10, 99), Invalid},
            {"no item information", Renamed("iinf", "free"), Invalid},
            {"no decoder configuration", Renamed(Format == heif_compression_AV1 ? "av1C" : "hvcC", "free"),
             Invalid},
            {"coded data all 0xFF", Filled(0xFF), Invalid},
            {"coded data all zero", Filled(0), Invalid},
            {"coded size 60000 x 60000", WithCodedSize(Good, 60000, 60000), "イメージが大きすぎます"},
            // 225 megapixels, under the memory limit but far beyond what a 1 KB file holds.
            {"coded size 15000 x 15000", WithCodedSize(Good, 15000, 15000), "イメージが大きすぎます"},
        };
        THeifImage Image;
        LoadBytes(Image, EncodeHeif(TestPicture(12, 8, false), {.Format = Format, .Alpha = true}));
        ASSERT_TRUE(Image.GetAlpha());
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Name);
            peakrss::Reset();
            const double Before = peakrss::MiB();
            ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
            EXPECT_LT(peakrss::MiB() - Before, peakrss::AllowedMiB);
        }
    }
}

TEST(HeifImageTest, RegisteredForHeicHeifAndAvif)
{
    RegisterFormatPictures();
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("zintaro_heif_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    const std::vector<uint8_t> File = EncodeHeif(TestPicture(6, 4, true), {.Alpha = true, .Lossless = true});
    for (const char* Name : {"a.heic", "b.HEIF", "c.avif"}) {
        SCOPED_TRACE(Name);
        std::ofstream(Dir / Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), long(File.size()));
        TPicture Picture;
        Picture.LoadFromFile((Dir / Name).string());
        auto* Heif = dynamic_cast<THeifImage*>(Picture.GetGraphic());
        ASSERT_NE(Heif, nullptr);
        EXPECT_EQ(Heif->GetWidth(), 6);
        EXPECT_TRUE(Heif->GetAlpha());
    }
    std::filesystem::remove_all(Dir);
}

// A PNG written by another program, as RGBA through the PNG class.
TRgba ReadPng(const std::string& Path)
{
    TGLDPNG Png;
    TFileStream Stream(Path, fmOpenRead);
    Png.LoadFromStream(&Stream);
    TBitmap Bitmap;
    Bitmap.Assign(Png.GetBitmap());
    Bitmap.SetPixelFormat(pf24bit);
    TBitmap* Mask = Png.GetAlpha() ? Png.GetAlphaBitmap() : nullptr;
    TRgba P{Bitmap.GetWidth(), Bitmap.GetHeight(), {}};
    for (int y = 0; y < P.Height; ++y) {
        auto* Row = static_cast<const uint8_t*>(Bitmap.ScanLineToRead(y));
        auto* M = Mask ? static_cast<const uint8_t*>(Mask->ScanLineToRead(y)) : nullptr;
        for (int x = 0; x < P.Width; ++x)
            P.Pixels.insert(P.Pixels.end(), {Row[3 * x + 2], Row[3 * x + 1], Row[3 * x],
                                             M ? uint8_t(255 - M[x]) : uint8_t(255)});
    }
    return P;
}

TEST(HeifImageTest, PixelsAgreeWithHeifConvert)
{
    const char* Tool = "/usr/bin/heif-convert";
    if (access(Tool, X_OK) != 0) GTEST_SKIP() << "heif-convert (libheif-examples) not installed";
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("zintaro_heifconvert_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    // Lossy 4:2:0 files as cameras and browsers write them, turned, with and without alpha.
    const struct {
        const char* Name;
        THeifSpec Spec;
    } Cases[] = {
        {"photo.heic", {.Format = heif_compression_HEVC, .Quality = 60}},
        {"turned.heic",
         {.Format = heif_compression_HEVC, .Alpha = true, .Orientation = heif_orientation_rotate_90_cw}},
        {"photo.avif", {.Quality = 60}},
        {"mirrored.avif", {.Alpha = true, .Orientation = heif_orientation_flip_vertically}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<uint8_t> File = EncodeHeif(TestPicture(48, 30, !C.Spec.Alpha), C.Spec);
        const std::string In = (Dir / C.Name).string(), Out = In + ".png";
        std::ofstream(In, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), long(File.size()));
        const std::string Command = std::string(Tool) + " --quiet '" + In + "' '" + Out + "' >/dev/null 2>&1";
        const int Status = std::system(Command.c_str());
        ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Command;
        THeifImage Image;
        LoadBytes(Image, File);
        EXPECT_EQ(Image.GetAlpha(), C.Spec.Alpha);
        ExpectSamePixels(PixelsOf(Image), ReadPng(Out));
    }
    std::filesystem::remove_all(Dir);
}

}  // namespace
