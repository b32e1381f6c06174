#include "DibRle.h"

#include <algorithm>
#include <cstring>

namespace zintaro {

namespace {

// Writes pixels of a 4- or 8-bit row; the caller has checked that they fit.
inline void PutPixel(uint8_t* Row, int BitCount, int X, uint8_t Value)
{
    if (BitCount == 8) {
        Row[X] = Value;
    } else if (X & 1) {
        Row[X >> 1] = uint8_t((Row[X >> 1] & 0xF0) | (Value & 0x0F));
    } else {
        Row[X >> 1] = uint8_t((Row[X >> 1] & 0x0F) | (Value << 4));
    }
}

}  // namespace

bool ExpandRleBits(const uint8_t* Data, size_t Size, int BitCount, int Width, int Height, uint8_t* Out,
                   ptrdiff_t Stride)
{
    if ((BitCount != 4 && BitCount != 8) || Width <= 0 || Height <= 0) return false;
    size_t pos = 0;
    int x = 0, y = 0;
    while (pos + 2 <= Size) {
        const int count = Data[pos], value = Data[pos + 1];
        pos += 2;
        if (count > 0) {
            // Encoded run: count pixels; RLE4 alternates the two nibbles of value.
            if (y >= Height) return false;
            uint8_t* row = Out + ptrdiff_t(y) * Stride;
            const int n = std::min(count, Width - x);
            if (BitCount == 8)
                std::memset(row + x, value, size_t(n));
            else
                for (int i = 0; i < n; ++i)
                    PutPixel(row, 4, x + i, uint8_t((i & 1) ? value & 0x0F : value >> 4));
            x = std::min(x + count, Width);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                if (++y > Height) return false;
                break;
            case 1:  // end of bitmap
                return true;
            case 2: {  // delta: move right and up
                if (pos + 2 > Size) return false;
                x += Data[pos];
                y += Data[pos + 1];
                pos += 2;
                if (x > Width || y > Height) return false;
                break;
            }
            default: {  // absolute run of value literal pixels, padded to a 16-bit boundary
                const int n = value;
                size_t bytes = BitCount == 8 ? size_t(n) : size_t(n + 1) / 2;
                if (y >= Height || bytes > Size - pos) return false;
                uint8_t* row = Out + ptrdiff_t(y) * Stride;
                for (int i = 0; i < std::min(n, Width - x); ++i) {
                    uint8_t v = BitCount == 8
                                    ? Data[pos + i]
                                    : uint8_t((i & 1) ? Data[pos + i / 2] & 0x0F : Data[pos + i / 2] >> 4);
                    PutPixel(row, BitCount, x + i, v);
                }
                x = std::min(x + n, Width);
                pos += bytes + (bytes & 1);
                break;
            }
        }
    }
    return false;  // the data ended before the end-of-bitmap code
}

}  // namespace zintaro
