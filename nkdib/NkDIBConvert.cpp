// Lossless expansions of palette images: wider indices, or palette colours looked up
// into 24-bit pixels. The palette and biClrUsed are kept.
#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

using namespace nkdib;

namespace {

// The readers passed to Expand find a pixel by arithmetic on its column, which works only for
// packed rows; run-length data has to be unpacked first. The check runs before anything is
// allocated, so a throw leaves Dest as it was.
void CheckSource(const TNkDIBInfos& Source, int BitCount, const char* Message)
{
    if (Source.Header.biBitCount != BitCount || Source.Header.biCompression != BI_RGB)
        throw ENkDIBBadDIBType(Message);
}

// Reads the index of every pixel with Read(sourceRow, x) and writes it with
// Store(destRow, x, index).
template <class ReadIndex, class StoreIndex>
void Expand(const TNkDIBInfos& Source, TNkDIBInfos& Dest, int DestBitCount, bool UseFMO, ReadIndex Read,
            StoreIndex Store)
{
    BuildDestination(Source, Dest, DestBitCount, UseFMO, [&](TNkDIBInfos& d) {
        const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
        // Each stride is rounded up to four bytes on its own: a row of 5 pixels takes 4 bytes at 1
        // bit, 8 bytes at 8 bits and 16 bytes at 24 bits.
        const int srcStride = RowStride(width, Source.Header.biBitCount);
        const int dstStride = RowStride(width, DestBitCount);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = Source.Bits + size_t(y) * size_t(srcStride);
            uint8_t* dst = d.Bits + size_t(y) * size_t(dstStride);
            // Columns must go up from 0, because PutIndex4 overwrites the whole byte on an even
            // column and adds the low half on the odd one after it. Indices 1, 1, 0 become the
            // bytes 0x11 and 0x00.
            for (int x = 0; x < width; ++x) Store(dst, x, Read(src, x));
        }
    });
}

void StoreByte(uint8_t* Row, int X, int Index)
{
    Row[X] = uint8_t(Index);
}

// The colour of palette slot Index as blue, green, red.
auto StoreColourOf(const TNkDIBInfos& Source)
{
    // The lambda keeps a reference to Source, so it must not outlive the conversion that made it.
    // Pixel 2 of a row lands in bytes 6 to 8.
    return [&Source](uint8_t* Row, int X, int Index) {
        const RGBQUAD& c = Source.Palette[Index];
        uint8_t* p = Row + size_t(X) * 3;
        p[0] = c.rgbBlue;
        p[1] = c.rgbGreen;
        p[2] = c.rgbRed;
    };
}

// A byte is at most 255 and Palette has 256 entries, so the lookup in StoreColourOf stays inside
// the table even for an index at or above biClrUsed.
int ReadByte(const uint8_t* Row, int X)
{
    return Row[X];
}

}  // namespace

void Convert1BitRGBTo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 1, "Convert1BitRGBTo4BitRGB: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 4, UseFMO, PixelIndex1, PutIndex4);
}

void Convert1BitRGBTo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 1, "Convert1BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 8, UseFMO, PixelIndex1, StoreByte);
}

void Convert4BitRGBTo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 4, "Convert4BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 8, UseFMO, PixelIndex4, StoreByte);
}

void Convert1BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 1, "Convert1BitRGBToTrueColor: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 24, UseFMO, PixelIndex1, StoreColourOf(Source));
}

void Convert4BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 4, "Convert4BitRGBToTrueColor: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 24, UseFMO, PixelIndex4, StoreColourOf(Source));
}

void Convert8BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    CheckSource(Source, 8, "Convert8BitRGBToTrueColor: Invalid Bitcount & Compression Combination");
    Expand(Source, Dest, 24, UseFMO, ReadByte, StoreColourOf(Source));
}

}  // namespace zintaro
