// BMP reading and writing for TBitmap, and the CF_DIB clipboard format.
//
// Reading keeps what the file holds where the bitmap has the same format: 1/4/8 bits keep
// their indices and colour table, RLE4/RLE8 expand to 4/8 bits, 16 bits with exactly 5-5-5
// or 5-6-5 masks become pf15bit/pf16bit, 24 bits pf24bit, 32 bits with the default 8-8-8
// masks pf32bit (the fourth byte as stored). Any other bit-field layout is converted to
// pf24bit. Writing gives the 40-byte header, the colour table for 8 bits or fewer and
// bottom-up rows; pf15bit/pf16bit write 16 bits (pf16bit with its masks), pfDevice 32 bits.
// An empty bitmap writes nothing.
#include "BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "DibRle.h"
#include "LargeMemory.h"

namespace zintaro {

namespace {

[[noreturn]] void Invalid(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr(SInvalidBitmap)) + " (" + Detail + ")");
}

constexpr TText STruncated = N_("データが途中で終わっています");

uint16_t Get16(const uint8_t* P)
{
    return uint16_t(P[0] | P[1] << 8);
}
uint32_t Get32(const uint8_t* P)
{
    return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
}
void Put16(uint8_t* P, uint32_t V)
{
    P[0] = uint8_t(V), P[1] = uint8_t(V >> 8);
}
void Put32(uint8_t* P, uint32_t V)
{
    Put16(P, V), Put16(P + 2, V >> 16);
}

void ReadExact(TStream* Stream, void* Buffer, int64_t Count)
{
    if (Count > 0 && Stream->Read(Buffer, Count) != Count) Invalid(Tr(STruncated));
}

// Rows shorter than this are read and written several at a time: a call a row costs more
// than the row itself when rows are short and many.
constexpr uint64_t RowBlockBytes = uint64_t(64) << 10;

int RowsPerBlock(uint64_t Stride, int Rows)
{
    return int(std::clamp<uint64_t>(RowBlockBytes / Stride, 1, uint64_t(std::max(Rows, 1))));
}

// The rows of uncompressed pixel data in file order, read a block at a time. The last row
// may lack its padding (some writers drop it).
class TRowBlocks {
public:
    TRowBlocks(TStream* Stream, uint64_t Stride, int Rows, uint64_t LastRowBytes)
        : FStream(Stream),
          FStride(size_t(Stride)),
          FRows(Rows),
          FLastRowBytes(size_t(LastRowBytes)),
          FBlock(FStride * size_t(RowsPerBlock(Stride, Rows)))
    {
    }
    const uint8_t* Next()
    {
        if (FAt == FHeld) {
            const int n = std::min<int>(int(FBlock.size() / FStride), FRows - FRead);
            ReadExact(FStream, FBlock.data(),
                      int64_t(FStride * size_t(n - 1) + (FRead + n == FRows ? FLastRowBytes : FStride)));
            FRead += n, FHeld = n, FAt = 0;
        }
        return FBlock.data() + FStride * size_t(FAt++);
    }

private:
    TStream* FStream;
    size_t FStride;
    int FRows, FRead = 0, FHeld = 0, FAt = 0;
    size_t FLastRowBytes;
    std::vector<uint8_t> FBlock;
};

// One colour channel of a bit-field pixel: its position and the scale to 0..255, rounded
// to the nearest as the 5-5-5 and 5-6-5 formats widen when drawn.
struct TChannel {
    uint32_t Mask;
    int Shift;
    uint32_t Max;
    uint8_t Get(uint32_t V) const { return uint8_t((uint64_t((V & Mask) >> Shift) * 255 + Max / 2) / Max); }
};

// Masks must be non-zero, contiguous, inside the pixel and must not overlap.
bool MakeChannels(const uint32_t Masks[3], int BitCount, TChannel Out[3])
{
    const uint64_t pixelBits = (uint64_t(1) << BitCount) - 1;
    uint32_t seen = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t m = Masks[i];
        if (m == 0 || (m & ~pixelBits) || (m & seen)) return false;
        const int shift = std::countr_zero(m);
        const uint32_t bits = m >> shift;
        if ((bits & (bits + 1)) != 0) return false;  // not one run of ones
        Out[i] = TChannel{m, shift, bits};
        seen |= m;
    }
    return true;
}

struct TBmpHeader {
    int64_t Width = 0, Height = 0;  // Height is the number of rows (positive)
    bool TopDown = false;
    int BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t SizeImage = 0;
    uint32_t Masks[3] = {};   // red, green, blue
    uint32_t ColorCount = 0;  // entries in the file's colour table
    int EntrySize = 4;        // 3 for the core header's RGBTRIPLEs
};

// Size of the pixel rows' padded stride; the guard raises EInvalidGraphic for sizes that are
// not positive or pass the pixel-memory limit.
uint64_t GuardedImageSize(int64_t Width, int64_t Height, int BitCount)
{
    try {
        return CheckedImageSize(Width, Height, BitCount);
    } catch (const EOutOfResources&) {
        throw EInvalidGraphic(Tr(SImageTooLarge));
    }
}

// RLE only for its own bit count, bit fields only for 16 and 32 bits; top-down RLE does not exist.
bool CompressionFits(uint32_t Compression, int BitCount)
{
    switch (Compression) {
        case BI_RGB:
            return true;
        case BI_RLE8:
            return BitCount == 8;
        case BI_RLE4:
            return BitCount == 4;
        case BI_BITFIELDS:
            return BitCount == 16 || BitCount == 32;
        default:
            return false;
    }
}

TPixelFormat IndexedFormat(int BitCount)
{
    return BitCount == 1 ? pf1bit : BitCount == 4 ? pf4bit : pf8bit;
}

}  // namespace

void ReadBmpImage(TStream* Stream, TBitmap& Target, bool IconImage)
{
    const int64_t start = Stream->GetPosition();
    const int64_t streamSize = Stream->GetSize();

    // Optional file header, then the info header's size.
    uint8_t buf[14];
    ReadExact(Stream, buf, 4);
    bool fileHeader = buf[0] == 'B' && buf[1] == 'M';
    uint32_t offBits = 0;
    if (fileHeader) {
        ReadExact(Stream, buf + 4, 10);
        offBits = Get32(buf + 10);
        ReadExact(Stream, buf, 4);
    }
    // 64: OS/2's second header, the 40-byte one followed by fields of its own.
    const uint32_t headerSize = Get32(buf);
    const bool os2 = headerSize == 64;
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124 && !os2)
        Invalid(Tr("ヘッダーのサイズが不正です"));
    uint8_t hdr[124] = {};
    ReadExact(Stream, hdr + 4, headerSize - 4);

    TBmpHeader h;
    if (headerSize == 12) {
        h.Width = Get16(hdr + 4);
        h.Height = Get16(hdr + 6);
        h.BitCount = Get16(hdr + 10);
        h.EntrySize = 3;
        if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 24)
            Invalid(Tr("ビット数が不正です"));
    } else {
        h.Width = int32_t(Get32(hdr + 4));
        const int32_t height = int32_t(Get32(hdr + 8));
        h.TopDown = height < 0;
        h.Height = height < 0 ? -int64_t(height) : height;
        h.BitCount = Get16(hdr + 14);
        h.Compression = Get32(hdr + 16);
        h.SizeImage = Get32(hdr + 20);
        h.ColorCount = Get32(hdr + 32);
        if (headerSize >= 52 && !os2)
            for (int i = 0; i < 3; ++i) h.Masks[i] = Get32(hdr + 40 + 4 * i);
        // OS/2's compressions 3 and 4 are its Huffman and 24-bit run-length codes, not bit
        // fields or JPEG.
        if (os2 && h.Compression > BI_RLE4) Invalid(Tr("圧縮形式が不正です"));
    }
    if (IconImage) h.Height /= 2;  // the AND mask follows the image rows

    const int bits = h.BitCount;
    switch (bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            Invalid(Tr("ビット数が不正です"));
    }
    const bool rle = h.Compression == BI_RLE8 || h.Compression == BI_RLE4;
    if (!CompressionFits(h.Compression, bits) || (rle && h.TopDown)) Invalid(Tr("圧縮形式が不正です"));
    // Guard both the file's rows and a 24-bit conversion of 16-bit ones.
    GuardedImageSize(h.Width, h.Height, bits == 16 ? 24 : bits);
    const uint64_t srcStride = CheckedStride(h.Width, bits);

    // Bit-field masks follow a 40-byte header; the larger headers carry them.
    int64_t tableStart = start + (fileHeader ? 14 : 0) + headerSize;
    if (h.Compression == BI_BITFIELDS && headerSize == 40) {
        uint8_t m[12];
        ReadExact(Stream, m, 12);
        for (int i = 0; i < 3; ++i) h.Masks[i] = Get32(m + 4 * i);
        tableStart += 12;
    }
    if (h.Compression != BI_BITFIELDS) {
        static const uint32_t defaults16[3] = {0x7C00, 0x03E0, 0x001F},
                              defaults32[3] = {0xFF0000, 0xFF00, 0xFF};
        std::memcpy(h.Masks, bits == 16 ? defaults16 : defaults32, sizeof h.Masks);
    }
    TChannel channels[3];
    if (bits >= 16 && bits != 24 && !MakeChannels(h.Masks, bits, channels))
        Invalid(Tr("ビットフィールドのマスクが不正です"));

    // Colour table: needed for 8 bits or fewer, optional (and skipped) above.
    std::vector<PALETTEENTRY> colors;
    if (bits <= 8) {
        const uint32_t maxColors = 1u << bits;
        if (h.ColorCount > maxColors) Invalid(Tr("カラーテーブルが長すぎます"));
        uint32_t n = h.ColorCount ? h.ColorCount : maxColors;
        // Without a count the table is as long as the depth allows, unless the pixel data
        // begins sooner: other programs write such shorter tables. Pixels past it are black.
        if (!h.ColorCount && fileHeader && offBits != 0) {
            const int64_t room = (start + int64_t(offBits) - tableStart) / h.EntrySize;
            if (room >= 1 && room < int64_t(n)) n = uint32_t(room);
        }
        std::vector<uint8_t> table(size_t(n) * h.EntrySize);
        ReadExact(Stream, table.data(), int64_t(table.size()));
        colors.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = table.data() + size_t(i) * h.EntrySize;
            colors[i] = PALETTEENTRY{e[2], e[1], e[0], 0};
        }
    }
    const int64_t tableEnd = tableStart + int64_t(colors.size()) * h.EntrySize;

    // Pixel data: at bfOffBits when the file header gives it, else right after the table
    // (the optional table of 16/24/32-bit images included).
    int64_t dataPos = tableEnd;
    if (fileHeader && offBits != 0) {
        dataPos = start + offBits;
        if (dataPos < tableEnd) Invalid(Tr("ピクセル データの位置が不正です"));
    } else if (bits > 8) {
        dataPos += int64_t(h.ColorCount) * h.EntrySize;
    }
    if (dataPos > streamSize) Invalid(Tr("ピクセル データの位置が不正です"));
    const int64_t available = streamSize - dataPos;
    // Uncompressed rows must all be there (the last row's padding may be missing); checked
    // before the image is allocated.
    const uint64_t lastRowBytes = (uint64_t(h.Width) * bits + 7) / 8;
    if (!rle && uint64_t(available) < srcStride * uint64_t(h.Height - 1) + lastRowBytes)
        Invalid(Tr(STruncated));
    // Run-length data: biSizeImage bytes when the file has that many, else the rest. Its codes
    // can skip any part of the picture, so its size, not the header, bounds the picture's.
    const int64_t rleBytes = h.SizeImage && h.SizeImage <= uint64_t(available) ? h.SizeImage : available;
    if (rle && !BytesCanHoldPixels(h.Width, h.Height, uint64_t(rleBytes), MaxRlePixelsPerByte))
        Invalid(Tr(SImageTooLarge));
    Stream->SetPosition(dataPos);

    // Result format: the file's own where the bitmap has it, else 24 bits.
    TPixelFormat format;
    bool convert = false;
    if (bits <= 8) {
        format = IndexedFormat(bits);
    } else if (bits == 16) {
        const bool is555 = h.Masks[0] == 0x7C00 && h.Masks[1] == 0x03E0 && h.Masks[2] == 0x001F;
        const bool is565 = h.Masks[0] == 0xF800 && h.Masks[1] == 0x07E0 && h.Masks[2] == 0x001F;
        format = is555 ? pf15bit : is565 ? pf16bit : pf24bit;
        convert = !is555 && !is565;
    } else if (bits == 24) {
        format = pf24bit;
    } else {
        convert = !(h.Masks[0] == 0xFF0000 && h.Masks[1] == 0xFF00 && h.Masks[2] == 0xFF);
        format = convert ? pf24bit : pf32bit;
    }

    const int width = int(h.Width), height = int(h.Height);
    Target.SetPixelFormat(format);
    Target.SetSize(width, height);
    if (!colors.empty()) {
        std::vector<uint8_t> logBytes(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
        auto* log = reinterpret_cast<LOGPALETTE*>(logBytes.data());
        log->palVersion = 0x300;
        log->palNumEntries = uint16_t(colors.size());
        std::memcpy(log->palPalEntry, colors.data(), colors.size() * sizeof(PALETTEENTRY));
        Target.SetPalette(CreatePalette(log));
    }
    auto destRow = [&](int64_t FileRow) { return int(h.TopDown ? FileRow : height - 1 - FileRow); };

    if (rle) {
        TLargeVector<uint8_t> data(static_cast<size_t>(rleBytes));
        ReadExact(Stream, data.data(), rleBytes);
        // Expanded straight into the bitmap, its bottom row first: the bitmap's rows lie top
        // down, a stride apart. Pixels the codes skip keep index 0.
        Target.PrepareRowsToWrite(0, height);
        for (int y = 0; y < height; ++y) std::memset(Target.ScanLineToWrite(y), 0, srcStride);
        auto* bottom = static_cast<uint8_t*>(Target.ScanLine(height - 1));
        if (!ExpandRleBits(data.data(), data.size(), bits, width, height, bottom, -ptrdiff_t(srcStride)))
            Invalid(Tr("RLE データが不正です"));
        return;
    }
    if (!convert && RowsPerBlock(srcStride, height) == 1) {
        // The bitmap's rows have the file's layout, and they are long: read them in place.
        for (int64_t y = 0; y < height; ++y)
            ReadExact(Stream, Target.ScanLine(destRow(y)),
                      int64_t(y + 1 < height ? srcStride : lastRowBytes));
        return;
    }
    TRowBlocks rows(Stream, srcStride, height, lastRowBytes);
    const int bytesPerPixel = bits / 8;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = rows.Next();
        if (!convert) {
            std::memcpy(Target.ScanLine(destRow(y)), row, size_t(y + 1 < height ? srcStride : lastRowBytes));
            continue;
        }
        auto* out = static_cast<uint8_t*>(Target.ScanLine(destRow(y)));
        for (int x = 0; x < width; ++x, out += 3) {
            const uint8_t* p = row + size_t(x) * bytesPerPixel;
            const uint32_t v = bytesPerPixel == 2 ? Get16(p) : Get32(p);
            out[0] = channels[2].Get(v);
            out[1] = channels[1].Get(v);
            out[2] = channels[0].Get(v);
        }
    }
}

void TBitmap::LoadFromStream(TStream* Stream)
{
    // Decode into a bitmap of our own and adopt it only once it is complete.
    TBitmap image;
    ReadBmpImage(Stream, image);
    Assign(&image);
}

void TBitmap::SaveToStream(TStream* Stream)
{
    if (GetEmpty()) return;
    const TPixelFormat format = GetPixelFormat();
    int bits;
    switch (format) {
        case pf1bit:
            bits = 1;
            break;
        case pf4bit:
            bits = 4;
            break;
        case pf8bit:
            bits = 8;
            break;
        case pf15bit:
        case pf16bit:
            bits = 16;
            break;
        case pf24bit:
            bits = 24;
            break;
        case pfDevice:
        case pf32bit:
            bits = 32;
            break;
        default:
            throw EInvalidGraphic(Tr(SInvalidBitmap));
    }
    const int width = GetWidth(), height = GetHeight();
    const uint64_t stride = CheckedStride(width, bits);
    const uint64_t imageSize = CheckedImageSize(width, height, bits);

    std::vector<PALETTEENTRY> colors;
    if (bits <= 8) {
        const HPALETTE pal = GetPalette();
        const uint32_t n = std::min<uint32_t>(GetPaletteEntries(pal, 0, 0, nullptr), 1u << bits);
        colors.resize(n);
        if (n) GetPaletteEntries(pal, 0, n, colors.data());
    }
    const uint32_t masksSize = format == pf16bit ? 12 : 0;
    const uint32_t offBits = 14 + 40 + masksSize + uint32_t(colors.size()) * 4;

    std::vector<uint8_t> head(offBits, 0);
    uint8_t* p = head.data();
    p[0] = 'B', p[1] = 'M';
    Put32(p + 2, uint32_t(offBits + imageSize));
    Put32(p + 10, offBits);
    p += 14;
    Put32(p, 40);
    Put32(p + 4, uint32_t(width));
    Put32(p + 8, uint32_t(height));
    Put16(p + 12, 1);
    Put16(p + 14, uint32_t(bits));
    Put32(p + 16, masksSize ? BI_BITFIELDS : BI_RGB);
    Put32(p + 20, uint32_t(imageSize));
    Put32(p + 32, uint32_t(colors.size()));
    p += 40;
    if (masksSize) {
        Put32(p, 0xF800), Put32(p + 4, 0x07E0), Put32(p + 8, 0x001F);
        p += 12;
    }
    for (const PALETTEENTRY& e : colors) {
        p[0] = e.peBlue, p[1] = e.peGreen, p[2] = e.peRed, p[3] = 0;
        p += 4;
    }
    Stream->WriteBuffer(head.data(), int64_t(head.size()));
    const int group = RowsPerBlock(stride, height);
    std::vector<uint8_t> block(group > 1 ? size_t(stride) * size_t(group) : 0);
    for (int y = height - 1; y >= 0;) {
        if (group == 1) {
            Stream->WriteBuffer(ScanLineToRead(y--), int64_t(stride));
            continue;
        }
        size_t used = 0;
        for (int n = 0; n < group && y >= 0; ++n, --y, used += size_t(stride))
            std::memcpy(block.data() + used, ScanLineToRead(y), size_t(stride));
        Stream->WriteBuffer(block.data(), int64_t(used));
    }
}

void TBitmap::LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE)
{
    if (AFormat != CF_DIB || AData == 0) throw EInvalidGraphic(Tr("クリップボードの形式が不正です"));
    const void* block = GlobalLock(AData);
    if (!block) throw EInvalidGraphic(Tr("クリップボードの形式が不正です"));
    TMemoryStream packed;
    try {
        packed.WriteBuffer(block, int64_t(GlobalSize(AData)));
    } catch (...) {
        GlobalUnlock(AData);
        throw;
    }
    GlobalUnlock(AData);
    packed.SetPosition(0);
    TBitmap image;
    ReadBmpImage(&packed, image);
    Assign(&image);
}

void TBitmap::SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette)
{
    // The packed DIB is the BMP file without its 14-byte file header.
    AFormat = CF_DIB;
    AData = 0;
    APalette = 0;
    TMemoryStream file;
    SaveToStream(&file);
    if (file.GetSize() <= 14) return;
    const uint64_t size = uint64_t(file.GetSize()) - 14;
    HGLOBAL block = GlobalAlloc(GHND, size);
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        throw EOutOfMemory(Tr(SOutOfMemory));
    }
    std::memcpy(p, static_cast<const uint8_t*>(file.GetMemory()) + 14, size);
    GlobalUnlock(block);
    AData = block;
}

}  // namespace zintaro
