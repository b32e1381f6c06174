// Apple icon picture class (.icns) over arbitrary bytes (see DecodedGraphicFuzz.h): its chunks,
// the run-length packed images and masks, and PNG images through the PNG class's decoder.
#include "DecodedGraphicFuzz.h"
#include "GLDPNG.h"
#include "IcnsImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Registered = (zintaro::RegisterGLDPNG(), true);
    (void)Registered;
    return zintaro::fuzz::FuzzOne<zintaro::TIcnsImage>(Data, Size);
}
