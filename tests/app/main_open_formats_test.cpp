// File > Open with the pictures of the other formats: the picture shows, and a file's alpha
// is kept for the multi-size icon as a PNG's is.
#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

TEST_F(FormMainTest, OtherFormatsOpenWithTheirAlpha)
{
    const struct {
        const char* File;
        bool Alpha;
    } Cases[] = {{"alpha.webp", true}, {"opaque.webp", false}};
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
                ASSERT_EQ(Shown->GetCanvas()->GetPixel(x, y), Rgb(x * 20, y * 30, (x + y) * 10))
                    << x << "," << y;
                if (C.Alpha) {
                    ASSERT_EQ(Form->AlphaCopy->GetCanvas()->GetPixel(x, y) & 0xFF, x * 15 + y * 10 + 5)
                        << x << "," << y;
                }
            }
    }
}
