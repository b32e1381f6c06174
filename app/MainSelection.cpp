// The square selection with its rubber band, and scrolling by dragging the picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Main.h"

namespace zintaro {

namespace {

// Coordinates are 32-bit and, as in the window system's own arithmetic, wrap rather than
// trap when a scripted drag reaches the ends of that range.
int32_t Wrap(int64_t Value)
{
    return int32_t(uint32_t(uint64_t(Value)));
}

// Moves a scroll bar by -Delta; the bar clamps the position to its range.
void ScrollAgainst(TControlScrollBar* Bar, int64_t Delta)
{
    int64_t Position = int64_t(Bar->GetPosition()) - Delta;
    Bar->SetPosition(int(std::clamp<int64_t>(Position, 0, Bar->GetMaxPosition())));
}

}  // namespace

void TFormMain::ImageSrcMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    switch (Button) {
        case mbLeft:
            if (HasSelection) {
                ImageSrc->GetCanvas()->DrawFocusRect(SelRect);  // takes the standing one off
                HasSelection = false;
            }
            Selecting = true;
            StartPoint = TPoint{X, Y};
            break;
        case mbRight:
            ScrollOrigin = TPoint{X, Y};
            FScrollOriginView = ImageSrc->GetMousePoint();
            break;
        case mbMiddle:
            break;
    }
    FPointer = TPoint{X, Y};
    ShowSelection();
}

void TFormMain::ImageSrcMouseMove(TObject*, TShiftState Shift, int X, int Y)
{
    FPointer = TPoint{X, Y};
    if (Shift == ssRight) {
        // The grabbed point stays under the mouse, so ScrollOrigin stays too. The content
        // moves by the mouse's movement in view pixels, which are picture pixels at 1:1.
        const TPoint View = ImageSrc->GetMousePoint();
        ScrollAgainst(ScrollBox->GetHorzScrollBar(), int64_t(View.x) - FScrollOriginView.x);
        ScrollAgainst(ScrollBox->GetVertScrollBar(), int64_t(View.y) - FScrollOriginView.y);
    } else if (Selecting) {
        TCanvas* Canvas = ImageSrc->GetCanvas();
        if (BandDrawn) Canvas->DrawFocusRect(Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y));
        EndPoint = TPoint{X, Y};
        const int64_t dx = std::llabs(int64_t(StartPoint.x) - EndPoint.x);
        const int64_t dy = std::llabs(int64_t(StartPoint.y) - EndPoint.y);
        // The longer extent is cut to the shorter one, always towards the right or down.
        if (dy < dx)
            EndPoint.x = Wrap(StartPoint.x + dy);
        else
            EndPoint.y = Wrap(StartPoint.y + dx);
        Canvas->DrawFocusRect(Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y));
        BandDrawn = true;
        HasSelection = true;
        FDragShift = Shift;
    }
    CheckAutoScroll();
    ShowSelection();
}

void TFormMain::ImageSrcMouseUp(TObject*, TMouseButton Button, TShiftState, int, int)
{
    if (Button == mbLeft) {
        Selecting = false;
        BandDrawn = false;
        SelRect = Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y);
        AutoScrollTimer->SetEnabled(false);
    }
    ShowSelection();
    if (HasSelection) DrawIcon(ImageSrc);
}

}  // namespace zintaro
