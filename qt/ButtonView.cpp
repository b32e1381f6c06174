/*
 * Keeps a Qt button and its model in step: ModelChanged copies the model's state into the widget,
 * and clicks go back through Application->RunHandler. Either side may be destroyed first, so each
 * end detaches from the other.
 */
#include "ButtonView.h"

#include "ControlViews.h"
#include "Forms.h"
#include "ModelStyle.h"

namespace zintaro {

ButtonView::ButtonView(TButton* Model, QWidget* Parent) : QPushButton(Parent), FModel(Model)
{
    setObjectName(QString::fromStdString(Model->GetName()));
    connect(this, &QPushButton::clicked, this, [this] {
        if (FModel) Application->RunHandler([this] { FModel->Click(); });
    });
    FModel->SetView(this);
    ButtonView::ModelChanged();
}

ButtonView::~ButtonView()
{
    if (FModel) FModel->SetView(nullptr);
}

void ButtonView::ModelChanged()
{
    if (!FModel) return;
    SyncControlGeometry(this, FModel);
    setText(QString::fromStdString(FModel->GetCaption()));
    // Enter presses the default button of a dialog.
    setDefault(FModel->GetDefault());
    setAutoDefault(FModel->GetDefault());
    if (!FModel->GetParentFont()) setFont(FontOf(FModel->GetFont()));
}

void ButtonView::ModelDestroyed()
{
    // Cleared at once, because deleteLater runs the destructor later, when SetView would reach a
    // destroyed model.
    FModel = nullptr;
    hide();
    deleteLater();
}

}  // namespace zintaro
