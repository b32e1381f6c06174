// Graphics classes: colours, the abstract graphic, the bitmap, the canvas and the
// picture with its loader registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Gdi.h"

namespace zintaro {

// Red in the lowest byte, then green, blue. 0x01000000 | index names a palette entry;
// 0x02000000 | rgb a palette-relative colour; -1 is "no colour".
using TColor = int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clBlue = 0xFF0000,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0;
inline constexpr TColor clBtnFace = int32_t(0x8000000F);  // system colour: button face

inline COLORREF ColorToRGB(TColor Color)
{
    // System colours map to the fixed face grey; everything else is its low three bytes.
    if (Color < 0) return Color == clBtnFace ? RGB(240, 240, 240) : 0;
    return COLORREF(Color) & 0xFFFFFF;
}

struct TPoint {
    int32_t x = 0, y = 0;
    bool operator==(const TPoint&) const = default;
};
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B)
{
    return TRect{L, T, R, B};
}

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// Bits per pixel of a pixel format's rows (pfDevice and pfCustom: 32).
int PixelFormatBits(TPixelFormat Format);

enum TBitmapHandleType { bmDIB, bmDDB };
enum TTransparentMode { tmAuto, tmFixed };
enum TProgressStage { psStarting, psRunning, psEnding };

class TGraphic;
class TBitmap;
class TCanvas;

using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

// Drawing surface over a device context. A bitmap's canvas draws into that bitmap.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    std::string ClassName() const override { return "TCanvas"; }

    // The device context; a bitmap's canvas selects its bitmap before handing it out.
    virtual HDC GetHandle();
    // The device context for reading only: a bitmap's canvas selects its image without
    // first taking a private copy of a shared one.
    virtual HDC GetReadHandle();
    void SetHandle(HDC Value);

    // Stretching copy of Source's rectangle onto Dest with CopyMode, in the DC's
    // current stretch mode (BLACKONWHITE unless changed). Negative extents mirror.
    void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
    // Dotted outline drawn by XOR: drawing the same rectangle twice restores the pixels.
    void DrawFocusRect(const TRect& R);
    // Asks Graphic to draw itself into R.
    void StretchDraw(const TRect& R, TGraphic* Graphic);
    void Draw(int X, int Y, TGraphic* Graphic);
    void FillRect(const TRect& R, TColor Color);
    TColor GetPixel(int X, int Y);
    void SetPixel(int X, int Y, TColor Color);

    uint32_t CopyMode = SRCCOPY;
    TNotifyEvent OnChange;    // after a drawing operation
    TNotifyEvent OnChanging;  // before a drawing operation

    // While a drawing operation reports its change (OnChange and the bitmap's own change
    // notification), the rectangles of canvas pixels it may have changed, so that a view
    // repaints only those; null at any other time.
    const std::vector<TRect>* GetChangedArea() const { return FAreaKnown ? &FChangedArea : nullptr; }

protected:
    // True when the outline of R (corners in order, not empty) is kept to be drawn into the
    // pixels later instead of now; Size is then the surface's width and height.
    virtual bool DrawFocusRectLater(const TRect&, TPoint&) { return false; }
    virtual void Changing();
    virtual void Changed();
    // Reports the change with its area (clipped to the surface by the caller or not).
    void Changed(std::vector<TRect> Area);
    HDC FHandle = 0;

private:
    std::vector<TRect> FChangedArea;
    bool FAreaKnown = false;
};

// Abstract graphic. Subclasses are created by the picture registry's factories.
class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    ~TGraphic() override = default;
    std::string ClassName() const override { return "TGraphic"; }

    // The virtual constructor: a new, empty graphic of the same class.
    virtual std::unique_ptr<TGraphic> NewInstance() const = 0;
    virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
    virtual bool GetEmpty() = 0;
    virtual int GetHeight() = 0;
    virtual int GetWidth() = 0;
    virtual void SetHeight(int Value) = 0;
    virtual void SetWidth(int Value) = 0;
    virtual HPALETTE GetPalette() { return 0; }
    virtual void SetPalette(HPALETTE) {}
    virtual bool GetTransparent() { return FTransparent; }
    virtual void SetTransparent(bool Value);
    virtual void LoadFromStream(TStream* Stream) = 0;
    virtual void SaveToStream(TStream* Stream) = 0;
    virtual void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) = 0;
    virtual void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) = 0;
    virtual void LoadFromFile(const std::string& FileName);
    virtual void SaveToFile(const std::string& FileName);

    // Sets Modified and fires OnChange.
    virtual void Changed(TObject* Sender);
    virtual void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                          const TRect& R, const std::string& Msg);
    bool GetModified() const { return FModified; }
    void SetModified(bool Value);  // true fires Changed(this)
    bool GetPaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool Value) { FPaletteModified = Value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    bool FTransparent = false;
    bool FModified = false;
    bool FPaletteModified = false;
};

struct TBitmapImage;  // shared, reference-counted pixel store (Graphics.cpp)

// Device-independent or display-format bitmap. Assign shares the image; the first change
// through either bitmap copies it. A newly sized area is white.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    std::string ClassName() const override { return "TBitmap"; }

    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TBitmap>(); }
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override;
    int GetHeight() override;
    int GetWidth() override;
    void SetHeight(int Value) override;
    void SetWidth(int Value) override;
    void SetSize(int AWidth, int AHeight);
    HPALETTE GetPalette() override;
    // Takes ownership of Value; for 8 bits or fewer it also becomes the colour table.
    void SetPalette(HPALETTE Value) override;
    void SetTransparent(bool Value) override;
    // BMP: core, 40-byte, V4 and V5 headers; 1/4/8/16/24/32 bits; RLE4/RLE8; bit fields;
    // top-down rows. Damaged data raises EInvalidGraphic and leaves the bitmap unchanged.
    void LoadFromStream(TStream* Stream) override;
    // BMP with the 40-byte header and, for 8 bits or fewer, the colour table.
    void SaveToStream(TStream* Stream) override;
    void LoadFromClipboardFormat(uint16_t AFormat, HANDLE AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(uint16_t& AFormat, HANDLE& AData, HPALETTE& APalette) override;

    TPixelFormat GetPixelFormat();
    // Converts the pixels, keeping the size (to 8 bits or fewer: nearest palette entry).
    // An indexed format keeps a palette that fits it; otherwise it gets black and white (1
    // bit), the 16 VGA colours (4 bits) or the VGA colours, a 6x6x6 cube and 24 greys (8 bits).
    // True colour made from an indexed format has no palette.
    void SetPixelFormat(TPixelFormat Value);
    // Address of row Row (0 = top); makes the image private to this bitmap first. Only this
    // row is certain to hold its pixels: a new area reads white, but its rows are filled as
    // they are first asked for (the handle and the canvas fill them all).
    void* ScanLine(int Row);
    // ScanLine for reading only: the image stays shared with the bitmaps assigned from or to
    // this one. The address holds until the next change to this bitmap.
    const void* ScanLineToRead(int Row);
    // ScanLine for a writer that stores every pixel of the row itself (a decoder): a row
    // not yet filled is not filled first, so its memory is written once.
    void* ScanLineToWrite(int Row);
    // ScanLineToWrite for a writer that goes through the rows one after the other, up or
    // down: the memory of the rows ahead is made present on another thread, a band at a time.
    void* ScanLineToWriteInOrder(int Row);
    // Makes the memory of rows From to To (not included) present for a writer that will write
    // them soon, from a thread that has the time: the writer then meets no page faults there.
    // The rows read as before.
    void PrepareRowsToWrite(int From, int To);
    TCanvas* GetCanvas();
    HBITMAP GetHandle();  // the GDI bitmap with every row filled; 0 when empty
    TBitmapHandleType GetHandleType();
    void SetHandleType(TBitmapHandleType Value);
    TColor GetTransparentColor();
    // The transparent colour as the transparent drawing leaves it out: a palette entry named by
    // index is taken from the bitmap's colour table.
    COLORREF GetTransparentRGB();
    void SetTransparentColor(TColor Value);  // also switches to tmFixed
    TTransparentMode GetTransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode Value);
    bool GetMonochrome();
    void Dormant() {}
    void FreeImage();
    // A focus rectangle drawn on the canvas while the image is shared with another bitmap is
    // kept aside and inverted into the pixels only when they are next used, through any of
    // the ways above: drawing it at once would copy the whole image, for a band that is
    // usually taken off again (drawn a second time, which drops both) before anything reads
    // it. True while such rectangles wait.
    bool GetMarksPending() const { return !FMarks.empty(); }
    // A new bitmap of Part's pixels (Part within the picture) as this one reads them, the
    // waiting rectangles drawn in, leaving them waiting here: a view showing part of it.
    std::unique_ptr<TBitmap> CopyPart(const TRect& Part);

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    friend class TBitmapCanvas;
    void Changing();   // copy a shared image and draw the waiting marks before a change
    void DrawMarks();  // before the pixels are used
    bool DrawFocusRectLater(const TRect& R);
    std::shared_ptr<TBitmapImage> FImage;
    std::vector<TRect> FMarks;  // focus rectangles not yet drawn into FImage
    std::unique_ptr<TCanvas> FCanvas;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Holds one graphic of any registered class.
class TIcon;

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* GetGraphic() { return FGraphic.get(); }
    void SetGraphic(TGraphic* Value);  // assigns a copy of Value (null clears)
    // Takes Value itself as the picture's graphic.
    void SetGraphic(std::unique_ptr<TGraphic> Value);
    // Any other graphic (or none) is replaced by an empty bitmap first.
    TBitmap* GetBitmap();
    // Likewise with an empty icon.
    TIcon* GetIcon();
    int GetWidth();
    int GetHeight();
    // Picks the class by the lower-cased extension, latest registration first. On any
    // failure the old graphic stays: "拡張子 .%s の画像形式は処理できません" for an unknown
    // extension, "ファイル %s は開けません" for a file that cannot be opened.
    void LoadFromFile(const std::string& FileName);
    // Writes through the graphic's own writer; an empty picture writes nothing.
    void SaveToFile(const std::string& FileName);
    void Assign(TPersistent* Source) override;

    // Registry. Extension without dot; matched case-insensitively.
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                   const std::string& ClassName, TGraphicFactory Factory);
    static void RegisterClipboardFormat(uint16_t Format, const std::string& ClassName,
                                        TGraphicFactory Factory);
    static void UnregisterGraphicClass(const std::string& ClassName);
    // Registers the platform's own classes (bmp, ico, wmf, emf, jpg, jpeg) once.
    static void RegisterBuiltins();
    static bool SupportsExtension(const std::string& Extension);
    // A new, empty graphic of the class LoadFromFile would pick for FileName; the same error
    // as LoadFromFile for an unknown extension.
    static std::unique_ptr<TGraphic> NewGraphicForFile(const std::string& FileName);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void Changed(TObject* Sender);
    void ConnectGraphic();
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace zintaro
