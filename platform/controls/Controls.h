// Control models: components with owners, controls with bounds and parents, the image
// control, panels, labels, the status bar, the tool bar with bands and the scroll box.
// A model works alone; a front end may attach a view that it notifies of every change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.h"

namespace zintaro {

// What a front end attaches to a model to hear about its changes.
class TModelView {
public:
    virtual ~TModelView() = default;
    // Bounds, visibility, caption, state: anything but pixels.
    virtual void ModelChanged() = 0;
    // Pixels inside R (model coordinates of the control) changed.
    virtual void ModelInvalidated(const TRect&) {}
    // The model is being destroyed; the view must drop its pointer.
    virtual void ModelDestroyed() = 0;
};

// Owns the components created through it and frees them, latest first, when it goes.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    std::string ClassName() const override { return "TComponent"; }

    // A new component of class T owned by this one.
    template <class T, class... Args>
    T* CreateComponent(const std::string& Name, Args&&... args)
    {
        auto C = std::make_unique<T>(this, std::forward<Args>(args)...);
        T* Result = C.get();
        Result->FName = Name;
        FComponents.push_back(std::move(C));
        return Result;
    }
    // Frees a component owned by this one (no-op for null).
    void FreeComponent(TComponent* Component);
    TComponent* FindComponent(const std::string& Name) const;

    const std::string& GetName() const { return FName; }
    TComponent* GetOwner() const { return FOwner; }
    int GetComponentCount() const { return int(FComponents.size()); }
    TComponent* GetComponent(int Index) const { return FComponents.at(Index).get(); }

    void SetView(TModelView* View) { FView = View; }
    TModelView* GetView() const { return FView; }

protected:
    void NotifyView()
    {
        if (FView) FView->ModelChanged();
    }

private:
    std::string FName;
    TComponent* FOwner;
    std::vector<std::unique_ptr<TComponent>> FComponents;
    TModelView* FView = nullptr;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Set of held modifier keys and mouse buttons.
using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10,
                             ssMiddle = 0x20, ssDouble = 0x40;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// A turn of the mouse wheel: WheelDelta in 1/120 of a notch (positive away from the user),
// X and Y where the pointer is, in the control's coordinates. Set Handled to stop the
// control's own scrolling.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y, bool& Handled)>;
// A key pressed: Key is its virtual-key code; a handler that uses it sets it to 0.
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
inline constexpr uint16_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using TCursor = int;
inline constexpr TCursor crDefault = 0, crCross = -3, crHandPoint = -21;

// What a form's modal run ended with; a button with a modal result ends it when clicked.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;

inline constexpr uint8_t DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128;

// Set of font styles.
using TFontStyles = uint8_t;
inline constexpr TFontStyles fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08;

struct TFont {
    std::string Name = "MS Sans Serif";
    uint8_t Charset = DEFAULT_CHARSET;
    int Height = -11;  // negative: character height in pixels
    TColor Color = clBlack;
    TFontStyles Style = 0;
    bool operator==(const TFont&) const = default;
};

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    int GetLeft() const { return FLeft; }
    int GetTop() const { return FTop; }
    int GetWidth() const { return FWidth; }
    int GetHeight() const { return FHeight; }
    TRect GetBoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }

    bool GetVisible() const { return FVisible; }
    void SetVisible(bool Value);
    TWinControl* GetParent() const { return FParent; }
    void SetParent(TWinControl* Value);
    TAlign GetAlign() const { return FAlign; }
    void SetAlign(TAlign Value);
    TCursor GetCursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TColor GetColor() const { return FColor; }
    void SetColor(TColor Value);
    // The font the control shows: its own once one is set, until then its parent's.
    virtual const TFont& GetFont() const;
    virtual void SetFont(const TFont& Value);
    bool GetParentFont() const { return FParentFont; }

    // Mouse input, fed by the front end in control coordinates. While a button that went
    // down here is held, the front end keeps reporting to this control (capture), so X and
    // Y may lie outside it. A left button that goes down and comes up inside clicks.
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    // The wheel turned over the control; runs OnMouseWheel.
    void MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y);
    // The mouse pointer came over the control or left it (runs OnMouseLeave).
    virtual void MouseEnter() {}
    virtual void MouseLeave();
    // Runs OnClick.
    virtual void Click();
    // Where the mouse was last reported, in the control's own coordinates (as fed, before
    // an image turns it into a picture point).
    TPoint GetMousePoint() const { return FMousePoint; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnClick;

protected:
    // The point the mouse handlers receive for control point (X, Y): the same point, except
    // where a control shows its content at another scale.
    virtual TPoint EventPoint(int X, int Y) const { return TPoint{X, Y}; }
    TColor FColor = clBtnFace;

private:
    friend class TWinControl;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    TCursor FCursor = crDefault;
    std::string FCaption;
    TFont FFont;
    bool FParentFont = true;
    bool FLeftDown = false;
    TPoint FMousePoint{};
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner) : TControl(AOwner) {}
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    int GetControlCount() const { return int(FControls.size()); }
    TControl* GetControl(int Index) const { return FControls.at(Index); }

protected:
    friend class TControl;
    // A child's bounds or visibility changed.
    virtual void ChildChanged(TControl*) {}

private:
    std::vector<TControl*> FControls;
};

// A scale of the picture shown, Num / Den (both positive); 1 / 1 shows it pixel for pixel.
struct TZoom {
    int32_t Num = 1, Den = 1;
    bool operator==(const TZoom& Z) const { return int64_t(Num) * Z.Den == int64_t(Z.Num) * Den; }
    bool operator<(const TZoom& Z) const { return int64_t(Num) * Z.Den < int64_t(Z.Num) * Den; }
    // floor(V / zoom) and ceil(P * zoom): the picture pixel under view pixel V, and the first
    // view pixel that shows picture pixel P.
    int32_t ToPicture(int64_t V) const;
    int64_t ToView(int64_t P) const;
};

// Shows a picture. With AutoSize on it takes the size of its picture (at its zoom).
class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    std::string ClassName() const override { return "TImage"; }

    TPicture* GetPicture() { return FPicture.get(); }
    bool GetAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // Shows the picture scaled to the control's size instead of at its own.
    bool GetStretch() const { return FStretch; }
    void SetStretch(bool Value);
    // The canvas of the picture's bitmap. A picture without a graphic first receives a new
    // white bitmap of the control's size in the display format; a picture holding another
    // kind of graphic cannot be drawn on (EInvalidOperation).
    TCanvas* GetCanvas();
    // Tells the view that the pixels inside R changed. A change of the picture tells the
    // whole control, a drawing on its bitmap's canvas just the rectangles drawn.
    void Invalidate(const TRect& R);
    // The whole control.
    void Invalidate();

    // The scale the picture is shown at. The control's coordinates are view pixels; the mouse
    // handlers receive the picture pixel under the pointer (TZoom::ToPicture), which may lie
    // outside the picture while a button is held.
    TZoom GetZoom() const { return FZoom; }
    void SetZoom(TZoom Value);
    // What is shown at zooms other than 1 / 1: Unmarked, the picture without what was drawn
    // on it (null: the picture itself), or the smallest of its reduced copies (Levels, each
    // about half the one before) that is not smaller than the zoom, with the rectangle
    // Outline (picture pixels, corners in any order) drawn on top as a dotted line one view
    // pixel wide. At 1 / 1 the picture itself shows, pixel for pixel, and nothing on top.
    TBitmap* GetUnmarked() const { return FUnmarked; }
    void SetUnmarked(TBitmap* Value);
    const std::vector<std::shared_ptr<TBitmap>>& GetLevels() const { return FLevels; }
    void SetLevels(std::vector<std::shared_ptr<TBitmap>> Value);
    const std::optional<TRect>& GetOutline() const { return FOutline; }
    void SetOutline(const std::optional<TRect>& Value);
    // The view pixels that show the border of picture rectangle R (corners in any order).
    TRect OutlineBounds(const TRect& R) const;

protected:
    TPoint EventPoint(int X, int Y) const override;

private:
    void PictureChanged();
    void InvalidateOutline();
    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
    bool FStretch = false;
    TZoom FZoom;
    TBitmap* FUnmarked = nullptr;
    std::vector<std::shared_ptr<TBitmap>> FLevels;
    std::optional<TRect> FOutline;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    std::string ClassName() const override { return "TPanel"; }
    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    // Settings the front end draws by; the model's bounds are the ones set.
    bool AutoSize = false;
};

// The front end sizes a label to its caption and sets its bounds to match.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner) : TControl(AOwner) {}
    std::string ClassName() const override { return "TLabel"; }
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {}
    std::string ClassName() const override { return "TStatusBar"; }
    bool SimplePanel = false;
    std::vector<std::string> Panels;
    // The one text the bar shows across its width.
    const std::string& GetSimpleText() const { return FSimpleText; }
    void SetSimpleText(const std::string& Value);

private:
    std::string FSimpleText;
};

enum TEdgeBorder : uint8_t { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };

struct TCoolBand {
    TControl* Control = nullptr;
    int ImageIndex = -1;
    int MinHeight = 25;
    int Width = 0;
};

// Tool bar with bands; each band holds one control.
class TCoolBar : public TWinControl {
public:
    explicit TCoolBar(TComponent* AOwner) : TWinControl(AOwner) {}
    std::string ClassName() const override { return "TCoolBar"; }
    bool AutoSize = false;
    uint8_t EdgeBorders = ebTop;
    std::vector<TCoolBand> Bands;
};

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollBox;

// One scroll bar of a scroll box.
class TControlScrollBar {
public:
    TControlScrollBar(TScrollBox* Control, TScrollBarKind Kind) : FControl(Control), FKind(Kind) {}
    TScrollBarKind GetKind() const { return FKind; }
    int GetPosition() const { return FPosition; }
    // Clamped to 0..GetMaxPosition(); scrolls the content by the difference.
    void SetPosition(int Value);
    // Extent of the content along this bar.
    int GetRange() const { return FRange; }
    // Visible extent along this bar.
    int GetPageSize() const { return FPage; }
    // Content size less visible size, never below 0.
    int GetMaxPosition() const { return FRange > FPage ? FRange - FPage : 0; }
    bool IsScrollBarVisible() const { return FRange > FPage; }

private:
    friend class TScrollBox;
    TScrollBox* FControl;
    TScrollBarKind FKind;
    int FPosition = 0;
    int FRange = 0;
    int FPage = 0;
};

// Scrolls its children: content extent is the children's extent; scrolling moves them.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    std::string ClassName() const override { return "TScrollBox"; }
    TControlScrollBar* GetHorzScrollBar() { return &FHorzScrollBar; }
    TControlScrollBar* GetVertScrollBar() { return &FVertScrollBar; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // The front end reports the size of the area that actually shows the content; until
    // then the box computes it from its size, its 2-pixel border and 17-pixel bars.
    void SetViewportSize(int AWidth, int AHeight);
    // Runs when the visible area changes size.
    TNotifyEvent OnResize;

    static constexpr int BorderWidth = 2, ScrollBarSize = 17;

protected:
    void ChildChanged(TControl*) override;

private:
    friend class TControlScrollBar;
    void UpdateScrollBars();
    void ScrollBy(int DeltaX, int DeltaY);
    TControlScrollBar FHorzScrollBar{this, sbHorizontal};
    TControlScrollBar FVertScrollBar{this, sbVertical};
    int FViewportWidth = -1, FViewportHeight = -1;
    bool FUpdating = false;
    bool FResizing = false;
};

}  // namespace zintaro
