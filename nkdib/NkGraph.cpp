/*
 * Loads a graphic from the clipboard in the class's own format, closing the clipboard also when
 * loading throws, since other programs cannot open it meanwhile.
 */
#include "NkGraph.h"

#include "Clipbrd.h"

namespace zintaro {

void TNkGraphic::Assign(TPersistent* Source)
{
    if (dynamic_cast<TClipboard*>(Source) == nullptr) {
        TGraphic::Assign(Source);
        return;
    }
    OpenClipboard(0);
    try {
        const uint16_t format = GetClipboardFormat();
        LoadFromClipboardFormat(format, GetClipboardData(format), GetClipboardData(CF_PALETTE));
    } catch (...) {
        CloseClipboard();
        throw;
    }
    CloseClipboard();
}

}  // namespace zintaro
