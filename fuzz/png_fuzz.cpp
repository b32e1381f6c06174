// Loads arbitrary bytes as a PNG picture: any outcome but a crash or a bad memory access is fine.
#include <cstddef>
#include <cstdint>

#include "GLDPNG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    zintaro::TMemoryStream Stream;
    if (Size) Stream.Write(Data, int64_t(Size));
    Stream.SetPosition(0);
    zintaro::TGLDPNG Png;
    try {
        Png.LoadFromStream(&Stream);
    } catch (const zintaro::Exception&) {
    }
    return 0;
}
