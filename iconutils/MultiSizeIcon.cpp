/*
 * Encodes square 32-bit images as PNGs or icon bitmaps and packs them into one .ico file in
 * memory. IconFileBytes encodes every image first, through IconPngBytes or BitmapEntry, because
 * the directory at the front needs the length of each. SaveMultiSizeIconFile adds only the choice
 * of storage and the writing to disk. Each image's pixel buffer must hold Size * Size * 4 bytes,
 * since the encoders index it without checking.
 */
#include "MultiSizeIcon.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "Classes.h"
#include "GLDPNG.h"
#include "SysUtils.h"

namespace zintaro {

namespace {

std::unique_ptr<TBitmap> NewBitmap24(int Width, int Height)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(Width, Height);
    return B;
}

// Appends the low Bytes bytes of Value, lowest first, whatever the host's byte order: 0x1234 in 2
// bytes gives 34 12.
void PutLE(std::vector<uint8_t>& Out, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) Out.push_back(uint8_t(Value >> (8 * i)));
}

// BITMAPINFOHEADER with the doubled height icons use, the colour rows bottom-up, then the
// AND mask rows (1 bit per pixel, rows padded to 4 bytes) bottom-up.
std::vector<uint8_t> BitmapEntry(const TIconImage& Image)
{
    const int S = Image.Size;
    // Rounds up to whole groups of 32 bits: 48 pixels give 79 / 32 = 2 groups, so 8 bytes, of
    // which 6 are used.
    const int MaskStride = (S + 31) / 32 * 4;
    std::vector<uint8_t> Out;
    Out.reserve(size_t(40 + S * S * 4 + MaskStride * S));
    PutLE(Out, 40, 4);
    PutLE(Out, uint32_t(S), 4);
    PutLE(Out, uint32_t(2 * S), 4);
    PutLE(Out, 1, 2);   // planes
    PutLE(Out, 32, 2);  // bits per pixel
    PutLE(Out, 0, 4);   // BI_RGB
    // Counts the colour rows only, without the mask.
    PutLE(Out, uint32_t(S * S * 4), 4);
    // Both resolutions, the colours used and the important colours, none of which this image needs
    // to state.
    for (int i = 0; i < 4; ++i) PutLE(Out, 0, 4);
    for (int y = S - 1; y >= 0; --y) {
        const uint8_t* Row = Image.Pixels.data() + size_t(y) * S * 4;
        Out.insert(Out.end(), Row, Row + S * 4);
    }
    // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Alpha 1
    // already leaves the bit clear, so partly transparent pixels rely on the alpha channel.
    for (int y = S - 1; y >= 0; --y) {
        std::vector<uint8_t> Row(size_t(MaskStride), 0);
        for (int x = 0; x < S; ++x)
            if (Image.Pixels[(size_t(y) * S + x) * 4 + 3] == 0) Row[x / 8] |= uint8_t(0x80 >> (x % 8));
        Out.insert(Out.end(), Row.begin(), Row.end());
    }
    return Out;
}

}  // namespace

std::vector<uint8_t> IconPngBytes(const TIconImage& Image)
{
    const int S = Image.Size;
    std::unique_ptr<TBitmap> Colour = NewBitmap24(S, S);
    // The writer takes alpha as an 8-bit mask of 255 minus alpha.
    TBitmap Mask;
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(S, S);
    // Splits each pixel over two bitmaps. Both are addressed row by row through ScanLine, so
    // nothing here depends on how their rows are ordered or padded in memory.
    for (int y = 0; y < S; ++y) {
        auto* C = static_cast<uint8_t*>(Colour->ScanLine(y));
        auto* M = static_cast<uint8_t*>(Mask.ScanLine(y));
        const uint8_t* P = Image.Pixels.data() + size_t(y) * S * 4;
        for (int x = 0; x < S; ++x, P += 4) {
            std::memcpy(C + 3 * x, P, 3);
            M[x] = uint8_t(255 - P[3]);
        }
    }
    TGLDPNG Png;
    Png.Assign(Colour.get());
    Png.SetAlpha(true);
    Png.SetExtAlphaBitmap(&Mask);
    Png.SetCompressionLevel(3);  // best: the icon is written once and read often
    TMemoryStream Stream;
    Png.SaveToStream(&Stream);
    const auto* Bytes = static_cast<const uint8_t*>(Stream.GetMemory());
    // Copied out because the stream and its memory end with this function.
    return std::vector<uint8_t>(Bytes, Bytes + Stream.GetSize());
}

std::vector<uint8_t> IconFileBytes(const std::vector<TIconImage>& Images,
                                   const std::vector<TIconStorage>& Storage)
{
    Assert(Storage.size() == Images.size(), "IconFileBytes: Storage for Every Image");
    std::vector<std::vector<uint8_t>> Entries;
    for (size_t i = 0; i < Images.size(); ++i)
        Entries.push_back(Storage[i] == TIconStorage::Png ? IconPngBytes(Images[i]) : BitmapEntry(Images[i]));
    std::vector<uint8_t> Out;
    PutLE(Out, 0, 2);
    PutLE(Out, 1, 2);  // icon
    PutLE(Out, uint32_t(Images.size()), 2);
    // Image data starts after the 6-byte header and one 16-byte entry per image. With two images
    // the first lies at 38; if it is a 16-pixel bitmap of 40 + 1024 + 64 = 1128 bytes, the second
    // lies at 1166.
    uint64_t Offset = 6 + 16 * Images.size();
    for (size_t i = 0; i < Images.size(); ++i) {
        const uint8_t Side = Images[i].Size >= 256 ? 0 : uint8_t(Images[i].Size);
        Out.push_back(Side);
        Out.push_back(Side);
        Out.push_back(0);  // no palette
        Out.push_back(0);
        PutLE(Out, 1, 2);
        PutLE(Out, 32, 2);
        PutLE(Out, uint32_t(Entries[i].size()), 4);
        PutLE(Out, uint32_t(Offset), 4);
        Offset += Entries[i].size();
    }
    // The 64-bit sum does not wrap where the 32-bit fields would, so offsets cut short above are
    // caught here and never returned.
    if (Offset > UINT32_MAX) throw EOutOfResources(Tr(SImageTooLarge));
    for (const auto& Entry : Entries) Out.insert(Out.end(), Entry.begin(), Entry.end());
    return Out;
}

void SaveMultiSizeIconFile(const std::vector<TIconImage>& Images, const std::string& FileName)
{
    std::vector<TIconStorage> Storage;
    for (const TIconImage& Image : Images)
        Storage.push_back(Image.Size >= 256 ? TIconStorage::Png : TIconStorage::Bmp);
    // The bytes are complete before the file is created, so a failure while encoding leaves an
    // existing file as it was.
    const std::vector<uint8_t> Bytes = IconFileBytes(Images, Storage);
    TFileStream File(FileName, fmCreate);
    File.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

}  // namespace zintaro
