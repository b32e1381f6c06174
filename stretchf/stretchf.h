// Resizing of 24-bit bitmaps: area averaging in two separable passes, or nearest neighbour.
// No state is kept between calls; every table is built and released within the call.
#pragma once

#include <cstdint>

#include "Graphics.h"

namespace zintaro {

// Progress in percent (0 to 100); a plain function, null for no reports.
using TStretchProgress = void (*)(int32_t Percent);

// Fills Dest (already sized by the caller) with Source scaled to Dest's size: Method 0 averages
// areas, 1 takes the nearest pixel, any other value resamples nothing. Unless either bitmap is
// null or empty (then nothing changes), both are left in pf24bit, whatever the method.
void StretchBitmap(TBitmap* Source, TBitmap* Dest, uint8_t Method, TStretchProgress Progress);

// The rows a pass reads: a whole bitmap's (through ScanLine), or a part of a 24-bit bitmap
// read in place (through ScanLineToRead, so a shared image stays shared). A part's corners
// give its order: Left > Right mirrors each row, Top > Bottom the order of the rows.
struct TSourceRows {
    explicit TSourceRows(TBitmap* Whole);
    // Raises EAssertionFailed unless Area is a non-empty part of a 24-bit Source.
    TSourceRows(TBitmap* Source, const TRect& Area);
    // Row R of the part, counted in its order; the address of its leftmost pixel in memory.
    const uint8_t* Row(int32_t R) const;

    TBitmap* Bitmap;
    int32_t Left = 0, Top = 0, Width, Height;
    bool MirrorX = false, MirrorY = false;
    bool Shared;
};

// StretchBitmap of a part of Source as TSourceRows reads it, without copying it out: the same
// pixels as StretchBitmap of a 24-bit bitmap holding that part in that order. Method 0 needs
// Dest smaller than the part both ways (EAssertionFailed otherwise). Dest ends up pf24bit.
void StretchBitmapArea(TBitmap* Source, const TRect& Area, TBitmap* Dest, uint8_t Method,
                       TStretchProgress Progress);

// Nearest neighbour in one pass; both bitmaps must be 24-bit and non-empty.
void StretchNearest(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void StretchNearest(const TSourceRows& Source, TBitmap* Dest, TStretchProgress Progress);

// The area-average passes, for 24-bit, non-empty bitmaps. The horizontal passes resample
// every row (Dest has Source's height) and report 0 to 50; the vertical passes resample every
// column (Dest has Source's width) and report 50 to 100. The shrinking passes expect Dest to
// be smaller than Source in their direction, the enlarging ones as large or larger.
void ShrinkHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void ShrinkHorizontal(const TSourceRows& Source, TBitmap* Dest, TStretchProgress Progress);
void EnlargeHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void ShrinkVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void EnlargeVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);

}  // namespace zintaro
