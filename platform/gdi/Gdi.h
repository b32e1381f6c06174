// A small GDI-like layer: opaque handles for bitmaps, palettes, device contexts and
// memory mappings, and the calls the graphics classes and the DIB library make on them.
// Handles are plain numbers; 0 means none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zintaro {

using HGDIOBJ = uintptr_t;
using HBITMAP = uintptr_t;
using HPALETTE = uintptr_t;
using HDC = uintptr_t;
using HANDLE = uintptr_t;  // memory mappings (an fd-backed object), global blocks
using HGLOBAL = uintptr_t;
using HICON = uintptr_t;
using COLORREF = uint32_t;  // 0x00bbggrr

#pragma pack(push, 1)
struct RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct RGBTRIPLE {
    uint8_t rgbtBlue, rgbtGreen, rgbtRed;
};
struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};
struct BITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1, bfReserved2;
    uint32_t bfOffBits;
};
struct BITMAPCOREHEADER {
    uint32_t bcSize;
    uint16_t bcWidth, bcHeight, bcPlanes, bcBitCount;
};
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];  // really biClrUsed (or 2^bitcount) entries, or 3 masks
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);

// Variable-length logical palette: palNumEntries entries follow the header.
struct LOGPALETTE {
    uint16_t palVersion;
    uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct BITMAP {
    int32_t bmType, bmWidth, bmHeight, bmWidthBytes;
    uint16_t bmPlanes, bmBitsPixel;
    void* bmBits;
};

inline constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
inline constexpr uint32_t DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
inline constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                          SRCINVERT = 0x00660046, NOTSRCCOPY = 0x00330008, BLACKNESS = 0x00000042,
                          WHITENESS = 0x00FF0062, DSTINVERT = 0x00550009, MERGECOPY = 0x00C000CA,
                          PATCOPY = 0x00F00021;
inline constexpr uint16_t CF_BITMAP = 2, CF_DIB = 8, CF_PALETTE = 9;

inline COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE* Pal);
// Copies up to Count entries from Start; returns how many were copied (0 on a bad handle).
// With Entries null returns the palette's size.
uint32_t GetPaletteEntries(HPALETTE Pal, uint32_t Start, uint32_t Count, PALETTEENTRY* Entries);
uint32_t GetNearestPaletteIndex(HPALETTE Pal, COLORREF Color);
HPALETTE CopyPalette(HPALETTE Pal);  // a new handle with the same entries, 0 on failure

// Any GDI object (bitmap, palette). Fails (false) on 0, stock or unknown handles.
bool DeleteObject(HGDIOBJ Obj);
// For a bitmap fills a BITMAP (Size >= sizeof(BITMAP)); for a palette writes the entry
// count as uint16_t. Returns bytes written, 0 on failure.
int GetObject(HGDIOBJ Obj, int Size, void* Out);

// Bitmaps. A DDB here is a 32-bit B,G,R,x surface; a DIB section keeps the format and
// colour table it was made with.
HBITMAP CreateCompatibleBitmap(HDC DC, int Width, int Height);
// Over an existing mapping (Section from CreateFileMappingAnon, offset into it) the
// section's pixels are the mapping's bytes; with Section 0 it owns fresh zeroed memory.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, uint32_t Usage, void** Bits, HANDLE Section,
                         uint32_t Offset);

// Device contexts. GetDC(0) is the screen (true colour).
HDC GetDC(uintptr_t Wnd);
int ReleaseDC(uintptr_t Wnd, HDC DC);
HDC CreateCompatibleDC(HDC DC);
bool DeleteDC(HDC DC);
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj);  // bitmaps; returns the previous one, 0 for anything else
HPALETTE SelectPalette(HDC DC, HPALETTE Pal, bool ForceBackground);
uint32_t RealizePalette(HDC DC);
int SetStretchBltMode(HDC DC, int Mode);  // returns the previous mode, 0 on failure
int GetStretchBltMode(HDC DC);
int GetDeviceCaps(HDC DC, int Index);
inline constexpr int BITSPIXEL = 12, PLANES = 14, RASTERCAPS = 38, RC_PALETTE = 0x0100;

// Reads Lines rows from StartScan of Bmp into Bits in the layout Info names (1, 4, 8, 16,
// 24 or 32 bits, BI_RGB; bottom-up for positive biHeight), filling Info's colour table
// for 8 bits or fewer. With Bits null only fills the header. Returns rows copied, 0 on failure.
// Bits holds BitsSize bytes: rows that would not fit fail the call, nothing past it is written.
// Info must have the bitmap's width and height. The colour table is the bitmap's own when
// the depth is the same, else the palette selected in DC (or a default), nearest entries.
int GetDIBits(HDC DC, HBITMAP Bmp, uint32_t StartScan, uint32_t Lines, void* Bits, size_t BitsSize,
              BITMAPINFO* Info, uint32_t Usage);
// Stretches a DIB (BI_RGB, BI_RLE4, BI_RLE8, BI_BITFIELDS) into the DC's bitmap.
// Returns the rows drawn, 0 on failure. XSrc and YSrc count from the image's top-left
// pixel whatever the row order. Bits holds BitsSize bytes and nothing past them is read:
// uncompressed rows that do not fit, and run-length data (whatever biSizeImage says) that
// ends before its end-of-bitmap code or is otherwise damaged, draw nothing.
int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void* Bits, size_t BitsSize, const BITMAPINFO* Info,
                  uint32_t Usage, uint32_t Rop);
bool StretchBlt(HDC DestDC, int XDest, int YDest, int DestWidth, int DestHeight, HDC SrcDC, int XSrc,
                int YSrc, int SrcWidth, int SrcHeight, uint32_t Rop);
bool BitBlt(HDC DestDC, int X, int Y, int Width, int Height, HDC SrcDC, int XSrc, int YSrc, uint32_t Rop);

// Page-file-backed memory mappings (memfd_create + mmap). A new mapping reads as zeros.
HANDLE CreateFileMappingAnon(uint64_t Size);                          // 0 on failure
void* MapViewOfFile(HANDLE Mapping, uint64_t Offset, uint64_t Size);  // null on failure
bool UnmapViewOfFile(void* View);
bool CloseHandle(HANDLE Handle);

// Movable global memory blocks (clipboard stand-in).
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GHND = 0x0042;
HGLOBAL GlobalAlloc(uint32_t Flags, uint64_t Bytes);
void* GlobalLock(HGLOBAL Mem);
bool GlobalUnlock(HGLOBAL Mem);
uint64_t GlobalSize(HGLOBAL Mem);
HGLOBAL GlobalFree(HGLOBAL Mem);  // 0 on success

// Icons. An icon handle holds the bytes of an icon file, whose first image is the icon.
HICON CreateIconFromIcoData(const void* Data, size_t Size);  // 0 for no bytes
bool DestroyIcon(HICON Icon);
// The icon file bytes behind Icon (null for an unknown handle); valid until it is destroyed.
const std::vector<uint8_t>* GetIconData(HICON Icon);

// Clipboard stand-in (process-local).
bool OpenClipboard(uintptr_t Wnd);
bool CloseClipboard();
bool EmptyClipboard();
HANDLE GetClipboardData(uint16_t Format);
HANDLE SetClipboardData(uint16_t Format, HANDLE Data);

}  // namespace zintaro
