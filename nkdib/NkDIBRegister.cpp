// Registration of TNkDIB with the picture loader.
#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

void InitializeNkDIB()
{
    auto factory = [] { return std::unique_ptr<TGraphic>(std::make_unique<TNkDIB>()); };
    TPicture::RegisterClipboardFormat(CF_DIB, "TNkDIB", factory);
    TPicture::RegisterFileFormat("dib", "Device Independent Bitmap", "TNkDIB", factory);
}

void FinalizeNkDIB()
{
    // Removes the clipboard and the file registration together: the class name is the only key
    // given, so it must match the name registered above.
    TPicture::UnregisterGraphicClass("TNkDIB");
    nkdib::FreeUnitPalettes();
}

}  // namespace zintaro
