#include "TIFFImage.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Formats.h"
#include "JpegOrientation.h"
#include "OrientedRows.h"

namespace zintaro {

namespace {

constexpr TText SInvalidTIFF = N_("TIFF イメージが不正です");
// A bilevel page coded by CCITT Group 4 spends about one bit on a blank row: a blank A4 page
// at 1200 dpi packs some 80000 pixels into a byte. More than 2^17 does not come from a file.
constexpr uint64_t MaxPixelsPerByte = uint64_t(1) << 17;

// The file's bytes as libtiff reads them, and the first error it reported.
struct TTiffSource {
    const std::vector<uint8_t>& Data;
    uint64_t Position = 0;
    std::string Error;
    std::string EndedEarly;  // a codec's warning that its data ended before the page's rows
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

// Warnings are dropped, but for the one that says a codec's data ended before the rows it
// was to give (libjpeg's "premature end", the fax decoders' "Premature EOF"): the codec then
// fills the rest with grey or white, and a page with such a hole is damaged.
int OnWarning(TIFF*, void* User, const char*, const char* Format, va_list Args)
{
    auto& s = *static_cast<TTiffSource*>(User);
    char Text[512];
    std::vsnprintf(Text, sizeof Text, Format, Args);
    if (s.EndedEarly.empty() && std::strstr(Text, "remature")) s.EndedEarly = Text;
    return 1;
}

[[noreturn]] void InvalidTIFF(const std::string& Detail)
{
    throw EInvalidGraphic(std::string(Tr(SInvalidTIFF)) + " (" +
                          (Detail.empty() ? Tr("読み込めません") : Detail) + ")");
}

struct TTiffClose {
    void operator()(TIFF* Tiff) const { TIFFClose(Tiff); }
};

inline uint8_t Unpremultiply(uint32_t Colour, uint32_t Alpha)
{
    return Alpha == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (Colour * 255 + Alpha / 2) / Alpha));
}

// Rows read at a time: about 256, in whole rows of tiles where the page is tiled, so that
// only a band of libtiff's 32-bit raster and of the decoded samples is held beside the bitmap.
uint32_t BandRows(TIFF* Tiff, uint32_t Height, bool WholeStrips)
{
    uint32_t unit = 1;
    if (TIFFIsTiled(Tiff))
        TIFFGetField(Tiff, TIFFTAG_TILELENGTH, &unit);
    else if (WholeStrips)
        TIFFGetFieldDefaulted(Tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit >= Height) return Height;
    return std::min(Height, unit * std::max<uint32_t>(1, 256 / unit));
}

// 16-bit CMYK, which libtiff's RGBA interface does not take: inks as libtiff turns 8-bit
// ones into colour (0 = no ink), at full precision.
void CmykRowToRgba(const uint8_t* Raw, uint32_t* Out, uint32_t Width, uint16_t Samples)
{
    constexpr uint64_t Full = 65535;
    for (uint32_t x = 0; x < Width; ++x, Raw += 2 * Samples) {
        uint16_t ink[4];
        std::memcpy(ink, Raw, sizeof ink);
        const uint64_t paper = Full - ink[3];
        auto colour = [&](uint16_t Ink) {
            return uint32_t(((Full - Ink) * paper * 255 + Full * Full / 2) / (Full * Full));
        };
        Out[x] = colour(ink[0]) | colour(ink[1]) << 8 | colour(ink[2]) << 16 | 0xFF000000u;
    }
}

// Decoded samples of a band of rows, as the file stores them (contiguous samples): strips
// through libtiff's scanline reading, which goes on where the last row left off (so a page in
// one strip is decoded once, a band at a time), tiles a row of tiles at a time.
class TRawRows {
public:
    TRawRows(TIFF* Tiff, TTiffSource& Source, uint32_t Width, uint32_t Band) : FTiff(Tiff), FSource(Source)
    {
        FRowBytes = size_t(TIFFScanlineSize64(Tiff));
        if (TIFFIsTiled(Tiff)) {
            TIFFGetField(Tiff, TIFFTAG_TILEWIDTH, &FTileWidth);
            TIFFGetField(Tiff, TIFFTAG_TILELENGTH, &FTileLength);
            FTileRowBytes = size_t(TIFFTileRowSize64(Tiff));
            if (FTileWidth == 0 || FTileLength == 0 || FTileRowBytes == 0)
                InvalidTIFF(Tr("タイルのサイズが不正です"));
            FTile.resize(size_t(TIFFTileSize64(Tiff)));
        }
        if (FRowBytes == 0) InvalidTIFF(Tr("行のサイズが不正です"));
        FWidth = Width;
        FRows.resize(FRowBytes * Band);
    }
    // libtiff's buffers for a band: the rows and a tile.
    static uint64_t Bytes(TIFF* Tiff, uint32_t Band)
    {
        return uint64_t(TIFFScanlineSize64(Tiff)) * Band +
               (TIFFIsTiled(Tiff) ? uint64_t(TIFFTileSize64(Tiff)) : 0);
    }
    // Rows Top to Top + Count - 1 of the page; a read error raises with what libtiff said.
    const uint8_t* Read(uint32_t Top, uint32_t Count)
    {
        if (!FTileWidth) {
            for (uint32_t y = 0; y < Count; ++y)
                if (TIFFReadScanline(FTiff, FRows.data() + y * FRowBytes, Top + y, 0) < 0)
                    Failed(false, TIFFComputeStrip(FTiff, Top + y, 0));
            return FRows.data();
        }
        for (uint32_t ty = Top; ty < Top + Count; ty += FTileLength)
            for (uint32_t tx = 0; tx < FWidth; tx += FTileWidth) {
                if (TIFFReadTile(FTiff, FTile.data(), tx, ty, 0, 0) < 0)
                    Failed(true, TIFFComputeTile(FTiff, tx, ty, 0, 0));
                // Tile widths are multiples of 16 pixels: whole bytes at any depth.
                const size_t at = FTileRowBytes / FTileWidth * tx;
                const size_t bytes = std::min(FTileRowBytes, FRowBytes - at);
                for (uint32_t y = ty; y < std::min(Top + Count, ty + FTileLength); ++y)
                    std::memcpy(FRows.data() + (y - Top) * FRowBytes + at,
                                FTile.data() + (y - ty) * FTileRowBytes, bytes);
            }
        return FRows.data();
    }

private:
    // What libtiff said about a strip or tile it could not read; where it said nothing, that
    // its data lies past the end of the file, or that it does not read.
    [[noreturn]] void Failed(bool Tile, uint32_t Index)
    {
        if (!FSource.Error.empty()) InvalidTIFF(FSource.Error);
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(FTiff, Index, &error),
                       bytes = TIFFGetStrileByteCountWithErr(FTiff, Index, &error);
        const bool outside = !error && (offset > FSource.Data.size() || bytes > FSource.Data.size() - offset);
        const char* Text = Tile ? outside ? Tr("タイル %s のデータがファイルの終わりを越えています")
                                          : Tr("タイル %s を読み込めません")
                           : outside ? Tr("ストリップ %s のデータがファイルの終わりを越えています")
                                     : Tr("ストリップ %s を読み込めません");
        InvalidTIFF(FormatS(Text, std::to_string(Index)));
    }

    TIFF* FTiff;
    TTiffSource& FSource;
    uint32_t FWidth = 0, FTileWidth = 0, FTileLength = 0;
    size_t FRowBytes = 0, FTileRowBytes = 0;
    std::vector<uint8_t> FRows, FTile;
};

}  // namespace

void TTIFFImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    TTiffSource source{Data, 0, {}, {}};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw EOutOfMemory(Tr(SOutOfMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
    // No single buffer of libtiff may pass the limit of one image.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(MaxPixelBytes));
    std::unique_ptr<TIFF, TTiffClose> tiff(TIFFClientOpenExt("TIFF", "r", &source, ReadProc, WriteProc,
                                                             SeekProc, CloseProc, SizeProc, MapProc,
                                                             UnmapProc, options.get()));
    if (!tiff) InvalidTIFF(source.Error);
    TIFF* t = tiff.get();

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        InvalidTIFF(Tr("サイズがありません"));
    uint16_t orientation = ORIENTATION_TOPLEFT, photometric = 0, bits = 1, samples = 1,
             planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);

    // libtiff premultiplies unassociated alpha of colour pages in 8 bits, losing colour where
    // alpha is low (grey it hands over as stored). Marked associated, every page comes as
    // stored, and only colour the file stores premultiplied is divided by its alpha here.
    uint16_t extraCount = 0, *extraTypes = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool straight = extraCount >= 1 && extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
    if (straight) {
        std::vector<uint16_t> types(extraTypes, extraTypes + extraCount);
        types[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extraCount, types.data());
    }

    // Setting up the RGBA interface reads the page's layout only; nothing image-sized yet.
    const bool cmyk16 = photometric == PHOTOMETRIC_SEPARATED && bits == 16 && samples >= 4 &&
                        planar == PLANARCONFIG_CONTIG && inks == INKSET_CMYK;
    char message[1024] = "";
    TIFFRGBAImage image{};
    if (!cmyk16 && (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&image, t, 1, message)))
        InvalidTIFF(message[0] ? message : source.Error);
    struct TEnd {
        TIFFRGBAImage* Image;
        ~TEnd()
        {
            if (Image) TIFFRGBAImageEnd(Image);
        }
    } end{cmyk16 ? nullptr : &image};
    const bool alpha = !cmyk16 && image.alpha != 0;
    const bool premultiplied = alpha && !straight;

    // Decoded samples are read a band at a time and turned into colour by libtiff's converter
    // for the layout, except where the samples of a row are not side by side (planes, or
    // subsampled colour that libjpeg does not expand): there libtiff reads the band itself.
    uint16_t subX = 1, subY = 1;
    if (!cmyk16 && image.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY);
    const bool raw = cmyk16 || (image.isContig && subX == 1 && subY == 1);
    const uint32_t band = BandRows(t, height, !raw);
    // Every buffer of the open against the size guard: the bitmap and mask, a band of
    // libtiff's raster, and the band of samples or the strips or tiles libtiff reads whole.
    uint64_t buffers = uint64_t(width) * band * 4;
    if (raw)
        buffers += TRawRows::Bytes(t, band);
    else
        buffers += uint64_t(TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t)) *
                   (image.isContig ? 1 : samples);
    CheckPictureSize(width, height, Data.size(), MaxPixelsPerByte, alpha, buffers);

    // The raster comes as stored, row after row; the bitmap shows it as the orientation says.
    image.req_orientation = image.orientation;
    const TOrientation shown = OrientationTransform(orientation);
    // Not cleared: memory is touched only as libtiff fills it from the file's data.
    const auto raster = std::make_unique_for_overwrite<uint32_t[]>(size_t(width) * band);
    std::unique_ptr<TRawRows> rawRows;
    if (raw) rawRows = std::make_unique<TRawRows>(t, source, width, band);
    TOrientedRows rows, maskRows;
    Target.SetPixelFormat(pf24bit);
    rows.Start(Target, width, height, shown);
    if (alpha) {
        MakeMask(Mask, int(width), int(height));
        maskRows.Start(Mask, width, height, shown);
    }
    for (uint32_t top = 0; top < height; top += band) {
        const uint32_t count = std::min(band, height - top);
        if (raw) {
            const uint8_t* samplesOfBand = rawRows->Read(top, count);
            const size_t rowBytes = size_t(TIFFScanlineSize64(t));
            if (cmyk16)
                for (uint32_t y = 0; y < count; ++y)
                    CmykRowToRgba(samplesOfBand + y * rowBytes, raster.get() + size_t(y) * width, width,
                                  samples);
            else
                image.put.contig(&image, raster.get(), 0, 0, width, count, 0, 0,
                                 const_cast<uint8_t*>(samplesOfBand));
        } else {
            image.row_offset = int(top);
            if (!TIFFRGBAImageGet(&image, raster.get(), width, count)) InvalidTIFF(source.Error);
        }
        if (!source.EndedEarly.empty()) InvalidTIFF(source.EndedEarly);
        for (uint32_t first = 0; first < count; first += rows.Batch()) {
            const uint32_t n = std::min(rows.Batch(), count - first);
            for (uint32_t y = first; y < first + n; ++y) {
                const uint32_t* s = raster.get() + size_t(y) * width;
                uint8_t* d = rows.Row(top + y);
                uint8_t* m = alpha ? maskRows.Row(top + y) : nullptr;
                if (premultiplied)
                    for (uint32_t x = 0; x < width; ++x, d += 3) {
                        const uint32_t p = s[x], a = TIFFGetA(p);
                        d[0] = Unpremultiply(TIFFGetB(p), a), d[1] = Unpremultiply(TIFFGetG(p), a),
                        d[2] = Unpremultiply(TIFFGetR(p), a);
                    }
                else
                    for (uint32_t x = 0; x < width; ++x, d += 3) {
                        const uint32_t p = s[x];
                        d[0] = uint8_t(TIFFGetB(p)), d[1] = uint8_t(TIFFGetG(p)), d[2] = uint8_t(TIFFGetR(p));
                    }
                if (m)
                    for (uint32_t x = 0; x < width; ++x) m[x] = uint8_t(255 - TIFFGetA(s[x]));
            }
            rows.Done(top + first, n);
            if (alpha) maskRows.Done(top + first, n);
        }
    }
}

}  // namespace zintaro
