// HEIF picture class (HEIC from phones, AVIF from the web) through libheif: the primary
// image, turned, mirrored and cropped as the file says, with its alpha where it has one. The
// compressed data is kept for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class THeifImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "THeifImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<THeifImage>(); }

protected:
    // A 24-bit bitmap; a file with alpha fills the mask as well.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
