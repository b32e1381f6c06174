// TIFF picture class: the first page, its samples turned into colour by libtiff's RGBA
// interface (any bit depth, grey, palette, RGB, CMYK, YCbCr; strips or tiles; every
// compression libtiff reads) and 16-bit CMYK here. The file's data is kept for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TTIFFImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TTIFFImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTIFFImage>(); }

protected:
    // A 24-bit bitmap, upright whatever the file's orientation; a page with alpha fills the
    // mask as well, and its colour is given unpremultiplied.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
