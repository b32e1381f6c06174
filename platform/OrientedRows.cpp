#include "OrientedRows.h"

#include <algorithm>

namespace zintaro {

void TOrientedRows::Start(TBitmap& Out, unsigned Width, unsigned Height, TOrientation Orientation)
{
    FOut = &Out;
    FWidth = Width, FHeight = Height;
    FOrientation = Orientation;
    FPixelBytes = Out.GetPixelFormat() == pf8bit ? 1 : 3;
    FStripStart = 0;
    if (!Orientation.Swap) {
        Out.SetSize(int(Width), int(Height));
        return;
    }
    Out.SetSize(int(Height), int(Width));
    FStrip.resize(size_t(StripRows) * Width * FPixelBytes);
    FShownRows.resize(Width);
    for (unsigned y = 0; y < Width; ++y) FShownRows[y] = static_cast<uint8_t*>(Out.ScanLineToWrite(int(y)));
}

void TOrientedRows::ReversePixels(uint8_t* P) const
{
    if (FPixelBytes == 1) {
        std::reverse(P, P + FWidth);
        return;
    }
    for (unsigned l = 0, r = FWidth - 1; l < r; ++l, --r)
        for (int k = 0; k < 3; ++k) std::swap(P[size_t(l) * 3 + k], P[size_t(r) * 3 + k]);
}

void TOrientedRows::Done(unsigned First, unsigned Count)
{
    if (!FOrientation.Swap) {
        if (FOrientation.MirrorX)
            for (unsigned i = 0; i < Count; ++i) ReversePixels(Row(First + i));
        return;
    }
    // Stored row y is column y of the shown image (from the right when mirrored in x); its
    // pixel x is row x (from the bottom when mirrored in y). In tiles of a few stored pixels
    // by the strip's rows, so that the shown rows being filled stay in the cache while each
    // receives the strip's pixels side by side.
    constexpr unsigned TileColumns = 16;
    for (unsigned x0 = 0; x0 < FWidth; x0 += TileColumns) {
        const unsigned x1 = std::min(FWidth, x0 + TileColumns);
        for (unsigned i = 0; i < Count; ++i) {
            const unsigned y = First + i;
            const size_t column = size_t(FOrientation.MirrorX ? FHeight - 1 - y : y) * FPixelBytes;
            const uint8_t* src = FStrip.data() + (size_t(i) * FWidth + x0) * FPixelBytes;
            if (FPixelBytes == 1) {
                for (unsigned x = x0; x < x1; ++x)
                    FShownRows[FOrientation.MirrorY ? FWidth - 1 - x : x][column] = *src++;
                continue;
            }
            for (unsigned x = x0; x < x1; ++x, src += 3) {
                uint8_t* dst = FShownRows[FOrientation.MirrorY ? FWidth - 1 - x : x] + column;
                // All three read before any is written: the bytes may alias as far as the
                // compiler knows, and reads waiting on writes stall the copy.
                const uint8_t b = src[0], g = src[1], r = src[2];
                dst[0] = b, dst[1] = g, dst[2] = r;
            }
        }
    }
    FStripStart = First + Count;
}

}  // namespace zintaro
