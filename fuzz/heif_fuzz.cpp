// HEIF picture class (HEIC, AVIF) over arbitrary bytes (see DecodedGraphicFuzz.h).
#include "DecodedGraphicFuzz.h"
#include "HeifImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return zintaro::fuzz::FuzzOne<zintaro::THeifImage>(Data, Size);
}
