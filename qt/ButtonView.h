// A push button showing a button model; a click runs the model's Click.
#pragma once

#include <QPushButton>

#include "Controls.h"
#include "StdCtrls.h"

namespace zintaro {

class ButtonView : public QPushButton, public TModelView {
    Q_OBJECT
public:
    ButtonView(TButton* Model, QWidget* Parent);
    ~ButtonView() override;
    void ModelChanged() override;
    void ModelDestroyed() override;

private:
    TButton* FModel;
};

}  // namespace zintaro
