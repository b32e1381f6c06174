// BMP reader over arbitrary bytes: as a file (TBitmap::LoadFromStream) and as a clipboard
// packed DIB. Errors are expected; crashes, leaks and out-of-bounds access are not.
#include <cstdlib>
#include <cstring>

#include "Graphics.h"

using namespace zintaro;

namespace {

// Pixels the header declares. Big images only slow the search down (an RLE file of a few
// bytes may declare 4 megapixels); the size guards have their own tests.
uint64_t DeclaredPixels(const uint8_t* Data, size_t Size)
{
    const size_t h = Size >= 2 && Data[0] == 'B' && Data[1] == 'M' ? 14 : 0;
    if (Size < h + 12) return 0;
    auto get32 = [&](size_t At) {
        return int64_t(
            int32_t(Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | uint32_t(Data[At + 3]) << 24));
    };
    if (get32(h) == 12)
        return uint64_t(Data[h + 4] | Data[h + 5] << 8) * uint64_t(Data[h + 6] | Data[h + 7] << 8);
    return uint64_t(std::llabs(get32(h + 4))) * uint64_t(std::llabs(get32(h + 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (DeclaredPixels(Data, Size) > (uint64_t(1) << 20)) return 0;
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
