/*
 * Keeps an encoded image together with its decoded form: the original bytes, a bitmap and a mask,
 * which loading, assigning and clearing replace as a set. Loading hands the rest of the stream to
 * a decoder. Drawing, size and clipboard output come from the bitmap alone, while saving writes
 * the original bytes back unchanged. Embedded PNG data takes another path, through header and size
 * checks to a decoder that must first be registered.
 */
#include "DecodedGraphic.h"

#include <cstring>
#include <vector>

#include "SysUtils.h"
#include "Translate.h"

namespace zintaro {

TDecodedGraphic::TDecodedGraphic()
    : FBitmap(std::make_unique<TBitmap>()), FAlphaBitmap(std::make_unique<TBitmap>())
{
}
TDecodedGraphic::~TDecodedGraphic() = default;

void TDecodedGraphic::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TDecodedGraphic*>(Source);
    // The class names must match because FData is in one class's format; any other source is left
    // to TGraphic.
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

// A bitmap receives the pixels only; the mask and the encoded bytes stay behind.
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

// Decodes into new bitmaps and swaps them in only once the decoder returns, so a failed read or
// decode leaves the old image and raises no Changed.
void TDecodedGraphic::LoadFromStreamWith(TStream* Stream, const TDecoder& Decoder)
{
    const int64_t size = Stream->GetSize() - Stream->GetPosition();
    // Checked before the buffer is allocated, as the size comes from the stream.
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

// Gives Mask a grey ramp in which index i shows as grey i, so a pixel's byte is also its mask
// value.
void TDecodedGraphic::MakeMask(TBitmap& Mask, int Width, int Height)
{
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(Width, Height);
    // LOGPALETTE already contains one entry, so this has room for one more than the 256 used.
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

namespace {

// A local static is built on first use, so a decoder can be registered even during static
// initialisation.
TEmbeddedPngDecoder& PngDecoder()
{
    static TEmbeddedPngDecoder Decoder;
    return Decoder;
}

// Deflate codes at most 1032 bytes in a byte, and a PNG row packs 8 pixels of 1 bit into one.
constexpr uint64_t MaxPngPixelsPerByte = 1032 * 8;

}  // namespace

void SetEmbeddedPngDecoder(TEmbeddedPngDecoder Decoder)
{
    PngDecoder() = std::move(Decoder);
}

// The size test comes first so that short data is not read past its end.
bool IsPngData(const uint8_t* Data, size_t Size)
{
    return Size >= 8 && std::memcmp(Data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

void DecodeEmbeddedPng(const uint8_t* Data, size_t Size, TBitmap& Target, TBitmap& Mask)
{
    if (!PngDecoder()) throw EInvalidGraphic(Tr("PNG 形式のアイコンは処理できません"));
    // The signature, the header chunk's length and type, then its width and height.
    if (!IsPngData(Data, Size) || Size < 24 || std::memcmp(Data + 12, "IHDR", 4) != 0)
        throw EInvalidGraphic(Tr("PNG イメージのヘッダーが不正です"));
    auto Be = [](const uint8_t* P) { return uint32_t(P[0]) << 24 | P[1] << 16 | P[2] << 8 | P[3]; };
    // PNG numbers are big-endian: 00 00 01 00 is 256. In 64 bits a value with the top bit set
    // stays positive and fails the INT32_MAX test.
    const int64_t Width = Be(Data + 16), Height = Be(Data + 20);
    if (Width <= 0 || Height <= 0 || Width > INT32_MAX || Height > INT32_MAX)
        throw EInvalidGraphic(Tr("PNG イメージのヘッダーが不正です"));
    try {
        // The resource error becomes EInvalidGraphic, so an oversized header is reported as bad
        // image data.
        CheckedImageSize(Width, Height, 32);
    } catch (const EOutOfResources&) {
        throw EInvalidGraphic(Tr(SImageTooLarge));
    }
    // At 1032 * 8 = 8256 pixels a byte, 100 bytes could hold at most 825,600 pixels; a small file
    // claiming a huge image is refused before the decoder runs.
    if (!BytesCanHoldPixels(Width, Height, Size, MaxPngPixelsPerByte)) throw EInvalidGraphic(Tr(SImageTooLarge));
    PngDecoder()(Data, Size, Target, Mask);
}

}  // namespace zintaro
