// PNG encoder: chunks, the image data pass loop and the zlib writer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "GLDPNG.h"
#include "GLDPNGShared.h"

namespace zintaro {

using namespace pngshared;

namespace {

// PNG's four-byte values stop at 2^31 - 1.
constexpr int64_t MaxPngLong = 0x7FFFFFFF;

// Stores V with its highest byte first, the order PNG uses for its numbers: 1000 becomes 0, 0, 3,
// 232. Shifting keeps the result independent of the machine's byte order.
void PutLong(uint8_t* P, uint32_t V)
{
    P[0] = uint8_t(V >> 24);
    P[1] = uint8_t(V >> 16);
    P[2] = uint8_t(V >> 8);
    P[3] = uint8_t(V);
}

// Only the low 16 bits of V are kept, high byte first, so 300 becomes 1, 44. An 8-bit colour value
// therefore ends up in the second byte, after a zero.
void PutWord(uint8_t* P, uint32_t V)
{
    P[0] = uint8_t(V >> 8);
    P[1] = uint8_t(V);
}

// Red, green and blue of a colour, each as a 2-byte value.
void PutRgb(uint8_t* P, TColor Color)
{
    PutWord(P, Color & 0xFF);
    PutWord(P + 2, (Color >> 8) & 0xFF);
    PutWord(P + 4, (Color >> 16) & 0xFF);
}

}  // namespace

// The flush callback receives just the deflater, so Owner is what leads FlushImageData back to
// this stream. Both must be set before WriteImage compresses anything.
TGLDPNGWriteStream::TGLDPNGWriteStream()
{
    FDeflater.Owner = this;
    FDeflater.Flush = FlushImageData;
}

// WriteImage and SaveStream release these as well. The repeat is harmless because both calls leave
// null pointers and a cleared zlib state behind.
TGLDPNGWriteStream::~TGLDPNGWriteStream()
{
    DeflaterEnd(FDeflater);
    FreeRowBuffers();
}

// A value out of range throws and leaves the previous size in force. Accepted values also lie
// inside the range DeflaterInit takes, so its fallback size does not replace them.
void TGLDPNGWriteStream::SetIDATSize(int32_t Value)
{
    if (Value < 256 || Value > 100000) throw EGLDPNG("Write PNG Param: Err IDAT Size(min:256  max:100000)");
    FIDATSize = Value;
}

// Writes length, type, data and checksum in the order PNG prescribes. Length counts the data
// alone, so the 13 data bytes of IHDR take 25 bytes in the file. Data may be null when Length is
// 0, as for IEND.
void TGLDPNGWriteStream::WriteChunk(uint32_t Type, const void* Data, int32_t Length)
{
    uint8_t TypeBytes[4];
    PutLong(TypeBytes, Type);
    WriteLong(uint32_t(Length));
    WriteLong(Type);
    // The checksum runs over the type bytes and the data but not the length, so the type is needed
    // as bytes in file order and not as a native integer.
    uLong Crc = crc32(0, TypeBytes, 4);
    if (Length > 0) {
        WriteData(Data, Length);
        Crc = crc32(Crc, static_cast<const Bytef*>(Data), uInt(Length));
    }
    WriteLong(uint32_t(Crc));
}

// Writes the file from signature to IEND. The order of the calls matters: WriteHeader settles
// FBitDepth, FGrayOutput, FAlphaWritten and the deflater's PixelBits, which the later chunks and
// the row buffers depend on. PNG also fixes the sequence, with gAMA and sBIT ahead of the palette,
// bKGD and tRNS behind it, and all of them before the image data.
void TGLDPNGWriteStream::SaveStream()
{
    FAlphaMask = nullptr;
    FAlphaWritten = FGrayOutput = false;
    const TPixelFormat Format = FBitmap->GetPixelFormat();
    // Other layouts (display, 15 and 16 bits) would be read as 24-bit rows.
    if (Format != pf1bit && Format != pf4bit && Format != pf8bit && Format != pf24bit && Format != pf32bit)
        throw EGLDPNG("TGLDPNGWriteStream.SaveStream: Unsupported PixelFormat");
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    // A PNG image has at least one pixel.
    if (W <= 0 || H <= 0) throw EGLDPNG("TGLDPNGWriteStream.SaveStream: Empty Image");
    FImageBits = PixelFormatToBitCount(Format);
    FImageRowSize = BytesPerScanLine(W, FImageBits);
    FPaletteCount = FImageBits <= 8 ? PaletteToQuads(FBitmap->GetPalette(), FPalette) : 0;

    // The mask is used only if it is another, non-empty 8-bit bitmap of exactly the image's size,
    // since rows and columns of both are read with the same coordinates. A mask that does not fit
    // is ignored without an error and the image is written without alpha.
    auto* Mask = dynamic_cast<TBitmap*>(FAlphaSource);
    if (Mask && Mask != FBitmap && !Mask->GetEmpty() && Mask->GetWidth() == W && Mask->GetHeight() == H &&
        Mask->GetPixelFormat() == pf8bit)
        FAlphaMask = Mask;

    // Runs on each way out of this function, early returns and exceptions included, so the zlib
    // state and row buffers do not outlive the save.
    struct Release {
        TGLDPNGWriteStream* W;
        ~Release()
        {
            DeflaterEnd(W->FDeflater);
            W->FreeRowBuffers();
        }
    } ReleaseDeflater{this};

    ProgressStart();
    ProgressPhase(1, 10, 30);
    WriteData(Signature, 8);
    WriteHeader();
    WriteAncillaryBeforePalette();
    WritePalette();
    WriteAncillaryAfterPalette();
    ProgressStep(10);
    if (FStop) return;
    WriteImage();
    // A stopped save returns before IEND, so what has been written up to then is not a complete
    // PNG.
    if (FStop) return;
    WriteChunk(ctIEND, nullptr, 0);
    ProgressEnd();
}

// Chooses the colour type: 3 for palette images, 0 or 4 for greyscale without or with alpha, 2 or
// 6 for true colour without or with alpha. Palette output and greyscale of 1 or 4 bits leave
// FAlphaWritten false, so a mask has no effect there.
void TGLDPNGWriteStream::WriteHeader()
{
    uint8_t ColorType;
    int32_t PixelBits;
    if (FImageBits <= 8 && !FGrayscale) {
        ColorType = 3;
        FBitDepth = PixelBits = FImageBits;
    } else if (FImageBits <= 8) {
        FGrayOutput = true;
        FAlphaWritten = FImageBits == 8 && FAlphaMask;
        ColorType = FAlphaWritten ? 4 : 0;
        FBitDepth = FImageBits;
        // PixelBits counts a whole pixel in the file, FBitDepth one sample. An 8-bit grey image
        // with alpha has depth 8 but 16 bits per pixel, and row sizes and filter distances follow
        // the latter.
        PixelBits = FAlphaWritten ? 16 : FImageBits;
    } else {
        FAlphaWritten = FAlphaMask != nullptr;
        ColorType = FAlphaWritten ? 6 : 2;
        FBitDepth = 8;
        PixelBits = FAlphaWritten ? 32 : 24;
    }
    FDeflater.PixelBits = PixelBits;

    uint8_t Data[13];
    PutLong(Data, uint32_t(FBitmap->GetWidth()));
    PutLong(Data + 4, uint32_t(FBitmap->GetHeight()));
    Data[8] = uint8_t(FBitDepth);
    Data[9] = ColorType;
    Data[10] = 0;
    Data[11] = 0;
    Data[12] = FInterlace;
    WriteChunk(ctIHDR, Data, 13);
}

void TGLDPNGWriteStream::WriteAncillaryBeforePalette()
{
    if (!FComment.empty()) {
        std::string Text = "Comment";
        Text += '\0';
        // A zero byte is not allowed in the text: it ends there, as readers would show it.
        Text.append(FComment, 0, FComment.find('\0'));
        WriteChunk(cttEXt, Text.data(), int32_t(Text.size()));
    }

    // A gamma of 0 is invalid, so a value too small to show in the file is left out.
    const double Gamma = FGamma * 100000;
    if (FGamma > 0 && Gamma >= 1 && Gamma <= double(MaxPngLong)) {
        uint8_t Data[4];
        PutLong(Data, uint32_t(Gamma));
        WriteChunk(ctgAMA, Data, 4);
    }

    // FSignificantBits packs one count per byte, lowest byte first. 0x00050605 gives 5, 6, 5 and,
    // if alpha is written, 8 for the zero byte.
    if (FSignificantBits >= 1 && !FGrayOutput) {
        // Every value lies from 1 to the sample depth, which is 8 here.
        uint8_t Data[4];
        for (int i = 0; i < 4; ++i) {
            uint8_t Bits = uint8_t(FSignificantBits >> (8 * i));
            Data[i] = Bits >= 1 && Bits <= 8 ? Bits : 8;
        }
        WriteChunk(ctsBIT, Data, FAlphaWritten ? 4 : 3);
    }
}

// Fills Quads and returns the number of entries to write, at most 2 to the power of the bit depth.
// If the palette is shorter than that, the pixels are scanned for the highest index in use. A
// 4-bit image with 10 colours that uses index 12 gets black entries 10 to 12 and a count of 13.
int32_t TGLDPNGWriteStream::FileColors(RGBQUAD* Quads)
{
    const int32_t Range = 1 << FBitDepth;
    int32_t Count = FPaletteCount < Range ? FPaletteCount : Range;
    std::memcpy(Quads, FPalette, sizeof(RGBQUAD) * size_t(Count));
    if (Count == Range) return Count;
    // Indexes past the palette would make the file invalid: black entries cover them.
    int32_t Highest = 0;
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    // The scan ends early once the highest possible index has been seen, as no later row can raise
    // it.
    for (int32_t y = 0; y < H && Highest < Range - 1; ++y) {
        auto* S = static_cast<const uint8_t*>(FBitmap->ScanLineToRead(y));
        for (int32_t x = 0; x < W; ++x) {
            int32_t Index = FBitDepth == 8   ? S[x]
                            : FBitDepth == 4 ? ((x & 1) ? S[x >> 1] & 15 : S[x >> 1] >> 4)
                                             : (S[x >> 3] >> (7 - (x & 7))) & 1;
            if (Index > Highest) Highest = Index;
        }
    }
    for (; Count <= Highest; ++Count) Quads[Count] = RGBQUAD{0, 0, 0, 0};
    return Count;
}

void TGLDPNGWriteStream::WritePalette()
{
    // Greyscale files take their levels from the samples: a palette is not allowed there.
    if (FImageBits > 8 || FGrayOutput) return;
    RGBQUAD Quads[256];
    int32_t Count = FileColors(Quads);
    uint8_t Data[768];
    for (int32_t i = 0; i < Count; ++i) {
        Data[3 * i] = Quads[i].rgbRed;
        Data[3 * i + 1] = Quads[i].rgbGreen;
        Data[3 * i + 2] = Quads[i].rgbBlue;
    }
    if (Count > 0) WriteChunk(ctPLTE, Data, 3 * Count);
}

// Returns the palette index for Color, or -1 if there is no usable one, in which case the callers
// leave their chunk out. A high byte of 1 marks an index, so 0x01000005 means entry 5; other
// colours go to the nearest match.
int32_t TGLDPNGWriteStream::PaletteIndexOf(TColor Color)
{
    // 64 bits wide so that the unsigned error value of GetNearestPaletteIndex stays a large
    // positive number and fails the range test below.
    int64_t Index;
    if ((uint32_t(Color) >> 24) == 1)
        Index = Color & 0xFF;  // the colour names the entry itself
    else
        Index = GetNearestPaletteIndex(FBitmap->GetPalette(), COLORREF(Color & 0xFFFFFF));
    // The index must name an entry of the palette and fit the bit depth.
    return Index >= 0 && Index < FPaletteCount && Index < (int64_t(1) << FBitDepth) ? int32_t(Index) : -1;
}

void TGLDPNGWriteStream::WriteAncillaryAfterPalette()
{
    // The colour of a 24- or 32-bit image that names a palette entry takes that entry's colour.
    auto TrueColor = [this](TColor Color) {
        if ((uint32_t(Color) >> 24) == 1 && FBitmap->GetPalette()) {
            PALETTEENTRY E{};
            if (GetPaletteEntries(FBitmap->GetPalette(), uint32_t(Color & 0xFF), 1, &E) == 1)
                return TColor(E.peRed | (E.peGreen << 8) | (E.peBlue << 16));
        }
        return TColor(Color & 0xFFFFFF);
    };

    if (FBkColor != -1) {
        uint8_t Data[6];
        if (FImageBits > 8) {
            PutRgb(Data, TrueColor(FBkColor));
            WriteChunk(ctbKGD, Data, 6);
        } else if (int32_t Index = PaletteIndexOf(FBkColor); Index >= 0) {
            // A grey level is a 2-byte sample; a palette index one byte.
            PutWord(Data, uint32_t(Index));
            WriteChunk(ctbKGD, FGrayOutput ? Data : Data + 1, FGrayOutput ? 2 : 1);
        }
    }

    // PNG forbids tRNS in the colour types that carry an alpha channel. Without one, a bitmap
    // marked transparent supplies the colour ahead of FTransColor, and -1 stands for no colour.
    if (!FAlphaWritten) {
        TColor Trans = FBitmap->GetTransparent() ? FBitmap->GetTransparentColor() : FTransColor;
        if (Trans != -1) {
            if (FImageBits > 8) {
                uint8_t Data[6];
                PutRgb(Data, TrueColor(Trans));
                WriteChunk(cttRNS, Data, 6);
            } else if (int32_t Index = PaletteIndexOf(Trans); Index >= 0) {
                uint8_t Data[256];
                if (FGrayOutput) {
                    PutWord(Data, uint32_t(Index));
                    WriteChunk(cttRNS, Data, 2);
                } else {
                    // One alpha byte per palette entry, up to the transparent one: index 3 gives
                    // 255, 255, 255, 0. Readers treat the entries after the last byte as opaque,
                    // so the chunk can stop there.
                    std::memset(Data, 255, size_t(Index));
                    Data[Index] = 0;
                    WriteChunk(cttRNS, Data, Index + 1);
                }
            }
        }
    }

    if (FPhysX >= 1 && FPhysY >= 1) {
        int64_t X = FPhysX, Y = FPhysY;
        uint8_t Unit = FPhysUnit;
        // 300 dots per inch become 300 * 100 / 254 * 100 = 11811 pixels per metre, the fraction
        // being cut off. The factor of about 39 can push a large value past PNG's limit, hence the
        // clamping.
        if (Unit == 2) {
            // Dots per inch to pixels per metre.
            X = int64_t(std::trunc(double(X) * 100 / 254 * 100));
            Y = int64_t(std::trunc(double(Y) * 100 / 254 * 100));
            if (X > MaxPngLong) X = MaxPngLong;
            if (Y > MaxPngLong) Y = MaxPngLong;
            Unit = 1;
        } else if (Unit > 1) {
            Unit = 0;
        }
        uint8_t Data[9];
        PutLong(Data, uint32_t(X));
        PutLong(Data + 4, uint32_t(Y));
        Data[8] = Unit;
        WriteChunk(ctpHYs, Data, 9);
    }
}

// Needs PixelBits from WriteHeader, because the rows are sized for the file's pixels, which can be
// wider than the bitmap's. The size is that of a full-width row, enough for the narrower interlace
// passes too, and the 4 extra bytes leave room for the filter type byte.
void TGLDPNGWriteStream::AllocRowBuffers()
{
    FreeRowBuffers();
    const size_t A = size_t(BytesPerScanLine(FBitmap->GetWidth(), FDeflater.PixelBits)) + 4;
    // One block holds four rows and the histogram. The histogram starts at a multiple of 4 bytes,
    // which suits its 32-bit counters.
    FRowBlock = static_cast<uint8_t*>(std::calloc(4 * A + 256 * sizeof(uint32_t), 1));
    if (!FRowBlock) throw EOutOfMemory(Tr(SOutOfMemory));
    FDeflater.CurRow = FRowBlock;
    FDeflater.PrevRow = FRowBlock + A;
    FDeflater.OutRow = FRowBlock + 2 * A;
    FDeflater.TryRow = FRowBlock + 3 * A;
    FDeflater.Histogram = reinterpret_cast<uint32_t*>(FRowBlock + 4 * A);
}

void TGLDPNGWriteStream::FreeRowBuffers()
{
    // The block is freed through FRowBlock because the row pointers are swapped during writing and
    // need not point to its start any more.
    std::free(FRowBlock);
    FRowBlock = nullptr;
    FDeflater.CurRow = FDeflater.PrevRow = FDeflater.OutRow = FDeflater.TryRow = nullptr;
    FDeflater.Histogram = nullptr;
}

// Sends the rows of each pass through BuildRawRow and DeflaterRow into a single zlib stream. The
// result of DeflaterInit is not looked at here: after a failed set-up the first DeflaterRow
// returns an error, which is thrown.
void TGLDPNGWriteStream::WriteImage()
{
    AllocRowBuffers();
    const int Level = FCompressionLevel == 0   ? 0
                      : FCompressionLevel == 2 ? 1
                      : FCompressionLevel == 3 ? 9
                                               : Z_DEFAULT_COMPRESSION;
    DeflaterInit(FDeflater, Level, FIDATSize);
    FDeflater.FilterMode = FFilterMode;
    FDeflater.ImageBits = FImageBits;

    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    ProgressPhase(1, TGLDPNGReadStream::RowCount(FInterlace, H), 0);
    const int32_t Scale = FImageBits == 24 ? 3 : FImageBits == 32 ? 4 : 1;
    int32_t N = 1;
    try {
        for (int32_t Pass = 0; Pass <= (FInterlace ? 6 : 0); ++Pass) {
            const TPassGeometry P = PassGeometry(FInterlace, Pass, W, H);
            // An empty pass adds nothing to the stream, not even filter bytes. A 1 x 1 image, for
            // instance, has pixels in pass 0 alone.
            if (P.Width == 0 || P.Rows == 0) continue;
            // FPassStart and FPassStep count bytes for 24 and 32 bits but pixels for smaller
            // depths; the mask values count pixels throughout.
            FPassWidth = P.Width;
            FPassStart = P.FirstCol * Scale;
            FPassStep = P.ColStep * Scale;
            FMaskStart = P.FirstCol;
            FMaskStep = P.ColStep;
            // Rounded up to whole bytes plus one for the filter type: 10 pixels of 1 bit take 2 +
            // 1 = 3 bytes.
            FDeflater.RowBytes = int32_t((int64_t(FPassWidth) * FDeflater.PixelBits + 7) / 8 + 1);
            // PNG filters the first row of each pass against a row of zeros, so the last row of
            // the pass before must not show through.
            std::memset(FDeflater.PrevRow, 0, size_t(FDeflater.RowBytes));
            for (int32_t i = 0, R = P.FirstRow; i < P.Rows; ++i, R += P.RowStep) {
                auto* S = static_cast<const uint8_t*>(FBitmap->ScanLineToRead(R));
                auto* M = FAlphaMask ? static_cast<const uint8_t*>(FAlphaMask->ScanLineToRead(R)) : nullptr;
                BuildRawRow(S, M);
                if (DeflaterRow(FDeflater) < 0) throw EGLDPNG("Write Image (PNG): Write Error");
                // The raw row just written becomes the previous row for the next one. The filters
                // need unfiltered bytes here, which is why OutRow is not used for this.
                std::swap(FDeflater.CurRow, FDeflater.PrevRow);
                if (N % 4 == 2 || H < 4) ProgressStep(N);
                ++N;
                if (FStop) break;
            }
            if (FStop) break;
        }
    } catch (...) {
        // The compressed data is still closed and the zlib writer released; a second
        // failure on the way gives way to the first.
        try {
            DeflaterFinish(FDeflater);
        } catch (...) {
        }
        DeflaterEnd(FDeflater);
        FreeRowBuffers();
        throw;
    }
    // Data that zlib could not close would make a damaged file look written.
    const int Finished = DeflaterFinish(FDeflater);
    DeflaterEnd(FDeflater);
    FreeRowBuffers();
    if (Finished < 0) throw EGLDPNG("Write Image (PNG): Write Error");
}

// zlib writer.

int TGLDPNGWriteStream::DeflaterInit(TGLDDeflater& Deflater, int Level, int32_t BufSize)
{
    DeflaterEnd(Deflater);
    if (BufSize < 1 || BufSize > 262143) BufSize = 24576;
    Deflater.OutBuf = static_cast<uint8_t*>(std::malloc(size_t(BufSize)));
    if (!Deflater.OutBuf) return -1;
    Deflater.OutBufSize = BufSize;
    Deflater.ZStream = z_stream{};
    Deflater.ZStream.zalloc = ZAlloc;
    Deflater.ZStream.zfree = ZFree;
    Deflater.ZStream.next_out = Deflater.OutBuf;
    Deflater.ZStream.avail_out = uInt(BufSize);
    return deflateInit(&Deflater.ZStream, Level) == Z_OK ? 0 : -1;
}

// Called when the output buffer is full, so its entire size is written as one IDAT chunk. A partly
// filled buffer is left to DeflaterFinish.
void TGLDPNGWriteStream::FlushImageData(TGLDDeflater& Deflater)
{
    Deflater.Owner->WriteChunk(ctIDAT, Deflater.OutBuf, Deflater.OutBufSize);
}

int TGLDPNGWriteStream::DeflaterWrite(TGLDDeflater& Deflater, const uint8_t* Data, int32_t Count)
{
    z_stream& Z = Deflater.ZStream;
    // A writer whose set-up failed has no state: zlib refuses it, and so does this.
    if (!Z.state || !Deflater.OutBuf) return Z_STREAM_ERROR;
    Z.next_in = const_cast<Bytef*>(Data);
    Z.avail_in = uInt(Count);
    // zlib may hold back output, so a call can consume a row without a chunk being written. The
    // buffer is emptied as soon as it is full, which gives the next deflate call room to work.
    while (Z.avail_in > 0) {
        int Result = deflate(&Z, Z_NO_FLUSH);
        if (Result < 0) return Result;
        if (Z.avail_out == 0) {
            Deflater.Flush(Deflater);
            Z.next_out = Deflater.OutBuf;
            Z.avail_out = uInt(Deflater.OutBufSize);
        }
    }
    return Z_OK;
}

int TGLDPNGWriteStream::DeflaterRow(TGLDDeflater& Deflater)
{
    ChooseFilter(Deflater);
    return DeflaterWrite(Deflater, Deflater.OutRow, Deflater.RowBytes);
}

int TGLDPNGWriteStream::DeflaterFinish(TGLDDeflater& Deflater)
{
    z_stream& Z = Deflater.ZStream;
    if (!Z.state || !Deflater.OutBuf) return -1;
    Z.avail_in = 0;
    // Z_FINISH is repeated until zlib reports the end of the stream, since the data it still holds
    // may fill the buffer several times.
    for (;;) {
        int Result = deflate(&Z, Z_FINISH);
        if (Result < 0) return -1;
        if (Z.avail_out == 0) {
            Deflater.Flush(Deflater);
            Z.next_out = Deflater.OutBuf;
            Z.avail_out = uInt(Deflater.OutBufSize);
        }
        if (Result == Z_STREAM_END) break;
    }
    // If the last flush emptied the buffer exactly at the end of the stream, Left is 0 and no
    // empty chunk is written.
    const int32_t Left = Deflater.OutBufSize - int32_t(Z.avail_out);
    Z.next_out = Deflater.OutBuf;
    Z.avail_out = uInt(Deflater.OutBufSize);
    if (Left > 0) Deflater.Owner->WriteChunk(ctIDAT, Deflater.OutBuf, Left);
    deflateReset(&Z);
    return 0;
}

// Can be called repeatedly and before any DeflaterInit: the cleared stream has no state, so
// deflateEnd is skipped, and freeing a null buffer does nothing.
void TGLDPNGWriteStream::DeflaterEnd(TGLDDeflater& Deflater)
{
    std::free(Deflater.OutBuf);
    Deflater.OutBuf = nullptr;
    Deflater.OutBufSize = 0;
    if (Deflater.ZStream.state) deflateEnd(&Deflater.ZStream);
    Deflater.ZStream = z_stream{};
}

}  // namespace zintaro
