/*
 * Feeds an image decoder from a stream and reports how far it has come. LoadFromStream resets the
 * state, opens a window of unread bytes and hands over to the derived LoadStream, which pulls data
 * through the read methods. FPosition counts consumed bytes from FStartPos, and a stream that is
 * not in memory stands FBufCount bytes further on, so FBufNext, FBufCount and FPosition must move
 * together. Asking for too much sets FEof and a transfer of zero bytes sets FStop; either one
 * turns later reads into no-ops. Progress needs ProgressStart, then ProgressPhase, before
 * ProgressStep.
 */
#include "GLDStream.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace zintaro {

namespace {
constexpr int64_t BufferSize = 65536;
constexpr int64_t MacBinarySize = 128;

// The bytes 00 00 01 02 give 258. P[0] is widened to unsigned before the shift, so a top bit never
// lands in the sign of an int.
uint32_t BigEndianLong(const uint8_t* P)
{
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}
}  // namespace

int32_t BytesPerScanLine(int32_t Width, int32_t BitsPerPixel)
{
    // Five pixels of 24 bits take 15 bytes and are padded to 16. The product is 64-bit, so a large
    // width cannot overflow it.
    return int32_t(((int64_t(Width) * BitsPerPixel + 7) / 8 + 3) & ~int64_t(3));
}

// The step spreads the entries evenly from black to white: for 4 bits, 16 entries 17 apart end at
// 15 * 17 = 255. A depth not listed gets the full 256 entries, so Palette must have room for them.
int32_t MakeGrayPalette(RGBQUAD* Palette, int32_t Bits)
{
    int32_t Count, Step;
    switch (Bits) {
        case 1:
            Count = 2, Step = 255;
            break;
        case 2:
            Count = 4, Step = 85;
            break;
        case 4:
            Count = 16, Step = 17;
            break;
        default:
            Count = 256, Step = 1;
            break;
    }
    for (int32_t i = 0; i < Count; ++i) {
        uint8_t v = uint8_t(i * Step);
        Palette[i] = RGBQUAD{v, v, v, 0};
    }
    return Count;
}

HPALETTE CreatePaletteFromQuads(const RGBQUAD* Quads, int32_t Count)
{
    // LOGPALETTE carries its entries after the header.
    std::vector<uint8_t> Block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(Count > 0 ? Count : 0));
    auto* Pal = reinterpret_cast<LOGPALETTE*>(Block.data());
    Pal->palVersion = 0x300;
    Pal->palNumEntries = uint16_t(Count);
    for (int32_t i = 0; i < Count; ++i)
        Pal->palPalEntry[i] = PALETTEENTRY{Quads[i].rgbRed, Quads[i].rgbGreen, Quads[i].rgbBlue, 0};
    return CreatePalette(Pal);
}

int32_t PaletteToQuads(HPALETTE Palette, RGBQUAD* Quads)
{
    PALETTEENTRY Entries[256];
    uint32_t Count = GetPaletteEntries(Palette, 0, 256, Entries);
    for (uint32_t i = 0; i < Count; ++i)
        Quads[i] = RGBQUAD{Entries[i].peBlue, Entries[i].peGreen, Entries[i].peRed, 0};
    return int32_t(Count);
}

// Depths without a case of their own, such as 2 or 16, become 24-bit, so a decoder has to expand
// its pixels to match.
TPixelFormat BitCountToPixelFormat(int32_t Bits)
{
    switch (Bits) {
        case 1:
            return pf1bit;
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        case 32:
            return pf32bit;
        default:
            return pf24bit;
    }
}

int32_t PixelFormatToBitCount(TPixelFormat Format)
{
    switch (Format) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf32bit:
            return 32;
        default:
            return 24;
    }
}

TGLDCustomReadStream::TGLDCustomReadStream() : TGLDCustomStream(true), FSkipMacBinary(true)
{
    FComment.clear();
}

TGLDCustomReadStream::~TGLDCustomReadStream()
{
    FreeBuffers();
}

void TGLDCustomReadStream::FreeBuffers()
{
    std::free(FBuffer);
    FBuffer = nullptr;
    std::free(FPalette);
    FPalette = nullptr;
}

void TGLDCustomReadStream::LoadFromStream(TGraphic* Bitmap, TStream* Stream, int64_t Size)
{
    auto* Target = dynamic_cast<TBitmap*>(Bitmap);
    if (!Target) throw EInvalidGraphic("LoadFromStream: Not Used GraphicClass");

    // No change notifications while the bitmap is rebuilt.
    TNotifyEvent SavedChange = std::move(Target->OnChange);
    Target->OnChange = nullptr;
    // Declared before Finish and therefore destroyed after it: the handler comes back once the
    // stream has been repositioned, and also when decoding throws.
    struct Restore {
        TBitmap* B;
        TNotifyEvent& E;
        ~Restore() { B->OnChange = std::move(E); }
    } RestoreChange{Target, SavedChange};

    FBitmap = Target;
    FStream = Stream;
    FStartPos = Stream->GetPosition();
    FDataSize = Size > 0 ? Size : Stream->GetSize() - FStartPos;
    FPosition = 0;
    FEof = false;
    FStop = false;
    FComment.clear();
    FPaletteCount = 0;
    FPhysUnit = 0;
    FPhysX = FPhysY = 0;
    if (FDataSize <= 0) {
        FEof = true;
        return;
    }

    // Whatever LoadStream does: buffers freed, the stream left just behind the consumed bytes.
    struct Finish {
        TGLDCustomReadStream* R;
        // Seek may throw, hence noexcept(false). While another exception is unwinding, a second
        // one leaving this destructor would end the program, so it is swallowed there.
        ~Finish() noexcept(false)
        {
            R->FreeBuffers();
            if (std::uncaught_exceptions() == 0)
                R->FStream->Seek(R->FStartPos + R->FPosition, soBeginning);
            else
                try {
                    R->FStream->Seek(R->FStartPos + R->FPosition, soBeginning);
                } catch (...) {
                }
        }
    } Done{this};

    if (auto* Mem = dynamic_cast<TMemoryStream*>(Stream)) {
        // Never read past the memory stream's own end, whatever Size says.
        int64_t Avail = Mem->GetSize() - FStartPos;
        if (FDataSize > Avail) FDataSize = Avail;
        if (FDataSize <= 0) {
            FEof = true;
            return;
        }
        // The window is the stream's own memory and covers all the data at once, so FBuffer is not
        // needed. The stream's position stays put until Finish moves it.
        FBufNext = static_cast<const uint8_t*>(Mem->GetMemory()) + FStartPos;
        FBufCount = FDataSize;
    } else {
        if (!FBuffer) {
            FBuffer = static_cast<uint8_t*>(std::malloc(BufferSize));
            if (!FBuffer) throw EOutOfMemory(Tr(SOutOfMemory));
        }
        FBufCount = 0;
        FBufNext = FBuffer;
    }
    if (FBufCount == 0) FillBuffer(0);

    // A MacBinary header is 128 bytes long with zeros at offsets 0 and 74. The size test comes
    // first so that byte 74 is sure to be in the window. The skipped header counts in FPosition,
    // which keeps later seeks relative to FStartPos correct.
    if (FSkipMacBinary && FDataSize > MacBinarySize && FBufNext[0] == 0 && FBufNext[74] == 0) {
        FMacBinary = true;
        FBufNext += MacBinarySize;
        FBufCount -= MacBinarySize;
        FPosition = MacBinarySize;
    } else {
        FMacBinary = false;
    }

    if (!FPalette) {
        FPalette = static_cast<RGBQUAD*>(std::calloc(256, sizeof(RGBQUAD)));
        if (!FPalette) throw EOutOfMemory(Tr(SOutOfMemory));
    }
    LoadStream();
}

// Refills the window behind Keep unread bytes that already lie at the front of FBuffer. Those
// bytes are read but not consumed, so they are subtracted too: with 100000 bytes of data, position
// 65533 and Keep 3, 34464 bytes are left to read and FBufCount becomes 34467.
void TGLDCustomReadStream::FillBuffer(int64_t Keep)
{
    int64_t Left = FDataSize - FPosition - Keep;
    int64_t N = Left < BufferSize - Keep ? Left : BufferSize - Keep;
    if (N > 0) FStream->ReadBuffer(FBuffer + Keep, N);
    FBufCount = Keep + (N > 0 ? N : 0);
    FBufNext = FBuffer;
}

// Callers first check that N bytes remain before FDataSize, so one refill is enough. The unread
// tail moves to the front with memmove because the two ranges may overlap.
void TGLDCustomReadStream::EnsureBuffered(int64_t N)
{
    if (FBufCount >= N) return;
    // Only a stream buffer runs short: a memory stream's buffer covers all the data.
    std::memmove(FBuffer, FBufNext, size_t(FBufCount));
    FillBuffer(FBufCount);
}

uint8_t TGLDCustomReadStream::ReadByte()
{
    if (FEof || FStop) return 0;
    if (FPosition + 1 > FDataSize) {
        FEof = true;
        return 0;
    }
    if (FBufCount == 0) FillBuffer(0);
    uint8_t Value = *FBufNext++;
    ++FPosition;
    --FBufCount;
    return Value;
}

uint32_t TGLDCustomReadStream::ReadWord()
{
    if (FEof || FStop) return 0;
    if (FPosition + 2 > FDataSize) {
        FEof = true;
        return 0;
    }
    EnsureBuffered(2);
    uint32_t Value = (uint32_t(FBufNext[0]) << 8) | FBufNext[1];
    FBufNext += 2;
    FPosition += 2;
    FBufCount -= 2;
    return Value;
}

// Does not refill, so false can also mean that the bytes have simply not been buffered yet.
bool TGLDCustomReadStream::PeekLong(int64_t Offset, uint32_t& Value) const
{
    if (FEof || FStop || Offset < 0 || FBufCount < Offset + 4) return false;
    Value = BigEndianLong(FBufNext + Offset);
    return true;
}

uint32_t TGLDCustomReadStream::ReadLong()
{
    if (FEof || FStop) return 0;
    if (FPosition + 4 > FDataSize) {
        FEof = true;
        return 0;
    }
    EnsureBuffered(4);
    const uint32_t Value = BigEndianLong(FBufNext);
    FBufNext += 4;
    FPosition += 4;
    FBufCount -= 4;
    return Value;
}

const uint8_t* TGLDCustomReadStream::TakeBuffered(int64_t Count)
{
    if (FEof || FStop || Count <= 0 || Count > FBufCount || FPosition + Count > FDataSize) return nullptr;
    const uint8_t* Data = FBufNext;
    FBufNext += Count;
    FBufCount -= Count;
    FPosition += Count;
    return Data;
}

void TGLDCustomReadStream::ReadData(void* Buffer, int64_t Count)
{
    if (FEof || FStop) return;
    if (Count <= 0) {
        FStop = true;
        return;
    }
    // A request that goes past the end copies nothing at all: Buffer keeps its old contents and
    // the position stays.
    if (FPosition + Count > FDataSize) {
        FEof = true;
        return;
    }
    auto* Dest = static_cast<uint8_t*>(Buffer);
    if (Count <= FBufCount) {
        std::memcpy(Dest, FBufNext, size_t(Count));
        FBufNext += Count;
        FBufCount -= Count;
        FPosition += Count;
        return;
    }
    // Only a stream buffer gets here.
    std::memcpy(Dest, FBufNext, size_t(FBufCount));
    Dest += FBufCount;
    Count -= FBufCount;
    FPosition += FBufCount;
    FBufCount = 0;
    FBufNext = FBuffer;
    // Whole blocks go straight to the destination and only the rest passes through the buffer.
    // With 10000 bytes buffered, a request for 150000 copies those, reads two blocks of 65536
    // directly and takes the last 8928 from a fresh fill.
    while (Count >= BufferSize) {
        FStream->ReadBuffer(Dest, BufferSize);
        Dest += BufferSize;
        Count -= BufferSize;
        FPosition += BufferSize;
    }
    if (Count > 0) {
        FillBuffer(0);
        std::memcpy(Dest, FBufNext, size_t(Count));
        FBufNext += Count;
        FBufCount -= Count;
        FPosition += Count;
    }
}

// Clears FEof, so reading can resume after running into the end, but leaves FStop as it is.
// Position counts from FStartPos, like FPosition.
void TGLDCustomReadStream::RewindTo(int64_t Position)
{
    if (dynamic_cast<TMemoryStream*>(FStream)) {
        // All the data is in view.
        FBufNext -= FPosition - Position;
        FBufCount += FPosition - Position;
    } else {
        FStream->Seek(FStartPos + Position, soBeginning);
        FBufNext = FBuffer;
        FBufCount = 0;
    }
    FPosition = Position;
    FEof = false;
}

void TGLDCustomReadStream::SkipData(int64_t Count)
{
    if (FEof || FStop) return;
    if (Count < 0 || FPosition + Count > FDataSize) {
        FEof = true;
        return;
    }
    if (Count == 0) {
        FStop = true;
        return;
    }
    if (Count <= FBufCount) {
        FBufNext += Count;
        FBufCount -= Count;
        FPosition += Count;
        return;
    }
    FPosition += Count;
    // The stream is already FBufCount bytes ahead: skipping 5000 with 1200 buffered seeks only
    // 3800.
    FStream->Seek(Count - FBufCount, soCurrent);
    FBufCount = 0;
    FBufNext = FBuffer;
}

void TGLDCustomStream::DoProgress(int32_t Percent)
{
    if (FBitmap && FBitmap->OnProgress) {
        TProgressStage Stage = Percent == 0 ? psStarting : Percent <= 99 ? psRunning : psEnding;
        if (Stage == psEnding) Percent = 100;
        FBitmap->OnProgress(FBitmap, Stage, uint8_t(Percent), false, Rect(0, 0, 0, 0), std::string());
    }
    // A report always answers that the work goes on.
    FStop = false;
}

void TGLDCustomStream::ProgressStart()
{
    FProgressBase = FProgressLast = FProgressShare = 0;
    FProgressRest = 99;
    DoProgress(0);
}

// Closes the previous phase by adding its share to the base, then gives the new one Percent of
// what is left, not of the whole. After ProgressStart leaves 99, a phase of 40 gets 39, and a
// following one of 50 gets 30 of the remaining 60. A Percent outside 1 to 99 takes all the rest.
void TGLDCustomStream::ProgressPhase(int32_t Mode, int64_t Total, int32_t Percent)
{
    FProgressBase += FProgressShare;
    FProgressLast = FProgressBase;
    FProgressRest -= FProgressShare;
    if (Mode == 0) {
        FProgressTotal = ProgressByteTotal();
        FProgressStart = ProgressBytePosition();
    } else {
        FProgressTotal = Total;
    }
    // ProgressStep divides by the total.
    if (FProgressTotal == 0) FProgressTotal = 1;
    FProgressMode = Mode;
    FProgressShare = (Percent >= 1 && Percent <= 99) ? FProgressRest * Percent / 100 : FProgressRest;
}

void TGLDCustomStream::ProgressStep(int32_t Unit)
{
    int32_t P;
    if (FProgressMode == 0) {
        P = FProgressBase +
            int32_t(FProgressShare * (ProgressBytePosition() - FProgressStart) / FProgressTotal);
    } else if (FCapRowSteps && Unit >= FProgressTotal) {
        P = FProgressBase + FProgressShare;
    } else {
        P = FProgressBase + int32_t(int64_t(FProgressShare) * Unit / FProgressTotal);
    }
    // Reports only when the whole percentage grows, so calling this for each row stays cheap and
    // the display never runs backwards, even after RewindTo.
    if (P > FProgressLast) {
        FProgressLast = P;
        DoProgress(P);
    }
}

void TGLDCustomStream::ProgressEnd()
{
    DoProgress(100);
}

// Needs FWidth, FHeight, FBitCount and the palette filled in, and must run within LoadStream,
// since FPalette is freed afterwards. The size drops to zero before the format changes and is set
// again last, so the final format is in place before the new dimensions.
void TGLDCustomReadStream::SetupBitmap()
{
    FBitmap->SetWidth(0);
    FBitmap->SetHeight(0);
    FBitmap->SetPixelFormat(pf1bit);
    FBitmap->SetTransparent(false);
    FBitmap->SetPixelFormat(BitCountToPixelFormat(FBitCount));
    FBitmap->SetWidth(FWidth);
    FBitmap->SetHeight(FHeight);
    FBitmap->SetPalette(CreatePaletteFromQuads(FPalette, FPaletteCount));
}

}  // namespace zintaro
