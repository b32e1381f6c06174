/*
 * Shows a TForm as a Qt dialog. The constructor copies the form's look and size, builds the child
 * views and registers as its view; ModelChanged then ends the dialog once a modal result is set.
 */
#include "FormDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include "ControlViews.h"
#include "ModelStyle.h"

namespace zintaro {

FormDialog::FormDialog(TForm* Form, QWidget* Parent) : QDialog(Parent), FForm(Form)
{
    setObjectName(QString::fromStdString(Form->GetName()));
    setFont(FontOf(Form->Font));
    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, ColorOf(Form->GetColor()));
    setPalette(Colours);
    setAutoFillBackground(true);
    if (Form->GetBorderStyle() == bsDialog) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setFixedSize(Form->GetClientWidth(), Form->GetClientHeight());
    } else {
        resize(Form->GetClientWidth(), Form->GetClientHeight());
    }
    for (int i = 0; i < Form->GetControlCount(); ++i) CreateControlView(Form->GetControl(i), this);
    if (Form->GetPosition() == poScreenCenter || Form->GetPosition() == poDesktopCenter) {
        // Centre minus half the size gives the top left: a 400x300 dialog on centre (960, 540)
        // moves to (761, 391).
        if (QScreen* Screen = Parent ? Parent->screen() : QApplication::primaryScreen())
            move(Screen->availableGeometry().center() - rect().center());
    }
    Form->SetView(this);
    // Still hidden here, so this sets the title but cannot call done().
    FormDialog::ModelChanged();
}

FormDialog::~FormDialog()
{
    if (FForm) FForm->SetView(nullptr);
}

void FormDialog::ModelChanged()
{
    if (!FForm) return;
    setWindowTitle(QString::fromStdString(FForm->GetCaption()));
    if (FForm->GetModal() && FForm->GetModalResult() != mrNone && isVisible()) done(FForm->GetModalResult());
}

void FormDialog::ModelDestroyed()
{
    // Cleared first, so that neither done() nor the destructor reaches the dying form.
    FForm = nullptr;
    done(mrCancel);
}

void FormDialog::closeEvent(QCloseEvent* E)
{
    if (FForm) Application->RunHandler([this] { FForm->Close(); });
    // FForm is tested again because the handler may have led to ModelDestroyed; a result of mrNone
    // keeps the window open.
    if (!FForm || FForm->GetModalResult() != mrNone)
        E->accept();
    else
        E->ignore();
}

void RunModalForm(TForm& Form)
{
    FormDialog Dialog(&Form, QApplication::activeWindow());
    Dialog.exec();
}

}  // namespace zintaro
