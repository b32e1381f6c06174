// Rows of a stored image put into a bitmap turned and mirrored as an orientation tag (EXIF's
// or TIFF's, 1 to 8) shows them, without a second image-sized buffer.
#pragma once

#include <vector>

#include "Graphics.h"
#include "JpegOrientation.h"

namespace zintaro {

// Without a quarter turn each stored row is one row of the bitmap: written in place and
// reversed there when mirrored. With one, a strip of stored rows is written into a small
// buffer and each of its rows becomes a column of the bitmap. So the peak is the bitmap and a
// strip, never a second image. The bitmap's pixel format (24 or 8 bits) is the rows'.
class TOrientedRows {
public:
    static constexpr unsigned StripRows = 64;

    // Sizes Out (its pixel format set already) for a stored Width x Height image shown
    // as Orientation says.
    void Start(TBitmap& Out, unsigned Width, unsigned Height, TOrientation Orientation);
    // Rows to write at a time.
    unsigned Batch() const { return FOrientation.Swap ? StripRows : 4; }
    // Where the pixels of stored row Row go; rows come in order, a batch at a time.
    uint8_t* Row(unsigned Row)
    {
        if (FOrientation.Swap) return FStrip.data() + size_t(Row - FStripStart) * FWidth * FPixelBytes;
        return static_cast<uint8_t*>(
            FOut->ScanLineToWriteInOrder(int(FOrientation.MirrorY ? FHeight - 1 - Row : Row)));
    }
    // Stored rows First to First + Count - 1 have been written.
    void Done(unsigned First, unsigned Count);

private:
    void ReversePixels(uint8_t* P) const;

    TBitmap* FOut = nullptr;
    unsigned FWidth = 0, FHeight = 0, FPixelBytes = 3;
    TOrientation FOrientation;
    std::vector<uint8_t> FStrip;
    std::vector<uint8_t*> FShownRows;
    unsigned FStripStart = 0;
};

}  // namespace zintaro
