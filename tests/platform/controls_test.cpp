/*
 * Checks the models behind menus, scroll boxes, images, dialogs and the application object.
 * RecordingView stands in for a view and notes what a model reports; runner functions stand in for
 * message boxes and dialogs and store the text or fill in an answer. Fixtures build a small tree
 * of components under one owner, and the tests act on it and read back state, clicks or
 * notifications. The application object and the runners outlive a single test, so handlers that
 * refer to a test's own variables are taken away at its end. One test starts a copy of the program
 * as a second process.
 */
#include "Controls.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "Menus.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

// Records what a model tells its view.
struct RecordingView : TModelView {
    int Changes = 0;
    std::vector<TRect> Invalidated;
    bool Destroyed = false;
    void ModelChanged() override { ++Changes; }
    void ModelInvalidated(const TRect& R) override { Invalidated.push_back(R); }
    void ModelDestroyed() override { Destroyed = true; }
};

// Error box and message box captured for the length of a test.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application->SetTitle("Zintaro");
        // The stored function captures this, the fixture of one test, so TearDown has to remove it
        // before that object is gone.
        Application->SetErrorBoxRunner(
            [this](const std::string& C, const std::string& T) { Errors.push_back(C + "|" + T); });
        SetShowMessageRunner(
            [this](const std::string& C, const std::string& T) { Messages.push_back(C + "|" + T); });
    }
    void TearDown() override
    {
        Application->SetErrorBoxRunner(nullptr);
        SetShowMessageRunner(nullptr);
        TOpenDialog::SetRunner(nullptr);
    }
    std::vector<std::string> Errors, Messages;
};

TEST(ShortCutTest, ValuesAndText)
{
    // The key code is in the low byte and Ctrl adds 0x4000: 'O' is 79, and 79 + 16384 = 16463.
    EXPECT_EQ(ShortCut('O', ssCtrl), 16463);
    EXPECT_EQ(ShortCut('S', ssCtrl), 16467);
    EXPECT_EQ(ShortCutToText(ShortCut('O', ssCtrl)), "Ctrl+O");
    EXPECT_EQ(ShortCutToText(ShortCut(0x70, ssShift | ssAlt)), "Shift+Alt+F1");
    EXPECT_EQ(ShortCutToText(scNone), "");
}

// A File menu with two items, one disabled, and a submenu with a shortcut two levels down.
struct MenuFixture {
    // Members are initialised in the order declared. Add uses Owner and the parent item, so Owner
    // stays first and each item follows its parent.
    TComponent Owner{nullptr};
    TMainMenu* Menu = Owner.CreateComponent<TMainMenu>("Menu");
    TMenuItem* File = Add("File", Menu->GetItems());
    TMenuItem* Open = Add("Open", File);
    TMenuItem* Save = Add("Save", File);
    TMenuItem* Sub = Add("Sub", File);
    TMenuItem* Deep = Add("Deep", Sub);
    std::vector<std::string> Clicks;

    MenuFixture()
    {
        Open->SetShortCut(ShortCut('O', ssCtrl));
        Save->SetShortCut(ShortCut('S', ssCtrl));
        Deep->SetShortCut(ShortCut('D', ssCtrl));
        Save->SetEnabled(false);
        // The handlers keep the address of this fixture, so it must not be copied or moved once
        // built.
        for (TMenuItem* I : {File, Open, Save, Sub, Deep})
            I->OnClick = [this, I](TObject* Sender) {
                EXPECT_EQ(Sender, I);
                Clicks.push_back(I->GetName());
            };
    }
    TMenuItem* Add(const char* Name, TMenuItem* Parent)
    {
        TMenuItem* I = Owner.CreateComponent<TMenuItem>(Name);
        Parent->Add(I);
        return I;
    }
};

TEST(MenuTest, ShortCutClicksParentsFromTheTopThenTheEnabledItem)
{
    MenuFixture M;
    // Ctrl+D belongs to Deep, which lies below File and Sub. The handlers run from the outermost
    // parent inwards, so a parent can prepare its items before one is clicked.
    EXPECT_TRUE(M.Menu->DispatchShortCut(ShortCut('D', ssCtrl)));
    EXPECT_EQ(M.Clicks, (std::vector<std::string>{"File", "Sub", "Deep"}));

    // A disabled item: its parents are clicked, the item is not.
    M.Clicks.clear();
    // True says that the shortcut belongs to an item of this menu, not that the item ran.
    EXPECT_TRUE(M.Menu->DispatchShortCut(ShortCut('S', ssCtrl)));
    EXPECT_EQ(M.Clicks, (std::vector<std::string>{"File"}));

    // The parent's handler may enable the item; that counts for the same shortcut.
    M.File->OnClick = [&](TObject*) { M.Save->SetEnabled(true); };
    M.Clicks.clear();
    // File's new handler records nothing, so only Save appears. Save is enabled during this very
    // dispatch, so its state has to be tested after its parents were clicked, not when it is
    // found.
    EXPECT_TRUE(M.Menu->DispatchShortCut(ShortCut('S', ssCtrl)));
    EXPECT_EQ(M.Clicks, (std::vector<std::string>{"Save"}));

    M.Clicks.clear();
    EXPECT_FALSE(M.Menu->DispatchShortCut(ShortCut('Q', ssCtrl)));
    // File and Sub were given no shortcut, and scNone must not match them.
    EXPECT_FALSE(M.Menu->DispatchShortCut(scNone));
    EXPECT_TRUE(M.Clicks.empty());
}

TEST(MenuTest, ClickRunsOnlyEnabledItems)
{
    MenuFixture M;
    M.Save->Click();
    M.Open->Click();
    EXPECT_EQ(M.Clicks, (std::vector<std::string>{"Open"}));
}

TEST(MenuTest, RadioItemUnchecksItsGroupOnly)
{
    MenuFixture M;
    std::vector<TMenuItem*> Group, Other;
    for (int i = 0; i < 3; ++i) Group.push_back(M.Add("g", M.Sub));
    for (int i = 0; i < 2; ++i) Other.push_back(M.Add("o", M.Sub));
    for (TMenuItem* I : Group) I->SetRadioItem(true), I->SetGroupIndex(1);
    Other[0]->SetRadioItem(true);
    Other[0]->SetGroupIndex(2);  // another group
    Other[1]->SetGroupIndex(1);  // same group index, but not a radio item
    Other[0]->SetChecked(true);
    Other[1]->SetChecked(true);

    // Two items of the group are checked in turn. The second call must clear Group[2], but neither
    // Other[0], whose group differs, nor Other[1], which is no radio item.
    Group[2]->SetChecked(true);
    Group[0]->SetChecked(true);
    EXPECT_TRUE(Group[0]->GetChecked());
    EXPECT_FALSE(Group[1]->GetChecked());
    EXPECT_FALSE(Group[2]->GetChecked());
    EXPECT_TRUE(Other[0]->GetChecked());
    EXPECT_TRUE(Other[1]->GetChecked());

    // Unchecking leaves the others alone.
    Group[0]->SetChecked(false);
    EXPECT_FALSE(Group[1]->GetChecked() || Group[2]->GetChecked());
}

TEST(MenuTest, ViewHearsStateChangesAndDestruction)
{
    MenuFixture M;
    RecordingView V;
    M.Save->SetView(&V);
    M.Save->SetEnabled(true);
    M.Save->SetChecked(true);
    // The fixture left Save disabled, so both calls really change something, and each is reported
    // once.
    EXPECT_EQ(V.Changes, 2);
    M.Owner.FreeComponent(M.Save);
    EXPECT_TRUE(V.Destroyed);
    // File held Open, Save and Sub. Freeing Save has to take it out of its parent too, or File
    // would keep a pointer to a dead item.
    EXPECT_EQ(M.File->GetCount(), 2);
}

// A scroll box 592 x 292 (2-pixel border, 17-pixel bars) with one child at the origin.
struct ScrollFixture {
    TComponent Owner{nullptr};
    TScrollBox* Box = Owner.CreateComponent<TScrollBox>("Box");
    TImage* Child = Owner.CreateComponent<TImage>("Child");
    ScrollFixture(int W, int H)
    {
        Box->SetBounds(0, 43, 592, 292);
        Child->SetParent(Box);
        Child->SetBounds(0, 0, W, H);
    }
};

TEST(ScrollBoxTest, RangeAndPageFollowContentAndBars)
{
    struct Case {
        int W, H;
        int PageW, PageH, MaxX, MaxY;
    };
    // At 580 x 1000 the height exceeds 288, so a vertical bar appears and leaves 571 columns. Now
    // 580 does not fit either, and the horizontal bar leaves 271 rows: the maxima are 580 - 571 =
    // 9 and 1000 - 271 = 729. Content that fits has a maximum of 0, not a negative one.
    const Case Cases[] = {
        {100, 100, 588, 288, 0, 0},     // fits: no bars
        {1000, 100, 588, 271, 412, 0},  // horizontal bar takes 17 rows
        {100, 1000, 571, 288, 0, 712},  // vertical bar takes 17 columns
        {580, 1000, 571, 271, 9, 729},  // the vertical bar makes the width overflow too
        {2000, 1500, 571, 271, 1429, 1229},
    };
    for (const Case& C : Cases) {
        ScrollFixture F(C.W, C.H);
        SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H));
        EXPECT_EQ(F.Box->GetHorzScrollBar()->GetRange(), C.W);
        EXPECT_EQ(F.Box->GetVertScrollBar()->GetRange(), C.H);
        EXPECT_EQ(F.Box->GetHorzScrollBar()->GetPageSize(), C.PageW);
        EXPECT_EQ(F.Box->GetVertScrollBar()->GetPageSize(), C.PageH);
        EXPECT_EQ(F.Box->GetHorzScrollBar()->GetMaxPosition(), C.MaxX);
        EXPECT_EQ(F.Box->GetVertScrollBar()->GetMaxPosition(), C.MaxY);
    }
}

TEST(ScrollBoxTest, PositionIsClampedAndMovesTheContentByTheDifference)
{
    ScrollFixture F(1000, 500);
    TControlScrollBar* H = F.Box->GetHorzScrollBar();
    TControlScrollBar* V = F.Box->GetVertScrollBar();
    ASSERT_EQ(H->GetMaxPosition(), 1000 - 571);
    ASSERT_EQ(V->GetMaxPosition(), 500 - 271);

    H->SetPosition(100);
    EXPECT_EQ(H->GetPosition(), 100);
    EXPECT_EQ(F.Child->GetLeft(), -100);
    H->SetPosition(H->GetPosition() - (-30));  // a drag 30 pixels to the left
    EXPECT_EQ(F.Child->GetLeft(), -130);
    H->SetPosition(5000);
    // The position stops at 1000 - 571, and the child moves by the 299 really gained, not by the
    // 4870 asked for.
    EXPECT_EQ(H->GetPosition(), 429);
    EXPECT_EQ(F.Child->GetLeft(), -429);
    H->SetPosition(-7);
    EXPECT_EQ(H->GetPosition(), 0);
    EXPECT_EQ(F.Child->GetLeft(), 0);
    V->SetPosition(229 + 1);
    EXPECT_EQ(V->GetPosition(), 229);
    EXPECT_EQ(F.Child->GetTop(), -229);

    // Content shrinking below the view takes the position back to 0 and the child along.
    F.Child->SetBounds(F.Child->GetLeft(), F.Child->GetTop(), 50, 50);
    // A height of 50 fits, so the largest position drops from 229 to 0. The child has to come down
    // by the same 229, or it would stay above the visible area with no way to scroll back.
    EXPECT_EQ(V->GetPosition(), 0);
    EXPECT_EQ(F.Child->GetTop(), 0);
    EXPECT_EQ(V->GetRange(), 50);
}

TEST(ScrollBoxTest, ViewportReportedByTheViewSetsThePage)
{
    ScrollFixture F(1000, 500);
    RecordingView View;
    F.Box->SetView(&View);
    F.Box->SetViewportSize(600, 400);
    // The reported size is used as it stands, with no border or bar taken off: 1000 - 600 = 400
    // and 500 - 400 = 100.
    EXPECT_EQ(F.Box->GetHorzScrollBar()->GetMaxPosition(), 400);
    EXPECT_EQ(F.Box->GetVertScrollBar()->GetMaxPosition(), 100);
    EXPECT_GT(View.Changes, 0);
    // View is declared after the fixture and so destroyed before it. Detaching it keeps the box
    // from reporting to a dead object.
    F.Box->SetView(nullptr);
}

TEST(ImageTest, CanvasOfAnEmptyPictureIsAWhiteBitmapOfTheControlSize)
{
    TComponent Owner(nullptr);
    TImage* Image = Owner.CreateComponent<TImage>("Image");
    EXPECT_EQ(Image->GetWidth(), 105);  // the control's default size
    Image->SetBounds(0, 0, 7, 5);
    TCanvas* Canvas = Image->GetCanvas();
    auto* Bitmap = dynamic_cast<TBitmap*>(Image->GetPicture()->GetGraphic());
    ASSERT_NE(Bitmap, nullptr);
    EXPECT_EQ(Bitmap->GetWidth(), 7);
    EXPECT_EQ(Bitmap->GetHeight(), 5);
    EXPECT_EQ(Bitmap->GetPixelFormat(), pfDevice);
    EXPECT_EQ(Canvas, Bitmap->GetCanvas());
    EXPECT_EQ(Canvas->GetPixel(6, 4), clWhite);
    // Later calls draw on the same bitmap.
    EXPECT_EQ(Image->GetCanvas(), Canvas);
}

TEST(ImageTest, AutoSizeTakesThePictureSizeAndTheViewHearsWhichPixelsChanged)
{
    TComponent Owner(nullptr);
    TImage* Image = Owner.CreateComponent<TImage>("Image");
    RecordingView View;
    Image->SetView(&View);
    Image->SetBounds(3, 4, 1, 1);
    Image->SetAutoSize(true);
    TBitmap Bitmap;
    Bitmap.SetSize(40, 30);
    Image->GetPicture()->GetBitmap()->Assign(&Bitmap);
    // Left and top stay put and only the size follows the picture: 3 + 40 = 43, 4 + 30 = 34.
    EXPECT_EQ(Image->GetBoundsRect(), Rect(3, 4, 43, 34));
    ASSERT_FALSE(View.Invalidated.empty());
    EXPECT_EQ(View.Invalidated.back(), Rect(0, 0, 40, 30));  // a new picture: all of it

    // Drawing on the canvas: just the pixels drawn, cut to the picture.
    struct Case {
        std::function<void(TCanvas*)> Draw;
        std::vector<TRect> Expected;
    };
    // The four strips of an outline do not overlap: top and bottom take the corners, and the sides
    // cover rows 2 to 8 between them. Of Rect(-5, 20, 50, 40) only the top row lies on the 40 x 30
    // picture, and a rectangle without width reports nothing. Swapped corners are reported in
    // order.
    const Case Cases[] = {
        {[](TCanvas* C) { C->DrawFocusRect(Rect(10, 10, 1, 1)); },  // the outline's four sides
         {Rect(1, 1, 10, 2), Rect(1, 9, 10, 10), Rect(1, 2, 2, 9), Rect(9, 2, 10, 9)}},
        {[](TCanvas* C) { C->DrawFocusRect(Rect(-5, 20, 50, 40)); }, {Rect(0, 20, 40, 21)}},
        {[](TCanvas* C) { C->DrawFocusRect(Rect(5, 5, 5, 20)); }, {}},
        {[](TCanvas* C) { C->SetPixel(39, 29, clBlack); }, {Rect(39, 29, 40, 30)}},
        {[](TCanvas* C) { C->FillRect(Rect(30, -4, 45, 3), clBlack); }, {Rect(30, 0, 40, 3)}},
        {[&Bitmap](TCanvas* C) { C->CopyRect(Rect(35, 25, 5, 5), Bitmap.GetCanvas(), Rect(0, 0, 4, 4)); },
         {Rect(5, 5, 35, 25)}},
    };
    for (const Case& C : Cases) {
        View.Invalidated.clear();
        C.Draw(Image->GetCanvas());
        EXPECT_EQ(View.Invalidated, C.Expected);
    }
    EXPECT_EQ(Image->GetCanvas()->GetChangedArea(), nullptr);  // only while reporting
    Image->SetView(nullptr);
}

// A copy of this test program runs the test again, removes its own file (as an upgrade
// does to a running program) and reads itself through its executable's name.
TEST(ApplicationExeName, StillLeadsToTheRunningProgramOnceItsFileIsRemoved)
{
    // The variable is set for the copy started below, which takes this branch and returns; the
    // first process goes past it.
    if (const char* Own = std::getenv("ZINTARO_REMOVED_EXE")) {
        ASSERT_EQ(::unlink(Own), 0);
        char Magic[4] = {};
        std::ifstream(Application->GetExeName(), std::ios::binary).read(Magic, 4);
        // These four bytes begin an ELF program. The literal is split because E is a hexadecimal
        // digit: in one piece, the escape \x7f would swallow it.
        EXPECT_EQ(std::string(Magic, 4),
                  "\x7f"
                  "ELF");
        return;
    }
    TempDir Dir;
    const std::string Copy = Dir.File("copy");
    std::filesystem::copy_file("/proc/self/exe", Copy);
    std::filesystem::permissions(Copy, std::filesystem::perms::owner_all);
    const std::string Command = "ZINTARO_REMOVED_EXE='" + Copy + "' '" + Copy +
                                "' --gtest_filter=ApplicationExeName.* >/dev/null 2>&1";
    const int Status = std::system(Command.c_str());
    // A shell returns 126 for a file it finds but cannot execute, as on a file system mounted
    // without execute permission.
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 126)
        GTEST_SKIP() << "programs do not run from " << Dir.Path;
    EXPECT_EQ(Status, 0);
    // The missing file proves that the copy went through the branch above; status 0 alone could
    // also come from a run in which no test matched.
    EXPECT_FALSE(std::filesystem::exists(Copy));
    // While the file is there its name is given as it is.
    EXPECT_EQ(Application->GetExeName(), std::filesystem::canonical("/proc/self/exe").string());
}

TEST_F(ApplicationTest, RunHandlerShowsFailuresInAnErrorBoxCaptionedWithTheTitle)
{
    bool After = false;
    Application->RunHandler([] { throw EInvalidGraphic("ビットマップ イメージが不正です"); });
    Application->RunHandler([] { throw std::bad_alloc(); });
    Application->RunHandler([] { throw 42; });
    Application->RunHandler([&] { After = true; });
    ASSERT_EQ(Errors.size(), 3u);
    EXPECT_EQ(Errors[0], "Zintaro|ビットマップ イメージが不正です");
    EXPECT_EQ(Errors[1], std::string("Zintaro|") + Tr(SOutOfMemory));
    // A thrown int carries no message, so only the caption and separator, eight characters, are
    // compared.
    EXPECT_EQ(Errors[2].substr(0, 8), "Zintaro|");
    EXPECT_TRUE(After);
}

TEST_F(ApplicationTest, ShowMessageIsCaptionedWithTheTitle)
{
    ShowMessage("2");
    EXPECT_EQ(Messages, std::vector<std::string>{"Zintaro|2"});
}

TEST_F(ApplicationTest, DialogReportsThroughItsRunner)
{
    TOpenDialog Dialog(nullptr);
    Dialog.Filter = "アイコン (*.ico)|*.ico|ビットマップ (*.bmp)|*.bmp";
    auto Entries = Dialog.GetFilterEntries();
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_EQ(Entries[1], (std::pair<std::string, std::string>{"ビットマップ (*.bmp)", "*.bmp"}));

    // With no runner set, there is no answer and the dialog counts as cancelled.
    EXPECT_FALSE(Dialog.Execute());  // nobody to ask
    TOpenDialog::SetRunner([](TOpenDialog& D) {
        D.FileName = "/tmp/x.bmp";
        D.FilterIndex = 2;
        return true;
    });
    EXPECT_TRUE(Dialog.Execute());
    EXPECT_EQ(Dialog.FileName, "/tmp/x.bmp");
    EXPECT_EQ(Dialog.FilterIndex, 2);
}

TEST(DialogTest, ExtensionAddedToATypedNameFollowsTheSelectedFilter)
{
    TSaveDialog Dialog(nullptr);
    Dialog.DefaultExt = "*.ico";
    Dialog.Filter =
        "アイコン (*.ico)|*.ico|ビットマップ (*.bmp)|*.bmp|画像 (*.png;*.jpg)|*.png;*.jpg|すべて (*.*)|*.*";
    EXPECT_EQ(Dialog.ExtensionForFilter(1), "ico");
    EXPECT_EQ(Dialog.ExtensionForFilter(2), "bmp");
    // Entries naming several kinds or any kind, and indexes outside the filter, fall back.
    for (int Index : {3, 4, 0, 5}) EXPECT_EQ(Dialog.ExtensionForFilter(Index), "ico") << Index;
    // The "*." is dropped from the result only; the property keeps what was set.
    EXPECT_EQ(Dialog.DefaultExt, "*.ico");
    Dialog.DefaultExt = "";
    EXPECT_EQ(Dialog.ExtensionForFilter(4), "");
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheApplicationUnlessRefused)
{
    Application->Initialize();
    TForm* Form = nullptr;
    // CreateForm hands the new form back through its argument, and the first form created becomes
    // the main one.
    Application->CreateForm(Form);
    ASSERT_EQ(Application->GetMainForm(), Form);
    int Ends = 0;
    Application->SetOnTerminate([&] { ++Ends; });
    Form->OnClose = [](TObject*, TCloseAction& Action) { Action = caNone; };
    Form->Close();
    EXPECT_FALSE(Application->GetTerminated());
    Form->OnClose = nullptr;
    Form->Close();
    EXPECT_TRUE(Application->GetTerminated());
    EXPECT_EQ(Ends, 1);

    // Another form only hides.
    TForm Other(nullptr);
    Other.Close();
    EXPECT_FALSE(Other.GetVisible());
    // The handler refers to the local Ends and must not outlive it.
    Application->SetOnTerminate(nullptr);
    Application->FreeComponent(Form);
    EXPECT_EQ(Application->GetMainForm(), nullptr);
    Application->Initialize();
}

}  // namespace
