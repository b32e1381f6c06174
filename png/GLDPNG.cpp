// The PNG picture class and its registration with the picture loader.
#include "GLDPNG.h"

#include "DecodedGraphic.h"
#include "Translate.h"

namespace zintaro {

// Keeps a decoded picture as a bitmap plus an 8-bit mask, and moves it between streams, the
// clipboard and other graphics. Size, palette, drawing, loading and saving go through Image(),
// which prefers an outside graphic when one is set; Assign, AssignTo and the clipboard calls work
// on the internal bitmap. A load copies what the decoder reports into the fields, and a save hands
// most of them to the encoder. Registration makes the class known to the picture loader and lends
// the same decoder to icons.
TGLDPNG::TGLDPNG() : FBitmap(std::make_unique<TBitmap>())
{
    FAlphaBitmap = std::make_unique<TBitmap>();
}

// Frees the two internal bitmaps only. FExtGraphic and FExtAlphaBitmap are plain pointers not
// owned here, so whoever sets them must keep them alive as long as they are set.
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
    // While the lock is up, SetTransparent skips its write to FBitmap and passes the value to the
    // base class alone.
    FTransparentLock = true;
    try {
        SetTransparent(FBitmap->GetTransparent());
    } catch (...) {
        // Lowered on failure too; a lock left up would keep later SetTransparent calls from
        // reaching FBitmap.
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
    // With an outside graphic set, FBitmap is not the image being shown, so its new content
    // signals nothing.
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
    LoadWith(Stream, [](TGLDPNGReadStream&) {});
}

void TGLDPNG::LoadPreviewFromStream(TStream* Stream, int32_t BoxWidth, int32_t BoxHeight,
                                    const TCancelFlag& Cancel)
{
    // The lambda captures by reference, which holds because LoadWith finishes the whole decode
    // before it returns.
    LoadWith(Stream, [&](TGLDPNGReadStream& Decoder) { Decoder.SetPreview(BoxWidth, BoxHeight, &Cancel); });
}

void TGLDPNG::LoadWith(TStream* Stream, const std::function<void(TGLDPNGReadStream&)>& Setup)
{
    auto Decoder = std::make_unique<TGLDPNGReadStream>();
    TGraphic* Target = Image();
    Setup(*Decoder);
    Decoder->SetSkipMacBinary(FSkipMacBinary);
    // An outside mask takes precedence over the internal one, independently of which graphic
    // receives the image.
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

    // An exception from the decoder also skips these assignments, so the fields then still
    // describe the earlier picture.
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

void TGLDPNG::SaveToStream(TStream* Stream)
{
    auto Encoder = std::make_unique<TGLDPNGWriteStream>();
    // A local copy, so that the precision put in below for one save does not replace the loaded
    // value.
    uint32_t Significant = FSignificantBits;
    TGraphic* Source = Image();
    // 15- and 16-bit pixels are written from a 24-bit copy, their precision noted in sBIT;
    // so is any other layout the encoder does not take.
    std::unique_ptr<TBitmap> Copy;
    if (auto* B = dynamic_cast<TBitmap*>(Source)) {
        TPixelFormat F = B->GetPixelFormat();
        if (F != pf1bit && F != pf4bit && F != pf8bit && F != pf24bit && F != pf32bit) {
            if (F == pf15bit) Significant = 0x05050505;
            // Green has six bits in a 16-bit pixel, hence the one 06 byte among the 05s.
            if (F == pf16bit) Significant = 0x05050605;
            Copy = std::make_unique<TBitmap>();
            Copy->Assign(B);
            Copy->SetPixelFormat(pf24bit);
            Source = Copy.get();
        }
    }
    Encoder->SetCompressionLevel(FCompressionLevel);
    Encoder->SetFilterMode(FFilterMode);
    // The encoder accepts 256 to 100000 and throws EGLDPNG otherwise; this class's own setter
    // stores any value, so a bad size surfaces here, before encoding starts.
    Encoder->SetIDATSize(FIDATSize);
    Encoder->SetInterlace(FInterlace);
    Encoder->SetGrayscale(FGrayscale);
    Encoder->SetComment(FComment);
    Encoder->SetBkColor(FBkColor);
    Encoder->SetTransColor(FTransColor);
    Encoder->SetGamma(FGamma);
    Encoder->SetSignificantBits(Significant);
    Encoder->SetPhysUnit(FPhysUnit);
    Encoder->SetPhysX(FPhysX);
    Encoder->SetPhysY(FPhysY);
    // With FAlpha set but no outside mask and an empty internal one, no alpha source is given to
    // the encoder.
    if (FAlpha) {
        if (FExtAlphaBitmap)
            Encoder->SetAlphaSource(FExtAlphaBitmap);
        else if (!FAlphaBitmap->GetEmpty())
            Encoder->SetAlphaSource(FAlphaBitmap.get());
    }
    if (OnProgress) Source->OnProgress = OnProgress;
    // Declared after Copy and so destroyed before it: the event is cleared while Source still
    // exists.
    struct ClearProgress {
        TGraphic* T;
        ~ClearProgress() { T->OnProgress = nullptr; }
    } Clear{Source};
    Encoder->SaveToStream(Source, Stream);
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
    // Icons keep their large images as PNG files.
    SetEmbeddedPngDecoder([](const uint8_t* Data, size_t Size, TBitmap& Target, TBitmap& Mask) {
        TMemoryStream Stream;
        Stream.WriteBuffer(Data, int64_t(Size));
        // Writing left the position at the end; the decoder has to start at the first byte.
        Stream.SetPosition(0);
        TGLDPNG Png;
        Png.LoadFromStream(&Stream);
        // The decoder passes over chunks it does not know; an icon needs its image.
        if (Png.GetBitmap()->GetEmpty()) throw EGLDPNG(Tr("PNG イメージにデータがありません"));
        Target.Assign(Png.GetBitmap());
        // Without alpha, Mask stays as the caller passed it.
        if (Png.GetAlpha()) Mask.Assign(Png.GetAlphaBitmap());
    });
}

void UnregisterGLDPNG()
{
    // The name must match the class name given to RegisterFileFormat.
    TPicture::UnregisterGraphicClass("TGLDPNG");
}

}  // namespace zintaro
