// Push buttons.
#pragma once

#include "Controls.h"

namespace zintaro {

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    std::string ClassName() const override { return "TButton"; }

    // The default button is the one Enter presses.
    bool GetDefault() const { return FDefault; }
    void SetDefault(bool Value);
    TModalResult GetModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value) { FModalResult = Value; }

    // Gives the form it sits on the button's modal result (if any), then runs OnClick.
    void Click() override;

private:
    bool FDefault = false;
    TModalResult FModalResult = mrNone;
};

}  // namespace zintaro
