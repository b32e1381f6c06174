// The clipboard as an object a graphic can be assigned from: the graphic reads its own
// clipboard format from it.
#pragma once

#include <string>

#include "Classes.h"

namespace zintaro {

class TClipboard : public TPersistent {
public:
    std::string ClassName() const override { return "TClipboard"; }
};

// The one clipboard object of the process.
TClipboard* Clipboard();

}  // namespace zintaro
