#include "BitmapImage.h"

namespace zintaro {

QImage WrapBitmap(TBitmap* Bitmap)
{
    if (!Bitmap || Bitmap->GetEmpty()) return QImage();
    QImage::Format Format;
    int BitCount;
    switch (Bitmap->GetPixelFormat()) {
        case pfDevice:
        case pf32bit:
            Format = QImage::Format_RGB32;
            BitCount = 32;
            break;
        case pf24bit:
            Format = QImage::Format_BGR888;
            BitCount = 24;
            break;
        default:
            return QImage();
    }
    int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    // Read only: an image shared with another bitmap stays shared. The handle fills every
    // row, which the image reads beyond the first.
    Bitmap->GetHandle();
    const auto* Top = static_cast<const uchar*>(Bitmap->ScanLineToRead(0));
    qsizetype Stride = H > 1 ? static_cast<const uchar*>(Bitmap->ScanLineToRead(1)) - Top
                             : qsizetype(CheckedStride(W, BitCount));
    if (Stride <= 0) return QImage();
    return QImage(Top, W, H, Stride, Format);
}

QImage CopyBitmapRows(TBitmap* Bitmap, int Top, int Count)
{
    if (!Bitmap || Bitmap->GetEmpty() || Count <= 0) return QImage();
    const int W = Bitmap->GetWidth();
    QImage Rows(W, Count, QImage::Format_RGB32);
    if (Rows.isNull()) return Rows;
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    Info.bmiHeader.biWidth = W;
    Info.bmiHeader.biHeight = -Bitmap->GetHeight();  // top-down: scan lines count from the top
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    HDC Screen = GetDC(0);
    // 32-bit DIB rows are exactly RGB32 rows; QImage pads nothing at 4 bytes per pixel.
    int Got = GetDIBits(Screen, Bitmap->GetHandle(), uint32_t(Top), uint32_t(Count), Rows.bits(),
                        size_t(Rows.sizeInBytes()), &Info, DIB_RGB_COLORS);
    ReleaseDC(0, Screen);
    return Got == Count ? Rows : QImage();
}

QImage BitmapToImage(TBitmap* Bitmap)
{
    QImage Rows = WrapBitmap(Bitmap);
    if (Rows.isNull() && Bitmap) Rows = CopyBitmapRows(Bitmap, 0, Bitmap->GetHeight());
    // RGB888 drops the unused fourth byte, which Qt would otherwise take for alpha.
    return Rows.convertToFormat(QImage::Format_RGB888);
}

}  // namespace zintaro
