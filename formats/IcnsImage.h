// Apple icon picture class (icns): the largest image of the file, a PNG or a packed 24-bit
// image with its 8-bit mask. The file's data is kept for saving.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TIcnsImage : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TIcnsImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TIcnsImage>(); }

protected:
    // The largest image among the PNG types (through the embedded PNG decoder), the packed
    // types is32, il32, ih32 and it32 (alpha from s8mk, l8mk, h8mk, t8mk where present) and
    // the ARGB types ic04 and ic05; JPEG 2000 images and the old 1-bit types are passed over.
    // A 24-bit bitmap, and the mask where an image has alpha.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;
};

}  // namespace zintaro
