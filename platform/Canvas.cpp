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
// CopyRect and GetPixel take the context they read from through here, while drawing goes through
// GetHandle; this class gives the same context for both.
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

// Area can be read only while OnChange runs: it is published, the plain Changed() is called, then
// it is forgotten. A known but empty area means nothing was touched, whereas a plain Changed()
// leaves the area unknown.
void TCanvas::Changed(std::vector<TRect> Area)
{
    FChangedArea = std::move(Area);
    FAreaKnown = true;
    // A destructor does the clearing so that it also happens when a handler throws; otherwise a
    // later plain Changed() would still carry this area.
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

// R with its corners in order, cut to a surface of Width x Height; empty when nothing of it
// is on it.
std::vector<TRect> OnSurface(int Width, int Height, const std::vector<TRect>& Rects)
{
    std::vector<TRect> Area;
    for (const TRect& R : Rects) {
        // On a 20 x 20 surface, (30, 5, -10, 20) becomes (0, 5, 20, 20).
        TRect C =
            Rect(std::max(std::min(R.Left, R.Right), 0), std::max(std::min(R.Top, R.Bottom), 0),
                 std::min(std::max(R.Left, R.Right), Width), std::min(std::max(R.Top, R.Bottom), Height));
        if (C.Left < C.Right && C.Top < C.Bottom) Area.push_back(C);
    }
    return Area;
}

std::vector<TRect> OnSurface(const Surface* S, const std::vector<TRect>& Rects)
{
    return S ? OnSurface(S->Width, S->Height, Rects) : std::vector<TRect>{};
}

}  // namespace

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source)
{
    if (!Canvas) return;
    Changing();
    // Fetched after Changing, so a handle replaced by its handler is the one used.
    HDC dst = GetHandle();
    HDC src = Canvas->GetReadHandle();
    StretchBlt(dst, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, src, Source.Left,
               Source.Top, Source.Right - Source.Left, Source.Bottom - Source.Top, CopyMode);
    Changed(OnSurface(gdi::DCSurface(dst), {Dest}));
}

void TCanvas::DrawFocusRect(const TRect& R)
{
    const int l = std::min(R.Left, R.Right), r = std::max(R.Left, R.Right);
    const int t = std::min(R.Top, R.Bottom), b = std::max(R.Top, R.Bottom);
    // An empty rectangle has no outline.
    const bool Empty = l >= r || t >= b;
    auto Sides = [&] {
        // For (2, 3, 10, 8) the strips are (2, 3, 10, 4), (2, 7, 10, 8), (2, 4, 3, 7) and (9, 4,
        // 10, 7); the columns leave the corners to the rows.
        return std::vector<TRect>{Rect(l, t, r, t + 1), Rect(l, b - 1, r, b), Rect(l, t + 1, l + 1, b - 1),
                                  Rect(r - 1, t + 1, r, b - 1)};
    };
    // When the drawing is taken over, GetHandle is not called, so the clipping size comes from
    // Size instead of a surface. The qualified Changing keeps any override from running.
    if (TPoint Size; !Empty && DrawFocusRectLater(Rect(l, t, r, b), Size)) {
        TCanvas::Changing();
        return Changed(OnSurface(Size.x, Size.y, Sides()));
    }
    Changing();
    const Surface* s = gdi::DCSurface(GetHandle());
    if (!s || Empty) return Changed(std::vector<TRect>{});
    gdi::InvertOutline(*s, l, t, r, b);
    Changed(OnSurface(s, Sides()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (!Graphic) return;
    Changing();
    // A TDecodedGraphic comes back into StretchDraw with its inner bitmap, so Changing and Changed
    // then run at both levels.
    Graphic->Draw(this, R);
    Changed(OnSurface(gdi::DCSurface(GetHandle()), {R}));
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    // Tested before Changing, so an empty graphic raises no events.
    if (!Graphic || Graphic->GetEmpty()) return;
    Changing();
    const TRect R = Rect(X, Y, X + Graphic->GetWidth(), Y + Graphic->GetHeight());
    Graphic->Draw(this, R);
    Changed(OnSurface(gdi::DCSurface(GetHandle()), {R}));
}

// A colour as 0x00RRGGBB; palette-index colours name an entry of the surface's table.
static uint32_t SurfaceColor(const Surface& S, TColor Color)
{
    // On an indexed surface 0x01000003 means entry 3; an index past the table gives black. Other
    // surfaces leave such a colour to ColorToRGB.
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
        // Right and bottom are exclusive. Corners are not put in order here, so a reversed R makes
        // the bounds cross and paints nothing.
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
    // The result for a point off the surface, with all bits set like GDI's CLR_INVALID.
    if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height) return -1;
    return TColor(gdi::RgbToColorRef(gdi::RowReader(*s).Pixel(s->Row(Y), X)));
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    Changing();
    const Surface* s = gdi::DCSurface(GetHandle());
    // Changing has already run, so even a point off the surface gets its matching Changed, with an
    // empty area.
    if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height) return Changed(std::vector<TRect>{});
    gdi::RowWriter(*s).Pixel(s->Row(Y), X, SurfaceColor(*s, Color));
    Changed(std::vector<TRect>{Rect(X, Y, X + 1, Y + 1)});
}

}  // namespace zintaro
