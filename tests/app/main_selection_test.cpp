// The square selection on the picture: squaring, the rubber band drawn into the shown
// bitmap only, the button and shift-state rules, and scrolling by dragging.
#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

class SelectionTest : public FormMainTest {
protected:
    // Opens a W x H picture.
    void OpenPicture(int W, int H, const char* Name = "p.bmp")
    {
        Pattern(W, H)->SaveToFile(PathOf(Name));
        Open(PathOf(Name));
        ASSERT_TRUE(Errors.empty()) << Errors[0];
    }
    void Down(TMouseButton B, TShiftState S, int X, int Y)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseDown(B, S, X, Y); });
    }
    void Move(TShiftState S, int X, int Y)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseMove(S, X, Y); });
    }
    void Up(TMouseButton B, TShiftState S, int X, int Y)
    {
        Application->RunHandler([&] { Form->ImageSrc->MouseUp(B, S, X, Y); });
    }
    // A left drag through the given points, released at the last one.
    void Drag(TPoint From, std::initializer_list<TPoint> Through)
    {
        Down(mbLeft, ssLeft, From.x, From.y);
        for (TPoint P : Through) Move(ssLeft, P.x, P.y);
        TPoint Last = Through.size() ? *(Through.end() - 1) : From;
        Up(mbLeft, 0, Last.x, Last.y);
    }
    // The unmarked copy with the focus rectangles R drawn on it: what ImageSrc must show. It
    // is looked at as a view does, so that its bands may go on waiting beside the pixels it
    // shares with the copy.
    bool ShowsExactly(std::initializer_list<TRect> Rects)
    {
        TBitmap Expected;
        Expected.Assign(CopyBitmap());
        for (const TRect& R : Rects) Expected.GetCanvas()->DrawFocusRect(R);
        TBitmap* Src = SrcBitmap();
        return SamePixels(Src->CopyPart(Rect(0, 0, Src->GetWidth(), Src->GetHeight())).get(), &Expected);
    }
    bool HasPreview() { return Form->ImageIcon->GetPicture()->GetGraphic() != nullptr; }
};

TEST_F(SelectionTest, DragsAreSquaredTowardsTheRightOrDownAndLeftOnThePicture)
{
    OpenPicture(120, 100);
    auto Untouched = std::make_unique<TBitmap>();
    Untouched->Assign(CopyBitmap());
    const TPoint S{60, 50};
    struct Case {
        const char* Where;
        TPoint Mouse;
        TPoint End;
    };
    const Case Cases[] = {
        {"lower right, wide", {90, 60}, {70, 60}},
        {"lower right, tall", {65, 80}, {65, 55}},
        {"lower right, tie", {70, 60}, {70, 60}},
        {"upper left, wide", {20, 40}, {70, 40}},  // a square to the upper right
        {"upper left, tall", {55, 10}, {55, 55}},  // to the lower left
        {"upper left, tie", {50, 40}, {50, 60}},
        {"upper right, wide", {100, 45}, {65, 45}},
        {"upper right, tall", {65, 20}, {65, 55}},  // to the lower right
        {"lower left, wide", {10, 55}, {65, 55}},   // to the lower right
        {"lower left, tall", {50, 90}, {50, 60}},
        {"start row", {100, 50}, {60, 50}},
        {"start column", {60, 0}, {60, 50}},
        {"past the edges", {-40, 250}, {-40, 150}},
        {"far past the edges", {-300, -250}, {360, -250}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Where);
        // Wandering first: only the band of the last move may stay on the picture.
        Drag(S, {{S.x + 7, S.y + 3}, {S.x - 20, S.y + 30}, C.Mouse});
        EXPECT_EQ(Form->StartPoint, S);
        EXPECT_EQ(Form->EndPoint, C.End);
        EXPECT_EQ(Form->SelRect, Rect(S.x, S.y, C.End.x, C.End.y));  // in drag order
        EXPECT_FALSE(Form->Selecting || Form->BandDrawn);
        EXPECT_TRUE(Form->HasSelection);
        EXPECT_TRUE(ShowsExactly({Form->SelRect}));
        EXPECT_TRUE(SamePixels(CopyBitmap(), Untouched.get()));
    }
}

TEST_F(SelectionTest, BandFollowsEveryMoveWhileTheButtonIsHeld)
{
    OpenPicture(60, 50);
    Down(mbLeft, ssLeft, 10, 10);
    EXPECT_TRUE(Form->Selecting);
    EXPECT_FALSE(Form->BandDrawn || Form->HasSelection);
    EXPECT_TRUE(ShowsExactly({}));
    Move(ssLeft, 30, 25);
    EXPECT_TRUE(Form->BandDrawn && Form->HasSelection);
    EXPECT_TRUE(ShowsExactly({Rect(10, 10, 25, 25)}));
    Move(ssLeft, 20, 40);
    EXPECT_TRUE(ShowsExactly({Rect(10, 10, 20, 20)}));
    EXPECT_FALSE(HasPreview());  // none until the release
    Up(mbLeft, 0, 20, 40);
    EXPECT_TRUE(HasPreview());
    EXPECT_TRUE(ShowsExactly({Rect(10, 10, 20, 20)}));

    // The next drag takes the standing rectangle off when the button goes down.
    Down(mbLeft, ssLeft, 40, 5);
    EXPECT_FALSE(Form->HasSelection);
    EXPECT_TRUE(ShowsExactly({}));
    Move(ssLeft, 45, 12);
    Up(mbLeft, 0, 45, 12);
    EXPECT_TRUE(ShowsExactly({Rect(40, 5, 45, 10)}));

    // All along, the shown picture shared its pixels with the copy: the bands cost no copy of
    // the picture. Read, it holds the last one.
    EXPECT_TRUE(SrcBitmap()->GetMarksPending());
    TBitmap Expected;
    Expected.Assign(CopyBitmap());
    Expected.GetCanvas()->DrawFocusRect(Rect(40, 5, 45, 10));
    EXPECT_TRUE(SamePixels(SrcBitmap(), &Expected));
    EXPECT_NE(SrcBitmap()->ScanLineToRead(0), CopyBitmap()->ScanLineToRead(0));
}

TEST_F(SelectionTest, ClickWithoutMovingRemovesTheRectangleAndMakesNoPreview)
{
    OpenPicture(60, 50);
    Drag({10, 10}, {{20, 20}});
    Form->ImageIcon->GetPicture()->SetGraphic(nullptr);
    Drag({30, 35}, {});
    EXPECT_FALSE(Form->HasSelection);
    EXPECT_FALSE(HasPreview());
    EXPECT_TRUE(ShowsExactly({}));
    // The new start with the end the previous drag left.
    EXPECT_EQ(Form->SelRect, Rect(30, 35, 20, 20));
    // A method chosen now works on that rectangle: a 10 x 15 selection, not an error.
    Application->RunHandler([&] { Form->miMethod2->Click(); });
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(HasPreview());
}

TEST_F(SelectionTest, EveryButtonReleaseRemakesThePreviewWhileASelectionStands)
{
    OpenPicture(60, 50);
    // Without a selection no release makes one.
    for (TMouseButton B : {mbRight, mbMiddle}) {
        Down(B, 0, 5, 5);
        Up(B, 0, 5, 5);
        EXPECT_FALSE(HasPreview());
    }
    Drag({0, 0}, {{40, 40}});
    // Right or middle: the same preview from the same SelRect, nothing else changes.
    for (TMouseButton B : {mbRight, mbMiddle}) {
        SCOPED_TRACE(int(B));
        auto Before = std::make_unique<TBitmap>();
        Before->Assign(Form->ImageIcon->GetPicture()->GetBitmap());
        Form->ImageIcon->GetPicture()->SetGraphic(nullptr);
        Down(B, B == mbRight ? ssRight : ssMiddle, 50, 3);
        Up(B, 0, 50, 3);
        ASSERT_TRUE(HasPreview());
        EXPECT_TRUE(SamePixels(Form->ImageIcon->GetPicture()->GetBitmap(), Before.get()));
        EXPECT_EQ(Form->SelRect, Rect(0, 0, 40, 40));
        EXPECT_TRUE(Form->HasSelection);
        EXPECT_TRUE(ShowsExactly({Form->SelRect}));
    }
}

TEST_F(SelectionTest, OnlyTheRightButtonAloneScrollsTheOthersLeaveTheBandToFollow)
{
    OpenPicture(1000, 800);
    TControlScrollBar* Horz = Form->ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = Form->ScrollBox->GetVertScrollBar();
    ASSERT_GT(Horz->GetMaxPosition(), 200);
    ASSERT_GT(Vert->GetMaxPosition(), 200);

    const TShiftState NotScrolling[] = {ssRight | ssLeft,
                                        ssRight | ssShift,
                                        ssRight | ssCtrl,
                                        ssRight | ssAlt,
                                        ssRight | ssMiddle,
                                        ssMiddle,
                                        0};
    for (TShiftState Shift : NotScrolling) {
        SCOPED_TRACE(int(Shift));
        Down(mbRight, ssRight, 300, 300);
        Move(Shift, 200, 250);
        EXPECT_EQ(Horz->GetPosition(), 0);
        EXPECT_EQ(Vert->GetPosition(), 0);
        EXPECT_EQ(Form->ScrollOrigin, (TPoint{300, 300}));
        Up(mbRight, 0, 200, 250);
    }
    // The left button held with the right one: a left drag in progress goes on.
    Down(mbLeft, ssLeft, 10, 10);
    Down(mbRight, ssLeft | ssRight, 10, 10);
    Move(ssLeft | ssRight, 30, 40);
    EXPECT_EQ(Form->EndPoint, (TPoint{30, 30}));
    EXPECT_EQ(Horz->GetPosition(), 0);
    EXPECT_TRUE(Form->Selecting);
    Up(mbLeft, ssRight, 30, 40);
    Up(mbRight, 0, 30, 40);
    EXPECT_EQ(Form->SelRect, Rect(10, 10, 30, 30));
}

TEST_F(SelectionTest, RightDragPullsThePictureAndStopsAtTheScrollBarsLimits)
{
    OpenPicture(1000, 800);
    TControlScrollBar* Horz = Form->ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = Form->ScrollBox->GetVertScrollBar();
    Drag({5, 5}, {{15, 15}});
    const TRect Sel = Form->SelRect;
    Form->ImageIcon->GetPicture()->SetGraphic(nullptr);

    Down(mbRight, ssRight, 400, 300);
    EXPECT_EQ(Form->ScrollOrigin, (TPoint{400, 300}));
    // Pulled up and to the left by (150, 100): the content follows the mouse.
    Move(ssRight, 250, 200);
    EXPECT_EQ(Horz->GetPosition(), 150);
    EXPECT_EQ(Vert->GetPosition(), 100);
    EXPECT_EQ(Form->ImageSrc->GetLeft(), -150);
    EXPECT_EQ(Form->ImageSrc->GetTop(), -100);
    // The grabbed point is under the mouse again, so the next move counts from it.
    Move(ssRight, 390, 310);
    EXPECT_EQ(Horz->GetPosition(), 160);
    EXPECT_EQ(Vert->GetPosition(), 90);
    // Pulled far beyond the start: the bars stop at 0 and at their largest positions.
    Move(ssRight, 400 + 5000, 300 + 5000);
    EXPECT_EQ(Horz->GetPosition(), 0);
    EXPECT_EQ(Vert->GetPosition(), 0);
    Move(ssRight, 400 - 5000, 300 - 5000);
    EXPECT_EQ(Horz->GetPosition(), Horz->GetMaxPosition());
    EXPECT_EQ(Vert->GetPosition(), Vert->GetMaxPosition());
    EXPECT_EQ(Form->ImageSrc->GetLeft(), -Horz->GetMaxPosition());
    Up(mbRight, 0, 400 - 5000, 300 - 5000);

    // Scrolling changed no selection field, and the release made the preview again.
    EXPECT_EQ(Form->SelRect, Sel);
    EXPECT_TRUE(Form->HasSelection);
    EXPECT_FALSE(Form->Selecting || Form->BandDrawn);
    EXPECT_TRUE(HasPreview());
    EXPECT_TRUE(ShowsExactly({Sel}));
}

TEST_F(SelectionTest, ANewPictureCarriesNoRectangleToErase)
{
    OpenPicture(60, 50);
    Drag({10, 10}, {{30, 30}});
    OpenPicture(60, 50, "q.bmp");
    EXPECT_FALSE(Form->HasSelection);
    Down(mbLeft, ssLeft, 40, 40);
    EXPECT_TRUE(ShowsExactly({}));
    Up(mbLeft, 0, 40, 40);
    EXPECT_TRUE(ShowsExactly({}));
}

}  // namespace
