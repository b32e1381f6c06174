// Bases of the image decoders and encoders: target checks, buffered big-endian reading over
// any stream (in place over a memory stream), buffered big-endian writing, progress phases and
// the final bitmap set-up.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"
#include "Gdi.h"
#include "Graphics.h"

namespace zintaro {

// ((Width * BitsPerPixel + 7) div 8 + 3) rounded down to a multiple of 4.
int32_t BytesPerScanLine(int32_t Width, int32_t BitsPerPixel);
// Grey ramp into 256 RGBQUADs; returns the number of entries written.
int32_t MakeGrayPalette(RGBQUAD* Palette, int32_t Bits);
// Logical palette of Count entries from RGBQUADs; returns the GDI palette handle.
HPALETTE CreatePaletteFromQuads(const RGBQUAD* Quads, int32_t Count);
// Up to 256 entries of Palette into Quads; returns the number of entries.
int32_t PaletteToQuads(HPALETTE Palette, RGBQUAD* Quads);
TPixelFormat BitCountToPixelFormat(int32_t Bits);
int32_t PixelFormatToBitCount(TPixelFormat Format);

// What the decoder and encoder bases share: the bitmap, the stream, the stop flag and
// progress in phases, reported through the bitmap's progress event. A phase measures rows
// (mode 1) or the bytes that the stream has moved (mode 0).
class TGLDCustomStream : public TObject {
public:
    bool GetStop() const { return FStop; }

protected:
    // CapRowSteps: a row step never reports beyond its phase's share.
    explicit TGLDCustomStream(bool CapRowSteps) : FCapRowSteps(CapRowSteps) {}

    void ProgressStart();
    void ProgressPhase(int32_t Mode, int64_t Total, int32_t Percent);
    void ProgressStep(int32_t Unit);
    void ProgressEnd();
    // A byte-measured phase: its total and the current count.
    virtual int64_t ProgressByteTotal() = 0;
    virtual int64_t ProgressBytePosition() = 0;

    int32_t FProgressBase = 0;
    int32_t FProgressLast = 0;
    int32_t FProgressShare = 0;
    int32_t FProgressRest = 0;
    int64_t FProgressTotal = 1;
    int32_t FProgressMode = 0;
    int64_t FProgressStart = 0;
    TBitmap* FBitmap = nullptr;
    TStream* FStream = nullptr;
    bool FStop = false;  // a transfer of no bytes was asked for; cleared by every report

private:
    void DoProgress(int32_t Percent);
    const bool FCapRowSteps;
};

class TGLDCustomReadStream : public TGLDCustomStream {
public:
    TGLDCustomReadStream();
    ~TGLDCustomReadStream() override;
    std::string ClassName() const override { return "TGLDCustomReadStream"; }

    // Decodes from Stream's position into Bitmap (which must be a TBitmap). Size > 0
    // limits the bytes the decoder may consume; otherwise up to the end of the stream.
    void LoadFromStream(TGraphic* Bitmap, TStream* Stream, int64_t Size);

    bool GetSkipMacBinary() const { return FSkipMacBinary; }
    void SetSkipMacBinary(bool Value) { FSkipMacBinary = Value; }
    bool GetMacBinary() const { return FMacBinary; }
    bool GetEof() const { return FEof; }
    const std::string& GetComment() const { return FComment; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    int32_t GetBitCount() const { return FBitCount; }
    int32_t GetSampleBits() const { return FSampleBits; }
    uint8_t GetPhysUnit() const { return FPhysUnit; }
    int32_t GetPhysX() const { return FPhysX; }
    int32_t GetPhysY() const { return FPhysY; }

protected:
    virtual void LoadStream() = 0;
    virtual void SetupBitmap();

    uint8_t ReadByte();
    uint32_t ReadWord();
    uint32_t ReadLong();
    // The long Offset bytes past the position, read without passing it, when it is all in the
    // buffer (over a memory stream, whenever the stream holds it); otherwise false.
    bool PeekLong(int64_t Offset, uint32_t& Value) const;
    void ReadData(void* Buffer, int64_t Count);
    // The next Count bytes where they lie, passed over, when they are all in the buffer (always
    // over a memory stream); otherwise null and nothing passed (ReadData copies them). The
    // address holds until the next read.
    const uint8_t* TakeBuffered(int64_t Count);
    void SkipData(int64_t Count);
    // Reads on from Position, which was passed before, again.
    void RewindTo(int64_t Position);

    int64_t ProgressByteTotal() override { return FDataSize; }
    int64_t ProgressBytePosition() override { return FPosition; }

    // Byte counts are 64-bit so that a stream past 2 GiB cannot wrap them.
    int64_t FDataSize = 0;
    int64_t FPosition = 0;
    const uint8_t* FBufNext = nullptr;
    uint8_t* FBuffer = nullptr;
    int64_t FBufCount = 0;
    int64_t FStartPos = 0;
    bool FEof = false;
    bool FMacBinary = false;
    std::string FComment;
    int32_t FWidth = 0, FHeight = 0;
    int32_t FBitCount = 0;
    int32_t FSampleBits = 0;
    int32_t FPaletteCount = 0;
    uint8_t FPhysUnit = 0;
    int32_t FPhysX = 0, FPhysY = 0;
    RGBQUAD* FPalette = nullptr;
    bool FSkipMacBinary = true;

private:
    void FillBuffer(int64_t Keep);
    // Makes N bytes available at FBufNext (N <= 4), refilling a stream buffer if needed.
    void EnsureBuffered(int64_t N);
    void FreeBuffers();
};

// Base of the image encoders: a 64 KiB output buffer over the destination stream,
// big-endian writes and progress through the source bitmap's progress event.
class TGLDCustomWriteStream : public TGLDCustomStream {
public:
    TGLDCustomWriteStream();
    ~TGLDCustomWriteStream() override;
    std::string ClassName() const override { return "TGLDCustomWriteStream"; }

    // Encodes Bitmap (which must be a TBitmap) to Stream at its position.
    void SaveToStream(TGraphic* Bitmap, TStream* Stream);
    // Bytes handed to the stream so far.
    int64_t GetWritten() const { return FWritten; }

protected:
    virtual void SaveStream() = 0;

    void WriteLong(uint32_t Value);
    void WriteData(const void* Buffer, int64_t Count);
    void FlushOutput();

    // The destination stream measures a byte phase.
    int64_t ProgressByteTotal() override { return FStream->GetSize(); }
    int64_t ProgressBytePosition() override { return FStream->GetPosition(); }

    int64_t FOutCount = 0;
    int64_t FWritten = 0;
    uint8_t* FOutBuffer = nullptr;
    uint8_t* FOutNext = nullptr;
};

}  // namespace zintaro
