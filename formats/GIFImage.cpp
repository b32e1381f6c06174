#include "GIFImage.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Formats.h"

namespace zintaro {

namespace {

constexpr TText SInvalidGIF = N_("GIF イメージが不正です");
// An LZW code of b bits names a string of fewer than 2^b pixels, so a byte carries at most
// 8 * 4096 / 12 pixels (12-bit codes of strings 4096 long).
constexpr uint64_t MaxPixelsPerByte = 8 * 4096 / 12;

[[noreturn]] void InvalidGIF(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr(SInvalidGIF)) + " (" + (Detail ? Detail : Tr("読み込めません")) +
                          ")");
}

struct TGifSource {
    const std::vector<uint8_t>& Data;
    size_t Position = 0;
};

// giflib's input: plain C, never throwing; a short count tells it the data has ended.
int ReadProc(GifFileType* Gif, GifByteType* Buffer, int Size)
{
    auto& s = *static_cast<TGifSource*>(Gif->UserData);
    const size_t n = Size > 0 ? std::min(size_t(Size), s.Data.size() - s.Position) : 0;
    if (n == 0) return 0;  // no bytes left (or none at all: Data may have no storage)
    std::memcpy(Buffer, s.Data.data() + s.Position, n);
    s.Position += n;
    return int(n);
}

struct TGifClose {
    void operator()(GifFileType* Gif) const
    {
        int Error = 0;
        DGifCloseFile(Gif, &Error);
    }
};

// The frame's colour Index as B, G, R; an index past the colour map shows black.
void PutColour(uint8_t* Dest, const ColorMapObject& Colours, int Index)
{
    if (Index >= Colours.ColorCount) {
        Dest[0] = Dest[1] = Dest[2] = 0;
        return;
    }
    const GifColorType& c = Colours.Colors[Index];
    Dest[0] = c.Blue, Dest[1] = c.Green, Dest[2] = c.Red;
}

}  // namespace

void TGIFImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    TGifSource source{Data, 0};
    int error = 0;
    std::unique_ptr<GifFileType, TGifClose> gif(DGifOpen(&source, ReadProc, &error));
    if (!gif) InvalidGIF(GifErrorString(error));
    GifFileType* g = gif.get();

    // Extensions up to the first image; its graphic control block names the transparent colour.
    int transparent = -1;
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != IMAGE_DESC_RECORD_TYPE;) {
        if (DGifGetRecordType(g, &record) == GIF_ERROR) InvalidGIF(GifErrorString(g->Error));
        if (record == TERMINATE_RECORD_TYPE) InvalidGIF(Tr("画像がありません"));
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(g, &code, &block) == GIF_ERROR) InvalidGIF(GifErrorString(g->Error));
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparent = block[1] & 1 ? block[4] : -1;
        while (block)
            if (DGifGetExtensionNext(g, &block) == GIF_ERROR) InvalidGIF(GifErrorString(g->Error));
    }
    if (DGifGetImageDesc(g) == GIF_ERROR) InvalidGIF(GifErrorString(g->Error));

    const GifImageDesc frame = g->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : g->SColorMap;
    if (!colours) InvalidGIF(Tr("カラーマップがありません"));
    const int width = std::max(g->SWidth, frame.Left + frame.Width);
    const int height = std::max(g->SHeight, frame.Top + frame.Height);
    const bool masked =
        transparent >= 0 || frame.Left > 0 || frame.Top > 0 || frame.Width < width || frame.Height < height;
    CheckPictureSize(width, height, Data.size(), MaxPixelsPerByte, masked);

    // The screen first: its background colour, transparent.
    uint8_t background[3] = {0, 0, 0};
    if (g->SColorMap) PutColour(background, *g->SColorMap, g->SBackGroundColor);
    Target.SetPixelFormat(pf24bit);
    Target.SetSize(width, height);
    if (masked) MakeMask(Mask, width, height);
    for (int y = 0; y < height; ++y) {
        auto* d = static_cast<uint8_t*>(Target.ScanLineToWriteInOrder(y));
        for (int x = 0; x < width; ++x) std::memcpy(d + 3 * x, background, 3);
        if (masked) std::memset(Mask.ScanLineToWriteInOrder(y), 255, size_t(width));
    }

    // Then the frame's rows, in the order the file holds them (four passes when interlaced).
    std::vector<GifPixelType> line(size_t(std::max(frame.Width, 1)));
    const int firstRow[4] = {0, 4, 2, 1}, rowStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = frame.Interlace ? firstRow[pass] : 0; y < frame.Height;
             y += frame.Interlace ? rowStep[pass] : 1) {
            if (DGifGetLine(g, line.data(), frame.Width) == GIF_ERROR) InvalidGIF(GifErrorString(g->Error));
            auto* d = static_cast<uint8_t*>(Target.ScanLine(frame.Top + y)) + 3 * frame.Left;
            auto* m = masked ? static_cast<uint8_t*>(Mask.ScanLine(frame.Top + y)) + frame.Left : nullptr;
            for (int x = 0; x < frame.Width; ++x) {
                if (line[x] == transparent) continue;
                PutColour(d + 3 * x, *colours, line[x]);
                if (m) m[x] = 0;
            }
        }
}

}  // namespace zintaro
