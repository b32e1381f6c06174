// Pixel memory and colour counts of the DIB library.
#include <cstdlib>

#include "NkDIB.h"

namespace zintaro {

bool DefaultUseFMO = true;

void GetMemory(int32_t Size, HANDLE& MappingHandle, uint8_t*& Bits, bool UseFMO)
{
    if (UseFMO) {
        // A new mapping reads as zeros.
        HANDLE mapping = Size > 0 ? CreateFileMappingAnon(uint64_t(Size)) : 0;
        if (mapping == 0) throw EOutOfResources("GetMemory: Cannot Make File Mapping Object");
        void* view = MapViewOfFile(mapping, 0, uint64_t(Size));
        if (view == nullptr) {
            CloseHandle(mapping);
            throw EOutOfResources("GetMemory: Cannot Make View of File Map");
        }
        MappingHandle = mapping;
        Bits = static_cast<uint8_t*>(view);
        return;
    }
    if (Size < 0) throw EOutOfMemory(Tr(SOutOfMemory));
    // One byte at least, so that an empty block still has an address.
    void* block = std::calloc(size_t(Size > 0 ? Size : 1), 1);
    if (block == nullptr) throw EOutOfMemory(Tr(SOutOfMemory));
    MappingHandle = 0;
    Bits = static_cast<uint8_t*>(block);
}

void ReleaseMemory(HANDLE MappingHandle, uint8_t* Bits, bool UseFMO)
{
    if (UseFMO) {
        Assert(UnmapViewOfFile(Bits), "ReleaseMemory: Failed To Unmap View of File map");
        Assert(CloseHandle(MappingHandle), "ReleaseMemory: Failed To Close File Map");
    } else {
        std::free(Bits);
    }
}

int NumColors(int BitCount)
{
    switch (BitCount) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

}  // namespace zintaro
