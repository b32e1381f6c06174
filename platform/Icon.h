// Icon picture class (ico): shows the largest image of the icon file, a bitmap or a PNG, with
// its transparency; saving writes the file back as loaded.
#pragma once

#include "DecodedGraphic.h"

namespace zintaro {

class TIcon : public TDecodedGraphic {
public:
    ~TIcon() override;
    std::string ClassName() const override { return "TIcon"; }
    // The icon handle this picture took over (0 if none).
    HICON GetHandle() const { return FHandle; }
    // Takes over Value and shows its icon (0: an empty icon); the handle is destroyed when the
    // picture is freed or given another. Damaged icon data raises EInvalidGraphic and leaves
    // the picture empty.
    void SetHandle(HICON Value);
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TIcon>(); }

protected:
    // The largest image (the deeper of two of a size): a PNG through the embedded PNG decoder,
    // or a DIB whose alpha (32 bits) or else AND mask becomes Mask.
    void Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask) override;

private:
    HICON FHandle = 0;
};

}  // namespace zintaro
