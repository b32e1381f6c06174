#include "BitmapImage.h"

namespace zintaro {

WrappedBitmap WrapBitmap(TBitmap* Bitmap)
{
    WrappedBitmap Result;
    if (!Bitmap || Bitmap->GetEmpty()) return Result;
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
            Result.Converted = std::make_unique<TBitmap>();
            Result.Converted->Assign(Bitmap);
            Result.Converted->SetPixelFormat(pf32bit);
            Bitmap = Result.Converted.get();
            Format = QImage::Format_RGB32;
            BitCount = 32;
            break;
    }
    int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
    // The first ScanLine makes the image private to this bitmap; later rows stay put.
    auto* Top = static_cast<uchar*>(Bitmap->ScanLine(0));
    qsizetype Stride =
        H > 1 ? static_cast<uchar*>(Bitmap->ScanLine(1)) - Top : qsizetype(CheckedStride(W, BitCount));
    if (Stride > 0) {
        Result.Image = QImage(Top, W, H, Stride, Format);
    } else {
        Result.Image = QImage(static_cast<uchar*>(Bitmap->ScanLine(H - 1)), W, H, -Stride, Format);
        Result.BottomUp = true;
    }
    return Result;
}

QImage BitmapToImage(TBitmap* Bitmap)
{
    WrappedBitmap W = WrapBitmap(Bitmap);
    // RGB888 drops the unused fourth byte, which Qt would otherwise take for alpha.
    QImage Copy = W.Image.convertToFormat(QImage::Format_RGB888);
    return W.BottomUp ? Copy.mirrored(false, true) : Copy;
}

}  // namespace zintaro
