#include "Clipbrd.h"

namespace zintaro {

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace zintaro
