// The canvas: drawing operations over the bitmap selected into a device context.
#include <algorithm>

#include "GdiSurface.h"
#include "Graphics.h"

namespace zintaro {

using gdi::Surface;

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

HDC TCanvas::GetHandle()
{
    return FHandle;
}
HDC TCanvas::GetReadHandle()
{
    return GetHandle();
}
void TCanvas::SetHandle(HDC Value)
{
    FHandle = Value;
}

void TCanvas::Changing()
{
    if (OnChanging) OnChanging(this);
}

void TCanvas::Changed()
{
    if (OnChange) OnChange(this);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source)
{
    if (!Canvas) return;
    Changing();
    HDC dst = GetHandle();
    HDC src = Canvas->GetReadHandle();
    StretchBlt(dst, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, src, Source.Left,
               Source.Top, Source.Right - Source.Left, Source.Bottom - Source.Top, CopyMode);
    Changed();
}

// Inverts every bit of a pixel's value; doing it twice gives the pixel back.
static void InvertPixel(const Surface& S, int X, int Y)
{
    uint8_t* row = S.Row(Y);
    switch (S.BitCount) {
        case 1:
            row[X >> 3] ^= uint8_t(0x80 >> (X & 7));
            break;
        case 4:
            row[X >> 1] ^= (X & 1) ? 0x0F : 0xF0;
            break;
        case 8:
            row[X] ^= 0xFF;
            break;
        case 16: {
            uint32_t m = S.Masks[0] | S.Masks[1] | S.Masks[2];
            row[2 * X] ^= uint8_t(m), row[2 * X + 1] ^= uint8_t(m >> 8);
            break;
        }
        case 24:
            row[3 * X] ^= 0xFF, row[3 * X + 1] ^= 0xFF, row[3 * X + 2] ^= 0xFF;
            break;
        default: {
            uint32_t m = S.Masks[0] | S.Masks[1] | S.Masks[2];
            for (int i = 0; i < 4; ++i) row[4 * X + i] ^= uint8_t(m >> (8 * i));
            break;
        }
    }
}

void TCanvas::DrawFocusRect(const TRect& R)
{
    Changing();
    if (const Surface* s = gdi::DCSurface(GetHandle())) {
        int l = std::min(R.Left, R.Right), r = std::max(R.Left, R.Right);
        int t = std::min(R.Top, R.Bottom), b = std::max(R.Top, R.Bottom);
        // Every other pixel of the outline, by the parity of its position, so that each
        // pixel of the outline is inverted exactly once; an empty rectangle has no outline.
        auto dot = [s](int x, int y) {
            if (((x + y) & 1) == 0 && x >= 0 && y >= 0 && x < s->Width && y < s->Height)
                InvertPixel(*s, x, y);
        };
        if (l < r && t < b) {
            for (int x = l; x < r; ++x) {
                dot(x, t);
                if (b - 1 > t) dot(x, b - 1);
            }
            for (int y = t + 1; y < b - 1; ++y) {
                dot(l, y);
                if (r - 1 > l) dot(r - 1, y);
            }
        }
    }
    Changed();
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (!Graphic) return;
    Changing();
    Graphic->Draw(this, R);
    Changed();
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    if (!Graphic || Graphic->GetEmpty()) return;
    Changing();
    Graphic->Draw(this, Rect(X, Y, X + Graphic->GetWidth(), Y + Graphic->GetHeight()));
    Changed();
}

// A colour as 0x00RRGGBB; palette-index colours name an entry of the surface's table.
static uint32_t SurfaceColor(const Surface& S, TColor Color)
{
    if ((uint32_t(Color) & 0xFF000000) == 0x01000000 && S.Indexed()) {
        size_t i = uint32_t(Color) & 0xFF;
        return i < S.Colors.size() ? gdi::QuadToRgb(S.Colors[i]) : 0;
    }
    return gdi::ColorRefToRgb(ColorToRGB(Color));
}

void TCanvas::FillRect(const TRect& R, TColor Color)
{
    Changing();
    if (const Surface* s = gdi::DCSurface(GetHandle())) {
        int l = std::max(R.Left, 0), r = std::min(R.Right, s->Width);
        int t = std::max(R.Top, 0), b = std::min(R.Bottom, s->Height);
        gdi::RowWriter w(*s);
        uint32_t c = SurfaceColor(*s, Color);
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) w.Pixel(s->Row(y), x, c);
    }
    Changed();
}

TColor TCanvas::GetPixel(int X, int Y)
{
    const Surface* s = gdi::DCSurface(GetReadHandle());
    if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height) return -1;
    return TColor(gdi::RgbToColorRef(gdi::RowReader(*s).Pixel(s->Row(Y), X)));
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    Changing();
    const Surface* s = gdi::DCSurface(GetHandle());
    if (s && X >= 0 && Y >= 0 && X < s->Width && Y < s->Height)
        gdi::RowWriter(*s).Pixel(s->Row(Y), X, SurfaceColor(*s, Color));
    Changed();
}

}  // namespace zintaro
