// A label that shows a web address as a link and opens it when clicked.
#pragma once

#include "Controls.h"

namespace zintaro {

class THyperLabel : public TLabel {
public:
    // Blue, underlined, with the hand cursor.
    explicit THyperLabel(TComponent* AOwner);
    std::string ClassName() const override { return "THyperLabel"; }

    // Red while the mouse is over the label, blue again when it leaves.
    void MouseEnter() override;
    void MouseLeave() override;
    // OnClick, then the caption opened with the desktop's default program; whether that
    // worked is not looked at.
    void Click() override;

private:
    void SetFontColor(TColor Color);
};

}  // namespace zintaro
