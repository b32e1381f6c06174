// Resampling entry and the nearest-neighbour pass.
#include "stretchf.h"

#include <memory>
#include <vector>

#include "RowProgress.h"

namespace zintaro {

void StretchBitmap(TBitmap* Source, TBitmap* Dest, uint8_t Method, TStretchProgress Progress)
{
    if (Source == nullptr || Source->GetEmpty() || Dest == nullptr || Dest->GetEmpty()) return;
    // The caller's own bitmap is converted, not a copy, so Source stays 24-bit after the call.
    if (Source->GetPixelFormat() != pf24bit) Source->SetPixelFormat(pf24bit);
    if (Dest->GetPixelFormat() != pf24bit) Dest->SetPixelFormat(pf24bit);

    if (Method == 0) {
        // Rows first into a bitmap of the destination's width, then columns into Dest.
        auto work = std::make_unique<TBitmap>();
        // Each direction picks its pass on its own. A 100x80 source going to 50x200 gives a 50x80
        // work bitmap, shrunk across and then enlarged down.
        work->SetWidth(Dest->GetWidth());
        work->SetHeight(Source->GetHeight());
        work->SetPixelFormat(pf24bit);
        // An equal size takes the enlarging pass, because the shrinking passes expect Dest to be
        // strictly smaller in their direction.
        if (Dest->GetWidth() >= Source->GetWidth())
            EnlargeHorizontal(Source, work.get(), Progress);
        else
            ShrinkHorizontal(Source, work.get(), Progress);
        if (Dest->GetHeight() >= Source->GetHeight())
            EnlargeVertical(work.get(), Dest, Progress);
        else
            ShrinkVertical(work.get(), Dest, Progress);
    } else if (Method == 1) {
        StretchNearest(Source, Dest, Progress);
    }
}

// Source index for each of Count destination positions over a source of Extent pixels:
// trunc(i / Count * (Extent - 1) + 0.5). The divisor is Count, so the last position falls
// short of the last source pixel whenever Extent > 1.
static std::vector<int32_t> NearestTable(int32_t Count, int32_t Extent)
{
    std::vector<int32_t> table(Count);
    for (int32_t i = 0; i < Count; ++i) {
        // With Count 4 and Extent 8 the sums are 0.5, 2.25, 4 and 5.75, so the table is 0, 2, 4,
        // 5. No index reaches Extent, which keeps the row and pixel reads inside the source.
        long double x = static_cast<long double>(i) / Count;
        x = x * (Extent - 1);
        x = x + 0.5L;
        table[i] = static_cast<int32_t>(x);
    }
    return table;
}

void StretchNearest(const TSourceRows& Source, TBitmap* Dest, TStretchProgress Progress)
{
    if (Progress) Progress(0);
    const int32_t wd = Dest->GetWidth(), hd = Dest->GetHeight();
    std::vector<int32_t> xs = NearestTable(wd, Source.Width);
    const std::vector<int32_t> ys = NearestTable(hd, Source.Height);
    // Row gives the leftmost pixel in memory even for a mirrored part, so the columns are flipped
    // here, after rounding: in a width of 8, the entries 0, 2, 4, 5 become 7, 5, 3, 2. The order
    // of the rows is left to Row, so ys stays as it is.
    if (Source.MirrorX)
        for (int32_t& x : xs) x = Source.Width - 1 - x;
    for (int32_t k = 0; k < hd; ++k) {
        const uint8_t* src = Source.Row(ys[k]);
        auto* dst = static_cast<uint8_t*>(Dest->ScanLine(k));
        for (int32_t i = 0; i < wd; ++i) {
            const uint8_t* s = src + 3 * size_t(xs[i]);
            dst[0] = s[0];
            dst[1] = s[1];
            dst[2] = s[2];
            dst += 3;
        }
        if (Progress) Progress(RowPercent(k, hd));
    }
}

void StretchNearest(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress)
{
    StretchNearest(TSourceRows(Source), Dest, Progress);
}

void StretchBitmapArea(TBitmap* Source, const TRect& Area, TBitmap* Dest, uint8_t Method,
                       TStretchProgress Progress)
{
    // Built before Dest is looked at, so a bad Area raises even when Dest is null. Source is not
    // converted here, unlike in StretchBitmap.
    const TSourceRows Rows(Source, Area);
    if (Dest == nullptr || Dest->GetEmpty()) return;
    if (Dest->GetPixelFormat() != pf24bit) Dest->SetPixelFormat(pf24bit);
    if (Method == 0) {
        // Equal sizes fail too: there is no enlarging path here to take them.
        Assert(Dest->GetWidth() < Rows.Width && Dest->GetHeight() < Rows.Height,
               "StretchBitmapArea: area averaging only shrinks");
        auto work = std::make_unique<TBitmap>();
        work->SetWidth(Dest->GetWidth());
        work->SetHeight(Rows.Height);
        work->SetPixelFormat(pf24bit);
        ShrinkHorizontal(Rows, work.get(), Progress);
        ShrinkVertical(work.get(), Dest, Progress);
    } else if (Method == 1) {
        StretchNearest(Rows, Dest, Progress);
    }
}

}  // namespace zintaro
