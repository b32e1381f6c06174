/*
 * Checks how a TNkDIB trades pictures with TBitmap, streams and clipboard data, and how it is
 * drawn on a canvas or drawn into. Pictures go in through Assign or a load, and the tests compare
 * pixels, palettes and change notifications on the other side. DIB rows are bottom-up in memory
 * while bitmap and canvas rows count from the top, so row numbers are mirrored between the two.
 * Several drawing tests rely on a new 24-bit bitmap being white.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../platform/BmpBuilder.h"
#include "Clipbrd.h"
#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

std::unique_ptr<TBitmap> MakeBitmap(int W, int H, TPixelFormat F)
{
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(F);
    bmp->SetSize(W, H);
    return bmp;
}

TEST(NkDIBExchange, TrueColourBitmapGivesATrueColourDIB)
{
    auto bmp = MakeBitmap(32, 32, pf24bit);
    for (int y = 0; y < 32; ++y) {
        auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < 32; ++x) {
            row[3 * x] = uint8_t(x * 7);
            row[3 * x + 1] = uint8_t(y * 5);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    TNkDIB dib;
    int changes = 0;
    dib.OnChange = [&](TObject*) { ++changes; };
    dib.Assign(bmp.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dib.GetWidth(), 32);
    EXPECT_EQ(dib.GetHeight(), 32);
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.GetPaletteSize(), 0);
    EXPECT_EQ(dib.GetPixelFormat(), nkPf24Bit);
    // 3780 pixels per metre is 96 dots per inch: 96 / 0.0254 is about 3779.5.
    EXPECT_EQ(InfosOf(dib).Header.biXPelsPerMeter, 3780);
    EXPECT_EQ(InfosOf(dib).Header.biYPelsPerMeter, 3780);
    // 96 is 32 pixels of 3 bytes, a multiple of 4, so the rows have no padding to leave out.
    for (int y = 0; y < 32; ++y)  // the DIB is bottom-up
        EXPECT_EQ(0, std::memcmp(RowOf(dib, 31 - y), bmp->ScanLine(y), 96)) << "row " << y;
}

TEST(NkDIBExchange, PaletteAndDeviceBitmaps)
{
    auto bmp8 = MakeBitmap(4, 2, pf8bit);
    TNkDIB dib;
    dib.Assign(bmp8.get());
    EXPECT_EQ(dib.GetBitCount(), 8);
    EXPECT_EQ(dib.GetPaletteSize(), 256);

    auto device = MakeBitmap(3, 2, pfDevice);
    device->GetCanvas()->SetPixel(1, 0, TColor(RGB(10, 20, 30)));
    dib.Assign(device.get());
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.GetPaletteSize(), 0);
    // Row 1 of two is the top row, and 3 bytes in is pixel x = 1, stored as blue, green, red.
    const uint8_t* top = RowOf(dib, 1) + 3;
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{30, 20, 10}));
}

// The table decides, not the bit depth: both DIBs have 24 bits, but only the one with 4 entries
// gives a palette. Assigning the second to the same bitmap must also drop the palette left by the
// first.
TEST(NkDIBExchange, BitmapTakesTheColourTableOrNoPalette)
{
    TNkDIB WithTable, NoTable;
    WithTable.SetBitCount(24);
    WithTable.SetPaletteSize(4);
    NoTable.SetBitCount(24);
    TBitmap Bitmap;
    Bitmap.Assign(&WithTable);
    ASSERT_NE(Bitmap.GetPalette(), HPALETTE(0));
    // With no buffer to fill, GetPaletteEntries returns the number of entries.
    EXPECT_EQ(GetPaletteEntries(Bitmap.GetPalette(), 0, 0, nullptr), 4u);
    Bitmap.Assign(&NoTable);
    EXPECT_EQ(Bitmap.GetPalette(), HPALETTE(0));
}

TEST(NkDIBExchange, RunLengthDIBGivesAnEightBitBitmapOfItsPixels)
{
    auto dib = MakeDIB(40, 3, 8);
    dib->SetPaletteSize(3);
    // RGBQUAD lists blue first, so {30, 20, 10} is the RGB(10, 20, 30) expected from the canvas.
    InfosOf(*dib).Palette[1] = RGBQUAD{30, 20, 10, 0};
    InfosOf(*dib).Palette[2] = RGBQUAD{0, 0, 200, 0};
    for (int x = 0; x < 40; ++x) RowOf(*dib, 2)[x] = x < 20 ? 1 : 2;  // the top row
    dib->SetPixelFormat(nkPf8BitRLE);
    TBitmap bmp;
    bmp.Assign(dib.get());
    EXPECT_EQ(bmp.GetPixelFormat(), pf8bit);
    EXPECT_EQ(bmp.GetWidth(), 40);
    EXPECT_EQ(bmp.GetHeight(), 3);
    TCanvas* c = bmp.GetCanvas();
    EXPECT_EQ(ColorToRGB(c->GetPixel(3, 0)), RGB(10, 20, 30));
    EXPECT_EQ(ColorToRGB(c->GetPixel(30, 0)), RGB(200, 0, 0));
    EXPECT_EQ(ColorToRGB(c->GetPixel(30, 2)), RGB(0, 0, 0));
    EXPECT_NE(bmp.GetPalette(), dib->GetPalette());  // the bitmap owns a copy
}

// A 4 x 2 RLE8 .dib: colour 1 red, 2 blue; rows bottom first. biSizeImage as given.
std::vector<uint8_t> RleDib(std::vector<uint8_t> Data, uint32_t SizeImage)
{
    bmptest::BmpSpec s;
    s.Width = 4, s.Height = 2, s.BitCount = 8, s.Compression = BI_RLE8, s.ClrUsed = 3;
    s.SizeImage = SizeImage;
    s.Colors = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    s.Pixels = std::move(Data);
    return bmptest::Build(s);
}

void LoadDib(TNkDIB& Dib, const std::vector<uint8_t>& File)
{
    TMemoryStream s;
    s.Write(File.data(), int64_t(File.size()));
    // Writing leaves the position at the end, and loading starts from the current position.
    s.SetPosition(0);
    Dib.LoadFromStream(&s);
}

TEST(NkDIBExchange, RunLengthDataEndsWhereTheStorageEnds)
{
    // A run of four 1s, end of line, a run of four 2s, end of bitmap. The bottom row comes first,
    // so the bottom is red and the top blue.
    const std::vector<uint8_t> whole = {4, 1, 0, 0, 4, 2, 0, 1};
    // The declared image size is not what the data is read up to: none, too small, or far
    // beyond the bytes held.
    for (uint32_t declared : {0u, 2u, 8u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(declared);
        TNkDIB dib;
        LoadDib(dib, RleDib(whole, declared));
        TBitmap bmp;
        bmp.Assign(&dib);
        EXPECT_EQ(ColorToRGB(bmp.GetCanvas()->GetPixel(0, 0)), RGB(0, 0, 255));
        EXPECT_EQ(ColorToRGB(bmp.GetCanvas()->GetPixel(3, 1)), RGB(255, 0, 0));

        // Without its end-of-bitmap code the data is damaged: no picture is made of it,
        // whichever way it reaches the platform.
        TNkDIB cut;
        // Drops the last two bytes, the end-of-bitmap code, leaving 6 bytes. A declared size of 8
        // now also reaches past the data.
        LoadDib(cut, RleDib(std::vector<uint8_t>(whole.begin(), whole.end() - 2), declared));
        TBitmap kept;
        kept.SetSize(3, 3);
        try {
            kept.Assign(&cut);
            ADD_FAILURE() << "damaged data became a picture";
        } catch (const ENkDIBInvalidDIB& e) {
            EXPECT_EQ(e.Message(), "TNkDIB.AssignTo: Invalid Pixel Data");
        }
        uint16_t format = 0;
        HANDLE data = 0;
        HPALETTE palette = 0;
        // Saving to the clipboard format must carry the damaged bytes along without an error; only
        // turning them into a bitmap throws.
        cut.SaveToClipboardFormat(format, data, palette);
        TNkDIB pasted;
        pasted.LoadFromClipboardFormat(format, data, palette);
        // Freed before pasted is used, so the load must have taken its own copy of the data.
        GlobalFree(data);
        EXPECT_THROW(kept.Assign(&pasted), ENkDIBInvalidDIB);
        // Drawing damaged data must not throw in these modes. In normal mode the target must also
        // stay white.
        for (TNkDrawMode mode : {nkDmNormal, nkDmHalfTone, nkDmHalfToneBW}) {
            cut.SetDrawMode(mode);
            auto target = MakeBitmap(8, 4, pf24bit);
            target->GetCanvas()->StretchDraw(Rect(0, 0, 8, 4), &cut);
            if (mode == nkDmNormal) {
                EXPECT_EQ(ColorToRGB(target->GetCanvas()->GetPixel(0, 0)), RGB(255, 255, 255));
            }
        }
    }
}

TEST(NkDIBDraw, NormalModeStretchesIntoTheRectangle)
{
    auto dib = MakeDIB(2, 1, 24);
    SetRGB(*dib, 0, 0, 255, 0, 0);
    SetRGB(*dib, 1, 0, 0, 0, 255);
    auto bmp = MakeBitmap(6, 3, pf24bit);
    // Right and bottom are exclusive, so the target is 4 by 2 and each source pixel covers 2 by 2:
    // columns 1 and 2 are red, 3 and 4 blue. The checks at column 0, column 5 and row 0 catch
    // drawing outside it.
    bmp->GetCanvas()->StretchDraw(Rect(1, 1, 5, 3), dib.get());
    TCanvas* c = bmp->GetCanvas();
    EXPECT_EQ(ColorToRGB(c->GetPixel(0, 1)), RGB(255, 255, 255));
    EXPECT_EQ(ColorToRGB(c->GetPixel(1, 1)), RGB(255, 0, 0));
    EXPECT_EQ(ColorToRGB(c->GetPixel(2, 2)), RGB(255, 0, 0));
    EXPECT_EQ(ColorToRGB(c->GetPixel(3, 1)), RGB(0, 0, 255));
    EXPECT_EQ(ColorToRGB(c->GetPixel(4, 2)), RGB(0, 0, 255));
    EXPECT_EQ(ColorToRGB(c->GetPixel(5, 2)), RGB(255, 255, 255));
    EXPECT_EQ(ColorToRGB(c->GetPixel(2, 0)), RGB(255, 255, 255));
}

TEST(NkDIBDraw, HalftoneModesDrawADitheredCopy)
{
    auto grey = MakeDIB(2, 1, 24);
    FillRGB(*grey, 128, 128, 128);
    grey->SetDrawMode(nkDmHalfToneBW);
    auto bmp = MakeBitmap(4, 1, pf24bit);
    // Target pixels 0 and 1 both come from source pixel 0, yet one is white and the other black.
    // The dither pattern is therefore laid at target size; dithering first and doubling afterwards
    // would make them equal.
    bmp->GetCanvas()->StretchDraw(Rect(0, 0, 4, 1), grey.get());
    TCanvas* c = bmp->GetCanvas();
    EXPECT_EQ(ColorToRGB(c->GetPixel(0, 0)), RGB(255, 255, 255));
    EXPECT_EQ(ColorToRGB(c->GetPixel(1, 0)), RGB(0, 0, 0));
    EXPECT_EQ(grey->GetDrawMode(), nkDmHalfToneBW);
    EXPECT_EQ(grey->GetPixelFormat(), nkPf24Bit);  // the image itself is not converted

    auto red = MakeDIB(3, 3, 24);
    FillRGB(*red, 255, 0, 0);
    red->SetDrawMode(nkDmHalfTone);
    // 3 to 5 is not a whole scale, and pure red must still come out exact in all 25 pixels.
    auto out = MakeBitmap(5, 5, pf24bit);
    out->GetCanvas()->StretchDraw(Rect(0, 0, 5, 5), red.get());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(ColorToRGB(out->GetCanvas()->GetPixel(x, y)), RGB(255, 0, 0));
}

TEST(NkDIBDraw, NothingIsDrawnForOtherModesOrEmptyRectangles)
{
    auto dib = MakeDIB(2, 2, 24);  // black
    auto bmp = MakeBitmap(4, 4, pf24bit);
    dib->SetDrawMode(TNkDrawMode(3));
    bmp->GetCanvas()->StretchDraw(Rect(0, 0, 4, 4), dib.get());
    dib->SetDrawMode(nkDmHalfTone);
    // Left and right are both 2, so the rectangle has no width. The DIB is black, so a pixel
    // painted by either call would show on the white bitmap.
    bmp->GetCanvas()->StretchDraw(Rect(2, 0, 2, 4), dib.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(ColorToRGB(bmp->GetCanvas()->GetPixel(x, y)), RGB(255, 255, 255));
}

TEST(NkDIBCanvas, DrawsIntoItsOwnDIBOnly)
{
    auto a = MakeDIB(4, 4, 24);
    TNkDIB b;
    b.Assign(a.get());
    int changes = 0;
    // Set after Assign, so that only notifications caused by the canvas are counted.
    b.OnChange = [&](TObject*) { ++changes; };
    {
        // The canvas must give b storage separate from a's, or the fill would show in both. The
        // block ends its life before the next check, because OnChange is due once, when the canvas
        // is destroyed, and not at each drawing call.
        TNkDIBCanvas canvas(&b);
        EXPECT_NE(b.InternalDIB, a->InternalDIB);
        canvas.FillRect(Rect(0, 0, 2, 4), TColor(RGB(0, 255, 0)));
        EXPECT_EQ(changes, 0);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(RowOf(b, 0)[1], 255);  // green of the bottom-left pixel
    // Byte 7 is 2 * 3 + 1, the green of column 2, which the exclusive right edge leaves out.
    EXPECT_EQ(RowOf(b, 0)[7], 0);    // column 2 untouched
    EXPECT_EQ(RowOf(*a, 0)[1], 0);
}

TEST(NkDIBCanvas, NeedsMappedMemory)
{
    // The flag is global and counts when a DIB is constructed, so it is cleared for this one
    // object and restored at once for the tests that follow.
    DefaultUseFMO = false;
    TNkDIB heap;
    DefaultUseFMO = true;
    // A DIB without mapped memory and a null pointer must fail with the same exception and
    // message.
    for (TNkDIB* dib : {&heap, static_cast<TNkDIB*>(nullptr)}) {
        try {
            TNkDIBCanvas canvas(dib);
            ADD_FAILURE() << "no error";
        } catch (const ENkDIBCanvasFailed& e) {
            EXPECT_STREQ(e.what(), "TNkDIBCanvas.Create: Cannot Create Canvas");
        }
    }
}

}  // namespace
