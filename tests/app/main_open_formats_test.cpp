// File > Open with the pictures of the other formats: the picture shows, and a file's alpha
// is kept for the multi-size icon as a PNG's is.
#include <cstdio>
#include <fstream>

#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

TEST_F(FormMainTest, OtherFormatsOpenWithTheirAlpha)
{
    // The fixtures' alpha at (x, y); -1 for an opaque picture.
    auto Graded = [](int x, int y) { return x * 15 + y * 10 + 5; };
    auto Opaque = [](int, int) { return -1; };
    auto Holes = [](int x, int y) { return (x + y) % 5 ? 255 : 0; };
    const struct {
        const char* File;
        int (*Alpha)(int, int);
    } Cases[] = {{"alpha.webp", Graded},
                 {"opaque.webp", Opaque},
                 {"alpha.tif", Graded},
                 {"opaque.tif", Opaque},
                 {"transparent.gif", Holes}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        Open(std::string(ZINTARO_TESTDATA) + "/formats/" + C.File);
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        TBitmap* Shown = SrcBitmap();
        ASSERT_NE(Shown, nullptr);
        ASSERT_EQ(Shown->GetWidth(), 12);
        ASSERT_EQ(Shown->GetHeight(), 8);
        ASSERT_EQ(Form->AlphaCopy != nullptr, C.Alpha(0, 0) >= 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const int A = C.Alpha(x, y);
                if (A >= 0) {
                    ASSERT_EQ(Form->AlphaCopy->GetCanvas()->GetPixel(x, y) & 0xFF, A) << x << "," << y;
                }
                if (A == 0) continue;  // no colour where nothing shows
                // A TIFF's colour under alpha comes back from premultiplied values.
                const int Tolerance = A > 0 && std::string(C.File).ends_with(".tif") ? 1 + 255 / (2 * A) : 0;
                const TColor Got = Shown->GetCanvas()->GetPixel(x, y);
                const int Want[3] = {x * 20, y * 30, (x + y) * 10};
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(int(Got >> (8 * c) & 0xFF) - Want[c]), Tolerance) << x << "," << y;
            }
    }
}

TEST_F(FormMainTest, APictureWhoseAlphaWouldPassTheSizeGuardIsRefused)
{
    // One pixel on a GIF screen of 12500 x 12500, padded with a comment to the bytes its LZW
    // codes could fill: the bitmap and mask (624 MB) fit the guard, but the open also makes a
    // 24-bit alpha of the mask (468 MB more).
    std::string Gif = "GIF89a";
    auto Short = [&](int V) { Gif += char(V & 0xFF), Gif += char(V >> 8); };
    Short(12500), Short(12500);
    Gif += std::string("\x80\0\0", 3) + std::string(6, '\0') + "!\xfe";
    for (int i = 0; i < 225; ++i) Gif += char(255) + std::string(255, '\0');
    Gif += '\0';
    Gif += ',', Short(0), Short(0), Short(1), Short(1);
    Gif += std::string("\0\x02\x02\x44\x01\0;", 7);
    const std::string Path = ::testing::TempDir() + "screen_12500x12500_one_pixel.gif";
    std::ofstream(Path, std::ios::binary) << Gif;

    Open(std::string(ZINTARO_TESTDATA) + "/formats/alpha.webp");
    ASSERT_TRUE(Errors.empty());
    Open(Path);
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|イメージが大きすぎます"});
    EXPECT_EQ(SrcBitmap()->GetWidth(), 12);
    EXPECT_NE(Form->AlphaCopy, nullptr);
    std::remove(Path.c_str());
}
