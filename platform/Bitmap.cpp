// The bitmap: a shared, copy-on-write image over a GDI bitmap object, its pixel formats
// and conversions, palette, transparency and canvas. The BMP reader and writer live in
// BmpCodec.cpp.
#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>
#include <tuple>

#include "GdiObjects.h"
#include "Graphics.h"
#include "SpareThreads.h"

namespace zintaro {

using gdi::Surface;

// Pixels (a top-down GDI bitmap, 0 while the bitmap is empty), the palette and the format.
// Bitmaps that were assigned to each other hold the same image until one of them changes.
struct TBitmapImage {
    HBITMAP Handle = 0;    // set once, by Adopt
    HPALETTE Palette = 0;  // owned; indexed formats always have one
    int Width = 0, Height = 0;
    TPixelFormat PixelFormat = pfDevice;

    TBitmapImage() = default;
    TBitmapImage(const TBitmapImage&) = delete;
    TBitmapImage& operator=(const TBitmapImage&) = delete;
    ~TBitmapImage()
    {
        Settle();
        if (Handle) DeleteObject(Handle);
        if (Palette) DeleteObject(Palette);
    }
    // The pixels with every row filled.
    Surface* Pixels() const
    {
        FillRows();
        return Raw();
    }
    // The pixels as they are: rows still pending hold zeros.
    Surface* Raw() const { return Surf; }
    // Takes Bitmap as the image's pixels. Its surface is looked up once here: the object
    // lives as long as the image, and a lookup per row costs a locked table search.
    void Adopt(HBITMAP Bitmap)
    {
        Handle = Bitmap;
        Surf = gdi::BitmapSurface(Bitmap);
    }

    // A new area reads white, but its memory (zero pages until touched) is filled a row at a
    // time when the row is first used: a decoder that writes every row touches it once, and
    // one that fails early leaves most of it untouched. The pattern is made when the area
    // is, so an indexed row holds the entry that was white then, as if filled at once.
    void SetPending(int From, std::vector<uint8_t> WhiteRow) const
    {
        if (From >= Height) return;
        White = std::move(WhiteRow);
        Pending.assign(size_t(Height), false);
        for (int y = From; y < Height; ++y) Pending[size_t(y)] = true;
        PendingCount = Height - From;
    }
    // Fills row Y if it is pending; with Whole false only the bytes behind the last pixel.
    void FillRow(int Y, bool Whole = true) const
    {
        if (PendingCount == 0 || !Pending[size_t(Y)]) return;
        const Surface& s = *Raw();
        const size_t from = Whole ? 0 : (size_t(s.Width) * size_t(s.BitCount) + 7) / 8;
        std::memcpy(s.Row(Y) + from, White.data() + from, s.Stride - from);
        Pending[size_t(Y)] = false;
        if (--PendingCount == 0) {
            White = {};
            Pending = {};
        }
    }
    void FillRows() const
    {
        Settle();
        if (PendingCount == 0) return;
        // Pending rows are new memory, usually most of the area: made present in one go.
        int first = 0;
        while (!Pending[size_t(first)]) ++first;
        const Surface& s = *Raw();
        gdi::PrepareToWrite(s.Row(first), s.Stride * size_t(Height - first));
        for (int y = first; PendingCount > 0 && y < Height; ++y) FillRow(y);
    }

    // For a writer going through pending rows one after the other: when row Y lies outside
    // the band of rows it was writing, the pages of the band after the new one, in the
    // direction the writer goes, are made present on another thread while the writer fills
    // the new one (and the new one too when it was not ahead already), so the writer meets
    // present pages instead of a fault per page. Bands, not the area, so a file that ends
    // early costs no more than two bands beyond it.
    void PrepareBand(int Y) const
    {
        if (PendingCount == 0 || !Pending[size_t(Y)] || (Y >= BandFrom && Y < BandTo)) return;
        const bool down = Y + 1 < Height && Pending[size_t(Y) + 1];
        const bool ahead = Y >= AheadFrom && Y < AheadTo;
        std::tie(BandFrom, BandTo) = BandAt(Y, down);
        const int next = down ? BandTo : BandFrom - 1;
        int from = BandFrom, to = BandTo;
        if (next >= 0 && next < Height && Pending[size_t(next)]) {
            const auto [f, t] = BandAt(next, down);
            from = std::min(from, f), to = std::max(to, t);
        }
        // Only the part that was not made present before.
        if (ahead && down)
            from = std::max(from, AheadTo);
        else if (ahead)
            to = std::min(to, AheadFrom);
        Settle();
        AheadFrom = from, AheadTo = to;
        if (to <= from) return;
        const Surface& s = *Raw();
        uint8_t* first = std::min(s.Row(from), s.Row(to - 1));
        const size_t bytes = s.Stride * size_t(to - from);
        if (bytes < gdi::PrepareMinBytes) return;
        try {
            Ahead = RunOnSpareThread([first, bytes] { gdi::PrepareToWrite(first, bytes); });
        } catch (const std::system_error&) {
            gdi::PrepareToWrite(first, bytes);  // no thread to spare
        }
    }

private:
    static constexpr size_t BandBytes = size_t(4) << 20;

    // The pending rows from Y on, in the writer's direction, up to a band's bytes.
    std::pair<int, int> BandAt(int Y, bool Down) const
    {
        const int rows = int(std::max<size_t>(1, BandBytes / Raw()->Stride));
        int from = Y, to = Y + 1;
        if (Down)
            while (to < Height && to - from < rows && Pending[size_t(to)]) ++to;
        else
            while (from > 0 && to - from < rows && Pending[size_t(from) - 1]) --from;
        return {from, to};
    }
    // Waits for the pages being made present ahead: the memory must stay mapped as it is
    // until then.
    void Settle() const
    {
        if (Ahead.valid()) Ahead.get();
    }

    Surface* Surf = nullptr;                 // Handle's pixels
    mutable int BandFrom = 0, BandTo = 0;    // rows of the band the writer is in
    mutable int AheadFrom = 0, AheadTo = 0;  // rows made present, or being made, ahead of it
    mutable std::future<void> Ahead;
    mutable std::vector<uint8_t> White;
    mutable std::vector<bool> Pending;
    mutable int PendingCount = 0;
};

int PixelFormatBits(TPixelFormat F)
{
    switch (F) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        default:
            return 32;
    }
}

namespace {

// The colour table of an indexed format: the palette's entries (as many as the format
// holds), or the default table when there is no palette.
std::vector<RGBQUAD> TableOf(HPALETTE Pal, int Bits)
{
    std::vector<RGBQUAD> t;
    if (Bits > 8) return t;
    for (const PALETTEENTRY& e : gdi::PaletteEntries(Pal)) {
        if (t.size() == (size_t(1) << Bits)) break;
        t.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    }
    return t.empty() ? gdi::DefaultColors(Bits) : t;
}

// A new image of the given size and format owning Palette, filled white, with the pixels
// of Old copied one to one where the two overlap.
std::shared_ptr<TBitmapImage> Rebuild(const TBitmapImage& Old, int Width, int Height, TPixelFormat Format,
                                      HPALETTE Palette)
{
    auto img = std::make_shared<TBitmapImage>();
    img->Palette = Palette;
    int bits = PixelFormatBits(Format);
    if (bits <= 8 && !img->Palette) img->Palette = gdi::NewPalette(gdi::DefaultColors(bits));
    img->Width = Width;
    img->Height = Height;
    img->PixelFormat = Format;
    if (Width <= 0 || Height <= 0) return img;
    img->Adopt(gdi::NewBitmap(Width, Height, bits, Format == pf16bit ? gdi::Masks565 : gdi::Masks555,
                              TableOf(img->Palette, bits), Format == pfDevice));
    Surface& s = *img->Raw();
    const Surface* old = Old.Pixels();
    const int kept = old ? std::min(Height, old->Height) : 0;
    if (kept == Height && old->Width >= Width) {
        // The old pixels cover the whole new area.
    } else {
        std::vector<uint8_t> white(s.Stride, 0);
        gdi::RowWriter w(s);
        for (int x = 0; x < Width; ++x) w.Pixel(white.data(), x, 0xFFFFFF);
        if (old && old->Width < Width)
            for (int y = 0; y < kept; ++y) std::memcpy(s.Row(y), white.data(), s.Stride);
        img->SetPending(kept, std::move(white));
    }
    if (old) {
        // Every row up to kept is written below.
        if (kept > 0) gdi::PrepareToWrite(s.Row(0), s.Stride * size_t(kept));
        gdi::StretchArgs a;
        a.WDest = a.WSrc = std::min(Width, old->Width);
        a.HDest = a.HSrc = kept;
        a.Mode = COLORONCOLOR;
        gdi::StretchSurface(s, old, a);
    }
    return img;
}

// Old's pixels as Rebuild would copy them at the same size and format, but without touching
// them: a large image's pages are copied only as either side writes them. Null where Rebuild
// would convert them (a colour table or masks other than the format's own).
std::shared_ptr<TBitmapImage> Duplicate(const TBitmapImage& Old)
{
    const Surface* old = Old.Pixels();
    if (!old) return nullptr;
    const int bits = PixelFormatBits(Old.PixelFormat);
    HPALETTE pal = CopyPalette(Old.Palette);
    if (bits <= 8 && !pal) pal = gdi::NewPalette(gdi::DefaultColors(bits));
    Surface own;
    own.BitCount = bits;
    if (bits == 16)
        std::memcpy(own.Masks, Old.PixelFormat == pf16bit ? gdi::Masks565 : gdi::Masks555, sizeof own.Masks);
    own.Colors = TableOf(pal, bits);
    auto img = std::make_shared<TBitmapImage>();
    img->Palette = pal;  // owned from here on
    img->Width = Old.Width;
    img->Height = Old.Height;
    img->PixelFormat = Old.PixelFormat;
    if (!old->SameLayout(own)) return nullptr;
    img->Adopt(gdi::CopyBitmap(Old.Handle));
    return img->Handle ? img : nullptr;
}

void CheckSize(int Value)
{
    if (Value < 0) throw EInvalidGraphic(Tr(SInvalidImageSize));
}

}  // namespace

// The canvas of a bitmap: a memory device context with the bitmap's current image selected.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* Bitmap) : FBitmap(Bitmap) {}
    ~TBitmapCanvas() override
    {
        if (FHandle) DeleteDC(FHandle);
    }
    std::string ClassName() const override { return "TBitmapCanvas"; }

    HDC GetHandle() override
    {
        FBitmap->Changing();
        return Select();
    }
    HDC GetReadHandle() override
    {
        FBitmap->DrawMarks();
        return Select();
    }

protected:
    bool DrawFocusRectLater(const TRect& R, TPoint& Size) override
    {
        if (!FBitmap->DrawFocusRectLater(R)) return false;
        Size = TPoint{FBitmap->GetWidth(), FBitmap->GetHeight()};
        return true;
    }
    void Changing() override
    {
        FBitmap->Changing();
        TCanvas::Changing();
    }
    void Changed() override
    {
        TCanvas::Changed();
        FBitmap->Changed(FBitmap);
    }

private:
    HDC Select()
    {
        if (!FHandle) FHandle = CreateCompatibleDC(0);
        if (!FHandle) throw EOutOfResources(Tr(SOutOfMemory));
        TBitmapImage& img = *FBitmap->FImage;
        img.FillRows();
        SelectObject(FHandle, img.Handle ? img.Handle : gdi::StockBitmap());
        SelectPalette(FHandle, img.Palette ? img.Palette : gdi::StockPalette(), true);
        return FHandle;
    }
    TBitmap* FBitmap;
};

TBitmap::TBitmap() : FImage(std::make_shared<TBitmapImage>()) {}
TBitmap::~TBitmap() = default;

void TBitmap::Changing()
{
    if (FImage.use_count() > 1) {
        const TBitmapImage& old = *FImage;
        auto img = Duplicate(old);
        FImage = img ? std::move(img)
                     : Rebuild(old, old.Width, old.Height, old.PixelFormat, CopyPalette(old.Palette));
    }
    if (!FMarks.empty()) {
        const std::vector<TRect> Marks = std::move(FMarks);
        FMarks.clear();
        if (const Surface* s = FImage->Pixels())
            for (const TRect& R : Marks) gdi::InvertOutline(*s, R.Left, R.Top, R.Right, R.Bottom);
    }
}

void TBitmap::DrawMarks()
{
    if (!FMarks.empty()) Changing();
}

bool TBitmap::DrawFocusRectLater(const TRect& R)
{
    // Only a shared image would be copied; a few rectangles at most wait (the band and the
    // square standing before it), and the same one again takes the waiting one off.
    constexpr size_t MaxMarks = 8;
    if (FImage.use_count() < 2 || !FImage->Raw()) return false;
    if (const auto It = std::find(FMarks.begin(), FMarks.end(), R); It != FMarks.end()) {
        FMarks.erase(It);
        return true;
    }
    if (FMarks.size() >= MaxMarks) return false;
    FMarks.push_back(R);
    return true;
}

std::unique_ptr<TBitmap> TBitmap::CopyPart(const TRect& Part)
{
    auto Out = std::make_unique<TBitmap>();
    const TBitmapImage& img = *FImage;
    const int l = std::max(Part.Left, 0), t = std::max(Part.Top, 0);
    const int r = std::min(Part.Right, img.Width), b = std::min(Part.Bottom, img.Height);
    const Surface* src = img.Pixels();
    if (!src || l >= r || t >= b) return Out;
    Out->FImage = Rebuild(TBitmapImage{}, r - l, b - t, img.PixelFormat, CopyPalette(img.Palette));
    const Surface& dst = *Out->FImage->Pixels();
    gdi::StretchArgs a;
    a.XSrc = l, a.YSrc = t;
    a.WDest = a.WSrc = r - l;
    a.HDest = a.HSrc = b - t;
    a.Mode = COLORONCOLOR;
    gdi::StretchSurface(dst, src, a);
    // Corners far outside are brought near, which leaves the part on the surface as it was
    // and keeps the arithmetic in range; the dots keep their parity of x + y in the picture.
    auto Near = [](int64_t V, int Size) { return int(std::clamp<int64_t>(V, -1, int64_t(Size) + 1)); };
    for (const TRect& M : FMarks)
        gdi::InvertOutline(dst, Near(int64_t(M.Left) - l, dst.Width), Near(int64_t(M.Top) - t, dst.Height),
                           Near(int64_t(M.Right) - l, dst.Width), Near(int64_t(M.Bottom) - t, dst.Height),
                           (l ^ t) & 1);  // the parity of l + t
    return Out;
}

void TBitmap::Assign(TPersistent* Source)
{
    if (!Source) {
        FImage = std::make_shared<TBitmapImage>();
        FMarks.clear();
        Changed(this);
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (b == this) return;
        b->DrawMarks();
        FImage = b->FImage;
        FMarks.clear();
        FTransparent = b->FTransparent;
        FTransparentColor = b->FTransparentColor;
        FTransparentMode = b->FTransparentMode;
        FPaletteModified = FImage->Palette != 0;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::AssignTo(TPersistent* Dest)
{
    TGraphic::AssignTo(Dest);
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    HDC dc = ACanvas->GetHandle();
    DrawMarks();
    Surface* dst = gdi::DCSurface(dc);
    const Surface* src = FImage->Pixels();
    if (!src || !dst) return;
    gdi::StretchArgs a;
    a.XDest = Rect.Left, a.YDest = Rect.Top;
    a.WDest = Rect.Right - Rect.Left, a.HDest = Rect.Bottom - Rect.Top;
    a.WSrc = src->Width, a.HSrc = src->Height;
    a.Rop = ACanvas->CopyMode;
    a.Mode = GetStretchBltMode(dc);
    if (GetTransparent()) {
        a.UseKey = true;
        a.Key = gdi::ColorRefToRgb(GetTransparentRGB());
    }
    gdi::StretchSurface(*dst, src, a);
}

bool TBitmap::GetEmpty()
{
    return !FImage->Handle;
}
int TBitmap::GetHeight()
{
    return FImage->Height;
}
int TBitmap::GetWidth()
{
    return FImage->Width;
}
void TBitmap::SetHeight(int Value)
{
    SetSize(FImage->Width, Value);
}
void TBitmap::SetWidth(int Value)
{
    SetSize(Value, FImage->Height);
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    CheckSize(AWidth);
    CheckSize(AHeight);
    if (AWidth == FImage->Width && AHeight == FImage->Height) return;
    DrawMarks();  // the pixels kept are the ones this bitmap shows
    const TBitmapImage& old = *FImage;
    FImage = Rebuild(old, AWidth, AHeight, old.PixelFormat, CopyPalette(old.Palette));
    Changed(this);
}

HPALETTE TBitmap::GetPalette()
{
    return FImage->Palette;
}

void TBitmap::SetPalette(HPALETTE Value)
{
    if (Value == FImage->Palette) return;
    Changing();
    TBitmapImage& img = *FImage;
    if (img.Palette) DeleteObject(img.Palette);
    img.Palette = Value;
    int bits = PixelFormatBits(img.PixelFormat);
    if (Value && bits <= 8)
        if (Surface* s = img.Raw()) s->Colors = TableOf(Value, bits);
    FPaletteModified = true;
    Changed(this);
}

void TBitmap::SetTransparent(bool Value)
{
    TGraphic::SetTransparent(Value);
}

TPixelFormat TBitmap::GetPixelFormat()
{
    return FImage->PixelFormat;
}

void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == pfCustom) throw EInvalidGraphic(Tr(SInvalidPixelFormat));
    if (Value == FImage->PixelFormat) return;
    DrawMarks();
    const TBitmapImage& old = *FImage;
    int bits = PixelFormatBits(Value);
    // An indexed format keeps the palette when it fits, otherwise gets the default table.
    // True colour made from indices drops the palette that described them.
    HPALETTE pal = 0;
    if (bits <= 8 ? GetPaletteEntries(old.Palette, 0, 0, nullptr) <= (1u << bits)
                  : PixelFormatBits(old.PixelFormat) > 8)
        pal = CopyPalette(old.Palette);
    FImage = Rebuild(old, old.Width, old.Height, Value, pal);
    Changed(this);
}

void* TBitmap::ScanLine(int Row)
{
    if (Row < 0 || Row >= FImage->Height || !FImage->Raw()) throw EInvalidGraphic(Tr(SScanLine));
    Changing();
    FImage->FillRow(Row);
    return FImage->Raw()->Row(Row);
}

const void* TBitmap::ScanLineToRead(int Row)
{
    if (Row < 0 || Row >= FImage->Height || !FImage->Raw()) throw EInvalidGraphic(Tr(SScanLine));
    DrawMarks();
    FImage->FillRow(Row);
    return FImage->Raw()->Row(Row);
}

void* TBitmap::ScanLineToWrite(int Row)
{
    if (Row < 0 || Row >= FImage->Height || !FImage->Raw()) throw EInvalidGraphic(Tr(SScanLine));
    Changing();
    FImage->FillRow(Row, false);
    return FImage->Raw()->Row(Row);
}

void* TBitmap::ScanLineToWriteInOrder(int Row)
{
    if (Row < 0 || Row >= FImage->Height || !FImage->Raw()) throw EInvalidGraphic(Tr(SScanLine));
    Changing();
    FImage->PrepareBand(Row);
    FImage->FillRow(Row, false);
    return FImage->Raw()->Row(Row);
}

void TBitmap::PrepareRowsToWrite(int From, int To)
{
    From = std::max(From, 0), To = std::min(To, FImage->Height);
    if (From >= To || !FImage->Raw()) return;
    Changing();
    const gdi::Surface& s = *FImage->Raw();
    gdi::MakePresent(std::min(s.Row(From), s.Row(To - 1)), s.Stride * size_t(To - From));
}

TCanvas* TBitmap::GetCanvas()
{
    if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
    return FCanvas.get();
}

HBITMAP TBitmap::GetHandle()
{
    DrawMarks();
    FImage->FillRows();
    return FImage->Handle;
}

TBitmapHandleType TBitmap::GetHandleType()
{
    return FImage->PixelFormat == pfDevice ? bmDDB : bmDIB;
}

void TBitmap::SetHandleType(TBitmapHandleType Value)
{
    if (Value == GetHandleType()) return;
    // The display is 32 bits deep: a device-independent copy of it is 32 bits too.
    SetPixelFormat(Value == bmDDB ? pfDevice : pf32bit);
}

TColor TBitmap::GetTransparentColor()
{
    if (FTransparentColor != clDefault) return FTransparentColor;
    DrawMarks();
    const Surface* s = FImage->Raw();
    if (!s) return clDefault;
    FImage->FillRow(s->Height - 1);
    return TColor(gdi::RgbToColorRef(gdi::RowReader(*s).Pixel(s->Row(s->Height - 1), 0)));
}

COLORREF TBitmap::GetTransparentRGB()
{
    const TColor c = GetTransparentColor();
    const Surface* s = FImage->Raw();
    if ((uint32_t(c) & 0xFF000000) == 0x01000000 && s && s->Indexed()) {
        const size_t i = uint32_t(c) & 0xFF;
        return i < s->Colors.size() ? gdi::RgbToColorRef(gdi::QuadToRgb(s->Colors[i])) : 0;
    }
    return ColorToRGB(c);
}

void TBitmap::SetTransparentColor(TColor Value)
{
    if (Value == FTransparentColor) return;
    FTransparentColor = Value;
    FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value)
{
    if (Value == FTransparentMode) return;
    SetTransparentColor(Value == tmAuto ? clDefault : GetTransparentColor());
}

bool TBitmap::GetMonochrome()
{
    return FImage->PixelFormat == pf1bit;
}

void TBitmap::FreeImage()
{
    Changing();
}

}  // namespace zintaro
