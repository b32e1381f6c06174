// The EXIF block of a JPEG file: how its stored pixels are turned for showing, and the small
// JPEG copy of the picture that cameras store beside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zintaro {

// The orientation tag (IFD0, tag 0x0112) of the first "Exif" APP1 segment before the first
// scan: 1 to 8 as the tag gives it. 1 (as stored) when there is no such tag, or when the
// segment, its TIFF header or IFD0 is damaged in any way: offsets, counts and lengths are
// checked against the bytes held, so any input is safe.
int JpegExifOrientation(const uint8_t* Data, size_t Size);

// What the first "Exif" APP1 segment before the first scan says. The thumbnail is IFD1's
// JPEG-compressed image (compression 6 where the tag is given): its offset from Data and its
// length, both checked to lie inside the segment; 0 and 0 when there is none or its entries
// are damaged. Nothing more than IFD0 and the one IFD it links to is read.
struct TJpegExif {
    int Orientation = 1;
    size_t ThumbnailOffset = 0, ThumbnailSize = 0;
};
TJpegExif ReadJpegExif(const uint8_t* Data, size_t Size);

// Where a pixel of a stored Width x Height image goes when an orientation is applied:
// values 5 to 8 exchange rows and columns (the shown image is Height x Width); then the
// shown image's columns (MirrorX) and rows (MirrorY) may run backwards.
struct TOrientation {
    bool Swap = false, MirrorX = false, MirrorY = false;
};
TOrientation OrientationTransform(int Orientation);

}  // namespace zintaro
