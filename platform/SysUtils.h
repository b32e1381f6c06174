// Exceptions, assertions and small string helpers shared by every unit.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "Translate.h"

namespace zintaro {

// Root of every error the program raises; the message is UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const { return FMessage; }

private:
    std::string FMessage;
};

#define ZINTARO_EXCEPTION(Name, Base)                            \
    class Name : public Base {                                   \
    public:                                                      \
        explicit Name(std::string Msg) : Base(std::move(Msg)) {} \
    }

ZINTARO_EXCEPTION(EAssertionFailed, Exception);
ZINTARO_EXCEPTION(EConvertError, Exception);
ZINTARO_EXCEPTION(EOutOfMemory, Exception);
ZINTARO_EXCEPTION(EOutOfResources, Exception);
ZINTARO_EXCEPTION(EInvalidGraphic, Exception);
ZINTARO_EXCEPTION(EInvalidGraphicOperation, Exception);
ZINTARO_EXCEPTION(EStreamError, Exception);
ZINTARO_EXCEPTION(EReadError, EStreamError);
ZINTARO_EXCEPTION(EWriteError, EStreamError);
ZINTARO_EXCEPTION(EFOpenError, EStreamError);
ZINTARO_EXCEPTION(EFCreateError, EStreamError);
ZINTARO_EXCEPTION(EInvalidOperation, Exception);
// Work stopped because it was asked to stop: never reported as an error.
ZINTARO_EXCEPTION(EAbort, Exception);

// Raises EAssertionFailed in every build; assertions are never compiled out.
inline void Assert(bool Cond, const char* Message)
{
    if (!Cond) throw EAssertionFailed(Message);
}

// Replaces the first "%s" of Fmt by Arg (the platform messages carry one).
std::string FormatS(const std::string& Fmt, const std::string& Arg);

// Platform messages, verbatim.
inline constexpr TText SFOpenError = N_("ファイル %s は開けません");
inline constexpr TText SFCreateError = N_("ファイル %s を作成できません");
inline constexpr TText SWriteError = N_("ストリームへの書き込みエラー");
inline constexpr TText SReadError = N_("ストリームの読み込みエラー");
inline constexpr TText SUnknownExtension = N_("拡張子 .%s の画像形式は処理できません");
inline constexpr TText SOutOfMemory = N_("メモリが不足しています");
inline constexpr TText SInvalidBitmap = N_("ビットマップ イメージが不正です");
inline constexpr TText SInvalidJPEG = N_("JPEG イメージが不正です");
inline constexpr TText SImageTooLarge = N_("イメージが大きすぎます");
inline constexpr TText SInvalidImageSize = N_("イメージのサイズが不正です");
inline constexpr TText SAssignError = N_("%s を代入できません");
inline constexpr TText SScanLine = N_("スキャン ラインのインデックスが範囲外です");
inline constexpr TText SInvalidPixelFormat = N_("ピクセル形式が不正です");

// The processors this process may run on now (its affinity mask, so a process pinned to one
// counts one): a second thread only pays where there are two.
int32_t UsableProcessors();

// Pixel memory of one image may not pass this; damaged headers must never make us
// allocate or touch gigabytes.
inline constexpr uint64_t MaxPixelBytes = uint64_t(1) << 30;

// Bytes of one row padded to 4 bytes; throws EOutOfResources if Width is absurd.
uint64_t CheckedStride(int64_t Width, int BitCount);
// Checks Width/Height/BitCount against MaxPixelBytes and returns the byte size of
// the pixel rows. Non-positive sizes raise EInvalidGraphic, oversized EOutOfResources.
uint64_t CheckedImageSize(int64_t Width, int64_t Height, int BitCount);
// A size a header claims, against the bytes that carry its pixels: false when Width x Height
// passes 4 megapixels (which any file may claim) and what FileBytes bytes can code at the
// format's densest, MaxPixelsPerByte pixels a byte. Readers refuse such files, so that a file
// costs memory and work in proportion to its bytes.
bool BytesCanHoldPixels(int64_t Width, int64_t Height, uint64_t FileBytes, uint64_t MaxPixelsPerByte);

}  // namespace zintaro
