// Icon sets: the images each option makes, the layout of the .ico and .icns files, the files
// of the folder sets, and writing that never leaves half a set.
#include "IconSets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IcnsFile.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

// A 24-bit bitmap of one colour, given in the order the rows store it: blue, green, red, so {0, 0,
// 255} is red. The tests also use it for alpha masks, where 255 is opaque and 0 clear.
std::unique_ptr<TBitmap> Filled(int W, int H, std::array<uint8_t, 3> Bgr)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        auto* Row = static_cast<uint8_t*>(B->ScanLine(y));
        for (int x = 0; x < W; ++x) std::memcpy(Row + 3 * x, Bgr.data(), 3);
    }
    return B;
}

// Points at the four bytes of one pixel: blue, green, red, alpha. Icon images are square, so Size
// is also the row length. The pointer is good only as long as the image lives.
const uint8_t* Pixel(const TIconImage& I, int x, int y)
{
    return I.Pixels.data() + (size_t(y) * I.Size + x) * 4;
}

// Reads a big-endian word, as .icns and PNG store them: 00 00 04 00 is 1024. The first byte is
// cast before the shift because 128 or more shifted by 24 does not fit a signed int.
uint32_t BE(const uint8_t* P)
{
    return uint32_t(P[0]) << 24 | P[1] << 16 | P[2] << 8 | P[3];
}
// The little-endian counterpart for .ico files: 28 00 00 00 is 40.
uint32_t LE(const uint8_t* P)
{
    return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
}

std::vector<uint8_t> ReadBytes(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The icns run-length code undone, as its readers undo it.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& In)
{
    std::vector<uint8_t> Out;
    // The loop head has no step because each branch consumes its own share of the input. A byte B
    // below 0x80 is followed by B + 1 literal bytes, at most 128. Otherwise the next byte repeats
    // B - 0x80 + 3 times, from 3 to 130. So 02 05 06 07 FF 09 gives 5, 6, 7 and then 130 nines.
    for (size_t i = 0; i < In.size();) {
        const uint8_t B = In[i++];
        if (B < 0x80) {
            Out.insert(Out.end(), In.begin() + i, In.begin() + i + B + 1);
            i += B + 1;
        } else {
            Out.insert(Out.end(), size_t(B - 0x80 + 3), In[i++]);
        }
    }
    return Out;
}

TEST(IconImages, MarginBackgroundSharpeningAndEnlargement)
{
    // A 4x4 square: left half red, right half blue and half transparent.
    auto Square = Filled(4, 4, {0, 0, 255});
    auto Alpha = Filled(4, 4, {255, 255, 255});
    for (int y = 0; y < 4; ++y) {
        auto* C = static_cast<uint8_t*>(Square->ScanLine(y));
        auto* A = static_cast<uint8_t*>(Alpha->ScanLine(y));
        for (int x = 2; x < 4; ++x) {
            C[3 * x] = 255, C[3 * x + 2] = 0;
            // Only the first byte of the mask pixel is lowered; the other two stay 255. The alpha
            // of 128 expected below therefore also shows that this byte is the one read.
            A[3 * x] = 128;
        }
    }
    // Nearest neighbour keeps whole source pixels; bilinear blends where the halves meet.
    TIconImageOptions Nearest;
    Nearest.Nearest = true;
    // Going from 4 to 16, each source pixel covers 4 x 4 output pixels, so the halves meet between
    // x = 7 and x = 8. The image is copied out of the returned vector, which is gone after this
    // statement.
    const TIconImage Blocky = MakeIconImages(Square.get(), Alpha.get(), {16}, Nearest)[0];
    const TIconImage Smooth = MakeIconImages(Square.get(), Alpha.get(), {16})[0];
    for (int x = 0; x < 16; ++x) {
        const uint8_t* P = Pixel(Blocky, x, 5);
        EXPECT_EQ(P[3], x < 8 ? 255 : 128) << x;
        EXPECT_EQ(P[2], x < 8 ? 255 : 0) << x;
    }
    EXPECT_EQ(Pixel(Smooth, 0, 0)[2], 255);
    // Pixel 7 falls between the opaque and the half-clear source columns, so blending has to put
    // its alpha strictly between 128 and 255.
    EXPECT_GT(Pixel(Smooth, 7, 0)[3], 128);
    EXPECT_LT(Pixel(Smooth, 7, 0)[3], 255);

    // 25 % margin: a quarter of the side on each side is clear, the picture fills the rest.
    TIconImageOptions Margin;
    Margin.Margin = 25;
    // A null alpha bitmap stands for an opaque picture, so clear pixels can come only from the
    // margin: 25 % of 16 is 4, which leaves x and y from 4 to 11.
    const TIconImage Padded = MakeIconImages(Square.get(), nullptr, {16}, Margin)[0];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool Inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            ASSERT_EQ(Pixel(Padded, x, y)[3], Inside ? 255 : 0) << x << "," << y;
        }

    // A background colour makes every pixel opaque, the padding too.
    TIconImageOptions Green = Margin;
    Green.Transparent = false;
    Green.Background = 0x00FF00;
    const TIconImage Laid = MakeIconImages(Square.get(), Alpha.get(), {16}, Green)[0];
    // Starts at byte 3 and steps by 4, so it visits just the alpha bytes.
    for (size_t i = 3; i < Laid.Pixels.size(); i += 4) ASSERT_EQ(Laid.Pixels[i], 255);
    EXPECT_EQ(Pixel(Laid, 0, 0)[1], 255);
    EXPECT_EQ(Pixel(Laid, 0, 0)[2], 0);
    // Half-transparent blue on green: both mixed.
    EXPECT_NEAR(Pixel(Laid, 10, 8)[0], 128, 2);
    // The picture starts at 4 and is 8 wide, so x = 10 lies 6 pixels into it, in the blue half
    // with alpha 128. Blue gives 255 * 128 / 255 = 128 and the green behind it gives 127; the
    // tolerance of 2 allows for rounding.
    EXPECT_NEAR(Pixel(Laid, 10, 8)[1], 127, 2);
}

TEST(IconImages, SharpeningTouchesSmallSizesOnly)
{
    // A soft edge: sharpening steepens it at 32 and 48, and leaves 64 as the average gives it.
    auto Square = Filled(192, 192, {40, 40, 40});
    for (int y = 0; y < 192; ++y) {
        auto* Row = static_cast<uint8_t*>(Square->ScanLine(y));
        // The step at 96 falls on a pixel boundary at each tested size, as 192 is 6 x 32, 4 x 48
        // and 3 x 64. The levels 40 and 200 leave room below and above, so that sharpening can
        // overshoot without being clipped at 0 or 255.
        for (int x = 0; x < 192; ++x) std::memset(Row + 3 * x, x < 96 ? 40 : 200, 3);
    }
    TIconImageOptions Sharp;
    Sharp.Sharpen = true;
    const std::vector<int> Sizes{32, 48, 64};
    const auto Plain = MakeIconImages(Square.get(), nullptr, Sizes);
    const auto Crisp = MakeIconImages(Square.get(), nullptr, Sizes, Sharp);
    for (size_t i = 0; i < Sizes.size(); ++i) {
        // The first bright column; Edge - 1 is the last dark one. For size 32 these are 16 and 15.
        const int Edge = Sizes[i] / 2;
        if (Sizes[i] <= MaxSharpenedSize) {
            // Sharpening pushes the two sides apart: the dark one gets darker than in the plain
            // image, the bright one brighter.
            EXPECT_LT(Pixel(Crisp[i], Edge - 1, 3)[0], Pixel(Plain[i], Edge - 1, 3)[0]) << Sizes[i];
            EXPECT_GT(Pixel(Crisp[i], Edge, 3)[0], Pixel(Plain[i], Edge, 3)[0]) << Sizes[i];
            EXPECT_EQ(Pixel(Crisp[i], 2, 3)[0], 40);  // flat areas stay
        } else {
            // Above the limit the option must have no effect at all, so the whole buffers are
            // compared.
            EXPECT_EQ(Crisp[i].Pixels, Plain[i].Pixels);
        }
    }
}

TEST(IconFile, EntriesGoSmallToLargeWithThePngLast)
{
    auto Square = Filled(300, 300, {10, 20, 30});
    TIconSetRequest R;
    R.Kind = TIconSetKind::Windows;
    // Deliberately out of order, so that the order checked below has to come from IconSetFiles.
    R.Sizes = {256, 16, 48};
    const auto Files = IconSetFiles(R, MakeIconImages(Square.get(), nullptr, R.Sizes));
    ASSERT_EQ(Files.size(), 1u);
    const std::vector<uint8_t>& F = Files[0].Bytes;
    // An .ico file opens with a 6-byte header, whose byte 4 is the low byte of the image count,
    // followed by 16 bytes for each entry.
    ASSERT_GE(F.size(), 6u + 3 * 16);
    EXPECT_EQ(F[4], 3);
    // The side is stored in a single byte, where 256 does not fit and is written as 0.
    const int Want[] = {16, 48, 0};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* E = F.data() + 6 + 16 * i;
        EXPECT_EQ(E[0], Want[i]);
        EXPECT_EQ(E[1], Want[i]);
        EXPECT_EQ(E[6] | E[7] << 8, 32);
        const uint32_t Size = LE(E + 8), Offset = LE(E + 12);
        // Added in 64 bits, so a bad offset cannot wrap round and pass. The reads through Offset
        // below depend on this check.
        ASSERT_LE(uint64_t(Offset) + Size, F.size());
        if (i < 2) {
            // A bitmap with the doubled height and its AND mask after the colour rows.
            EXPECT_EQ(LE(F.data() + Offset), 40u);
            EXPECT_EQ(LE(F.data() + Offset + 8), uint32_t(2 * Want[i]));
            // A 40-byte header, four bytes per pixel, then a mask of one bit per pixel with rows
            // padded to 4 bytes. Size 16 gives 40 + 1024 + 64 = 1128, size 48 gives 40 + 9216 +
            // 384 = 9640.
            EXPECT_EQ(Size, 40u + Want[i] * Want[i] * 4 + (Want[i] + 31) / 32 * 4 * Want[i]);
        } else {
            EXPECT_EQ(std::memcmp(F.data() + Offset, "\x89PNG", 4), 0);
            // The PNG's data ends exactly where the file ends, so it is the last image and no
            // bytes trail it.
            EXPECT_EQ(uint64_t(Offset) + Size, F.size());
        }
    }
}

TEST(IcnsFile, ChunksPackedImagesAndPngTypes)
{
    // Colour varying in runs and single pixels, alpha too.
    auto Square = Filled(64, 64, {0, 0, 0});
    auto Alpha = Filled(64, 64, {255, 255, 255});
    for (int y = 0; y < 64; ++y) {
        auto* C = static_cast<uint8_t*>(Square->ScanLine(y));
        auto* A = static_cast<uint8_t*>(Alpha->ScanLine(y));
        for (int x = 0; x < 64; ++x) {
            // Each channel exercises the packing differently: blue is constant for 20 columns and
            // then changes at each pixel, green is constant along a row, and red changes from
            // pixel to pixel.
            C[3 * x] = uint8_t(x < 20 ? 7 : x * 3), C[3 * x + 1] = uint8_t(y * 4),
                  C[3 * x + 2] = uint8_t(x ^ y);
            A[3 * x] = A[3 * x + 1] = A[3 * x + 2] = uint8_t(y < 8 ? 0 : 255);
        }
    }
    const std::vector<int> Sizes{16, 32, 64, 1024};
    const auto Images = MakeIconImages(Square.get(), Alpha.get(), Sizes);
    const std::vector<uint8_t> F = IcnsFileBytes(Images);
    ASSERT_GE(F.size(), 8u);
    EXPECT_EQ(std::string(F.begin(), F.begin() + 4), "icns");
    EXPECT_EQ(BE(F.data() + 4), F.size());
    std::vector<std::string> Types;
    std::map<std::string, std::vector<uint8_t>> Data;
    // Walks the chunks: a four-letter type, then a big-endian length that counts its own 8-byte
    // header.
    for (size_t At = 8; At < F.size();) {
        ASSERT_LE(At + 8, F.size());
        const std::string Type(F.begin() + At, F.begin() + At + 4);
        const uint32_t Length = BE(F.data() + At + 4);
        // Also keeps the loop going forward: a length of 0 would leave At where it is for ever.
        ASSERT_GE(Length, 8u);
        ASSERT_LE(At + Length, F.size());
        Types.push_back(Type);
        Data[Type].assign(F.begin() + At + 8, F.begin() + At + Length);
        At += Length;
    }
    // Sizes 16 and 32 each give a packed colour chunk and a mask besides their PNGs: is32, s8mk
    // and icp4 for 16, and il32, l8mk, icp5 and ic11 for 32. Size 64 gives only ic12 and 1024 only
    // ic10.
    EXPECT_EQ(Types, (std::vector<std::string>{"is32", "s8mk", "il32", "l8mk", "icp4", "icp5", "ic10", "ic11",
                                               "ic12"}));
    for (const auto& [Type, Size] : std::map<std::string, int>{{"is32", 16}, {"il32", 32}}) {
        const TIconImage& I = Images[Size == 16 ? 0 : 1];
        // The unpacked data is three whole planes, red, then green, then blue, while the image
        // interleaves blue, green, red, alpha. Hence the index 2 - c below: in the 16 image, pixel
        // 5 of the green plane is Planes[261] and Pixels[21]. The mask is stored unpacked, one
        // byte per pixel.
        const std::vector<uint8_t> Planes = Unpack(Data[Type]);
        ASSERT_EQ(Planes.size(), size_t(3 * Size * Size)) << Type;
        const std::vector<uint8_t>& Mask = Data[Type == "is32" ? "s8mk" : "l8mk"];
        ASSERT_EQ(Mask.size(), size_t(Size * Size));
        for (int p = 0; p < Size * Size; ++p) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Planes[size_t(c * Size * Size + p)], I.Pixels[4 * p + 2 - c]);
            ASSERT_EQ(Mask[size_t(p)], I.Pixels[4 * p + 3]);
        }
    }
    // One PNG for both types of 32; each PNG's header gives its size.
    EXPECT_EQ(Data["icp5"], Data["ic11"]);
    for (const auto& [Type, Size] :
         std::map<std::string, uint32_t>{{"icp4", 16}, {"ic12", 64}, {"ic10", 1024}}) {
        ASSERT_GT(Data[Type].size(), 24u);
        EXPECT_EQ(std::memcmp(Data[Type].data(), "\x89PNG", 4), 0);
        // A PNG has 8 bytes of signature, then the length and type of the IHDR chunk, so the width
        // stands at byte 16, big-endian.
        EXPECT_EQ(BE(Data[Type].data() + 16), Size) << Type;
    }
    // The .ico test takes 48, but here it is refused with an exception rather than left out
    // silently.
    EXPECT_THROW(IcnsFileBytes(MakeIconImages(Square.get(), nullptr, {48})), EInvalidGraphic);
}

TEST(IcnsFile, RunLengthCodeRoundTrips)
{
    // Runs at and past the longest (130), literals past the longest (128), short runs, ends.
    std::vector<uint8_t> In;
    In.insert(In.end(), 130, 1);
    // One more than a single run can hold, so the last 2 has to be coded separately.
    In.insert(In.end(), 131, 2);
    // Steps of 7 modulo 256 never repeat a neighbour, so there is no run to find and the 300 bytes
    // need at least three literal blocks.
    for (int i = 0; i < 300; ++i) In.push_back(uint8_t(i * 7));
    // Pairs are below the shortest run of 3 and have to travel as literals, while the three sixes
    // are exactly that shortest run. The nines added next make the data end on a pair.
    In.insert(In.end(), {5, 5, 6, 6, 6, 7, 8, 8});
    In.insert(In.end(), 2, 9);
    const std::vector<uint8_t> Packed = IcnsPackChannel(In.data(), In.size(), 1);
    EXPECT_EQ(Unpack(Packed), In);
    EXPECT_LT(Packed.size(), In.size());
    EXPECT_TRUE(IcnsPackChannel(In.data(), 0, 1).empty());
}

TEST(IconSets, WebAndLinuxFiles)
{
    auto Square = Filled(64, 64, {255, 0, 0});
    auto Alpha = Filled(64, 64, {0, 0, 0});  // wholly clear
    TIconSetRequest Web;
    Web.Kind = TIconSetKind::Web;
    Web.Sizes = IconPreset(TIconSetKind::Web).Sizes;
    Web.Name = "My \"site\"";
    // The low byte is red, so this value comes out as #ff0000 in the manifest below.
    Web.Options.Background = 0x0000FF;
    const auto Files = IconSetFiles(Web, MakeIconImages(Square.get(), Alpha.get(), Web.Sizes, Web.Options));
    std::map<std::string, std::vector<uint8_t>> ByName;
    // The map sorts by name, so the list expected below is alphabetical and says nothing of the
    // order in which the files are returned.
    for (const auto& F : Files) ByName[F.Name] = F.Bytes;
    std::vector<std::string> Names;
    for (const auto& [Name, Bytes] : ByName) Names.push_back(Name);
    EXPECT_EQ(Names,
              (std::vector<std::string>{"android-chrome-192x192.png", "android-chrome-512x512.png",
                                        "apple-touch-icon.png", "favicon-16x16.png", "favicon-32x32.png",
                                        "favicon.ico", "head.html", "site.webmanifest"}));
    // The favicon holds bitmaps of 16, 32 and 48 only.
    const auto& Ico = ByName["favicon.ico"];
    ASSERT_GE(Ico.size(), 6u + 48);
    EXPECT_EQ(Ico[4], 3);
    // Follows each entry's offset field, at byte 12 of its 16, to the image. A bitmap starts with
    // its header size, 40; a PNG would start with its signature instead.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LE(Ico.data() + LE(Ico.data() + 6 + 16 * i + 12)), 40u);
    const std::string Manifest(ByName["site.webmanifest"].begin(), ByName["site.webmanifest"].end());
    // The quotes in the name have to be escaped with backslashes, or the manifest would not be
    // valid JSON.
    EXPECT_NE(Manifest.find("\"name\": \"My \\\"site\\\"\""), std::string::npos) << Manifest;
    EXPECT_NE(Manifest.find("\"src\": \"/android-chrome-512x512.png\""), std::string::npos);
    EXPECT_NE(Manifest.find("\"background_color\": \"#ff0000\""), std::string::npos) << Manifest;
    const std::string Head(ByName["head.html"].begin(), ByName["head.html"].end());
    EXPECT_NE(Head.find("<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/apple-touch-icon.png\">"),
              std::string::npos);
    EXPECT_EQ(Head.find("\"site\""), std::string::npos);  // the name escaped

    TIconSetRequest Linux;
    Linux.Kind = TIconSetKind::Linux;
    Linux.Sizes = {16, 512};
    Linux.Name = "zintaro";
    const auto Theme = IconSetFiles(Linux, MakeIconImages(Square.get(), nullptr, Linux.Sizes));
    ASSERT_EQ(Theme.size(), 2u);
    // The name becomes part of a path: a folder for the size, then apps, then Name with .png.
    EXPECT_EQ(Theme[0].Name, "16x16/apps/zintaro.png");
    EXPECT_EQ(Theme[1].Name, "512x512/apps/zintaro.png");
}

TEST(IconSets, RequestsRefused)
{
    struct TCase {
        TIconSetKind Kind;
        std::vector<int> Sizes;
        std::string Name;
        const char* Error;
    };
    // An empty Error means the request is accepted. Custom sizes are tried on both sides of each
    // limit: 7 and 1025 are refused, 8 and 1024 pass. The refused names would lead to another
    // folder if they were put into a path.
    const TCase Cases[] = {
        {TIconSetKind::Windows, {}, "", "サイズを一つ以上選んでください"},
        {TIconSetKind::Windows, {16, 22}, "", "サイズ 22 は選べません"},
        {TIconSetKind::MacOS, {16, 16}, "", "サイズ 16 が二度あります"},
        {TIconSetKind::Custom, {7}, "", "サイズ 7 は選べません"},
        {TIconSetKind::Custom, {1025}, "", "サイズ 1025 は選べません"},
        {TIconSetKind::Linux, {16}, "a/b", "名前 \"a/b\" はファイル名に使えません"},
        {TIconSetKind::Linux, {16}, "..", "名前 \"..\" はファイル名に使えません"},
        {TIconSetKind::Custom, {8, 1024}, "", ""},
    };
    for (const TCase& C : Cases) {
        TIconSetRequest R;
        R.Kind = C.Kind;
        R.Sizes = C.Sizes;
        R.Name = C.Name;
        EXPECT_EQ(IconSetRequestError(R), C.Error);
    }
}

TEST(IconSets, AFailedWriteKeepsEveryEarlierFile)
{
    TempDir Dir;
    auto Square = Filled(32, 32, {1, 2, 3});
    TIconSetRequest R;
    R.Kind = TIconSetKind::Linux;
    R.Sizes = {16, 24, 32};
    R.Name = "app";
    const std::string Out = Dir.File("hicolor");
    // Earlier files of two sizes; the third name is taken by a folder, which cannot be written.
    for (const char* Size : {"16x16", "32x32"}) {
        std::filesystem::create_directories(Out + "/" + Size + "/apps");
        // The temporary stream closes at the end of the statement, so the old contents are in the
        // file before WriteIconSet runs.
        std::ofstream(Out + "/" + Size + "/apps/app.png") << "old";
    }
    std::filesystem::create_directories(Out + "/24x24/apps/app.png");
    // Size 16 comes before the blocked 24 in the request. Replacing files one after another would
    // already have overwritten it when the error came; the loop below finds "old" in both files
    // only if that is avoided or undone.
    EXPECT_THROW(WriteIconSet(Out, R, Square.get(), nullptr), Exception);
    for (const char* Size : {"16x16", "32x32"}) {
        const auto Bytes = ReadBytes(Out + "/" + Size + "/apps/app.png");
        EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), "old") << Size;
    }
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Out))
        EXPECT_NE(Entry.path().filename().string()[0], '.') << Entry.path();  // no temporaries left

    // Once the name is free, the whole set is written.
    std::filesystem::remove_all(Out + "/24x24");
    // The same request now has to replace the two old files and create the folders of 24x24, which
    // were removed whole.
    WriteIconSet(Out, R, Square.get(), nullptr);
    for (const char* Size : {"16x16", "24x24", "32x32"})
        EXPECT_EQ(std::memcmp(ReadBytes(Out + "/" + Size + "/apps/app.png").data(), "\x89PNG", 4), 0) << Size;
}

}  // namespace
