/*
 * Applies changes to the control models and passes them on two ways: to an attached view, and from
 * a child to its parent, which lets a scroll box measure its content again. Setters store first
 * and notify afterwards, so whoever is told reads the new state. An image goes through TZoom to
 * turn changed picture pixels into view pixels and mouse positions back into picture pixels. A
 * scroll box derives its ranges from its children and scrolls by moving them, with FUpdating
 * keeping those moves from starting another measurement.
 */
#include "Controls.h"

#include <algorithm>

namespace zintaro {

namespace {
constexpr TText SImageNotBitmap = N_("ビットマップを含むイメージだけを変更できます");
constexpr int DefaultImageSize = 105;
}  // namespace

// ---- TComponent

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {}

TComponent::~TComponent()
{
    if (FView) FView->ModelDestroyed();
    // Latest first, so children go before the containers made ahead of them.
    while (!FComponents.empty()) {
        // Moved out and popped before Last is destroyed at the end of the pass, so the dying
        // component is no longer in the list.
        std::unique_ptr<TComponent> Last = std::move(FComponents.back());
        FComponents.pop_back();
    }
}

void TComponent::FreeComponent(TComponent* Component)
{
    auto It = std::find_if(FComponents.begin(), FComponents.end(),
                           [Component](const auto& C) { return C.get() == Component; });
    // Null, or a component that something else owns, is not found here and is left alone.
    if (It == FComponents.end()) return;
    std::unique_ptr<TComponent> Doomed = std::move(*It);
    // The entry is gone before Doomed is destroyed on return, so code run by its destructor meets
    // a consistent list.
    FComponents.erase(It);
}

TComponent* TComponent::FindComponent(const std::string& Name) const
{
    // Searches direct components only, with exact case; of two with the same name the one made
    // first is returned.
    for (const auto& C : FComponents)
        if (C->FName == Name) return C.get();
    return nullptr;
}

// ---- TControl

TControl::~TControl()
{
    // The parent keeps plain pointers, so an entry left behind would dangle.
    if (FParent) std::erase(FParent->FControls, this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    // Compared after negative sizes became 0, so a width of -5 on a control of width 0 is no
    // change. Scrolling by 0 also ends here, without a word to view or parent.
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    NotifyView();
    if (FParent) FParent->ChildChanged(this);
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible) return;
    FVisible = Value;
    NotifyView();
    if (FParent) FParent->ChildChanged(this);
}

void TControl::SetParent(TWinControl* Value)
{
    if (Value == FParent) return;
    if (FParent) {
        std::erase(FParent->FControls, this);
        // Told after the removal, so the old parent measures its content without this control.
        FParent->ChildChanged(this);
    }
    FParent = Value;
    if (FParent) {
        FParent->FControls.push_back(this);
        FParent->ChildChanged(this);
    }
    NotifyView();
}

void TControl::SetAlign(TAlign Value)
{
    FAlign = Value;
    NotifyView();
}

void TControl::SetCursor(TCursor Value)
{
    FCursor = Value;
    NotifyView();
}

void TControl::SetCaption(const std::string& Value)
{
    FCaption = Value;
    NotifyView();
}

void TControl::SetColor(TColor Value)
{
    FColor = Value;
    NotifyView();
}

const TFont& TControl::GetFont() const
{
    // Climbs the parents until one has a font of its own or has no parent.
    return FParentFont && FParent ? FParent->GetFont() : FFont;
}

void TControl::SetFont(const TFont& Value)
{
    FFont = Value;
    FParentFont = false;
    NotifyView();
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) FLeftDown = true;
    FMousePoint = TPoint{X, Y};
    const TPoint P = EventPoint(X, Y);
    if (OnMouseDown) OnMouseDown(this, Button, Shift, P.x, P.y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    FMousePoint = TPoint{X, Y};
    const TPoint P = EventPoint(X, Y);
    if (OnMouseMove) OnMouseMove(this, Shift, P.x, P.y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Settled before the handlers run, since OnMouseUp may resize the control. It uses control
    // coordinates, not the zoomed point, and the far edges are outside: at width 105, X = 104
    // clicks and 105 does not.
    const bool Clicked = Button == mbLeft && FLeftDown && X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
    if (Button == mbLeft) FLeftDown = false;
    FMousePoint = TPoint{X, Y};
    const TPoint P = EventPoint(X, Y);
    if (OnMouseUp) OnMouseUp(this, Button, Shift, P.x, P.y);
    if (Clicked) Click();
}

void TControl::MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y)
{
    bool Handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, X, Y, Handled);
}

void TControl::MouseLeave()
{
    if (OnMouseLeave) OnMouseLeave(this);
}

TWinControl::~TWinControl()
{
    // Children belong to their owners, so they are only unlinked here. Their own destructors,
    // which may run later, then do not reach into this control.
    for (TControl* C : FControls) C->FParent = nullptr;
}

// ---- TZoom

namespace {
int64_t FloorDiv(int64_t A, int64_t B)
{
    // Division in C++ rounds towards zero, so one is taken off when a remainder is left and the
    // signs differ: -7 / 2 gives -3 and becomes -4.
    const int64_t Q = A / B;
    return Q * B != A && (A < 0) != (B < 0) ? Q - 1 : Q;
}
}  // namespace

int32_t TZoom::ToPicture(int64_t V) const
{
    // The product is taken in 64 bits, and the clamp below is needed because a zoom under 1 / 1
    // makes the result larger than V.
    const int64_t P = FloorDiv(V * Den, Num);
    return int32_t(std::clamp<int64_t>(P, INT32_MIN, INT32_MAX));
}

int64_t TZoom::ToView(int64_t P) const
{
    // Rounds up by negating before and after the floor: at zoom 3 / 2 picture pixel 1 starts at
    // view pixel 2, and ToPicture(2) leads back to 1.
    return -FloorDiv(-P * Num, Den);
}

// ---- TImage

TImage::TImage(TComponent* AOwner) : TControl(AOwner), FPicture(std::make_unique<TPicture>())
{
    SetBounds(0, 0, DefaultImageSize, DefaultImageSize);
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage()
{
    // The handler captured this, so it is removed before the picture is destroyed along with the
    // members.
    FPicture->OnChange = nullptr;
}

void TImage::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    // Switching on resizes at once; switching off keeps the current bounds.
    if (FAutoSize) PictureChanged();
}

void TImage::SetStretch(bool Value)
{
    FStretch = Value;
    Invalidate();
}

void TImage::PictureChanged()
{
    // An empty picture leaves the bounds as they are. Sizes round up, so 5 pixels at zoom 1 / 2
    // take 3 view pixels.
    if (FAutoSize && FPicture->GetWidth() > 0 && FPicture->GetHeight() > 0)
        SetBounds(GetLeft(), GetTop(), int(std::min<int64_t>(FZoom.ToView(FPicture->GetWidth()), INT32_MAX)),
                  int(std::min<int64_t>(FZoom.ToView(FPicture->GetHeight()), INT32_MAX)));
    // Drawing on the bitmap's canvas tells where it drew: only that is repainted.
    if (auto* Bitmap = dynamic_cast<TBitmap*>(FPicture->GetGraphic()))
        if (const std::vector<TRect>* Area = Bitmap->GetCanvas()->GetChangedArea()) {
            for (const TRect& R : *Area) Invalidate(R);
            return;
        }
    Invalidate();
}

TCanvas* TImage::GetCanvas()
{
    TGraphic* Graphic = FPicture->GetGraphic();
    if (!Graphic) {
        TBitmap* Bitmap = FPicture->GetBitmap();
        Bitmap->SetSize(GetWidth(), GetHeight());
        return Bitmap->GetCanvas();
    }
    if (auto* Bitmap = dynamic_cast<TBitmap*>(Graphic)) return Bitmap->GetCanvas();
    throw EInvalidOperation(Tr(SImageNotBitmap));
}

void TImage::Invalidate(const TRect& R)
{
    if (!GetView()) return;
    // The comparison is by ratio, so 2 / 2 also passes R through unconverted.
    if (FZoom == TZoom{}) {
        GetView()->ModelInvalidated(R);
    } else if (R.Left < R.Right && R.Top < R.Bottom) {
        // Picture pixels to the view pixels that show them.
        GetView()->ModelInvalidated(Rect(int(FZoom.ToView(R.Left)), int(FZoom.ToView(R.Top)),
                                         int(FZoom.ToView(R.Right)), int(FZoom.ToView(R.Bottom))));
    }
}

void TImage::Invalidate()
{
    if (GetView()) GetView()->ModelInvalidated(Rect(0, 0, GetWidth(), GetHeight()));
}

void TImage::SetZoom(TZoom Value)
{
    // Refusing values of 0 or less keeps both terms usable as divisors. The terms are compared
    // singly, so going from 1 / 1 to 2 / 2 is still stored.
    if (Value.Num <= 0 || Value.Den <= 0 || (Value.Num == FZoom.Num && Value.Den == FZoom.Den)) return;
    FZoom = Value;
    PictureChanged();
    // PictureChanged may repaint just the drawn rectangles, but a new scale moves the whole
    // picture.
    Invalidate();
}

TPoint TImage::EventPoint(int X, int Y) const
{
    return TPoint{FZoom.ToPicture(X), FZoom.ToPicture(Y)};
}

void TImage::SetUnmarked(TBitmap* Value)
{
    // A plain pointer that the image never frees: the caller keeps the bitmap alive while it is
    // set.
    FUnmarked = Value;
    if (!(FZoom == TZoom{})) Invalidate();
}

void TImage::SetLevels(std::vector<std::shared_ptr<TBitmap>> Value)
{
    FLevels = std::move(Value);
    if (!(FZoom == TZoom{})) Invalidate();
}

TRect TImage::OutlineBounds(const TRect& R) const
{
    const int64_t L = std::min(R.Left, R.Right), T = std::min(R.Top, R.Bottom);
    const int64_t Ri = std::max(R.Left, R.Right), B = std::max(R.Top, R.Bottom);
    // Half the int range leaves room for the one-pixel steps in InvalidateOutline and for right
    // less left.
    auto Clamp = [](int64_t V) { return int(std::clamp<int64_t>(V, INT32_MIN / 2, INT32_MAX / 2)); };
    // At least one view pixel each way, so a square of no size still shows where it is.
    const int64_t VL = FZoom.ToView(L), VT = FZoom.ToView(T);
    // At zoom 1 / 4 a rectangle from 8 to 8 maps to 2 on both sides and is widened to 2..3.
    return Rect(Clamp(VL), Clamp(VT), Clamp(std::max(FZoom.ToView(Ri), VL + 1)),
                Clamp(std::max(FZoom.ToView(B), VT + 1)));
}

void TImage::InvalidateOutline()
{
    if (!FOutline || FZoom == TZoom{} || !GetView()) return;
    const TRect O = OutlineBounds(*FOutline);
    // The four one-pixel sides only.
    GetView()->ModelInvalidated(Rect(O.Left, O.Top, O.Right, O.Top + 1));
    GetView()->ModelInvalidated(Rect(O.Left, O.Bottom - 1, O.Right, O.Bottom));
    GetView()->ModelInvalidated(Rect(O.Left, O.Top, O.Left + 1, O.Bottom));
    GetView()->ModelInvalidated(Rect(O.Right - 1, O.Top, O.Right, O.Bottom));
}

void TImage::SetOutline(const std::optional<TRect>& Value)
{
    if (Value == FOutline) return;
    // Called on both sides of the assignment because it reads FOutline: first to clear the old
    // border, then to draw the new one.
    InvalidateOutline();
    FOutline = Value;
    InvalidateOutline();
}

// ---- TStatusBar

void TStatusBar::SetSimpleText(const std::string& Value)
{
    if (Value == FSimpleText) return;
    FSimpleText = Value;
    NotifyView();
}

// ---- TPanel

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
}

// ---- TScrollBox

void TControlScrollBar::SetPosition(int Value)
{
    int NewPos = std::clamp(Value, 0, GetMaxPosition());
    if (NewPos == FPosition) return;
    // Old less new: going from 10 to 30 gives -20, which moves the children left or up.
    int Delta = FPosition - NewPos;
    FPosition = NewPos;
    if (FKind == sbHorizontal)
        FControl->ScrollBy(Delta, 0);
    else
        FControl->ScrollBy(0, Delta);
    FControl->NotifyView();
}

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
}

void TScrollBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    UpdateScrollBars();
}

void TScrollBox::SetViewportSize(int AWidth, int AHeight)
{
    // Any reported size is 0 or more, which makes UpdateScrollBars stop computing the page itself;
    // the initial -1 means none was reported.
    FViewportWidth = std::max(AWidth, 0);
    FViewportHeight = std::max(AHeight, 0);
    UpdateScrollBars();
}

void TScrollBox::ChildChanged(TControl*)
{
    UpdateScrollBars();
}

void TScrollBox::ScrollBy(int DeltaX, int DeltaY)
{
    // The earlier value is restored instead of false, because UpdateScrollBars calls this with the
    // flag already set. Hidden children move too, so they are in place when shown again.
    bool Was = FUpdating;
    FUpdating = true;
    for (int i = 0; i < GetControlCount(); ++i) {
        TControl* C = GetControl(i);
        C->SetBounds(C->GetLeft() + DeltaX, C->GetTop() + DeltaY, C->GetWidth(), C->GetHeight());
    }
    FUpdating = Was;
}

void TScrollBox::UpdateScrollBars()
{
    if (FUpdating) return;
    FUpdating = true;
    // Content extent in unscrolled coordinates.
    int ContentW = 0, ContentH = 0;
    for (int i = 0; i < GetControlCount(); ++i) {
        TControl* C = GetControl(i);
        if (!C->GetVisible()) continue;
        // Adding the position undoes the scroll: a child at -20 with the bar at 20 counts from 0.
        ContentW = std::max(ContentW, C->GetLeft() + FHorzScrollBar.FPosition + C->GetWidth());
        ContentH = std::max(ContentH, C->GetTop() + FVertScrollBar.FPosition + C->GetHeight());
    }
    int PageW, PageH;
    if (FViewportWidth >= 0) {
        PageW = FViewportWidth;
        PageH = FViewportHeight;
    } else {
        int W = std::max(GetWidth() - 2 * BorderWidth, 0), H = std::max(GetHeight() - 2 * BorderWidth, 0);
        // A box of 185 by 41 has 181 by 37 inside. Content of 170 by 50 needs the vertical bar,
        // which leaves 164 across, so the horizontal bar comes too and the page is 164 by 20.
        bool HorzBar = ContentW > W, VertBar = ContentH > H;
        // A bar takes room from the other direction, which may then need its bar too.
        if (VertBar && !HorzBar) HorzBar = ContentW > W - ScrollBarSize;
        if (HorzBar && !VertBar) VertBar = ContentH > H - ScrollBarSize;
        PageW = std::max(W - (VertBar ? ScrollBarSize : 0), 0);
        PageH = std::max(H - (HorzBar ? ScrollBarSize : 0), 0);
    }
    // Must be compared before the pages are overwritten below.
    const bool Resized = PageW != FHorzScrollBar.FPage || PageH != FVertScrollBar.FPage;
    FHorzScrollBar.FRange = ContentW;
    FVertScrollBar.FRange = ContentH;
    FHorzScrollBar.FPage = PageW;
    FVertScrollBar.FPage = PageH;
    // Shrunken content can leave the position past the end: with page 100 and position 200, a
    // range cut from 300 to 250 allows 150, so the children move back by 50.
    int NewX = std::clamp(FHorzScrollBar.FPosition, 0, FHorzScrollBar.GetMaxPosition());
    int NewY = std::clamp(FVertScrollBar.FPosition, 0, FVertScrollBar.GetMaxPosition());
    int DeltaX = FHorzScrollBar.FPosition - NewX, DeltaY = FVertScrollBar.FPosition - NewY;
    FHorzScrollBar.FPosition = NewX;
    FVertScrollBar.FPosition = NewY;
    ScrollBy(DeltaX, DeltaY);
    // Cleared before OnResize, so that changes made by the handler are measured; FResizing only
    // stops the handler from being entered again.
    FUpdating = false;
    NotifyView();
    // A handler that changes the content may change the page again: it runs once at a time.
    if (Resized && OnResize && !FResizing) {
        FResizing = true;
        // A destructor resets the flag, so it is also cleared when the handler throws.
        struct TDone {
            bool& Flag;
            ~TDone() { Flag = false; }
        } Done{FResizing};
        OnResize(this);
    }
}

}  // namespace zintaro
