// Shared pieces of the DIB library (not part of its public interface).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "NkDIB.h"

namespace zintaro::nkdib {

// Row bytes of an image whose size CheckedImageSize has accepted (so the result fits).
inline int RowStride(int Width, int BitCount)
{
    return int(((int64_t(Width) * BitCount + 31) / 32) * 4);
}
inline int AbsHeight(const BITMAPINFOHEADER& H)
{
    return std::abs(H.biHeight);
}

// Builds a destination: a copy of Source's record with new zero-filled bits of BitCount
// bits per pixel, BI_RGB and biSizeImage 0. Body(Dest) fills the pixels (and palette);
// if it fails the bits are released again. Dest is written only on success.
template <class F>
void BuildDestination(const TNkDIBInfos& Source, TNkDIBInfos& Dest, int BitCount, bool UseFMO, F&& Body)
{
    TNkDIBInfos d = Source;
    const int32_t size = int32_t(CheckedImageSize(Source.Header.biWidth, AbsHeight(Source.Header), BitCount));
    GetMemory(size, d.MappingHandle, d.Bits, UseFMO);
    d.BitsSize = size;
    d.Header.biBitCount = uint16_t(BitCount);
    d.Header.biCompression = BI_RGB;
    d.Header.biSizeImage = 0;
    try {
        Body(d);
    } catch (...) {
        ReleaseMemory(d.MappingHandle, d.Bits, UseFMO);
        throw;
    }
    Dest = d;
}

// Index of the pixel at column X of a 1-, 4- or 8-bit row.
inline int PixelIndex1(const uint8_t* Row, int X)
{
    return (Row[X >> 3] >> (7 - (X & 7))) & 1;
}
inline int PixelIndex4(const uint8_t* Row, int X)
{
    return X & 1 ? Row[X >> 1] & 0x0F : Row[X >> 1] >> 4;
}

// Stores index Index of column X in a 4-bit row that is written left to right: an even
// column sets the whole byte, an odd one fills the low half.
inline void PutIndex4(uint8_t* Row, int X, int Index)
{
    if (X & 1)
        Row[X >> 1] |= uint8_t(Index);
    else
        Row[X >> 1] = uint8_t(Index << 4);
}

inline void SetPaletteEntries(TNkDIBInfos& D, const RGBQUAD* Entries, int Count)
{
    for (int i = 0; i < Count; ++i) D.Palette[i] = Entries[i];
    D.Header.biClrUsed = uint32_t(Count);
}

// Black at 0, white at 1: the palette of every one-bit result.
inline void SetMonochromePalette(TNkDIBInfos& D)
{
    const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    SetPaletteEntries(D, bw, 2);
}

// The 215 colours of the halftone conversion: a 6 x 7 x 5 colour cube and five more.
void GetHalftonePaletteEntries(RGBQUAD (&Entries)[215]);

// Deletes the unit-wide palettes of the halftone draw modes.
void FreeUnitPalettes();

}  // namespace zintaro::nkdib

namespace zintaro {

template <class F>
void TNkDIB::ReplaceInternalDIB(F&& Fill)
{
    auto n = std::make_unique<TNkInternalDIB>(GetUseFMO());
    Fill(*n);
    AdoptInternalDIB(std::move(n));
}

}  // namespace zintaro
