#include "Icon.h"

#include <cstring>

#include "BmpCodec.h"

namespace zintaro {

namespace {

[[noreturn]] void InvalidIcon(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr("アイコン イメージが不正です")) + " (" + Detail + ")");
}

uint32_t Get32(const uint8_t* P)
{
    return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
}

}  // namespace

TIcon::~TIcon()
{
    DestroyIcon(FHandle);
}

void TIcon::SetHandle(HICON Value)
{
    if (Value == FHandle) return;
    DestroyIcon(FHandle);
    FHandle = Value;
    Clear();
    const std::vector<uint8_t>* Data = GetIconData(Value);
    if (!Data) return;
    TMemoryStream Stream;
    Stream.WriteBuffer(Data->data(), int64_t(Data->size()));
    Stream.SetPosition(0);
    LoadFromStream(&Stream);
}

void TIcon::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap&)
{
    // 6-byte directory (reserved 0, type 1, count), then 16-byte entries.
    if (Data.size() < 6 + 16) InvalidIcon(Tr("データが短すぎます"));
    const uint8_t* p = Data.data();
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0 || (p[4] == 0 && p[5] == 0))
        InvalidIcon(Tr("ヘッダーが不正です"));
    const uint32_t size = Get32(p + 6 + 8), offset = Get32(p + 6 + 12);
    if (offset > Data.size() || size > Data.size() - offset || size < 12)
        InvalidIcon(Tr("イメージの位置が不正です"));
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(p + offset, pngSignature, 8) == 0)
        throw EInvalidGraphic(Tr("PNG 形式のアイコンは処理できません"));
    TMemoryStream image;
    image.WriteBuffer(p + offset, size);
    image.SetPosition(0);
    ReadBmpImage(&image, Target, true);
}

}  // namespace zintaro
