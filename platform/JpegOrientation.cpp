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

// The orientation in a TIFF block (the EXIF payload after "Exif\0\0"). Only IFD0 is read,
// so chains of IFDs (and loops in them) are never followed.
int TiffOrientation(const uint8_t* Data, size_t Size)
{
    if (Size < 8) return 1;
    TTiffReader r{Data, Size, false};
    if (std::memcmp(Data, "MM", 2) == 0)
        r.BigEndian = true;
    else if (std::memcmp(Data, "II", 2) != 0)
        return 1;
    if (r.U16(2) != 42) return 1;
    const uint64_t ifd = r.U32(4);
    if (ifd < 8 || ifd + 2 > Size) return 1;
    const uint64_t count = r.U16(size_t(ifd));
    if (ifd + 2 + count * 12 > Size) return 1;  // a cut table is not trusted at all
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd + 2 + i * 12);
        if (r.U16(entry) != TagOrientation) continue;
        if (r.U16(entry + 2) != TypeShort || r.U32(entry + 4) != 1) return 1;
        const int value = r.U16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace

int JpegExifOrientation(const uint8_t* Data, size_t Size)
{
    if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return 1;
    size_t at = 2;
    while (at + 4 <= Size) {
        if (Data[at] != 0xFF) return 1;  // not a marker where one must be: give up
        const uint8_t marker = Data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // scan data or the end: no EXIF before it
        const size_t length = size_t(Data[at + 2]) << 8 | Data[at + 3];
        if (length < 2 || at + 2 + length > Size) return 1;
        const uint8_t* payload = Data + at + 4;
        const size_t payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return TiffOrientation(payload + 6, payloadSize - 6);
        at += 2 + length;
    }
    return 1;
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
