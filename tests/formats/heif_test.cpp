// HEIF pictures (AVIF and HEIC): files written by libheif's encoders open with their pixels,
// alpha and orientation; damaged files are refused and leave the picture as it was; the
// pixels agree with heif-convert's decode of the same files.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../PeakRss.h"
#include "Formats.h"
#include "FormatsTestUtil.h"
#include "GLDPNG.h"
#include "HeifCodedSizes.h"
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
            // Few pixels, but wider than libheif is told to accept.
            {"coded size 40000 x 1", WithCodedSize(Good, 40000, 1), "イメージが大きすぎます"},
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

TEST(HeifImageTest, AGridCanvasLargerThanItsImageBoxIsRefusedBeforeDecoding)
{
    // libheif's writer wraps a picture that x265 pads (40 x 24 in 64 x 64) in a grid whose
    // descriptor (in idat) gives the output size. A descriptor claiming 2056 x 20805 in a file
    // of a few hundred bytes made libheif allocate a 128 MB canvas before any check.
    std::vector<uint8_t> File = EncodeHeif(TestPicture(40, 24, true), {.Format = heif_compression_HEVC});
    const size_t Idat = FindBox(File, "idat");
    ASSERT_NE(Idat, std::string::npos);
    ASSERT_EQ(File[Idat + 8 + 4] << 8 | File[Idat + 8 + 5], 40);  // 16-bit output width
    File[Idat + 12] = 2056 >> 8, File[Idat + 13] = 2056 & 0xFF;
    File[Idat + 14] = 20805 >> 8, File[Idat + 15] = 20805 & 0xFF;
    THeifImage Image;
    LoadBytes(Image, EncodeHeif(TestPicture(12, 8, false), {}));
    peakrss::Reset();
    const double Before = peakrss::MiB();
    ExpectRefusedAndUnchanged(Image, File, "HEIF/AVIF イメージが不正です (グリッドの大きさ");
    EXPECT_LT(peakrss::MiB() - Before, peakrss::AllowedMiB);
}

// An HEVC sequence parameter set NAL unit declaring a Width x Height picture.
std::vector<uint8_t> Sps(uint32_t Width, uint32_t Height)
{
    std::vector<bool> Bits;
    auto Put = [&](uint64_t V, int N) {
        for (int i = N - 1; i >= 0; --i) Bits.push_back((V >> i) & 1);
    };
    auto Ue = [&](uint32_t V) {
        int N = 0;
        while ((uint64_t(V) + 1) >> (N + 1)) ++N;
        Put(0, N);
        Put(uint64_t(V) + 1, N + 1);
    };
    Put(0, 4), Put(0, 3), Put(1, 1);
    for (int i = 0; i < 3; ++i) Put(0, 32);  // profile, tier, flags and level
    Ue(0), Ue(1), Ue(Width), Ue(Height), Put(1, 1);
    std::vector<uint8_t> Nal = {0x42, 0x01};
    std::vector<uint8_t> Rbsp((Bits.size() + 7) / 8);
    for (size_t i = 0; i < Bits.size(); ++i) Rbsp[i / 8] |= uint8_t(Bits[i] << (7 - i % 8));
    int Zeros = 0;  // emulation prevention: 00 00 is never followed by 00 to 03 in a NAL unit
    for (uint8_t B : Rbsp) {
        if (Zeros >= 2 && B <= 3) Nal.push_back(3), Zeros = 0;
        Nal.push_back(B);
        Zeros = B == 0 ? Zeros + 1 : 0;
    }
    return Nal;
}

std::vector<uint8_t> Box(const char* Type, const std::vector<uint8_t>& Body, bool Full = false)
{
    const size_t Header = Full ? 12 : 8;
    std::vector<uint8_t> B(Header + Body.size(), 0);
    PutBe32(B, 0, uint32_t(B.size()));
    std::memcpy(&B[4], Type, 4);
    std::copy(Body.begin(), Body.end(), B.begin() + long(Header));
    return B;
}

TEST(HeifImageTest, DeclaredSizesComeFromImageBoxesGridsAndParameterSets)
{
    // Files of libheif's writer: an HEVC picture in one piece, and one that x265 pads, turned a
    // quarter and wrapped in a grid (output 13 x 7, its image box the turned 7 x 13).
    const std::vector<uint8_t> Plain =
        EncodeHeif(TestPicture(200, 120, false), {.Format = heif_compression_HEVC});
    const std::vector<uint8_t> Turned =
        EncodeHeif(TestPicture(13, 7, false),
                   {.Format = heif_compression_HEVC, .Orientation = heif_orientation_rotate_90_cw});
    auto Has = [](const std::vector<TCodedSize>& Sizes, uint32_t W, uint32_t H) {
        return std::any_of(Sizes.begin(), Sizes.end(),
                           [&](const TCodedSize& S) { return S.Width == W && S.Height == H; });
    };
    const std::vector<TCodedSize> PlainCoded = HevcCodedSizes(Plain.data(), Plain.size());
    ASSERT_EQ(PlainCoded.size(), 1u);
    EXPECT_TRUE(Has(PlainCoded, 200, 120));
    EXPECT_TRUE(Has(DeclaredSizes(Plain.data(), Plain.size()).Images, 200, 120));
    EXPECT_TRUE(DeclaredSizes(Plain.data(), Plain.size()).Grids.empty());
    const TDeclaredSizes TurnedSizes = DeclaredSizes(Turned.data(), Turned.size());
    EXPECT_TRUE(Has(TurnedSizes.Grids, 13, 7));
    EXPECT_TRUE(Has(TurnedSizes.Images, 7, 13));
    EXPECT_TRUE(Has(HevcCodedSizes(Turned.data(), Turned.size()), 64, 64));

    // Parameter sets in the hvcC box and in the coded data of an item (which the decoder takes
    // as well), in a file built here: ftyp, meta (iprp/ipco/hvcC, iloc), mdat.
    const std::vector<uint8_t> InBox = Sps(3000, 2000), InData = Sps(40000, 1);
    std::vector<uint8_t> Hvcc(22, 0);
    Hvcc[0] = 1, Hvcc[21] = 3;  // NAL unit lengths of 4 bytes
    Hvcc.insert(Hvcc.end(), {1, 0x80 | 33, 0, 1, 0, uint8_t(InBox.size())});
    Hvcc.insert(Hvcc.end(), InBox.begin(), InBox.end());
    std::vector<uint8_t> Coded = {0, 0, 0, uint8_t(InData.size())};
    Coded.insert(Coded.end(), InData.begin(), InData.end());
    const std::vector<uint8_t> Ftyp = Box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0});
    // iloc version 0: 4-byte offsets and lengths, no base offset; one item, one extent.
    auto OneExtent = [&](uint32_t DataOffset) {
        std::vector<uint8_t> Iloc = {0x44, 0x00, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        PutBe32(Iloc, 10, DataOffset);
        PutBe32(Iloc, 14, uint32_t(Coded.size()));
        return Iloc;
    };
    auto Build = [&](uint32_t DataOffset, const std::function<std::vector<uint8_t>(uint32_t)>& MakeIloc) {
        const std::vector<uint8_t> Iloc = MakeIloc(DataOffset);
        std::vector<uint8_t> Meta = Box("iprp", Box("ipco", Box("hvcC", Hvcc)));
        const std::vector<uint8_t> IlocBox = Box("iloc", Iloc, true);
        Meta.insert(Meta.end(), IlocBox.begin(), IlocBox.end());
        std::vector<uint8_t> File = Ftyp;
        const std::vector<uint8_t> MetaBox = Box("meta", Meta, true), Mdat = Box("mdat", Coded);
        File.insert(File.end(), MetaBox.begin(), MetaBox.end());
        File.insert(File.end(), Mdat.begin(), Mdat.end());
        return File;
    };
    const size_t DataAt = Build(0, OneExtent).size() - Coded.size();
    const std::vector<uint8_t> Built = Build(uint32_t(DataAt), OneExtent);
    const std::vector<TCodedSize> Sizes = HevcCodedSizes(Built.data(), Built.size());
    EXPECT_EQ(Sizes.size(), 2u);
    EXPECT_TRUE(Has(Sizes, 3000, 2000));
    EXPECT_TRUE(Has(Sizes, 40000, 1));
    // Cut anywhere or pointing past the end, the file gives what it holds whole and no more.
    for (size_t Keep = 0; Keep < Built.size(); ++Keep) {
        const std::vector<uint8_t> Cut(Built.begin(), Built.begin() + long(Keep));
        EXPECT_LE(HevcCodedSizes(Cut.data(), Cut.size()).size(), 1u) << Keep;
    }
    EXPECT_EQ(HevcCodedSizes(Build(0xFFFFFF00, OneExtent).data(), Built.size()).size(), 1u);

    // The parameter set in the coded data made long: 50000 bytes more after its fields.
    std::vector<uint8_t> Long = InData;
    Long.resize(Long.size() + 50000, 0x55);
    Coded.assign(4, 0);
    PutBe32(Coded, 0, uint32_t(Long.size()));
    Coded.insert(Coded.end(), Long.begin(), Long.end());
    // Many items of many extents, all naming the same bytes: each parameter set is read once
    // (its sizes given once), so the work is the file's bytes, not items times extents times
    // the length of what they name.
    auto Overlapping = [&](uint32_t DataOffset) {
        std::vector<uint8_t> Iloc = {0x44, 0x00};
        const int Items = 2000, Extents = 31;
        Iloc.insert(Iloc.end(), {uint8_t(Items >> 8), uint8_t(Items & 0xFF)});
        for (int i = 0; i < Items; ++i) {
            Iloc.insert(Iloc.end(), {uint8_t((i + 1) >> 8), uint8_t((i + 1) & 0xFF), 0, 0, 0, Extents});
            for (int e = 0; e < Extents; ++e) {
                const size_t At = Iloc.size();
                Iloc.resize(At + 8);
                PutBe32(Iloc, At, DataOffset);
                PutBe32(Iloc, At + 4, uint32_t(Coded.size()) - uint32_t(e));
            }
        }
        return Iloc;
    };
    // Extents of no bytes in the box (offsets and lengths of size 0): 65535 of them an item,
    // each the base offset to the end of the file.
    auto Empty = [&](uint32_t DataOffset) {
        std::vector<uint8_t> Iloc = {0x00, 0x40};  // base offsets of 4 bytes
        const int Items = 200;
        Iloc.insert(Iloc.end(), {0, uint8_t(Items)});
        for (int i = 0; i < Items; ++i) {
            Iloc.insert(Iloc.end(), {0, uint8_t(i + 1), 0, 0});
            const size_t At = Iloc.size();
            Iloc.resize(At + 4);
            PutBe32(Iloc, At, DataOffset);
            Iloc.insert(Iloc.end(), {0xFF, 0xFF});
        }
        return Iloc;
    };
    for (const auto& MakeIloc : {std::function<std::vector<uint8_t>(uint32_t)>(Overlapping),
                                 std::function<std::vector<uint8_t>(uint32_t)>(Empty)}) {
        const size_t At = Build(0, MakeIloc).size() - Coded.size();
        const std::vector<uint8_t> Many = Build(uint32_t(At), MakeIloc);
        peakrss::Reset();
        const double Before = peakrss::MiB();
        const std::vector<TCodedSize> Found = HevcCodedSizes(Many.data(), Many.size());
        EXPECT_LT(peakrss::MiB() - Before, peakrss::AllowedMiB);
        EXPECT_EQ(Found.size(), 2u);
        EXPECT_TRUE(Has(Found, 40000, 1));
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
