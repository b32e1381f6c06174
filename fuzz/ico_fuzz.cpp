// Icon picture class (.ico files the picture loader opens) over arbitrary bytes (see
// DecodedGraphicFuzz.h).
#include "DecodedGraphicFuzz.h"
#include "Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return zintaro::fuzz::FuzzOne<zintaro::TIcon>(Data, Size, false);
}
