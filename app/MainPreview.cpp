// The preview pipeline: the selected square out of the unmarked copy, shrunk to 32x32 by
// the checked method and reduced to 256 colours, shown by ImageIcon.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "Main.h"
#include "NkDIB.h"
#include "stretchf.h"

namespace zintaro {

namespace {

// |A - B| of two corners; more than a bitmap side can hold is too large an image.
int Extent(int32_t A, int32_t B)
{
    const int64_t E = std::llabs(int64_t(A) - B);
    if (E > std::numeric_limits<int>::max()) throw EOutOfResources(Tr(SImageTooLarge));
    return int(E);
}

// Whether Area lies inside Bitmap, whichever way round its corners are.
bool Inside(const TRect& Area, TBitmap* Bitmap)
{
    return std::min(Area.Left, Area.Right) >= 0 && std::min(Area.Top, Area.Bottom) >= 0 &&
           std::max(Area.Left, Area.Right) <= Bitmap->GetWidth() &&
           std::max(Area.Top, Area.Bottom) <= Bitmap->GetHeight();
}

// A shared copy of Bitmap (no pixels copied), or null for none.
std::unique_ptr<TBitmap> Share(TBitmap* Bitmap)
{
    if (!Bitmap) return nullptr;
    auto Copy = std::make_unique<TBitmap>();
    Copy->Assign(Bitmap);
    return Copy;
}

// Which of Extent destination pixels along one axis a copy of the source span from A0 to A1
// (in drag order) fills from a source of Limit pixels, as the stretching copy maps them.
std::vector<bool> Filled(int32_t A0, int32_t A1, int Extent, int Limit)
{
    const int64_t s0 = std::min<int64_t>(A0, A1), sn = std::llabs(int64_t(A1) - A0);
    std::vector<bool> Inside(size_t(Extent), false);
    if (sn == 0) return Inside;
    for (int64_t j = 0; j < Extent; ++j) {
        int64_t k0 = j * sn / Extent, k1 = (j + 1) * sn / Extent;
        if (k1 <= k0) k1 = k0 + 1;
        const int64_t b = A1 < A0 ? s0 + sn - k1 : s0 + k0, e = A1 < A0 ? s0 + sn - k0 : s0 + k1;
        Inside[size_t(j)] = std::max<int64_t>(b, 0) < std::min<int64_t>(e, Limit);
    }
    return Inside;
}

}  // namespace

void TFormMain::DrawIcon(TObject* Sender)
{
    if (auto* Item = dynamic_cast<TMenuItem*>(Sender)) {
        Item->SetChecked(true);
        KeepMethod();
    }

    const int Width = Extent(StartPoint.x, EndPoint.x), Height = Extent(StartPoint.y, EndPoint.y);
    TCanvas* Source = ImageCopy->GetCanvas();
    TBitmap* Picture = ImageCopy->GetPicture()->GetBitmap();
    // A square that is shrunk, lies inside a 24-bit picture and is as large as the selection
    // is read where it is; any other is first copied out at 24 bits (white past the picture),
    // which gives the same pixels for the squares read in place.
    const bool InPlace = Width > 32 && Height > 32 && Picture->GetPixelFormat() == pf24bit &&
                         Inside(SelRect, Picture) && Extent(SelRect.Left, SelRect.Right) == Width &&
                         Extent(SelRect.Top, SelRect.Bottom) == Height;
    const std::unique_ptr<TBitmap> Selection =
        InPlace ? nullptr : CopySelection(Source, SelRect, Width, Height);
    auto Small = std::make_unique<TBitmap>();
    auto DIB = std::make_unique<TNkDIB>();
    Small->SetHeight(32);
    Small->SetWidth(32);

    TPicture* Icon = ImageIcon->GetPicture();
    if (miMethod1->GetChecked()) {
        // Into the bitmap ImageIcon already holds: after the first preview that is the 8-bit
        // one, whose colour table the copy then matches and keeps.
        ImageIcon->GetCanvas()->CopyRect(Rect(0, 0, 32, 32), InPlace ? Source : Selection->GetCanvas(),
                                         InPlace ? SelRect : Rect(0, 0, Width, Height));
    } else {
        const uint8_t Method = miMethod2->GetChecked() ? 1 : 0;
        if (InPlace)
            StretchBitmapArea(Picture, SelRect, Small.get(), Method, nullptr);
        else
            StretchBitmap(Selection.get(), Small.get(), Method, nullptr);
        Icon->SetGraphic(nullptr);
        Icon->GetBitmap()->Assign(Small.get());
    }

    DIB->Assign(Icon->GetBitmap());
    DIB->SetPixelFormat(nkPf8Bit);
    Icon->GetBitmap()->Assign(DIB.get());
    IconSource = TIconSource{Share(Picture), Share(AlphaCopy.get()), SelRect, Width, Height};
}

std::unique_ptr<TBitmap> TFormMain::CopySelection(TCanvas* Source, const TRect& Area, int Width, int Height)
{
    auto Selection = std::make_unique<TBitmap>();
    // 24 bits rather than the display's 32: the same colours, the layout of a decoded
    // picture (copied row by row) and the one StretchBitmap works in, so no conversion.
    Selection->SetPixelFormat(pf24bit);
    Selection->SetHeight(Height);
    Selection->SetWidth(Width);
    // The area keeps the drag's order, so a backwards square comes out mirrored.
    Selection->GetCanvas()->CopyRect(Rect(0, 0, Width, Height), Source, Area);
    return Selection;
}

std::unique_ptr<TBitmap> TFormMain::SquareAlpha()
{
    const TIconSource& S = IconSource;
    const std::vector<bool> Columns = Filled(S.Area.Left, S.Area.Right, S.Width, S.Picture->GetWidth());
    const std::vector<bool> Rows = Filled(S.Area.Top, S.Area.Bottom, S.Height, S.Picture->GetHeight());
    const bool Outside = std::find(Columns.begin(), Columns.end(), false) != Columns.end() ||
                         std::find(Rows.begin(), Rows.end(), false) != Rows.end();
    if (!Outside) return S.Alpha ? CopySelection(S.Alpha->GetCanvas(), S.Area, S.Width, S.Height) : nullptr;
    std::unique_ptr<TBitmap> Alpha;
    if (S.Alpha) {
        Alpha = CopySelection(S.Alpha->GetCanvas(), S.Area, S.Width, S.Height);
    } else {
        Alpha = std::make_unique<TBitmap>();
        Alpha->SetPixelFormat(pf24bit);
        Alpha->SetSize(S.Width, S.Height);  // white: opaque
    }
    for (int y = 0; y < S.Height; ++y) {
        auto* Row = static_cast<uint8_t*>(Alpha->ScanLine(y));
        for (int x = 0; x < S.Width; ++x)
            if (!Rows[size_t(y)] || !Columns[size_t(x)]) Row[3 * x] = Row[3 * x + 1] = Row[3 * x + 2] = 0;
    }
    return Alpha;
}

void TFormMain::IconSquare(std::unique_ptr<TBitmap>& Square, std::unique_ptr<TBitmap>& Alpha)
{
    const TIconSource& S = IconSource;
    Square = CopySelection(S.Picture->GetCanvas(), S.Area, S.Width, S.Height);
    Alpha = SquareAlpha();
    if (Square->GetEmpty()) {
        // A square of no size (a drag along one axis only): white icons, as its preview is.
        Square->SetSize(1, 1);
        Alpha.reset();
    }
}

void TFormMain::CutIconSource()
{
    TIconSource& S = IconSource;
    if (!S.Picture) return;
    // The alpha of the cut square keeps what lay past the picture transparent.
    TIconSource Cut{CopySelection(S.Picture->GetCanvas(), S.Area, S.Width, S.Height), SquareAlpha(),
                    Rect(0, 0, S.Width, S.Height), S.Width, S.Height};
    S = std::move(Cut);
}

}  // namespace zintaro
