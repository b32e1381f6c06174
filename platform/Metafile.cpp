/*
 * Copies size between metafiles, raises EInvalidGraphic when asked to load from a stream or the
 * clipboard, and answers a clipboard save with zeros.
 */
#include "Metafile.h"

namespace zintaro {

namespace {
constexpr TText SMetafileUnsupported = N_("メタファイルの画像形式は処理できません");
}

void TMetafile::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TMetafile*>(Source);
    if (!other) {
        // A null Source lands here too, as dynamic_cast of null gives null.
        TGraphic::Assign(Source);
        return;
    }
    FWidth = other->FWidth;
    FHeight = other->FHeight;
    Changed(this);
}

void TMetafile::LoadFromStream(TStream*)
{
    throw EInvalidGraphic(Tr(SMetafileUnsupported));
}

void TMetafile::LoadFromClipboardFormat(uint16_t, HANDLE, HPALETTE)
{
    throw EInvalidGraphic(Tr(SMetafileUnsupported));
}

void TMetafile::SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette)
{
    AFormat = 0;
    AData = 0;
    APalette = 0;
}

}  // namespace zintaro
