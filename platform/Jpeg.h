// JPEG picture class: decodes with libjpeg (full scale, best-quality DCT, fancy
// upsampling) into a 24-bit bitmap and keeps the compressed data for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TJPEGImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TJPEGImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJPEGImage>(); }

protected:
    // Colour, grey, CMYK (plain or Adobe-inverted), baseline or progressive: always pf24bit.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
