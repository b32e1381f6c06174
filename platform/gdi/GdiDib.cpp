// Device-independent bitmaps: reading a bitmap into DIB layout, drawing a DIB into a
// device context, and DIB sections.
#include <cstring>

#include "DibRle.h"
#include "GdiObjects.h"
#include "SysUtils.h"

namespace zintaro {
namespace gdi {

namespace {

// The layout a BITMAPINFO describes (everything but the pixel address); false when it
// names something this layer does not draw. Compressed data yields the layout it expands to.
bool DibLayout(const BITMAPINFO* Info, uint32_t Usage, HDC DC, Surface& S)
{
    // Validation comes first and the surface is filled only afterwards, so S counts as usable only
    // when the result is true; Bits is left for the caller to set.
    if (!Info) return false;
    const BITMAPINFOHEADER& h = Info->bmiHeader;
    // Headers longer than the 40-byte one are accepted. INT32_MIN is refused because the negation
    // that turns a top-down height into a row count would overflow on it.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    int bits = h.biBitCount;
    switch (h.biCompression) {
        case BI_RGB:
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
            break;
        case BI_BITFIELDS:
            if (bits != 16 && bits != 32) return false;
            break;
        case BI_RLE8:
            if (bits != 8) return false;
            break;
        case BI_RLE4:
            if (bits != 4) return false;
            break;
        default:
            return false;
    }
    // A negative height marks rows stored top first: -480 gives 480 rows with BottomUp false,
    // while 480 gives the same rows with BottomUp true.
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A size the check rejects arrives as an exception. It is turned into false here, so callers
    // treat it like any other unsupported header.
    try {
        CheckedImageSize(h.biWidth, height, bits);
    } catch (const Exception&) {
        return false;
    }
    S.Width = h.biWidth;
    S.Height = height;
    S.BitCount = bits;
    S.Stride = size_t(CheckedStride(h.biWidth, bits));
    S.BottomUp = h.biHeight > 0;
    // Whatever follows the header is found through biSize and not through the struct's size, so
    // the colour table is located correctly behind longer headers too.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(Info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // A 40-byte header is followed by the three masks; longer headers hold them.
        const uint8_t* masks =
            h.biSize == sizeof(BITMAPINFOHEADER) ? table : reinterpret_cast<const uint8_t*>(Info) + 40;
        std::memcpy(S.Masks, masks, sizeof S.Masks);
        // With all three masks zero no channel could be extracted from a pixel.
        if (!S.Masks[0] && !S.Masks[1] && !S.Masks[2]) return false;
    } else if (bits == 16) {
        std::memcpy(S.Masks, Masks555, sizeof S.Masks);
    } else if (bits == 32) {
        std::memcpy(S.Masks, Masks888, sizeof S.Masks);
    }
    S.Colors.clear();
    if (bits <= 8) {
        // A biClrUsed of 0 means a full table, and larger counts are capped at what the depth can
        // index. At 4 bits, 0 gives 16 entries, 10 gives 10 and 300 gives 16.
        size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << bits) : size_t(1) << bits;
        if (Usage == DIB_RGB_COLORS) {
            S.Colors.resize(n);
            std::memcpy(S.Colors.data(), table, n * sizeof(RGBQUAD));
        } else if (Usage == DIB_PAL_COLORS) {
            // With DIB_PAL_COLORS the table holds 16-bit indices into the DC's palette, not
            // colours. They are resolved to colours now, and an index past the palette's end
            // becomes black.
            DCObject* d = Find<DCObject>(DC);
            std::vector<PALETTEENTRY> pal = PaletteEntries(d ? d->Palette : 0);
            const uint16_t* idx = reinterpret_cast<const uint16_t*>(table);
            for (size_t i = 0; i < n; ++i) {
                PALETTEENTRY e = idx[i] < pal.size() ? pal[idx[i]] : PALETTEENTRY{0, 0, 0, 0};
                S.Colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
            }
        } else {
            return false;
        }
    }
    return true;
}

// Colour table for reading a bitmap into Bits bits per pixel: the bitmap's own when the
// depth matches, else the DC's palette, else the default table of that depth.
std::vector<RGBQUAD> TableFor(const Surface& Bmp, int Bits, HDC DC)
{
    if (Bmp.BitCount == Bits && !Bmp.Colors.empty()) return Bmp.Colors;
    DCObject* d = Find<DCObject>(DC);
    HPALETTE pal = d ? d->Palette : 0;
    // The stock palette counts as having none selected, so the default table is used for it.
    if (pal && pal != StockPalette()) {
        std::vector<PALETTEENTRY> e = PaletteEntries(pal);
        if (!e.empty()) {
            std::vector<RGBQUAD> t;
            // A palette longer than the depth can index is cut: 256 entries read at 4 bits give
            // the first 16. A shorter one gives a shorter table.
            for (size_t i = 0; i < e.size() && i < (size_t(1) << Bits); ++i)
                t.push_back(RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0});
            return t;
        }
    }
    return DefaultColors(Bits);
}

}  // namespace

}  // namespace gdi

using namespace gdi;

// Works in three ways: a biBitCount of 0 only reports the bitmap's format, null Bits fills in the
// header and colour table, and otherwise the requested scan lines are converted through
// StretchSurface. Every failure returns 0.
int GetDIBits(HDC DC, HBITMAP Bmp, uint32_t StartScan, uint32_t Lines, void* Bits, size_t BitsSize,
              BITMAPINFO* Info, uint32_t Usage)
{
    Surface* bmp = BitmapSurface(Bmp);
    if (!bmp || !Info || !Find<DCObject>(DC) || Usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& h = Info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (h.biBitCount == 0) {
        // Only asks for the bitmap's own format.
        h.biWidth = bmp->Width;
        h.biHeight = bmp->Height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(bmp->BitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = uint32_t(bmp->Stride * size_t(bmp->Height));
        h.biClrUsed = 0;
        // The header is filled in either way, but asking for the format while also passing a
        // buffer returns 0, since no lines are copied.
        return Bits ? 0 : bmp->Height;
    }
    int bits = h.biBitCount;
    if (h.biCompression != BI_RGB ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return 0;
    // The layout must describe this bitmap.
    if (h.biWidth != bmp->Width || (h.biHeight != bmp->Height && h.biHeight != -bmp->Height)) return 0;
    Surface out;
    out.Width = bmp->Width;
    out.BitCount = bits;
    out.Stride = size_t(CheckedStride(out.Width, bits));
    out.BottomUp = h.biHeight > 0;
    if (bits == 16) std::memcpy(out.Masks, Masks555, sizeof out.Masks);
    h.biPlanes = 1;
    h.biSizeImage = uint32_t(out.Stride * size_t(bmp->Height));
    if (bits <= 8) {
        out.Colors = TableFor(*bmp, bits, DC);
        // The whole table is written; entries past the ones in use stay black.
        std::memset(Info->bmiColors, 0, (size_t(1) << bits) * sizeof(RGBQUAD));
        std::memcpy(Info->bmiColors, out.Colors.data(), out.Colors.size() * sizeof(RGBQUAD));
        h.biClrUsed = 0;
    }
    if (!Bits) return bmp->Height;
    if (StartScan >= uint32_t(bmp->Height)) return 0;
    Lines = std::min<uint32_t>(Lines, uint32_t(bmp->Height) - StartScan);
    if (Lines == 0 || out.Stride * Lines > BitsSize) return 0;
    // The output surface covers only the requested band, so the buffer needs room for Lines rows
    // and not for the whole bitmap.
    out.Height = int(Lines);
    out.Bits = static_cast<uint8_t*>(Bits);
    // Scan lines count from the bottom of a bottom-up layout and from the top otherwise.
    int top = out.BottomUp ? bmp->Height - int(StartScan) - int(Lines) : int(StartScan);
    StretchArgs a;
    a.WDest = a.WSrc = bmp->Width;
    a.HDest = a.HSrc = int(Lines);
    a.YSrc = top;
    a.Mode = COLORONCOLOR;
    return StretchSurface(out, bmp, a) ? int(Lines) : 0;
}

int StretchDIBits(HDC DC, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                  int SrcWidth, int SrcHeight, const void* Bits, size_t BitsSize, const BITMAPINFO* Info,
                  uint32_t Usage, uint32_t Rop)
{
    DCObject* d = Find<DCObject>(DC);
    Surface* dst = DCSurface(DC);
    Surface src;
    if (!d || !dst || !Bits || !DibLayout(Info, Usage, DC, src)) return 0;
    const BITMAPINFOHEADER& h = Info->bmiHeader;
    std::vector<uint8_t> expanded;
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        // The header's biSizeImage is not trusted: the caller's byte count is the end.
        expanded.assign(src.Stride * size_t(src.Height), 0);
        if (!ExpandRleBits(static_cast<const uint8_t*>(Bits), BitsSize, src.BitCount, src.Width, src.Height,
                           expanded.data(), ptrdiff_t(src.Stride)))
            return 0;
        src.Bits = expanded.data();
        // The expanded rows are stored bottom row first, whatever the sign of biHeight.
        src.BottomUp = true;
    } else {
        if (BitsSize < src.Stride * size_t(src.Height)) return 0;
        // The const is dropped only because Surface holds a writable pointer; StretchSurface just
        // reads from its source.
        src.Bits = static_cast<uint8_t*>(const_cast<void*>(Bits));
    }
    StretchArgs a;
    a.XDest = XDest, a.YDest = YDest, a.WDest = DestWidth, a.HDest = DestHeight;
    a.XSrc = XSrc, a.YSrc = YSrc, a.WSrc = SrcWidth, a.HSrc = SrcHeight;
    a.Rop = Rop;
    a.Mode = d->StretchMode;
    if (!StretchSurface(*dst, &src, a)) return 0;
    // Reports the height of the source rectangle, not the rows drawn: -50 returns 50, even when
    // clipping left nothing to draw.
    return SrcHeight < 0 ? -SrcHeight : SrcHeight;
}

HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, uint32_t Usage, void** Bits, HANDLE Section,
                         uint32_t Offset)
{
    // Cleared before any check, so the caller sees null on every failing path.
    if (Bits) *Bits = nullptr;
    Surface s;
    if (!DibLayout(Info, Usage, DC, s)) return 0;
    uint32_t c = Info->bmiHeader.biCompression;
    // The section's memory is the bitmap's live pixels, so run-length data, which would need
    // expanding, is refused.
    if (c != BI_RGB && c != BI_BITFIELDS) return 0;
    size_t size = s.Stride * size_t(s.Height);
    auto b = std::make_unique<BitmapObject>();
    // Exactly one of View and Owned gets set: View for memory mapped from the caller's section at
    // Offset, Owned for a zero-filled block allocated here.
    if (Section) {
        b->View = MapShared(Section, Offset, size);
        if (!b->View) return 0;
        s.Bits = static_cast<uint8_t*>(b->View);
    } else {
        b->Owned = static_cast<uint8_t*>(std::calloc(size, 1));
        if (!b->Owned) return 0;
        s.Bits = b->Owned;
    }
    b->S = std::move(s);
    b->Section = true;
    // Has to happen before AddObject, because moving b into it leaves b empty.
    if (Bits) *Bits = b->S.Bits;
    return AddObject(std::move(b));
}

}  // namespace zintaro
