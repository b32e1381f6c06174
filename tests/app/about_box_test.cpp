/*
 * Opens the About box from the main form's menu and checks its captions, icon, link and ways of
 * closing. A test builds a small ELF file with the version strings and icon it wants, names it as
 * the program's executable and calls About. The modal runner then stands in for the user: it
 * copies what the box shows into Shown and calls Answer, since the box is gone once About returns.
 * Other tests make the box directly, to see its modal result or to send mouse events to its link.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../platform/ElfBuilder.h"
#include "../platform/IcoBuilder.h"
#include "AboutBox.h"
#include "FormMainFixture.h"
#include "Icon.h"
#include "ShellApi.h"
#include "VersionResource.h"

namespace zintaro::test {

namespace {

// What the About box showed while it was open.
struct TShown {
    std::string Product, Version, Copyright, Link;
    std::string IconClass;
    int IconWidth = 0;
    TColor IconPixel = -1;
    size_t ErrorsBefore = 0;
};

// Adds to the main form's fixture a modal runner that records the box and a shell runner that
// records what would be opened. Shown is kept between About calls in one test, and IconPixel is
// written only for a non-empty icon, so it can hold an earlier value.
class AboutBoxTest : public FormMainTest {
protected:
    void SetUp() override
    {
        // The base makes the form and its recorders, which the runners below rely on.
        FormMainTest::SetUp();
        TForm::SetModalRunner([this](TForm& F) {
            auto* Box = dynamic_cast<TFormAboutBox*>(&F);
            // A failed assertion leaves only this runner; the test goes on with Shown unfilled.
            ASSERT_NE(Box, nullptr);
            ASSERT_EQ(Box, FormAboutBox);
            ASSERT_TRUE(Box->GetModal());
            Shown.Product = Box->ProductNameLabel->GetCaption();
            Shown.Version = Box->VersionLabel->GetCaption();
            Shown.Copyright = Box->CopyrightLabel->GetCaption();
            Shown.Link = Box->HyperLabel1->GetCaption();
            TGraphic* G = Box->ProgramIcon->GetPicture()->GetGraphic();
            Shown.IconClass = G ? G->ClassName() : "";
            Shown.IconWidth = G ? G->GetWidth() : 0;
            if (G && !G->GetEmpty()) {
                // The graphic may be an icon, so it is copied into a bitmap to read a pixel
                // through the canvas.
                TBitmap B;
                B.Assign(G);
                Shown.IconPixel = B.GetCanvas()->GetPixel(5, 5);
            }
            // Counted while the box is open, which tells an error raised before it from one raised
            // later.
            Shown.ErrorsBefore = Errors.size();
            if (Answer) Answer(*Box);
        });
        SetShellExecuteRunner([this](const std::string& Operation, const std::string& File) {
            Opened.push_back(Operation + "|" + File);
            return true;
        });
    }
    void TearDown() override
    {
        Application->SetExeName("");
        TForm::SetModalRunner(nullptr);
        SetShellExecuteRunner(nullptr);
        FormMainTest::TearDown();
    }
    // An executable-like file with a version block of these strings and, if given, an icon.
    std::string Exe(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Strings,
                    const std::vector<uint8_t>& Icon = {})
    {
        // The version block is always present, and the icon section only when Icon has bytes, so
        // one helper serves the tests with and without an icon.
        std::vector<elftest::Section> Sections{
            {VersionSectionName, MakeVersionResource(0x0411, 0x03A4, Strings)}};
        if (!Icon.empty()) Sections.push_back({IconSectionName, Icon});
        const std::vector<uint8_t> Elf = elftest::Build(Sections);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(PathOf(Name), std::ios::binary)
            .write(reinterpret_cast<const char*>(Elf.data()), Elf.size());
        return PathOf(Name);
    }
    void About()
    {
        // Counted before the click, so that a box left among the form's components would show as a
        // difference.
        const int Components = Form->GetComponentCount();
        Application->RunHandler([this] { Form->miAbout->Click(); });
        // Freed when it closed.
        EXPECT_EQ(FormAboutBox, nullptr);
        EXPECT_EQ(Form->GetComponentCount(), Components);
    }

    TShown Shown;
    // Hides the base's Answer, the file name for the open dialog; code in this class that says
    // Answer means this function. When empty, the box is shown without any action.
    std::function<void(TFormAboutBox&)> Answer;
    std::vector<std::string> Opened;
};

TEST_F(AboutBoxTest, ShowsTheExecutablesVersionBlockAndIcon)
{
    Application->SetExeName(
        Exe("zintaro",
            {{"ProductName", "Zintaro"}, {"LegalCopyright", "  (C) 2026 作者 "}, {"FileVersion", "1.0.2.7"}},
            icotest::Ico32(0x30, 0x60, 0x90)));
    TModalResult Result = mrNone;
    Answer = [&Result](TFormAboutBox& Box) {
        Box.OKButton->Click();
        // Read right after the click, while the box still exists.
        Result = Box.GetModalResult();
    };
    About();
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(Shown.Product, "Zintaro");
    EXPECT_EQ(Shown.Version, "1.0.2(build 7)");
    // The blanks around the stored notice are trimmed.
    EXPECT_EQ(Shown.Copyright, "(C) 2026 作者");
    EXPECT_EQ(Shown.Link, MakerWebAddress);
    EXPECT_EQ(Shown.IconClass, "TIcon");
    EXPECT_EQ(Shown.IconWidth, 32);
    // Ico32 was given 0x30, 0x60, 0x90 and the pixel reads back with red 0x90 and blue 0x30, so
    // its arguments run blue, green, red.
    EXPECT_EQ(Shown.IconPixel, Rgb(0x90, 0x60, 0x30));
    EXPECT_EQ(Result, mrOk);
}

TEST_F(AboutBoxTest, VersionCaptionFromTheFourParts)
{
    // The cases fix how the text is cut: parts end at dots and lose their blanks, a missing part
    // leaves its place empty, a part longer than ten characters keeps its first ten (20260101123
    // becomes 2026010112), and a fifth part is dropped.
    const std::pair<const char*, const char*> Cases[] = {
        {"1.0.2.7", "1.0.2(build 7)"},
        {"1.2", "1.2.(build )"},
        {" 1 . 0 . 2 . 7 ", "1.0.2(build 7)"},
        {"20260101123.4.5.6789012345678", "2026010112.4.5(build 6789012345)"},
        {"1.2.3.4.5", "1.2.3(build 4)"},
    };
    int i = 0;
    for (const auto& [FileVersion, Caption] : Cases) {
        // Each case gets a file of its own, v0 to v4.
        Application->SetExeName(
            Exe("v" + std::to_string(i++),
                {{"ProductName", "Z"}, {"LegalCopyright", "C"}, {"FileVersion", FileVersion}}));
        About();
        EXPECT_EQ(Shown.Version, Caption) << FileVersion;
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(AboutBoxTest, WithoutAVersionBlockTheErrorComesFirstThenTheStoredCaptions)
{
    // This test program carries no version block.
    Application->SetExeName("");
    About();
    ASSERT_EQ(Errors, std::vector<std::string>{"Zintaro|バージョン情報が取得できません."});
    // One error was already recorded when the box came up, so the message precedes it.
    EXPECT_EQ(Shown.ErrorsBefore, 1u);
    EXPECT_EQ(Shown.Product, "Product Name");
    EXPECT_EQ(Shown.Version, "VersionLabel");
    EXPECT_EQ(Shown.Copyright, "CopyrightLabel");
    // The stored bitmap stays.
    EXPECT_EQ(Shown.IconClass, "TBitmap");
    EXPECT_EQ(Shown.IconWidth, 32);
}

TEST_F(AboutBoxTest, AMissingStringStopsAtThatCaption)
{
    // No legal notice: the product name is set, the rest stays as stored.
    Application->SetExeName(Exe("partial", {{"ProductName", "Zintaro"}, {"FileVersion", "1.2.3.4"}}));
    About();
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|バージョン情報が取得できません."});
    EXPECT_EQ(Shown.Product, "Zintaro");
    EXPECT_EQ(Shown.Copyright, "CopyrightLabel");
    // The file does have a FileVersion, yet the stored caption stands: the notice is looked up
    // before the version, and its absence ends the filling.
    EXPECT_EQ(Shown.Version, "VersionLabel");
    EXPECT_EQ(Shown.IconClass, "TBitmap");
}

TEST_F(AboutBoxTest, AnExecutableWithoutAnIconShowsAnEmptyIcon)
{
    Application->SetExeName(
        Exe("noicon", {{"ProductName", "Z"}, {"LegalCopyright", "C"}, {"FileVersion", "1"}}));
    About();
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(Shown.Version, "1..(build )");
    // An icon object without an image still replaces the stored bitmap, unlike when a version
    // string is missing.
    EXPECT_EQ(Shown.IconClass, "TIcon");
    EXPECT_EQ(Shown.IconWidth, 0);
}

TEST_F(AboutBoxTest, EveryWayOutEndsTheModalRunWithItsResult)
{
    struct Case {
        const char* What;
        std::function<void(TFormAboutBox&)> Do;
        TModalResult Expected;
    } Cases[] = {
        {"OK button", [](TFormAboutBox& B) { B.OKButton->Click(); }, mrOk},
        {"close box", [](TFormAboutBox& B) { B.Close(); }, mrCancel},
        {"nothing", [](TFormAboutBox&) {}, mrCancel},
    };
    // Each round replaces the fixture's modal runner, so nothing is recorded in Shown here.
    // Leaving the runner without any action must also end as a cancel.
    for (const Case& C : Cases) {
        auto Box = std::make_unique<TFormAboutBox>(Form.get());
        // ShowModal directly, to see its result.
        TForm::SetModalRunner([&](TForm& F) { C.Do(static_cast<TFormAboutBox&>(F)); });
        const TModalResult Result = Box->ShowModal();
        EXPECT_EQ(Result, C.Expected) << C.What;
        EXPECT_FALSE(Box->GetModal()) << C.What;
        EXPECT_FALSE(Box->GetVisible()) << C.What;
    }
}

TEST_F(AboutBoxTest, HyperLabelTurnsRedUnderTheMouseAndOpensItsAddressWhenClicked)
{
    TFormAboutBox Box(Form.get());
    THyperLabel* Link = Box.HyperLabel1;
    EXPECT_EQ(Link->GetFont().Color, clBlue);
    EXPECT_EQ(Link->GetFont().Style, fsUnderline);
    EXPECT_EQ(Link->GetCursor(), crHandPoint);
    Link->MouseEnter();
    EXPECT_EQ(Link->GetFont().Color, clRed);
    EXPECT_EQ(Link->GetFont().Style, fsUnderline);
    Link->MouseLeave();
    EXPECT_EQ(Link->GetFont().Color, clBlue);

    // A left press and release on the label clicks; one that ends outside it, or another
    // button, does not. The label's own OnClick runs first.
    std::vector<std::string> Order;
    Link->OnClick = [&](TObject*) { Order.push_back("OnClick"); };
    SetShellExecuteRunner([&](const std::string& Operation, const std::string& File) {
        Order.push_back("open " + Operation + "|" + File);
        return false;  // a failure changes nothing
    });
    // The press lands on the label but the release at x = 200 falls outside it, so there is no
    // click.
    Link->MouseDown(mbLeft, ssLeft, 3, 3);
    Link->MouseUp(mbLeft, 0, 200, 3);
    Link->MouseDown(mbRight, ssRight, 3, 3);
    Link->MouseUp(mbRight, 0, 3, 3);
    EXPECT_TRUE(Order.empty());
    // The release is a pixel away from the press but still on the label, which is enough for a
    // click.
    Link->MouseDown(mbLeft, ssLeft, 3, 3);
    Link->MouseUp(mbLeft, 0, 4, 4);
    EXPECT_EQ(Order, (std::vector<std::string>{"OnClick", std::string("open |") + MakerWebAddress}));
}

TEST_F(AboutBoxTest, AFailingCreationHandlerIsReportedAndTheFormStays)
{
    struct TFailing : TForm {
        explicit TFailing(TComponent* Owner) : TForm(Owner)
        {
            // Set inside the constructor, before DoCreate runs the handler. The exception must end
            // up in the error box and not leave the constructor, or F would never exist.
            OnCreate = [](TObject*) { throw Exception("失敗"); };
            DoCreate();
        }
    };
    TFailing F(Form.get());
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|失敗"});
}

}  // namespace

}  // namespace zintaro::test
