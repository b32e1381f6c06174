// The preview pipeline: the selected square out of the unmarked copy, shrunk to 32x32 by
// the checked method and reduced to 256 colours, shown by ImageIcon.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Main.h"
#include "NkDIB.h"
#include "stretchf.h"

namespace zintaro {

namespace {

// |A - B| of two corners; more than a bitmap side can hold is too large an image.
int Extent(int32_t A, int32_t B)
{
    const int64_t E = std::llabs(int64_t(A) - B);
    if (E > std::numeric_limits<int>::max()) throw EOutOfResources(SImageTooLarge);
    return int(E);
}

}  // namespace

void TFormMain::DrawIcon(TObject* Sender)
{
    if (auto* Item = dynamic_cast<TMenuItem*>(Sender)) Item->SetChecked(true);

    const int Width = Extent(StartPoint.x, EndPoint.x), Height = Extent(StartPoint.y, EndPoint.y);
    std::unique_ptr<TBitmap> Selection = CopySelection(ImageCopy->GetCanvas(), Width, Height);
    std::unique_ptr<TBitmap> SelectionAlpha =
        AlphaCopy ? CopySelection(AlphaCopy->GetCanvas(), Width, Height) : nullptr;
    auto Small = std::make_unique<TBitmap>();
    auto DIB = std::make_unique<TNkDIB>();
    Small->SetHeight(32);
    Small->SetWidth(32);

    TPicture* Icon = ImageIcon->GetPicture();
    if (miMethod1->GetChecked()) {
        // Into the bitmap ImageIcon already holds: after the first preview that is the 8-bit
        // one, whose colour table the copy then matches and keeps.
        ImageIcon->GetCanvas()->CopyRect(Rect(0, 0, 32, 32), Selection->GetCanvas(),
                                         Rect(0, 0, Width, Height));
    } else {
        StretchBitmap(Selection.get(), Small.get(), miMethod2->GetChecked() ? 1 : 0, nullptr);
        Icon->SetGraphic(nullptr);
        Icon->GetBitmap()->Assign(Small.get());
    }

    DIB->Assign(Icon->GetBitmap());
    DIB->SetPixelFormat(nkPf8Bit);
    Icon->GetBitmap()->Assign(DIB.get());
    IconSquare = std::move(Selection);
    IconAlpha = std::move(SelectionAlpha);
}

std::unique_ptr<TBitmap> TFormMain::CopySelection(TCanvas* Source, int Width, int Height)
{
    auto Selection = std::make_unique<TBitmap>();
    // 24 bits rather than the display's 32: the same colours, the layout of a decoded
    // picture (copied row by row) and the one StretchBitmap works in, so no conversion.
    Selection->SetPixelFormat(pf24bit);
    Selection->SetHeight(Height);
    Selection->SetWidth(Width);
    // SelRect keeps the drag's order, so a backwards square comes out mirrored.
    Selection->GetCanvas()->CopyRect(Rect(0, 0, Width, Height), Source, SelRect);
    return Selection;
}

}  // namespace zintaro
