// Exporting an icon set from the window: the menu item, the export dialog's model with its
// kept choices, and the square's transparency past the picture.
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "FormMainFixture.h"
#include "IconSetExport.h"

namespace zintaro::test {

namespace {

// Stands in for the dialog: a runner set on TIconSetExport receives the model, and the test's
// answer changes it and returns whether to write. The menu item, the model and the writing behind
// them run as in the program.
class ExportIconSetTest : public FormMainTest {
protected:
    void TearDown() override
    {
        // The runner is static and holds a pointer to this fixture, so it must be gone before the
        // fixture is.
        TIconSetExport::SetRunner(nullptr);
        FormMainTest::TearDown();
    }
    // Coordinates are those of ImageSrc and may lie outside the picture, also below zero; the
    // tests use this to get squares that reach past its edge.
    void Drag(int X0, int Y0, int X1, int Y1)
    {
        Application->RunHandler([&] {
            Form->ImageSrc->MouseDown(mbLeft, ssLeft, X0, Y0);
            Form->ImageSrc->MouseMove(ssLeft, X1, Y1);
            Form->ImageSrc->MouseUp(mbLeft, 0, X1, Y1);
        });
    }
    // File > Export icon set, the dialog answered by Answer (false cancels).
    void Export(std::function<bool(TIconSetExport&)> Answer)
    {
        // Answer is captured by value because the runner stays installed after Export returns.
        TIconSetExport::SetRunner([this, Answer](TIconSetExport& E) {
            ++ExportRuns;
            return Answer(E);
        });
        Application->RunHandler([this] {
            // Opening the File menu brings the enabled state up to date. The item is clicked only
            // if enabled, so a disabled one shows as ExportRuns not rising.
            Form->miFile->Click();
            if (Form->miExportIconSet->GetEnabled()) Form->miExportIconSet->Click();
        });
    }
    // Counts showings of the dialog, cancelled ones included, not sets written.
    int ExportRuns = 0;
};

std::vector<uint8_t> Bytes(const std::string& Path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // not an error.
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads a 32-bit little-endian number; bytes 16 01 00 00 in hex give 0x116, or 278. The top byte
// is widened before its shift, since 0x80 or more moved up by 24 does not fit an int. A short file
// makes at() throw instead of being read past its end.
uint32_t Le(const std::vector<uint8_t>& F, size_t At)
{
    return F.at(At) | F.at(At + 1) << 8 | F.at(At + 2) << 16 | uint32_t(F.at(At + 3)) << 24;
}

// Finds the preset by kind, so the tests do not depend on the order of the list; -1 if there is
// none.
int PresetIndex(TIconSetKind Kind)
{
    for (size_t i = 0; i < IconPresets().size(); ++i)
        if (IconPresets()[i].Kind == Kind) return int(i);
    return -1;
}

// Checks only Size among the preset's sizes.
void Only(TIconSetExport& E, int Size)
{
    // Sets each item either way, which also clears what an earlier showing left checked. A size
    // missing from the list leaves nothing checked.
    for (size_t i = 0; i < E.GetSizeItems().size(); ++i)
        E.SetSizeChecked(int(i), E.GetSizeItems()[i].Size == Size);
}

TEST_F(ExportIconSetTest, EnabledWithSaveWritesTheChosenSetAndKeepsTheChoices)
{
    // No picture is open yet. The answer would accept, so a dialog shown by mistake would be
    // counted.
    Export([](TIconSetExport&) { return true; });
    EXPECT_FALSE(Form->miExportIconSet->GetEnabled());
    EXPECT_EQ(ExportRuns, 0);

    Pattern(64, 64)->SaveToFile(PathOf("pic.bmp"));
    Form->OpenPicture(PathOf("pic.bmp"));
    Drag(0, 0, 64, 64);
    Export([](TIconSetExport&) { return false; });
    EXPECT_TRUE(Form->miExportIconSet->GetEnabled());
    EXPECT_EQ(ExportRuns, 1);
    // The one entry is pic.bmp itself: a cancelled dialog has written nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);

    // The first showing: Windows, every size, an output name beside the picture.
    Export([this](TIconSetExport& E) {
        EXPECT_EQ(E.GetPreset().Kind, TIconSetKind::Windows);
        EXPECT_EQ(E.GetOutName(), PathOf("pic.ico"));
        EXPECT_EQ(E.GetName(), "pic");
        EXPECT_EQ(E.GetSizeItems().size(), 8u);
        E.SetPresetIndex(PresetIndex(TIconSetKind::Linux));
        // The name follows the preset: a single .ico for Windows, a folder for Linux.
        EXPECT_EQ(E.GetOutName(), PathOf("pic-hicolor"));
        // Only has to come first, because it unchecks the 16 at index 0 that the next call checks
        // again. The result is 16 and 22, as the next showing confirms.
        Only(E, 22);
        E.SetSizeChecked(0, true);  // 16 too
        E.SetMargin(40);            // clamped
        E.SetName("app");
        return true;
    });
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    for (const char* File : {"16x16/apps/app.png", "22x22/apps/app.png"})
        EXPECT_EQ(std::memcmp(Bytes(PathOf(std::string("pic-hicolor/") + File)).data(), "\x89PNG", 4), 0)
            << File;
    // A size left unchecked gets no folder.
    EXPECT_FALSE(fs::exists(PathOf("pic-hicolor/24x24")));

    // The next showing starts where the last one ended.
    Export([](TIconSetExport& E) {
        EXPECT_EQ(E.GetPreset().Kind, TIconSetKind::Linux);
        // The 40 asked for was cut to 25, and the cut value is the one kept.
        EXPECT_EQ(E.GetOptions().Margin, 25);
        std::vector<int> Checked;
        for (const auto& Item : E.GetSizeItems())
            if (Item.Checked) Checked.push_back(Item.Size);
        EXPECT_EQ(Checked, (std::vector<int>{16, 22}));
        return false;
    });
    // Cancelled, written, cancelled; the attempt without a picture is not among them.
    EXPECT_EQ(ExportRuns, 3);
}

TEST_F(ExportIconSetTest, PastThePictureTheSetIsTransparentWhileThePreviewStaysWhite)
{
    // A 40x40 opaque picture; squares of 40 reaching 20 pixels past it, forwards and mirrored.
    struct TCase {
        int X1, Y1;
        std::function<bool(int, int)> Inside;
    };
    // Both drags start at (20, 20). The first runs to 60, past the right edge at 40; the second
    // runs left to -20, past the left edge. The leftward square comes out mirrored, its first
    // column being the one at the start of the drag, so in both the picture fills x < 20 and y <
    // 20.
    const TCase Cases[] = {
        {60, 60, [](int x, int y) { return x < 20 && y < 20; }},
        {-20, 60, [](int x, int y) { return x < 20 && y < 20; }},
    };
    for (const TCase& C : Cases) {
        Pattern(40, 40)->SaveToFile(PathOf("pic.bmp"));
        Form->OpenPicture(PathOf("pic.bmp"));
        Drag(20, 20, C.X1, C.Y1);
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        // The 8-bit preview keeps white where the square leaves the picture (as near as its
        // palette comes).
        const TColor Corner = Form->ImageIcon->GetPicture()->GetBitmap()->GetCanvas()->GetPixel(31, 31);
        // Takes the three colour bytes in turn; from 0xF8 (248) up passes as white.
        for (int Shift : {0, 8, 16}) EXPECT_GE((Corner >> Shift) & 0xFF, 0xF8) << Corner;
        // Opening another picture cuts the square out; its transparency stays.
        for (bool Reopen : {false, true}) {
            // No new drag follows, so the second export has to work from the square kept from the
            // picture before.
            if (Reopen) {
                Pattern(8, 8)->SaveToFile(PathOf("other.bmp"));
                Form->OpenPicture(PathOf("other.bmp"));
            }
            Export([this](TIconSetExport& E) {
                E.SetPresetIndex(PresetIndex(TIconSetKind::Windows));
                // A single size means a single image in the file, so its directory entry is the
                // first one.
                Only(E, 40);
                E.SetOutName(PathOf("out.ico"));
                return true;
            });
            ASSERT_TRUE(Errors.empty()) << Errors[0];
            const std::vector<uint8_t> F = Bytes(PathOf("out.ico"));
            // An ICO starts with a 6-byte header, and the first directory entry holds its image's
            // offset 12 bytes in, so it is read at 18. The 40 bytes skipped after it are the
            // bitmap header.
            const size_t Rows = Le(F, 6 + 12) + 40;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(F.at(Rows + (size_t(39 - y) * 40 + x) * 4 + 3), C.Inside(x, y) ? 255 : 0)
                        << x << "," << y << " reopened " << Reopen << " to " << C.X1;
        }
    }
}

TEST_F(ExportIconSetTest, TheProgramOpensTheIconsItWrote)
{
    // A square reaching past a 40x40 picture: its largest image opens with that part clear,
    // and a new set can be made from it.
    Pattern(40, 40)->SaveToFile(PathOf("pic.bmp"));
    Form->OpenPicture(PathOf("pic.bmp"));
    Drag(20, 20, 60, 60);
    // Side is the width of the largest image in each set, the one expected to open.
    for (const auto& [Kind, Name, Side] : {std::tuple{TIconSetKind::Windows, "out.ico", 256},
                                           std::tuple{TIconSetKind::MacOS, "out.icns", 1024},
                                           std::tuple{TIconSetKind::Custom, "small.ico", 48}}) {
        SCOPED_TRACE(Name);
        // Kind and Name are copied under their own names because C++17 does not let a lambda
        // capture structured bindings directly.
        Export([&, Kind = Kind, Name = Name](TIconSetExport& E) {
            E.SetPresetIndex(PresetIndex(Kind));
            if (Kind == TIconSetKind::Custom) {
                Only(E, 48);
                // Storage is set by index, so the 48 is looked up first. Bmp makes this case read
                // back an uncompressed image.
                for (size_t i = 0; i < E.GetSizeItems().size(); ++i)
                    if (E.GetSizeItems()[i].Size == 48) E.SetSizeStorage(int(i), TIconStorage::Bmp);
            }
            E.SetOutName(PathOf(Name));
            return true;
        });
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        Application->RunHandler([&, Name = Name] { Form->OpenPicture(PathOf(Name)); });
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        EXPECT_EQ(SrcBitmap()->GetWidth(), Side);
        ASSERT_TRUE(Form->AlphaCopy);
        // The picture fills the first half of each side. With Side 256, (64, 64) lies inside it
        // and must be opaque, while (255, 255) lies past it and must be clear.
        EXPECT_EQ(Form->AlphaCopy->GetCanvas()->GetPixel(Side / 4, Side / 4) & 0xFF, 255);
        EXPECT_EQ(Form->AlphaCopy->GetCanvas()->GetPixel(Side - 1, Side - 1) & 0xFF, 0);
        // Opening the icon replaced the picture, so the original and its square are set up again
        // for the next kind.
        Pattern(40, 40)->SaveToFile(PathOf("pic.bmp"));
        Form->OpenPicture(PathOf("pic.bmp"));
        Drag(20, 20, 60, 60);
    }
}

TEST_F(ExportIconSetTest, LargerSizesFollowTheMethodAndThePreviewShowsWhatIsWritten)
{
    // A 4x4 picture of distinct pixels enlarged to 16: blocks of 4 under nearest neighbour.
    Pattern(4, 4)->SaveToFile(PathOf("tiny.bmp"));
    Form->OpenPicture(PathOf("tiny.bmp"));
    Drag(0, 0, 4, 4);
    std::unique_ptr<TBitmap> Source = Pattern(4, 4);
    for (bool Nearest : {true, false}) {
        Application->RunHandler([&] { (Nearest ? Form->miMethod2 : Form->miMethod3)->Click(); });
        Export([&](TIconSetExport& E) {
            E.SetPresetIndex(PresetIndex(TIconSetKind::Custom));
            Only(E, 16);
            const std::vector<TIconImage>& Preview = E.GetPreview();
            // EXPECT and not ASSERT, here and in the other answers: a failing ASSERT returns
            // without a value, which a lambda returning bool cannot do.
            EXPECT_EQ(Preview.size(), 1u);
            int Exact = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Four bytes a pixel with blue first, hence the order 2, 1, 0 for Rgb.
                    const uint8_t* P = Preview[0].Pixels.data() + (size_t(y) * 16 + x) * 4;
                    // Dividing by 4 finds the source pixel of a block: (5, 9) comes from (1, 2).
                    // Under nearest neighbour all 16 * 16 = 256 agree; the averaging method must
                    // blend at least one.
                    Exact += Rgb(P[2], P[1], P[0]) == Source->GetCanvas()->GetPixel(x / 4, y / 4);
                }
            if (Nearest)
                EXPECT_EQ(Exact, 256);
            else
                EXPECT_LT(Exact, 256);
            // On the checkerboard an opaque image shows as it is.
            std::unique_ptr<TBitmap> Shown = TIconSetExport::OnCheckerboard(Preview[0]);
            // The offset of (5, 9) is (9 * 16 + 5) * 4 = 596, with blue at 596 and red at 598.
            EXPECT_EQ(Shown->GetCanvas()->GetPixel(5, 9),
                      Rgb(Preview[0].Pixels[(9 * 16 + 5) * 4 + 2], Preview[0].Pixels[(9 * 16 + 5) * 4 + 1],
                          Preview[0].Pixels[(9 * 16 + 5) * 4]));
            // Cancelled, since only the preview is of interest here.
            return false;
        });
    }
}

TEST_F(ExportIconSetTest, ChoicesTheDialogRefuses)
{
    Pattern(32, 32)->SaveToFile(PathOf("pic.bmp"));
    Form->OpenPicture(PathOf("pic.bmp"));
    Drag(0, 0, 32, 32);
    Export([](TIconSetExport& E) {
        // With no size left there is nothing to render, so the preview is empty as well as the
        // error set.
        for (size_t i = 0; i < E.GetSizeItems().size(); ++i) E.SetSizeChecked(int(i), false);
        EXPECT_EQ(E.GetError(), "サイズを一つ以上選んでください");
        EXPECT_TRUE(E.GetPreview().empty());
        E.SetPresetIndex(PresetIndex(TIconSetKind::Custom));
        // 7 and 1025 lie just outside the accepted range; 8 and 1024, added below, are its ends.
        EXPECT_THROW(E.AddCustomSize(7), EInvalidGraphic);
        EXPECT_THROW(E.AddCustomSize(1025), EInvalidGraphic);
        E.AddCustomSize(1024);
        E.AddCustomSize(8);
        // Added last but found first: the list is kept in order of size.
        EXPECT_EQ(E.GetSizeItems().front().Size, 8);
        EXPECT_EQ(E.GetSizeItems().back().Size, 1024);
        EXPECT_EQ(E.GetSizeItems().back().Storage, TIconStorage::Png);
        E.SetOutName("");
        EXPECT_EQ(E.GetError(), "書き出す先の名前を入力してください");
        return true;  // written anyway: the error box says why not
    });
    // Exactly one box, with the same text GetError gave inside the dialog.
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|書き出す先の名前を入力してください"});
}

}  // namespace

}  // namespace zintaro::test
