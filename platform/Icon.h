// Icon picture class (ico): shows the first image of the icon file; saving writes the file
// back as loaded.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TIcon : public TDecodedGraphic {
public:
    std::string ClassName() const override { return "TIcon"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TIcon>(); }

protected:
    // The first directory entry's image (a DIB with its AND mask; the mask is not used).
    // Images stored as PNG are not offered here.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target) override;
};

}  // namespace zintaro
