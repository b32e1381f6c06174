// PNG encoder row work: raw rows in the file's sample layout, the row filters and the
// adaptive filter choice.
#include <cstring>

#include "GLDPNG.h"
#include "GLDPNGShared.h"

namespace zintaro {

using namespace pngshared;

// Turns one bitmap row S into the raw samples of the current pass in CurRow, which ChooseFilter
// then filters. WriteImage sets the pass fields beforehand. M is the mask row and may be null only
// while FAlphaWritten is false.
void TGLDPNGWriteStream::BuildRawRow(const uint8_t* S, const uint8_t* M)
{
    uint8_t* d = FDeflater.CurRow;
    const int32_t n = FPassWidth;
    const bool Alpha = FAlphaWritten;
    switch (FImageBits) {
        case 1:
            // A step of 1 occurs without interlace and in the last Adam7 pass. Both start at
            // column 0, so the packed row can be copied as it is.
            if (FPassStep == 1) {
                std::memcpy(d, S, size_t((n + 7) / 8));
                break;
            }
            // The loop sets bits with OR and so needs a cleared row; CurRow still holds an older
            // one. In pass 1 of a 20-pixel row, columns 4 and 12 go to the top two bits of the
            // first byte.
            std::memset(d, 0, size_t((n + 7) / 8));
            for (int32_t i = 0, x = FPassStart; i < n; ++i, x += FPassStep)
                if ((S[x >> 3] >> (7 - (x & 7))) & 1) d[i >> 3] |= uint8_t(0x80 >> (i & 7));
            break;
        case 4:
            if (FPassStep == 1) {
                std::memcpy(d, S, size_t((n + 1) / 2));
                break;
            }
            std::memset(d, 0, size_t((n + 1) / 2));
            for (int32_t i = 0, x = FPassStart; i < n; ++i, x += FPassStep) {
                // The left pixel of a pair sits in the high four bits, in the bitmap as in the
                // file. Column 5 is thus the low half of S[2].
                uint8_t v = (x & 1) ? S[x >> 1] & 15 : S[x >> 1] >> 4;
                d[i >> 1] |= (i & 1) ? v : uint8_t(v << 4);
            }
            break;
        case 8:
            if (!Alpha && FPassStep == 1) {
                std::memcpy(d, S, size_t(n));
                break;
            }
            // With one byte per pixel the image and mask steps are equal, so x serves for both
            // rows. The mask is inverted on the way out: 255 in the mask becomes alpha 0, fully
            // transparent.
            for (int32_t i = 0, x = FPassStart; i < n; ++i, x += FPassStep) {
                if (Alpha) {
                    *d++ = S[x];
                    *d++ = uint8_t(255 - M[x]);
                } else {
                    *d++ = S[x];
                }
            }
            break;
        default:
            // 24 and 32 bits: blue, green, red (and an unused byte) to red, green, blue.
            if (Alpha) {
                // The image advances by 3 or 4 bytes per pixel and the mask by one, so each row
                // needs its own position.
                for (int32_t i = 0, x = FPassStart, m = FMaskStart; i < n;
                     ++i, x += FPassStep, m += FMaskStep) {
                    d[0] = S[x + 2];
                    d[1] = S[x + 1];
                    d[2] = S[x];
                    d[3] = uint8_t(255 - M[m]);
                    d += 4;
                }
            } else {
                for (int32_t i = 0, x = FPassStart; i < n; ++i, x += FPassStep) {
                    d[0] = S[x + 2];
                    d[1] = S[x + 1];
                    d[2] = S[x];
                    d += 3;
                }
            }
            break;
    }
}

namespace {

// The filtered row of Type into Out (type byte first) from the raw row x over the previous
// raw row p, L bytes, Bpp bytes per pixel.
void FilterRow(uint8_t Type, uint8_t* Out, const uint8_t* x, const uint8_t* p, int32_t L, int32_t Bpp)
{
    Out[0] = Type;
    uint8_t* o = Out + 1;
    // The first pixel has no left neighbour and is handled apart; the limit keeps that part inside
    // a row shorter than Bpp.
    const int32_t First = Bpp < L ? Bpp : L;
    switch (Type) {
        case 1:
            std::memcpy(o, x, size_t(First));
            // Differences wrap modulo 256, as PNG requires: 5 minus 10 is stored as 251, and the
            // reader's addition wraps back to 5.
            for (int32_t i = Bpp; i < L; ++i) o[i] = uint8_t(x[i] - x[i - Bpp]);
            break;
        case 2:
            for (int32_t i = 0; i < L; ++i) o[i] = uint8_t(x[i] - p[i]);
            break;
        case 3:
            for (int32_t i = 0; i < First; ++i) o[i] = uint8_t(x[i] - (p[i] >> 1));
            // The sum is formed as int, so 200 + 100 gives 150 after the shift and does not
            // overflow a byte.
            for (int32_t i = Bpp; i < L; ++i) o[i] = uint8_t(x[i] - ((x[i - Bpp] + p[i]) >> 1));
            break;
        case 4:
            // With no left neighbour the predictor is the byte above.
            for (int32_t i = 0; i < First; ++i) o[i] = uint8_t(x[i] - p[i]);
            for (int32_t i = Bpp; i < L; ++i) o[i] = uint8_t(x[i] - Paeth(x[i - Bpp], p[i], p[i - Bpp]));
            break;
        default:
            std::memcpy(o, x, size_t(L));
            break;
    }
}

}  // namespace

// Estimates how well a filtered row will compress; higher is better. The score rises with fewer
// distinct byte values and with a larger share held by the most frequent ones. The filter type
// byte is counted too, since RowBytes includes it.
int32_t ScoreRow(TGLDDeflater& Deflater, const uint8_t* Row)
{
    // Four tables take turns, so that runs of one value do not wait on one counter.
    uint32_t Part[4][256];
    std::memset(Part, 0, sizeof Part);
    const int32_t L = Deflater.RowBytes;
    int32_t i = 0;
    for (; i + 4 <= L; i += 4) {
        ++Part[0][Row[i]];
        ++Part[1][Row[i + 1]];
        ++Part[2][Row[i + 2]];
        ++Part[3][Row[i + 3]];
    }
    for (; i < L; ++i) ++Part[0][Row[i]];
    uint32_t* Counts = Deflater.Histogram;
    for (int v = 0; v < 256; ++v) Counts[v] = Part[0][v] + Part[1][v] + Part[2][v] + Part[3][v];
    uint32_t D = 0, T1 = 0, T2 = 0, T3 = 0;
    for (int v = 0; v < 256; ++v) {
        uint32_t c = Counts[v];
        if (c == 0) continue;
        ++D;
        // Keeps the three largest counts in descending order, each new one pushing the smaller
        // ones down.
        if (c > T1) {
            T3 = T2, T2 = T1, T1 = c;
        } else if (c > T2) {
            T3 = T2, T2 = c;
        } else if (c > T3) {
            T3 = c;
        }
    }
    // With eight or fewer distinct values the row scores -1, which ChooseFilter takes as good
    // enough to end its search.
    if (D <= 8 || (T1 / uint32_t(L)) * 100 >= 90) return -1;
    const double Len = L;
    if (Deflater.PixelBits < 8) return int32_t(Len / 1.5 / D * 1500 + (T1 + T2) / Len * 1000);
    // For 300 bytes with 50 distinct values, the top three covering 90 bytes, this gives 300 / 1.5
    // / 50 * 1000 + 90 / 300 * 1000 = 4300.
    return int32_t(Len / 1.5 / D * 1000 + (T1 + T2 + T3) / Len * 1000);
}

// Leaves the filtered row in OutRow for DeflaterRow to compress. Modes 2 to 5 force filter types 1
// to 4, mode 0 compares all five types, and other modes leave the row unfiltered.
void ChooseFilter(TGLDDeflater& Deflater)
{
    const int32_t L = Deflater.RowBytes - 1;
    // Filters work on whole bytes, so the distance to the left neighbour is rounded up: 1 for 1-
    // and 4-bit pixels, 3 for 24 bits.
    const int32_t Bpp = (Deflater.PixelBits + 7) / 8;
    const uint8_t* x = Deflater.CurRow;
    const uint8_t* p = Deflater.PrevRow;
    const uint8_t Mode = Deflater.FilterMode;
    if (Mode >= 2 && Mode <= 5) {
        FilterRow(uint8_t(Mode - 1), Deflater.OutRow, x, p, L, Bpp);
        return;
    }
    FilterRow(0, Deflater.OutRow, x, p, L, Bpp);
    if (Mode != 0) return;

    int32_t Best = ScoreRow(Deflater, Deflater.OutRow);
    if (Best == -1 || Deflater.ImageBits == 4) return;
    // Favours the unfiltered row for these depths: if it scores 4300, a filter has to exceed 8600
    // to replace it. The -1 case has already returned, so it is not doubled.
    if (Deflater.ImageBits == 1 || Deflater.ImageBits == 8) Best *= 2;
    for (uint8_t Type = 1; Type <= 4; ++Type) {
        FilterRow(Type, Deflater.TryRow, x, p, L, Bpp);
        int32_t D = ScoreRow(Deflater, Deflater.TryRow);
        // A tie keeps the earlier filter. Swapping the pointers saves a copy, and the losing row
        // becomes the buffer for the next attempt.
        if (D == -1 || D > Best) {
            std::swap(Deflater.OutRow, Deflater.TryRow);
            if (D == -1) return;
            Best = D;
        }
    }
}

}  // namespace zintaro
