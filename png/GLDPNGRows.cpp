// PNG decoder row work: filters, Adam7 pass geometry, sample conversion into the target's
// pixel layout, the alpha mask and the final set-up of the target bitmap.
#include <cstdlib>
#include <cstring>
#include <type_traits>

// ZINTARO_NO_SIMD (the build option ZINTARO_SIMD=OFF) keeps the scalar filters only, so that
// they are tested and fuzzed on machines that have SSE2.
#if defined(__SSE2__) && !defined(ZINTARO_NO_SIMD)
#define ZINTARO_PNG_SSE2 1
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "GLDPNG.h"
#include "GLDPNGShared.h"

namespace zintaro {

using namespace pngshared;

namespace {

constexpr TColor PaletteMaskMarker = 0x1FFFFFF;

// The filters for Bpp bytes per pixel; x and p point at the data after the type byte.
template <int Bpp>
void UnfilterSub(uint8_t* x, int32_t L)
{
    for (int32_t i = Bpp; i < L; ++i) x[i] = uint8_t(x[i] + x[i - Bpp]);
}

void UnfilterUp(uint8_t* x, const uint8_t* p, int32_t L)
{
    for (int32_t i = 0; i < L; ++i) x[i] = uint8_t(x[i] + p[i]);
}

template <int Bpp>
void UnfilterAverage(uint8_t* x, const uint8_t* p, int32_t L)
{
    int32_t First = Bpp < L ? Bpp : L;
    for (int32_t i = 0; i < First; ++i) x[i] = uint8_t(x[i] + (p[i] >> 1));
    for (int32_t i = Bpp; i < L; ++i) x[i] = uint8_t(x[i] + ((x[i - Bpp] + p[i]) >> 1));
}

template <int Bpp>
void UnfilterPaeth(uint8_t* x, const uint8_t* p, int32_t L)
{
    // With no left neighbour the predictor is the byte above.
    int32_t First = Bpp < L ? Bpp : L;
    for (int32_t i = 0; i < First; ++i) x[i] = uint8_t(x[i] + p[i]);
    for (int32_t i = Bpp; i < L; ++i) x[i] = uint8_t(x[i] + Paeth(x[i - Bpp], p[i], p[i - Bpp]));
}

#ifdef ZINTARO_PNG_SSE2
// Sub, Average and Paeth for 3, 4, 6 and 8 bytes per pixel: one pixel per step in 16-bit
// lanes, Predict(a, b, c) giving the predictor. The rows have 4 spare bytes behind their data
// (and ISA-L's window more), so reading a pixel as 4 or 8 bytes is always in bounds. Each
// step waits for the pixel before it, so the time goes by the length of that chain: the
// predictors keep it short, and a byte-wise add wraps the sum without a mask.
template <int Bpp, class TPredict>
void UnfilterPixelsSse2(uint8_t* x, const uint8_t* p, int32_t L, TPredict Predict)
{
    static_assert(Bpp == 3 || Bpp == 4 || Bpp == 6 || Bpp == 8);
    using TPixel = std::conditional_t<(Bpp <= 4), int32_t, int64_t>;
    const __m128i Zero = _mm_setzero_si128();
    auto Load = [&](const uint8_t* Src) {
        TPixel v;
        std::memcpy(&v, Src, sizeof v);
        return _mm_unpacklo_epi8(_mm_cvtsi64_si128(v), Zero);
    };
    __m128i a = Zero, c = Zero;
    for (int32_t i = 0; i + Bpp <= L; i += Bpp) {
        __m128i b = Load(p + i);
        a = _mm_add_epi8(Load(x + i), Predict(a, b, c));
        c = b;
        int64_t Out = _mm_cvtsi128_si64(_mm_packus_epi16(a, a));
        std::memcpy(x + i, &Out, Bpp);
    }
}

// The Paeth predictor of 16-bit lanes holding bytes. Only a - c, |a - c|, |a + b - 2c| and
// two selections wait for a; |b - c| is known ahead.
__attribute__((always_inline)) inline __m128i PaethSse2(__m128i a, __m128i b, __m128i c)
{
    const auto Abs = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    // Mask ? y : x, the mask being whole lanes.
    const auto Select = [](__m128i x, __m128i y, __m128i Mask) {
        return _mm_xor_si128(x, _mm_and_si128(Mask, _mm_xor_si128(x, y)));
    };
    const __m128i bc = _mm_sub_epi16(b, c), pa = Abs(bc);
    const __m128i ac = _mm_sub_epi16(a, c), pb = Abs(ac), pc = Abs(_mm_add_epi16(ac, bc));
    // pa <= pb and pa <= pc: a; else pb <= pc: b; else c.
    const __m128i NotA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    return Select(a, Select(b, c, _mm_cmpgt_epi16(pb, pc)), NotA);
}

// Paeth on two rows of 3 or 4 bytes per pixel at once, x1 lying under x0 (p above x0): step i
// makes pixel i of x0 in the low half and pixel i - 1 of x1 in the high half, whose upper
// neighbour is the pixel of x0 the step before made. Two chains run side by side where one
// row has only one.
template <int Bpp>
void UnfilterPaethPairSse2(uint8_t* x0, uint8_t* x1, const uint8_t* p, int32_t L)
{
    static_assert(Bpp == 3 || Bpp == 4);
    const __m128i Zero = _mm_setzero_si128();
    const auto Load = [](const uint8_t* Src) {
        int32_t v;
        std::memcpy(&v, Src, 4);
        return _mm_cvtsi32_si128(v);
    };
    const auto Store = [](uint8_t* Dst, __m128i v) {
        const int32_t Out = _mm_cvtsi128_si32(v);
        std::memcpy(Dst, &Out, Bpp);
    };
    // a, b and c of both rows; all zeros before the first pixels.
    __m128i a = Zero, c = Zero;
    const auto Step = [&](__m128i Above0, __m128i Raw0, __m128i Raw1) {
        const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(Above0, Zero), a);
        const __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Raw0, Raw1), Zero);
        a = _mm_add_epi8(x, PaethSse2(a, b, c));
        c = b;
        return _mm_packus_epi16(a, a);
    };
    const int32_t N = L / Bpp;
    if (N == 0) return;
    Store(x0, Step(Load(p), Load(x0), Zero));
    for (int32_t i = 1; i < N; ++i) {
        const __m128i Both = Step(Load(p + i * Bpp), Load(x0 + i * Bpp), Load(x1 + (i - 1) * Bpp));
        Store(x0 + i * Bpp, Both);
        Store(x1 + (i - 1) * Bpp, _mm_srli_si128(Both, 4));
    }
    Store(x1 + (N - 1) * Bpp, _mm_srli_si128(Step(Zero, Zero, Load(x1 + (N - 1) * Bpp)), 4));
}

template <int Bpp>
bool UnfilterSse2(uint8_t Type, uint8_t* x, const uint8_t* p, int32_t L)
{
    if constexpr (Bpp >= 3) {
        switch (Type) {
            case 1:
                UnfilterPixelsSse2<Bpp>(x, p, L, [](__m128i a, __m128i, __m128i) { return a; });
                return true;
            case 3:
                UnfilterPixelsSse2<Bpp>(x, p, L, [](__m128i a, __m128i b, __m128i) {
                    return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
                });
                return true;
            case 4:
                UnfilterPixelsSse2<Bpp>(x, p, L,
                                        [](__m128i a, __m128i b, __m128i c) { return PaethSse2(a, b, c); });
                return true;
        }
    }
    return false;
}

// RGB and RGBA samples to BGR (and 255 minus alpha) with SSSE3's byte shuffle, where the
// processor has it; the scalar loops do the rest of a row. Each returns the pixels done.
// The 16-byte loads and stores stay within the Width pixels.
bool HasSsse3()
{
    static const bool Has = __builtin_cpu_supports("ssse3");
    return Has;
}

// Five pixels a step.
__attribute__((target("ssse3"))) int32_t RgbToBgrSsse3(const uint8_t* s, uint8_t* d, int32_t Width)
{
    const __m128i Order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int32_t i = 0;
    for (; i + 6 <= Width; i += 5)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + 3 * i),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), Order));
    return i;
}

// 16-bit RGB, the high byte of each sample: five pixels (30 bytes) a step.
__attribute__((target("ssse3"))) int32_t Rgb16ToBgrSsse3(const uint8_t* s, uint8_t* d, int32_t Width)
{
    const __m128i Low = _mm_setr_epi8(4, 2, 0, 10, 8, 6, -1, 14, 12, -1, -1, -1, -1, -1, -1, -1);
    const __m128i High = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, -1, -1, 6, 4, 2, 12, 10, 8, -1);
    int32_t i = 0;
    for (; i + 6 <= Width; i += 5) {
        const __m128i* Src = reinterpret_cast<const __m128i*>(s + 6 * i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i),
                         _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(Src), Low),
                                      _mm_shuffle_epi8(_mm_loadu_si128(Src + 1), High)));
    }
    return i;
}

// Four pixels a step.
__attribute__((target("ssse3"))) int32_t RgbaToBgrSsse3(const uint8_t* s, uint8_t* d, uint8_t* Alpha,
                                                        int32_t Width)
{
    const __m128i Order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
    int32_t i = 0;
    for (; i + 6 <= Width; i += 4) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), Order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), v);
        int32_t a = ~_mm_cvtsi128_si32(_mm_srli_si128(v, 12));
        std::memcpy(Alpha + i, &a, 4);
    }
    return i;
}
#endif

template <int Bpp>
void Unfilter(uint8_t Type, uint8_t* x, const uint8_t* p, int32_t L)
{
#ifdef ZINTARO_PNG_SSE2
    if (UnfilterSse2<Bpp>(Type, x, p, L)) return;
#endif
    switch (Type) {
        case 1:
            UnfilterSub<Bpp>(x, L);
            break;
        case 2:
            UnfilterUp(x, p, L);
            break;
        case 3:
            UnfilterAverage<Bpp>(x, p, L);
            break;
        case 4:
            UnfilterPaeth<Bpp>(x, p, L);
            break;
        default:
            break;
    }
}

}  // namespace

void UnfilterRow(uint8_t* Row, const uint8_t* Prev, int32_t RowBytes, int32_t PixelBits)
{
    const uint8_t Type = Row[0];
    uint8_t* x = Row + 1;
    const uint8_t* p = Prev + 1;
    const int32_t L = RowBytes - 1;
    switch ((PixelBits + 7) / 8) {
        case 1:
            return Unfilter<1>(Type, x, p, L);
        case 2:
            return Unfilter<2>(Type, x, p, L);
        case 3:
            return Unfilter<3>(Type, x, p, L);
        case 4:
            return Unfilter<4>(Type, x, p, L);
        case 6:
            return Unfilter<6>(Type, x, p, L);
        default:
            return Unfilter<8>(Type, x, p, L);
    }
}

void UnfilterRowPair(uint8_t* Row0, uint8_t* Row1, const uint8_t* Prev, int32_t RowBytes, int32_t PixelBits)
{
#ifdef ZINTARO_PNG_SSE2
    if (Row0[0] == 4 && Row1[0] == 4 && (PixelBits == 24 || PixelBits == 32)) {
        if (PixelBits == 24)
            UnfilterPaethPairSse2<3>(Row0 + 1, Row1 + 1, Prev + 1, RowBytes - 1);
        else
            UnfilterPaethPairSse2<4>(Row0 + 1, Row1 + 1, Prev + 1, RowBytes - 1);
        return;
    }
#endif
    UnfilterRow(Row0, Prev, RowBytes, PixelBits);
    UnfilterRow(Row1, Row0, RowBytes, PixelBits);
}

void TGLDPNGReadStream::WriteRow(void* Self, TRowPipe::TJob& Job, TRowPipe::TJob* Next)
{
    TGLDPNGReadStream& R = *static_cast<TGLDPNGReadStream*>(Self);
    const TRowWriter& W = R.FWriter;
    if (Job.Pass != W.Pass) {
        int32_t FirstRow, RowStep, Rows;
        R.SetPass(Job.Pass, W.W, W.H, FirstRow, RowStep, Rows);
        R.FWriter.Pass = Job.Pass;
    }
    const int32_t PixelBits = R.FInflater.PixelBits;
    if (!Job.Reconstructed && Next) {
        UnfilterRowPair(Job.Data, Next->Data, Job.Prev, Job.RowBytes, PixelBits);
        Next->Reconstructed = true;
    } else if (!Job.Reconstructed) {
        UnfilterRow(Job.Data, Job.Prev, Job.RowBytes, PixelBits);
    }
    // A row that has every pixel of its scan line (without interlace, and in the last pass of
    // Adam7, half the image) is converted in place; the others in a buffer, then spread out.
    const bool InPlace = W.Direct || R.FPassWhole;
    // A true-colour row that a pass writes in part reads white elsewhere, as the bitmap would
    // have filled it: here, not on the thread that inflates.
    if (Job.FirstWrite && !InPlace) std::memset(Job.Scan, 0xFF, size_t(W.W) * 3);
    R.FRowData = Job.Data + 1;
    R.FConvRow = InPlace ? Job.Scan : R.FConvBuf;
    R.FAlphaRow = InPlace && Job.Mask ? Job.Mask : R.FAlphaBuf;
    (R.*(InPlace ? &TGLDPNGReadStream::PutRowCopy : W.PutRow))(Job.Scan, (R.*R.FGetRow)());
    if (Job.Mask) (R.*(InPlace ? &TGLDPNGReadStream::PutMaskCopy : W.PutMask))(Job.Mask, R.FAlphaRow);
}

void TGLDPNGReadStream::ChooseRowRoutines(int32_t BitDepth)
{
    int32_t& PixelBits = FInflater.PixelBits;
    if (FColorType == 2) {
        FBitCount = 24;
        FSampleBits = 3 * BitDepth;
        PixelBits = (FAlpha ? 4 : 3) * BitDepth;
        if (BitDepth == 8)
            FGetRow = FAlpha ? &TGLDPNGReadStream::GetRGBA8 : &TGLDPNGReadStream::GetRGB8;
        else
            FGetRow = FAlpha ? &TGLDPNGReadStream::GetRGBA16 : &TGLDPNGReadStream::GetRGB16;
        return;
    }
    // Grey and indexed: 2-bit samples are widened to 4-bit pixels, 16-bit to 8-bit.
    FSampleBits = BitDepth;
    FBitCount = BitDepth == 2 ? 4 : BitDepth == 16 ? 8 : BitDepth;
    PixelBits = (FAlpha ? 2 : 1) * BitDepth;
    if (FAlpha)
        FGetRow = BitDepth == 8 ? &TGLDPNGReadStream::GetGrayAlpha8 : &TGLDPNGReadStream::GetGrayAlpha16;
    else if (BitDepth == 2)
        FGetRow = &TGLDPNGReadStream::GetExpand2;
    else if (BitDepth == 16)
        FGetRow = &TGLDPNGReadStream::GetGray16;
    else
        FGetRow = &TGLDPNGReadStream::GetRaw;
}

bool TGLDPNGReadStream::SetPass(int32_t Pass, int32_t W, int32_t H, int32_t& FirstRow, int32_t& RowStep,
                                int32_t& Rows)
{
    const TPassGeometry P = PassGeometry(FInterlace, Pass, W, H);
    FPassWidth = P.Width;
    Rows = P.Rows;
    FirstRow = P.FirstRow;
    RowStep = P.RowStep;
    FMaskStart = P.FirstCol;
    FMaskStep = P.ColStep;
    // Pixels of less than a byte keep their bit-wise writer, which leaves the bits after the
    // last pixel as they are.
    FPassWhole = P.ColStep == 1 && FBitCount >= 8;
    int32_t Scale = FBitCount == 24 ? 3 : 1;
    FPassStart = P.FirstCol * Scale;
    FPassStep = P.ColStep * Scale;
    return FPassWidth > 0 && Rows > 0;
}

void TGLDPNGReadStream::AllocRowBuffers()
{
    FreeRowBuffers();
    size_t A = size_t(BytesPerScanLine(FWidth, FInflater.PixelBits)) + 4;
    size_t B = size_t(BytesPerScanLine(FWidth, FBitCount)) + 4;
    size_t C = size_t(BytesPerScanLine(FWidth, 8));
    FRowBlock = static_cast<uint8_t*>(std::calloc(2 * A + B + C, 1));
    if (!FRowBlock) throw EOutOfMemory(Tr(SOutOfMemory));
    FInflater.RowBuf[0] = FRowBlock;
    FInflater.RowBuf[1] = FRowBlock + A;
    FConvRow = FConvBuf = FRowBlock + 2 * A;
    FAlphaRow = FAlphaBuf = FConvRow + B;
    FRowSize = int32_t(B - 4);
    FRowPixelBytes = int32_t((int64_t(FWidth) * FBitCount + 7) / 8);
}

void TGLDPNGReadStream::FreeRowBuffers()
{
    std::free(FRowBlock);
    FRowBlock = FConvRow = FAlphaRow = FConvBuf = FAlphaBuf = nullptr;
    FInflater.CurRow = FInflater.PrevRow = FInflater.RowBuf[0] = FInflater.RowBuf[1] = nullptr;
}

void TGLDPNGReadStream::SetupBitmap()
{
    if (FColorType == 0 && FBitCount <= 8 && FPaletteCount == 0)
        FPaletteCount = MakeGrayPalette(FPalette, FSampleBits);

    if (FTransColor == PaletteMaskMarker) {
        int32_t Clear = 0, Opaque = 0, ClearIndex = 0;
        for (int32_t i = 0; i < FPaletteCount; ++i) {
            if (FAlphaTable[i] == 0) {
                ++Clear;
                ClearIndex = i;
            } else if (FAlphaTable[i] == 255) {
                ++Opaque;
            }
        }
        if (Clear == 1 && Opaque == FPaletteCount - 1) {
            FTransColor = 0x1000000 + ClearIndex;
        } else {
            FTransColor = -1;
            if (FMaskEnabled) FPaletteMask = true;
        }
    }

    // A damaged header must fail here, before the bitmap or any row buffer is sized. The
    // image and its mask are held to the limit together; the four row buffers to the same
    // limit as a four-row image.
    if (FWidth < 0 || FHeight < 0) CheckedImageSize(FWidth, FHeight, FBitCount);
    if (FWidth > 0 && FHeight > 0) {
        uint64_t Total = CheckedImageSize(FWidth, FHeight, FBitCount);
        if ((FAlpha || FPaletteMask) && FMaskEnabled) Total += CheckedImageSize(FWidth, FHeight, 8);
        if (Total > MaxPixelBytes) throw EOutOfResources(Tr(SImageTooLarge));
    }
    if (FWidth > 0) CheckedImageSize(FWidth, 4, FInflater.PixelBits > 8 ? FInflater.PixelBits : 8);
    TGLDCustomReadStream::SetupBitmap();

    if ((uint32_t(FBkColor) >> 24) == 1) {
        const RGBQUAD& Q = FPalette[FBkColor & 0xFF];
        FBkColor = TColor(Q.rgbRed | (Q.rgbGreen << 8) | (Q.rgbBlue << 16));
    }

    if ((FAlpha || FPaletteMask) && FMaskEnabled) {
        auto* Mask = static_cast<TBitmap*>(FMaskBitmap);
        Mask->SetWidth(0);
        Mask->SetHeight(0);
        Mask->SetTransparent(false);
        Mask->SetPixelFormat(pf8bit);
        Mask->SetHandleType(bmDIB);
        Mask->SetWidth(FWidth);
        Mask->SetHeight(FHeight);
        RGBQUAD Grey[256];
        Mask->SetPalette(CreatePaletteFromQuads(Grey, MakeGrayPalette(Grey, 8)));
    }
}

void TGLDPNGReadStream::BuildPaletteMask()
{
    auto* Mask = static_cast<TBitmap*>(FMaskBitmap);
    int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    for (int32_t y = 0; y < H; ++y) {
        auto* S = static_cast<const uint8_t*>(FBitmap->ScanLineToRead(y));
        auto* M = static_cast<uint8_t*>(Mask->ScanLineToWrite(y));
        for (int32_t x = 0; x < W; ++x) {
            uint8_t Index;
            switch (FBitCount) {
                case 1:
                    Index = (S[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 4:
                    Index = (x & 1) ? S[x >> 1] & 15 : S[x >> 1] >> 4;
                    break;
                default:
                    Index = S[x];
                    break;
            }
            M[x] = uint8_t(255 - FAlphaTable[Index]);
        }
    }
    FAlpha = true;
}

// Row sources: the reconstructed row FRowData in the target's pixel layout.

const uint8_t* TGLDPNGReadStream::GetRaw()
{
    return FRowData;
}

const uint8_t* TGLDPNGReadStream::GetExpand2()
{
    const uint8_t* s = FRowData;
    uint8_t* d = FConvRow;
    for (int32_t i = 0, n = (FPassWidth + 3) / 4; i < n; ++i) {
        uint8_t v = s[i];
        d[2 * i] = uint8_t(((v >> 6) << 4) | ((v >> 4) & 3));
        d[2 * i + 1] = uint8_t((((v >> 2) & 3) << 4) | (v & 3));
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetGray16()
{
    const uint8_t* s = FRowData;
    for (int32_t i = 0; i < FPassWidth; ++i) FConvRow[i] = s[2 * i];
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetGrayAlpha8()
{
    const uint8_t* s = FRowData;
    for (int32_t i = 0; i < FPassWidth; ++i) {
        FConvRow[i] = s[2 * i];
        FAlphaRow[i] = uint8_t(255 - s[2 * i + 1]);
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetGrayAlpha16()
{
    const uint8_t* s = FRowData;
    for (int32_t i = 0; i < FPassWidth; ++i) {
        FConvRow[i] = s[4 * i];
        FAlphaRow[i] = uint8_t(255 - s[4 * i + 2]);
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetRGB8()
{
    const uint8_t* s = FRowData;
    uint8_t* d = FConvRow;
    int32_t i = 0;
#ifdef ZINTARO_PNG_SSE2
    if (HasSsse3()) i = RgbToBgrSsse3(s, d, FPassWidth);
    s += 3 * i;
    d += 3 * i;
#endif
    for (; i < FPassWidth; ++i, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetRGB16()
{
    const uint8_t* s = FRowData;
    uint8_t* d = FConvRow;
    int32_t i = 0;
#ifdef ZINTARO_PNG_SSE2
    if (HasSsse3()) i = Rgb16ToBgrSsse3(s, d, FPassWidth);
    s += 6 * i;
    d += 3 * i;
#endif
    for (; i < FPassWidth; ++i, s += 6, d += 3) {
        d[0] = s[4];
        d[1] = s[2];
        d[2] = s[0];
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetRGBA8()
{
    const uint8_t* s = FRowData;
    uint8_t* d = FConvRow;
    int32_t i = 0;
#ifdef ZINTARO_PNG_SSE2
    if (HasSsse3()) i = RgbaToBgrSsse3(s, d, FAlphaRow, FPassWidth);
    s += 4 * i;
    d += 3 * i;
#endif
    for (; i < FPassWidth; ++i, s += 4, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        FAlphaRow[i] = uint8_t(255 - s[3]);
    }
    return FConvRow;
}

const uint8_t* TGLDPNGReadStream::GetRGBA16()
{
    const uint8_t* s = FRowData;
    uint8_t* d = FConvRow;
    for (int32_t i = 0; i < FPassWidth; ++i, s += 8, d += 3) {
        d[0] = s[4];
        d[1] = s[2];
        d[2] = s[0];
        FAlphaRow[i] = uint8_t(255 - s[6]);
    }
    return FConvRow;
}

// Pixel writers: the converted row into the target's scan line.

void TGLDPNGReadStream::PutRowCopy(uint8_t* Dest, const uint8_t* Src)
{
    // A row converted into the scan line itself is in place already. The source's bytes
    // past the pixels may be anything the inflater left there (ISA-L hands out rows inside
    // its window): the padding is cleared instead, so no stray memory reaches a saved file.
    if (Dest == Src) return;
    std::memcpy(Dest, Src, size_t(FRowPixelBytes));
    std::memset(Dest + FRowPixelBytes, 0, size_t(FRowSize - FRowPixelBytes));
}

void TGLDPNGReadStream::PutRow1(uint8_t* Dest, const uint8_t* Src)
{
    for (int32_t i = 0, x = FPassStart; i < FPassWidth; ++i, x += FPassStep) {
        uint8_t Bit = uint8_t(0x80 >> (x & 7));
        if ((Src[i >> 3] >> (7 - (i & 7))) & 1)
            Dest[x >> 3] |= Bit;
        else
            Dest[x >> 3] &= uint8_t(~Bit);
    }
}

void TGLDPNGReadStream::PutRow4(uint8_t* Dest, const uint8_t* Src)
{
    for (int32_t i = 0, x = FPassStart; i < FPassWidth; ++i, x += FPassStep) {
        uint8_t v = (i & 1) ? Src[i >> 1] & 15 : Src[i >> 1] >> 4;
        uint8_t& d = Dest[x >> 1];
        d = (x & 1) ? uint8_t((d & 0xF0) | v) : uint8_t((d & 0x0F) | (v << 4));
    }
}

void TGLDPNGReadStream::PutRow8(uint8_t* Dest, const uint8_t* Src)
{
    for (int32_t i = 0, x = FPassStart; i < FPassWidth; ++i, x += FPassStep) Dest[x] = Src[i];
}

void TGLDPNGReadStream::PutRow24(uint8_t* Dest, const uint8_t* Src)
{
    for (int32_t i = 0, x = FPassStart; i < FPassWidth; ++i, x += FPassStep, Src += 3) {
        Dest[x] = Src[0];
        Dest[x + 1] = Src[1];
        Dest[x + 2] = Src[2];
    }
}

void TGLDPNGReadStream::PutMaskCopy(uint8_t* Dest, const uint8_t* Src)
{
    if (Dest != Src) std::memcpy(Dest, Src, size_t(FPassWidth));
}

void TGLDPNGReadStream::PutMaskStep(uint8_t* Dest, const uint8_t* Src)
{
    for (int32_t i = 0, x = FMaskStart; i < FPassWidth; ++i, x += FMaskStep) Dest[x] = Src[i];
}

}  // namespace zintaro
