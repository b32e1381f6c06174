// Exchange with the platform bitmap, drawing on a canvas (also dithered), and the canvas
// that draws into a DIB's own pixels.
#include <cstdlib>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

namespace {

// Sets a DIB's draw mode for the lifetime of the object.
class TDrawModeScope {
public:
    // FSaved is read before the body sets the new mode, and the destructor restores it even when
    // an exception leaves the scope. Dib must outlive this object.
    TDrawModeScope(TNkDIB& Dib, TNkDrawMode Mode) : FDib(Dib), FSaved(Dib.GetDrawMode())
    {
        Dib.SetDrawMode(Mode);
    }
    ~TDrawModeScope() { FDib.SetDrawMode(FSaved); }

private:
    TNkDIB& FDib;
    TNkDrawMode FSaved;
};

}  // namespace

void TNkDIB::AssignBitmap(TBitmap* Source)
{
    BITMAP bm{};
    const HBITMAP handle = Source->GetHandle();
    GetObject(handle, sizeof(bm), &bm);
    HPALETTE palette = Source->GetPalette();
    ReplaceInternalDIB([&](TNkInternalDIB& n) {
        // The storage arrives with its 1x1 image, and CreateDIB overwrites the pointers without
        // releasing them, so that image has to be freed first.
        n.FreeDIB();
        int bitCount = bm.bmBitsPixel * bm.bmPlanes;
        // CreateDIB takes 1, 4, 8 or 24 bits, so 16- and 32-bit bitmaps are fetched as 24-bit
        // pixels and GetDIBits does the conversion.
        if (bitCount == 16 || bitCount == 32) bitCount = 24;
        n.CreateDIB(bm.bmWidth, bm.bmHeight, 0, bitCount);
        const HDC dc = GetDC(0);
        HPALETTE old = 0;
        if (palette != 0) {
            old = SelectPalette(dc, palette, true);
            RealizePalette(dc);
        }
        GetDIBits(dc, handle, 0, uint32_t(n.Height), n.DIBInfos.Bits, size_t(n.DIBInfos.BitsSize),
                  n.DIBInfos.Info(), DIB_RGB_COLORS);
        if (old != 0) SelectPalette(dc, old, true);
        ReleaseDC(0, dc);
        BITMAPINFOHEADER& h = n.DIBInfos.Header;
        // CreateDIB was given 0 colours. A palette image now gets the full count, 16 for 4 bits
        // for example, while a 24-bit one stays at 0.
        if (h.biClrUsed == 0) h.biClrUsed = uint32_t(NumColors(bitCount));
        if (h.biXPelsPerMeter == 0) h.biXPelsPerMeter = 3780;
        if (h.biYPelsPerMeter == 0) h.biYPelsPerMeter = 3780;
        n.UpdatePalette();
    });
}

void TNkDIB::AssignToBitmap(TBitmap* Dest)
{
    Dest->SetHeight(GetHeight());
    Dest->SetWidth(GetWidth());
    switch (GetPixelFormat()) {
        case nkPf1Bit:
            Dest->SetPixelFormat(pf1bit);
            break;
        case nkPf4Bit:
        case nkPf4BitRLE:
            Dest->SetPixelFormat(pf4bit);
            break;
        case nkPf8Bit:
        case nkPf8BitRLE:
            Dest->SetPixelFormat(pf8bit);
            break;
        case nkPf24Bit:
            Dest->SetPixelFormat(pf24bit);
            break;
        default:
            Assert(false, "TNkDIB.AssignTo: Illegal PixelFormat");
    }
    {
        TDrawModeScope normal(*this, nkDmNormal);
        // An image without a colour table leaves the bitmap without a palette, not with
        // the one it had.
        const HPALETTE palette = GetPalette();
        // The storage deletes its palette handle in FreeDIB and UpdatePalette, so the bitmap is
        // given a copy that does not depend on it.
        Dest->SetPalette(palette != 0 ? CopyPalette(palette) : 0);
    }
    const int w = GetWidth(), h = GetHeight();
    const TNkDIBInfos& i = InternalDIB->DIBInfos;
    // The platform refuses pixel data that does not fill the image (run-length data cut
    // before its end code, say): that is an error, not a black picture.
    if (StretchDIBits(Dest->GetCanvas()->GetHandle(), 0, 0, w, h, 0, 0, w, h, i.Bits, size_t(i.BitsSize),
                      i.Info(), DIB_RGB_COLORS, SRCCOPY) == 0)
        throw ENkDIBInvalidDIB("TNkDIB.AssignTo: Invalid Pixel Data");
}

void TNkDIB::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    if (InternalDIB == nullptr) return;
    if (FDrawMode == nkDmNormal) {
        const HDC dc = ACanvas->GetHandle();
        const HPALETTE palette = GetPalette();
        HPALETTE old = 0;
        if (palette != 0) {
            old = SelectPalette(dc, palette, true);
            RealizePalette(dc);
        }
        const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
        const TNkDIBInfos& i = InternalDIB->DIBInfos;
        StretchDIBits(dc, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, 0, 0,
                      GetWidth(), GetHeight(), i.Bits, size_t(i.BitsSize), i.Info(), DIB_RGB_COLORS,
                      ACanvas->CopyMode);
        SetStretchBltMode(dc, oldMode);
        if (palette != 0) SelectPalette(dc, old, true);
        return;
    }
    if (FDrawMode != nkDmHalfTone && FDrawMode != nkDmHalfToneBW) return;
    if (Rect.Right == Rect.Left || Rect.Bottom == Rect.Top) return;
    // A copy of the size of the target, dithered, is drawn in place of the image.
    auto temp = std::make_unique<TNkDIB>();
    const TNkPixelFormat halftone = FDrawMode == nkDmHalfTone ? nkPfHalfTone : nkPfHalfToneBW;
    {
        // StretchDraw below is handed this very object; in a halftone mode, drawing it would enter
        // this branch again and make another temporary copy.
        TDrawModeScope normal(*this, nkDmNormal);
        temp->SetWidth(std::abs(Rect.Right - Rect.Left));
        temp->SetHeight(std::abs(Rect.Bottom - Rect.Top));
        // Size and bit count each replace the storage and blacken its colours, so the palette has
        // to be set after them.
        temp->SetBitCount(GetBitCount());
        const HPALETTE palette = GetPalette();
        temp->SetPalette(palette != 0 ? CopyPalette(palette) : 0);
        TNkDIBCanvas canvas(temp.get());
        canvas.StretchDraw(zintaro::Rect(0, 0, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top), this);
    }
    // The canvas was destroyed at the end of the block above, so no device context or section
    // still refers to the pixels that are converted here. The copy's own draw mode is normal, so
    // its Draw goes straight to StretchDIBits.
    temp->SetPixelFormat(halftone);
    temp->Draw(ACanvas, Rect);
}

TNkDIBCanvas::TNkDIBCanvas(TNkDIB* ADIB)
{
    // The section is laid over the storage's mapping. Heap pixels have handle 0, for which
    // CreateDIBSection would allocate separate memory, and the drawing would miss the DIB.
    if (ADIB == nullptr || !ADIB->GetUseFMO())
        throw ENkDIBCanvasFailed("TNkDIBCanvas.Create: Cannot Create Canvas");
    DIB = ADIB;
    // Detaching comes first, so the drawing does not show in DIBs that shared the storage. The DIB
    // must outlive the canvas and stay unshared until then, because the destructor's
    // UpdatePaletteModified asserts a RefCount of 1.
    DIB->UniqueDIB();
    try {
        MemDC = CreateCompatibleDC(0);
        if (MemDC == 0) throw EOutOfResources("TNkDIBCanvas.Create: Cannot Create Memory DC");
        {
            TDrawModeScope normal(*DIB, nkDmNormal);
            const HPALETTE palette = DIB->GetPalette();
            if (palette != 0) {
                OldPalette = SelectPalette(MemDC, palette, true);
                RealizePalette(MemDC);
            }
        }
        TNkDIBInfos& i = DIB->InternalDIB->DIBInfos;
        DIBSection = CreateDIBSection(MemDC, i.Info(), DIB_RGB_COLORS, &SectionBits, i.MappingHandle, 0);
        if (DIBSection == 0) throw EOutOfResources("TNkDIBCanvas.Create: Cannot Create Memory DC");
        OldBitmap = SelectObject(MemDC, DIBSection);
        SetHandle(MemDC);
    } catch (...) {
        DIB = nullptr;  // nothing was drawn: no change to report
        // A destructor does not run for an object whose constructor throws, so whatever was
        // already created is released here.
        Release();
        throw;
    }
}

TNkDIBCanvas::~TNkDIBCanvas()
{
    Release();
    if (DIB != nullptr) {
        DIB->UpdatePaletteModified();
        DIB->Changed(DIB);
    }
}

void TNkDIBCanvas::Release()
{
    // A bitmap must not be deleted while it is selected into a DC, so the old one goes back first.
    // Handles not yet created are 0 and skipped, which lets the constructor call this at any
    // stage. The mapping itself stays with the storage.
    if (OldBitmap != 0) SelectObject(MemDC, OldBitmap);
    if (DIBSection != 0) DeleteObject(DIBSection);
    SetHandle(0);
    if (MemDC != 0) DeleteDC(MemDC);
    OldBitmap = DIBSection = MemDC = 0;
}

}  // namespace zintaro
