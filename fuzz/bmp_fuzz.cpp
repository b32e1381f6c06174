// BMP reader over arbitrary bytes: as a file (TBitmap::LoadFromStream) and as a clipboard
// packed DIB. Errors are expected; crashes, leaks and out-of-bounds access are not.
#include <cstring>

#include "Graphics.h"

using namespace zintaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    {
        TMemoryStream s;
        s.WriteBuffer(Data, int64_t(Size));
        s.SetPosition(0);
        TBitmap b;
        try {
            b.LoadFromStream(&s);
            TMemoryStream out;
            b.SaveToStream(&out);  // whatever loaded must write back
        } catch (const Exception&) {
        }
    }
    if (Size > 0) {
        HGLOBAL block = GlobalAlloc(GHND, Size);
        if (void* p = GlobalLock(block)) {
            std::memcpy(p, Data, Size);
            GlobalUnlock(block);
            TBitmap b;
            try {
                b.LoadFromClipboardFormat(CF_DIB, block, 0);
            } catch (const Exception&) {
            }
        }
        GlobalFree(block);
    }
    return 0;
}
