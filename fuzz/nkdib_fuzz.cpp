// The DIB library over arbitrary bytes: read as a BMP file by TNkDIB.LoadFromStream or, when
// bit 0 of the last byte is set, as a clipboard packed DIB (a file header in front is
// dropped) by the clipboard reader; then converted to every pixel format, assigned to a
// platform bitmap, drawn in every draw mode and passed through the clipboard again. Bit 1
// of the last byte keeps the pixels on the heap instead of in a memory mapping, bit 2
// reduces colours over every pixel. Errors are expected; crashes, leaks, bad memory access
// and a conversion that reports success without giving the format asked for are not.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "NkDIB.h"

using namespace zintaro;

namespace {

// Pixels the header declares: big images only slow the search (the readers' size limits
// have their own tests).
uint64_t DeclaredPixels(const uint8_t* Data, size_t Size)
{
    if (Size < 12) return 0;
    auto Get32 = [&](size_t At) {
        return int64_t(
            int32_t(Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | uint32_t(Data[At + 3]) << 24));
    };
    if (Get32(0) == 12) return uint64_t(Data[4] | Data[5] << 8) * uint64_t(Data[6] | Data[7] << 8);
    return uint64_t(std::llabs(Get32(4))) * uint64_t(std::llabs(Get32(8)));
}

TNkPixelFormat Expected(TNkPixelFormat Target)
{
    return Target == nkPfHalfTone ? nkPf8Bit : Target == nkPfHalfToneBW ? nkPf1Bit : Target;
}

void Exercise(TNkDIB& Dib, bool HighQuality)
{
    int Original = -1;  // the format as read; none for a storage the library would not make
    try {
        Original = Dib.GetPixelFormat();
    } catch (const ENkDIBError&) {
    }
    const bool Small = uint64_t(Dib.GetWidth()) * uint64_t(Dib.GetHeight()) <= 4096;
    for (TNkPixelFormat Target :
         {nkPf1Bit, nkPf4Bit, nkPf4BitRLE, nkPf8Bit, nkPf8BitRLE, nkPf24Bit, nkPfHalfTone, nkPfHalfToneBW}) {
        if (!Small && Target != nkPf24Bit) continue;  // colour reduction of big images is slow
        TNkDIB Copy;
        Copy.Assign(&Dib);
        Copy.SetConvertMode(HighQuality ? nkCmHigh : nkCmLow);
        try {
            Copy.SetPixelFormat(Target);
        } catch (const ENkDIBError&) {
            continue;
        }
        if (Copy.GetPixelFormat() != Expected(Target)) std::abort();
        TBitmap Bitmap;
        try {
            Bitmap.Assign(&Copy);
        } catch (const ENkDIBError&) {
            // The data as read may be damaged; what a conversion made always draws.
            if (Target != Original) std::abort();
        }
    }
    TBitmap Bitmap;
    try {
        Bitmap.Assign(&Dib);
    } catch (const ENkDIBError&) {
    }
    for (TNkDrawMode Mode : {nkDmNormal, nkDmHalfTone, nkDmHalfToneBW}) {
        if (!Small && Mode != nkDmNormal) continue;
        Dib.SetDrawMode(Mode);
        TBitmap Target;
        Target.SetPixelFormat(pf24bit);
        Target.SetSize(7, 5);
        Target.GetCanvas()->StretchDraw(Rect(0, 0, 7, 5), &Dib);
    }
    Dib.SetDrawMode(nkDmNormal);
    uint16_t Format = 0;
    HANDLE Data = 0;
    HPALETTE Palette = 0;
    Dib.SaveToClipboardFormat(Format, Data, Palette);
    struct Free {
        HANDLE Block;
        ~Free() { GlobalFree(Block); }
    } Release{Data};
    TNkDIB Pasted;
    Pasted.LoadFromClipboardFormat(Format, Data, Palette);
    if (Pasted.GetWidth() != Dib.GetWidth() || Pasted.GetHeight() != Dib.GetHeight()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    const uint8_t Options = Data[Size - 1];
    const bool File = Size >= 2 && Data[0] == 'B' && Data[1] == 'M';
    const size_t Header = File && Size >= 14 ? 14 : 0;
    if (DeclaredPixels(Data + Header, Size - Header) > (uint64_t(1) << 20)) return 0;
    const bool SavedUseFMO = DefaultUseFMO;
    DefaultUseFMO = !(Options & 2);
    try {
        TNkDIB Dib;
        if (Options & 1) {
            struct Free {
                HGLOBAL Block;
                ~Free() { GlobalFree(Block); }
            } Block{GlobalAlloc(GHND, Size - Header)};
            if (void* P = Size > Header ? GlobalLock(Block.Block) : nullptr) {
                std::memcpy(P, Data + Header, Size - Header);
                GlobalUnlock(Block.Block);
                Dib.LoadFromClipboardFormat(CF_DIB, Block.Block, 0);
            }
        } else {
            TMemoryStream Stream;
            Stream.Write(Data, int64_t(Size));
            Stream.SetPosition(0);
            Dib.LoadFromStream(&Stream);
        }
        Exercise(Dib, Options & 4);
    } catch (const Exception&) {
    }
    DefaultUseFMO = SavedUseFMO;
    return 0;
}
