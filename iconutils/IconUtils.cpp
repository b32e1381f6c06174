/*
 * Writes a DIB as a one-image icon by reusing the bitmap stream the DIB can save itself.
 * SaveIconFile first brings the DIB to an uncompressed format with a full palette, computes all
 * sizes from that, and then writes directory, entry, patched bitmap and mask in file order. The
 * sizes in the entry must match the bytes written later, so the DIB must not change in between.
 */
#include "IconUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Classes.h"

namespace zintaro {

namespace {

#pragma pack(push, 1)
// Both structs are written to the file as raw memory, so their packing and field order are the
// file layout, and the host must be little-endian as the format is.
struct TIconDir {
    uint16_t Reserved;
    uint16_t ResType;
    uint16_t Count;
};
struct TIconDirEntry {
    uint8_t Width;
    uint8_t Height;
    uint8_t ColorCount;
    uint8_t Reserved;
    uint16_t Planes;
    uint16_t BitCount;
    uint32_t BytesInRes;
    uint32_t ImageOffset;
};
#pragma pack(pop)
static_assert(sizeof(TIconDir) == 6 && sizeof(TIconDirEntry) == 16);

constexpr int64_t FileHeaderSize = 14;
constexpr int64_t InfoHeaderSize = 40;
// Offsets into a saved bitmap stream, counted from its start: the height lies at 14 + 8 = 22 and
// the count of colours used at 14 + 32 = 46.
constexpr int64_t HeightOffset = FileHeaderSize + 8;
constexpr int64_t ClrUsedOffset = FileHeaderSize + 32;

// Copies instead of casting the pointer, because fields such as the height at offset 22 are not
// aligned to 4 bytes.
int32_t ReadLong(const uint8_t* P)
{
    int32_t V;
    std::memcpy(&V, P, 4);
    return V;
}

void WriteLong(uint8_t* P, int32_t V)
{
    std::memcpy(P, &V, 4);
}

}  // namespace

void SaveIconFile(TNkDIB* DIB, const std::string& FileName)
{
    // The row sizes computed below hold only for uncompressed rows, so this must come before the
    // bit count and sizes are read.
    if (DIB->GetPixelFormat() == nkPf4BitRLE) DIB->SetPixelFormat(nkPf4Bit);
    if (DIB->GetPixelFormat() == nkPf8BitRLE) DIB->SetPixelFormat(nkPf8Bit);

    const int64_t W = DIB->GetWidth();
    const int64_t H = DIB->GetHeight();
    const int B = DIB->GetBitCount();

    TIconDir Dir{0, 1, 1};
    TIconDirEntry Entry{};
    // A side of 256 does not fit in the byte and becomes 0, which the format defines as 256.
    Entry.Width = uint8_t(W & 0xFF);
    Entry.Height = uint8_t(H & 0xFF);
    // The palette gets every colour the bit count can address, because the header will say 0
    // colours used, meaning a full palette. Other bit counts raise here, before the file is
    // created, so an existing one survives.
    switch (B) {
        case 1:
            Entry.ColorCount = 2;
            DIB->SetPaletteSize(2);
            break;
        case 4:
            Entry.ColorCount = 16;
            DIB->SetPaletteSize(16);
            break;
        case 8:
            Entry.ColorCount = 0;
            DIB->SetPaletteSize(256);
            break;
        case 24:
            Entry.ColorCount = 0;
            DIB->SetPaletteSize(0);
            break;
        default:
            throw ENkDIBBadDIBType("SaveIconFile: Invalid BitCount");
    }
    const int64_t P = DIB->GetPaletteSize();
    const int64_t XorStride = int64_t(CheckedStride(W, B));
    const int64_t XorSize = XorStride * H;
    const int64_t AndSize = int64_t(CheckedStride(W, 1)) * H;
    // For 32 x 32 at 4 bits: header 40, palette 64 and rows 16 * 32 = 512 make 616; the mask adds
    // 4 * 32 = 128, so the entry says 744.
    const int64_t ImageBytes = InfoHeaderSize + 4 * P + XorSize;
    Entry.Reserved = 0;
    Entry.Planes = 1;
    Entry.BitCount = uint16_t(B);
    Entry.BytesInRes = uint32_t(ImageBytes + AndSize);
    Entry.ImageOffset = sizeof(TIconDir) + sizeof(TIconDirEntry);

    TFileStream File(FileName, fmCreate);
    File.WriteBuffer(&Dir, sizeof(Dir));
    File.WriteBuffer(&Entry, sizeof(Entry));
    {
        auto Image = std::make_unique<TMemoryStream>();
        DIB->SaveToStream(Image.get());
        // Only the header, palette and rows the sizes above count are written: the entry's
        // byte count must describe the file exactly.
        Assert(Image->GetSize() >= FileHeaderSize + ImageBytes,
               "SaveIconFile: DIB Stream Shorter than its Image");
        auto* Bytes = static_cast<uint8_t*>(Image->GetMemory());
        // Top-down DIBs are written bottom-up, the only order icon readers know.
        const bool TopDown = ReadLong(Bytes + HeightOffset) < 0;
        // The height in an icon counts colour rows and mask rows together, hence twice H.
        WriteLong(Bytes + HeightOffset, int32_t(2 * H));
        WriteLong(Bytes + ClrUsedOffset, 0);
        if (TopDown) {
            uint8_t* Rows = Bytes + FileHeaderSize + InfoHeaderSize + 4 * P;
            // Swaps rows from both ends towards the middle; with an odd height the middle row
            // stays where it is.
            for (int64_t Top = 0, Bottom = H - 1; Top < Bottom; ++Top, --Bottom)
                std::swap_ranges(Rows + Top * XorStride, Rows + (Top + 1) * XorStride,
                                 Rows + Bottom * XorStride);
        }
        Assert(ReadLong(Bytes + FileHeaderSize) == InfoHeaderSize,
               "SaveIconFile: DIB Stream without a BITMAPINFOHEADER");
        // Skips the bitmap file header, which an icon image does not have.
        File.WriteBuffer(Bytes + FileHeaderSize, ImageBytes);
    }
    // A zero bit means opaque. The mask is still needed, as both the doubled height and the
    // entry's byte count include it.
    std::vector<uint8_t> Mask(size_t(AndSize), 0);
    File.WriteBuffer(Mask.data(), AndSize);
}

}  // namespace zintaro
