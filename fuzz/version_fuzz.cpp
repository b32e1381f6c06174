// Version block reader over arbitrary bytes: the ELF section search, then the path lookups
// the About box makes, and the same lookups on the bytes taken as a block themselves.
// Nothing may be read outside the bytes given.
#include <vector>

#include "VersionResource.h"

using namespace zintaro;

namespace {

void Lookups(const std::vector<uint8_t>& Block)
{
    for (const char* Path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041103A4\\ProductName",
                             "\\StringFileInfo\\041103A4\\FileVersion", "\\a\\b\\c\\d"}) {
        const void* Value = nullptr;
        uint32_t Len = 0;
        if (!VerQueryValue(Block.data(), Path, Value, Len)) continue;
        const auto* V = static_cast<const uint8_t*>(Value);
        // The value lies inside the block: touching all of it must be safe.
        if (V < Block.data() || V + Len > Block.data() + Block.size()) __builtin_trap();
        volatile uint8_t Sum = 0;
        for (uint32_t i = 0; i < Len; ++i) Sum = uint8_t(Sum + V[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream S;
    S.WriteBuffer(Data, int64_t(Size));
    try {
        Lookups(ReadVersionResource(S));
    } catch (const Exception&) {
    }
    // The bytes as a block of the length its root gives, copied so that the sanitizer sees
    // the exact end.
    const size_t RootLength = Size >= 2 ? size_t(Data[0] | Data[1] << 8) : 0;
    if (RootLength >= 2 && RootLength <= Size) Lookups(std::vector<uint8_t>(Data, Data + RootLength));
    return 0;
}
