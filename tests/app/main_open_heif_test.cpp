// File > Open with HEIC and AVIF pictures: the picture shows, and a file's alpha is kept for
// the multi-size icon as a PNG's is. The fixtures are lossless, which leaves each channel
// within one of the pattern after the colour matrix round trip.
#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

TEST_F(FormMainTest, HeifAndAvifPicturesOpenWithTheirAlpha)
{
    const struct {
        const char* File;
        bool Alpha;
    } Cases[] = {{"alpha.heic", true}, {"opaque.heic", false}, {"alpha.avif", true}};
    auto Near = [](TColor Got, int R, int G, int B) {
        return std::abs(int(Got & 0xFF) - R) <= 1 && std::abs(int(Got >> 8 & 0xFF) - G) <= 1 &&
               std::abs(int(Got >> 16 & 0xFF) - B) <= 1;
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        Open(std::string(ZINTARO_TESTDATA) + "/formats/" + C.File);
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        TBitmap* Shown = SrcBitmap();
        ASSERT_NE(Shown, nullptr);
        ASSERT_EQ(Shown->GetWidth(), 12);
        ASSERT_EQ(Shown->GetHeight(), 8);
        ASSERT_EQ(Form->AlphaCopy != nullptr, C.Alpha);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                ASSERT_TRUE(Near(Shown->GetCanvas()->GetPixel(x, y), x * 20, y * 30, (x + y) * 10))
                    << x << "," << y;
                if (C.Alpha) {
                    const int A = x * 15 + y * 10 + 5;
                    ASSERT_TRUE(Near(Form->AlphaCopy->GetCanvas()->GetPixel(x, y), A, A, A)) << x << "," << y;
                }
            }
    }
}
