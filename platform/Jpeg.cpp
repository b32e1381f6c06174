#include "Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// clang-format off: jpeglib.h needs stdio's FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include "JpegOrientation.h"
#include "OrientedRows.h"

namespace zintaro {

namespace {

// Progressive files may carry any number of scans; each one costs a pass over the whole
// coefficient buffer, so a file with thousands of them is an attack, not a picture.
constexpr int MaxScans = 1000;

// Arithmetic coding spends almost nothing on a blank area (a white 8000 x 8000 picture
// takes ten bytes of scan data), and its decoder fills data that ends early with zeros
// without a word, so a fragment cannot be told from such a picture. Either way the image
// must be paid for by the file's bytes: photographs and flat drawings alike stay far below
// this many pixels for each byte of scan data.
constexpr uint64_t MaxArithPixelsPerByte = uint64_t(1) << 17;
// A Huffman code is at least a bit long, and every block of 64 samples of a component in a
// scan takes one: a byte of scan data holds at most 512 pixels of a grey picture (fewer in
// colour). Twice that is more than any file holds, and a fragment of a few bytes under a
// large header is refused before its image is allocated.
constexpr uint64_t MaxHuffmanPixelsPerByte = 1024;

// libjpeg's error handler: keep the message and jump back to the decoder's frame, so that
// no C++ exception ever passes through libjpeg.
struct TJpegErrorManager {
    jpeg_error_mgr Pub;
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    const TCancelFlag* Cancel;  // polled by the progress monitor; null when nobody stops us
    bool Cancelled;
    bool Strict;  // every warning about the data is an error (an optional copy of the picture)
    bool Ended;   // the file ended before its end marker
};

void ErrorExit(j_common_ptr Info)
{
    auto* err = reinterpret_cast<TJpegErrorManager*>(Info->err);
    (*Info->err->format_message)(Info, err->Message);
    std::longjmp(err->Jump, 1);
}

void EmitMessage(j_common_ptr Info, int Level)
{
    // Compressed data that ends early (the file, or the scan at a marker) is decoded by
    // libjpeg with filler in place of the rest. A file cut near its end (a camera file not
    // fully copied) still opens that way, its missing rows plain to see; data that ends
    // before half the image's rows of its first scan is a fragment, refused at once so that
    // it never costs the work and memory of a whole image of filler. A progressive file
    // whose scan data runs out (the decoder then meets the end of the file while it still
    // needs data) is refused too: its first scan already covers the whole image, so it would
    // show the whole picture blurred with nothing to tell it. Other warnings (stray bytes
    // between markers, common in camera files) pass.
    const int code = Info->err->msg_code;
    auto* err = reinterpret_cast<TJpegErrorManager*>(Info->err);
    if (Level < 0 && err->Strict) ErrorExit(Info);
    if (Level >= 0 || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER)) return;
    if (code == JWRN_JPEG_EOF) err->Ended = true;
    auto* d = reinterpret_cast<j_decompress_ptr>(Info);
    // The arithmetic decoder reads ahead to the next marker and never warns on meeting one,
    // so a progressive file that ends before its end marker may be cut inside any scan.
    if (code == JWRN_JPEG_EOF && d->progressive_mode && d->arith_code) ErrorExit(Info);
    if (code == JWRN_HIT_MARKER && err->Ended && d->progressive_mode) {
        Info->err->msg_code = JWRN_JPEG_EOF;  // named for what happened: the file ended
        ErrorExit(Info);
    }
    if (d->total_iMCU_rows == 0 ||
        (d->input_scan_number <= 1 && uint64_t(d->input_iMCU_row) * 2 < d->total_iMCU_rows))
        ErrorExit(Info);
}

void ProgressMonitor(j_common_ptr Info)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(Info);
    // libjpeg calls this between rows, and also while it reads the scans of a progressive
    // file before any row comes out: the one place where a stop request is seen in time.
    auto* err = reinterpret_cast<TJpegErrorManager*>(Info->err);
    if (err->Cancel && err->Cancel->load(std::memory_order_relaxed)) {
        err->Cancelled = true;
        std::longjmp(err->Jump, 1);
    }
    if (d->is_decompressor && d->input_scan_number > MaxScans) {
        std::snprintf(reinterpret_cast<TJpegErrorManager*>(Info->err)->Message, JMSG_LENGTH_MAX,
                      "too many scans (more than %d)", MaxScans);
        std::longjmp(reinterpret_cast<TJpegErrorManager*>(Info->err)->Jump, 1);
    }
}

struct TDecompressor {
    jpeg_decompress_struct Info;
    TJpegErrorManager Err;
    TDecompressor()
    {
        std::memset(&Info, 0, sizeof Info);  // a failed create leaves nothing to destroy
        Info.err = jpeg_std_error(&Err.Pub);
        Err.Pub.error_exit = ErrorExit;
        Err.Pub.emit_message = EmitMessage;
        Err.Message[0] = 0;
        Err.Cancel = nullptr;
        Err.Cancelled = false;
        Err.Strict = false;
        Err.Ended = false;
        Err.Progress = {};
        Err.Progress.progress_monitor = ProgressMonitor;
    }
    ~TDecompressor() { jpeg_destroy_decompress(&Info); }
};

// The bytes of entropy-coded data in the scans of the JPEG file at Data: what follows each
// scan header up to the next marker that is no restart marker. One pass over the bytes.
uint64_t EntropyCodedBytes(const uint8_t* Data, size_t Size)
{
    uint64_t total = 0;
    size_t i = 2;  // after the start of image
    while (i + 1 < Size) {
        const uint8_t m = Data[i + 1];
        if (Data[i] != 0xFF || m == 0xFF) {  // stray bytes or fill before a marker
            ++i;
            continue;
        }
        if (m == 0xD9) break;                         // end of image
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (i + 3 >= Size) break;
        i += 2 + size_t(Data[i + 2] << 8 | Data[i + 3]);
        if (m != 0xDA) continue;
        const size_t start = std::min(i, Size);
        for (i = start; i < Size;) {
            const auto* ff = static_cast<const uint8_t*>(std::memchr(Data + i, 0xFF, Size - i));
            if (!ff) {
                i = Size;
                break;
            }
            i = size_t(ff - Data);
            if (i + 1 >= Size) break;
            const uint8_t next = Data[i + 1];
            if (next != 0 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
            i += next == 0xFF ? 1 : 2;
        }
        total += std::min(i, Size) - start;
    }
    return total;
}

inline uint8_t Mul255(unsigned A, unsigned B)
{
    return uint8_t((A * B + 127) / 255);
}

// CMYK to B,G,R. The inks are read as Adobe's writers store them, inverted (0 = full ink):
// they mark their files with an APP14 segment, but four-channel JPEG files without it are
// written that way too, and other readers take them so.
void CmykToBgr(const uint8_t* Src, uint8_t* Dst, unsigned Width)
{
    for (unsigned x = 0; x < Width; ++x, Src += 4, Dst += 3) {
        const unsigned c = Src[0], m = Src[1], y = Src[2], k = Src[3];
        Dst[0] = Mul255(y, k);
        Dst[1] = Mul255(m, k);
        Dst[2] = Mul255(c, k);
    }
}

// A decode for a preview: the box the picture is shown in, and the stop flag.
struct TJpegPreview {
    int32_t BoxWidth, BoxHeight;
    const TCancelFlag* Cancel;
};

// The largest of libjpeg's reductions (1/8, 1/4, 1/2) whose output still covers the picture's
// size in the preview box; 1 when none does.
unsigned PreviewScaleDenom(unsigned Width, unsigned Height, const TJpegPreview& Preview)
{
    const TPreviewSize Fit = FitPreview(int32_t(Width), int32_t(Height), Preview.BoxWidth, Preview.BoxHeight);
    for (unsigned denom : {8u, 4u, 2u})
        if ((Width + denom - 1) / denom >= unsigned(Fit.Width) &&
            (Height + denom - 1) / denom >= unsigned(Fit.Height))
            return denom;
    return 1;
}

// Decodes the JPEG data at Data into Out: pf24bit, turned upright by Orientation. With
// Preview, at the reduced scale that suits its box, stopping when its flag is set. Strict
// refuses data that libjpeg would decode with filler or skipped bytes.
void DecodeJpeg(const uint8_t* Data, size_t Size, TOrientation orientation, TBitmap& Out, TGraphic& Owner,
                const TJpegPreview* Preview = nullptr, bool Strict = false)
{
    TDecompressor d;
    std::vector<uint8_t> cmykRow;
    TOrientedRows rows;  // before the jump point: its buffers are freed on every way out
    d.Err.Cancel = Preview ? Preview->Cancel : nullptr;
    d.Err.Strict = Strict;
    if (setjmp(d.Err.Jump)) {
        if (d.Err.Cancelled) throw EAbort("JPEG decode stopped");
        throw EInvalidGraphic(std::string(Tr(SInvalidJPEG)) + " (" + d.Err.Message + ")");
    }

    jpeg_create_decompress(&d.Info);
    d.Info.progress = &d.Err.Progress;
    jpeg_mem_src(&d.Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&d.Info, TRUE);

    // Size guard before libjpeg or we allocate anything image-sized; libjpeg's own
    // buffers (whole-image coefficients of progressive files) are bounded as well.
    // A file of several scans (progressive ones) keeps every block's coefficients, two bytes
    // each, until the last scan: that counts beside the bitmap.
    uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&d.Info))
        for (int c = 0; c < d.Info.num_components; ++c)
            coefficients += uint64_t(d.Info.comp_info[c].width_in_blocks) *
                            d.Info.comp_info[c].height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
    try {
        if (CheckedImageSize(d.Info.image_width, d.Info.image_height, 24) + coefficients > MaxPixelBytes)
            throw EOutOfResources(Tr(SImageTooLarge));
    } catch (const EOutOfResources&) {
        throw EInvalidGraphic(Tr(SImageTooLarge));
    }
    d.Info.mem->max_memory_to_use = long(MaxPixelBytes);
    if (!BytesCanHoldPixels(d.Info.image_width, d.Info.image_height, EntropyCodedBytes(Data, Size),
                            d.Info.arith_code ? MaxArithPixelsPerByte : MaxHuffmanPixelsPerByte))
        throw EInvalidGraphic(Tr(SImageTooLarge));

    const bool cmyk = d.Info.jpeg_color_space == JCS_CMYK || d.Info.jpeg_color_space == JCS_YCCK;
    d.Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;  // the bitmap's byte order
    d.Info.scale_num = 1;
    // A quarter turn shows the stored height across: the preview box measures the shown image.
    if (Preview)
        d.Info.scale_denom = orientation.Swap
                                 ? PreviewScaleDenom(d.Info.image_height, d.Info.image_width, *Preview)
                                 : PreviewScaleDenom(d.Info.image_width, d.Info.image_height, *Preview);
    else
        d.Info.scale_denom = 1;
    d.Info.dct_method = JDCT_ISLOW;
    d.Info.do_fancy_upsampling = TRUE;
    d.Info.quantize_colors = FALSE;
    jpeg_start_decompress(&d.Info);

    const unsigned width = d.Info.output_width, height = d.Info.output_height;
    Out.SetPixelFormat(pf24bit);
    rows.Start(Out, width, height, orientation);
    if (cmyk) cmykRow.resize(size_t(width) * 4);

    Owner.Progress(&Owner, psStarting, 0, false, TRect{}, "");
    unsigned lastPercent = 0;
    while (d.Info.output_scanline < height) {
        const unsigned row = d.Info.output_scanline;
        const unsigned n = std::min(rows.Batch(), height - row);
        if (cmyk) {
            for (unsigned i = 0; i < n; ++i) {
                JSAMPROW samples[1] = {cmykRow.data()};
                jpeg_read_scanlines(&d.Info, samples, 1);
                CmykToBgr(cmykRow.data(), rows.Row(row + i), width);
            }
        } else {
            JSAMPROW samples[TOrientedRows::StripRows];
            for (unsigned i = 0; i < n; ++i) samples[i] = rows.Row(row + i);
            // The memory source never suspends: every call gives at least one row.
            for (unsigned got = 0; got < n;) got += jpeg_read_scanlines(&d.Info, samples + got, n - got);
        }
        rows.Done(row, n);
        unsigned percent = unsigned(uint64_t(d.Info.output_scanline) * 100 / height);
        if (percent / 10 != lastPercent / 10) {
            lastPercent = percent;
            Owner.Progress(&Owner, psRunning, uint8_t(percent), false, TRect{}, "");
        }
    }
    jpeg_finish_decompress(&d.Info);
    Owner.Progress(&Owner, psEnding, 100, false, TRect{}, "");
}

// The shown size (after Orientation) of the image whose JPEG data is at Data, from its
// header alone; false when the header does not read.
bool ShownJpegSize(const uint8_t* Data, size_t Size, TOrientation Orientation, unsigned& Width,
                   unsigned& Height)
{
    TDecompressor d;
    if (setjmp(d.Err.Jump)) return false;
    jpeg_create_decompress(&d.Info);
    jpeg_mem_src(&d.Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&d.Info, TRUE);
    Width = d.Info.image_width, Height = d.Info.image_height;
    if (Orientation.Swap) std::swap(Width, Height);
    return true;
}

// Whether the pixels of rows Y0..Y1-1, columns X0..X1-1 of a 24-bit bitmap are all one
// colour (each byte within a JPEG coder's noise of the first pixel's).
bool OneColour(TBitmap& B, int X0, int X1, int Y0, int Y1)
{
    constexpr int Noise = 16;
    if (X0 >= X1 || Y0 >= Y1) return true;
    const auto* first = static_cast<const uint8_t*>(B.ScanLineToRead(Y0)) + 3 * X0;
    const uint8_t c0 = first[0], c1 = first[1], c2 = first[2];
    for (int y = Y0; y < Y1; ++y) {
        const auto* p = static_cast<const uint8_t*>(B.ScanLineToRead(y)) + 3 * X0;
        for (int x = X0; x < X1; ++x, p += 3)
            if (std::abs(p[0] - c0) > Noise || std::abs(p[1] - c1) > Noise || std::abs(p[2] - c2) > Noise)
                return false;
    }
    return true;
}

// The preview made from the EXIF thumbnail (thumb, Size bytes) of a picture shown Width x
// Height, into Out; false when it does not serve. It serves when the part of it with the
// picture's aspect covers the picture's fitted size in the box, so the preview is never an
// enlarged thumbnail. A thumbnail of the picture's aspect (to within a pixel each way) is
// used whole; one of another aspect only when the rest of it is plain bars, as cameras pad
// the thumbnail of a picture of another aspect (the outer half of each bar one colour;
// JPEG ringing may touch the inner half), and then without its bars. A squeezed thumbnail
// with picture in place of bars is not used. Damaged thumbnail data: false, never an error.
bool DecodeThumbnail(const uint8_t* Thumb, size_t Size, TOrientation Orientation, unsigned Width,
                     unsigned Height, TBitmap& Out, TGraphic& Owner, const TJpegPreview& Preview)
{
    unsigned tw, th;
    if (!ShownJpegSize(Thumb, Size, Orientation, tw, th) || tw == 0 || th == 0 || tw > Width || th > Height)
        return false;
    const TPreviewSize inner = FitPreview(int32_t(Width), int32_t(Height), int32_t(tw), int32_t(th));
    const TPreviewSize fit = FitPreview(int32_t(Width), int32_t(Height), Preview.BoxWidth, Preview.BoxHeight);
    if (inner.Width < fit.Width || inner.Height < fit.Height) return false;
    // Thumbnails fit in one segment (under 64 KiB): decoded at full scale, only the stop flag kept.
    const TJpegPreview full{int32_t(tw), int32_t(th), Preview.Cancel};
    TBitmap thumb;
    try {
        DecodeJpeg(Thumb, Size, Orientation, thumb, Owner, &full, true);
    } catch (const EInvalidGraphic&) {
        return false;
    }
    const int W = int(tw), H = int(th);
    if (std::abs(inner.Width - W) <= 1 && std::abs(inner.Height - H) <= 1) {
        Out.Assign(&thumb);
        return true;
    }
    const int x0 = (W - inner.Width) / 2, y0 = (H - inner.Height) / 2;
    const int x1 = x0 + inner.Width, y1 = y0 + inner.Height;
    const bool bars = y0 > 0
                          ? OneColour(thumb, 0, W, 0, (y0 + 1) / 2) && OneColour(thumb, 0, W, y1 + y0 / 2, H)
                          : OneColour(thumb, 0, (x0 + 1) / 2, 0, H) && OneColour(thumb, x1 + x0 / 2, W, 0, H);
    if (!bars) return false;
    Out.SetPixelFormat(pf24bit);
    Out.SetSize(inner.Width, inner.Height);
    for (int y = 0; y < inner.Height; ++y)
        std::memcpy(Out.ScanLineToWrite(y),
                    static_cast<const uint8_t*>(thumb.ScanLineToRead(y0 + y)) + 3 * x0,
                    size_t(inner.Width) * 3);
    return true;
}

// A preview decode: the EXIF thumbnail when it serves (turned as the main image is), else
// the main image at a reduced scale.
void DecodeJpegPreview(const std::vector<uint8_t>& Data, TBitmap& Out, TGraphic& Owner,
                       const TJpegPreview& Preview)
{
    const TJpegExif exif = ReadJpegExif(Data.data(), Data.size());
    const TOrientation orientation = OrientationTransform(exif.Orientation);
    unsigned w, h;
    if (exif.ThumbnailSize && ShownJpegSize(Data.data(), Data.size(), orientation, w, h) &&
        DecodeThumbnail(Data.data() + exif.ThumbnailOffset, exif.ThumbnailSize, orientation, w, h, Out, Owner,
                        Preview))
        return;
    DecodeJpeg(Data.data(), Data.size(), orientation, Out, Owner, &Preview);
}

}  // namespace

void TJPEGImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap&)
{
    DecodeJpeg(Data.data(), Data.size(), OrientationTransform(JpegExifOrientation(Data.data(), Data.size())),
               Target, *this);
}

void TJPEGImage::LoadPreviewFromStream(TStream* Stream, int32_t BoxWidth, int32_t BoxHeight,
                                       const TCancelFlag& Cancel)
{
    const TJpegPreview Preview{BoxWidth, BoxHeight, &Cancel};
    LoadFromStreamWith(Stream, [this, &Preview](const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap&) {
        DecodeJpegPreview(Data, Target, *this, Preview);
    });
}

}  // namespace zintaro
