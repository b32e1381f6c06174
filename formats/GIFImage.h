// GIF picture class: the first frame through giflib, composed on the logical screen as a
// viewer shows it before the animation moves on. The file's data is kept for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TGIFImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TGIFImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TGIFImage>(); }

protected:
    // A 24-bit bitmap of the screen (grown to hold a frame that reaches past it). Where the
    // frame leaves the screen uncovered or has its transparent colour, the screen's
    // background colour shows and the mask is transparent.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
