// PNG decoder: signature, chunk walk, chunk handlers and the image data loop.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GLDPNG.h"
#include "GLDPNGShared.h"

namespace zintaro {

using namespace pngshared;

namespace {

// Chunk lengths are 31-bit values; anything larger is treated as data that ended early.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;
// Rows shorter than this stay with the decoding thread: handing a row to the worker costs
// more than the worker saves. Photograph-like RGB pictures 32 pixels wide decode faster on
// one thread; 48 and 64 pixels wide took 0.82-0.87 of one thread's time on two in some runs
// and 1.3-1.6 times it in others (on a virtual machine whose second processor may be slow
// to wake); from 128 pixels on, two threads were no slower.
constexpr int64_t MinWorkerRowBytes = 256;
constexpr TColor PaletteMaskMarker = 0x1FFFFFF;

// While the row worker waits for rows, it makes the memory of the image's (and the mask's)
// rows ahead of those read present, a piece at a time: it then meets no page faults where it
// writes. No further than a few MiB beyond the rows read, so that a file that ends early
// costs no more than that. The bitmaps are the decoder's own, so making their rows present
// changes nothing the inflating thread uses.
struct TRowsAhead {
    TBitmap* Image;
    TBitmap* Mask;  // or none
    int32_t Height;
    int32_t Chunk, Lead;            // rows a call makes present; rows beyond the last read at most
    std::atomic<int32_t> Read{-1};  // the last row read, by the inflating thread
    int32_t Next = 0;               // the first row not yet made present

    TRowsAhead(TBitmap* Image, TBitmap* Mask, int32_t Width, int32_t Height, int32_t BitCount)
        : Image(Image), Mask(Mask), Height(Height)
    {
        const int64_t RowSpan = std::max(1, BytesPerScanLine(Width, BitCount));
        Chunk = int32_t(std::max<int64_t>(1, (128 << 10) / RowSpan));
        Lead = int32_t(std::max<int64_t>(Chunk, (4 << 20) / RowSpan));
        // The bitmaps become the decoder's own here, before a worker starts: a bitmap that
        // shared its pixels would take a copy of them on the thread that prepares rows.
        Image->PrepareRowsToWrite(0, 1);
        if (Mask) Mask->PrepareRowsToWrite(0, 1);
        Next = 1;
    }
    static bool Prepare(void* Context)
    {
        TRowsAhead& A = *static_cast<TRowsAhead*>(Context);
        const int32_t Read = A.Read.load();
        const int32_t From = std::max(A.Next, Read + 1), Limit = std::min(A.Height, Read + 1 + A.Lead);
        if (From >= Limit) return false;
        A.Next = std::min(Limit, From + A.Chunk);
        A.Image->PrepareRowsToWrite(From, A.Next);
        if (A.Mask) A.Mask->PrepareRowsToWrite(From, A.Next);
        return true;
    }
};

}  // namespace

TGLDPNGReadStream::TGLDPNGReadStream()
{
    FInflater.Refill = RefillImageData;
    FInflater.Owner = this;
}

TGLDPNGReadStream::~TGLDPNGReadStream()
{
    InflaterEnd(FInflater);
    FreeRowBuffers();
}

int64_t TGLDPNGReadStream::RowCount(int32_t Interlace, int32_t H)
{
    const int64_t h = H;  // no overflow for any height a header can state
    if (Interlace == 0) return h;
    int64_t Count = 2 * ((h + 7) / 8) + (h + 3) / 4 + (h + 1) / 2;
    if (h >= 5) Count += (h + 3) / 8;
    if (h >= 3) Count += (h + 1) / 4;
    if (h >= 2) Count += h / 2;
    return Count;
}

void TGLDPNGReadStream::LoadStream()
{
    auto* Mask = dynamic_cast<TBitmap*>(FMaskBitmap);
    FMaskEnabled = Mask && Mask != FBitmap;
    ProgressStart();
    ProgressPhase(0, 0, 30);

    FAlpha = FGrayscale = FPaletteMask = false;
    FInterlace = 0;
    FColorType = -1;
    FBkColor = FTransColor = -1;
    FSignificantBits = 0;
    std::memset(FAlphaTable, 255, sizeof FAlphaTable);

    uint8_t Sig[8] = {};
    ReadData(Sig, 8);
    if (FEof || std::memcmp(Sig, Signature, 8) != 0) throw EGLDPNG("PNG LoadStream: Not PNG Format");

    struct Release {
        TGLDPNGReadStream* R;
        ~Release()
        {
            InflaterEnd(R->FInflater);
            R->FreeRowBuffers();
        }
    } ReleaseInflater{this};

    while (!FEof && !FStop && !(FChunkFlags & cfEnd)) {
        if (FChunkPending) {
            // The image data ended at this chunk, whose length and type are already read.
            FChunkPending = false;
        } else {
            uint32_t Length = ReadLong();
            FChunkType = ReadLong();
            if (FEof) break;
            if (Length > MaxChunkLength) {
                FEof = true;
                break;
            }
            FChunkLength = int32_t(Length);
        }
        switch (FChunkType) {
            case ctIDAT:
                ReadImage();
                break;
            case ctIEND:
                ReadEnd();
                break;
            case ctIHDR:
                ReadHeader();
                break;
            case ctPLTE:
                ReadPalette();
                break;
            case ctbKGD:
                ReadBackground();
                break;
            case ctgAMA:
                ReadGamma();
                break;
            case ctpHYs:
                ReadPhys();
                break;
            case ctsBIT:
                ReadSignificantBits();
                break;
            case cttEXt:
                ReadText();
                break;
            case cttRNS:
                ReadTransparency();
                break;
            default:
                break;
        }
        if (FChunkPending) continue;
        if (FChunkLength > 0) SkipChunk();
        ReadLong();  // CRC, not checked
    }

    // Without image data the target keeps its image, transparency included.
    if (!FEof && !FStop && !FAlpha && (FChunkFlags & cfImage)) {
        if (FTransColor != -1) {
            FBitmap->SetTransparent(true);
            FBitmap->SetTransparentColor(FTransColor);
            if ((uint32_t(FTransColor) >> 24) == 1) {
                const RGBQUAD& Q = FPalette[FTransColor & 0xFF];
                FTransColor = TColor(Q.rgbRed | (Q.rgbGreen << 8) | (Q.rgbBlue << 16));
            }
        }
        if (FPaletteMask && FMaskEnabled) BuildPaletteMask();
    }
    ProgressEnd();
}

void TGLDPNGReadStream::SkipChunk()
{
    SkipData(FChunkLength);
    FChunkLength = 0;
}

void TGLDPNGReadStream::ReadHeader()
{
    if (FChunkFlags & cfHeader) throw EGLDPNG("Read Header(PNG): appear two IHDR");
    FWidth = int32_t(ReadLong());
    FHeight = int32_t(ReadLong());
    int32_t D = ReadByte();
    int32_t C = ReadByte() & 7;
    if (C == 1 || C == 5 || C == 7) throw EGLDPNG("Read Header(PNG): Error ColorType");
    if (C & 4) {
        FAlpha = true;
        C &= ~4;
    }
    FColorType = C;
    if (C == 0) {
        if (D != 1 && D != 2 && D != 4 && D != 8 && D != 16)
            throw EGLDPNG("Read Header(PNG): Error Bitdepth");
        if (FAlpha && D < 8) throw EGLDPNG("Read Header(PNG): not Use AlphaChannel");
        FGrayscale = true;
    } else if (C == 2) {
        if (D != 8 && D != 16) throw EGLDPNG("Read Header(PNG): Error BitDepth");
    } else {
        if (D != 1 && D != 2 && D != 4 && D != 8) throw EGLDPNG("Read Header(PNG): Error BitDepth");
    }
    FBitDepth = D;
    ChooseRowRoutines(D);

    if (ReadByte() > 1) throw EGLDPNG("Read Header(PNG): not support Compression");
    if (ReadByte() > 1) throw EGLDPNG("Read Header(PNG): not supprt Filter");
    uint8_t Interlace = ReadByte();
    if (Interlace > 1) throw EGLDPNG("Read Header(PNG): not interlace type");
    FInterlace = Interlace;
    FLastPass = Interlace == 0 ? 0 : 6;
    FPutMask = Interlace == 0 ? &TGLDPNGReadStream::PutMaskCopy : &TGLDPNGReadStream::PutMaskStep;
    if (Interlace == 0)
        FPutRow = &TGLDPNGReadStream::PutRowCopy;
    else
        switch (FBitCount) {
            case 1:
                FPutRow = &TGLDPNGReadStream::PutRow1;
                break;
            case 4:
                FPutRow = &TGLDPNGReadStream::PutRow4;
                break;
            case 8:
                FPutRow = &TGLDPNGReadStream::PutRow8;
                break;
            default:
                FPutRow = &TGLDPNGReadStream::PutRow24;
                break;
        }

    FChunkFlags |= cfHeader;
    ProgressStep(0);
    FChunkLength -= 13;
}

void TGLDPNGReadStream::ReadPalette()
{
    // A grey image has its own ramp: a palette there is not allowed and is ignored.
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & (cfImage | cfPalette)) || FColorType == 0) return;
    int32_t N = FChunkLength / 3;
    if (N > 256) N = 256;
    uint8_t Entries[768];
    if (N > 0) ReadData(Entries, 3 * N);
    for (int32_t i = 0; i < N; ++i)
        FPalette[i] = RGBQUAD{Entries[3 * i + 2], Entries[3 * i + 1], Entries[3 * i], 0};
    FChunkLength -= 3 * N;
    FPaletteCount = N;
    FChunkFlags |= cfPalette;
    ProgressStep(0);
}

// A grey or RGB sample value of tRNS and bKGD as a colour. Grey values beyond the bit
// depth are masked to it, so the colour stays within 8 bits per channel.
TColor TGLDPNGReadStream::ReadSampleColor()
{
    if (FColorType == 0) {
        uint32_t G = ReadWord();
        uint32_t V;
        switch (FBitDepth) {
            case 1:
                V = (G & 1) * 255;
                break;
            case 2:
                V = (G & 3) * 85;
                break;
            case 4:
                V = (G & 15) * 17;
                break;
            case 8:
                V = G & 0xFF;
                break;
            default:
                V = G >> 8;
                break;
        }
        FChunkLength -= 2;
        return TColor(V * 0x010101);
    }
    uint32_t R = ReadWord(), G = ReadWord(), B = ReadWord();
    if (FBitDepth == 16) {
        R >>= 8;
        G >>= 8;
        B >>= 8;
    } else {
        R &= 0xFF;
        G &= 0xFF;
        B &= 0xFF;
    }
    FChunkLength -= 6;
    return TColor(R + 256 * G + 65536 * B);
}

void TGLDPNGReadStream::ReadTransparency()
{
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & cfImage) || FAlpha) return;
    if (FColorType == 3) {
        if (!(FChunkFlags & cfPalette)) return;
        int32_t N = FChunkLength < FPaletteCount ? FChunkLength : FPaletteCount;
        if (N > 0) ReadData(FAlphaTable, N);
        FChunkLength -= N;
        FTransColor = PaletteMaskMarker;
    } else {
        FTransColor = ReadSampleColor();
    }
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadBackground()
{
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & cfImage)) return;
    if (FColorType == 3) {
        FBkColor = 0x1000000 + ReadByte();
        FChunkLength -= 1;
    } else {
        FBkColor = ReadSampleColor();
    }
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadGamma()
{
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & (cfImage | cfPalette))) return;
    FGamma = double(ReadLong()) / 100000;
    FChunkLength -= 4;
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadPhys()
{
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & cfImage)) return;
    FPhysX = int32_t(ReadLong());
    FPhysY = int32_t(ReadLong());
    FPhysUnit = ReadByte();
    FChunkLength -= 9;
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadSignificantBits()
{
    if (!(FChunkFlags & cfHeader) || (FChunkFlags & (cfImage | cfPalette))) return;
    if (FColorType != 2 && FColorType != 3) return;
    uint32_t R = ReadByte(), G = ReadByte(), B = ReadByte();
    FSignificantBits = R + 256 * G + 65536 * B;
    FChunkLength -= 3;
    if (FAlpha) {
        FSignificantBits += uint32_t(ReadByte()) * 16777216u;
        FChunkLength -= 1;
    }
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadText()
{
    if (FChunkLength <= 0) return;
    if (FPosition + FChunkLength > FDataSize) {
        FEof = true;  // the chunk is cut: never allocate for data that is not there
        return;
    }
    std::string Data(size_t(FChunkLength), '\0');
    ReadData(Data.data(), FChunkLength);
    // Appended in place: many small chunks cost time in proportion to their bytes.
    if (!FComment.empty()) FComment += "\r\n";
    size_t Zero = Data.find('\0');
    FComment.append(Data, 0, Zero);
    FComment += "\r\n";
    if (Zero != std::string::npos) FComment.append(Data, Zero + 1, std::string::npos);
    FComment += "\r\n";
    FChunkLength = 0;
    ProgressStep(0);
}

void TGLDPNGReadStream::ReadEnd()
{
    FChunkFlags |= cfEnd;
}

void TGLDPNGReadStream::ReadImage()
{
    // The image is complete: surplus IDAT chunks are skipped by the chunk walk.
    if (FChunkFlags & cfImage) return;

    // A preview may take the first Adam7 pass alone: one pixel of every 8 x 8 block, stored
    // as an image of its own, an eighth of the size each way.
    const int32_t W = FWidth, H = FHeight;
    bool FirstPassOnly = false;
    if (FInterlace && FPreviewWidth > 0 && W > 0 && H > 0) {
        const TPreviewSize Fit = FitPreview(W, H, FPreviewWidth, FPreviewHeight);
        const TPassGeometry First = PassGeometry(FInterlace, 0, W, H);
        FirstPassOnly = First.Width >= Fit.Width && First.Rows >= Fit.Height;
        if (FirstPassOnly) FWidth = First.Width, FHeight = First.Rows;
    }
    // ISA-L is trusted with data that it reads to its checked end and no further. It finds
    // some damage later than zlib or not at all, so anything else (damage, an early end, data
    // beyond the image) is read again through zlib, whose outcome on such data is the
    // decoder's. A first pass alone is never checked: zlib reads it.
    if (GetInflateEngine() == TInflateEngine::IsaL && !FirstPassOnly) {
        const int64_t Start = FPosition;
        const int32_t Length = FChunkLength;
        if (DecodeImage(TInflateEngine::IsaL, W, H, false)) return;
        RewindTo(Start);
        FChunkType = ctIDAT;
        FChunkLength = Length;
        FChunkPending = false;
    }
    DecodeImage(TInflateEngine::ZLib, W, H, FirstPassOnly);
}

bool TGLDPNGReadStream::DecodeImage(TInflateEngine Engine, int32_t W, int32_t H, bool FirstPassOnly)
{
    if (InflaterInit(FInflater, Engine) != 0) throw EGLDPNG("PNG LoadStream: Error ZLIB");
    const bool Trial = Engine != TInflateEngine::ZLib;
    struct Finish {
        TGLDPNGReadStream* R;
        ~Finish()
        {
            InflaterReset(R->FInflater);
            InflaterEnd(R->FInflater);  // forgets the pipe too
            R->FreeRowBuffers();
            R->ProgressPhase(0, 0, 0);
        }
    } Done{this};

    SetupBitmap();
    AllocRowBuffers();
    const int32_t LastPass = FirstPassOnly ? 0 : FLastPass;
    int64_t DataSize = 0, TotalRows = 0;
    for (int32_t Pass = 0; Pass <= LastPass; ++Pass) {
        const TPassGeometry P = PassGeometry(FInterlace, Pass, W, H);
        if (P.Width > 0) DataSize += int64_t(P.Rows) * PassRowBytes(P.Width), TotalRows += P.Rows;
    }
    if (!InflaterSetRows(FInflater, PassRowBytes(W), DataSize)) throw EOutOfMemory(Tr(SOutOfMemory));

    TBitmap* Mask = static_cast<TBitmap*>(FMaskBitmap);
    const bool UseMask = FAlpha && FMaskEnabled;
    const bool Direct = FInterlace == 0 || FirstPassOnly;
    FWriter = {W,
               H,
               Direct,
               FirstPassOnly ? &TGLDPNGReadStream::PutRowCopy : FPutRow,
               FirstPassOnly ? &TGLDPNGReadStream::PutMaskCopy : FPutMask,
               -1};
    ProgressPhase(1, FirstPassOnly ? FHeight : RowCount(FInterlace, H), 98);

    // Only ISA-L's rows go to the worker: when it fails the image is decoded again through
    // zlib, so nothing the worker wrote ahead of this thread can be seen.
    const int64_t Threshold = GetRowWorkerThreshold();
    TRowsAhead Ahead(FBitmap, UseMask ? Mask : nullptr, W, H, FBitCount);
    // As many rows may wait for the worker as the inflater's window holds.
    const int64_t WindowBytes = int64_t(FInflater.Regions) * FInflater.RegionSize;
    TRowPipe Rows(WriteRow, this,
                  Trial && DataSize >= Threshold &&
                      (Threshold <= 0 || (UsableProcessors() >= 2 && PassRowBytes(W) >= MinWorkerRowBytes)),
                  int32_t(std::min<int64_t>(WindowBytes / PassRowBytes(W) + 2, 1 << 16)),
                  // Each pass reads its rows from the top: the first pass of Adam7 goes over the
                  // whole image, so its rows are made present while the first pass is read.
                  TRowsAhead::Prepare, &Ahead);
    FInflater.Pipe = &Rows;
    auto Cancelled = [&] { return FCancel && FCancel->load(std::memory_order_relaxed); };
    // Progress for the rows written, in order, on this thread; a cancel is seen between rows.
    int64_t Reported = 0;
    auto Report = [&] {
        for (const uint64_t Written = Rows.Done(); uint64_t(Reported) < Written;) {
            ++Reported;
            if (Reported % 4 == 2 || H < 4) ProgressStep(int32_t(Reported));
            if (Reported < TotalRows && Cancelled()) throw EAbort("PNG decode stopped");
        }
    };
    // Interlaced true-colour rows are filled white by the writer before their first pass.
    const bool WriterFills = !Direct && FBitCount == 24;
    std::vector<bool> Filled(WriterFills ? size_t(H) : 0);
    auto ReadRows = [&] {
        for (int32_t Pass = 0; Pass <= LastPass; ++Pass) {
            const TPassGeometry P = PassGeometry(FInterlace, Pass, W, H);
            if (P.Width <= 0 || P.Rows <= 0) continue;
            const int32_t RowStep = FirstPassOnly ? 1 : P.RowStep;  // a pass alone is the image
            InflaterStartPass(FInflater, PassRowBytes(P.Width));
            for (int32_t i = 0, R = P.FirstRow; i < P.Rows; ++i, R += RowStep) {
                if (Cancelled()) throw EAbort("PNG decode stopped");
                if (InflaterRow(FInflater) < 0) return false;
                TRowPipe::TJob Job;
                Job.Pass = Pass;
                Job.Row = R;
                // Without interlace the row read is written whole: it is not filled white first.
                Job.Scan = static_cast<uint8_t*>(Direct || WriterFills ? FBitmap->ScanLineToWrite(R)
                                                                       : FBitmap->ScanLine(R));
                if (WriterFills && !Filled[size_t(R)]) Job.FirstWrite = Filled[size_t(R)] = true;
                if (UseMask)
                    Job.Mask = static_cast<uint8_t*>(Direct ? Mask->ScanLineToWrite(R) : Mask->ScanLine(R));
                Job.Data = FInflater.CurRow;
                Job.Prev = FInflater.PrevRow;
                Job.RowBytes = FInflater.RowBytes;
                Ahead.Read.store(R);
                Rows.Put(Job);
                FInflater.PrevRow = FInflater.CurRow;
                Report();
                if (FStop) return true;
            }
            if (FEof || FStop) break;
        }
        return true;
    };
    const bool RowsRead = ReadRows();
    Rows.Finish();
    Report();
    // The rest of the data is not inflated for a first pass alone, so its checksum is not seen.
    if (!RowsRead || (!FEof && !FStop && !FirstPassOnly && InflaterFinish(FInflater) < 0)) {
        if (Trial) return false;
        throw EGLDPNG("Read Image (PNG): Read Error");
    }
    FChunkFlags |= cfImage;
    return true;
}

int TGLDPNGReadStream::RefillImageData(TGLDInflater& Inflater)
{
    TGLDPNGReadStream& R = *Inflater.Owner;
    // Moves on to the next chunk when this one is used up. Empty IDAT chunks carry no
    // data and are stepped over.
    while (R.FChunkLength <= 0) {
        R.SkipData(4);
        uint32_t Length = R.ReadLong();
        R.FChunkType = R.ReadLong();
        if (R.FEof || R.FStop) return -1;
        if (Length > MaxChunkLength) {
            R.FEof = true;
            return -1;
        }
        R.FChunkLength = int32_t(Length);
        if (R.FChunkType != ctIDAT) {
            R.FChunkPending = true;  // the chunk walk goes on with this chunk
            return -1;
        }
    }
    // A chunk with a buffer's worth or more left is read where it lies when it can, whole.
    if (R.FChunkLength >= Inflater.InBufSize) {
        if (const uint8_t* Data = R.TakeBuffered(R.FChunkLength)) {
            Inflater.NextIn = Data;
            Inflater.AvailIn = uint32_t(R.FChunkLength);
            R.FChunkLength = 0;
            return 0;
        }
    }
    // Smaller chunks (encoders often write them of 8 KiB) are gathered into the buffer, with
    // the IDAT chunks after them: each call of the inflater also copies its 32 KiB window, so
    // a call for each small chunk would copy some times more than the chunk. The next chunk is
    // only taken along when its header is in the stream's buffer, is a sound IDAT header and
    // the part of it to be read is there: anything else is left to the next refill, as above.
    const auto NextIsData = [&](int32_t Room) {
        uint32_t Length = 0, Type = 0;  // past the CRC
        if (!R.PeekLong(4, Length) || !R.PeekLong(8, Type) || Type != ctIDAT || Length == 0 ||
            Length > MaxChunkLength || R.FDataSize - R.FPosition - 12 < std::min<int64_t>(Length, Room))
            return false;
        R.SkipData(12);
        R.FChunkLength = int32_t(Length);
        return true;
    };
    int32_t Have = 0;
    for (;;) {
        const int32_t N = std::min(R.FChunkLength, Inflater.InBufSize - Have);
        R.ReadData(Inflater.InBuf + Have, N);
        if (R.FEof) break;
        Have += N;
        R.FChunkLength -= N;
        // Either the chunk is used up or the buffer is full.
        if (Have == Inflater.InBufSize || !NextIsData(Inflater.InBufSize - Have)) break;
    }
    Inflater.NextIn = Inflater.InBuf;
    Inflater.AvailIn = R.FEof ? 0 : uint32_t(Have);
    return R.FEof ? -1 : 0;
}

}  // namespace zintaro
