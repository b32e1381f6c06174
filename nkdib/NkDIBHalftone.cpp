// Conversions to one bit by colour match, and the two halftone conversions (serpentine
// error diffusion to the 215-colour halftone palette or to black and white).
#include <vector>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

using namespace nkdib;

namespace {

struct TRGB {
    int R, G, B;
};

TRGB ColourOf(const RGBQUAD& Q)
{
    return TRGB{Q.rgbRed, Q.rgbGreen, Q.rgbBlue};
}

// The colour of column X of a BI_RGB row of 1, 4, 8 or 24 bits.
TRGB PixelColour(const TNkDIBInfos& Source, const uint8_t* Row, int X)
{
    // The default branch reads three bytes per pixel, so only 24-bit sources may reach it: the
    // callers of ColourMatch check the bit count beforehand, and Diffuse asserts it.
    switch (Source.Header.biBitCount) {
        case 1:
            return ColourOf(Source.Palette[PixelIndex1(Row, X)]);
        case 4:
            return ColourOf(Source.Palette[PixelIndex4(Row, X)]);
        case 8:
            return ColourOf(Source.Palette[Row[X]]);
        default: {
            const uint8_t* p = Row + size_t(X) * 3;
            return TRGB{p[2], p[1], p[0]};
        }
    }
}

// Pixels of exactly the colour MonoRGB become white (1), all others black (0).
void ColourMatch(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO)
{
    // MonoRGB carries red in its lowest byte, so 0x0000FF means pure red.
    const TRGB mono{int(MonoRGB & 0xFF), int((MonoRGB >> 8) & 0xFF), int((MonoRGB >> 16) & 0xFF)};
    BuildDestination(Source, Dest, 1, UseFMO, [&](TNkDIBInfos& d) {
        const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
        const size_t srcStride = size_t(RowStride(width, Source.Header.biBitCount));
        const size_t dstStride = size_t(RowStride(width, 1));
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = Source.Bits + size_t(y) * srcStride;
            uint8_t* dst = d.Bits + size_t(y) * dstStride;
            for (int x = 0; x < width; ++x) {
                const TRGB c = PixelColour(Source, src, x);
                // The new bits start at zero, so only matches need writing. The leftmost pixel is
                // the highest bit: column 10 is bit 0x20 of byte 1.
                if (c.R == mono.R && c.G == mono.G && c.B == mono.B) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
        SetMonochromePalette(d);
    });
}

// Level boundaries (the highest adjusted value of each level but the last) and level values.
struct TChannelLevels {
    // A channel with Count levels has Count values but one boundary fewer; LevelOf stops at the
    // last level and so does not read the unused tail of Upper.
    int Count;
    int Upper[6];
    int Value[7];
};
const TChannelLevels RedLevels = {6, {25, 76, 127, 178, 230}, {0, 51, 102, 153, 204, 255}};
const TChannelLevels GreenLevels = {7, {21, 63, 106, 149, 192, 233}, {0, 43, 85, 128, 171, 214, 255}};
const TChannelLevels BlueLevels = {5, {31, 95, 159, 223}, {0, 64, 128, 192, 255}};

// V may lie outside 0 to 255 because of carried errors: anything up to the first boundary is level
// 0, anything above the last one is the top level. Red 100 passes 25 and 76 but not 127, so it is
// level 2.
int LevelOf(const TChannelLevels& L, int V)
{
    int level = 0;
    while (level < L.Count - 1 && V > L.Upper[level]) ++level;
    return level;
}

// Serpentine error diffusion. Choose(adjusted colour, x, row, error out) stores the pixel.
template <class ChooseFn>
void Diffuse(const TNkDIBInfos& Source, TNkDIBInfos& Dest, int BitCount, bool UseFMO, const char* FormatError,
             const char* BitCountError, ChooseFn Choose)
{
    Assert(Source.Header.biCompression == BI_RGB, FormatError);
    BuildDestination(Source, Dest, BitCount, UseFMO, [&](TNkDIBInfos& d) {
        const int bits = Source.Header.biBitCount;
        Assert(bits == 1 || bits == 4 || bits == 8 || bits == 24, BitCountError);
        const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
        const size_t srcStride = size_t(RowStride(width, bits));
        const size_t dstStride = size_t(RowStride(width, BitCount));
        // Entry x + 1 holds the error of pixel x; the two outer entries stay 0.
        struct TError {
            int16_t R, G, B;
        };
        std::vector<TError> current(size_t(width) + 2, TError{0, 0, 0}), previous(current);
        for (int y = 0; y < height; ++y) {
            // At this point current still holds the row just finished; each of its columns is
            // rewritten below. Starting e at zero keeps the error at the end of one row from being
            // counted as a left or right neighbour in the next.
            previous = current;
            TRGB e{0, 0, 0};
            const bool leftToRight = (y & 1) == 0;
            const uint8_t* src = Source.Bits + size_t(y) * srcStride;
            uint8_t* dst = d.Bits + size_t(y) * dstStride;
            for (int i = 0; i < width; ++i) {
                const int x = leftToRight ? i : width - 1 - i;
                const TRGB c = PixelColour(Source, src, x);
                const TError& p = previous[size_t(x) + 1];
                // The diagonal neighbour lies behind the direction of travel: pixel x - 1 when
                // going right, x + 1 when going left. At the start of a row this hits one of the
                // outer zero entries.
                const TError& diag = previous[leftToRight ? size_t(x) : size_t(x) + 2];
                // Errors are stored as chosen minus adjusted colour, so they are subtracted here.
                // The pixel above and the one just done weigh 12/32 each and the diagonal one
                // 5/32; the sum of 29/32 is below one, so carried errors fade instead of piling
                // up.
                const TRGB v{c.R - (12 * p.R + 12 * e.R + 5 * diag.R) / 32,
                             c.G - (12 * p.G + 12 * e.G + 5 * diag.G) / 32,
                             c.B - (12 * p.B + 12 * e.B + 5 * diag.B) / 32};
                e = Choose(v, x, dst);
                current[size_t(x) + 1] = TError{int16_t(e.R), int16_t(e.G), int16_t(e.B)};
            }
        }
    });
}

}  // namespace

void ConvertTrueColorTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO)
{
    if (Source.Header.biBitCount != 24) throw ENkDIBBadDIBType("ConvertTrueColorTo1BitRGB: Invalid Bitcount");
    ColourMatch(Source, Dest, MonoRGB, UseFMO);
}

void Convert8BitTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO)
{
    if (Source.Header.biBitCount != 8 || Source.Header.biCompression != BI_RGB)
        throw ENkDIBBadDIBType("Convert8BitTo1BitRGB: Invalid Bitcount or Compression");
    ColourMatch(Source, Dest, MonoRGB, UseFMO);
}

void Convert4BitRGBTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO)
{
    if (Source.Header.biBitCount != 4 || Source.Header.biCompression != BI_RGB)
        throw ENkDIBBadDIBType("Convert4BitRGBTo1BitRGB: Invalid Bitcount");
    ColourMatch(Source, Dest, MonoRGB, UseFMO);
}

void ConvertToHalfTone(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    Diffuse(Source, Dest, 8, UseFMO, "ConvertToHalfTone: Invalid DIB Format",
            "ConvertToHalfTone: Invalid Bit Count", [](const TRGB& v, int x, uint8_t* Row) {
                const int i = LevelOf(RedLevels, v.R), j = LevelOf(GreenLevels, v.G),
                          k = LevelOf(BlueLevels, v.B);
                // The slot numbers the colour cube with blue running fastest, from 0 to 209. Grey
                // 100 without carried error gives levels 2, 2, 2, so slot (2 * 7 + 2) * 5 + 2 =
                // 82; its colour is 102, 85, 128 and the returned error 2, -15, 28.
                Row[x] = uint8_t((i * 7 + j) * 5 + k);
                return TRGB{RedLevels.Value[i] - v.R, GreenLevels.Value[j] - v.G, BlueLevels.Value[k] - v.B};
            });
    RGBQUAD entries[215];
    GetHalftonePaletteEntries(entries);
    // This waits until Diffuse has looked up the source colours and filled Dest, because the new
    // table replaces the one copied from Source. Slots 210 to 214 are set although no pixel
    // written above refers to them.
    SetPaletteEntries(Dest, entries, 215);
}

void ConvertToHalfToneBW(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    Diffuse(Source, Dest, 1, UseFMO, "ConvertToHalfToneBW: Invalid DIB Format",
            "ConvertToHalfToneBW: Invalid Bit Count", [](const TRGB& v, int x, uint8_t* Row) {
                // The threshold is about half of 3 * 255 = 765. Black needs no write, as the bit
                // is already 0, and its negative error brightens the neighbours: if the first
                // pixel is grey 120 (sum 360, black), a second one of the same grey is adjusted to
                // 120 + 45 = 165 and turns white.
                if (v.R + v.G + v.B < 384) return TRGB{-v.R, -v.G, -v.B};
                Row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                return TRGB{255 - v.R, 255 - v.G, 255 - v.B};
            });
    SetMonochromePalette(Dest);
}

}  // namespace zintaro
