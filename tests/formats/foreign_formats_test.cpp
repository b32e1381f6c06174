// WebP, TIFF and GIF files written by other programs (Pillow, cwebp, gif2webp, tiffcp,
// ImageMagick) open through the picture loader with the pixels and alpha another decoder
// (dwebp or Pillow) gives them. Skipped where the programs are not installed.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Formats.h"
#include "FormatsTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// PAM with RGB_ALPHA tuples, as dwebp and the script write it.
TRgba ReadPam(const std::string& Path)
{
    std::ifstream F(Path, std::ios::binary);
    TRgba P;
    std::string Line, Key;
    int Depth = 0, MaxVal = 0;
    // Reading the ENDHDR line leaves the stream on the first pixel byte.
    while (std::getline(F, Line) && Line != "ENDHDR") {
        std::istringstream Words(Line);
        Words >> Key;
        if (Key == "WIDTH") Words >> P.Width;
        if (Key == "HEIGHT") Words >> P.Height;
        if (Key == "DEPTH") Words >> Depth;
        if (Key == "MAXVAL") Words >> MaxVal;
    }
    // A file that cannot be opened ends here too, with Depth still 0. The empty picture returned
    // makes the test's check on Want fail.
    if (Depth != 4 || MaxVal != 255) return {};
    P.Pixels.resize(size_t(P.Width) * P.Height * 4);
    F.read(reinterpret_cast<char*>(P.Pixels.data()), std::streamsize(P.Pixels.size()));
    // A file with too few pixel bytes sets the stream's fail state and counts as unreadable.
    return F ? P : TRgba{};
}

// Registers the picture classes once for the suite and gives each test its own temporary
// directory, where the script puts its files and which goes away with all it holds.
class ForeignFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TPicture::RegisterBuiltins();
        RegisterFormatPictures();
    }
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "zintaro_formats_XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs a buffer it may change. Dir is
        // set only after it succeeds; otherwise TearDown has nothing to remove.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
    }
    void TearDown() override
    {
        if (!Dir.empty()) std::filesystem::remove_all(Dir);
    }
    std::string Dir;
};

TEST_F(ForeignFormats, OpenWithAnotherDecodersPixels)
{
    const int Status = std::system(("/usr/bin/python3 " ZINTARO_FOREIGN_FORMATS " " + Dir).c_str());
    ASSERT_TRUE(WIFEXITED(Status));
    // 127 is the shell's status for a command it cannot find, here python3 itself; 77 has to come
    // from the script.
    if (WEXITSTATUS(Status) == 77 || WEXITSTATUS(Status) == 127)
        GTEST_SKIP() << "Pillow, libwebp's tools, libtiff's tools or ImageMagick not installed";
    ASSERT_EQ(WEXITSTATUS(Status), 0);

    std::ifstream Manifest(Dir + "/manifest.txt");
    std::string File;
    int Tolerance = 0, Checked = 0;
    std::set<std::string> Extensions;
    // Names and tolerances are split at white space, so a file name cannot contain a space.
    while (Manifest >> File >> Tolerance) {
        SCOPED_TRACE(File);
        ++Checked;
        Extensions.insert(File.substr(File.rfind('.')));
        // The reference shares the name up to the last dot: a.webp is compared with a.pam.
        const TRgba Want = ReadPam(Dir + "/" + File.substr(0, File.rfind('.')) + ".pam");
        ASSERT_FALSE(Want.Pixels.empty());
        TPicture Picture;
        try {
            Picture.LoadFromFile(Dir + "/" + File);
        } catch (const Exception& e) {
            // One file that does not open fails the test but lets the others be checked, unlike
            // the ASSERT lines, which end it.
            ADD_FAILURE() << "does not open: " << e.what();
            continue;
        }
        auto* Graphic = dynamic_cast<TDecodedGraphic*>(Picture.GetGraphic());
        ASSERT_NE(Graphic, nullptr);
        const TRgba Got = PixelsOf(*Graphic);
        ASSERT_EQ(Got.Width, Want.Width);
        ASSERT_EQ(Got.Height, Want.Height);
        int Differing = 0;
        for (int y = 0; y < Got.Height; ++y)
            for (int x = 0; x < Got.Width; ++x) {
                const uint8_t *G = Got.At(x, y), *W = Want.At(x, y);
                const int A = W[3];
                // Colour stored multiplied by a low alpha comes back coarser, by up to about 255 /
                // (2 * A). With Tolerance 0, A = 255 allows 0, A = 128 allows 1 and A = 10 allows
                // 1 + 12 = 13. Under alpha 0 any colour passes.
                const int Allowed = A == 0 ? 255 : Tolerance + (A < 255 ? 1 + 255 / (2 * A) : 0);
                // Alpha has to match exactly; the tolerance is for colour alone.
                bool Same = G[3] == A;
                for (int c = 0; c < 3; ++c) Same = Same && std::abs(G[c] - W[c]) <= Allowed;
                // Differing grows only for pixels that differ, and just the first of them in a
                // file is printed.
                if (!Same && Differing++ == 0)
                    ADD_FAILURE() << "first at (" << x << ", " << y << "): " << int(G[0]) << "," << int(G[1])
                                  << "," << int(G[2]) << "," << int(G[3]) << " instead of " << int(W[0])
                                  << "," << int(W[1]) << "," << int(W[2]) << "," << int(W[3]);
            }
        EXPECT_EQ(Differing, 0);
    }
    // Without a minimum, an empty or cut-off manifest would pass with little or nothing compared.
    EXPECT_GE(Checked, 25);
    EXPECT_EQ(Extensions, (std::set<std::string>{".webp", ".tif", ".gif"}));
}

}  // namespace
