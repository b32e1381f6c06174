// JPEG picture class over arbitrary bytes. Errors are expected; crashes, leaks and
// out-of-bounds access are not.
#include "Jpeg.h"

using namespace zintaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream s;
    s.WriteBuffer(Data, int64_t(Size));
    s.SetPosition(0);
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(&s);
        TBitmap b;
        b.Assign(&jpeg);
    } catch (const Exception&) {
    }
    return 0;
}
