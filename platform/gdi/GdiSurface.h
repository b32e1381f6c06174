// Inside the GDI-like layer: pixel surfaces, colour matching and the stretching copy.
// Used by the Gdi*.cpp files and by the bitmap and canvas classes; not a public interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Gdi.h"

namespace zintaro::gdi {

// Colours inside the layer are 0x00RRGGBB (the byte order of a 32-bit B,G,R,x pixel).
inline uint32_t QuadToRgb(const RGBQUAD& q)
{
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}
inline RGBQUAD RgbToQuad(uint32_t c)
{
    return RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
}
inline uint32_t ColorRefToRgb(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF RgbToColorRef(uint32_t c)
{
    return ColorRefToRgb(c);
}  // the swap is its own inverse

// Channel masks of 16- and 32-bit pixels.
inline constexpr uint32_t Masks555[3] = {0x7C00, 0x03E0, 0x001F};
inline constexpr uint32_t Masks565[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr uint32_t Masks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Rows of pixels somewhere in memory, with their layout. Row(0) is the top row.
struct Surface {
    int Width = 0, Height = 0;
    int BitCount = 32;
    uint32_t Masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};  // red, green, blue (16 and 32 bits)
    std::vector<RGBQUAD> Colors;                         // colour table (8 bits or fewer)
    uint8_t* Bits = nullptr;
    size_t Stride = 0;
    bool BottomUp = false;

    uint8_t* Row(int y) const { return Bits + size_t(BottomUp ? Height - 1 - y : y) * Stride; }
    bool Indexed() const { return BitCount <= 8; }
    // Same pixel encoding: bit count, masks and (for indexed surfaces) colour table.
    bool SameLayout(const Surface& o) const;
};

// Default colour tables for indexed surfaces without a palette: black and white for 1
// bit, the 16 VGA colours for 4 bits, and for 8 bits the VGA colours, a 6x6x6 colour cube
// and 24 greys.
const std::vector<RGBQUAD>& DefaultColors(int BitCount);

// Nearest colour-table entry by squared RGB distance; the first entry wins on ties.
// Remembers recent answers, so matching a whole image stays cheap.
class ColorMatcher {
public:
    explicit ColorMatcher(const std::vector<RGBQUAD>& Colors);
    uint8_t Nearest(uint32_t Rgb);

private:
    std::vector<uint32_t> FColors;
    std::array<uint32_t, 4096> FKeys;  // rgb | 0x01000000 when the slot is valid
    std::array<uint8_t, 4096> FValues;
};
uint32_t NearestIndex(const PALETTEENTRY* Entries, size_t Count, uint32_t Rgb);

// Reads Count pixels of one row starting at column X as 0x00RRGGBB.
class RowReader {
public:
    explicit RowReader(const Surface& S);
    void Read(const uint8_t* Row, int X, int Count, uint32_t* Out) const;
    uint32_t Pixel(const uint8_t* Row, int X) const;
    static uint32_t Index(const uint8_t* Row, int X, int BitCount);

private:
    int FBitCount;
    uint32_t FMask[3];
    int FShift[3];
    int FBits[3];
    std::array<uint32_t, 256> FTable{};
};

// Stores 0x00RRGGBB pixels in a surface's encoding (nearest entry for indexed surfaces).
class RowWriter {
public:
    explicit RowWriter(const Surface& S);
    void Pixel(uint8_t* Row, int X, uint32_t Rgb);
    void Write(uint8_t* Row, int X, int Count, const uint32_t* Rgb);
    static void SetIndex(uint8_t* Row, int X, int BitCount, uint32_t Index);

private:
    int FBitCount;
    uint32_t FMask[3];
    int FShift[3];
    int FBits[3];
    ColorMatcher FMatcher;
};

// The dotted outline of the rectangle Left..Right, Top..Bottom (right and bottom excluded,
// corners in order) drawn by inverting every bit of a pixel's value: every other pixel, those
// whose x + y + Phase is even, so that drawing it twice gives the pixels back. Only the part
// on the surface is walked.
void InvertOutline(const Surface& S, int Left, int Top, int Right, int Bottom, int Phase = 0);

// The stretching copy behind StretchBlt, BitBlt, StretchDIBits and GetDIBits. Src may be
// null for raster operations that do not read the source. Extents may be negative (the
// rectangle then runs from X + W to X, mirrored). Source pixels outside Src and destination
// pixels outside Dst are left alone. With UseKey, source colours equal to Key are not drawn.
struct StretchArgs {
    int XDest = 0, YDest = 0, WDest = 0, HDest = 0;
    int XSrc = 0, YSrc = 0, WSrc = 0, HSrc = 0;
    uint32_t Rop = SRCCOPY;
    int Mode = BLACKONWHITE;
    bool UseKey = false;
    uint32_t Key = 0;
};
// False for an unknown raster operation or stretch mode.
bool StretchSurface(const Surface& Dst, const Surface* Src, const StretchArgs& A);
bool KnownRop(uint32_t Rop);

// Row kernels of the one-to-one copies. CopyPixelsBackwards: Count pixels of Bytes bytes
// each (1 to 4), the source ones consecutive and walked backwards from the one at First.
// Pack32To24: Count 32-bit B,G,R,x pixels to B,G,R, the fourth byte dropped.
void CopyPixelsBackwards(uint8_t* Out, const uint8_t* First, size_t Count, size_t Bytes);
void Pack32To24(uint8_t* Out, const uint8_t* In, size_t Count);

// Object table access for the bitmap and canvas classes.
Surface* BitmapSurface(HBITMAP Bmp);
Surface* DCSurface(HDC DC);  // the surface of the bitmap selected into DC, null if none (or the stock one)
// A top-down bitmap object owning zeroed memory; 16 bits use Masks (555 or 565). Raises
// the size guard's errors for absurd sizes.
HBITMAP NewBitmap(int Width, int Height, int BitCount, const uint32_t* Masks,
                  const std::vector<RGBQUAD>& Colors, bool DeviceDependent);
// A bitmap object with the same layout and pixels as Bmp (0 if Bmp is not one). The pixels
// of a bitmap in a memory file are not copied here: both map the file privately, so a page
// is copied only when either of them writes to it.
HBITMAP CopyBitmap(HBITMAP Bmp);
// Tells the system that Bytes bytes from Bits are about to be written whole: their pages are
// made present at once instead of one fault per page. Only a hint; nothing if it is refused,
// and nothing below PrepareMinBytes, where the faults cost less than the call.
void PrepareToWrite(uint8_t* Bits, size_t Bytes);
// The same whatever the size, for a thread that has the time while another will write there.
void MakePresent(uint8_t* Bits, size_t Bytes);
constexpr size_t PrepareMinBytes = size_t(1) << 20;
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE Pal);  // empty for 0 or unknown handles
HPALETTE NewPalette(const std::vector<RGBQUAD>& Colors);

}  // namespace zintaro::gdi
