// WebP picture class: lossy, lossless and with alpha through libwebp; an animation gives its
// first frame as shown on its canvas. The compressed data is kept for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TWebPImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TWebPImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TWebPImage>(); }

protected:
    // A 24-bit bitmap; a file with alpha fills the mask as well.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
