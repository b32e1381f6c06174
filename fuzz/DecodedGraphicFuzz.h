// Arbitrary bytes through a picture class read from compressed data, as far as the program
// takes a picture: the loaded image and mask, drawing, handing over to a bitmap and colour
// reduction of small pictures. The last byte chooses the way in (the formats ignore what
// follows their data, so seeds stay valid files): bit 0 reads through a file stream instead of
// memory. Errors are expected; crashes, hangs, leaks and bad memory access are not. A load
// that succeeds must give a mask of the image's size, and a 24-bit image where the class
// always decodes to 24 bits (icons keep their own format); and no open, successful or not,
// may hold more memory at once than the input's bytes allow (AllocationPeak.h).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AllocationPeak.h"
#include "DecodedGraphic.h"

namespace zintaro::fuzz {

inline void LoadAndUse(TDecodedGraphic& Graphic, TStream& Stream, bool TrueColour)
{
    Graphic.LoadFromStream(&Stream);
    TBitmap* Image = Graphic.GetBitmap();
    if (TrueColour && Image->GetPixelFormat() != pf24bit) std::abort();
    if (Graphic.GetAlpha() && (Graphic.GetAlphaBitmap()->GetWidth() != Image->GetWidth() ||
                               Graphic.GetAlphaBitmap()->GetHeight() != Image->GetHeight()))
        std::abort();
    TBitmap Shown;
    Shown.SetPixelFormat(pf24bit);
    Shown.SetSize(8, 8);
    Shown.GetCanvas()->StretchDraw(Rect(0, 0, 8, 8), &Graphic);
    TBitmap Copy;
    Copy.Assign(&Graphic);
    if (int64_t(Copy.GetWidth()) * Copy.GetHeight() <= 4096) Copy.SetPixelFormat(pf8bit);
}

template <class TGraphicClass>
int FuzzOne(const uint8_t* Data, size_t Size, bool TrueColour = true)
{
    const TAllocationPeak Peak(Size);
    TGraphicClass Graphic;
    try {
        if (Size && (Data[Size - 1] & 1)) {
            static const std::string Name = "/dev/shm/zintaro_fuzz_" + std::to_string(getpid());
            if (std::FILE* F = std::fopen(Name.c_str(), "wb")) {
                std::fwrite(Data, 1, Size, F);
                std::fclose(F);
            }
            struct Remove {
                ~Remove() { std::remove(Name.c_str()); }
            } Done;
            TFileStream Stream(Name, fmOpenRead);
            LoadAndUse(Graphic, Stream, TrueColour);
        } else {
            TMemoryStream Stream;
            if (Size) Stream.WriteBuffer(Data, int64_t(Size));
            Stream.SetPosition(0);
            LoadAndUse(Graphic, Stream, TrueColour);
        }
    } catch (const Exception&) {
    }
    return 0;
}

}  // namespace zintaro::fuzz
