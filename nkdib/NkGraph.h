// Base class of the graphics that exchange themselves through a clipboard format.
#pragma once

#include <cstdint>
#include <string>

#include "Graphics.h"

namespace zintaro {

class TNkGraphic : public TGraphic {
public:
    std::string ClassName() const override { return "TNkGraphic"; }
    // The clipboard is read through the class's clipboard format; any other source goes to
    // the platform graphic's own assignment (the source assigns itself, or the platform's
    // assignment error is raised).
    void Assign(TPersistent* Source) override;
    // The clipboard format number the class reads and writes.
    virtual uint16_t GetClipboardFormat() = 0;
};

}  // namespace zintaro
