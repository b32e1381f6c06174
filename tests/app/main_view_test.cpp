// The view of the picture: zoom steps and fitting, the picture pixel under the pointer at
// every zoom, the wheel, the arrow keys, scrolling while a drag is held outside the view,
// and the status bar.
#include <chrono>
#include <thread>

#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

class ViewTest : public FormMainTest {
protected:
    void SetUp() override
    {
        FormMainTest::SetUp();
        Form->ScrollBox->SetViewportSize(200, 150);
    }
    void OpenPicture(int W, int H, const char* Name = "p.bmp")
    {
        Pattern(W, H)->SaveToFile(PathOf(Name));
        Open(PathOf(Name));
        ASSERT_TRUE(Errors.empty()) << Errors[0];
    }
    // Mouse input at view point (X, Y) of the scroll box, as the front end feeds it: in the
    // coordinates of the image, which the scroll has moved.
    TPoint At(int X, int Y) const
    {
        return TPoint{X - Form->ImageSrc->GetLeft(), Y - Form->ImageSrc->GetTop()};
    }
    void Down(TMouseButton B, TShiftState S, TPoint P)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseDown(B, S, P.x, P.y); });
    }
    void Move(TShiftState S, TPoint P)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseMove(S, P.x, P.y); });
    }
    void Up(TMouseButton B, TPoint P)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseUp(B, 0, P.x, P.y); });
    }
    void Click(TMenuItem* Item)
    {
        Application->RunHandler([Item] { Item->Click(); });
    }
    void Key(uint16_t& K, TShiftState S = 0)
    {
        Application->RunHandler([&] { Form->KeyDown(K, S); });
    }
    void Wheel(TShiftState S, int Delta, int X, int Y)
    {
        Application->RunHandler([&] { Form->ScrollBox->MouseWheel(S, Delta, X, Y); });
    }
    void ZoomTo(TZoom Z)
    {
        Application->RunHandler([&] { Form->ZoomAt(Z, 0, 0); });
    }
    // Where the picture point under the pointer is, by what a move there reports.
    TPoint PictureUnder(int X, int Y)
    {
        TPoint Got{INT32_MIN, INT32_MIN};
        TMouseMoveEvent Handler = Form->ImageSrc->OnMouseMove;
        Form->ImageSrc->OnMouseMove = [&](TObject*, TShiftState, int PX, int PY) { Got = TPoint{PX, PY}; };
        Move(0, At(X, Y));
        Form->ImageSrc->OnMouseMove = Handler;
        return Got;
    }
    std::unique_ptr<TBitmap> Preview()
    {
        auto B = std::make_unique<TBitmap>();
        B->Assign(Form->ImageIcon->GetPicture()->GetBitmap());
        return B;
    }
    TZoom Zoom() const { return Form->ImageSrc->GetZoom(); }
};

TEST_F(ViewTest, MenuStepsThroughTheZoomsAndActualSizeReturnsToOne)
{
    OpenPicture(100, 80);
    std::vector<TZoom> Seen;
    for (int i = 0; i < 12; ++i) {
        Click(Form->miZoomIn);
        Seen.push_back(Zoom());
    }
    const std::vector<TZoom> Up{{3, 2},  {2, 1},  {3, 1},  {4, 1},  {6, 1},  {8, 1},
                                {12, 1}, {16, 1}, {24, 1}, {32, 1}, {32, 1}, {32, 1}};
    EXPECT_EQ(Seen, Up);
    EXPECT_EQ(Form->ImageSrc->GetWidth(), 3200);
    EXPECT_EQ(Form->ImageSrc->GetHeight(), 2560);
    Click(Form->miActualSize);
    EXPECT_EQ(Zoom(), (TZoom{1, 1}));
    Seen.clear();
    for (int i = 0; i < 10; ++i) {
        Click(Form->miZoomOut);
        Seen.push_back(Zoom());
    }
    const std::vector<TZoom> Down{{2, 3},  {1, 2},  {1, 3},  {1, 4},  {1, 8},
                                  {1, 16}, {1, 32}, {1, 64}, {1, 64}, {1, 64}};
    EXPECT_EQ(Seen, Down);
    // A picture is never shown smaller than a pixel each way.
    EXPECT_EQ(Form->ImageSrc->GetWidth(), 2);
    EXPECT_EQ(Form->ImageSrc->GetHeight(), 2);
}

TEST_F(ViewTest, PointerGivesThePictureUnderItAtEveryZoomAndScroll)
{
    OpenPicture(100, 90);
    struct Row {
        TZoom Zoom;
        int Scroll;  // both bars, view pixels (clamped by the bars)
        int X, Y;    // view point in the scroll box
        TPoint Picture;
        int Shown;  // the image's width in view pixels
    } Rows[] = {
        {{1, 1}, 0, 5, 7, {5, 7}, 100},
        {{1, 1}, 0, -1, 0, {-1, 0}, 100},
        {{1, 4}, 0, 3, 0, {12, 0}, 25},
        {{1, 4}, 0, 24, 22, {96, 88}, 25},  // last view pixels: last picture pixels but a few
        {{1, 4}, 0, 25, -1, {100, -4}, 25},
        {{2, 3}, 0, 1, 2, {1, 3}, 67},
        {{2, 3}, 0, 66, -1, {99, -2}, 67},
        {{3, 2}, 0, 1, 2, {0, 1}, 150},
        {{3, 2}, 0, -1, 3, {-1, 2}, 150},
        {{3, 1}, 20, 0, 0, {6, 6}, 300},
        {{3, 1}, 20, 1, 2, {7, 7}, 300},
        {{8, 1}, 0, 7, 8, {0, 1}, 800},
        {{8, 1}, 0, -8, -9, {-1, -2}, 800},
        {{8, 1}, 600, 199, 0, {99, 71}, 800},  // scrolled to the end: 600 across, 570 down
        {{8, 1}, 300, 5, 6, {38, 38}, 800},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(std::to_string(R.Zoom.Num) + "/" + std::to_string(R.Zoom.Den) + " scroll " +
                     std::to_string(R.Scroll) + " at " + std::to_string(R.X) + "," + std::to_string(R.Y));
        ZoomTo(R.Zoom);
        Form->ScrollBox->GetHorzScrollBar()->SetPosition(R.Scroll);
        Form->ScrollBox->GetVertScrollBar()->SetPosition(R.Scroll);
        EXPECT_EQ(Form->ImageSrc->GetWidth(), R.Shown);
        EXPECT_EQ(PictureUnder(R.X, R.Y), R.Picture);
    }
}

TEST_F(ViewTest, DragAtAQuarterGivesTheSelectionAndPreviewOfTheSameSquareAtOne)
{
    OpenPicture(400, 300);
    Down(mbLeft, ssLeft, At(40, 20));
    Move(ssLeft, At(200, 140));  // squared to 120 x 120 at 1:1, still in the view
    Up(mbLeft, At(200, 140));
    const TRect AtOne = Form->SelRect;
    const auto PreviewAtOne = Preview();
    EXPECT_EQ(AtOne, Rect(40, 20, 160, 140));

    for (int i = 0; i < 4; ++i) Click(Form->miZoomOut);
    ASSERT_EQ(Zoom(), (TZoom{1, 4}));
    // Picture pixels 40 and 20 are view pixels 10 and 5; 160, 140 are 40 and 35.
    Down(mbLeft, ssLeft, At(10, 5));
    Move(ssLeft, At(50, 35));
    Up(mbLeft, At(50, 35));
    EXPECT_EQ(Form->SelRect, AtOne);
    EXPECT_TRUE(SamePixels(Preview().get(), PreviewAtOne.get()));
    // What is shown zoomed: the unmarked picture with the square on top.
    EXPECT_EQ(Form->ImageSrc->GetUnmarked(), CopyBitmap());
    EXPECT_EQ(Form->ImageSrc->GetOutline(), std::optional<TRect>(AtOne));
    EXPECT_EQ(Form->ImageSrc->OutlineBounds(AtOne), Rect(10, 5, 40, 35));
}

// A fitted zoom below the smallest step: zooming out further changes nothing, and the view
// keeps following the window.
TEST_F(ViewTest, AZoomStepPastTheLastChangesNothing)
{
    Form->ScrollBox->SetViewportSize(10, 10);
    OpenPicture(1000, 500);
    Click(Form->miFitWindow);
    EXPECT_EQ(Zoom(), (TZoom{1, 100}));
    Click(Form->miZoomOut);
    EXPECT_EQ(Zoom(), (TZoom{1, 100}));
    EXPECT_TRUE(Form->miFitWindow->GetChecked());
    Form->ScrollBox->SetViewportSize(20, 20);
    EXPECT_EQ(Zoom(), (TZoom{1, 50}));
}

TEST_F(ViewTest, FitShowsTheWholePictureFollowsTheWindowAndStaysForTheNextPicture)
{
    OpenPicture(1000, 500);
    Click(Form->miFitWindow);
    EXPECT_TRUE(Form->miFitWindow->GetChecked());
    EXPECT_EQ(Zoom(), (TZoom{1, 5}));  // 200 across is the narrower fit
    EXPECT_EQ(Form->ImageSrc->GetWidth(), 200);
    Form->ScrollBox->SetViewportSize(400, 150);
    EXPECT_EQ(Zoom(), (TZoom{3, 10}));  // now 150 down
    EXPECT_EQ(Form->ImageSrc->GetHeight(), 150);
    EXPECT_LE(Form->ImageSrc->GetWidth(), 400);
    Form->ScrollBox->SetViewportSize(3000, 3000);
    EXPECT_EQ(Zoom(), (TZoom{1, 1}));  // never above 1:1

    Form->ScrollBox->SetViewportSize(300, 300);
    OpenPicture(600, 900, "q.bmp");
    EXPECT_EQ(Zoom(), (TZoom{1, 3}));
    EXPECT_TRUE(Form->miFitWindow->GetChecked());

    // Any other zoom ends the mode; the zoom chosen stays for the next picture.
    Click(Form->miZoomIn);
    EXPECT_FALSE(Form->miFitWindow->GetChecked());
    EXPECT_EQ(Zoom(), (TZoom{1, 2}));
    Form->ScrollBox->SetViewportSize(100, 100);
    EXPECT_EQ(Zoom(), (TZoom{1, 2}));
    OpenPicture(50, 50, "r.bmp");
    EXPECT_EQ(Zoom(), (TZoom{1, 2}));
    EXPECT_EQ(Form->ImageSrc->GetWidth(), 25);
    // Ctrl+0 turns the mode off again.
    Click(Form->miFitWindow);
    Click(Form->miFitWindow);
    EXPECT_FALSE(Form->miFitWindow->GetChecked());
}

TEST_F(ViewTest, ShortCutsRunTheViewCommands)
{
    OpenPicture(100, 100);
    for (TShortCut Keys : {ShortCut(VK_OEM_PLUS, ssCtrl), ShortCut(VK_ADD, ssCtrl)})
        EXPECT_TRUE(Form->MainMenu1->DispatchShortCut(Keys));
    EXPECT_EQ(Zoom(), (TZoom{2, 1}));
    EXPECT_TRUE(Form->MainMenu1->DispatchShortCut(ShortCut(VK_SUBTRACT, ssCtrl)));
    EXPECT_EQ(Zoom(), (TZoom{3, 2}));
    EXPECT_TRUE(Form->MainMenu1->DispatchShortCut(ShortCut('1', ssCtrl)));
    EXPECT_EQ(Zoom(), (TZoom{1, 1}));
}

TEST_F(ViewTest, CtrlWheelZoomsAboutThePointerAndTheWheelScrolls)
{
    OpenPicture(400, 400);
    const TPoint Before = PictureUnder(50, 60);
    Wheel(ssCtrl, 120, 50, 60);
    EXPECT_EQ(Zoom(), (TZoom{3, 2}));
    EXPECT_EQ(PictureUnder(50, 60), Before);
    Wheel(ssCtrl, 240, 50, 60);
    EXPECT_EQ(Zoom(), (TZoom{3, 1}));
    EXPECT_EQ(PictureUnder(50, 60), Before);
    // A trackpad's small turns add up to a step.
    Wheel(ssCtrl, -60, 50, 60);
    EXPECT_EQ(Zoom(), (TZoom{3, 1}));
    Wheel(ssCtrl, -60, 50, 60);
    EXPECT_EQ(Zoom(), (TZoom{2, 1}));
    EXPECT_EQ(PictureUnder(50, 60), Before);

    TControlScrollBar* Horz = Form->ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = Form->ScrollBox->GetVertScrollBar();
    const int H = Horz->GetPosition(), V = Vert->GetPosition();
    Wheel(0, -120, 0, 0);  // towards the user: down
    EXPECT_EQ(Vert->GetPosition(), V + 60);
    EXPECT_EQ(Horz->GetPosition(), H);
    Wheel(ssShift, -120, 0, 0);
    EXPECT_EQ(Horz->GetPosition(), H + 60);
    EXPECT_EQ(Vert->GetPosition(), V + 60);
}

TEST_F(ViewTest, RightDragAtAZoomKeepsTheGrabbedPointUnderTheMouse)
{
    OpenPicture(400, 400);
    ZoomTo(TZoom{3, 1});
    const TPoint Grabbed = PictureUnder(100, 100);
    const int H = Form->ScrollBox->GetHorzScrollBar()->GetPosition();
    const int V = Form->ScrollBox->GetVertScrollBar()->GetPosition();
    Down(mbRight, ssRight, At(100, 100));
    EXPECT_EQ(Form->ScrollOrigin, Grabbed);
    // The content moves with the mouse, view pixel for view pixel.
    Move(ssRight, At(60, 75));
    EXPECT_EQ(Form->ScrollBox->GetHorzScrollBar()->GetPosition(), H + 40);
    EXPECT_EQ(Form->ScrollBox->GetVertScrollBar()->GetPosition(), V + 25);
    EXPECT_EQ(PictureUnder(60, 75), Grabbed);
}

class ArrowTest : public ViewTest {
protected:
    bool ShowsExactly(const TRect& R)
    {
        TBitmap Expected;
        Expected.Assign(CopyBitmap());
        Expected.GetCanvas()->DrawFocusRect(R);
        return SamePixels(SrcBitmap(), &Expected);
    }
};

TEST_F(ArrowTest, ArrowKeysMoveAStandingSquareKeepingItsDirectionAndRemakeThePreview)
{
    OpenPicture(120, 120);
    uint16_t K = VK_RIGHT;
    Key(K);
    EXPECT_EQ(K, VK_RIGHT);  // no square: the key is not used

    // A square dragged to the upper right: its corners stay in that order.
    Down(mbLeft, ssLeft, At(20, 60));
    Move(ssLeft, At(80, 30));
    Up(mbLeft, At(80, 30));
    ASSERT_EQ(Form->SelRect, Rect(20, 60, 50, 30));
    struct Step {
        uint16_t Key;
        TShiftState Shift;
        TRect Expected;
    } Steps[] = {
        {VK_RIGHT, 0, Rect(21, 60, 51, 30)},
        {VK_DOWN, ssShift, Rect(21, 70, 51, 40)},
        {VK_LEFT, ssShift, Rect(11, 70, 41, 40)},
        {VK_UP, 0, Rect(11, 69, 41, 39)},
    };
    for (const Step& S : Steps) {
        uint16_t Pressed = S.Key;
        Key(Pressed, S.Shift);
        EXPECT_EQ(Pressed, 0);
        EXPECT_EQ(Form->SelRect, S.Expected);
        EXPECT_EQ(Form->StartPoint, (TPoint{S.Expected.Left, S.Expected.Top}));
        EXPECT_EQ(Form->EndPoint, (TPoint{S.Expected.Right, S.Expected.Bottom}));
        EXPECT_TRUE(ShowsExactly(S.Expected));
    }
    const auto Moved = Preview();
    // The same square dragged by the mouse gives the same preview.
    Down(mbLeft, ssLeft, At(11, 69));
    Move(ssLeft, At(70, 39));
    Up(mbLeft, At(70, 39));
    ASSERT_EQ(Form->SelRect, Rect(11, 69, 41, 39));
    EXPECT_TRUE(SamePixels(Preview().get(), Moved.get()));

    // While the button is held the keys do nothing.
    Down(mbLeft, ssLeft, At(5, 5));
    Move(ssLeft, At(15, 15));
    uint16_t Held = VK_LEFT;
    Key(Held);
    EXPECT_EQ(Held, VK_LEFT);
    Up(mbLeft, At(15, 15));
}

TEST_F(ViewTest, StatusBarTellsSizeZoomPointerAndSquareOnceAPictureIsOpen)
{
    const TStatusBar* Bar = Form->StatusBar1;
    EXPECT_EQ(Bar->GetSimpleText(), "");
    Move(0, At(3, 3));
    EXPECT_EQ(Bar->GetSimpleText(), "");
    OpenPicture(640, 320);
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 100%");
    Move(0, At(12, 34));
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 100% | (12, 34)");
    Down(mbLeft, ssLeft, At(100, 10));
    Move(ssLeft, At(70, 50));  // to the lower left
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 100% | (70, 50) | 選択 (70, 10) 30 x 30");
    Up(mbLeft, At(70, 50));
    Application->RunHandler([this] { Form->ImageSrc->MouseLeave(); });
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 100% | 選択 (70, 10) 30 x 30");
    for (int i = 0; i < 4; ++i) Click(Form->miZoomOut);
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 25% | 選択 (70, 10) 30 x 30");
    Click(Form->miZoomIn);
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 33.3% | 選択 (70, 10) 30 x 30");
    Click(Form->miFitWindow);  // 200 x 150 view: 5 / 16
    EXPECT_EQ(Bar->GetSimpleText(), "640 x 320 | 31.3% | 選択 (70, 10) 30 x 30");
    // A new picture has no square.
    OpenPicture(8, 8, "q.bmp");
    EXPECT_EQ(Bar->GetSimpleText(), "8 x 8 | 100%");
}

TEST_F(ViewTest, DragHeldOutsideTheViewScrollsAndTheSquareFollows)
{
    OpenPicture(800, 800);
    TTimer* Timer = Form->AutoScrollTimer;
    Down(mbLeft, ssLeft, At(20, 20));
    Move(ssLeft, At(150, 140));
    EXPECT_FALSE(Timer->GetEnabled());
    // 60 beyond the right edge, 30 below the bottom.
    Move(ssLeft, At(259, 179));
    EXPECT_TRUE(Timer->GetEnabled());
    int LastX = 0, LastSide = Form->EndPoint.x - Form->StartPoint.x;
    for (int i = 0; i < 5; ++i) {
        Timer->Timer();
        const int X = Form->ScrollBox->GetHorzScrollBar()->GetPosition();
        EXPECT_EQ(X, LastX + 10);  // a sixth of 60 a tick
        EXPECT_EQ(Form->ScrollBox->GetVertScrollBar()->GetPosition(), 5 * (i + 1));
        LastX = X;
        const int Side = Form->EndPoint.x - Form->StartPoint.x;
        EXPECT_GT(Side, LastSide);
        LastSide = Side;
    }
    // The band follows as a move to where the pointer now is on the picture would.
    EXPECT_EQ(Form->EndPoint, (TPoint{20 + 159 + 25, 20 + 159 + 25}));
    // Further out, faster.
    Move(ssLeft, At(319, 179));
    Timer->Timer();
    EXPECT_EQ(Form->ScrollBox->GetHorzScrollBar()->GetPosition(), LastX + 20);
    // Back inside, it stops; the release stops it too.
    Move(ssLeft, At(150, 100));
    EXPECT_FALSE(Timer->GetEnabled());
    Move(ssLeft, At(-30, 100));
    EXPECT_TRUE(Timer->GetEnabled());
    Up(mbLeft, At(-30, 100));
    EXPECT_FALSE(Timer->GetEnabled());
    EXPECT_TRUE(Form->HasSelection);
}

}  // namespace

namespace {

// What a front end would attach: the form then makes the halves of what it shows.
class NullView : public TModelView {
public:
    void ModelChanged() override {}
    void ModelDestroyed() override {}
};

TEST_F(ViewTest, ShownPictureGetsItsHalvesAwayFromTheWindowsThreadAndANewPictureDropsThem)
{
    NullView View;
    Form->ImageSrc->SetView(&View);
    OpenPicture(900, 600);  // the view is 200 x 150: halves down to 113 x 75
    const auto Levels = [this] {
        std::vector<std::pair<int, int>> Sizes;
        for (const auto& L : Form->ImageSrc->GetLevels()) Sizes.emplace_back(L->GetWidth(), L->GetHeight());
        return Sizes;
    };
    EXPECT_TRUE(Levels().empty());  // handed over through the event loop only
    const std::vector<std::pair<int, int>> Expected{{450, 300}, {225, 150}, {113, 75}};
    for (int i = 0; i < 500 && Levels().size() < Expected.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Application->ProcessQueued();
    }
    EXPECT_EQ(Levels(), Expected);

    // Another picture: its own halves only, none of the one before.
    OpenPicture(300, 300, "q.bmp");
    EXPECT_TRUE(Levels().empty());
    for (int i = 0; i < 500 && Levels().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Application->ProcessQueued();
    }
    EXPECT_EQ(Levels(), (std::vector<std::pair<int, int>>{{150, 150}}));
    Form->ImageSrc->SetView(nullptr);
}

TEST_F(ViewTest, PictureNobodySeesGetsNoHalves)
{
    OpenPicture(900, 600);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Application->ProcessQueued();
    EXPECT_TRUE(Form->ImageSrc->GetLevels().empty());
}

}  // namespace
