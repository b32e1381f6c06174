// JPEG picture class over arbitrary bytes, decoded whole and then for a preview in a box of
// 1 + the last byte pixels each way (libjpeg's reduced scales). Errors are expected;
// crashes, leaks, out-of-bounds access and memory beyond what the bytes allow are not.
#include "AllocationPeak.h"
#include "Jpeg.h"

using namespace zintaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const fuzz::TAllocationPeak Peak(Size);
    TMemoryStream s;
    s.WriteBuffer(Data, int64_t(Size));
    try {
        s.SetPosition(0);
        TJPEGImage jpeg;
        jpeg.LoadFromStream(&s);
        TBitmap b;
        b.Assign(&jpeg);
    } catch (const Exception&) {
    }
    try {
        s.SetPosition(0);
        const TCancelFlag NoCancel{false};
        const int32_t Box = 1 + (Size ? Data[Size - 1] : 0);
        TJPEGImage jpeg;
        jpeg.LoadPreviewFromStream(&s, Box, Box, NoCancel);
        TBitmap b;
        b.Assign(&jpeg);
    } catch (const Exception&) {
    }
    return 0;
}
