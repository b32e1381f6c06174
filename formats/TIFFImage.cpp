#include "TIFFImage.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Formats.h"

namespace zintaro {

namespace {

constexpr const char* SInvalidTIFF = "TIFF イメージが不正です";
// A bilevel page coded by CCITT Group 4 spends about one bit on a blank row: a blank A4 page
// at 1200 dpi packs some 80000 pixels into a byte. More than 2^17 does not come from a file.
constexpr uint64_t MaxPixelsPerByte = uint64_t(1) << 17;

// The file's bytes as libtiff reads them, and the first error it reported.
struct TTiffSource {
    const std::vector<uint8_t>& Data;
    uint64_t Position = 0;
    std::string Error;
};

// libtiff's callbacks: plain C, never throwing. Errors are kept for the exception raised once
// libtiff has returned; warnings (odd but readable files) are dropped instead of printed.
tmsize_t ReadProc(thandle_t Handle, void* Buffer, tmsize_t Size)
{
    auto& s = *static_cast<TTiffSource*>(Handle);
    if (Size <= 0 || s.Position >= s.Data.size()) return 0;
    const size_t n = size_t(std::min<uint64_t>(uint64_t(Size), s.Data.size() - s.Position));
    std::memcpy(Buffer, s.Data.data() + s.Position, n);
    s.Position += n;
    return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence)
{
    auto& s = *static_cast<TTiffSource*>(Handle);
    const uint64_t base = Whence == SEEK_CUR ? s.Position : Whence == SEEK_END ? s.Data.size() : 0;
    if (Offset > UINT64_MAX - base) return toff_t(-1);
    s.Position = base + Offset;
    return s.Position;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t Handle)
{
    return static_cast<TTiffSource*>(Handle)->Data.size();
}

// The bytes are in memory already: libtiff reads them in place as from a mapped file.
int MapProc(thandle_t Handle, void** Base, toff_t* Size)
{
    auto& s = *static_cast<TTiffSource*>(Handle);
    *Base = const_cast<uint8_t*>(s.Data.data());
    *Size = s.Data.size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* User, const char*, const char* Format, va_list Args)
{
    auto& s = *static_cast<TTiffSource*>(User);
    if (s.Error.empty()) {
        char Text[512];
        std::vsnprintf(Text, sizeof Text, Format, Args);
        s.Error = Text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

[[noreturn]] void InvalidTIFF(const std::string& Detail)
{
    throw EInvalidGraphic(std::string(SInvalidTIFF) + " (" + (Detail.empty() ? "読み込めません" : Detail) +
                          ")");
}

struct TTiffClose {
    void operator()(TIFF* Tiff) const { TIFFClose(Tiff); }
};

// libtiff gives premultiplied colour for every kind of alpha; the bitmap holds it straight.
inline uint8_t Unpremultiply(uint32_t Colour, uint32_t Alpha)
{
    return Alpha == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (Colour * 255 + Alpha / 2) / Alpha));
}

// Rows of the page read at a time: whole strips or rows of tiles, about 256 rows, so that
// only a band of libtiff's 32-bit raster is held beside the bitmap. A page stored in another
// order than top down, left to right is read whole, as libtiff turns it only that way.
uint32_t BandRows(TIFF* Tiff, uint32_t Height)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_ORIENTATION, &orientation);
    uint32_t unit = 0;
    if (TIFFIsTiled(Tiff))
        TIFFGetField(Tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(Tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    if (orientation != ORIENTATION_TOPLEFT || unit == 0 || unit >= Height) return Height;
    return std::min(Height, unit * std::max<uint32_t>(1, 256 / unit));
}

}  // namespace

void TTIFFImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    TTiffSource source{Data, 0, {}};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw EOutOfMemory(SOutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    // No single buffer of libtiff may pass the limit of one image.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(MaxPixelBytes));
    std::unique_ptr<TIFF, TTiffClose> tiff(TIFFClientOpenExt("TIFF", "r", &source, ReadProc, WriteProc,
                                                             SeekProc, CloseProc, SizeProc, MapProc,
                                                             UnmapProc, options.get()));
    if (!tiff) InvalidTIFF(source.Error);

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        InvalidTIFF("サイズがありません");

    // Setting up the RGBA interface reads the page's layout only; nothing image-sized yet.
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tiff.get(), message) || !TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
        InvalidTIFF(message[0] ? message : source.Error);
    struct TEnd {
        TIFFRGBAImage& Image;
        ~TEnd() { TIFFRGBAImageEnd(&Image); }
    } end{image};
    const bool alpha = image.alpha != 0;
    CheckPictureSize(width, height, Data.size(), MaxPixelsPerByte, alpha);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const uint32_t band = BandRows(tiff.get(), height);
    // Not cleared: memory is touched only as libtiff fills it from the file's data.
    const auto raster = std::make_unique_for_overwrite<uint32_t[]>(size_t(width) * band);

    Target.SetPixelFormat(pf24bit);
    Target.SetSize(int(width), int(height));
    if (alpha) MakeMask(Mask, int(width), int(height));
    for (uint32_t top = 0; top < height; top += band) {
        const uint32_t rows = std::min(band, height - top);
        image.row_offset = int(top);
        if (!TIFFRGBAImageGet(&image, raster.get(), width, rows)) InvalidTIFF(source.Error);
        for (uint32_t y = 0; y < rows; ++y) {
            const uint32_t* s = raster.get() + size_t(y) * width;
            auto* d = static_cast<uint8_t*>(Target.ScanLineToWriteInOrder(int(top + y)));
            auto* m = alpha ? static_cast<uint8_t*>(Mask.ScanLineToWriteInOrder(int(top + y))) : nullptr;
            for (uint32_t x = 0; x < width; ++x, d += 3) {
                const uint32_t p = s[x];
                if (m) {
                    const uint32_t a = TIFFGetA(p);
                    d[0] = Unpremultiply(TIFFGetB(p), a), d[1] = Unpremultiply(TIFFGetG(p), a),
                    d[2] = Unpremultiply(TIFFGetR(p), a);
                    m[x] = uint8_t(255 - a);
                } else {
                    d[0] = uint8_t(TIFFGetB(p)), d[1] = uint8_t(TIFFGetG(p)), d[2] = uint8_t(TIFFGetR(p));
                }
            }
        }
    }
}

}  // namespace zintaro
