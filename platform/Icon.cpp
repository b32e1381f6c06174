/*
 * Turns icon file data into a bitmap and, where pixels are see-through, a mask. Decode checks the
 * directory, ranks the entries by the size and depth in their images' own headers, and decodes
 * only the winner. A PNG goes to the embedded decoder, which gives both results; a DIB is read
 * into Target first, and its transparency is then worked out from the same bytes and the finished
 * Target. An icon handle takes the same path, its data being loaded through a memory stream.
 */
#include "Icon.h"

#include <cstring>

#include "BmpCodec.h"
#include "SysUtils.h"
#include "Translate.h"

namespace zintaro {

namespace {

[[noreturn]] void InvalidIcon(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr("アイコン イメージが不正です")) + " (" + Detail + ")");
}

uint16_t Get16(const uint8_t* P)
{
    return uint16_t(P[0] | P[1] << 8);
}

uint32_t Get32(const uint8_t* P)
{
    return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
}

// One directory entry: where its image lies and the size its image's own header gives
// (the directory's bytes say 0 for 256 and cannot say more).
struct TEntry {
    const uint8_t* Image;
    uint32_t Size;
    int64_t Pixels;
    int Bits;
};

TEntry ReadEntry(const std::vector<uint8_t>& Data, int Index)
{
    const uint8_t* e = Data.data() + 6 + 16 * Index;
    const uint32_t size = Get32(e + 8), offset = Get32(e + 12);
    // Testing offset first keeps the subtraction from wrapping. The 12-byte minimum covers the
    // header fields read below for a core header.
    if (offset > Data.size() || size > Data.size() - offset || size < 12)
        InvalidIcon(Tr("イメージの位置が不正です"));
    TEntry Entry{Data.data() + offset, size, 0, 0};
    const uint8_t* i = Entry.Image;
    if (IsPngData(i, size)) {
        // Width and height end at byte 24. A shorter PNG keeps 0 pixels and loses to an entry with
        // a known size.
        if (size >= 24) {
            // 31 bits each at most, as PNG allows, so that the product cannot overflow.
            auto Be = [](const uint8_t* P) {
                return int64_t(P[0] & 0x7F) << 24 | P[1] << 16 | P[2] << 8 | P[3];
            };
            Entry.Pixels = Be(i + 16) * Be(i + 20);
        }
        Entry.Bits = 32;
    } else if (Get32(i) == 12) {
        // An icon's DIB header counts the colour rows and the mask rows together, so a height of
        // 64 means a 32-pixel image.
        Entry.Pixels = int64_t(Get16(i + 4)) * (Get16(i + 6) / 2);
        Entry.Bits = Get16(i + 10);
    } else if (Get32(i) >= 40 && size >= 16) {
        // Held in 64 bits so that negating a top-down height and multiplying cannot overflow.
        const int64_t w = int32_t(Get32(i + 4)), h = int32_t(Get32(i + 8)) / 2;
        Entry.Pixels = w > 0 && h != 0 ? w * (h < 0 ? -h : h) : 0;
        Entry.Bits = Get16(i + 14);
    }
    return Entry;
}

// The transparency of an icon's bitmap image: a 32-bit image's alpha where it has any, else
// the AND mask after its colour rows (a set bit is a clear pixel). Mask is left empty when
// every pixel is opaque.
void ReadTransparency(const TEntry& Entry, TBitmap& Target, TBitmap& Mask)
{
    const uint8_t* i = Entry.Image;
    const int Width = Target.GetWidth(), Height = Target.GetHeight();
    const bool Core = Get32(i) == 12;
    const uint32_t HeaderSize = Get32(i);
    const int Bits = Core ? Get16(i + 10) : Get16(i + 14);
    const uint32_t Compression = Core ? 0 : Get32(i + 16);
    const bool TopDown = !Core && int32_t(Get32(i + 8)) < 0;
    uint64_t Colours = 0;
    if (Bits <= 8) {
        const uint32_t Used = Core ? 0 : Get32(i + 32);
        // A count of 0 means the full palette: 4 bits give 16 entries, 64 bytes, or 48 with a core
        // header's 3-byte entries.
        Colours = uint64_t(Used ? Used : 1u << Bits) * (Core ? 3 : 4);
    } else if (!Core && Compression == 3 && HeaderSize == 40) {
        Colours = 12;  // the bit-field masks
    }
    // Run-length rows have no fixed stride, so their length comes from the header's image size
    // field.
    const uint64_t Rows =
        Compression == 1 || Compression == 2 ? Get32(i + 20) : CheckedStride(Width, Bits) * uint64_t(Height);
    // For 32 x 32 at 4 bits with a 40-byte header and full palette, the mask starts at 40 + 64 +
    // 512 = 616.
    const uint64_t MaskStride = CheckedStride(Width, 1), MaskAt = HeaderSize + Colours + Rows;
    const bool HasMask = MaskAt <= Entry.Size && MaskStride * uint64_t(Height) <= Entry.Size - MaskAt;

    std::vector<uint8_t> Alpha(size_t(Width) * size_t(Height), 255);
    bool Clear = false;
    if (Target.GetPixelFormat() == pf32bit) {
        for (int y = 0; y < Height; ++y) {
            const auto* Row = static_cast<const uint8_t*>(Target.ScanLineToRead(y));
            for (int x = 0; x < Width; ++x) Alpha[size_t(y) * Width + x] = Row[4 * x + 3];
        }
        // Clear first records whether some alpha byte is not 0, which tells real alpha from an
        // unused fourth byte. It is then reused for whether some pixel is not fully opaque.
        for (uint8_t a : Alpha) Clear |= a != 0;
        if (Clear) {
            Clear = false;
            for (uint8_t a : Alpha) Clear |= a != 255;
        } else {
            // Every alpha byte 0: an image from before alpha, drawn through its mask.
            std::fill(Alpha.begin(), Alpha.end(), 255);
            if (!HasMask) InvalidIcon(Tr("マスクがありません"));
        }
    } else if (!HasMask) {
        InvalidIcon(Tr("マスクがありません"));
    }
    // Partial alpha wins over the AND mask; a 32-bit image whose alpha is 255 throughout still has
    // its mask applied.
    if (HasMask && !Clear) {
        for (int y = 0; y < Height; ++y) {
            // Mask rows run in the same direction as the colour rows: bottom-up, y = 0 is the last
            // one stored.
            const uint8_t* Row = i + MaskAt + MaskStride * uint64_t(TopDown ? y : Height - 1 - y);
            for (int x = 0; x < Width; ++x)
                if (Row[x / 8] & (0x80 >> (x % 8))) {
                    Alpha[size_t(y) * Width + x] = 0;
                    Clear = true;
                }
        }
    }
    if (!Clear) return;
    TDecodedGraphic::MakeMask(Mask, Width, Height);
    for (int y = 0; y < Height; ++y) {
        auto* Row = static_cast<uint8_t*>(Mask.ScanLine(y));
        for (int x = 0; x < Width; ++x) Row[x] = uint8_t(255 - Alpha[size_t(y) * Width + x]);
    }
}

}  // namespace

TIcon::~TIcon()
{
    DestroyIcon(FHandle);
}

void TIcon::SetHandle(HICON Value)
{
    // Giving the same handle again must not destroy the icon still held.
    if (Value == FHandle) return;
    DestroyIcon(FHandle);
    FHandle = Value;
    // The old image goes before loading, so data that fails to decode leaves the picture empty,
    // with the new handle still owned.
    Clear();
    const std::vector<uint8_t>* Data = GetIconData(Value);
    if (!Data) return;
    TMemoryStream Stream;
    Stream.WriteBuffer(Data->data(), int64_t(Data->size()));
    Stream.SetPosition(0);
    LoadFromStream(&Stream);
}

void TIcon::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    // 6-byte directory (reserved 0, type 1, count), then 16-byte entries.
    if (Data.size() < 6 + 16) InvalidIcon(Tr("データが短すぎます"));
    const uint8_t* p = Data.data();
    const int Count = Get16(p + 4);
    if (Get16(p) != 0 || Get16(p + 2) != 1 || Count == 0) InvalidIcon(Tr("ヘッダーが不正です"));
    if (Data.size() < 6 + 16 * size_t(Count)) InvalidIcon(Tr("データが短すぎます"));
    TEntry Best = ReadEntry(Data, 0);
    for (int i = 1; i < Count; ++i) {
        const TEntry E = ReadEntry(Data, i);
        // Of two 32 x 32 images, the 32-bit one beats the 8-bit one; on a full tie the earlier
        // entry stays.
        if (E.Pixels > Best.Pixels || (E.Pixels == Best.Pixels && E.Bits > Best.Bits)) Best = E;
    }
    if (IsPngData(Best.Image, Best.Size)) {
        DecodeEmbeddedPng(Best.Image, Best.Size, Target, Mask);
        return;
    }
    TMemoryStream image;
    image.WriteBuffer(Best.Image, Best.Size);
    image.SetPosition(0);
    ReadBmpImage(&image, Target, true);
    ReadTransparency(Best, Target, Mask);
}

}  // namespace zintaro
