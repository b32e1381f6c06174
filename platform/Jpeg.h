// JPEG picture class: decodes with libjpeg (full scale, best-quality DCT, fancy
// upsampling) into a 24-bit bitmap and keeps the compressed data for saving.
#pragma once

#include "DecodedGraphic.h"
#include "PicturePreview.h"

namespace zintaro {

class TJPEGImage : public TDecodedGraphic, public TReducedLoader {
public:
    std::string ClassName() const override { return "TJPEGImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJPEGImage>(); }
    // Decodes at 1/2, 1/4 or 1/8 scale (libjpeg's scaled IDCT), the smallest that still
    // covers the preview; the graphic then holds that image (and the whole file's data).
    void LoadPreviewFromStream(TStream* Stream, int32_t BoxWidth, int32_t BoxHeight,
                               const TCancelFlag& Cancel) override;

protected:
    // Colour, grey, CMYK (plain or Adobe-inverted), baseline or progressive: always pf24bit.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
