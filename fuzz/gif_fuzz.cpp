// GIF picture class over arbitrary bytes (see DecodedGraphicFuzz.h).
#include "DecodedGraphicFuzz.h"
#include "GIFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return zintaro::fuzz::FuzzOne<zintaro::TGIFImage>(Data, Size);
}
