// The BMP reader shared by the bitmap, the clipboard format and the icon class.
#pragma once

#include "Graphics.h"

namespace zintaro {

// Reads one BMP image from Stream's position into Target, a new empty bitmap. The 14-byte
// file header is optional (without it the pixels follow the colour table). IconImage: an
// icon's DIB, whose height counts the AND mask below the image as well.
// Damaged data raises EInvalidGraphic; nothing image-sized is allocated before the size guard.
void ReadBmpImage(TStream* Stream, TBitmap& Target, bool IconImage = false);

}  // namespace zintaro
