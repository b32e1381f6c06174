// Run-length encoded DIB data (BI_RLE8, BI_RLE4) as found in BMP files and handed to
// StretchDIBits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zintaro {

// The most pixels a byte of run-length data may stand for in a file we open: a run codes 255
// pixels in two bytes and a row's end skips at most a row, but a delta or the end of the
// bitmap can skip any number. Far above what any picture that is not nearly blank needs;
// past 4 megapixels, readers refuse pictures their data could not code at this rate.
constexpr uint64_t MaxRlePixelsPerByte = uint64_t(1) << 17;

// Expands BI_RLE8 (BitCount 8) or BI_RLE4 (BitCount 4) data into Height rows, the bottom row
// at Out and each row above it Stride bytes on (a negative Stride for rows that lie top down),
// filled by the caller beforehand: pixels the data skips keep that value. Never reads past
// Data + Size nor writes outside the rows' pixels.
// Pixels of a run that reach past the right edge are dropped: encoders that code the whole
// padded row write them. Returns false on damaged data (pixels above the top row, a delta
// leaving the image, data ending before the end-of-bitmap code); rows decoded so far stay in Out.
bool ExpandRleBits(const uint8_t* Data, size_t Size, int BitCount, int Width, int Height, uint8_t* Out,
                   ptrdiff_t Stride);

}  // namespace zintaro
