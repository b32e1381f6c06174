// The stretching copy between surfaces, and StretchBlt/BitBlt over device contexts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GdiObjects.h"
#include "LargeMemory.h"

// ZINTARO_NO_SIMD (the build option ZINTARO_SIMD=OFF) keeps the scalar copies only.
#if defined(__SSE2__) && !defined(ZINTARO_NO_SIMD)
#define ZINTARO_BLT_SSE2 1
#include <emmintrin.h>
#endif

namespace zintaro {
namespace gdi {

namespace {

// One destination column (or row) and the source columns (rows) [Begin, End) that land in it.
struct Span {
    int Dst, Begin, End;
};

// Maps a destination extent onto a source extent. Extents may be negative: the rectangle
// then covers [X + W, X) and is walked backwards, so a sign difference mirrors. While
// shrinking with Combine, every source index belongs to exactly one destination index;
// otherwise each destination index takes one source index. Indices outside the limits
// are dropped.
std::vector<Span> MapAxis(int XDest, int WDest, int XSrc, int WSrc, int DstLimit, int SrcLimit, bool Combine)
{
    int64_t d0 = WDest < 0 ? int64_t(XDest) + WDest : XDest, dn = std::abs(int64_t(WDest));
    int64_t s0 = WSrc < 0 ? int64_t(XSrc) + WSrc : XSrc, sn = std::abs(int64_t(WSrc));
    bool mirror = (WDest < 0) != (WSrc < 0);
    std::vector<Span> spans;
    int64_t jFirst = std::max<int64_t>(0, -d0), jEnd = std::min<int64_t>(dn, DstLimit - d0);
    for (int64_t j = jFirst; j < jEnd; ++j) {
        int64_t k0 = j * sn / dn, k1 = (j + 1) * sn / dn;
        if (!Combine || k1 <= k0) k1 = k0 + 1;
        int64_t b = mirror ? s0 + sn - k1 : s0 + k0;
        int64_t e = mirror ? s0 + sn - k0 : s0 + k1;
        b = std::max<int64_t>(b, 0);
        e = std::min<int64_t>(e, SrcLimit);
        if (b < e) spans.push_back(Span{int(d0 + j), int(b), int(e)});
    }
    return spans;
}

bool UsesSource(uint32_t Rop)
{
    return Rop != BLACKNESS && Rop != WHITENESS && Rop != DSTINVERT;
}
bool UsesDest(uint32_t Rop)
{
    return Rop == SRCAND || Rop == SRCPAINT || Rop == SRCINVERT || Rop == DSTINVERT;
}

uint32_t ApplyRop(uint32_t Rop, uint32_t S, uint32_t D)
{
    switch (Rop) {
        case SRCAND:
            return S & D;
        case SRCPAINT:
            return S | D;
        case SRCINVERT:
            return (S ^ D) & 0xFFFFFF;
        case NOTSRCCOPY:
            return ~S & 0xFFFFFF;
        case DSTINVERT:
            return ~D & 0xFFFFFF;
        case BLACKNESS:
            return 0;
        case WHITENESS:
            return 0xFFFFFF;
        default:
            return S;
    }
}

// Raster operations that do not read the source, over the clipped destination rectangle.
void FillOp(const Surface& Dst, const StretchArgs& A)
{
    int64_t x0 = A.WDest < 0 ? int64_t(A.XDest) + A.WDest : A.XDest;
    int64_t y0 = A.HDest < 0 ? int64_t(A.YDest) + A.HDest : A.YDest;
    int64_t x1 = std::min<int64_t>(x0 + std::abs(int64_t(A.WDest)), Dst.Width);
    int64_t y1 = std::min<int64_t>(y0 + std::abs(int64_t(A.HDest)), Dst.Height);
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    RowReader dr(Dst);
    RowWriter w(Dst);
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = Dst.Row(int(y));
        for (int64_t x = x0; x < x1; ++x) {
            uint32_t d = UsesDest(A.Rop) ? dr.Pixel(row, int(x)) : 0;
            w.Pixel(row, int(x), ApplyRop(A.Rop, 0, d));
        }
    }
}

bool Single(const std::vector<Span>& Spans)
{
    return std::all_of(Spans.begin(), Spans.end(), [](const Span& s) { return s.End - s.Begin == 1; });
}

// Into[i] := Into[i] OR / AND From[i], in vectors where the build has them, else eight bytes at a time.
void MergeBytes(uint8_t* Into, const uint8_t* From, size_t Count, bool Or)
{
    size_t i = 0;
#ifdef ZINTARO_BLT_SSE2
    // Sixteen bytes at a time, two vectors per step; one loop per operation.
    auto* to = reinterpret_cast<__m128i*>(Into);
    const auto* from = reinterpret_cast<const __m128i*>(From);
    const size_t vectors = Count / 32 * 2;
    if (Or)
        for (size_t v = 0; v < vectors; v += 2) {
            _mm_storeu_si128(to + v, _mm_or_si128(_mm_loadu_si128(to + v), _mm_loadu_si128(from + v)));
            _mm_storeu_si128(to + v + 1,
                             _mm_or_si128(_mm_loadu_si128(to + v + 1), _mm_loadu_si128(from + v + 1)));
        }
    else
        for (size_t v = 0; v < vectors; v += 2) {
            _mm_storeu_si128(to + v, _mm_and_si128(_mm_loadu_si128(to + v), _mm_loadu_si128(from + v)));
            _mm_storeu_si128(to + v + 1,
                             _mm_and_si128(_mm_loadu_si128(to + v + 1), _mm_loadu_si128(from + v + 1)));
        }
    i = vectors * 16;
#endif
    for (; i + 8 <= Count; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, Into + i, 8);
        std::memcpy(&b, From + i, 8);
        a = Or ? a | b : a & b;
        std::memcpy(Into + i, &a, 8);
    }
    for (; i < Count; ++i) Into[i] = Or ? Into[i] | From[i] : Into[i] & From[i];
}

}  // namespace

bool KnownRop(uint32_t Rop)
{
    switch (Rop) {
        case SRCCOPY:
        case SRCAND:
        case SRCPAINT:
        case SRCINVERT:
        case NOTSRCCOPY:
        case DSTINVERT:
        case BLACKNESS:
        case WHITENESS:
            return true;
        default:
            return false;
    }
}

bool StretchSurface(const Surface& Dst, const Surface* Src, const StretchArgs& A)
{
    if (!KnownRop(A.Rop) || A.Mode < BLACKONWHITE || A.Mode > HALFTONE) return false;
    if (A.WDest == 0 || A.HDest == 0) return true;
    if (!UsesSource(A.Rop)) {
        FillOp(Dst, A);
        return true;
    }
    if (!Src) return false;
    if (A.WSrc == 0 || A.HSrc == 0) return true;

    // Copying within one surface: read from a snapshot so overlapping rectangles work.
    Surface snapshot;
    TLargeVector<uint8_t> snapshotBits;
    if (Src->Bits == Dst.Bits) {
        snapshot = *Src;
        snapshotBits.assign(Src->Bits, Src->Bits + Src->Stride * size_t(Src->Height));
        snapshot.Bits = snapshotBits.data();
        Src = &snapshot;
    }

    bool combine = A.Mode == BLACKONWHITE || A.Mode == WHITEONBLACK;
    std::vector<Span> cols = MapAxis(A.XDest, A.WDest, A.XSrc, A.WSrc, Dst.Width, Src->Width,
                                     combine && std::abs(int64_t(A.WSrc)) > std::abs(int64_t(A.WDest)));
    std::vector<Span> rows = MapAxis(A.YDest, A.HDest, A.YSrc, A.HSrc, Dst.Height, Src->Height,
                                     combine && std::abs(int64_t(A.HSrc)) > std::abs(int64_t(A.HDest)));
    if (cols.empty() || rows.empty()) return true;

    bool plain = A.Rop == SRCCOPY && !A.UseKey && Dst.SameLayout(*Src);
    // One to one in the same encoding: whole rows at once, or pixel by pixel when mirrored.
    if (plain && Dst.BitCount >= 8 && std::abs(int64_t(A.WSrc)) == std::abs(int64_t(A.WDest)) &&
        Single(rows)) {
        const size_t bpp = size_t(Dst.BitCount / 8);
        const bool ascending = cols.size() < 2 || cols[1].Begin > cols[0].Begin;
        for (const Span& r : rows) {
            uint8_t* out = Dst.Row(r.Dst) + size_t(cols[0].Dst) * bpp;
            const uint8_t* in = Src->Row(r.Begin);
            if (ascending) {
                std::memcpy(out, in + size_t(cols[0].Begin) * bpp, cols.size() * bpp);
            } else {
                CopyPixelsBackwards(out, in + size_t(cols[0].Begin) * bpp, cols.size(), bpp);
            }
        }
        return true;
    }
    // Same colour table (at any depth), one source pixel per destination pixel: keep the indices.
    bool sameTable =
        Dst.Indexed() && Src->Indexed() && Dst.Colors.size() == Src->Colors.size() &&
        std::memcmp(Dst.Colors.data(), Src->Colors.data(), Dst.Colors.size() * sizeof(RGBQUAD)) == 0;
    if (A.Rop == SRCCOPY && !A.UseKey && sameTable && Single(cols) && Single(rows)) {
        for (const Span& r : rows) {
            const uint8_t* in = Src->Row(r.Begin);
            uint8_t* out = Dst.Row(r.Dst);
            for (const Span& c : cols)
                RowWriter::SetIndex(out, c.Dst, Dst.BitCount, RowReader::Index(in, c.Begin, Src->BitCount));
        }
        return true;
    }

    // Destination columns are contiguous (clipping only trims the ends), so a row is built
    // in full and stored at once.
    int x0 = cols.front().Dst, n = int(cols.size());
    int sMin = cols.front().Begin, sMax = cols.front().End;
    for (const Span& c : cols) sMin = std::min(sMin, c.Begin), sMax = std::max(sMax, c.End);
    std::vector<int> offset(cols.size()), length(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        offset[i] = cols[i].Begin - sMin, length[i] = cols[i].End - cols[i].Begin;
    bool singleCols = Single(cols);
    std::vector<uint32_t> line(size_t(sMax - sMin)), acc(cols.size()), out(cols.size()), dest(cols.size());
    RowReader reader(*Src);
    RowReader destReader(Dst);
    RowWriter writer(Dst);
    bool orMode = A.Mode == WHITEONBLACK;
    auto merge = [orMode](uint32_t a, uint32_t b) { return orMode ? a | b : a & b; };
    // AND and OR work bit by bit, so for pixels of whole bytes per channel the rows of a span
    // can be merged as plain bytes, whole rows at a time, and the columns once from the merged
    // row (the unused fourth byte of a 32-bit pixel is merged too, and never read).
    const bool byteRows = Src->BitCount == 24 ||
                          (Src->BitCount == 32 && std::memcmp(Src->Masks, Masks888, sizeof Masks888) == 0);
    const size_t srcBytes = size_t(Src->BitCount / 8);
    const size_t rowOffset = size_t(sMin) * srcBytes, rowBytes = size_t(sMax - sMin) * srcBytes;
    std::vector<uint8_t> merged(byteRows ? rowBytes : 0);
    // Merges the pixels of each column's source span in line into acc, or starts acc with them.
    auto mergeColumns = [&](bool first) {
        for (int i = 0; i < n; ++i) {
            const uint32_t* p = line.data() + offset[i];
            uint32_t v = p[0];
            for (int k = 1; k < length[i]; ++k) v = merge(v, p[k]);
            acc[i] = first ? v : merge(acc[i], v);
        }
    };
    // One source pixel per destination pixel, in order: each row converted straight across.
    if (A.Rop == SRCCOPY && !A.UseKey && singleCols && Single(rows) && sMax - sMin == n &&
        cols[0].Begin == sMin) {
        // 32-bit B,G,R,x to 24 bits (a conversion to the 24-bit format): the bytes themselves.
        const bool pack = Src->BitCount == 32 && byteRows && Dst.BitCount == 24;
        for (const Span& r : rows) {
            if (pack) {
                Pack32To24(Dst.Row(r.Dst) + size_t(x0) * 3, Src->Row(r.Begin) + size_t(sMin) * 4, size_t(n));
                continue;
            }
            reader.Read(Src->Row(r.Begin), sMin, n, line.data());
            writer.Write(Dst.Row(r.Dst), x0, n, line.data());
        }
        return true;
    }
    int lineRow = -1;
    const Span* accRows = nullptr;  // the source rows acc was built from
    for (const Span& r : rows) {
        if (!accRows || accRows->Begin != r.Begin || accRows->End != r.End) {
            if (byteRows && r.End - r.Begin > 1) {
                uint8_t* m = merged.data();
                std::memcpy(m, Src->Row(r.Begin) + rowOffset, rowBytes);
                for (int sy = r.Begin + 1; sy < r.End; ++sy)
                    MergeBytes(m, Src->Row(sy) + rowOffset, rowBytes, orMode);
                reader.Read(m, 0, sMax - sMin, line.data());
                lineRow = -1;
                mergeColumns(true);
            } else {
                for (int sy = r.Begin; sy < r.End; ++sy) {
                    if (sy != lineRow)
                        reader.Read(Src->Row(sy), sMin, sMax - sMin, line.data()), lineRow = sy;
                    bool first = sy == r.Begin;
                    if (singleCols && first) {
                        for (int i = 0; i < n; ++i) acc[i] = line[offset[i]];
                        continue;
                    }
                    mergeColumns(first);
                }
            }
            accRows = &r;
        }
        uint8_t* row = Dst.Row(r.Dst);
        const uint32_t* result = acc.data();
        if (A.Rop != SRCCOPY) {
            if (UsesDest(A.Rop)) destReader.Read(row, x0, n, dest.data());
            for (int i = 0; i < n; ++i) out[i] = ApplyRop(A.Rop, acc[i], dest[i]);
            result = out.data();
        }
        if (A.UseKey) {
            for (int i = 0; i < n; ++i)
                if (acc[i] != A.Key) writer.Pixel(row, x0 + i, result[i]);
        } else {
            writer.Write(row, x0, n, result);
        }
    }
    return true;
}

}  // namespace gdi

using namespace gdi;

bool StretchBlt(HDC DestDC, int XDest, int YDest, int DestWidth, int DestHeight, HDC SrcDC, int XSrc,
                int YSrc, int SrcWidth, int SrcHeight, uint32_t Rop)
{
    DCObject* d = Find<DCObject>(DestDC);
    Surface* dst = DCSurface(DestDC);
    if (!d || !dst) return false;
    Surface* src = DCSurface(SrcDC);
    if (UsesSource(Rop) && !src) return false;
    StretchArgs a;
    a.XDest = XDest, a.YDest = YDest, a.WDest = DestWidth, a.HDest = DestHeight;
    a.XSrc = XSrc, a.YSrc = YSrc, a.WSrc = SrcWidth, a.HSrc = SrcHeight;
    a.Rop = Rop;
    a.Mode = d->StretchMode;
    return StretchSurface(*dst, src, a);
}

bool BitBlt(HDC DestDC, int X, int Y, int Width, int Height, HDC SrcDC, int XSrc, int YSrc, uint32_t Rop)
{
    return StretchBlt(DestDC, X, Y, Width, Height, SrcDC, XSrc, YSrc, Width, Height, Rop);
}

}  // namespace zintaro
