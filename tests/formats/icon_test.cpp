// Icon files as pictures: .ico files with bitmap and PNG images and .icns files open at their
// largest image with its transparency, and damaged ones are refused leaving the picture as it
// was. The files come from the program's own writers and are then damaged by hand.
#include "Icon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "GLDPNG.h"
#include "IcnsFile.h"
#include "IcnsImage.h"
#include "IconUtils.h"
#include "MultiSizeIcon.h"

namespace zintaro::test {

namespace {

class IconReadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterGLDPNG(); }
};

// A square picture with alpha (clear, partial and opaque parts) and its icon images.
std::vector<TIconImage> Images(const std::vector<int>& Sizes, bool Opaque = false)
{
    TBitmap Square, Alpha;
    for (TBitmap* B : {&Square, &Alpha}) {
        B->SetPixelFormat(pf24bit);
        B->SetSize(64, 64);
    }
    for (int y = 0; y < 64; ++y) {
        auto* C = static_cast<uint8_t*>(Square.ScanLine(y));
        auto* A = static_cast<uint8_t*>(Alpha.ScanLine(y));
        for (int x = 0; x < 64; ++x) {
            C[3 * x] = uint8_t(x * 4), C[3 * x + 1] = uint8_t(y * 4), C[3 * x + 2] = uint8_t(200 - x);
            A[3 * x] = A[3 * x + 1] = A[3 * x + 2] = Opaque ? 255 : x < 8 ? 0 : uint8_t(y * 4 + 3);
        }
    }
    return MakeIconImages(&Square, Opaque ? nullptr : &Alpha, Sizes);
}

// Image as RGBA rows, as PixelsOf gives a picture.
TRgba Rgba(const TIconImage& Image)
{
    TRgba P{Image.Size, Image.Size, {}};
    for (size_t i = 0; i < Image.Pixels.size(); i += 4) {
        const uint8_t* Q = &Image.Pixels[i];
        P.Pixels.insert(P.Pixels.end(), {Q[2], Q[1], Q[0], Q[3]});
    }
    return P;
}

// The picture's pixels at 24 bits (icons keep a bitmap image's own depth) with its mask;
// colour counts only where a pixel shows.
TRgba Shown(TDecodedGraphic& Graphic)
{
    TBitmap Colour;
    Colour.Assign(Graphic.GetBitmap());
    Colour.SetPixelFormat(pf24bit);
    TRgba P{Colour.GetWidth(), Colour.GetHeight(), {}};
    TBitmap* M = Graphic.GetAlpha() ? Graphic.GetAlphaBitmap() : nullptr;
    for (int y = 0; y < P.Height; ++y) {
        auto* Row = static_cast<const uint8_t*>(Colour.ScanLineToRead(y));
        auto* Mask = M ? static_cast<const uint8_t*>(M->ScanLineToRead(y)) : nullptr;
        for (int x = 0; x < P.Width; ++x) {
            const uint8_t A = Mask ? uint8_t(255 - Mask[x]) : 255;
            P.Pixels.insert(P.Pixels.end(), {A ? Row[3 * x + 2] : uint8_t(0), A ? Row[3 * x + 1] : uint8_t(0),
                                             A ? Row[3 * x] : uint8_t(0), A});
        }
    }
    return P;
}

std::vector<uint8_t> Chunk(const char* Type, const std::vector<uint8_t>& Data)
{
    std::vector<uint8_t> C(Type, Type + 4);
    const uint32_t N = uint32_t(Data.size() + 8);
    C.insert(C.end(), {uint8_t(N >> 24), uint8_t(N >> 16), uint8_t(N >> 8), uint8_t(N)});
    C.insert(C.end(), Data.begin(), Data.end());
    return C;
}

std::vector<uint8_t> IcnsOf(const std::vector<std::vector<uint8_t>>& Chunks)
{
    std::vector<uint8_t> Body;
    for (const auto& C : Chunks) Body.insert(Body.end(), C.begin(), C.end());
    return Chunk("icns", Body);
}

TEST_F(IconReadTest, IcoOpensItsLargestImageBitmapOrPngWithItsAlpha)
{
    // Bitmaps only: the largest, 48, wherever it stands; with a PNG of 256 that one.
    const std::vector<TIconImage> Small = Images({16, 48, 32});
    const std::vector<TIconImage> All = Images({16, 256, 32});
    struct TCase {
        std::vector<uint8_t> File;
        const TIconImage& Want;
    };
    const TCase Cases[] = {
        {IconFileBytes(Small, std::vector<TIconStorage>(3, TIconStorage::Bmp)), Small[1]},
        {IconFileBytes(All, {TIconStorage::Bmp, TIconStorage::Png, TIconStorage::Bmp}), All[1]},
        {IconFileBytes(All, std::vector<TIconStorage>(3, TIconStorage::Bmp)), All[1]},
    };
    for (const TCase& C : Cases) {
        TIcon Icon;
        LoadBytes(Icon, C.File);
        ASSERT_TRUE(Icon.GetAlpha());
        ExpectSamePixels(Shown(Icon), Rgba(C.Want));
    }
    // Opaque images show opaque.
    for (TIconStorage Storage : {TIconStorage::Png, TIconStorage::Bmp}) {
        TIcon Opaque;
        LoadBytes(Opaque, IconFileBytes(Images({32}, true), {Storage}));
        ExpectSamePixels(Shown(Opaque), Rgba(Images({32}, true)[0]));
    }
}

TEST_F(IconReadTest, OlderDepthsKeepTheirAndMaskAsTransparency)
{
    // 8- and 24-bit icons as the one-image writer makes them (an all-zero mask), then the
    // mask's bits set for the left column and the top row.
    for (TPixelFormat Format : {pf8bit, pf24bit}) {
        TBitmap Picture;
        Picture.SetPixelFormat(pf24bit);
        Picture.SetSize(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) Picture.GetCanvas()->SetPixel(x, y, TColor(x * 8 | (y * 8) << 8));
        Picture.SetPixelFormat(Format);
        TNkDIB Dib;
        Dib.Assign(&Picture);
        const std::string Path = ::testing::TempDir() + "/old.ico";
        SaveIconFile(&Dib, Path);
        TFileStream In(Path, fmOpenRead);
        std::vector<uint8_t> File(size_t(In.GetSize()));
        In.ReadBuffer(File.data(), int64_t(File.size()));
        const size_t Mask = File.size() - 32 * 4;  // bottom row first
        for (int y = 0; y < 32; ++y) File[Mask + 4 * (31 - y)] |= 0x80;
        std::memset(&File[Mask + 4 * 31], 0xFF, 4);
        TIcon Icon;
        LoadBytes(Icon, File);
        ASSERT_TRUE(Icon.GetAlpha());
        const TRgba P = Shown(Icon);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(P.At(x, y)[3], x == 0 || y == 0 ? 0 : 255) << x << "," << y;
    }
}

TEST_F(IconReadTest, IcnsOpensItsLargestImagePngPackedOrArgb)
{
    const std::vector<TIconImage> I = Images({16, 32, 128});
    const std::vector<uint8_t> Full = IcnsFileBytes(I);
    TIcnsImage Icns;
    LoadBytes(Icns, Full);
    ExpectSamePixels(Shown(Icns), Rgba(I[2]));

    // Without PNG images: the packed 32 with its mask; without the mask it is opaque.
    std::vector<std::vector<uint8_t>> Packed;
    for (size_t At = 8; At < Full.size();) {
        const uint32_t N =
            uint32_t(Full[At + 4]) << 24 | Full[At + 5] << 16 | Full[At + 6] << 8 | Full[At + 7];
        const std::string Type(Full.begin() + At, Full.begin() + At + 4);
        if (Type == "is32" || Type == "s8mk" || Type == "il32" || Type == "l8mk")
            Packed.emplace_back(Full.begin() + At, Full.begin() + At + N);
        At += N;
    }
    ASSERT_EQ(Packed.size(), 4u);
    LoadBytes(Icns, IcnsOf(Packed));
    ExpectSamePixels(Shown(Icns), Rgba(I[1]));
    LoadBytes(Icns, IcnsOf({Packed[0], Packed[1], Packed[2]}));
    EXPECT_FALSE(Icns.GetAlpha());
    EXPECT_EQ(Icns.GetWidth(), 32);

    // An ARGB image of 32, and one packed 128 (with its four leading zeros) that outranks it.
    std::vector<uint8_t> Argb{'A', 'R', 'G', 'B'};
    for (int Channel : {3, 2, 1, 0}) {  // alpha, red, green, blue
        std::vector<uint8_t> Plane(32 * 32);
        for (size_t i = 0; i < Plane.size(); ++i) Plane[i] = I[1].Pixels[4 * i + Channel];
        const std::vector<uint8_t> P = IcnsPackChannel(Plane.data(), Plane.size(), 1);
        Argb.insert(Argb.end(), P.begin(), P.end());
    }
    LoadBytes(Icns, IcnsOf({Chunk("ic05", Argb)}));
    ExpectSamePixels(Shown(Icns), Rgba(I[1]));
    std::vector<uint8_t> It32(4, 0);
    for (int Channel : {2, 1, 0}) {
        const std::vector<uint8_t> P = IcnsPackChannel(I[2].Pixels.data() + Channel, 128 * 128, 4);
        It32.insert(It32.end(), P.begin(), P.end());
    }
    LoadBytes(Icns, IcnsOf({Chunk("ic05", Argb), Chunk("it32", It32)}));
    EXPECT_EQ(Icns.GetWidth(), 128);
    EXPECT_FALSE(Icns.GetAlpha());
}

TEST_F(IconReadTest, DamagedIconsAreRefusedAndThePictureStays)
{
    const std::vector<TIconImage> I = Images({16, 32});
    const std::vector<uint8_t> GoodIcns = IcnsFileBytes(I);
    const std::vector<uint8_t> GoodIco = IconFileBytes(I, {TIconStorage::Bmp, TIconStorage::Png});
    // A PNG whose header claims 60000 x 60000 in a few bytes.
    std::vector<uint8_t> HugePng = IconPngBytes(I[0]);
    for (int k = 0; k < 2; ++k)
        HugePng[16 + 4 * k] = 0, HugePng[17 + 4 * k] = 0, HugePng[18 + 4 * k] = 0xEA,
                         HugePng[19 + 4 * k] = 0x60;
    const std::vector<uint8_t> Jpeg2000{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
    struct TCase {
        std::string Name;
        bool Ico;
        std::vector<uint8_t> File;
        const char* Message;
    };
    std::vector<TCase> Cases = {
        {"icns: no magic", false, std::vector<uint8_t>(GoodIcns.begin() + 1, GoodIcns.end()),
         "icns イメージが不正です"},
        {"icns: length past the end", false,
         [&] {
             auto F = GoodIcns;
             F[4] = 0x7F;
             return F;
         }(),
         "icns イメージが不正です"},
        {"icns: chunk length past the end", false,
         [&] {
             auto F = GoodIcns;
             F[12] = 0x7F;
             return F;
         }(),
         "icns イメージが不正です"},
        {"icns: chunk length under 8", false,
         [&] {
             auto F = GoodIcns;
             F[12] = F[13] = F[14] = 0, F[15] = 7;
             return F;
         }(),
         "icns イメージが不正です"},
        {"icns: packed data cut", false, IcnsOf({Chunk("is32", {0x80, 1})}), "icns イメージが不正です"},
        {"icns: packed run past the plane", false, IcnsOf({Chunk("is32", std::vector<uint8_t>(6, 0xFF))}),
         "icns イメージが不正です"},
        {"icns: mask of the wrong length", false,
         IcnsOf({Chunk("is32", std::vector<uint8_t>(16 * 16 * 3, 9)),
                 Chunk("s8mk", std::vector<uint8_t>(255, 1))}),
         "icns イメージが不正です"},
        {"icns: JPEG 2000 only", false, IcnsOf({Chunk("ic10", Jpeg2000)}), "icns イメージが不正です"},
        {"icns: PNG claiming a huge picture", false, IcnsOf({Chunk("ic10", HugePng)}), SImageTooLarge.Source},
        {"ico: PNG claiming a huge picture", true, IconFileBytes({I[0]}, {TIconStorage::Png}),
         SImageTooLarge.Source},
        {"ico: a PNG entry damaged", true, GoodIco, "PNG イメージにデータがありません"},
        {"ico: a bitmap's mask cut", true, std::vector<uint8_t>(GoodIco.begin(), GoodIco.end()),
         "アイコン イメージが不正です"},
    };
    {
        // The huge PNG inside the icon, its entry's size and the file's end adjusted.
        std::vector<uint8_t>& F = Cases[9].File;
        F.resize(22);
        F.insert(F.end(), HugePng.begin(), HugePng.end());
        const uint32_t N = uint32_t(HugePng.size());
        std::memcpy(&F[14], &N, 4);
        // The PNG entry's image data broken after its header.
        std::vector<uint8_t>& G = Cases[10].File;
        uint32_t At;
        std::memcpy(&At, &G[6 + 16 + 12], 4);
        G[At + 40] ^= 0xFF;
        // A 32-bit bitmap without alpha (all 0), drawn through its mask, the mask's last row
        // cut off.
        std::vector<uint8_t>& M = Cases[11].File;
        M = IconFileBytes({I[1]}, {TIconStorage::Bmp});
        for (size_t p = 22 + 40 + 3; p < 22 + 40 + 32 * 32 * 4; p += 4) M[p] = 0;
        const uint32_t Cut = uint32_t(M.size() - 22 - 4);
        std::memcpy(&M[14], &Cut, 4);
        M.resize(M.size() - 4);
    }
    for (size_t n = 0; n < GoodIcns.size(); n += 97)
        Cases.push_back({"icns cut to " + std::to_string(n), false,
                         std::vector<uint8_t>(GoodIcns.begin(), GoodIcns.begin() + n), ""});
    for (size_t n = 0; n < GoodIco.size(); n += 97)
        Cases.push_back({"ico cut to " + std::to_string(n), true,
                         std::vector<uint8_t>(GoodIco.begin(), GoodIco.begin() + n), ""});
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TIcon Icon;
        TIcnsImage Icns;
        TDecodedGraphic& G = C.Ico ? static_cast<TDecodedGraphic&>(Icon) : Icns;
        LoadBytes(G, C.Ico ? GoodIco : GoodIcns);
        const TRgba Before = Shown(G);
        try {
            LoadBytes(G, C.File);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(std::string(E.what()).substr(0, std::strlen(C.Message)), C.Message);
        }
        ExpectSamePixels(Shown(G), Before);
    }
}

}  // namespace

}  // namespace zintaro::test
