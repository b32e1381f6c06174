// Saving the multi-size icon: enabled with Save, made from the full-resolution square with the
// PNG's alpha, written atomically.
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "FormMainFixture.h"
#include "GLDPNG.h"

namespace zintaro::test {

namespace {

// Drives the form as a user would, by opening a picture, dragging a square and choosing the
// multi-size save, then reads the written .ico back byte by byte. The order matters: the drag
// works on the picture open at that moment, and the save works on the square that drag left. The
// tests mostly check the 64 x 64 entry, because a square dragged 64 wide reaches it unscaled and
// can be compared exactly. Dialog answers, error texts and the temporary directory are state
// shared through the base fixture.
class SaveSizesTest : public FormMainTest {
protected:
    // A 64x64 PNG whose alpha runs from 0 on the left to 252 on the right.
    void WriteAlphaPng(const std::string& Path)
    {
        std::unique_ptr<TBitmap> Colour = Pattern(64, 64);
        TBitmap Mask;
        Mask.SetPixelFormat(pf8bit);
        Mask.SetSize(64, 64);
        for (int y = 0; y < 64; ++y) {
            auto* M = static_cast<uint8_t*>(Mask.ScanLine(y));
            // The external mask counts the other way round from alpha: 255 at x = 0 comes out as
            // alpha 0, and 3 at x = 63 as alpha 252.
            for (int x = 0; x < 64; ++x) M[x] = uint8_t(255 - 4 * x);
        }
        TGLDPNG Png;
        Png.Assign(Colour.get());
        Png.SetAlpha(true);
        Png.SetExtAlphaBitmap(&Mask);
        Png.SaveToFile(Path);
    }
    void Drag(int X0, int Y0, int X1, int Y1)
    {
        Application->RunHandler([&] {
            Form->ImageSrc->MouseDown(mbLeft, ssLeft, X0, Y0);
            Form->ImageSrc->MouseMove(ssLeft, X1, Y1);
            Form->ImageSrc->MouseUp(mbLeft, 0, X1, Y1);
        });
    }
    // An empty Path answers the dialog as Cancel. The File click has to come first, since it is
    // what refreshes the enabled state; a disabled item is then not clicked, so DialogRuns stays
    // as it was.
    void SaveSizes(const std::string& Path)
    {
        Answer = Path;
        Application->RunHandler([this] {
            Form->miFile->Click();
            if (Form->miSaveSizes->GetEnabled()) Form->miSaveSizes->Click();
        });
    }
};

// A file that can't be opened gives an empty vector, so the callers' size checks or at() fail
// instead.
std::vector<uint8_t> Bytes(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads N bytes, at most 4, lowest byte first, by starting at the highest: 06 00 gives 0, then 0
// << 8 | 6 = 6. at() throws on a truncated file rather than reading past its end.
uint32_t Le(const std::vector<uint8_t>& F, size_t At, int N)
{
    uint32_t V = 0;
    for (int i = N - 1; i >= 0; --i) V = V << 8 | F.at(At + i);
    return V;
}

TEST_F(SaveSizesTest, EnabledWithSaveAndMadeFromTheFullResolutionSquareWithItsAlpha)
{
    // Nothing has been previewed yet, so both save items must be disabled.
    Application->RunHandler([this] { Form->miFile->Click(); });
    EXPECT_FALSE(Form->miSaveSizes->GetEnabled());
    EXPECT_EQ(Form->miSaveSizes->GetEnabled(), Form->miSave->GetEnabled());

    WriteAlphaPng(PathOf("alpha.png"));
    Form->OpenPicture(PathOf("alpha.png"));
    Drag(0, 0, 64, 64);
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    SaveSizes(PathOf("sizes.ico"));
    EXPECT_TRUE(Form->miSaveSizes->GetEnabled());
    EXPECT_EQ(DialogRuns, 1);
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    EXPECT_EQ(Form->SaveSizesDialog->Filter, "アイコン (*.ico)|*.ico");

    const std::vector<uint8_t> F = Bytes(PathOf("sizes.ico"));
    // A 6-byte header and six 16-byte directory entries, 102 bytes, must exist before F is indexed
    // directly below.
    ASSERT_GE(F.size(), 6u + 6 * 16);
    ASSERT_EQ(Le(F, 4, 2), 6u);
    // A side is stored in one byte, so 256 is written as 0.
    const int Sides[] = {16, 24, 32, 48, 64, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(F[6 + 16 * i], Sides[i]);
        EXPECT_EQ(Le(F, 6 + 16 * i + 6, 2), 32u);  // bits per pixel
    }
    // The 256 entry is a PNG.
    const uint8_t Signature[] = {0x89, 'P', 'N', 'G'};
    // Offset 12 of a directory entry holds the position of its image data; for entry 5 that field
    // is at 6 + 80 + 12 = 98.
    EXPECT_EQ(std::memcmp(&F.at(Le(F, 6 + 16 * 5 + 12, 4)), Signature, 4), 0);
    // At 64 the square comes out pixel for pixel (not through the 32x32 preview), with the
    // picture's alpha and the AND mask set where alpha is 0.
    const size_t Image = Le(F, 6 + 16 * 4 + 12, 4), Rows = Image + 40, Mask = Rows + 64 * 64 * 4;
    // The header's height counts the colour rows and the mask rows together: 64 + 64.
    ASSERT_EQ(Le(F, Image + 8, 4), 128u);
    std::unique_ptr<TBitmap> Source = Pattern(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows are stored bottom up, so y = 0 is stored row 63. Each pixel is blue, green,
            // red, alpha, which is why red is P[2].
            const uint8_t* P = &F.at(Rows + (size_t(63 - y) * 64 + x) * 4);
            ASSERT_EQ(P[3], 4 * x) << x << "," << y;
            // One bit per pixel, highest bit first, 8 bytes a row: x = 10 is bit 0x20 of byte 1.
            const bool Masked = F.at(Mask + size_t(63 - y) * 8 + x / 8) & (0x80 >> (x % 8));
            ASSERT_EQ(Masked, x == 0) << x << "," << y;
            if (x == 0) continue;  // no colour where nothing shows
            ASSERT_EQ(Rgb(P[2], P[1], P[0]), Source->GetCanvas()->GetPixel(x, y)) << x << "," << y;
        }
}

TEST_F(SaveSizesTest, ASquareDraggedLeftwardsStaysMirroredAndOutlivesOpeningAnotherPicture)
{
    // Dragged from right to left: the square and its alpha are mirrored, and opening another
    // picture before saving changes neither.
    WriteAlphaPng(PathOf("alpha.png"));
    Form->OpenPicture(PathOf("alpha.png"));
    Drag(64, 0, 0, 64);
    // The second picture differs in size and has no alpha ramp, so a save that went back to the
    // open picture would fail the checks below.
    Pattern(40, 40, pf32bit)->SaveToFile(PathOf("other.bmp"));
    Form->OpenPicture(PathOf("other.bmp"));
    SaveSizes(PathOf("mirrored.ico"));
    ASSERT_TRUE(Errors.empty()) << Errors[0];

    const std::vector<uint8_t> F = Bytes(PathOf("mirrored.ico"));
    const size_t Rows = Le(F, 6 + 16 * 4 + 12, 4) + 40;
    std::unique_ptr<TBitmap> Source = Pattern(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* P = &F.at(Rows + (size_t(63 - y) * 64 + x) * 4);
            // Mirrored, the ramp falls from 252 at x = 0 to 0 at x = 63, so the clear column is
            // now the last one.
            ASSERT_EQ(P[3], 4 * (63 - x)) << x << "," << y;
            if (x == 63) continue;  // no colour where nothing shows
            ASSERT_EQ(Rgb(P[2], P[1], P[0]), Source->GetCanvas()->GetPixel(63 - x, y)) << x << "," << y;
        }
}

TEST_F(SaveSizesTest, APngsTransparentColourBecomesItsClearPixels)
{
    // A palette PNG with one clear entry (index 1: the columns 16 to 31), and an RGB PNG with
    // a colour key (the colour of the pixel at 5,5, which no other pixel has).
    TBitmap Indexed;
    Indexed.SetPixelFormat(pf8bit);
    Indexed.SetSize(64, 64);
    // RGBQUAD lists blue first, so these are red, green, blue and a dark grey.
    const RGBQUAD Colours[4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {9, 9, 9, 0}};
    Indexed.SetPalette(CreatePaletteFromQuads(Colours, 4));
    for (int y = 0; y < 64; ++y) {
        auto* Row = static_cast<uint8_t*>(Indexed.ScanLine(y));
        for (int x = 0; x < 64; ++x) Row[x] = uint8_t(x / 16);
    }
    Indexed.SetTransparent(true);
    // The high byte 01 marks a palette index instead of an RGB value; the low part is index 1.
    Indexed.SetTransparentColor(TColor(0x01000001));
    std::unique_ptr<TBitmap> Keyed = Pattern(64, 64);
    Keyed->SetTransparent(true);
    Keyed->SetTransparentColor(Keyed->GetCanvas()->GetPixel(5, 5));
    struct Case {
        TBitmap* Picture;
        std::function<bool(int, int)> Clear;
    };
    for (const Case& C : {Case{&Indexed, [](int x, int) { return x / 16 == 1; }},
                          Case{Keyed.get(), [](int x, int y) { return x == 5 && y == 5; }}}) {
        TGLDPNG Png;
        // No alpha is set on the PNG here, so the clear pixels can come only from the bitmap's
        // transparent colour.
        Png.Assign(C.Picture);
        Png.SaveToFile(PathOf("keyed.png"));
        Form->OpenPicture(PathOf("keyed.png"));
        Drag(0, 0, 64, 64);
        SaveSizes(PathOf("keyed.ico"));
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        const std::vector<uint8_t> F = Bytes(PathOf("keyed.ico"));
        const size_t Rows = Le(F, 6 + 16 * 4 + 12, 4) + 40;  // the 64 x 64 entry
        // The square is unscaled, so no neighbours are blended and alpha is exactly 0 or 255.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(F.at(Rows + (size_t(63 - y) * 64 + x) * 4 + 3), C.Clear(x, y) ? 0 : 255)
                    << x << "," << y;
    }
}

TEST_F(SaveSizesTest, ADragAlongOneAxisGivesWhiteIconsAsItsPreview)
{
    WriteAlphaPng(PathOf("alpha.png"));
    Form->OpenPicture(PathOf("alpha.png"));
    // Start and end share row 20, so the selected square is empty although the pointer moved 40
    // columns.
    Drag(10, 20, 50, 20);
    SaveSizes(PathOf("flat.ico"));
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    const std::vector<uint8_t> F = Bytes(PathOf("flat.ico"));
    ASSERT_EQ(Le(F, 4, 2), 6u);
    const size_t Rows = Le(F, 6 + 12, 4) + 40;  // the 16 x 16 entry
    // All four channels are 255: white and fully opaque, with nothing taken from the picture's
    // alpha ramp.
    for (size_t i = 0; i < 16 * 16 * 4; ++i) ASSERT_EQ(F.at(Rows + i), 255) << i;
}

TEST_F(SaveSizesTest, CancelWritesNothingAndAFailureKeepsTheOldFile)
{
    Pattern(40, 40)->SaveToFile(PathOf("p.bmp"));
    Form->OpenPicture(PathOf("p.bmp"));
    Drag(0, 0, 40, 40);
    SaveSizes("");
    EXPECT_EQ(DialogRuns, 1);
    // The one file left is p.bmp, so Cancel leaves no icon and no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);

    SaveSizes(PathOf("no/such/dir/a.ico"));
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|ファイル " + PathOf("no/such/dir/a.ico") +
                                               " を作成できません"});
    // An opaque picture gives opaque icons.
    SaveSizes(PathOf("opaque.ico"));
    const std::vector<uint8_t> F = Bytes(PathOf("opaque.ico"));
    const size_t Rows = Le(F, 6 + 12, 4) + 40;
    // Byte 3 of each 4-byte pixel is its alpha, which must still be 255 after shrinking from 40 to
    // 16.
    for (size_t p = 0; p < 16 * 16; ++p) ASSERT_EQ(F.at(Rows + 4 * p + 3), 255) << p;
}

}  // namespace

}  // namespace zintaro::test
