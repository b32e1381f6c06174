// The area-average passes: linear interpolation for enlarging, box averages for shrinking,
// one direction at a time. Floating point only builds the tables; the pixel loops are integer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "PixelRuns.h"
#include "RowProgress.h"
#include "RowThreads.h"
#include "StretchPyramid.h"
#include "stretchf.h"

namespace zintaro {

// |A - B|, or -1 when a bitmap side cannot be that long.
static int32_t Distance(int32_t A, int32_t B)
{
    const int64_t E = std::llabs(int64_t(A) - B);
    return E > INT32_MAX ? -1 : int32_t(E);
}

TSourceRows::TSourceRows(TBitmap* Whole)
    : Bitmap(Whole), Width(Whole->GetWidth()), Height(Whole->GetHeight()), Shared(false)
{
}

TSourceRows::TSourceRows(TBitmap* Source, const TRect& Area)
    : Bitmap(Source),
      Left(std::min(Area.Left, Area.Right)),
      Top(std::min(Area.Top, Area.Bottom)),
      Width(Distance(Area.Left, Area.Right)),
      Height(Distance(Area.Top, Area.Bottom)),
      MirrorX(Area.Left > Area.Right),
      MirrorY(Area.Top > Area.Bottom),
      Shared(true)
{
    Assert(Source->GetPixelFormat() == pf24bit && Left >= 0 && Top >= 0 && Width > 0 && Height > 0 &&
               Left + int64_t(Width) <= Source->GetWidth() && Top + int64_t(Height) <= Source->GetHeight(),
           "StretchBitmapArea: the area must be a part of a 24-bit bitmap");
}

const uint8_t* TSourceRows::Row(int32_t R) const
{
    const int32_t y = Top + (MirrorY ? Height - 1 - R : R);
    const void* row = Shared ? Bitmap->ScanLineToRead(y) : Bitmap->ScanLine(y);
    return static_cast<const uint8_t*>(row) + 3 * size_t(Left);
}

namespace {

const uint8_t* Row(TBitmap* Bitmap, int32_t Index)
{
    return static_cast<const uint8_t*>(Bitmap->ScanLine(Index));
}
uint8_t* RowOut(TBitmap* Bitmap, int32_t Index)
{
    return static_cast<uint8_t*>(Bitmap->ScanLine(Index));
}

// Source position and 16-bit fraction for each destination pixel of an enlarging pass.
struct TLerpTable {
    std::vector<int32_t> Base, Weight;
};

// a + floor((b - a) * Weight / 65536): the arithmetic shift rounds toward minus infinity, so
// the result always lies between a and b.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t Weight)
{
    return uint8_t(a + (((b - a) * Weight) >> 16));
}

// Position i / (Count - 1) * (Extent - 1) of each of Count destination pixels over Extent
// source pixels, in extended precision; RoundToDouble rounds it to double before it is split.
// A single destination pixel (only chosen when the source has a single pixel too) takes
// source pixel 0, which avoids the division by zero.
TLerpTable LerpTable(int32_t Count, int32_t Extent, bool RoundToDouble)
{
    TLerpTable t{std::vector<int32_t>(Count), std::vector<int32_t>(Count)};
    for (int32_t i = 1; i < Count; ++i) {
        long double x = static_cast<long double>(i) / (Count - 1);
        x = x * (Extent - 1);
        if (RoundToDouble) x = static_cast<double>(x);
        t.Base[i] = static_cast<int32_t>(x);
        t.Weight[i] = static_cast<int32_t>((x - t.Base[i]) * 65536);
    }
    return t;
}

// Boundaries between destination pixels of a shrinking pass (Count + 1 of them, both outer
// edges included): the source pixel each falls in and its position there in 1/256.
struct TBoxTable {
    std::vector<int32_t> Start, Part;
    uint32_t Scale = 0;  // trunc(Extent / Count * 256), the divisor of the 1/256 sums
};

TBoxTable BoxTable(int32_t Count, int32_t Extent)
{
    TBoxTable t{std::vector<int32_t>(Count + 1), std::vector<int32_t>(Count + 1)};
    const long double ratio = static_cast<long double>(Extent) / Count;
    for (int32_t i = 1; i <= Count; ++i) {
        const double x = static_cast<double>(ratio * i);
        t.Start[i] = static_cast<int32_t>(x);
        t.Part[i] = static_cast<int32_t>((x - t.Start[i]) * 256);
        // A boundary at or past the end must not read the pixel after the last one.
        if (t.Start[i] >= Extent) t.Part[i] = 0;
    }
    t.Scale = static_cast<uint32_t>(ratio * 256);
    return t;
}

// The 1/256 sums of a box divided by the scale, stored as a byte.
inline uint8_t BoxAverage(uint64_t Sum, uint32_t Scale)
{
    return uint8_t((Sum << 8) / Scale);
}

// Vertical box average of destination row k: Rows holds every source row address, Sums is a
// work area of one sum per byte of a row, of a type wide enough for a whole source column.
// The sums are taken a whole row at a time, so the inner loops run along contiguous bytes.
template <class Acc>
void ShrinkColumns(const std::vector<const uint8_t*>& Rows, const TBoxTable& Box, int32_t k,
                   std::vector<Acc>& Sums, uint8_t* Dst)
{
    const size_t bytes = Sums.size();
    Acc* sum = Sums.data();
    const int32_t first = Box.Start[k], last = Box.Start[k + 1], lastPart = Box.Part[k + 1];
    const Acc firstWeight = Acc(256 - Box.Part[k]);
    const uint8_t* src = Rows[first];
    for (size_t j = 0; j < bytes; ++j) sum[j] = (src[j] * firstWeight) >> 8;
    for (int32_t q = first + 1; q < last; ++q) {
        src = Rows[q];
        for (size_t j = 0; j < bytes; ++j) sum[j] += src[j];
    }
    if (lastPart != 0) {
        src = Rows[last];
        for (size_t j = 0; j < bytes; ++j) sum[j] += (src[j] * Acc(lastPart)) >> 8;
    }
    for (size_t j = 0; j < bytes; ++j) Dst[j] = BoxAverage(sum[j], Box.Scale);
}

}  // namespace

void EnlargeHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress)
{
    if (Progress) Progress(0);
    const int32_t ws = Source->GetWidth(), hs = Source->GetHeight(), wd = Dest->GetWidth();
    const TLerpTable t = LerpTable(wd, ws, true);
    for (int32_t r = 0; r < hs; ++r) {
        const uint8_t* src = Row(Source, r);
        uint8_t* dst = RowOut(Dest, r);
        for (int32_t i = 0; i < wd; ++i, dst += 3) {
            const uint8_t* a = src + 3 * size_t(t.Base[i]);
            const int32_t w = t.Weight[i];
            if (w == 0) {
                dst[0] = a[0];
                dst[1] = a[1];
                dst[2] = a[2];
            } else {
                dst[0] = Lerp(a[0], a[3], w);
                dst[1] = Lerp(a[1], a[4], w);
                dst[2] = Lerp(a[2], a[5], w);
            }
        }
        if (Progress) Progress(RowPercent(r, hs) / 2);
    }
}

void EnlargeVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress)
{
    if (Progress) Progress(50);
    const int32_t hs = Source->GetHeight(), hd = Dest->GetHeight();
    const size_t bytes = 3 * size_t(Source->GetWidth());
    const TLerpTable t = LerpTable(hd, hs, false);
    for (int32_t k = 0; k < hd; ++k) {
        const uint8_t* a = Row(Source, t.Base[k]);
        const int32_t w = t.Weight[k];
        if (w == 0) {
            std::memcpy(RowOut(Dest, k), a, bytes);
        } else {
            const uint8_t* b = Row(Source, t.Base[k] + 1);
            uint8_t* dst = RowOut(Dest, k);
            for (size_t j = 0; j < bytes; ++j) dst[j] = Lerp(a[j], b[j], w);
        }
        if (Progress) Progress(RowPercent(k, hd) / 2 + 50);
    }
}

void ShrinkHorizontal(const TSourceRows& Source, TBitmap* Dest, TStretchProgress Progress)
{
    if (Progress) Progress(0);
    const int32_t ws = Source.Width, hs = Source.Height, wd = Dest->GetWidth();
    const TBoxTable box = BoxTable(wd, ws);
    // Row addresses are taken here, on this thread: asking a bitmap for a row may copy or fill
    // it. Every destination pixel is written, so its rows need no filling first.
    std::vector<const uint8_t*> in(hs);
    std::vector<uint8_t*> out(hs);
    for (int32_t r = 0; r < hs; ++r) {
        in[r] = Source.Row(r);
        out[r] = static_cast<uint8_t*>(Dest->ScanLineToWrite(r));
    }
    // Pixel i of a row lies at memory column At(i); a mirrored row's runs are still
    // contiguous in memory, only from the other end, and sums do not depend on order.
    const auto At = [&](int32_t i) { return size_t(Source.MirrorX ? ws - 1 - i : i); };
    const auto shrinkRow = [&](int32_t r) {
        const uint8_t* src = in[r];
        uint8_t* dst = out[r];
        for (int32_t k = 0; k < wd; ++k, dst += 3) {
            const int32_t first = box.Start[k], last = box.Start[k + 1], lastPart = box.Part[k + 1];
            const uint32_t firstWeight = 256 - box.Part[k];
            const uint8_t* p = src + 3 * At(first);
            // Each partly covered pixel is truncated on its own before it is added.
            uint64_t s0 = (p[0] * firstWeight) >> 8, s1 = (p[1] * firstWeight) >> 8,
                     s2 = (p[2] * firstWeight) >> 8;
            if (last - first > 1)
                AddPixelRun(src + 3 * (Source.MirrorX ? At(last - 1) : At(first + 1)), last - first - 1, s0,
                            s1, s2);
            if (lastPart != 0) {
                const uint8_t* e = src + 3 * At(last);
                s0 += (e[0] * uint32_t(lastPart)) >> 8;
                s1 += (e[1] * uint32_t(lastPart)) >> 8;
                s2 += (e[2] * uint32_t(lastPart)) >> 8;
            }
            dst[0] = BoxAverage(s0, box.Scale);
            dst[1] = BoxAverage(s1, box.Scale);
            dst[2] = BoxAverage(s2, box.Scale);
        }
    };
    std::function<void(int32_t)> report;
    if (Progress) report = [&](int32_t r) { Progress(RowPercent(r, hs) / 2); };
    ForEachRow(hs, 3 * size_t(ws) * size_t(hs), shrinkRow, report);
}

void ShrinkHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress)
{
    ShrinkHorizontal(TSourceRows(Source), Dest, Progress);
}

void ShrinkVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress)
{
    if (Progress) Progress(50);
    const int32_t hs = Source->GetHeight(), hd = Dest->GetHeight();
    const size_t bytes = 3 * size_t(Source->GetWidth());
    const TBoxTable box = BoxTable(hd, hs);
    std::vector<const uint8_t*> rows(hs);
    for (int32_t q = 0; q < hs; ++q) rows[q] = Row(Source, q);
    // 32-bit column sums unless a column of the whole source could pass them.
    const bool wide = uint64_t(hs) * 255 > UINT32_MAX;
    std::vector<uint32_t> sums(wide ? 0 : bytes);
    std::vector<uint64_t> wideSums(wide ? bytes : 0);
    for (int32_t k = 0; k < hd; ++k) {
        uint8_t* dst = RowOut(Dest, k);
        if (wide)
            ShrinkColumns(rows, box, k, wideSums, dst);
        else
            ShrinkColumns(rows, box, k, sums, dst);
        if (Progress) Progress(RowPercent(k, hd) / 2 + 50);
    }
}

}  // namespace zintaro

namespace zintaro {

namespace {

// Exact halves: every box of the passes is two whole pixels (scale 512), so each pass
// stores the truncated mean of two values: (a + b) / 2 across, then of two such down. The
// same arithmetic without the tables' division, both passes in one, rows shared by two
// threads as the passes share them.
void HalveExactly(TBitmap* Source, TBitmap* Dest, const std::atomic<bool>* Cancel)
{
    const int32_t wd = Dest->GetWidth(), hd = Dest->GetHeight();
    std::vector<const uint8_t*> in(2 * size_t(hd));
    std::vector<uint8_t*> out(hd);
    for (int32_t r = 0; r < 2 * hd; ++r)
        in[size_t(r)] = static_cast<const uint8_t*>(Source->ScanLineToRead(r));
    for (int32_t k = 0; k < hd; ++k) out[size_t(k)] = static_cast<uint8_t*>(Dest->ScanLineToWrite(k));
    const auto halveRow = [&](int32_t k) {
        if (Cancel && Cancel->load(std::memory_order_relaxed)) return;
        const uint8_t* a = in[2 * size_t(k)];
        const uint8_t* b = in[2 * size_t(k) + 1];
        uint8_t* dst = out[size_t(k)];
        for (int32_t x = 0; x < wd; ++x, a += 6, b += 6, dst += 3)
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t((((a[c] + a[c + 3]) >> 1) + ((b[c] + b[c + 3]) >> 1)) >> 1);
    };
    ForEachRow(hd, 6 * size_t(wd) * 2 * size_t(hd), halveRow, {});
    if (Cancel && Cancel->load(std::memory_order_relaxed)) throw EAbort("pyramid stopped");
}

}  // namespace

void ShrinkAverageInBands(TBitmap* Source, TBitmap* Dest, const std::atomic<bool>* Cancel)
{
    const int32_t ws = Source->GetWidth(), hs = Source->GetHeight();
    const int32_t wd = Dest->GetWidth(), hd = Dest->GetHeight();
    Assert(Source->GetPixelFormat() == pf24bit && wd > 0 && hd > 0 && wd < ws && hd < hs,
           "ShrinkAverageInBands: the destination must be smaller both ways");
    if (ws == 2 * wd && hs == 2 * hd) {
        HalveExactly(Source, Dest, Cancel);
        return;
    }
    const TBoxTable box = BoxTable(hd, hs);
    const size_t bytes = 3 * size_t(wd);
    // About a megabyte of horizontal-pass rows a band.
    const int32_t bandRows = int32_t(std::max<size_t>(1, (size_t(1) << 20) / bytes / (size_t(hs) / hd + 1)));
    TBitmap band;
    band.SetPixelFormat(pf24bit);
    std::vector<const uint8_t*> rows(size_t(hs), nullptr);
    const bool wide = uint64_t(hs) * 255 > UINT32_MAX;
    std::vector<uint32_t> sums(wide ? 0 : bytes);
    std::vector<uint64_t> wideSums(wide ? bytes : 0);
    for (int32_t k0 = 0; k0 < hd; k0 += bandRows) {
        if (Cancel && Cancel->load(std::memory_order_relaxed)) throw EAbort("pyramid stopped");
        const int32_t k1 = std::min(hd, k0 + bandRows);
        // The source rows destination rows k0 .. k1 - 1 take a part of.
        const int32_t r0 = box.Start[k0];
        const int32_t r1 = std::min(hs, box.Start[k1] + (box.Part[k1] != 0 ? 1 : 0));
        band.SetSize(wd, r1 - r0);
        ShrinkHorizontal(TSourceRows(Source, Rect(0, r0, ws, r1)), &band, nullptr);
        for (int32_t q = r0; q < r1; ++q) rows[size_t(q)] = Row(&band, q - r0);
        for (int32_t k = k0; k < k1; ++k) {
            uint8_t* dst = static_cast<uint8_t*>(Dest->ScanLineToWrite(k));
            if (wide)
                ShrinkColumns(rows, box, k, wideSums, dst);
            else
                ShrinkColumns(rows, box, k, sums, dst);
        }
    }
}

}  // namespace zintaro
