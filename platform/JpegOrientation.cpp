#include "JpegOrientation.h"

#include <cstring>

namespace zintaro {

namespace {

constexpr uint16_t TagOrientation = 0x0112;
constexpr uint16_t TypeShort = 3;

// Big- or little-endian reads at offsets already checked against the block's size.
struct TTiffReader {
    const uint8_t* Data;
    size_t Size;
    bool BigEndian;
    uint16_t U16(size_t At) const
    {
        return BigEndian ? uint16_t(Data[At] << 8 | Data[At + 1]) : uint16_t(Data[At + 1] << 8 | Data[At]);
    }
    uint32_t U32(size_t At) const
    {
        return BigEndian ? uint32_t(U16(At)) << 16 | U16(At + 2) : uint32_t(U16(At + 2)) << 16 | U16(At);
    }
};

constexpr uint16_t TagCompression = 0x0103;
constexpr uint16_t TagThumbnailOffset = 0x0201;
constexpr uint16_t TagThumbnailLength = 0x0202;
constexpr uint16_t TypeLong = 4;
constexpr uint16_t CompressionJpeg = 6;

// The entries of the IFD at Offset, or 0 entries when its table does not lie whole inside
// the block (a cut table is not trusted at all).
struct TIfd {
    size_t First = 0, Count = 0;
    uint64_t Next = 0;  // the linked IFD's offset, 0 when none
};
TIfd ReadIfd(const TTiffReader& R, uint64_t Offset)
{
    if (Offset < 8 || Offset + 2 > R.Size) return {};
    const uint64_t count = R.U16(size_t(Offset));
    const uint64_t end = Offset + 2 + count * 12;
    if (end > R.Size) return {};
    return {size_t(Offset + 2), size_t(count), end + 4 <= R.Size ? R.U32(size_t(end)) : 0};
}

// A single SHORT or LONG value of the entry at At; -1 for any other type or count.
int64_t EntryValue(const TTiffReader& R, size_t At)
{
    if (R.U32(At + 4) != 1) return -1;
    if (R.U16(At + 2) == TypeShort) return R.U16(At + 8);
    if (R.U16(At + 2) == TypeLong) return R.U32(At + 8);
    return -1;
}

// The orientation and thumbnail of a TIFF block (the EXIF payload after "Exif\0\0"); the
// thumbnail's offset is from the block's start. Only IFD0 and the IFD it links to are read,
// so longer chains (and loops in them) are never followed.
TJpegExif ReadTiff(const uint8_t* Data, size_t Size)
{
    TJpegExif exif;
    if (Size < 8) return exif;
    TTiffReader r{Data, Size, false};
    if (std::memcmp(Data, "MM", 2) == 0)
        r.BigEndian = true;
    else if (std::memcmp(Data, "II", 2) != 0)
        return exif;
    if (r.U16(2) != 42) return exif;
    const TIfd ifd0 = ReadIfd(r, r.U32(4));
    for (size_t i = 0; i < ifd0.Count; ++i) {
        const size_t entry = ifd0.First + i * 12;
        if (r.U16(entry) != TagOrientation) continue;
        if (r.U16(entry + 2) == TypeShort && r.U32(entry + 4) == 1) {
            const int value = r.U16(entry + 8);
            if (value >= 1 && value <= 8) exif.Orientation = value;
        }
        break;
    }
    const TIfd ifd1 = ReadIfd(r, ifd0.Next);
    int64_t offset = -1, length = -1, compression = CompressionJpeg;
    for (size_t i = 0; i < ifd1.Count; ++i) {
        const size_t entry = ifd1.First + i * 12;
        switch (r.U16(entry)) {
            case TagCompression:
                compression = EntryValue(r, entry);
                break;
            case TagThumbnailOffset:
                offset = EntryValue(r, entry);
                break;
            case TagThumbnailLength:
                length = EntryValue(r, entry);
                break;
            default:
                break;
        }
    }
    if (compression == CompressionJpeg && offset >= 8 && length > 0 && uint64_t(offset + length) <= Size) {
        exif.ThumbnailOffset = size_t(offset);
        exif.ThumbnailSize = size_t(length);
    }
    return exif;
}

}  // namespace

int JpegExifOrientation(const uint8_t* Data, size_t Size)
{
    return ReadJpegExif(Data, Size).Orientation;
}

TJpegExif ReadJpegExif(const uint8_t* Data, size_t Size)
{
    if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return {};
    size_t at = 2;
    while (at + 4 <= Size) {
        if (Data[at] != 0xFF) return {};  // not a marker where one must be: give up
        const uint8_t marker = Data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return {};  // scan data or the end: no EXIF before it
        const size_t length = size_t(Data[at + 2]) << 8 | Data[at + 3];
        if (length < 2 || at + 2 + length > Size) return {};
        const uint8_t* payload = Data + at + 4;
        const size_t payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
            TJpegExif exif = ReadTiff(payload + 6, payloadSize - 6);
            if (exif.ThumbnailSize) exif.ThumbnailOffset += at + 4 + 6;
            return exif;
        }
        at += 2 + length;
    }
    return {};
}

TOrientation OrientationTransform(int Orientation)
{
    switch (Orientation) {
        case 2:
            return {false, true, false};  // mirrored left to right
        case 3:
            return {false, true, true};  // turned half way
        case 4:
            return {false, false, true};  // mirrored top to bottom
        case 5:
            return {true, false, false};  // rows become columns (mirrored along the diagonal)
        case 6:
            return {true, true, false};  // turned a quarter clockwise to show
        case 7:
            return {true, true, true};  // mirrored along the other diagonal
        case 8:
            return {true, false, true};  // turned a quarter anticlockwise to show
        default:
            return {};
    }
}

}  // namespace zintaro
