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

// Nearest neighbour in one pass; both bitmaps must be 24-bit and non-empty.
void StretchNearest(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);

// The area-average passes, for 24-bit, non-empty bitmaps. The horizontal passes resample
// every row (Dest has Source's height) and report 0 to 50; the vertical passes resample every
// column (Dest has Source's width) and report 50 to 100. The shrinking passes expect Dest to
// be smaller than Source in their direction, the enlarging ones as large or larger.
void ShrinkHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void EnlargeHorizontal(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void ShrinkVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);
void EnlargeVertical(TBitmap* Source, TBitmap* Dest, TStretchProgress Progress);

}  // namespace zintaro
