// Metafile picture class (wmf, emf). Drawing metafile records is not offered: loading one
// fails with a clear error, so the picture loader keeps its previous picture.
#pragma once

#include "Graphics.h"

namespace zintaro {

class TMetafile : public TGraphic {
public:
    std::string ClassName() const override { return "TMetafile"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TMetafile>(); }
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas*, const TRect&) override {}
    bool GetEmpty() override { return true; }
    int GetHeight() override { return FHeight; }
    int GetWidth() override { return FWidth; }
    void SetHeight(int Value) override { FHeight = Value; }
    void SetWidth(int Value) override { FWidth = Value; }
    void LoadFromStream(TStream* Stream) override;
    void SaveToStream(TStream*) override {}  // an empty metafile writes nothing
    void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) override;

private:
    int FWidth = 0, FHeight = 0;
};

}  // namespace zintaro
