// The images of an icon: the square resampled to each size, padded, sharpened and laid on
// a background as asked.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "MultiSizeIcon.h"
#include "SysUtils.h"
#include "stretchf.h"

namespace zintaro {

namespace {

std::unique_ptr<TBitmap> NewBitmap24(int Width, int Height)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(Width, Height);
    return B;
}

// Square area averaged to Size x Size. The average rounds down, so a wholly opaque area
// would come out a few levels short of 255: alpha is averaged as transparency (255 minus
// alpha) too, and an area with no transparency at all stays fully opaque, one with no opacity
// fully clear.
std::vector<uint8_t> Shrink(TBitmap* Square, TBitmap* Alpha, TBitmap* Transparency, int Size)
{
    std::unique_ptr<TBitmap> Colour = NewBitmap24(Size, Size), Opacity, Clearness;
    StretchBitmap(Square, Colour.get(), 0, nullptr);
    if (Alpha) {
        Opacity = NewBitmap24(Size, Size);
        StretchBitmap(Alpha, Opacity.get(), 0, nullptr);
        Clearness = NewBitmap24(Size, Size);
        StretchBitmap(Transparency, Clearness.get(), 0, nullptr);
    }
    std::vector<uint8_t> Pixels(size_t(Size) * Size * 4);
    for (int y = 0; y < Size; ++y) {
        const auto* C = static_cast<const uint8_t*>(Colour->ScanLineToRead(y));
        const auto* A = Opacity ? static_cast<const uint8_t*>(Opacity->ScanLineToRead(y)) : nullptr;
        const auto* T = Clearness ? static_cast<const uint8_t*>(Clearness->ScanLineToRead(y)) : nullptr;
        uint8_t* P = Pixels.data() + size_t(y) * Size * 4;
        for (int x = 0; x < Size; ++x, P += 4) {
            int a = 255;
            if (A) {
                const int Opaque = A[3 * x], Clear = T[3 * x];
                a = Clear == 0 ? 255 : Opaque == 0 ? 0 : (Opaque + 255 - Clear + 1) / 2;
            }
            for (int c = 0; c < 3; ++c) P[c] = a == 0 ? 0 : C[3 * x + c];
            P[3] = uint8_t(a);
        }
    }
    return Pixels;
}

// Square and its alpha as 4-byte pixels, top row first.
std::vector<uint8_t> Bgra(TBitmap* Square, TBitmap* Alpha)
{
    const int W = Square->GetWidth(), H = Square->GetHeight();
    std::vector<uint8_t> Out(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        const auto* C = static_cast<const uint8_t*>(Square->ScanLineToRead(y));
        const auto* A = Alpha ? static_cast<const uint8_t*>(Alpha->ScanLineToRead(y)) : nullptr;
        uint8_t* P = Out.data() + size_t(y) * W * 4;
        for (int x = 0; x < W; ++x, P += 4) {
            P[3] = A ? A[3 * x] : 255;
            for (int c = 0; c < 3; ++c) P[c] = P[3] ? C[3 * x + c] : 0;
        }
    }
    return Out;
}

// Source (W x H, 4-byte pixels) enlarged to Size x Size: each pixel takes the nearest source
// pixel, or the bilinear blend of the four around its centre. The blend weights colour by
// alpha, so transparent neighbours lend no colour to an edge.
std::vector<uint8_t> Enlarge(const std::vector<uint8_t>& Source, int W, int H, int Size, bool Nearest)
{
    std::vector<uint8_t> Out(size_t(Size) * Size * 4);
    auto At = [&](int x, int y) { return Source.data() + (size_t(y) * W + x) * 4; };
    for (int y = 0; y < Size; ++y) {
        uint8_t* P = Out.data() + size_t(y) * Size * 4;
        const double fy = std::clamp((y + 0.5) * H / Size - 0.5, 0.0, double(H - 1));
        const int y0 = Nearest ? int(int64_t(y) * H / Size) : int(fy), y1 = std::min(y0 + 1, H - 1);
        const double wy = fy - y0;
        for (int x = 0; x < Size; ++x, P += 4) {
            if (Nearest) {
                std::memcpy(P, At(int(int64_t(x) * W / Size), y0), 4);
                continue;
            }
            const double fx = std::clamp((x + 0.5) * W / Size - 0.5, 0.0, double(W - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, W - 1);
            const double wx = fx - x0;
            const uint8_t* Q[4] = {At(x0, y0), At(x1, y0), At(x0, y1), At(x1, y1)};
            const double Wt[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
            double a = 0, c[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const double wa = Wt[k] * Q[k][3];
                a += wa;
                for (int i = 0; i < 3; ++i) c[i] += wa * Q[k][i];
            }
            const int Alpha = int(std::lround(a));
            P[3] = uint8_t(Alpha);
            for (int i = 0; i < 3; ++i)
                P[i] = Alpha == 0 ? 0 : uint8_t(std::clamp(std::lround(c[i] / a), 0L, 255L));
        }
    }
    return Out;
}

// An unsharp mask of the colour (amount one half, over a 3x3 binomial blur weighted by
// alpha so that clear neighbours do not darken edges); alpha stays.
void Sharpen(std::vector<uint8_t>& Pixels, int Size)
{
    const std::vector<uint8_t> In = Pixels;
    static constexpr int Weight[3] = {1, 2, 1};
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            uint8_t* P = Pixels.data() + (size_t(y) * Size + x) * 4;
            if (P[3] == 0) continue;
            int64_t Sum[3] = {0, 0, 0}, Total = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = std::clamp(x + dx, 0, Size - 1), sy = std::clamp(y + dy, 0, Size - 1);
                    const uint8_t* Q = In.data() + (size_t(sy) * Size + sx) * 4;
                    const int w = Weight[dx + 1] * Weight[dy + 1] * Q[3];
                    Total += w;
                    for (int i = 0; i < 3; ++i) Sum[i] += int64_t(w) * Q[i];
                }
            for (int i = 0; i < 3; ++i) {
                const double Blur = double(Sum[i]) / double(Total);
                P[i] = uint8_t(std::clamp(std::lround(P[i] + 0.5 * (P[i] - Blur)), 0L, 255L));
            }
        }
}

}  // namespace

std::vector<TIconImage> MakeIconImages(TBitmap* Square, TBitmap* Alpha, const std::vector<int>& Sizes,
                                       const TIconImageOptions& Options)
{
    const int W = Square->GetWidth(), H = Square->GetHeight();
    if (W <= 0 || H <= 0) throw EInvalidGraphic("MakeIconImages: Empty Picture");
    for (int Size : Sizes)
        if (Size < 1 || Size > MaxIconImageSize) throw EInvalidGraphic("MakeIconImages: Invalid Size");
    if (Options.Margin < 0 || Options.Margin > MaxIconMargin)
        throw EInvalidGraphic("MakeIconImages: Invalid Margin");
    std::unique_ptr<TBitmap> Transparency;
    std::vector<uint8_t> Full;
    const COLORREF Back = ColorToRGB(Options.Background);
    const uint8_t BackBgr[3] = {uint8_t(Back >> 16), uint8_t(Back >> 8), uint8_t(Back)};

    std::vector<TIconImage> Images;
    for (int Size : Sizes) {
        const int Pad = Size * Options.Margin / 100, Inner = std::max(1, Size - 2 * Pad);
        std::vector<uint8_t> Picture;
        if (Inner <= std::min(W, H)) {
            if (Alpha && !Transparency) {
                Transparency = NewBitmap24(W, H);
                for (int y = 0; y < H; ++y) {
                    const auto* From = static_cast<const uint8_t*>(Alpha->ScanLineToRead(y));
                    auto* To = static_cast<uint8_t*>(Transparency->ScanLine(y));
                    for (size_t i = 0; i < size_t(W) * 3; ++i) To[i] = uint8_t(255 - From[i]);
                }
            }
            Picture = Shrink(Square, Alpha, Transparency.get(), Inner);
            if (Options.Sharpen && Size <= MaxSharpenedSize) Sharpen(Picture, Inner);
        } else {
            if (Full.empty()) Full = Bgra(Square, Alpha);
            Picture = Enlarge(Full, W, H, Inner, Options.Nearest);
        }
        TIconImage Image{Size, std::vector<uint8_t>(size_t(Size) * Size * 4, 0)};
        for (int y = 0; y < Inner; ++y)
            std::memcpy(Image.Pixels.data() + ((size_t(y) + Pad) * Size + Pad) * 4,
                        Picture.data() + size_t(y) * Inner * 4, size_t(Inner) * 4);
        if (!Options.Transparent) {
            for (size_t i = 0; i < Image.Pixels.size(); i += 4) {
                uint8_t* P = Image.Pixels.data() + i;
                for (int c = 0; c < 3; ++c)
                    P[c] = uint8_t((P[c] * P[3] + BackBgr[c] * (255 - P[3]) + 127) / 255);
                P[3] = 255;
            }
        }
        Images.push_back(std::move(Image));
    }
    return Images;
}

}  // namespace zintaro
