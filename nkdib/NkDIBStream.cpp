// The BMP file format and the packed-DIB clipboard block, read and written by the storage
// object; 16- and 32-bit images are converted to 24 bits on reading.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DibRle.h"
#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

using namespace nkdib;

namespace {

constexpr const char* SBadWidthOrHeight = "TNkInternalDIB.LoadFromStream: Invalid Width or Height";
constexpr const char* SBadMasks = "TNkInternalDIB.LoadFromStream: Invalid Masks";
constexpr const char* SBadBitsSize = "TNkInternalDIB.LoadFromStream: Invalid Bits Size";

// Moves forward by Count bytes; a stream shorter than that is a read error.
void Skip(TStream* Stream, uint64_t Count)
{
    if (Count == 0) return;
    const int64_t pos = Stream->GetPosition();
    // Count is compared with what is left before seeking, so the cast to int64_t below does not
    // turn a huge count negative.
    if (Count > uint64_t(Stream->GetSize() - pos)) throw EReadError(Tr(SReadError));
    Stream->Seek(int64_t(Count), soCurrent);
}

void ConvertCoreHeader(TNkDIBInfos& D, const BITMAPCOREHEADER& Core, const RGBTRIPLE* Colours)
{
    BITMAPINFOHEADER& h = D.Header;
    h = BITMAPINFOHEADER{};
    h.biSize = 40;
    h.biWidth = Core.bcWidth;  // both unsigned: a core image is always bottom-up
    h.biHeight = Core.bcHeight;
    h.biPlanes = Core.bcPlanes;
    h.biBitCount = Core.bcBitCount;
    h.biXPelsPerMeter = 3780;
    h.biYPelsPerMeter = 3780;
    const int n = NumColors(Core.bcBitCount);
    h.biClrUsed = uint32_t(n);
    for (int i = 0; i < n; ++i)
        D.Palette[i] = RGBQUAD{Colours[i].rgbtBlue, Colours[i].rgbtGreen, Colours[i].rgbtRed, 0};
}

void FixResolution(BITMAPINFOHEADER& H)
{
    if (H.biXPelsPerMeter == 0) H.biXPelsPerMeter = 3780;
    if (H.biYPelsPerMeter == 0) H.biYPelsPerMeter = 3780;
}

void CheckWidthHeight(const BITMAPINFOHEADER& H)
{
    // A negative height is let through: it marks a top-down image, and the row count is taken from
    // its absolute value.
    if (H.biWidth <= 0 || H.biHeight == 0) throw ENkDIBInvalidDIB(SBadWidthOrHeight);
}

// The pixel data of a 1-, 4-, 8- or 24-bit image must be there in full; run-length data
// within the size limit, and enough of it for the picture it claims to code.
void CheckBitsSize(const TNkDIBInfos& D)
{
    const BITMAPINFOHEADER& h = D.Header;
    const int64_t height = std::abs(int64_t(h.biHeight));
    const uint64_t needed = CheckedImageSize(h.biWidth, height, h.biBitCount);
    const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
    if (D.BitsSize < 0 || uint64_t(D.BitsSize) > MaxPixelBytes || (!rle && uint64_t(D.BitsSize) < needed) ||
        (rle && !BytesCanHoldPixels(h.biWidth, height, uint64_t(D.BitsSize), MaxRlePixelsPerByte)))
        throw ENkDIBInvalidDIB(SBadBitsSize);
}

// Finds the shift that brings a mask's top bit to bit 7, positive for right and negative for left,
// and returns the shifted mask as the channel's maximum. 0x7C00 gives shift 7 and 0x001F gives -3,
// both with maximum 0xF8. Mask must not be zero, or the second loop would never end.
int GetMaskShift(uint32_t Mask, uint32_t& Maximum)
{
    int s = 0;
    uint32_t m = Mask;
    while (m >= 256) {
        m >>= 1;
        ++s;
    }
    while (m < 128) {
        m <<= 1;
        --s;
    }
    Maximum = m;
    return s;
}

// Converts 16- or 32-bit rows to 24 bits; Row(r) gives source row r in file order.
template <class RowFn>
void ConvertTo24Bits(TNkDIBInfos& D, bool UseFMO, RowFn Row)
{
    BITMAPINFOHEADER& h = D.Header;
    const int width = h.biWidth, rows = int(std::abs(int64_t(h.biHeight)));
    const bool sixteen = h.biBitCount == 16;
    uint32_t masks[3];
    if (h.biCompression == BI_RGB) {
        masks[0] = sixteen ? 0x7C00 : 0xFF0000;
        masks[1] = sixteen ? 0x03E0 : 0x00FF00;
        masks[2] = sixteen ? 0x001F : 0x0000FF;
    } else {
        // The loaders read the table with the masks in front, so the first three palette slots
        // hold red, green and blue.
        std::memcpy(masks, D.Palette, sizeof(masks));
    }
    if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0) throw ENkDIBInvalidDIB(SBadMasks);
    int shift[3];
    uint32_t maximum[3];
    for (int c = 0; c < 3; ++c) shift[c] = GetMaskShift(masks[c], maximum[c]);

    // Top-down rows stay in file order, so the sign of the height keeps meaning the same.
    const size_t dstStride = size_t(CheckedImageSize(width, rows, 24) / uint64_t(rows));
    D.BitsSize = int32_t(dstStride * size_t(rows));
    GetMemory(D.BitsSize, D.MappingHandle, D.Bits, UseFMO);
    try {
        // Row is called once per row in ascending order. The stream reader relies on this: it
        // ignores r and reads the next row, reusing one buffer.
        for (int r = 0; r < rows; ++r) {
            const uint8_t* src = Row(r);
            uint8_t* dst = D.Bits + size_t(r) * dstStride;
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                if (sixteen)
                    v = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
                else
                    std::memcpy(&v, src + 4 * x, 4);
                for (int c = 0; c < 3; ++c) {
                    uint32_t bits = v & masks[c];
                    bits = shift[c] >= 0 ? bits >> shift[c] : bits << -shift[c];
                    // bits is at most maximum, so full intensity becomes 255. A 5-bit red of 16 is
                    // 128 after the shift, and 128 * 255 / 248 gives 131. The index 2 - c stores
                    // blue first, as 24-bit pixels require.
                    dst[3 * x + 2 - c] = uint8_t(bits * 255 / maximum[c]);
                }
            }
        }
    } catch (...) {
        // Row may throw on a short stream, and the callers do not release this block, so it must
        // be freed here.
        ReleaseMemory(D.MappingHandle, D.Bits, UseFMO);
        D.Bits = nullptr;
        throw;
    }
    // Drops the masks so that the colour table starts at slot 0. The ranges overlap, hence
    // memmove, and the test must come before biCompression is reset.
    if (h.biCompression == BI_BITFIELDS) std::memmove(D.Palette, D.Palette + 3, sizeof(RGBQUAD) * 256);
    h.biCompression = BI_RGB;
    h.biBitCount = 24;
    h.biSizeImage = 0;
}

// 16-bit rows are padded to four bytes: width 3 takes 6 bytes, rounded up to 8. This is int
// arithmetic, so callers run CheckedImageSize first.
int SourceRowSize(const BITMAPINFOHEADER& H)
{
    return H.biBitCount == 16 ? ((H.biWidth * 2 + 3) / 4) * 4 : H.biWidth * 4;
}

}  // namespace

// Builds the image in the local d and touches the object only after the last read, so a failed
// read or check leaves the old image in place.
void TNkInternalDIB::LoadFromStream(TStream* Stream)
{
    TNkDIBInfos d{};
    BITMAPFILEHEADER file;
    Stream->ReadBuffer(&file, sizeof(file));
    if (file.bfType != 0x4D42)
        throw ENkDIBInvalidDIBFile("TNkInternalDIB.LoadFromFile: File type is invalid");
    uint32_t headerSize = 0;
    Stream->ReadBuffer(&headerSize, 4);
    BITMAPINFOHEADER& h = d.Header;
    if (headerSize == 40) {
        h.biSize = 40;
        Stream->ReadBuffer(reinterpret_cast<uint8_t*>(&h) + 4, 36);
        FixResolution(h);
        const int bits = h.biBitCount;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid BitCout");
        // Zero means the full table for the depth. In 64 bits, so that 4 * n cannot wrap for a
        // huge biClrUsed.
        const uint64_t n = h.biClrUsed != 0 ? h.biClrUsed : uint64_t(NumColors(bits));
        // Up to 3 + 256 entries go into the palette; further ones are skipped in the stream so
        // that its position still matches end.
        const uint64_t masks = h.biCompression == BI_BITFIELDS ? 3 : 0;
        // The masks, if any, take the first three slots of the colour table for now.
        Stream->ReadBuffer(d.Palette, int64_t((std::min<uint64_t>(n, 256) + masks) * 4));
        if (n > 256) Skip(Stream, (n - 256) * 4);
        // A bfSize below bfOffBits wraps to a negative size, as 100 - 154 gives -54, and
        // CheckBitsSize refuses it. For 16 and 32 bits the value is replaced during conversion.
        d.BitsSize = int32_t(file.bfSize - file.bfOffBits);
        // End of the headers and tables, counted from the file's start: 14 + 40 + 1024 = 1078 for
        // 256 colours without masks. Pixel data may start later but not earlier.
        const uint64_t end = 14 + 40 + 4 * n + 4 * masks;
        if (file.bfOffBits < end)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromFile: bfOffBits is too small");
        Skip(Stream, file.bfOffBits - end);
        // Capped to what the palette holds, because saving writes biClrUsed entries from it.
        h.biClrUsed = uint32_t(std::min<uint64_t>(n, 256));
    } else if (headerSize == 12) {
        BITMAPCOREHEADER core;
        core.bcSize = 12;
        Stream->ReadBuffer(&core.bcWidth, 8);
        if (core.bcBitCount != 1 && core.bcBitCount != 4 && core.bcBitCount != 8 && core.bcBitCount != 24)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid BitCount");
        const int n = NumColors(core.bcBitCount);
        RGBTRIPLE colours[256];
        Stream->ReadBuffer(colours, n * 3);
        d.BitsSize = int32_t(file.bfSize - file.bfOffBits);
        const uint32_t end = 14 + 12 + 3 * uint32_t(n);
        if (file.bfOffBits < end)
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromFile: bfOffBits is too small");
        Skip(Stream, file.bfOffBits - end);
        ConvertCoreHeader(d, core, colours);
    } else {
        throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromStream: Invalid Bitmap Header Size");
    }
    CheckWidthHeight(h);

    if (h.biBitCount == 16 || h.biBitCount == 32) {
        CheckedImageSize(h.biWidth, std::abs(int64_t(h.biHeight)), h.biBitCount);
        std::vector<uint8_t> row(size_t(SourceRowSize(h)));
        ConvertTo24Bits(d, UseFMO != 0, [&](int) {
            Stream->ReadBuffer(row.data(), int64_t(row.size()));
            return row.data();
        });
    } else {
        CheckBitsSize(d);
        GetMemory(d.BitsSize, d.MappingHandle, d.Bits, UseFMO != 0);
        try {
            Stream->ReadBuffer(d.Bits, d.BitsSize);
        } catch (...) {
            ReleaseMemory(d.MappingHandle, d.Bits, UseFMO != 0);
            throw;
        }
    }
    // Nothing more is read from here on. The old block is freed before DIBInfos is overwritten, or
    // its handle and pointer would be lost; the new block now belongs to the object.
    FreeDIB();
    DIBInfos = d;
    Width = h.biWidth;
    Height = std::abs(h.biHeight);
    UpdatePalette();
}

void TNkInternalDIB::SaveToStream(TStream* Stream) const
{
    const uint32_t tableBytes = 4 * DIBInfos.Header.biClrUsed;
    BITMAPFILEHEADER file{0x4D42, 54 + tableBytes + uint32_t(DIBInfos.BitsSize), 0, 0, 54 + tableBytes};
    Stream->WriteBuffer(&file, sizeof(file));
    // Header and colour table go out in one write, which needs Palette to follow Header directly
    // in TNkDIBInfos. With 256 colours this is 40 + 1024 bytes.
    Stream->WriteBuffer(&DIBInfos.Header, 40 + tableBytes);
    Stream->WriteBuffer(DIBInfos.Bits, DIBInfos.BitsSize);
}

// Copies or converts out of the locked block, which stays the caller's: it is unlocked but not
// freed here. The object changes only once the new image is complete.
void TNkInternalDIB::LoadFromClipboardFormat(HGLOBAL Data)
{
    const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(Data));
    if (block == nullptr) throw EOutOfMemory(Tr(SOutOfMemory));
    const uint64_t blockSize = GlobalSize(Data);
    TNkDIBInfos d{};
    try {
        constexpr const char* SBadData = "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data";
        uint32_t headerSize = 0;
        if (blockSize >= 4) std::memcpy(&headerSize, block, 4);
        uint64_t length = 0;
        if (headerSize == 40 && blockSize >= 40) {
            std::memcpy(&d.Header, block, 40);
            const uint64_t n =
                d.Header.biClrUsed != 0 ? d.Header.biClrUsed : uint64_t(NumColors(d.Header.biBitCount));
            length = 40 + 4 * n + (d.Header.biCompression == BI_BITFIELDS ? 12 : 0);
            if (length > blockSize) throw ENkDIBInvalidDIB(SBadData);
            // 1076 is the 40-byte header plus 259 entries of four bytes, three masks and 256
            // colours, so a longer table is cut to fit the palette.
            std::memcpy(d.Palette, block + 40, size_t(std::min<uint64_t>(length, 1076) - 40));
            FixResolution(d.Header);
            d.Header.biClrUsed = uint32_t(std::min<uint64_t>(n, 256));
        } else if (headerSize == 12 && blockSize >= 12) {
            BITMAPCOREHEADER core;
            std::memcpy(&core, block, 12);
            const int n = NumColors(core.bcBitCount);
            length = 12 + 3 * uint64_t(n);
            if (length > blockSize) throw ENkDIBInvalidDIB(SBadData);
            ConvertCoreHeader(d, core, reinterpret_cast<const RGBTRIPLE*>(block + 12));
        } else {
            throw ENkDIBInvalidDIB(SBadData);
        }
        // Capped at one past the limit, so that CheckBitsSize still refuses an oversized block
        // instead of seeing a size that the cast has wrapped to a small one.
        d.BitsSize = int32_t(std::min<uint64_t>(blockSize - length, uint64_t(MaxPixelBytes) + 1));
        CheckWidthHeight(d.Header);
        const int bits = d.Header.biBitCount;
        if (bits == 16 || bits == 32) {
            CheckedImageSize(d.Header.biWidth, std::abs(int64_t(d.Header.biHeight)), bits);
            const uint64_t rowSize = uint64_t(SourceRowSize(d.Header));
            // Row hands out pointers into the block without a check of its own, so all rows must
            // be known to fit beforehand.
            if (rowSize * uint64_t(std::abs(int64_t(d.Header.biHeight))) > blockSize - length)
                throw ENkDIBInvalidDIB(SBadBitsSize);
            ConvertTo24Bits(d, UseFMO != 0, [&](int r) { return block + length + uint64_t(r) * rowSize; });
        } else if (bits == 1 || bits == 4 || bits == 8 || bits == 24) {
            CheckBitsSize(d);
            GetMemory(d.BitsSize, d.MappingHandle, d.Bits, UseFMO != 0);
            std::memcpy(d.Bits, block + length, size_t(d.BitsSize));
        } else {
            throw ENkDIBInvalidDIB("TNkInternalDIB.LoadFromClipboardFormat: Invalid biBitCount");
        }
    } catch (...) {
        // Only the lock needs undoing: ConvertTo24Bits frees its own block on failure, and nothing
        // throws after GetMemory in the other branch.
        GlobalUnlock(Data);
        throw;
    }
    GlobalUnlock(Data);
    FreeDIB();
    DIBInfos = d;
    Width = d.Header.biWidth;
    Height = std::abs(d.Header.biHeight);
    UpdatePalette();
}

HGLOBAL TNkInternalDIB::SaveToClipboardFormat() const
{
    const uint64_t headerBytes = 40 + 4 * uint64_t(DIBInfos.Header.biClrUsed);
    // GHND gives the movable memory the clipboard requires.
    HGLOBAL block = GlobalAlloc(GHND, headerBytes + uint64_t(DIBInfos.BitsSize));
    uint8_t* p = block != 0 ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (p == nullptr) {
        if (block != 0) GlobalFree(block);
        throw EOutOfMemory("TNkInternalDIB.SaveToClipboardFormat: Out Of Memory");
    }
    std::memcpy(p, &DIBInfos.Header, size_t(headerBytes));
    std::memcpy(p + headerBytes, DIBInfos.Bits, size_t(DIBInfos.BitsSize));
    GlobalUnlock(block);
    // The block is unlocked but not freed; it now belongs to the caller.
    return block;
}

void TNkDIB::LoadFromStream(TStream* Stream)
{
    ReplaceInternalDIB([&](TNkInternalDIB& n) { n.LoadFromStream(Stream); });
}

void TNkDIB::SaveToStream(TStream* Stream)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SaveToStream: InternalDIB Should not be Nil");
    InternalDIB->SaveToStream(Stream);
}

void TNkDIB::LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE)
{
    if (AFormat != CF_DIB || AData == 0)
        throw EInvalidGraphic("TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    ReplaceInternalDIB([&](TNkInternalDIB& n) { n.LoadFromClipboardFormat(AData); });
}

void TNkDIB::SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SaveToClipboardFormat: InternalDIB Should not be Nil");
    AFormat = CF_DIB;
    // No separate palette is needed: the block carries its own colour table.
    APalette = 0;
    AData = InternalDIB->SaveToClipboardFormat();
}

}  // namespace zintaro
