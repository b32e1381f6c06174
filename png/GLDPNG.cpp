// The PNG picture class and its registration with the picture loader.
#include "GLDPNG.h"

namespace zintaro {

TGLDPNG::TGLDPNG() : FBitmap(std::make_unique<TBitmap>())
{
    FAlphaBitmap = std::make_unique<TBitmap>();
}

TGLDPNG::~TGLDPNG()
{
    FBitmap.reset();
    FAlphaBitmap.reset();
}

TGraphic* TGLDPNG::Image() const
{
    return FExtGraphic ? FExtGraphic : FBitmap.get();
}

void TGLDPNG::AssignTo(TPersistent* Dest)
{
    Dest->Assign(FBitmap.get());
}

void TGLDPNG::TakeTransparent()
{
    FTransparentLock = true;
    try {
        SetTransparent(FBitmap->GetTransparent());
    } catch (...) {
        FTransparentLock = false;
        throw;
    }
    FTransparentLock = false;
}

void TGLDPNG::Assign(TPersistent* Source)
{
    FBitmap->Assign(Source);
    BitmapReplaced();
}

void TGLDPNG::BitmapReplaced()
{
    if (FExtGraphic) return;
    SetPaletteModified(true);
    if (GetTransparent() == FBitmap->GetTransparent())
        Changed(this);
    else
        TakeTransparent();
}

void TGLDPNG::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    ACanvas->StretchDraw(Rect, Image());
}

bool TGLDPNG::GetEmpty()
{
    return Image()->GetEmpty();
}
int TGLDPNG::GetHeight()
{
    return Image()->GetHeight();
}
int TGLDPNG::GetWidth()
{
    return Image()->GetWidth();
}
void TGLDPNG::SetHeight(int Value)
{
    Image()->SetHeight(Value);
}
void TGLDPNG::SetWidth(int Value)
{
    Image()->SetWidth(Value);
}
HPALETTE TGLDPNG::GetPalette()
{
    return Image()->GetPalette();
}
void TGLDPNG::SetPalette(HPALETTE Value)
{
    Image()->SetPalette(Value);
}

void TGLDPNG::SetTransparent(bool Value)
{
    if (!FTransparentLock && FBitmap->GetTransparent() != Value) FBitmap->SetTransparent(Value);
    TGraphic::SetTransparent(Value);
}

void TGLDPNG::LoadFromStream(TStream* Stream)
{
    auto Decoder = std::make_unique<TGLDPNGReadStream>();
    TGraphic* Target = Image();
    Decoder->SetSkipMacBinary(FSkipMacBinary);
    Decoder->SetMaskBitmap(FExtAlphaBitmap ? FExtAlphaBitmap : FAlphaBitmap.get());
    if (OnProgress) Target->OnProgress = OnProgress;
    // The event is taken back on every way out, so the target never keeps a stale one.
    struct ClearProgress {
        TGraphic* T;
        ~ClearProgress() { T->OnProgress = nullptr; }
    } Clear{Target};
    Decoder->LoadFromStream(Target, Stream, 0);
    // No image data: the earlier picture stays as it was, with all it said about itself.
    if (!Decoder->GetImageRead()) return;

    FAlpha = Decoder->GetAlpha();
    FComment = Decoder->GetComment();
    FBkColor = Decoder->GetBkColor();
    FTransColor = Decoder->GetTransColor();
    FInterlace = Decoder->GetInterlace();
    FGamma = Decoder->GetGamma();
    FPhysUnit = Decoder->GetPhysUnit();
    FPhysX = Decoder->GetPhysX();
    FPhysY = Decoder->GetPhysY();
    FSignificantBits = Decoder->GetSignificantBits();
    FSampleBits = Decoder->GetSampleBits();
    FGrayscale = Decoder->GetGrayscale();
    SetPaletteModified(true);

    if (Target == FBitmap.get()) {
        if (GetTransparent() != FBitmap->GetTransparent()) TakeTransparent();
    } else {
        Changed(this);
    }
}

void TGLDPNG::SaveToStream(TStream*)
{
    throw EGLDPNG("TGLDPNG.SaveToStream: PNG writing is not available");
}

void TGLDPNG::LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette)
{
    FBitmap->LoadFromClipboardFormat(AFormat, AData, APalette);
    BitmapReplaced();
}

void TGLDPNG::SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette)
{
    FBitmap->SaveToClipboardFormat(AFormat, AData, APalette);
}

void RegisterGLDPNG()
{
    TPicture::RegisterFileFormat("PNG", "PNG Format", "TGLDPNG", [] { return std::make_unique<TGLDPNG>(); });
}

void UnregisterGLDPNG()
{
    TPicture::UnregisterGraphicClass("TGLDPNG");
}

}  // namespace zintaro
