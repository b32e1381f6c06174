// Base of the graphics that are read from compressed file data (JPEG, icon, WebP, ...): the
// data is kept as loaded for saving, the decoded image is a bitmap that draws and converts,
// and a file with alpha gives an 8-bit mask beside it (255 minus alpha, as the PNG class).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Graphics.h"

namespace zintaro {

class TDecodedGraphic : public TGraphic {
public:
    TDecodedGraphic();
    ~TDecodedGraphic() override;

    // From a graphic of the same class: the same data and image.
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override;
    int GetHeight() override;
    int GetWidth() override;
    // The size comes from the data: changing it raises EInvalidGraphicOperation.
    void SetHeight(int Value) override;
    void SetWidth(int Value) override;
    // Reads the rest of the stream and decodes it; damaged data raises EInvalidGraphic and
    // changes nothing.
    void LoadFromStream(TStream* Stream) override;
    // Writes the data as loaded; an empty graphic writes nothing.
    void SaveToStream(TStream* Stream) override;
    // Reading from the clipboard is not offered; writing gives the decoded bitmap as CF_DIB.
    void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) override;

    // The decoded image (empty before the first load).
    TBitmap* GetBitmap() { return FBitmap.get(); }
    // True when the file has alpha or transparency: the mask then covers the image.
    bool GetAlpha() { return !FAlphaBitmap->GetEmpty(); }
    // 8 bits per pixel, 255 minus alpha (0 opaque, 255 transparent); empty without alpha.
    TBitmap* GetAlphaBitmap() { return FAlphaBitmap.get(); }
    // For decoders: makes Mask an 8-bit grey bitmap of Width x Height for 255 minus alpha.
    static void MakeMask(TBitmap& Mask, int Width, int Height);

protected:
    // Drops the data and image: the graphic is empty.
    void Clear();
    // A TBitmap destination takes over the decoded bitmap (it shares the image).
    void AssignTo(TPersistent* Dest) override;
    // Decodes Data into Target, a new empty bitmap, and where the data has alpha, into Mask, a
    // new empty bitmap set up by MakeMask; damaged data raises EInvalidGraphic.
    virtual void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) = 0;
    using TDecoder = std::function<void(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)>;
    // LoadFromStream with another decoder (a reduced decode for a preview, say).
    void LoadFromStreamWith(TStream* Stream, const TDecoder& Decoder);

private:
    std::unique_ptr<TBitmap> FBitmap;
    std::unique_ptr<TBitmap> FAlphaBitmap;
    std::vector<uint8_t> FData;
};

// A PNG file inside another file (an icon's image): decoded into Target and, where it has
// alpha, into Mask as TDecodedGraphic::Decode gives them. The PNG picture class installs the
// decoder; without one such data raises EInvalidGraphic. The size its header claims is
// weighed against Size first, so damaged data costs memory in proportion to its bytes.
using TEmbeddedPngDecoder =
    std::function<void(const uint8_t* Data, size_t Size, TBitmap& Target, TBitmap& Mask)>;
void SetEmbeddedPngDecoder(TEmbeddedPngDecoder Decoder);
void DecodeEmbeddedPng(const uint8_t* Data, size_t Size, TBitmap& Target, TBitmap& Mask);
// Whether Data begins with the PNG signature.
bool IsPngData(const uint8_t* Data, size_t Size);

}  // namespace zintaro
