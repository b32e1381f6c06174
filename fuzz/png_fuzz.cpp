// Loads arbitrary bytes as a PNG picture. The last byte also chooses how (a PNG file ignores
// what follows IEND, so every seed stays a valid file): bit 0 reads through a file stream,
// so the decoder goes through its own read buffer instead of the memory stream's bytes;
// bit 1 decodes without an alpha mask; bit 2 leaves a MacBinary header unskipped; bit 3
// decodes for a preview in a box of 1 + (byte >> 4) pixels each way (an interlaced image
// from its first pass alone where that covers the box). Errors are expected; crashes, hangs,
// leaks and bad memory access are not. A load that succeeds must give a bitmap of the
// declared size that draws. Without bit 3, bit 4 inflates the image data through zlib
// instead of the default engine, and bit 5 hands the rows that ISA-L inflates to the row
// worker whatever the image's size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GLDPNG.h"

using namespace zintaro;

namespace {

// Images whose declared size is large only slow the search (the size guard and the memory
// they may take have their own tests).
bool DeclaresHugeImage(const uint8_t* Data, size_t Size)
{
    if (Size < 24) return false;
    auto Get32 = [&](size_t At) {
        return uint32_t(Data[At]) << 24 | uint32_t(Data[At + 1]) << 16 | uint32_t(Data[At + 2]) << 8 |
               Data[At + 3];
    };
    return uint64_t(Get32(16)) * Get32(20) > (uint64_t(1) << 22);
}

const std::string& ScratchFile()
{
    static const std::string Name = "/dev/shm/zintaro_png_fuzz_" + std::to_string(getpid());
    return Name;
}

const TCancelFlag NoCancel{false};

int32_t PreviewBox(uint8_t Options)
{
    return 1 + (Options >> 4);
}

void Decode(TStream& Stream, uint8_t Options)
{
    if (Options & 2) {
        // The decoder alone, no mask: alpha and palette transparency are dropped.
        TBitmap Target;
        TGLDPNGReadStream Decoder;
        Decoder.SetSkipMacBinary(!(Options & 4));
        if (Options & 8) Decoder.SetPreview(PreviewBox(Options), PreviewBox(Options), &NoCancel);
        Decoder.LoadFromStream(&Target, &Stream, 0);
        if (!Target.GetEmpty() &&
            (Target.GetWidth() != Decoder.GetWidth() || Target.GetHeight() != Decoder.GetHeight()))
            std::abort();
        return;
    }
    TGLDPNG Png;
    Png.SetSkipMacBinary(!(Options & 4));
    if (Options & 8)
        Png.LoadPreviewFromStream(&Stream, PreviewBox(Options), PreviewBox(Options), NoCancel);
    else
        Png.LoadFromStream(&Stream);
    TBitmap* Image = Png.GetBitmap();
    if (Image->GetEmpty()) return;
    TBitmap Shown;
    Shown.SetPixelFormat(pf24bit);
    Shown.SetSize(8, 8);
    Shown.GetCanvas()->StretchDraw(Rect(0, 0, 8, 8), &Png);
    if (Png.GetAlpha() && Png.GetAlphaBitmap()->GetWidth() != Image->GetWidth()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (DeclaresHugeImage(Data, Size)) return 0;
    const uint8_t Options = Size ? Data[Size - 1] : 0;
    static const TInflateEngine Default = GetInflateEngine();
    SetInflateEngine((Options & 0x18) == 0x10 ? TInflateEngine::ZLib : Default);
    static const int64_t Threshold = GetRowWorkerThreshold();
    SetRowWorkerThreshold((Options & 0x28) == 0x20 ? 0 : Threshold);
    try {
        if (Options & 1) {
            if (std::FILE* F = std::fopen(ScratchFile().c_str(), "wb")) {
                std::fwrite(Data, 1, Size, F);
                std::fclose(F);
            }
            struct Remove {
                ~Remove() { std::remove(ScratchFile().c_str()); }
            } Done;
            TFileStream Stream(ScratchFile(), fmOpenRead);
            Decode(Stream, Options);
        } else {
            TMemoryStream Stream;
            if (Size) Stream.Write(Data, int64_t(Size));
            Stream.SetPosition(0);
            Decode(Stream, Options);
        }
    } catch (const Exception&) {
    }
    return 0;
}
