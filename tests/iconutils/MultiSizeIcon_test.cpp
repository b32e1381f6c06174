// Multi-size icons: area averaging weighted by alpha, and the files as icotool and Pillow
// read them.
#include "MultiSizeIcon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

// A 24-bit bitmap whose pixel (x, y) is Pixel(x, y) as blue, green, red.
template <class F>
std::unique_ptr<TBitmap> Make(int W, int H, F Pixel)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        auto* Row = static_cast<uint8_t*>(B->ScanLine(y));
        for (int x = 0; x < W; ++x) {
            const std::array<uint8_t, 3> P = Pixel(x, y);
            std::copy(P.begin(), P.end(), Row + 3 * x);
        }
    }
    return B;
}

std::vector<uint8_t> Bgra(std::initializer_list<std::array<int, 4>> Pixels)
{
    std::vector<uint8_t> Out;
    for (const auto& P : Pixels)
        for (int C : P) Out.push_back(uint8_t(C));
    return Out;
}

TEST(MultiSizeIcon, AveragesColourAndAlphaByArea)
{
    // Left half opaque red, right half green but wholly transparent.
    auto Square = Make(4, 4, [](int x, int) {
        return x < 2 ? std::array<uint8_t, 3>{0, 0, 200} : std::array<uint8_t, 3>{0, 255, 0};
    });
    auto Alpha = Make(4, 4, [](int x, int) {
        return std::array<uint8_t, 3>{uint8_t(x < 2 ? 255 : 0), 0, 0};
    });
    const std::vector<TIconImage> Images = MakeIconImages(Square.get(), Alpha.get(), {2, 1});
    ASSERT_EQ(Images.size(), 2u);
    EXPECT_EQ(Images[0].Size, 2);
    EXPECT_EQ(Images[0].Pixels, Bgra({{0, 0, 200, 255}, {0, 0, 0, 0}, {0, 0, 200, 255}, {0, 0, 0, 0}}));
    // Averages may round down by one.
    auto Near = [](const std::vector<uint8_t>& Got, std::array<int, 4> Want) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(Got[c] - Want[c]) > 1) return false;
        return Got.size() == 4;
    };
    EXPECT_TRUE(Near(Images[1].Pixels, {0, 128, 100, 128})) << testing::PrintToString(Images[1].Pixels);
    // Without alpha every pixel counts fully.
    const std::vector<TIconImage> Opaque = MakeIconImages(Square.get(), nullptr, {1});
    EXPECT_TRUE(Near(Opaque[0].Pixels, {0, 128, 100, 255})) << testing::PrintToString(Opaque[0].Pixels);

    // Wholly opaque and wholly clear areas stay exact at every scale, though the average
    // rounds down.
    auto Wide = Make(300, 300, [](int, int) { return std::array<uint8_t, 3>{90, 160, 230}; });
    for (uint8_t Level : {255, 0}) {
        auto Even = Make(300, 300, [Level](int, int) { return std::array<uint8_t, 3>{Level, Level, Level}; });
        for (const TIconImage& I : MakeIconImages(Wide.get(), Even.get(), {16, 24, 256}))
            for (size_t i = 3; i < I.Pixels.size(); i += 4) ASSERT_EQ(I.Pixels[i], Level) << I.Size;
    }

    EXPECT_THROW(MakeIconImages(Square.get(), nullptr, {MaxIconImageSize + 1}), EInvalidGraphic);
    TBitmap Empty;
    EXPECT_THROW(MakeIconImages(&Empty, nullptr, {16}), EInvalidGraphic);
}

std::string ReadText(const std::string& Path)
{
    std::ifstream f(Path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Every entry as icotool lists it, and its pixels as Pillow reads them in RGBA; false when
// either program is missing.
bool ReadBack(const std::string& Path, std::string& List, const std::vector<int>& Sizes,
              std::vector<std::vector<uint8_t>>& Rgba)
{
    const int Status = std::system(("/usr/bin/python3 " ZINTARO_READ_SIZES " '" + Path + "'").c_str());
    EXPECT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77 || WEXITSTATUS(Status) == 127) return false;
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    List = ReadText(Path + ".list");
    for (int S : Sizes) Rgba.push_back(ReadBytes(Path + "." + std::to_string(S) + ".rgba"));
    return true;
}

TEST(MultiSizeIcon, OtherProgramsReadEverySizeWithItsDepthAndPixels)
{
    TempDir Dir;
    // Colour and alpha vary everywhere, with wholly transparent and opaque parts.
    auto Square = Make(300, 300, [](int x, int y) {
        return std::array<uint8_t, 3>{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
    });
    auto Alpha = Make(300, 300, [](int x, int y) {
        const int A = x < 40 ? 0 : y > 250 ? 255 : (x + 2 * y) % 256;
        return std::array<uint8_t, 3>{uint8_t(A), uint8_t(A), uint8_t(A)};
    });
    const std::vector<int> Sizes(std::begin(MultiSizeIconSizes), std::end(MultiSizeIconSizes));
    const std::vector<TIconImage> Images = MakeIconImages(Square.get(), Alpha.get(), Sizes);
    const std::string Path = Dir.File("sizes.ico");
    SaveMultiSizeIconFile(Images, Path);

    std::string List;
    std::vector<std::vector<uint8_t>> Rgba;
    if (!ReadBack(Path, List, Sizes, Rgba)) GTEST_SKIP() << "icotool or Pillow not installed";
    EXPECT_EQ(List, "16 16 32\n24 24 32\n32 32 32\n48 48 32\n64 64 32\n256 256 32\n");
    for (size_t i = 0; i < Images.size(); ++i) {
        SCOPED_TRACE(Images[i].Size);
        std::vector<uint8_t> Want = Images[i].Pixels;
        for (size_t p = 0; p < Want.size(); p += 4) std::swap(Want[p], Want[p + 2]);  // BGRA to RGBA
        EXPECT_TRUE(Rgba[i] == Want);
    }
    // Some pixels of each kind, so the comparison covers the mask and partial alpha.
    int Hidden = 0, Partial = 0;
    for (size_t p = 3; p < Images[2].Pixels.size(); p += 4) {
        Hidden += Images[2].Pixels[p] == 0;
        Partial += Images[2].Pixels[p] > 0 && Images[2].Pixels[p] < 255;
    }
    EXPECT_GT(Hidden, 0);
    EXPECT_GT(Partial, 0);
}

}  // namespace
