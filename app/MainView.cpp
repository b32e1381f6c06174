// The view of the picture: zoom steps, fitting the window, the wheel, the arrow keys that
// move a standing square, scrolling while a drag is held outside the view, and the status
// bar that tells what is under the pointer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>

#include "Main.h"

namespace zintaro {

namespace {

// One turn of the wheel by a notch.
constexpr int WheelNotch = 120;
// View pixels a notch scrolls.
constexpr int WheelScroll = 60;

// "12.5%", "100%", "33.3%": one decimal where it is not 0.
std::string PercentText(TZoom Z)
{
    const int64_t Tenths = (int64_t(Z.Num) * 1000 + Z.Den / 2) / Z.Den;
    std::string Text = std::to_string(Tenths / 10);
    if (Tenths % 10) Text += "." + std::to_string(Tenths % 10);
    return Text + "%";
}

// Moves a scroll bar by Delta view pixels (it clamps).
void ScrollBy(TControlScrollBar* Bar, int64_t Delta)
{
    Bar->SetPosition(int(std::clamp<int64_t>(Bar->GetPosition() + Delta, 0, Bar->GetMaxPosition())));
}

// How far Value lies outside 0 .. Page - 1, with its sign.
int Outside(int Value, int Page)
{
    return Value < 0 ? Value : Value >= Page ? Value - Page + 1 : 0;
}

// The scroll of one auto-scroll tick for a pointer Distance outside the view: about a
// sixth of it, at least a pixel, so it speeds up the farther out the pointer is.
int AutoScrollStep(int Distance)
{
    if (Distance == 0) return 0;
    const int Step = std::max(1, std::abs(Distance) / 6);
    return Distance < 0 ? -Step : Step;
}

}  // namespace

void TFormMain::ZoomAt(TZoom Zoom, int X, int Y)
{
    TControlScrollBar* Horz = ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = ScrollBox->GetVertScrollBar();
    const TZoom Old = ImageSrc->GetZoom();
    // The middle of the view pixel under (X, Y), in picture pixels, lands under it again.
    const double PX = (X + Horz->GetPosition() + 0.5) * Old.Den / Old.Num;
    const double PY = (Y + Vert->GetPosition() + 0.5) * Old.Den / Old.Num;
    ImageSrc->SetZoom(Zoom);
    Horz->SetPosition(
        int(std::clamp<double>(std::floor(PX * Zoom.Num / Zoom.Den - X), 0, Horz->GetMaxPosition())));
    Vert->SetPosition(
        int(std::clamp<double>(std::floor(PY * Zoom.Num / Zoom.Den - Y), 0, Vert->GetMaxPosition())));
    KeepZoom();
    ShowSelection();
}

// At the last step (or a fitted zoom beyond it) a further step changes nothing, the fit
// mode included.
void TFormMain::miZoomInClick(TObject*)
{
    const TZoom Z = ImageSrc->GetZoom();
    const TZoom* Next = std::upper_bound(std::begin(ZoomSteps), std::end(ZoomSteps), Z);
    if (Next == std::end(ZoomSteps)) return;
    miFitWindow->SetChecked(false);
    ZoomAt(*Next, ScrollBox->GetHorzScrollBar()->GetPageSize() / 2,
           ScrollBox->GetVertScrollBar()->GetPageSize() / 2);
}

void TFormMain::miZoomOutClick(TObject*)
{
    const TZoom Z = ImageSrc->GetZoom();
    const TZoom* Next = std::lower_bound(std::begin(ZoomSteps), std::end(ZoomSteps), Z);
    if (Next == std::begin(ZoomSteps)) return;
    miFitWindow->SetChecked(false);
    ZoomAt(*(Next - 1), ScrollBox->GetHorzScrollBar()->GetPageSize() / 2,
           ScrollBox->GetVertScrollBar()->GetPageSize() / 2);
}

void TFormMain::miActualSizeClick(TObject*)
{
    miFitWindow->SetChecked(false);
    ZoomAt(TZoom{}, 0, 0);
}

void TFormMain::miFitWindowClick(TObject*)
{
    miFitWindow->SetChecked(!miFitWindow->GetChecked());
    if (miFitWindow->GetChecked()) ApplyFit();
    KeepZoom();
}

void TFormMain::ApplyFit()
{
    TBitmap* Picture = ImageCopy ? ImageCopy->GetPicture()->GetBitmap() : nullptr;
    const int W = ScrollBox->GetHorzScrollBar()->GetPageSize(),
              H = ScrollBox->GetVertScrollBar()->GetPageSize();
    if (!Picture || Picture->GetEmpty() || W <= 0 || H <= 0) return;
    const int64_t PW = Picture->GetWidth(), PH = Picture->GetHeight();
    // The smaller of W / PW and H / PH, never above 1.
    int64_t Num = W, Den = PW;
    if (int64_t(H) * PW < int64_t(W) * PH) Num = H, Den = PH;
    if (Num >= Den) Num = Den = 1;
    const int64_t G = std::gcd(Num, Den);
    ZoomAt(TZoom{int32_t(Num / G), int32_t(Den / G)}, 0, 0);
}

void TFormMain::ScrollBoxResize(TObject*)
{
    if (miFitWindow->GetChecked()) ApplyFit();
}

void TFormMain::ScrollBoxMouseWheel(TObject*, TShiftState Shift, int WheelDelta, int X, int Y, bool& Handled)
{
    Handled = true;
    if (Shift & ssCtrl) {
        // Trackpads turn by parts of a notch: a step is taken once they add up to one.
        FWheelZoom += WheelDelta;
        while (std::abs(FWheelZoom) >= WheelNotch) {
            const bool In = FWheelZoom > 0;
            FWheelZoom += In ? -WheelNotch : WheelNotch;
            const TZoom Z = ImageSrc->GetZoom();
            const TZoom* Next = In ? std::upper_bound(std::begin(ZoomSteps), std::end(ZoomSteps), Z)
                                   : std::lower_bound(std::begin(ZoomSteps), std::end(ZoomSteps), Z);
            if (In ? Next == std::end(ZoomSteps) : Next == std::begin(ZoomSteps)) continue;
            miFitWindow->SetChecked(false);
            ZoomAt(In ? *Next : *(Next - 1), X, Y);
        }
        return;
    }
    const int64_t Delta = -int64_t(WheelDelta) * WheelScroll / WheelNotch;
    ScrollBy((Shift & ssShift) ? ScrollBox->GetHorzScrollBar() : ScrollBox->GetVertScrollBar(), Delta);
}

void TFormMain::FormKeyDown(TObject*, uint16_t& Key, TShiftState Shift)
{
    if (!HasSelection || Selecting) return;
    const int Step = (Shift & ssShift) ? 10 : 1;
    int DX = 0, DY = 0;
    switch (Key) {
        case VK_LEFT:
            DX = -Step;
            break;
        case VK_RIGHT:
            DX = Step;
            break;
        case VK_UP:
            DY = -Step;
            break;
        case VK_DOWN:
            DY = Step;
            break;
        default:
            return;
    }
    Key = 0;
    TCanvas* Canvas = ImageSrc->GetCanvas();
    Canvas->DrawFocusRect(SelRect);
    // The corners keep their order, so the square keeps the direction it was dragged in.
    StartPoint = TPoint{StartPoint.x + DX, StartPoint.y + DY};
    EndPoint = TPoint{EndPoint.x + DX, EndPoint.y + DY};
    SelRect = Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y);
    Canvas->DrawFocusRect(SelRect);
    ShowSelection();
    DrawIcon(ImageSrc);
}

void TFormMain::ImageSrcMouseLeave(TObject*)
{
    if (Selecting) return;  // the drag goes on outside, and so does its point
    FPointer.reset();
    ShowSelection();
}

void TFormMain::CheckAutoScroll()
{
    const TPoint P = ImageSrc->GetMousePoint();
    const bool Out = Outside(P.x + ImageSrc->GetLeft(), ScrollBox->GetHorzScrollBar()->GetPageSize()) != 0 ||
                     Outside(P.y + ImageSrc->GetTop(), ScrollBox->GetVertScrollBar()->GetPageSize()) != 0;
    AutoScrollTimer->SetEnabled(Selecting && Out);
}

void TFormMain::AutoScrollTimerTimer(TObject*)
{
    if (!Selecting) {
        AutoScrollTimer->SetEnabled(false);
        return;
    }
    TControlScrollBar* Horz = ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = ScrollBox->GetVertScrollBar();
    // The pointer stays where it is on the screen, in view pixels of the scroll box.
    const TPoint P = ImageSrc->GetMousePoint();
    const int VX = P.x + ImageSrc->GetLeft(), VY = P.y + ImageSrc->GetTop();
    ScrollBy(Horz, AutoScrollStep(Outside(VX, Horz->GetPageSize())));
    ScrollBy(Vert, AutoScrollStep(Outside(VY, Vert->GetPageSize())));
    // The band follows as if the mouse had moved to where the content now puts it.
    ImageSrc->MouseMove(FDragShift, VX - ImageSrc->GetLeft(), VY - ImageSrc->GetTop());
}

void TFormMain::StartPyramid()
{
    FPyramid.reset();
    FPyramidToken = std::make_shared<char>();
    ImageSrc->SetLevels({});
    // Only a picture on the screen needs them (zintaro-cli shows none).
    if (!ImageSrc->GetView()) return;
    std::weak_ptr<char> Alive = FPyramidToken;
    FPyramid = std::make_unique<TPyramidBuilder>(
        ImageCopy->GetPicture()->GetBitmap(), std::max(1, ScrollBox->GetHorzScrollBar()->GetPageSize()),
        std::max(1, ScrollBox->GetVertScrollBar()->GetPageSize()),
        [this, Alive](std::shared_ptr<TBitmap> Level) {
            // Made on the builder's thread, taken on the window's.
            Application->Queue([this, Alive, Level] {
                if (Alive.expired()) return;
                std::vector<std::shared_ptr<TBitmap>> Levels = ImageSrc->GetLevels();
                Levels.push_back(Level);
                ImageSrc->SetLevels(std::move(Levels));
            });
        });
}

void TFormMain::ShowSelection()
{
    std::optional<TRect> Outline;
    if (HasSelection)
        Outline = Selecting ? Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y) : SelRect;
    ImageSrc->SetOutline(Outline);
    StatusBar1->SetSimpleText(StatusText());
}

std::string TFormMain::StatusText() const
{
    TBitmap* Picture = ImageCopy ? ImageCopy->GetPicture()->GetBitmap() : nullptr;
    if (!StatusBar1->SimplePanel || !Picture || Picture->GetEmpty()) return "";
    std::string Text = std::to_string(Picture->GetWidth()) + " x " + std::to_string(Picture->GetHeight()) +
                       " | " + PercentText(ImageSrc->GetZoom());
    if (FPointer) Text += " | (" + std::to_string(FPointer->x) + ", " + std::to_string(FPointer->y) + ")";
    if (HasSelection) {
        const TRect R = Selecting ? Rect(StartPoint.x, StartPoint.y, EndPoint.x, EndPoint.y) : SelRect;
        const int64_t W = std::llabs(int64_t(R.Right) - R.Left), H = std::llabs(int64_t(R.Bottom) - R.Top);
        Text += std::string(" | ") + Tr("選択") + " (" + std::to_string(std::min(R.Left, R.Right)) + ", " +
                std::to_string(std::min(R.Top, R.Bottom)) + ") " + std::to_string(W) + " x " +
                std::to_string(H);
    }
    return Text;
}

}  // namespace zintaro
