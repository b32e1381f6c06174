// The storage object and the TNkDIB object model: sharing, copy on write, size and bit
// count, assignment.
#include <cstdlib>
#include <cstring>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

TNkInternalDIB::TNkInternalDIB(bool AUseFMO) : UseFMO(AUseFMO ? 1 : 0)
{
    // The initialiser list has already set UseFMO, which CreateDIB needs to choose the kind of
    // memory.
    CreateDIB(1, 1, 256, 8);
}

// A failing unmap here is a broken invariant with no caller left to tell.
TNkInternalDIB::~TNkInternalDIB()
{
    FreeDIB();
}

// Expects storage that holds no pixels: Bits, the mapping handle and PaletteHandle are overwritten
// without being released, so a refill starts with FreeDIB. A negative H is accepted and kept in
// biHeight as the mark of a top-down image, while Height stores the absolute value.
void TNkInternalDIB::CreateDIB(int W, int H, int ClrUsed, int BitCount)
{
    if (W <= 0 || H == 0 || ClrUsed < 0 || ClrUsed > 256 ||
        (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 24))
        throw ENkDIBInvalidDIBPara("TNkInternalDIB.CreateDIB: Invalid Parameters");
    // Widened before the sign is dropped, since the smallest 32-bit integer has no positive
    // counterpart of the same width.
    const int64_t absHeight = std::llabs(int64_t(H));
    const int32_t size = int32_t(CheckedImageSize(W, absHeight, BitCount));
    HANDLE mapping = 0;
    uint8_t* bits = nullptr;
    // The fields below are written only once the memory is there, so a failure leaves the object
    // as it was.
    GetMemory(size, mapping, bits, UseFMO != 0);  // zero-filled

    DIBInfos.BitsSize = size;
    DIBInfos.MappingHandle = mapping;
    DIBInfos.Bits = bits;
    PaletteHandle = 0;
    Width = W;
    Height = int32_t(absHeight);
    BITMAPINFOHEADER& h = DIBInfos.Header;
    h.biSize = 40;
    h.biWidth = W;
    h.biHeight = H;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(BitCount);
    h.biCompression = BI_RGB;
    h.biXPelsPerMeter = 3780;
    h.biYPelsPerMeter = 3780;
    h.biClrUsed = uint32_t(ClrUsed);
    h.biClrImportant = 0;
    std::memset(DIBInfos.Palette, 0, sizeof(DIBInfos.Palette));
    PaletteChanged = 1;
}

void TNkInternalDIB::FreeDIB()
{
    // Clearing the fields makes a second call harmless, which matters when CreateDIB throws after
    // a FreeDIB and the destructor then runs. Width, Height and the header keep their old values.
    if (DIBInfos.Bits != nullptr) {
        ReleaseMemory(DIBInfos.MappingHandle, DIBInfos.Bits, UseFMO != 0);
        DIBInfos.BitsSize = 0;
        DIBInfos.MappingHandle = 0;
        DIBInfos.Bits = nullptr;
    }
    if (PaletteHandle != 0) {
        DeleteObject(PaletteHandle);
        PaletteHandle = 0;
    }
}

void TNkInternalDIB::UpdatePalette()
{
    // A palette handle made from the old colour table is stale after a change, so it is dropped.
    // DIBs sharing this storage would see the change as well, hence the demand for a single owner.
    Assert(RefCount == 1, "TNkInternalDIB.UpdatePalette: RefCount Must be 1");
    if (PaletteHandle != 0) {
        DeleteObject(PaletteHandle);
        PaletteHandle = 0;
    }
    PaletteChanged = 1;
}

TNkPixelFormat TNkInternalDIB::GetPixelFormat() const
{
    // Bit count and compression must fit together: BI_RLE4 is accepted only with 4 bits and
    // BI_RLE8 only with 8. Other pairs throw.
    const uint32_t c = DIBInfos.Header.biCompression;
    switch (DIBInfos.Header.biBitCount) {
        case 1:
            if (c == BI_RGB) return nkPf1Bit;
            throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(1Bit)");
        case 4:
            if (c == BI_RGB) return nkPf4Bit;
            if (c == BI_RLE4) return nkPf4BitRLE;
            throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(4Bit)");
        case 8:
            if (c == BI_RGB) return nkPf8Bit;
            if (c == BI_RLE8) return nkPf8BitRLE;
            throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(8Bit)");
        case 24:
            if (c == BI_RGB) return nkPf24Bit;
            throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(24Bit)");
        default:
            throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)");
    }
}

TNkDIB::TNkDIB()
{
    InternalDIB = new TNkInternalDIB(DefaultUseFMO);  // owned through its RefCount
    UpdatePaletteModified();
}

TNkDIB::~TNkDIB()
{
    ReleaseInternalDIB();
}

void TNkDIB::ReleaseInternalDIB()
{
    Assert(InternalDIB != nullptr, "TNKDIB.ReleaseInternalDIB: InternalDIB should not be Nil");
    // The last holder deletes the storage. The DIB is left without one, so a caller that keeps
    // using the object must attach another at once; many members assert that it is there.
    if (--InternalDIB->RefCount == 0) delete InternalDIB;
    InternalDIB = nullptr;
}

void TNkDIB::UpdatePaletteModified()
{
    Assert(InternalDIB->RefCount == 1, "TNkDIB.UpdatePaletteModified RefCount Must be 1");
    // The flag is cleared as it is reported, so one change of the colours sets PaletteModified
    // once, however often this is called.
    if (InternalDIB->PaletteChanged == 1) {
        InternalDIB->PaletteChanged = 0;
        SetPaletteModified(true);
    }
}

// To be called before pixels or colours are changed in place. If other DIBs hold the same storage,
// this one moves to a full copy; the switch comes last, so a failed allocation leaves it attached
// to the shared storage.
void TNkDIB::UniqueDIB()
{
    Assert(InternalDIB != nullptr, "TNkDIB.UniqueDIB: InternalDIB Should not be Nil");
    if (InternalDIB->RefCount == 1) return;
    const TNkInternalDIB& shared = *InternalDIB;
    auto n = std::make_unique<TNkInternalDIB>(shared.UseFMO != 0);
    // Drops the constructor's 1x1 image, whose pointers the copied record would otherwise
    // overwrite.
    n->FreeDIB();
    n->Width = shared.Width;
    n->Height = shared.Height;
    n->DIBInfos = shared.DIBInfos;
    // Until its own memory is obtained N must not point at the shared bits.
    n->DIBInfos.MappingHandle = 0;
    n->DIBInfos.Bits = nullptr;
    n->UseFMO = shared.UseFMO;
    GetMemory(shared.DIBInfos.BitsSize, n->DIBInfos.MappingHandle, n->DIBInfos.Bits, n->UseFMO != 0);
    std::memcpy(n->DIBInfos.Bits, shared.DIBInfos.Bits, size_t(shared.DIBInfos.BitsSize));
    // The palette handle is not carried over, because each storage deletes its own in FreeDIB and
    // two holders would delete it twice.
    n->PaletteHandle = 0;
    n->PaletteChanged = 1;

    // The reference named shared points at the old storage, so that is let go only after its bits
    // are copied.
    ReleaseInternalDIB();
    InternalDIB = n.release();
    UpdatePaletteModified();
}

void TNkDIB::AdoptInternalDIB(std::unique_ptr<TNkInternalDIB> N)
{
    ReleaseInternalDIB();
    InternalDIB = N.release();
    // This relies on new storage starting with a RefCount of 1. CreateDIB left PaletteChanged at
    // 1, so a freshly built image is also reported as a palette change.
    UpdatePaletteModified();
    SetModified(true);
}

void TNkDIB::Assign(TPersistent* Source)
{
    Assert(InternalDIB != nullptr, "TNkDIB.Assign: InternalDIB Should not be Nil");
    if (Source == nullptr) {
        ReplaceInternalDIB([](TNkInternalDIB&) {});  // the new storage is the default image
        return;
    }
    if (auto* source = dynamic_cast<TNkDIB*>(Source)) {
        // Without this test a self-assignment would release the storage and then read back its own
        // null pointer.
        if (source == this) return;
        Assert(source->InternalDIB != nullptr, "TNkDIB.Assign: InternalDIB Should not be Nil");
        ReleaseInternalDIB();
        InternalDIB = source->InternalDIB;
        // No pixels are copied: both objects now point at one storage, whose count goes from 1 to
        // 2 for a source that was unshared, until one of them calls UniqueDIB.
        ++InternalDIB->RefCount;
        FMonoColor = source->FMonoColor;
        FConvertMode = source->FConvertMode;
        FDrawMode = source->FDrawMode;
        // Set directly, because UpdatePaletteModified asserts a RefCount of 1 and the storage now
        // has at least two holders.
        SetPaletteModified(true);
        SetModified(true);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        AssignBitmap(bitmap);
        return;
    }
    TNkGraphic::Assign(Source);
}

void TNkDIB::AssignTo(TPersistent* Dest)
{
    Assert(InternalDIB != nullptr, "TNkDIB.AssignTo: InternalDIB Should not be Nil");
    if (auto* dest = dynamic_cast<TNkDIB*>(Dest)) {
        dest->Assign(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        AssignToBitmap(bitmap);
        return;
    }
    TNkGraphic::AssignTo(Dest);
}

bool TNkDIB::GetEmpty()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetEmpty: InternalDIB Should not be Nil");
    // Even a new DIB holds a 1x1 image, and CreateDIB refuses a width or height of zero.
    return false;
}

int TNkDIB::GetWidth()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetWidth: InternalDIB Should not be Nil");
    return InternalDIB->Width;
}

int TNkDIB::GetHeight()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetHeight: InternalDIB Should not be Nil");
    return InternalDIB->Height;
}

int TNkDIB::GetBitCount()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetBitCount: InternalDIB Should not be Nil");
    return InternalDIB->DIBInfos.Header.biBitCount;
}

bool TNkDIB::GetUseFMO()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetUseFMO: InternalDIB Should not be Nil");
    return InternalDIB->UseFMO != 0;
}

TNkPixelFormat TNkDIB::GetPixelFormat()
{
    return InternalDIB->GetPixelFormat();
}

// Size and bit count replace the storage: pixels become 0 and every colour black.
void TNkDIB::SetWidth(int Value)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SetWidth: InternalDIB Should not be Nil");
    if (Value <= 0) throw ENkDIBInvalidDIBPara("TNkDIB.SetWidth: Invalid Width");
    if (Value == GetWidth()) return;
    // Colour count and depth carry over, but CreateDIB writes BI_RGB, so a run-length image
    // becomes a plain one of the same depth.
    const int height = GetHeight(), clrUsed = GetPaletteSize(), bitCount = GetBitCount();
    ReplaceInternalDIB([&](TNkInternalDIB& n) {
        n.FreeDIB();
        n.CreateDIB(Value, height, clrUsed, bitCount);
    });
}

void TNkDIB::SetHeight(int Value)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SetWidth: InternalDIB Should not be Nil");
    // Only zero is refused. A Value of -20 gives a top-down image for which GetHeight then returns
    // 20.
    if (Value == 0) throw ENkDIBInvalidDIBPara("TNkDIB.SetWidth: Invalid Height");
    if (Value == GetHeight()) return;
    const int width = GetWidth(), clrUsed = GetPaletteSize(), bitCount = GetBitCount();
    ReplaceInternalDIB([&](TNkInternalDIB& n) {
        n.FreeDIB();
        n.CreateDIB(width, Value, clrUsed, bitCount);
    });
}

void TNkDIB::SetBitCount(int Value)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SetBitCount: InternalDIB Should not be Nil");
    if (Value != 1 && Value != 4 && Value != 8 && Value != 24)
        throw ENkDIBInvalidDIBPara("TNkDIB.SetBitCount: Invalid BitCount");
    // A run-length image already counts as 4 or 8 bits, so asking for that same depth returns here
    // and keeps its pixels and compression.
    if (Value == GetBitCount()) return;
    const int width = GetWidth(), height = GetHeight();
    ReplaceInternalDIB([&](TNkInternalDIB& n) {
        n.FreeDIB();
        n.CreateDIB(width, height, NumColors(Value), Value);
    });
}

}  // namespace zintaro
