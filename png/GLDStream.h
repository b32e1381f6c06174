// Base of the image decoders: target checks, buffered big-endian reading over any
// stream (in place over a memory stream), progress phases and the final bitmap set-up.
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

class TGLDCustomReadStream : public TObject {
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
    bool GetStop() const { return FStop; }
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
    void ReadData(void* Buffer, int64_t Count);
    void SkipData(int64_t Count);

    void ProgressStart();
    void ProgressPhase(int32_t Mode, int64_t Total, int32_t Percent);
    void ProgressStep(int32_t Unit);
    void ProgressEnd();

    int32_t FProgressBase = 0;
    int32_t FProgressLast = 0;
    int32_t FProgressShare = 0;
    int32_t FProgressRest = 0;
    int64_t FProgressTotal = 1;
    int32_t FProgressMode = 0;
    int64_t FProgressStart = 0;
    // Byte counts are 64-bit so that a stream past 2 GiB cannot wrap them.
    int64_t FDataSize = 0;
    int64_t FPosition = 0;
    const uint8_t* FBufNext = nullptr;
    uint8_t* FBuffer = nullptr;
    int64_t FBufCount = 0;
    int64_t FStartPos = 0;
    bool FEof = false;
    bool FStop = false;
    bool FMacBinary = false;
    std::string FComment;
    int32_t FWidth = 0, FHeight = 0;
    int32_t FBitCount = 0;
    int32_t FSampleBits = 0;
    int32_t FPaletteCount = 0;
    uint8_t FPhysUnit = 0;
    int32_t FPhysX = 0, FPhysY = 0;
    TBitmap* FBitmap = nullptr;
    TStream* FStream = nullptr;
    RGBQUAD* FPalette = nullptr;
    bool FSkipMacBinary = true;

private:
    void FillBuffer(int64_t Keep);
    // Makes N bytes available at FBufNext (N <= 4), refilling a stream buffer if needed.
    void EnsureBuffered(int64_t N);
    void DoProgress(int32_t Percent);
    void FreeBuffers();
};

}  // namespace zintaro
