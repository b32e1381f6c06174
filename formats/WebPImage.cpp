#include "WebPImage.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Formats.h"

namespace zintaro {

namespace {

constexpr TText SInvalidWebP = N_("WebP イメージが不正です");
// A lossless picture of few colours codes a pixel in a fraction of a bit: libwebp's encoder
// gives about 25000 pixels a byte for one colour. Five times that is more than a file makes.
constexpr uint64_t MaxPixelsPerByte = uint64_t(1) << 17;

[[noreturn]] void InvalidWebP(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr(SInvalidWebP)) + " (" + Detail + ")");
}

const char* StatusText(VP8StatusCode Status)
{
    switch (Status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return Tr("メモリが不足しています");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return Tr("対応していない機能です");
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return Tr("データが途中で終わっています");
        default:
            return Tr("データが壊れています");
    }
}

// BGRA rows (Stride bytes apart) into the 24-bit bitmap and, when WithMask, into the mask as
// 255 minus alpha.
void StoreBgra(const uint8_t* Pixels, int Stride, int Width, int Height, bool WithMask, TBitmap& Target,
               TBitmap& Mask)
{
    for (int y = 0; y < Height; ++y) {
        const uint8_t* s = Pixels + size_t(y) * size_t(Stride);
        auto* d = static_cast<uint8_t*>(Target.ScanLineToWriteInOrder(y));
        auto* m = WithMask ? static_cast<uint8_t*>(Mask.ScanLineToWriteInOrder(y)) : nullptr;
        for (int x = 0; x < Width; ++x, s += 4, d += 3) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            if (m) m[x] = uint8_t(255 - s[3]);
        }
    }
}

// The bitmap's rows as one block a decoder can fill: the top row, with Step the distance to
// the next (negative where rows are stored bottom-up); null when they are not evenly spaced.
// Every row is taken as written by the decoder.
uint8_t* RowBlock(TBitmap& Bitmap, ptrdiff_t& Step)
{
    const int height = Bitmap.GetHeight();
    auto* top = static_cast<uint8_t*>(Bitmap.ScanLineToWrite(0));
    Step = height > 1 ? static_cast<uint8_t*>(Bitmap.ScanLineToWrite(1)) - top
                      : ptrdiff_t(CheckedStride(Bitmap.GetWidth(), 24));
    for (int y = 2; y < height; ++y)
        if (static_cast<uint8_t*>(Bitmap.ScanLineToWrite(y)) != top + y * Step) return nullptr;
    return top;
}

struct TAnimDecoderFree {
    void operator()(WebPAnimDecoder* Decoder) const { WebPAnimDecoderDelete(Decoder); }
};

// The first frame of an animation, composed on the canvas as a player shows it at the start.
void DecodeFirstFrame(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) InvalidWebP(Tr("ライブラリを初期化できません"));
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{Data.data(), Data.size()};
    std::unique_ptr<WebPAnimDecoder, TAnimDecoderFree> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) InvalidWebP(Tr("アニメーションが壊れています"));
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0 ||
        !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        InvalidWebP(Tr("最初のフレームが壊れています"));
    const int width = int(info.canvas_width), height = int(info.canvas_height);
    // Where the frame leaves the canvas uncovered it is transparent, whatever the file says.
    bool transparent = false;
    for (size_t i = 3; i < size_t(width) * size_t(height) * 4 && !transparent; i += 4)
        transparent = canvas[i] != 255;
    Target.SetPixelFormat(pf24bit);
    Target.SetSize(width, height);
    if (transparent) TDecodedGraphic::MakeMask(Mask, width, height);
    StoreBgra(canvas, width * 4, width, height, transparent, Target, Mask);
}

}  // namespace

void TWebPImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(Data.data(), Data.size(), &features);
    if (status != VP8_STATUS_OK) InvalidWebP(StatusText(status));
    // An animation's canvas may show transparent where its first frame leaves it uncovered;
    // libwebp's animation decoder holds two canvases of 4 bytes a pixel beside the bitmap.
    const uint64_t canvases = features.has_animation ? uint64_t(std::max(features.width, 0)) *
                                                           uint64_t(std::max(features.height, 0)) * 8
                                                     : 0;
    CheckPictureSize(features.width, features.height, Data.size(), MaxPixelsPerByte,
                     features.has_alpha || features.has_animation, canvases);
    if (features.has_animation) {
        DecodeFirstFrame(Data, Target, Mask);
        return;
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) InvalidWebP(Tr("ライブラリを初期化できません"));
    const int width = features.width, height = features.height;
    Target.SetPixelFormat(pf24bit);
    Target.SetSize(width, height);
    // An opaque picture goes straight into the bitmap's rows (B, G, R as the bitmap holds
    // them), saving a copy of the image; alpha goes through libwebp's buffer to be split off.
    ptrdiff_t step = 0;
    uint8_t* rows = features.has_alpha ? nullptr : RowBlock(Target, step);
    config.output.colorspace = features.has_alpha ? MODE_BGRA : MODE_BGR;
    if (rows) {
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = rows;
        config.output.u.RGBA.stride = int(step);
        config.output.u.RGBA.size = size_t(std::abs(step)) * size_t(height - 1) + size_t(width) * 3;
    }
    struct TFreeOutput {
        WebPDecBuffer& Buffer;
        ~TFreeOutput() { WebPFreeDecBuffer(&Buffer); }
    } freeOutput{config.output};
    const VP8StatusCode decoded = WebPDecode(Data.data(), Data.size(), &config);
    if (decoded != VP8_STATUS_OK) InvalidWebP(StatusText(decoded));
    if (rows) return;

    const WebPRGBABuffer& out = config.output.u.RGBA;
    if (features.has_alpha) {
        MakeMask(Mask, width, height);
        StoreBgra(out.rgba, out.stride, width, height, true, Target, Mask);
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(Target.ScanLineToWriteInOrder(y), out.rgba + size_t(y) * size_t(out.stride),
                    size_t(width) * 3);
}

}  // namespace zintaro
