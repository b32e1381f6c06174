// Device-independent bitmaps in memory: shared copy-on-write storage, pixel formats of
// 1, 4, 8 (also run-length encoded) and 24 bits, palettes and the conversions between
// the formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Gdi.h"
#include "Graphics.h"
#include "NkGraph.h"
#include "SysUtils.h"

namespace zintaro {

enum TNkPixelFormat : uint8_t {
    nkPf1Bit = 0,
    nkPf4Bit = 1,
    nkPf4BitRLE = 2,
    nkPf8Bit = 3,
    nkPf8BitRLE = 4,
    nkPf24Bit = 5,
    nkPfHalfTone = 6,    // conversion request only: 8-bit dithered, fixed palette
    nkPfHalfToneBW = 7,  // conversion request only: 1-bit dithered black and white
};

// Colour reduction of true-colour images: over 5-6-5 colour cells, or over every pixel.
enum TNkConvertMode : uint8_t { nkCmLow = 0, nkCmHigh = 1 };

enum TNkDrawMode : uint8_t { nkDmNormal = 0, nkDmHalfTone = 1, nkDmHalfToneBW = 2 };

ZINTARO_EXCEPTION(ENkDIBError, Exception);
ZINTARO_EXCEPTION(ENkDIBInvalidDIB, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBInvalidDIBFile, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBInvalidDIBPara, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBBadDIBType, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBPaletteIndexRange, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBInvalidPalette, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBCompressionFailed, ENkDIBError);
ZINTARO_EXCEPTION(ENkDIBCanvasFailed, ENkDIBError);

// One DIB's storage, copied as one block. Header followed by Palette is a BITMAPINFO.
struct TNkDIBInfos {
    int32_t BitsSize;      // bytes of pixel data
    HANDLE MappingHandle;  // memory mapping holding the bits; 0 for heap memory
    uint8_t* Bits;         // first byte of the pixel data
    BITMAPINFOHEADER Header;
    RGBQUAD Palette[256];  // entries 0 .. biClrUsed - 1 are in use
    RGBQUAD Spare[4];      // room while bit-field masks are removed from the table front

    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(&Header); }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&Header); }
};
static_assert(offsetof(TNkDIBInfos, Palette) == offsetof(TNkDIBInfos, Header) + sizeof(BITMAPINFOHEADER));

// Called once per division leaf of a colour reduction.
using TNkProgressProc = std::function<void()>;

// Unit-wide: whether new DIBs keep their pixels in a shared-memory mapping.
extern bool DefaultUseFMO;

// Zero-filled pixel memory: a memory mapping with UseFMO, else a heap block.
void GetMemory(int32_t Size, HANDLE& MappingHandle, uint8_t*& Bits, bool UseFMO);
void ReleaseMemory(HANDLE MappingHandle, uint8_t* Bits, bool UseFMO);
// 2, 16, 256 for 1, 4, 8 bits; 0 otherwise.
int NumColors(int BitCount);
// A palette of the record's biClrUsed colours, 0 when it has none.
HPALETTE GetPaletteFromDIBInfos(const TNkDIBInfos& Infos);

// Reference-counted storage shared by TNkDIB objects and copied before a change.
class TNkInternalDIB : public TObject {
public:
    explicit TNkInternalDIB(bool AUseFMO);  // a 1x1 8-bit image, 256 black entries
    ~TNkInternalDIB() override;
    // The pixel memory and palette handle are owned: a copy would release them twice.
    TNkInternalDIB(const TNkInternalDIB&) = delete;
    TNkInternalDIB& operator=(const TNkInternalDIB&) = delete;
    std::string ClassName() const override { return "TNkInternalDIB"; }

    void CreateDIB(int W, int H, int ClrUsed, int BitCount);
    void FreeDIB();
    void UpdatePalette();
    TNkPixelFormat GetPixelFormat() const;
    // Converts in place through a chain of single-step conversions.
    void SetPixelsFormat(TNkPixelFormat Target, TNkConvertMode Mode, uint32_t MonoRGB,
                         const TNkProgressProc& Progress);

    void LoadFromStream(TStream* Stream);
    void SaveToStream(TStream* Stream) const;
    void LoadFromClipboardFormat(HGLOBAL Data);
    HGLOBAL SaveToClipboardFormat() const;

    int32_t RefCount = 1;
    int32_t Width = 0;
    int32_t Height = 0;
    HPALETTE PaletteHandle = 0;
    TNkDIBInfos DIBInfos{};
    uint8_t PaletteChanged = 0;
    uint8_t UseFMO = 0;
};

class TNkDIB : public TNkGraphic {
public:
    TNkDIB();
    ~TNkDIB() override;
    // Sharing goes through Assign, which counts the storage's references; a member-wise
    // copy would not.
    TNkDIB(const TNkDIB&) = delete;
    TNkDIB& operator=(const TNkDIB&) = delete;
    std::string ClassName() const override { return "TNkDIB"; }

    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TNkDIB>(); }
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override;
    int GetHeight() override;
    int GetWidth() override;
    void SetHeight(int Value) override;
    void SetWidth(int Value) override;
    HPALETTE GetPalette() override;
    void SetPalette(HPALETTE Value) override;
    void LoadFromStream(TStream* Stream) override;
    void SaveToStream(TStream* Stream) override;
    void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) override;
    uint16_t GetClipboardFormat() override { return CF_DIB; }

    int GetBitCount();
    void SetBitCount(int Value);
    int GetPaletteSize();
    void SetPaletteSize(int Value);
    bool GetUseFMO();
    TNkPixelFormat GetPixelFormat();
    void SetPixelFormat(TNkPixelFormat Value);
    TNkConvertMode GetConvertMode() const { return FConvertMode; }
    void SetConvertMode(TNkConvertMode Value) { FConvertMode = Value; }
    TColor GetMonoColor() const { return FMonoColor; }
    void SetMonoColor(TColor Value) { FMonoColor = Value; }
    TNkDrawMode GetDrawMode() const { return FDrawMode; }
    void SetDrawMode(TNkDrawMode Value) { FDrawMode = Value; }

    void ReleaseInternalDIB();
    void UniqueDIB();
    void UpdatePaletteModified();

    // The storage; shared with other TNkDIBs until UniqueDIB.
    TNkInternalDIB* InternalDIB = nullptr;

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void AssignBitmap(TBitmap* Source);
    void AssignToBitmap(TBitmap* Dest);
    // Replaces the storage by N (fully built), then notifies the change.
    void AdoptInternalDIB(std::unique_ptr<TNkInternalDIB> N);
    // A storage with this DIB's UseFMO, emptied and filled by Fill; the DIB is unchanged
    // if Fill fails.
    template <class F>
    void ReplaceInternalDIB(F&& Fill);

    void PrepareProgress(int Total, const std::string& Message);
    void StartProgress();
    void StepProgress();
    void EndProgress();

    TNkConvertMode FConvertMode = nkCmLow;
    TColor FMonoColor = clWhite;
    TNkDrawMode FDrawMode = nkDmNormal;
    int32_t FProgressCount = 0;
    int32_t FProgressTotal = 0;
    std::string FProgressMessage;
};

// A canvas that draws straight into a DIB's pixels (which must be in a memory mapping).
class TNkDIBCanvas : public TCanvas {
public:
    explicit TNkDIBCanvas(TNkDIB* ADIB);
    ~TNkDIBCanvas() override;
    std::string ClassName() const override { return "TNkDIBCanvas"; }

private:
    void Release();

    HDC MemDC = 0;
    HBITMAP DIBSection = 0;
    TNkDIB* DIB = nullptr;
    HGDIOBJ OldBitmap = 0;
    HPALETTE OldPalette = 0;
    void* SectionBits = nullptr;
};

// Registers TNkDIB with the picture loader (extension "dib", clipboard format CF_DIB).
void InitializeNkDIB();
// Unregisters it and deletes the unit-wide palettes.
void FinalizeNkDIB();

// Single-step conversions: read Source (never changed), fill Dest with a copy of Source's
// record and new bits. On failure Dest is untouched and nothing stays allocated.
void Convert1BitRGBTo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert1BitRGBTo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert4BitRGBTo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert1BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert4BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert8BitRGBToTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);

void Convert8BitRLETo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert4BitRLETo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert8BitRGBTo8BitRLE(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void Convert4BitRGBTo4BitRLE(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);

void ConvertTrueColorTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO);
void Convert8BitTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO);
void Convert4BitRGBTo1BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, uint32_t MonoRGB, bool UseFMO);
void ConvertToHalfTone(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);
void ConvertToHalfToneBW(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO);

void ConvertTrueColorTo8BitRGBLow(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                  const TNkProgressProc& Progress);
void ConvertTrueColorTo4BitRGBLow(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                  const TNkProgressProc& Progress);
void ConvertTrueColorTo8BitRGBHigh(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                   const TNkProgressProc& Progress);
void ConvertTrueColorTo4BitRGBHigh(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                   const TNkProgressProc& Progress);
void Convert8BitRGBTo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                             const TNkProgressProc& Progress);

}  // namespace zintaro
