#include "ControlViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>

#include "BitmapImage.h"
#include "ButtonView.h"
#include "Forms.h"
#include "ModelStyle.h"

namespace zintaro {

namespace {

// Children of the form are placed by the window's layout, everything else by its bounds.
bool LaidOut(TControl* Model)
{
    return Model->GetAlign() != alNone && dynamic_cast<TForm*>(Model->GetParent());
}

TShiftState ShiftOf(const QMouseEvent* E)
{
    TShiftState S = 0;
    if (E->modifiers() & Qt::ShiftModifier) S |= ssShift;
    if (E->modifiers() & Qt::ControlModifier) S |= ssCtrl;
    if (E->modifiers() & Qt::AltModifier) S |= ssAlt;
    if (E->buttons() & Qt::LeftButton) S |= ssLeft;
    if (E->buttons() & Qt::RightButton) S |= ssRight;
    if (E->buttons() & Qt::MiddleButton) S |= ssMiddle;
    return S;
}

bool ButtonOf(Qt::MouseButton B, TMouseButton& Out)
{
    switch (B) {
        case Qt::LeftButton:
            Out = mbLeft;
            return true;
        case Qt::RightButton:
            Out = mbRight;
            return true;
        case Qt::MiddleButton:
            Out = mbMiddle;
            return true;
        default:
            return false;
    }
}

QPoint PosOf(const QMouseEvent* E)
{
    return QPoint(qFloor(E->position().x()), qFloor(E->position().y()));
}

}  // namespace

void SyncControlGeometry(QWidget* Widget, TControl* Model)
{
    if (!LaidOut(Model)) {
        int X = Model->GetLeft(), Y = Model->GetTop();
        // Inside a scroll box the model moves its children when it scrolls; the content
        // widget scrolls as a whole, so it wants the unscrolled position.
        if (auto* Box = dynamic_cast<TScrollBox*>(Model->GetParent())) {
            X += Box->GetHorzScrollBar()->GetPosition();
            Y += Box->GetVertScrollBar()->GetPosition();
        }
        Widget->setGeometry(X, Y, Model->GetWidth(), Model->GetHeight());
    }
    Widget->setVisible(Model->GetVisible());
    if (Model->GetCursor() == crCross)
        Widget->setCursor(Qt::CrossCursor);
    else if (Model->GetCursor() == crHandPoint)
        Widget->setCursor(Qt::PointingHandCursor);
    else
        Widget->unsetCursor();
}

void ReportControlGeometry(QWidget* Widget, TControl* Model)
{
    if (Model && LaidOut(Model))
        Model->SetBounds(Widget->x(), Widget->y(), Widget->width(), Widget->height());
}

// ---- ControlWidget

ControlWidget::ControlWidget(TControl* Model, QWidget* Parent) : QFrame(Parent), FModel(Model)
{
    setObjectName(QString::fromStdString(Model->GetName()));
    FModel->SetView(this);
    SyncControlGeometry(this, FModel);
}

ControlWidget::~ControlWidget()
{
    if (FModel) FModel->SetView(nullptr);
}

void ControlWidget::ModelChanged()
{
    SyncControlGeometry(this, FModel);
    update();
}

void ControlWidget::ModelDestroyed()
{
    FModel = nullptr;
    hide();
    deleteLater();
}

void ControlWidget::resizeEvent(QResizeEvent* E)
{
    QFrame::resizeEvent(E);
    ReportControlGeometry(this, FModel);
}

void ControlWidget::moveEvent(QMoveEvent* E)
{
    QFrame::moveEvent(E);
    ReportControlGeometry(this, FModel);
}

void ControlWidget::mousePressEvent(QMouseEvent* E)
{
    TMouseButton Button;
    if (!FModel || !ButtonOf(E->button(), Button)) return;
    QPoint P = PosOf(E);
    TShiftState Shift = ShiftOf(E);
    Application->RunHandler([&] { FModel->MouseDown(Button, Shift, P.x(), P.y()); });
}

void ControlWidget::mouseMoveEvent(QMouseEvent* E)
{
    if (!FModel) return;
    QPoint P = PosOf(E);
    TShiftState Shift = ShiftOf(E);
    Application->RunHandler([&] { FModel->MouseMove(Shift, P.x(), P.y()); });
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* E)
{
    TMouseButton Button;
    if (!FModel || !ButtonOf(E->button(), Button)) return;
    QPoint P = PosOf(E);
    TShiftState Shift = ShiftOf(E);
    Application->RunHandler([&] { FModel->MouseUp(Button, Shift, P.x(), P.y()); });
}

void ControlWidget::enterEvent(QEnterEvent* E)
{
    QFrame::enterEvent(E);
    if (FModel) Application->RunHandler([this] { FModel->MouseEnter(); });
}

void ControlWidget::leaveEvent(QEvent* E)
{
    QFrame::leaveEvent(E);
    if (FModel) Application->RunHandler([this] { FModel->MouseLeave(); });
}

// ---- PanelWidget

PanelWidget::PanelWidget(TPanel* Model, QWidget* Parent) : ControlWidget(Model, Parent) {}

void PanelWidget::paintEvent(QPaintEvent*)
{
    if (!FModel) return;
    auto* Panel = static_cast<TPanel*>(FModel);
    QPainter P(this);
    const QColor Shadow = palette().color(QPalette::Dark), Highlight = palette().color(QPalette::Light);
    QRect R = rect();
    for (TBevelCut Bevel : {Panel->BevelOuter, Panel->BevelInner}) {
        if (Bevel == bvNone) continue;
        // Raised: lit from the top left; lowered: the other way round.
        const QColor TopLeft = Bevel == bvRaised ? Highlight : Shadow;
        const QColor BottomRight = Bevel == bvRaised ? Shadow : Highlight;
        P.setPen(TopLeft);
        P.drawLine(R.topLeft(), R.topRight());
        P.drawLine(R.topLeft(), R.bottomLeft());
        P.setPen(BottomRight);
        P.drawLine(R.bottomLeft(), R.bottomRight());
        P.drawLine(R.topRight(), R.bottomRight());
        R.adjust(1, 1, -1, -1);
    }
}

// ---- LabelWidget

LabelWidget::LabelWidget(TLabel* Model, QWidget* Parent) : ControlWidget(Model, Parent)
{
    LabelWidget::ModelChanged();
}

void LabelWidget::ModelChanged()
{
    if (!FModel) return;
    ControlWidget::ModelChanged();
    if (!FModel->GetParentFont()) setFont(FontOf(FModel->GetFont()));
    // A label takes the size of its caption in the font it is shown with (which may run
    // wider or narrower than the one the layout was made with), and so does its model:
    // a click anywhere on the text reaches it, and nowhere beside it.
    const QSize Text = fontMetrics().size(Qt::TextShowMnemonic, QString::fromStdString(FModel->GetCaption()));
    if (!LaidOut(FModel) && Text != QSize(FModel->GetWidth(), FModel->GetHeight()))
        FModel->SetBounds(FModel->GetLeft(), FModel->GetTop(), Text.width(), Text.height());
}

void LabelWidget::paintEvent(QPaintEvent*)
{
    if (!FModel) return;
    QPainter P(this);
    P.setPen(ColorOf(FModel->GetFont().Color));
    P.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
               QString::fromStdString(FModel->GetCaption()));
}

// ---- CoolBarWidget

CoolBarWidget::CoolBarWidget(TCoolBar* Model, QWidget* Parent) : ControlWidget(Model, Parent) {}

void CoolBarWidget::paintEvent(QPaintEvent* E)
{
    QFrame::paintEvent(E);
    if (!FModel) return;
    auto* Bar = static_cast<TCoolBar*>(FModel);
    QPainter P(this);
    const QColor Dark = palette().color(QPalette::Dark), Light = palette().color(QPalette::Light);
    const int W = width(), H = height();
    // Etched edges on the requested sides.
    if (Bar->EdgeBorders & ebTop) {
        P.setPen(Dark);
        P.drawLine(0, 0, W - 1, 0);
        P.setPen(Light);
        P.drawLine(0, 1, W - 1, 1);
    }
    if (Bar->EdgeBorders & ebLeft) {
        P.setPen(Dark);
        P.drawLine(0, 0, 0, H - 1);
        P.setPen(Light);
        P.drawLine(1, 0, 1, H - 1);
    }
    if (Bar->EdgeBorders & ebRight) {
        P.setPen(Dark);
        P.drawLine(W - 2, 0, W - 2, H - 1);
        P.setPen(Light);
        P.drawLine(W - 1, 0, W - 1, H - 1);
    }
    // A gripper at the start of each band.
    for (const TCoolBand& Band : Bar->Bands) {
        if (!Band.Control) continue;
        int X = Band.Control->GetLeft() - 6, Top = Band.Control->GetTop() + 3;
        int Bottom = Band.Control->GetTop() + Band.Control->GetHeight() - 3;
        P.setPen(Light);
        P.drawLine(X, Top, X, Bottom);
        P.drawLine(X, Top, X + 2, Top);
        P.setPen(Dark);
        P.drawLine(X + 2, Top, X + 2, Bottom);
        P.drawLine(X, Bottom, X + 2, Bottom);
    }
}

// ---- ImageWidget

ImageWidget::ImageWidget(TImage* Model, QWidget* Parent) : ControlWidget(Model, Parent)
{
    setMouseTracking(true);
}

void ImageWidget::ModelChanged()
{
    if (FModel) SyncControlGeometry(this, FModel);
}

void ImageWidget::ModelInvalidated(const TRect& R)
{
    // Reading the rows while painting may make the bitmap report a change; that one is
    // already being painted.
    if (FPainting) return;
    update(QRect(QPoint(R.Left, R.Top), QPoint(R.Right - 1, R.Bottom - 1)).normalized());
}

namespace {

// Picture part Area of Source (any bitmap format) as an RGB32 image of Area's size.
QImage PicturePart(TBitmap* Source, const QRect& Area)
{
    QImage Rows = WrapBitmap(Source);
    if (Rows.format() == QImage::Format_BGR888) {
        // The reduced copies' format: converted in one pass, straight from the bitmap's rows.
        QImage Part(Area.size(), QImage::Format_RGB32);
        for (int y = 0; y < Area.height(); ++y) {
            const uchar* In = Rows.constScanLine(Area.top() + y) + 3 * size_t(Area.left());
            auto* Out = reinterpret_cast<QRgb*>(Part.scanLine(y));
            for (int x = 0; x < Area.width(); ++x, In += 3) Out[x] = qRgb(In[2], In[1], In[0]);
        }
        return Part;
    }
    if (!Rows.isNull()) return Rows.copy(Area).convertToFormat(QImage::Format_RGB32);
    Rows = CopyBitmapRows(Source, Area.top(), Area.height());
    return Rows.copy(Area.translated(0, -Area.top()));
}

// View part R (an image of R's size) filled with the pixels of Source that Column and Row
// give for each view column and row (-1: none, the background shows), read in place.
QImage SampleNearest(TBitmap* Source, const QRect& R, const std::vector<int>& Column,
                     const std::vector<int>& Row, QColor Background)
{
    QImage Out(R.size(), QImage::Format_RGB32);
    Out.fill(Background);
    int Top = INT32_MAX, Bottom = -1;
    for (int Y : Row)
        if (Y >= 0) Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
    if (Bottom < 0) return Out;
    QImage Rows = WrapBitmap(Source);
    int Offset = 0;
    if (Rows.isNull()) {
        // No Qt format for these pixels: only the rows used, converted.
        Rows = CopyBitmapRows(Source, Top, Bottom - Top + 1);
        Offset = Top;
    }
    if (Rows.isNull()) return Out;
    const int Bytes = Rows.format() == QImage::Format_BGR888 ? 3 : 4;
    for (int y = 0; y < R.height(); ++y) {
        if (Row[size_t(y)] < 0) continue;
        const uchar* In = Rows.constScanLine(Row[size_t(y)] - Offset);
        auto* Dst = reinterpret_cast<QRgb*>(Out.scanLine(y));
        for (int x = 0; x < R.width(); ++x) {
            if (Column[size_t(x)] < 0) continue;
            const uchar* P = In + size_t(Column[size_t(x)]) * Bytes;
            Dst[x] = qRgb(P[2], P[1], P[0]);  // blue, green, red in memory either way
        }
    }
    return Out;
}

}  // namespace

void ImageWidget::PaintZoomed(QPainter& P, const QRect& R)
{
    TImage* Model = Image();
    const TZoom Z = Model->GetZoom();
    TBitmap* Picture = Model->GetUnmarked() ? Model->GetUnmarked() : Model->GetPicture()->GetBitmap();
    if (!Picture || Picture->GetEmpty() || R.isEmpty()) return;
    const int W = Picture->GetWidth(), H = Picture->GetHeight();
    std::vector<int> Column(size_t(R.width()), -1), Row(size_t(R.height()), -1);
    if (Z.Den < Z.Num) {
        // Each view pixel shows the picture pixel the mouse would select there.
        for (int x = 0; x < R.width(); ++x)
            if (const int Px = Z.ToPicture(R.left() + x); Px < W) Column[size_t(x)] = Px;
        for (int y = 0; y < R.height(); ++y)
            if (const int Py = Z.ToPicture(R.top() + y); Py < H) Row[size_t(y)] = Py;
        P.drawImage(R.topLeft(), SampleNearest(Picture, R, Column, Row, palette().color(QPalette::Window)));
        return;
    }
    // Zoomed out: the smallest reduced copy at least as large as the view of the picture.
    TBitmap* Level = Picture;
    const int64_t Shown = Z.ToView(W);
    for (const auto& L : Model->GetLevels())
        if (L && !L->GetEmpty() && L->GetWidth() >= Shown && L->GetWidth() < Level->GetWidth())
            Level = L.get();
    // View pixels per level pixel.
    const double Scale = double(Z.Num) / Z.Den * W / Level->GetWidth();
    const double ScaleY = double(Z.Num) / Z.Den * H / Level->GetHeight();
    if (Scale < 0.5 || ScaleY < 0.5) {
        // Far more pixels than the view shows (the halves are still being made): one in
        // each view pixel, at once; the averaged view comes with the halves.
        for (int x = 0; x < R.width(); ++x)
            Column[size_t(x)] = std::min(Level->GetWidth() - 1, int((R.left() + x + 0.5) / Scale));
        for (int y = 0; y < R.height(); ++y)
            Row[size_t(y)] = std::min(Level->GetHeight() - 1, int((R.top() + y + 0.5) / ScaleY));
        P.drawImage(R.topLeft(), SampleNearest(Level, R, Column, Row, palette().color(QPalette::Window)));
        return;
    }
    // At most two level pixels a view pixel: the smooth transform's samples meet them all.
    const QRect Area =
        QRect(QPoint(int(std::floor(R.left() / Scale)) - 1, int(std::floor(R.top() / ScaleY)) - 1),
              QPoint(int(std::ceil((R.right() + 1) / Scale)), int(std::ceil((R.bottom() + 1) / ScaleY)))) &
        QRect(0, 0, Level->GetWidth(), Level->GetHeight());
    if (Area.isEmpty()) return;
    const QImage Part = PicturePart(Level, Area);
    if (Part.isNull()) return;
    P.save();
    P.setClipRect(R);
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    P.drawImage(
        QRectF(Area.left() * Scale, Area.top() * ScaleY, Area.width() * Scale, Area.height() * ScaleY), Part);
    P.restore();
}

void ImageWidget::PaintOutline(QPainter& P)
{
    const std::optional<TRect>& Outline = Image()->GetOutline();
    if (!Outline) return;
    const TRect O = Image()->OutlineBounds(*Outline);
    const QRect Border(O.Left, O.Top, O.Right - O.Left - 1, O.Bottom - O.Top - 1);
    // Dark dots over a light line: seen on any picture.
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setPen(QPen(Qt::white, 0));
    P.drawRect(Border);
    P.setPen(QPen(Qt::black, 0, Qt::DotLine));
    P.drawRect(Border);
}

void ImageWidget::paintEvent(QPaintEvent* E)
{
    if (!FModel) return;
    TGraphic* Graphic = Image()->GetPicture()->GetGraphic();
    if (!Graphic) return;
    if (!(Image()->GetZoom() == TZoom{}) && !Image()->GetStretch()) {
        FPainting = true;
        try {
            QPainter P(this);
            for (const QRect& R : E->region()) PaintZoomed(P, R & rect());
            PaintOutline(P);
        } catch (...) {
            // As below: painting never raises.
        }
        FPainting = false;
        return;
    }
    FPainting = true;
    try {
        std::unique_ptr<TBitmap> Drawn;
        auto* Bitmap = dynamic_cast<TBitmap*>(Graphic);
        if (!Bitmap) {
            Drawn = std::make_unique<TBitmap>();
            Drawn->Assign(Graphic);
            Bitmap = Drawn.get();
        }
        // Each rectangle of the region: a moving band asks for its four thin sides only.
        const QRect Picture(0, 0, Bitmap->GetWidth(), Bitmap->GetHeight());
        const QRect Area = E->rect() & Picture;
        // A band drawn on a picture that shares its pixels with another waits to be drawn into
        // them: the parts shown are copied with it drawn in, and the pixels stay shared.
        const bool Marked = Bitmap->GetMarksPending() && !Image()->GetStretch();
        QImage Rows = Marked || (Area.isEmpty() && !Image()->GetStretch()) ? QImage() : WrapBitmap(Bitmap);
        QPainter P(this);
        if (Image()->GetStretch()) {
            // The whole picture scaled to the control (small pictures: the About box's icon).
            if (Rows.isNull() && !Bitmap->GetEmpty()) Rows = CopyBitmapRows(Bitmap, 0, Bitmap->GetHeight());
            P.drawImage(rect(), Rows);
        } else if (Marked) {
            for (const QRect& R : E->region()) {
                const QRect Part = R & Picture;
                if (Part.isEmpty()) continue;
                const auto Copy =
                    Bitmap->CopyPart(Rect(Part.left(), Part.top(), Part.right() + 1, Part.bottom() + 1));
                QImage Shown = WrapBitmap(Copy.get());
                if (Shown.isNull()) Shown = CopyBitmapRows(Copy.get(), 0, Copy->GetHeight());
                P.drawImage(Part.topLeft(), Shown);
            }
        } else if (!Rows.isNull()) {
            for (const QRect& R : E->region())
                if (const QRect Part = R & Picture; !Part.isEmpty()) P.drawImage(Part, Rows, Part);
        } else if (!Area.isEmpty()) {
            // No Qt format for these pixels: convert only the rows being painted.
            Rows = CopyBitmapRows(Bitmap, Area.top(), Area.height());
            for (const QRect& R : E->region())
                if (const QRect Part = R & Area; !Part.isEmpty())
                    P.drawImage(Part.topLeft(), Rows, Part.translated(0, -Area.top()));
        }
    } catch (...) {
        // A picture that cannot be drawn shows nothing; painting never raises.
    }
    FPainting = false;
}

// ---- ScrollBoxView

ScrollBoxView::ScrollBoxView(TScrollBox* Model, QWidget* Parent) : QScrollArea(Parent), FModel(Model)
{
    setObjectName(QString::fromStdString(Model->GetName()));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setWidgetResizable(false);
    setWidget(new QWidget);
    viewport()->setBackgroundRole(QPalette::Window);
    // The arrow keys belong to the form (they move the square); the bars still scroll.
    setFocusPolicy(Qt::NoFocus);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int V) { ScrollBarMoved(sbHorizontal, V); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int V) { ScrollBarMoved(sbVertical, V); });
    FModel->SetView(this);
}

ScrollBoxView::~ScrollBoxView()
{
    if (FModel) FModel->SetView(nullptr);
}

void ScrollBoxView::ModelChanged()
{
    if (!FModel) return;
    SyncControlGeometry(this, FModel);
    TControlScrollBar* Horz = FModel->GetHorzScrollBar();
    TControlScrollBar* Vert = FModel->GetVertScrollBar();
    FSyncing = true;
    widget()->resize(Horz->GetRange(), Vert->GetRange());
    horizontalScrollBar()->setValue(Horz->GetPosition());
    verticalScrollBar()->setValue(Vert->GetPosition());
    FSyncing = false;
}

void ScrollBoxView::ModelDestroyed()
{
    FModel = nullptr;
    hide();
    deleteLater();
}

void ScrollBoxView::ScrollBarMoved(TScrollBarKind Kind, int Value)
{
    if (FSyncing || !FModel) return;
    TControlScrollBar* Bar = Kind == sbHorizontal ? FModel->GetHorzScrollBar() : FModel->GetVertScrollBar();
    Application->RunHandler([&] { Bar->SetPosition(Value); });
}

bool ScrollBoxView::viewportEvent(QEvent* E)
{
    if (E->type() == QEvent::Resize && FModel) {
        QSize S = viewport()->size();
        Application->RunHandler([&] { FModel->SetViewportSize(S.width(), S.height()); });
    }
    if (E->type() == QEvent::Wheel && FModel) {
        auto* W = static_cast<QWheelEvent*>(E);
        // Some systems turn a wheel with Shift held into a sideways one.
        const int Delta = W->angleDelta().y() != 0 ? W->angleDelta().y() : W->angleDelta().x();
        TShiftState Shift = 0;
        if (W->modifiers() & Qt::ShiftModifier) Shift |= ssShift;
        if (W->modifiers() & Qt::ControlModifier) Shift |= ssCtrl;
        if (W->modifiers() & Qt::AltModifier) Shift |= ssAlt;
        const QPoint At = W->position().toPoint();
        if (Delta != 0) Application->RunHandler([&] { FModel->MouseWheel(Shift, Delta, At.x(), At.y()); });
        E->accept();
        return true;
    }
    return QScrollArea::viewportEvent(E);
}

void ScrollBoxView::resizeEvent(QResizeEvent* E)
{
    QScrollArea::resizeEvent(E);
    ReportControlGeometry(this, FModel);
}

void ScrollBoxView::moveEvent(QMoveEvent* E)
{
    QScrollArea::moveEvent(E);
    ReportControlGeometry(this, FModel);
}

QWidget* CreateControlView(TControl* Model, QWidget* Parent)
{
    QWidget* View;
    QWidget* Container;
    ScrollBoxView* Box = nullptr;
    if (auto* Image = dynamic_cast<TImage*>(Model)) {
        View = Container = new ImageWidget(Image, Parent);
    } else if (auto* Scroll = dynamic_cast<TScrollBox*>(Model)) {
        View = Box = new ScrollBoxView(Scroll, Parent);
        Container = Box->Content();
    } else if (auto* Panel = dynamic_cast<TPanel*>(Model)) {
        View = Container = new PanelWidget(Panel, Parent);
    } else if (auto* Label = dynamic_cast<TLabel*>(Model)) {
        View = Container = new LabelWidget(Label, Parent);
    } else if (auto* Button = dynamic_cast<TButton*>(Model)) {
        View = Container = new ButtonView(Button, Parent);
    } else if (auto* Cool = dynamic_cast<TCoolBar*>(Model)) {
        View = Container = new CoolBarWidget(Cool, Parent);
    } else {
        View = Container = new ControlWidget(Model, Parent);
    }
    if (auto* Win = dynamic_cast<TWinControl*>(Model))
        for (int i = 0; i < Win->GetControlCount(); ++i) CreateControlView(Win->GetControl(i), Container);
    if (Box) Box->ModelChanged();
    return View;
}

}  // namespace zintaro
