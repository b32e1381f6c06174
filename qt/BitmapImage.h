// Bitmaps as Qt images: the rows wrapped without a copy where Qt has the format, else a
// converted copy.
#pragma once

#include <QImage>
#include <memory>

#include "Graphics.h"

namespace zintaro {

struct WrappedBitmap {
    // Shares the bitmap's rows; valid until the bitmap changes.
    QImage Image;
    // Rows lie bottom-up in memory: Image shows the picture upside down.
    bool BottomUp = false;
    // Holds the pixels when the format had to be converted.
    std::unique_ptr<TBitmap> Converted;
};

// 32-bit and display-format bitmaps as RGB32, 24-bit as BGR888, every other format through
// a 32-bit copy. An empty bitmap gives a null image.
WrappedBitmap WrapBitmap(TBitmap* Bitmap);
// A self-contained, upright RGB888 copy.
QImage BitmapToImage(TBitmap* Bitmap);

}  // namespace zintaro
