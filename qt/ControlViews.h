// Qt views of the control models: each shows its model at the model's bounds and
// follows its changes; the image view paints the picture and feeds mouse input back.
#pragma once

#include <QFrame>
#include <QScrollArea>

#include "Controls.h"

namespace zintaro {

// Keeps a widget at its model's bounds, visibility and cursor. Controls placed by an
// alignment are laid out by Qt instead and report their real bounds back to the model.
void SyncControlGeometry(QWidget* Widget, TControl* Model);
void ReportControlGeometry(QWidget* Widget, TControl* Model);

class ControlWidget : public QFrame, public TModelView {
    Q_OBJECT
public:
    ControlWidget(TControl* Model, QWidget* Parent);
    ~ControlWidget() override;
    TControl* Model() const { return FModel; }
    void ModelChanged() override;
    void ModelDestroyed() override;

protected:
    void resizeEvent(QResizeEvent* E) override;
    void moveEvent(QMoveEvent* E) override;
    // Mouse input goes to the model; Qt keeps reporting to the widget while a button that
    // went down on it is held.
    void mousePressEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void enterEvent(QEnterEvent* E) override;
    void leaveEvent(QEvent* E) override;
    TControl* FModel;
};

// Draws the outer bevel, then the inner one inside it.
class PanelWidget : public ControlWidget {
    Q_OBJECT
public:
    PanelWidget(TPanel* Model, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* E) override;
};

// The caption in the label's font and colour.
class LabelWidget : public ControlWidget {
    Q_OBJECT
public:
    LabelWidget(TLabel* Model, QWidget* Parent);
    void ModelChanged() override;

protected:
    void paintEvent(QPaintEvent* E) override;
};

class CoolBarWidget : public ControlWidget {
    Q_OBJECT
public:
    CoolBarWidget(TCoolBar* Model, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* E) override;
};

// Paints the picture's bitmap at its natural size, or scaled to the control when it
// stretches, and forwards mouse input.
class ImageWidget : public ControlWidget {
    Q_OBJECT
public:
    ImageWidget(TImage* Model, QWidget* Parent);
    TImage* Image() const { return static_cast<TImage*>(FModel); }
    // Pixels come through ModelInvalidated; moving with the scrolled content repaints nothing.
    void ModelChanged() override;
    void ModelInvalidated(const TRect& R) override;

protected:
    void paintEvent(QPaintEvent* E) override;

private:
    // Part R of the view at a zoom other than 1:1: the unmarked picture, or the reduced copy
    // nearest above the zoom, sharp squares zoomed in, averaged zoomed out.
    void PaintZoomed(QPainter& P, const QRect& R);
    void PaintOutline(QPainter& P);
    bool FPainting = false;
};

// The scroll box: its children live in a content widget as large as the content; the
// scroll bars and the model's positions follow each other.
class ScrollBoxView : public QScrollArea, public TModelView {
    Q_OBJECT
public:
    ScrollBoxView(TScrollBox* Model, QWidget* Parent);
    ~ScrollBoxView() override;
    QWidget* Content() const { return widget(); }
    void ModelChanged() override;
    void ModelDestroyed() override;

protected:
    // Resizes go to the model; wheel turns too, and it does the scrolling.
    bool viewportEvent(QEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void moveEvent(QMoveEvent* E) override;

private:
    void ScrollBarMoved(TScrollBarKind Kind, int Value);
    TScrollBox* FModel;
    bool FSyncing = false;
};

// A view for Model and, recursively, for its children. Status bars are the main window's.
QWidget* CreateControlView(TControl* Model, QWidget* Parent);

}  // namespace zintaro
