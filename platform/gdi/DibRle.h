// Run-length encoded DIB data (BI_RLE8, BI_RLE4) as found in BMP files and handed to
// StretchDIBits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zintaro {

// Expands BI_RLE8 (BitCount 8) or BI_RLE4 (BitCount 4) data into Height bottom-up rows of
// Stride bytes at Out (Stride * Height bytes, filled by the caller beforehand: pixels the
// data skips keep that value). Never reads past Data + Size nor writes outside Out.
// Pixels of a run that reach past the right edge are dropped: encoders that code the whole
// padded row write them. Returns false on damaged data (pixels above the top row, a delta
// leaving the image, data ending before the end-of-bitmap code); rows decoded so far stay in Out.
bool ExpandRleBits(const uint8_t* Data, size_t Size, int BitCount, int Width, int Height, uint8_t* Out,
                   size_t Stride);

}  // namespace zintaro
