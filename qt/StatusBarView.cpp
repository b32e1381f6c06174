#include "StatusBarView.h"

namespace zintaro {

StatusBarView::StatusBarView(TStatusBar* Model, QWidget* Parent)
    : QStatusBar(Parent), FModel(Model), FText(new QLabel(this))
{
    setObjectName(QString::fromStdString(Model->GetName()));
    setFixedHeight(Model->GetHeight());
    setSizeGripEnabled(true);
    // A permanent widget, so that Qt's own passing messages never hide it.
    addWidget(FText, 1);
    FModel->SetView(this);
    ModelChanged();
}

StatusBarView::~StatusBarView()
{
    if (FModel) FModel->SetView(nullptr);
}

void StatusBarView::ModelChanged()
{
    if (FModel) FText->setText(QString::fromStdString(FModel->GetSimpleText()));
}

void StatusBarView::ModelDestroyed()
{
    FModel = nullptr;
}

}  // namespace zintaro
