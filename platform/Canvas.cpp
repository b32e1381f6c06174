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

void TCanvas::Changed(std::vector<TRect> Area)
{
    FChangedArea = std::move(Area);
    FAreaKnown = true;
    struct Forget {
        TCanvas* C;
        ~Forget()
        {
            C->FAreaKnown = false;
            C->FChangedArea.clear();
        }
    } forget{this};
    Changed();
}

namespace {

// R with its corners in order, cut to the surface; empty when nothing of it is on it.
std::vector<TRect> OnSurface(const Surface* S, std::initializer_list<TRect> Rects)
{
    std::vector<TRect> Area;
    if (!S) return Area;
    for (const TRect& R : Rects) {
        TRect C = Rect(std::max(std::min(R.Left, R.Right), 0), std::max(std::min(R.Top, R.Bottom), 0),
                       std::min(std::max(R.Left, R.Right), S->Width),
                       std::min(std::max(R.Top, R.Bottom), S->Height));
        if (C.Left < C.Right && C.Top < C.Bottom) Area.push_back(C);
    }
    return Area;
}

}  // namespace

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source)
{
    if (!Canvas) return;
    Changing();
    HDC dst = GetHandle();
    HDC src = Canvas->GetReadHandle();
    StretchBlt(dst, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, src, Source.Left,
               Source.Top, Source.Right - Source.Left, Source.Bottom - Source.Top, CopyMode);
    Changed(OnSurface(gdi::DCSurface(dst), {Dest}));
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
    const Surface* s = gdi::DCSurface(GetHandle());
    const int l = std::min(R.Left, R.Right), r = std::max(R.Left, R.Right);
    const int t = std::min(R.Top, R.Bottom), b = std::max(R.Top, R.Bottom);
    // An empty rectangle has no outline.
    if (!s || l >= r || t >= b) return Changed(std::vector<TRect>{});
    // Every other pixel of the outline, by the parity of its position, so that each pixel
    // of the outline is inverted exactly once. Only the part on the surface is walked, so
    // corners far outside cost nothing.
    auto Row = [s, l, r](int y) {
        if (y < 0 || y >= s->Height) return;
        const int x0 = std::max(l, 0), x1 = std::min(r, s->Width);
        for (int x = x0 + ((x0 + y) & 1); x < x1; x += 2) InvertPixel(*s, x, y);
    };
    auto Column = [s, t, b](int x) {
        if (x < 0 || x >= s->Width) return;
        const int y0 = std::max(t + 1, 0), y1 = std::min(b - 1, s->Height);
        for (int y = y0 + ((x + y0) & 1); y < y1; y += 2) InvertPixel(*s, x, y);
    };
    Row(t);
    if (b - 1 > t) Row(b - 1);
    Column(l);
    if (r - 1 > l) Column(r - 1);
    Changed(OnSurface(s, {Rect(l, t, r, t + 1), Rect(l, b - 1, r, b), Rect(l, t + 1, l + 1, b - 1),
                          Rect(r - 1, t + 1, r, b - 1)}));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (!Graphic) return;
    Changing();
    Graphic->Draw(this, R);
    Changed(OnSurface(gdi::DCSurface(GetHandle()), {R}));
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    if (!Graphic || Graphic->GetEmpty()) return;
    Changing();
    const TRect R = Rect(X, Y, X + Graphic->GetWidth(), Y + Graphic->GetHeight());
    Graphic->Draw(this, R);
    Changed(OnSurface(gdi::DCSurface(GetHandle()), {R}));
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
    Changed(OnSurface(gdi::DCSurface(GetHandle()), {R}));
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
    if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height) return Changed(std::vector<TRect>{});
    gdi::RowWriter(*s).Pixel(s->Row(Y), X, SurfaceColor(*s, Color));
    Changed(std::vector<TRect>{Rect(X, Y, X + 1, Y + 1)});
}

}  // namespace zintaro
