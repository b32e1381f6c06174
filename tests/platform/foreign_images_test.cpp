// BMP and JPEG files written by other programs (ImageMagick, Pillow, jpegtran, cjpeg) open through the
// picture loader with the pixels those programs decode from them. Skipped where the programs
// are not installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.h"

using namespace zintaro;

namespace {

struct TRgbImage {
    int Width = 0, Height = 0;
    // ReadPpm reports failure by returning a default TRgbImage, so an empty Rgb means the file
    // could not be read.
    std::vector<uint8_t> Rgb;  // rows top first, R, G, B
};

// Binary PPM (P6, maxval 255) as Pillow writes it.
TRgbImage ReadPpm(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    TRgbImage img;
    f >> magic >> img.Width >> img.Height >> maxval;
    // Extraction stops right after maxval, and P6 puts a single whitespace byte before the pixels.
    // Skipping more would eat leading pixel bytes whose values look like whitespace.
    f.get();
    if (magic != "P6" || maxval != 255) return {};
    img.Rgb.resize(size_t(img.Width) * img.Height * 3);
    f.read(reinterpret_cast<char*>(img.Rgb.data()), std::streamsize(img.Rgb.size()));
    // A file shorter than Width * Height * 3 bytes sets the stream's failbit, so a truncated
    // reference comes back empty.
    return f ? img : TRgbImage{};
}

// The loaded picture's pixels as 24-bit RGB, however the graphic holds them.
TRgbImage PixelsOf(TPicture& Picture)
{
    TBitmap b;
    b.Assign(Picture.GetGraphic());
    b.SetPixelFormat(pf24bit);
    TRgbImage img{b.GetWidth(), b.GetHeight(), {}};
    for (int y = 0; y < img.Height; ++y) {
        // A pf24bit row stores B, G, R, so offsets 3x+2, 3x+1 and 3x give the R, G, B order that
        // ReadPpm produces.
        auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < img.Width; ++x)
            img.Rgb.insert(img.Rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return img;
}

class ForeignImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        TPicture::RegisterBuiltins();
        std::string templ = (std::filesystem::temp_directory_path() / "zintaro_foreign_XXXXXX").string();
        // mkdtemp overwrites the X's in templ in place. If it fails, Dir stays empty and TearDown
        // removes nothing.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        Dir = templ;
    }
    void TearDown() override
    {
        if (!Dir.empty()) std::filesystem::remove_all(Dir);
    }
    std::string Dir;
};

TEST_F(ForeignImages, OpenWithTheProducersPixels)
{
    const std::string command = std::string("/usr/bin/python3 ") + ZINTARO_FOREIGN_IMAGES + " " + Dir;
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only for a normal exit, so this check must come before the
    // comparisons below.
    ASSERT_TRUE(WIFEXITED(status));
    // 77: ImageMagick, Pillow, jpegtran or cjpeg missing; 127: no system Python.
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "ImageMagick, Pillow, jpegtran or cjpeg not installed";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::ifstream manifest(Dir + "/manifest.txt");
    std::string file;
    int bits[3] = {};
    int checked = 0;
    // Each manifest entry names a picture and gives the significant bits of red, green and blue.
    while (manifest >> file >> bits[0] >> bits[1] >> bits[2]) {
        SCOPED_TRACE(file);
        ++checked;
        const TRgbImage want = ReadPpm(Dir + "/" + file.substr(0, file.rfind('.')) + ".ppm");
        ASSERT_FALSE(want.Rgb.empty());
        TPicture picture;
        try {
            picture.LoadFromFile(Dir + "/" + file);
        } catch (const Exception& e) {
            ADD_FAILURE() << "does not open: " << e.what();
            // A picture that does not open is recorded and the others are still checked; the
            // ASSERT lines end the whole test instead.
            continue;
        }
        const TRgbImage got = PixelsOf(picture);
        ASSERT_EQ(got.Width, want.Width);
        ASSERT_EQ(got.Height, want.Height);
        int differing = 0, first = -1;
        for (size_t i = 0; i < got.Rgb.size(); ++i) {
            // Only the top bits are compared. With 5 bits the shift is 3, so 255 and 248 both
            // become 31 and match; with 0 bits the shift is 8 and the channel is ignored.
            const int shift = 8 - bits[i % 3];
            // The increment runs only for a mismatch, so first keeps the index of the earliest
            // one.
            if (got.Rgb[i] >> shift != want.Rgb[i] >> shift && differing++ == 0) first = int(i);
        }
        // first is a byte index: at width 4, byte 17 is pixel 5, which is (1, 1), channel 2
        // (blue).
        EXPECT_EQ(differing, 0) << "first at pixel (" << first / 3 % got.Width << ", "
                                << first / 3 / got.Width << ") channel " << first % 3 << ": "
                                << int(got.Rgb[std::max(first, 0)]) << " instead of "
                                << int(want.Rgb[std::max(first, 0)]);
    }
    // An empty or cut manifest would otherwise pass without comparing anything.
    EXPECT_GT(checked, 40);
}

}  // namespace
