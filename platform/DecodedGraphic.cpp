#include "DecodedGraphic.h"

#include <vector>

namespace zintaro {

TDecodedGraphic::TDecodedGraphic()
    : FBitmap(std::make_unique<TBitmap>()), FAlphaBitmap(std::make_unique<TBitmap>())
{
}
TDecodedGraphic::~TDecodedGraphic() = default;

void TDecodedGraphic::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TDecodedGraphic*>(Source);
    if (!other || other->ClassName() != ClassName()) {
        TGraphic::Assign(Source);
        return;
    }
    if (other == this) return;
    FBitmap->Assign(other->FBitmap.get());
    FAlphaBitmap->Assign(other->FAlphaBitmap.get());
    FData = other->FData;
    Changed(this);
}

void TDecodedGraphic::Clear()
{
    FBitmap = std::make_unique<TBitmap>();
    FAlphaBitmap = std::make_unique<TBitmap>();
    FData.clear();
    Changed(this);
}

void TDecodedGraphic::AssignTo(TPersistent* Dest)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        bitmap->Assign(FBitmap.get());
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TDecodedGraphic::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    if (!GetEmpty()) ACanvas->StretchDraw(Rect, FBitmap.get());
}

bool TDecodedGraphic::GetEmpty()
{
    return FBitmap->GetEmpty();
}
int TDecodedGraphic::GetHeight()
{
    return FBitmap->GetHeight();
}
int TDecodedGraphic::GetWidth()
{
    return FBitmap->GetWidth();
}

void TDecodedGraphic::SetHeight(int)
{
    throw EInvalidGraphicOperation(FormatS(Tr("%s のサイズは変更できません"), ClassName()));
}
void TDecodedGraphic::SetWidth(int)
{
    throw EInvalidGraphicOperation(FormatS(Tr("%s のサイズは変更できません"), ClassName()));
}

void TDecodedGraphic::LoadFromStream(TStream* Stream)
{
    LoadFromStreamWith(Stream, [this](const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) {
        Decode(Data, Target, Mask);
    });
}

void TDecodedGraphic::LoadFromStreamWith(TStream* Stream, const TDecoder& Decoder)
{
    const int64_t size = Stream->GetSize() - Stream->GetPosition();
    if (size > int64_t(MaxPixelBytes)) throw EInvalidGraphic(Tr(SImageTooLarge));
    std::vector<uint8_t> data(size > 0 ? size_t(size) : 0);
    Stream->ReadBuffer(data.data(), int64_t(data.size()));
    auto bitmap = std::make_unique<TBitmap>();
    auto mask = std::make_unique<TBitmap>();
    Decoder(data, *bitmap, *mask);
    FBitmap = std::move(bitmap);
    FAlphaBitmap = std::move(mask);
    FData = std::move(data);
    Changed(this);
}

void TDecodedGraphic::MakeMask(TBitmap& Mask, int Width, int Height)
{
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(Width, Height);
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* grey = reinterpret_cast<LOGPALETTE*>(block.data());
    grey->palVersion = 0x300;
    grey->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) grey->palPalEntry[i] = PALETTEENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    Mask.SetPalette(CreatePalette(grey));
}

void TDecodedGraphic::SaveToStream(TStream* Stream)
{
    if (!FData.empty()) Stream->WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TDecodedGraphic::LoadFromClipboardFormat(uint16_t, HANDLE, HPALETTE)
{
    throw EInvalidGraphic(FormatS(Tr("%s はクリップボードから読み込めません"), ClassName()));
}

void TDecodedGraphic::SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette)
{
    FBitmap->SaveToClipboardFormat(AFormat, AData, APalette);
}

}  // namespace zintaro
