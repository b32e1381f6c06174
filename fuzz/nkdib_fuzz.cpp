// The DIB library over arbitrary bytes: read as a BMP file by TNkDIB.LoadFromStream or, when
// bit 0 of the last byte is set, as a clipboard packed DIB (a file header in front is
// dropped) by the clipboard reader; then converted to a pixel format, assigned to a platform
// bitmap, drawn and passed through the clipboard again. The last byte chooses: bit 1 pixels
// on the heap instead of in a memory mapping, bit 2 colour reduction over every pixel, bits
// 3-5 the pixel format converted to (images of up to 1024 pixels; the program converts
// 32 x 32 ones), bits 6-7 the draw mode. Errors are expected; crashes, leaks, bad memory
// access, a conversion that reports success without giving the format asked for, and a
// converted image that does not draw are not.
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

void Exercise(TNkDIB& Dib, uint8_t Options)
{
    int Original = -1;  // the format as read; none for a storage the library would not make
    try {
        Original = Dib.GetPixelFormat();
    } catch (const ENkDIBError&) {
    }
    const bool Small = uint64_t(Dib.GetWidth()) * uint64_t(Dib.GetHeight()) <= 1024;
    const TNkPixelFormat Formats[] = {nkPf1Bit,    nkPf4Bit,  nkPf4BitRLE,  nkPf8Bit,
                                      nkPf8BitRLE, nkPf24Bit, nkPfHalfTone, nkPfHalfToneBW};
    const TNkPixelFormat Target = Small ? Formats[(Options >> 3) & 7] : nkPf24Bit;
    TNkDIB Copy;
    Copy.Assign(&Dib);
    Copy.SetConvertMode(Options & 4 ? nkCmHigh : nkCmLow);
    bool Converted = true;
    try {
        Copy.SetPixelFormat(Target);
    } catch (const ENkDIBError&) {
        Converted = false;
    }
    if (Converted) {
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
    const TNkDrawMode Mode = Small ? TNkDrawMode((Options >> 6) % 3) : nkDmNormal;
    Dib.SetDrawMode(Mode);
    TBitmap Shown;
    Shown.SetPixelFormat(pf24bit);
    Shown.SetSize(7, 5);
    Shown.GetCanvas()->StretchDraw(Rect(0, 0, 7, 5), &Dib);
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
    if (DeclaredPixels(Data + Header, Size - Header) > (uint64_t(1) << 16)) return 0;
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
        Exercise(Dib, Options);
    } catch (const Exception&) {
    }
    DefaultUseFMO = SavedUseFMO;
    return 0;
}
