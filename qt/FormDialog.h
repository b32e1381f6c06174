// A form shown modally: a dialog with the form's caption, font, colour and fixed client size,
// the views of its controls at their bounds, ended by the form's modal result.
#pragma once

#include <QDialog>

#include "Forms.h"

namespace zintaro {

class FormDialog : public QDialog, public TModelView {
    Q_OBJECT
public:
    FormDialog(TForm* Form, QWidget* Parent);
    ~FormDialog() override;
    TForm* Form() const { return FForm; }
    // Follows the caption; a modal result ends the dialog with it.
    void ModelChanged() override;
    void ModelDestroyed() override;
    // Escape: a form ends only through its buttons or its close box.
    void reject() override {}

protected:
    // The close box asks the form to close.
    void closeEvent(QCloseEvent* E) override;

private:
    TForm* FForm;
};

// Shows Form modally; returns when it has ended.
void RunModalForm(TForm& Form);

}  // namespace zintaro
