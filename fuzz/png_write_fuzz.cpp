// Writes a picture made from arbitrary bytes as PNG and reads it back: the pixels, size and
// format must come back unchanged. The first bytes choose the source and the settings:
//   0: pixel format (1, 4, 8, 24 or 32 bits), greyscale, alpha mask, transparent colour
//   1: filter mode (0 to 7), compression level, interlace
//   2, 3: width and height (1 to 64)
//   4: palette entries (1 to 256)   5: image-data chunk size   6, 7: transparent colour
// The rest fills the palette, the pixels and the mask, repeated as needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "GLDPNG.h"

using namespace zintaro;

namespace {

int IndexAt(const uint8_t* Row, int X, int Bits)
{
    switch (Bits) {
        case 1:
            return (Row[X >> 3] >> (7 - (X & 7))) & 1;
        case 4:
            return (X & 1) ? Row[X >> 1] & 15 : Row[X >> 1] >> 4;
        default:
            return Row[X];
    }
}

void Check(bool Ok)
{
    if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 9) return 0;
    const int Bits = (const int[]){1, 4, 8, 24, 32}[Data[0] % 5];
    const bool Grey = Data[0] & 0x08, UseMask = Data[0] & 0x10, UseTrans = Data[0] & 0x20;
    const int W = 1 + Data[2] % 64, H = 1 + Data[3] % 64;
    const int Colors = 1 + Data[4];
    const uint8_t* Fill = Data + 8;
    const size_t FillSize = Size - 8;
    size_t Next = 0;
    auto Byte = [&] { return Fill[Next++ % FillSize]; };

    TBitmap Source;
    Source.SetPixelFormat(BitCountToPixelFormat(Bits));
    Source.SetSize(W, H);
    if (Bits <= 8) {
        RGBQUAD Q[256];
        for (int i = 0; i < Colors; ++i) Q[i] = RGBQUAD{Byte(), Byte(), Byte(), 0};
        Source.SetPalette(CreatePaletteFromQuads(Q, Colors));
    }
    const int RowBytes = BytesPerScanLine(W, Bits);
    for (int y = 0; y < H; ++y) {
        auto* S = static_cast<uint8_t*>(Source.ScanLine(y));
        for (int i = 0; i < RowBytes; ++i) S[i] = Byte();
    }
    TBitmap Mask;
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        auto* M = static_cast<uint8_t*>(Mask.ScanLine(y));
        for (int x = 0; x < W; ++x) M[x] = Byte();
    }

    TGLDPNG Png;
    Png.Assign(&Source);
    Png.SetGrayscale(Grey);
    Png.SetFilterMode(Data[1] & 7);
    Png.SetCompressionLevel((Data[1] >> 3) & 3);
    Png.SetInterlace((Data[1] >> 5) & 1);
    Png.SetIDATSize(256 + Data[5] * 390);
    if (UseMask) {
        Png.SetAlpha(true);
        Png.GetAlphaBitmap()->Assign(&Mask);
    }
    if (UseTrans)
        Png.SetTransColor(Data[6] & 1 ? TColor(0x01000000 | Data[7]) : TColor(Data[6] << 8 | Data[7]));
    TMemoryStream Out;
    Png.SaveToStream(&Out);

    Out.SetPosition(0);
    TGLDPNG Back;
    Back.LoadFromStream(&Out);
    TBitmap* B = Back.GetBitmap();
    Check(B->GetWidth() == W && B->GetHeight() == H);
    Check(B->GetPixelFormat() == BitCountToPixelFormat(Bits == 32 ? 24 : Bits));
    for (int y = 0; y < H; ++y) {
        auto* S = static_cast<const uint8_t*>(Source.ScanLine(y));
        auto* D = static_cast<const uint8_t*>(B->ScanLine(y));
        for (int x = 0; x < W; ++x) {
            if (Bits <= 8)
                Check(IndexAt(S, x, Bits) == IndexAt(D, x, Bits));
            else
                Check(std::memcmp(S + x * (Bits / 8), D + 3 * x, 3) == 0);
        }
    }
    // The palette comes back entry for entry (it may grow to cover the pixels).
    if (Bits <= 8 && !Grey) {
        PALETTEENTRY A[256], E[256];
        uint32_t NA = GetPaletteEntries(Source.GetPalette(), 0, 256, A);
        uint32_t NE = GetPaletteEntries(B->GetPalette(), 0, 256, E);
        uint32_t N = NA < (1u << Bits) ? NA : 1u << Bits;
        Check(NE >= N);
        for (uint32_t i = 0; i < N; ++i)
            Check(A[i].peRed == E[i].peRed && A[i].peGreen == E[i].peGreen && A[i].peBlue == E[i].peBlue);
    }
    const bool AlphaKept = UseMask && (Bits > 8 || (Grey && Bits == 8));
    Check(Back.GetAlpha() == AlphaKept);
    if (AlphaKept)
        for (int y = 0; y < H; ++y)
            Check(std::memcmp(Mask.ScanLine(y), Back.GetAlphaBitmap()->ScanLine(y), size_t(W)) == 0);
    return 0;
}
