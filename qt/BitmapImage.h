// Bitmaps as Qt images: the rows wrapped without a copy where Qt has the format, else
// converted copies of just the rows wanted.
#pragma once

#include <QImage>

#include "Graphics.h"

namespace zintaro {

// The bitmap's rows as an image without a copy, valid until the bitmap changes: 32-bit and
// display-format bitmaps as RGB32, 24-bit ones as BGR888, rows top-down in memory. A null
// image for empty bitmaps and other layouts.
QImage WrapBitmap(TBitmap* Bitmap);
// Rows Top .. Top + Count - 1 of a bitmap of any format as an RGB32 copy, top row first.
QImage CopyBitmapRows(TBitmap* Bitmap, int Top, int Count);
// A self-contained, upright RGB888 copy.
QImage BitmapToImage(TBitmap* Bitmap);

}  // namespace zintaro
