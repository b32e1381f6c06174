// PNG pictures: the decoder (chunks, inflate, row filters, Adam7, pixel conversion, alpha
// mask), the encoder and the picture class registered for the extension png.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "GLDPNGRowPipe.h"
#include "GLDStream.h"
#include "Graphics.h"
#include "PicturePreview.h"
#include "SysUtils.h"

struct inflate_state;  // ISA-L's inflater

namespace zintaro {

// Errors of the PNG decoder and encoder.
ZINTARO_EXCEPTION(EGLDPNG, EInvalidGraphic);

class TGLDPNGReadStream;

// The inflaters that can decode the image data. Both give the same rows and the same outcome
// on damaged data; ISA-L is several times faster and is the default when the build has it.
enum class TInflateEngine : uint8_t { ZLib, IsaL };

// Whether this build has Engine.
bool HasInflateEngine(TInflateEngine Engine);
// The engine of every decode that starts from now on, in any thread. An engine the build
// does not have leaves the setting as it was.
TInflateEngine GetInflateEngine();
void SetInflateEngine(TInflateEngine Engine);

// Reader state: compressed input from the IDAT chunks, one filtered row out at a time.
struct TGLDInflater {
    TGLDPNGReadStream* Owner = nullptr;
    TInflateEngine Engine = TInflateEngine::ZLib;
    z_stream ZStream{};
    inflate_state* Isal = nullptr;    // ISA-L's state (about 87 KB), one per decode
    const uint8_t* NextIn = nullptr;  // compressed input not yet taken by the engine
    uint32_t AvailIn = 0;
    uint8_t* InBuf = nullptr;
    int32_t InBufSize = 0;
    int (*Refill)(TGLDInflater& Inflater) = nullptr;  // 0 on success
    int32_t RowBytes = 0;                             // filter-type byte included
    uint8_t* CurRow = nullptr;                        // byte 0 is the filter type
    uint8_t* PrevRow = nullptr;
    uint8_t* RowBuf[2] = {};  // zlib's rows, used in turn; [1] also holds the zeros above a pass
    int32_t PixelBits = 0;
    bool StreamEnded = false;  // the end of the compressed data was read, checksum compared
    // ISA-L writes straight into a window that holds many rows; the rows are reconstructed
    // there. Start is the next row's first byte, End the first byte not yet written. The
    // window has one region or two, used in turn: while ISA-L fills one, the worker may
    // still be writing rows of the other.
    uint8_t* Window = nullptr;
    int32_t WindowStart = 0, WindowEnd = 0;
    int32_t RegionSize = 0, Regions = 0, Region = 0;  // Region: the one ISA-L fills
    uint64_t RowsOut = 0;                             // rows handed out so far
    uint64_t RegionFirstRow = 0;                      // the first row that lies in Region
    TRowPipe* Pipe = nullptr;                         // where the rows handed out go
    int64_t DataSize = 0;                             // bytes of image data that all passes take
    int64_t DataOut = 0;                              // bytes inflated so far
    int Error = 0;                                    // ISA-L's error, met right after the DataOut bytes
    bool NeedInput = true;                            // ISA-L gave all it could from the input it was given
    bool HeaderChecked = false;                       // ISA-L: the window size of the zlib header was checked
};
// Image data of at least Bytes (all passes, filter-type bytes included) that ISA-L inflates is
// decoded by two threads: the decoding thread reads and inflates, a worker reconstructs the
// rows and writes them into the image. Less stays on the decoding thread alone (starting the
// worker costs about as much as decoding a small image), and so does everything when the
// process may use one processor only or the image's rows are short (under 256 bytes with
// their filter byte), unless the threshold is 0 (for tests). A value beyond any image turns
// the worker off. Read when a decode starts, in any thread.
int64_t GetRowWorkerThreshold();
void SetRowWorkerThreshold(int64_t Bytes);

// Reverses the row filter of Row (RowBytes bytes, its filter type first, at most 4) against
// Prev, the reconstructed row above, in place.
void UnfilterRow(uint8_t* Row, const uint8_t* Prev, int32_t RowBytes, int32_t PixelBits);
// The same for two rows, Row1 lying under Row0 and Prev above Row0: Paeth rows of 3 and 4
// bytes per pixel are reconstructed side by side, nearly twice as fast as one after the other.
void UnfilterRowPair(uint8_t* Row0, uint8_t* Row1, const uint8_t* Prev, int32_t RowBytes, int32_t PixelBits);

// Chunk events seen while decoding.
inline constexpr uint8_t cfHeader = 1, cfImage = 2, cfEnd = 4, cfPalette = 8;

class TGLDPNGReadStream : public TGLDCustomReadStream {
public:
    TGLDPNGReadStream();
    ~TGLDPNGReadStream() override;
    std::string ClassName() const override { return "TGLDPNGReadStream"; }

    // The 8-bit mask bitmap that receives 255 minus alpha; none for no mask.
    void SetMaskBitmap(TGraphic* Value) { FMaskBitmap = Value; }
    // Decodes for a preview shown in a BoxWidth x BoxHeight area: an interlaced image whose
    // first pass covers the picture's size in the box (FitPreview) is decoded from that pass
    // alone, so the image (and the width and height reported) is the pass, an eighth of the
    // picture each way rounded up. Cancel, when given, stops the decode between rows (EAbort).
    void SetPreview(int32_t BoxWidth, int32_t BoxHeight, const TCancelFlag* Cancel)
    {
        FPreviewWidth = BoxWidth;
        FPreviewHeight = BoxHeight;
        FCancel = Cancel;
    }

    bool GetAlpha() const { return FAlpha; }
    bool GetGrayscale() const { return FGrayscale; }
    uint8_t GetInterlace() const { return FInterlace; }
    double GetGamma() const { return FGamma; }
    uint32_t GetSignificantBits() const { return FSignificantBits; }
    TColor GetBkColor() const { return FBkColor; }
    TColor GetTransColor() const { return FTransColor; }
    // True once image data was decoded into the target (in part when the data ended early).
    bool GetImageRead() const { return (FChunkFlags & cfImage) != 0; }

    // Rows decoded by the image data of an image of height H (all passes).
    static int64_t RowCount(int32_t Interlace, int32_t H);

protected:
    void LoadStream() override;
    void SetupBitmap() override;

private:
    using TGetRow = const uint8_t* (TGLDPNGReadStream::*)();
    using TPutRow = void (TGLDPNGReadStream::*)(uint8_t* Dest, const uint8_t* Src);
    using TPutMask = void (TGLDPNGReadStream::*)(uint8_t* Dest, const uint8_t* Src);

    // Chunks.
    void ReadHeader();
    void ReadPalette();
    void ReadTransparency();
    void ReadBackground();
    void ReadGamma();
    void ReadPhys();
    void ReadSignificantBits();
    void ReadText();
    void ReadEnd();
    void ReadImage();
    // Decodes the image data through Engine. With zlib a damaged file fails with its error;
    // with ISA-L the decode gives up instead (false) unless the data was read cleanly to
    // its checked end, ending right behind the last row.
    // W x H is the image's size; FirstPassOnly reads the first Adam7 pass alone.
    bool DecodeImage(TInflateEngine Engine, int32_t W, int32_t H, bool FirstPassOnly);
    void SkipChunk();
    TColor ReadSampleColor();
    static int RefillImageData(TGLDInflater& Inflater);

    // Inflater.
    static int InflaterInit(TGLDInflater& Inflater, TInflateEngine Engine);
    // Sizes the inflater for the rows: MaxRowBytes the longest row, DataSize all the image
    // data; false when there is no memory for it.
    static bool InflaterSetRows(TGLDInflater& Inflater, int32_t MaxRowBytes, int64_t DataSize);
    static void InflaterReset(TGLDInflater& Inflater);
    static void InflaterEnd(TGLDInflater& Inflater);
    // The first row of a pass whose rows are RowBytes long follows.
    static void InflaterStartPass(TGLDInflater& Inflater, int32_t RowBytes);
    // Inflates the next row into CurRow, still filtered: 0, or negative when the data is
    // damaged or ends early (with ISA-L: when it reports any damage) or the row's filter type
    // is unknown.
    static int InflaterRow(TGLDInflater& Inflater);
    // After the last row: reads on to the end of the compressed stream so that its checksum
    // is compared; 0, or negative when the data is damaged (with ISA-L: unless the stream
    // ends, checked, right behind the last row).
    static int InflaterFinish(TGLDInflater& Inflater);

    // Rows.
    // Reconstructs a row and writes it into the image and the mask: on the row worker when
    // one runs. It and the row routines below use only the members of the row writer.
    static void WriteRow(void* Self, TRowPipe::TJob& Job, TRowPipe::TJob* Next);
    void ChooseRowRoutines(int32_t BitDepth);
    // Sets the geometry of Pass for a W x H image; false when the pass has no pixels.
    bool SetPass(int32_t Pass, int32_t W, int32_t H, int32_t& FirstRow, int32_t& RowStep, int32_t& Rows);
    void AllocRowBuffers();
    // Bytes of a row of Width pixels in the image data, its filter-type byte included.
    int32_t PassRowBytes(int32_t Width) const
    {
        return int32_t((int64_t(Width) * FInflater.PixelBits + 7) / 8 + 1);
    }
    void FreeRowBuffers();
    void BuildPaletteMask();

    const uint8_t* GetRaw();
    const uint8_t* GetExpand2();
    const uint8_t* GetGray16();
    const uint8_t* GetGrayAlpha8();
    const uint8_t* GetGrayAlpha16();
    const uint8_t* GetRGB8();
    const uint8_t* GetRGB16();
    const uint8_t* GetRGBA8();
    const uint8_t* GetRGBA16();
    void PutRowCopy(uint8_t* Dest, const uint8_t* Src);
    void PutRow1(uint8_t* Dest, const uint8_t* Src);
    void PutRow4(uint8_t* Dest, const uint8_t* Src);
    void PutRow8(uint8_t* Dest, const uint8_t* Src);
    void PutRow24(uint8_t* Dest, const uint8_t* Src);
    void PutMaskCopy(uint8_t* Dest, const uint8_t* Src);
    void PutMaskStep(uint8_t* Dest, const uint8_t* Src);

    TGLDInflater FInflater;
    // The row writer's own: the image decoded (W x H, its passes), how rows go into it, the
    // pass of the last row written and the reconstructed data of the row being written.
    struct TRowWriter {
        int32_t W = 0, H = 0;
        bool Direct = false;  // every row written whole into the scan line, converted in place
        TPutRow PutRow = nullptr;
        TPutMask PutMask = nullptr;
        int32_t Pass = -1;
    } FWriter;
    const uint8_t* FRowData = nullptr;
    uint8_t* FRowBlock = nullptr;
    uint8_t* FConvRow = nullptr;   // where a row is converted: FConvBuf or the scan line
    uint8_t* FAlphaRow = nullptr;  // likewise FAlphaBuf or the mask's scan line
    uint8_t* FConvBuf = nullptr;
    uint8_t* FAlphaBuf = nullptr;
    int32_t FChunkLength = 0;
    uint32_t FChunkType = 0;
    uint8_t FChunkFlags = 0;
    bool FChunkPending = false;  // length and type of the current chunk read by the refill
    int32_t FLastPass = 0;
    int32_t FPassWidth = 0;
    int32_t FRowSize = 0;
    int32_t FRowPixelBytes = 0;  // the bytes of a scan line that hold pixels, padding left out
    int32_t FPassStart = 0, FPassStep = 0;
    int32_t FMaskStart = 0, FMaskStep = 0;
    bool FPassWhole = false;  // the pass has every pixel of its rows
    bool FAlpha = false;
    bool FGrayscale = false;
    bool FPaletteMask = false;
    uint8_t FInterlace = 0;
    int32_t FColorType = -1;
    int32_t FBitDepth = 0;
    TGraphic* FMaskBitmap = nullptr;
    bool FMaskEnabled = false;
    double FGamma = 0;
    uint32_t FSignificantBits = 0;
    TColor FBkColor = -1;
    TColor FTransColor = -1;
    uint8_t FAlphaTable[256]{};
    TGetRow FGetRow = nullptr;
    TPutRow FPutRow = nullptr;
    TPutMask FPutMask = nullptr;
    int32_t FPreviewWidth = 0, FPreviewHeight = 0;
    const TCancelFlag* FCancel = nullptr;
};

class TGLDPNGWriteStream;

// zlib writer state: filtered rows in, IDAT chunks of OutBufSize data bytes out.
struct TGLDDeflater {
    TGLDPNGWriteStream* Owner = nullptr;
    z_stream ZStream{};
    uint8_t* OutBuf = nullptr;
    int32_t OutBufSize = 0;
    void (*Flush)(TGLDDeflater& Deflater) = nullptr;  // writes OutBufSize bytes as one IDAT chunk
    int32_t RowBytes = 0;                             // filter-type byte included
    uint8_t* CurRow = nullptr;                        // raw rows, no type byte
    uint8_t* PrevRow = nullptr;
    int32_t PixelBits = 0;
    uint8_t FilterMode = 1;
    int32_t ImageBits = 0;
    uint8_t* OutRow = nullptr;  // the chosen filtered row, type byte first
    uint8_t* TryRow = nullptr;  // the candidate being scored
    uint32_t* Histogram = nullptr;
};

// Filters CurRow against PrevRow into OutRow by the deflater's filter mode.
void ChooseFilter(TGLDDeflater& Deflater);
// How repetitive a filtered row of Deflater.RowBytes bytes is (higher is more); -1 for a row
// of at most 8 distinct byte values.
int32_t ScoreRow(TGLDDeflater& Deflater, const uint8_t* Row);

// The PNG encoder: a bitmap of 1, 4, 8, 24 or 32 bits per pixel, with an optional 8-bit
// alpha mask (255 minus alpha), as signature, header, ancillary chunks, IDAT chunks and end.
class TGLDPNGWriteStream : public TGLDCustomWriteStream {
public:
    TGLDPNGWriteStream();
    ~TGLDPNGWriteStream() override;
    std::string ClassName() const override { return "TGLDPNGWriteStream"; }

    int32_t GetIDATSize() const { return FIDATSize; }
    // 256 to 100000 bytes; otherwise EGLDPNG.
    void SetIDATSize(int32_t Value);
    uint8_t GetCompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(uint8_t Value) { FCompressionLevel = Value; }
    uint8_t GetFilterMode() const { return FFilterMode; }
    void SetFilterMode(uint8_t Value) { FFilterMode = Value; }
    uint8_t GetInterlace() const { return FInterlace; }
    // Any value but 0 means Adam7.
    void SetInterlace(uint8_t Value) { FInterlace = Value ? 1 : 0; }
    bool GetGrayscale() const { return FGrayscale; }
    void SetGrayscale(bool Value) { FGrayscale = Value; }
    TColor GetBkColor() const { return FBkColor; }
    void SetBkColor(TColor Value) { FBkColor = Value; }
    TColor GetTransColor() const { return FTransColor; }
    void SetTransColor(TColor Value) { FTransColor = Value; }
    const std::string& GetComment() const { return FComment; }
    void SetComment(const std::string& Value) { FComment = Value; }
    double GetGamma() const { return FGamma; }
    void SetGamma(double Value) { FGamma = Value; }
    uint8_t GetPhysUnit() const { return FPhysUnit; }
    void SetPhysUnit(uint8_t Value) { FPhysUnit = Value; }
    int32_t GetPhysX() const { return FPhysX; }
    void SetPhysX(int32_t Value) { FPhysX = Value; }
    int32_t GetPhysY() const { return FPhysY; }
    void SetPhysY(int32_t Value) { FPhysY = Value; }
    uint32_t GetSignificantBits() const { return FSignificantBits; }
    void SetSignificantBits(uint32_t Value) { FSignificantBits = Value; }
    TGraphic* GetAlphaSource() const { return FAlphaSource; }
    void SetAlphaSource(TGraphic* Value) { FAlphaSource = Value; }
    bool GetAlphaWritten() const { return FAlphaWritten; }
    bool GetGrayOutput() const { return FGrayOutput; }

protected:
    void SaveStream() override;

private:
    void WriteChunk(uint32_t Type, const void* Data, int32_t Length);
    void WriteHeader();
    void WriteAncillaryBeforePalette();
    void WritePalette();
    void WriteAncillaryAfterPalette();
    void WriteImage();
    // Palette entries of the bitmap (at most 2^depth, more when pixels use higher indexes).
    int32_t FileColors(RGBQUAD* Quads);
    // The palette index a colour names in the file, or -1 when it has none.
    int32_t PaletteIndexOf(TColor Color);
    void BuildRawRow(const uint8_t* S, const uint8_t* M);
    void AllocRowBuffers();
    void FreeRowBuffers();

    static int DeflaterInit(TGLDDeflater& Deflater, int Level, int32_t BufSize);
    static int DeflaterWrite(TGLDDeflater& Deflater, const uint8_t* Data, int32_t Count);
    static int DeflaterRow(TGLDDeflater& Deflater);
    static int DeflaterFinish(TGLDDeflater& Deflater);
    static void DeflaterEnd(TGLDDeflater& Deflater);
    static void FlushImageData(TGLDDeflater& Deflater);

    TGLDDeflater FDeflater;
    int32_t FIDATSize = 32768;
    uint8_t FCompressionLevel = 1;
    uint8_t FFilterMode = 1;
    uint8_t FInterlace = 0;
    bool FGrayscale = false;
    TColor FBkColor = -1;
    TColor FTransColor = -1;
    std::string FComment;
    double FGamma = 0;
    uint8_t FPhysUnit = 0;
    int32_t FPhysX = 0, FPhysY = 0;
    uint32_t FSignificantBits = 0;
    bool FAlphaWritten = false;
    bool FGrayOutput = false;
    TGraphic* FAlphaSource = nullptr;
    TBitmap* FAlphaMask = nullptr;
    uint8_t* FRowBlock = nullptr;
    int32_t FImageBits = 0;
    int32_t FImageRowSize = 0;
    int32_t FBitDepth = 0;      // of the file's samples
    int32_t FPaletteCount = 0;  // entries of the bitmap's palette
    RGBQUAD FPalette[256]{};
    int32_t FPassWidth = 0, FPassStart = 0, FPassStep = 0, FMaskStart = 0, FMaskStep = 0;
};

// The picture class for PNG files: the decoded image in an internal bitmap, the alpha in
// an 8-bit mask bitmap (255 minus alpha).
class TGLDPNG : public TGraphic, public TReducedLoader {
public:
    TGLDPNG();
    ~TGLDPNG() override;
    std::string ClassName() const override { return "TGLDPNG"; }

    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TGLDPNG>(); }
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override;
    int GetHeight() override;
    int GetWidth() override;
    void SetHeight(int Value) override;
    void SetWidth(int Value) override;
    HPALETTE GetPalette() override;
    void SetPalette(HPALETTE Value) override;
    void SetTransparent(bool Value) override;
    void LoadFromStream(TStream* Stream) override;
    // An interlaced picture is decoded from its first pass when that covers the preview.
    void LoadPreviewFromStream(TStream* Stream, int32_t BoxWidth, int32_t BoxHeight,
                               const TCancelFlag& Cancel) override;
    void SaveToStream(TStream* Stream) override;
    void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) override;

    bool GetTransparentLock() const { return FTransparentLock; }
    int32_t GetIDATSize() const { return FIDATSize; }
    void SetIDATSize(int32_t Value) { FIDATSize = Value; }
    uint8_t GetCompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(uint8_t Value) { FCompressionLevel = Value; }
    uint8_t GetFilterMode() const { return FFilterMode; }
    void SetFilterMode(uint8_t Value) { FFilterMode = Value; }
    uint8_t GetInterlace() const { return FInterlace; }
    void SetInterlace(uint8_t Value) { FInterlace = Value; }
    bool GetGrayscale() const { return FGrayscale; }
    void SetGrayscale(bool Value) { FGrayscale = Value; }
    TBitmap* GetAlphaBitmap() const { return FAlphaBitmap.get(); }
    TBitmap* GetExtAlphaBitmap() const { return FExtAlphaBitmap; }
    void SetExtAlphaBitmap(TBitmap* Value) { FExtAlphaBitmap = Value; }
    TBitmap* GetBitmap() const { return FBitmap.get(); }
    TGraphic* GetExtGraphic() const { return FExtGraphic; }
    void SetExtGraphic(TGraphic* Value) { FExtGraphic = Value; }
    bool GetAlpha() const { return FAlpha; }
    void SetAlpha(bool Value) { FAlpha = Value; }
    int32_t GetSampleBits() const { return FSampleBits; }
    TColor GetBkColor() const { return FBkColor; }
    void SetBkColor(TColor Value) { FBkColor = Value; }
    TColor GetTransColor() const { return FTransColor; }
    void SetTransColor(TColor Value) { FTransColor = Value; }
    const std::string& GetComment() const { return FComment; }
    void SetComment(const std::string& Value) { FComment = Value; }
    double GetGamma() const { return FGamma; }
    void SetGamma(double Value) { FGamma = Value; }
    uint32_t GetSignificantBits() const { return FSignificantBits; }
    void SetSignificantBits(uint32_t Value) { FSignificantBits = Value; }
    uint8_t GetPhysUnit() const { return FPhysUnit; }
    void SetPhysUnit(uint8_t Value) { FPhysUnit = Value; }
    int32_t GetPhysX() const { return FPhysX; }
    void SetPhysX(int32_t Value) { FPhysX = Value; }
    int32_t GetPhysY() const { return FPhysY; }
    void SetPhysY(int32_t Value) { FPhysY = Value; }
    bool GetSkipMacBinary() const { return FSkipMacBinary; }
    void SetSkipMacBinary(bool Value) { FSkipMacBinary = Value; }

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    // The image the size, palette and drawing requests go to.
    TGraphic* Image() const;
    // Takes over FBitmap's transparent flag without handing it back to FBitmap.
    void TakeTransparent();
    // After FBitmap got a new image: signal the change, taking over its transparent flag.
    void BitmapReplaced();
    // LoadFromStream, with the decoder set up by Setup first.
    void LoadWith(TStream* Stream, const std::function<void(TGLDPNGReadStream&)>& Setup);

    bool FTransparentLock = false;
    int32_t FIDATSize = 32768;
    uint8_t FCompressionLevel = 1;
    uint8_t FFilterMode = 1;
    uint8_t FInterlace = 0;
    bool FGrayscale = false;
    std::unique_ptr<TBitmap> FAlphaBitmap;
    TBitmap* FExtAlphaBitmap = nullptr;
    std::unique_ptr<TBitmap> FBitmap;
    TGraphic* FExtGraphic = nullptr;
    bool FAlpha = false;
    int32_t FSampleBits = 0;
    TColor FBkColor = -1;
    TColor FTransColor = -1;
    std::string FComment;
    double FGamma = 0;
    uint32_t FSignificantBits = 0;
    uint8_t FPhysUnit = 0;
    int32_t FPhysX = 0, FPhysY = 0;
    bool FSkipMacBinary = true;
};

// Registers TGLDPNG with the picture loader for the extension png; the program calls it at start.
void RegisterGLDPNG();
void UnregisterGLDPNG();

}  // namespace zintaro
