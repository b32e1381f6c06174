// Icon picture class (.ico files the picture loader opens) over arbitrary bytes (see
// DecodedGraphicFuzz.h): the largest image, a bitmap with its alpha or AND mask, or a PNG
// through the PNG class's decoder.
#include "DecodedGraphicFuzz.h"
#include "GLDPNG.h"
#include "Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Registered = (zintaro::RegisterGLDPNG(), true);
    (void)Registered;
    return zintaro::fuzz::FuzzOne<zintaro::TIcon>(Data, Size, false);
}
