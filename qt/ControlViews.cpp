#include "ControlViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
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

void ImageWidget::paintEvent(QPaintEvent* E)
{
    if (!FModel) return;
    TGraphic* Graphic = Image()->GetPicture()->GetGraphic();
    if (!Graphic) return;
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
        QImage Rows = Area.isEmpty() && !Image()->GetStretch() ? QImage() : WrapBitmap(Bitmap);
        QPainter P(this);
        if (Image()->GetStretch()) {
            // The whole picture scaled to the control (small pictures: the About box's icon).
            if (Rows.isNull() && !Bitmap->GetEmpty()) Rows = CopyBitmapRows(Bitmap, 0, Bitmap->GetHeight());
            P.drawImage(rect(), Rows);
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
