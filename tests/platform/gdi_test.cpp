/*
 * Exercises the GDI-style calls for palettes, file mappings, global memory, the clipboard, device
 * contexts, DIB transfers and DIB sections, checking refusals as well as results. Make turns rows
 * of colours into a TBitmap, Pixels reads one back in the same form, and Header fills an Info that
 * the DIB calls take as a BITMAPINFO. Transfer tests carry pixels out with GetDIBits or in with
 * StretchDIBits, then compare raw bytes or Pixels. Selected objects have to be swapped out of
 * their DC before they are deleted, which fixes the order of the cleanup lines.
 */
#include "Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Graphics.h"

using namespace zintaro;

namespace {

HPALETTE MakePalette(const std::vector<COLORREF>& Colors)
{
    // LOGPALETTE already contains one entry, so the buffer has room for one more than needed and
    // an empty list is still a valid block.
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + Colors.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    // CreatePalette expects this version; EntriesNearestCopyDelete checks that 0x200 is refused.
    lp->palVersion = 0x300;
    lp->palNumEntries = uint16_t(Colors.size());
    // A COLORREF keeps red in its low byte, so shifts of 0, 8 and 16 give the entry's red, green
    // and blue.
    for (size_t i = 0; i < Colors.size(); ++i)
        lp->palPalEntry[i] =
            PALETTEENTRY{uint8_t(Colors[i]), uint8_t(Colors[i] >> 8), uint8_t(Colors[i] >> 16), 0};
    return CreatePalette(lp);
}

// Same byte order as a COLORREF: Rgb(255, 128, 0) is 0x0080FF. Nothing is masked, so each argument
// must lie in 0..255.
TColor Rgb(int r, int g, int b)
{
    return TColor(r | (g << 8) | (b << 16));
}
using Rows = std::vector<std::vector<TColor>>;

// R needs at least one row, and its first row sets the width for all. Colours go in through the
// canvas, so in an indexed format the stored index depends on the palette at that moment.
std::unique_ptr<TBitmap> Make(const Rows& R, TPixelFormat F = pf24bit)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(F);
    b->SetSize(int(R[0].size()), int(R.size()));
    for (size_t y = 0; y < R.size(); ++y)
        for (size_t x = 0; x < R[y].size(); ++x) b->GetCanvas()->SetPixel(int(x), int(y), R[y][x]);
    return b;
}

// Returns rows top first, the shape Make takes, so a picture can be compared with its source by
// ==.
Rows Pixels(TBitmap& B)
{
    Rows r(size_t(B.GetHeight()));
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) r[size_t(y)].push_back(B.GetCanvas()->GetPixel(x, y));
    return r;
}

// A BITMAPINFO with room for a full colour table.
struct Info {
    BITMAPINFOHEADER H{};
    RGBQUAD Colors[256]{};
    // The cast relies on Colors following H directly, where a BITMAPINFO has its colour table.
    // BITMAPINFO itself declares a single colour, hence the larger array here.
    BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A negative H asks for top-down rows. biSizeImage and biClrUsed stay 0, and a biClrUsed of 0
// stands for the full table of the bit depth.
Info Header(int W, int H, int Bits, uint32_t Compression = BI_RGB)
{
    Info i;
    i.H.biSize = sizeof(BITMAPINFOHEADER);
    i.H.biWidth = W;
    i.H.biHeight = H;
    i.H.biPlanes = 1;
    i.H.biBitCount = uint16_t(Bits);
    i.H.biCompression = Compression;
    return i;
}

// Each channel is 0 or 255, so these colours survive a trip through 5-bit or 6-bit channels
// unchanged.
const TColor R = clRed, G = Rgb(0, 255, 0), B = clBlue, K = clBlack, W = clWhite;

}  // namespace

TEST(GdiPalette, EntriesNearestCopyDelete)
{
    // Red sits at both 1 and 3 to set up the tie checked below.
    HPALETTE p = MakePalette({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)});
    ASSERT_NE(p, 0u);
    // Without a buffer the call just reports the number of entries.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 4u);
    PALETTEENTRY e[8];
    EXPECT_EQ(GetPaletteEntries(p, 2, 8, e), 2u) << "copies only what exists";
    EXPECT_EQ(e[0].peBlue, 255);
    uint16_t count = 0;
    // For a palette GetObject writes a 16-bit entry count, hence 2 bytes.
    EXPECT_EQ(GetObject(p, sizeof count, &count), 2);
    EXPECT_EQ(count, 4);

    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(200, 30, 30)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(255, 0, 0)), 1u) << "first entry wins a tie";
    // By squared distance black wins: 10² + 100² = 10100, against 10² + 155² = 24125 for blue.
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(10, 0, 100)), 0u);

    // The copy must be independent: it keeps its four entries after the original is deleted.
    HPALETTE c = CopyPalette(p);
    ASSERT_NE(c, p);
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_FALSE(DeleteObject(p)) << "already gone";
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetPaletteEntries(c, 0, 0, nullptr), 4u);
    EXPECT_TRUE(DeleteObject(c));

    LOGPALETTE bad{0x200, 1, {{0, 0, 0, 0}}};
    EXPECT_EQ(CreatePalette(&bad), 0u);
    EXPECT_FALSE(DeleteObject(0));
}

TEST(GdiMemory, MappingViewsShareBytes)
{
    HANDLE m = CreateFileMappingAnon(10000);
    ASSERT_NE(m, 0u);
    // A size of 0 maps everything, so a[9999] is the last byte.
    auto* a = static_cast<uint8_t*>(MapViewOfFile(m, 0, 0));
    auto* b = static_cast<uint8_t*>(MapViewOfFile(m, 0, 10000));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a[9999], 0) << "a new mapping reads as zeros";
    a[9999] = 7;
    EXPECT_EQ(b[9999], 7);
    // With 4096-byte pages 10001 bytes would still fit the last page, so the limit has to be the
    // size asked for, not the page-rounded one.
    EXPECT_EQ(MapViewOfFile(m, 0, 10001), nullptr) << "past the end";
    EXPECT_TRUE(CloseHandle(m));
    b[0] = 1;  // views outlive the handle
    EXPECT_EQ(a[0], 1);
    EXPECT_TRUE(UnmapViewOfFile(a));
    EXPECT_FALSE(UnmapViewOfFile(a));
    EXPECT_TRUE(UnmapViewOfFile(b));
    EXPECT_EQ(CreateFileMappingAnon(0), 0u);
    EXPECT_FALSE(CloseHandle(m));
}

TEST(GdiMemory, GlobalBlocksAndClipboard)
{
    // GHND includes zero-initialisation, which the check of p[15] relies on.
    HGLOBAL g = GlobalAlloc(GHND, 16);
    ASSERT_NE(g, 0u);
    EXPECT_EQ(GlobalSize(g), 16u);
    auto* p = static_cast<uint8_t*>(GlobalLock(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    p[3] = 42;
    // False here means the lock count has dropped to zero, not that the call failed.
    EXPECT_FALSE(GlobalUnlock(g));

    EXPECT_EQ(SetClipboardData(CF_DIB, g), 0u) << "clipboard not open";
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_FALSE(OpenClipboard(0));
    EXPECT_TRUE(EmptyClipboard());
    // On success the clipboard owns the block, so the test does not free g itself. The refused
    // call above left it with the caller, which is why g can be offered again.
    EXPECT_EQ(SetClipboardData(CF_DIB, g), g);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_DIB), 0u) << "reading needs an open clipboard";
    ASSERT_TRUE(OpenClipboard(0));
    HGLOBAL got = GetClipboardData(CF_DIB);
    EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(got))[3], 42);
    GlobalUnlock(got);
    EXPECT_EQ(GetClipboardData(CF_PALETTE), 0u);
    EXPECT_TRUE(EmptyClipboard());  // frees the block it owned
    EXPECT_EQ(GlobalSize(g), 0u);
    EXPECT_TRUE(CloseClipboard());

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    // GlobalFree returns 0 for success and the handle itself for failure.
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalFree(h), h) << "a freed block is no longer known";
}

TEST(GdiDC, SelectionModesAndCaps)
{
    HDC screen = GetDC(0);
    ASSERT_NE(screen, 0u);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    HDC dc = CreateCompatibleDC(screen);
    // The memory DC stays usable after the screen DC it was modelled on is released.
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    ASSERT_NE(dc, 0u);

    HBITMAP bmp = CreateCompatibleBitmap(dc, 3, 2);
    BITMAP bm{};
    ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, nullptr) << "a device-dependent bitmap shows no bits";
    // SelectObject returns what was selected before, here the stock bitmap of a new memory DC. It
    // goes back in so that bmp is free to be deleted.
    HGDIOBJ stock = SelectObject(dc, bmp);
    EXPECT_NE(stock, 0u);
    EXPECT_EQ(SelectObject(dc, stock), bmp);
    EXPECT_FALSE(DeleteObject(stock)) << "stock objects stay";

    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    // An unknown mode returns 0 and leaves the current one in force.
    EXPECT_EQ(SetStretchBltMode(dc, 99), 0);
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);

    HPALETTE pal = MakePalette({RGB(1, 2, 3), RGB(4, 5, 6)});
    HPALETTE old = SelectPalette(dc, pal, true);
    EXPECT_NE(old, 0u);
    EXPECT_EQ(RealizePalette(dc), 2u);
    // Putting the old palette back hands pal over again, so it can be deleted below.
    EXPECT_EQ(SelectPalette(dc, old, true), pal);

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteObject(pal));
}

TEST(GdiDIBits, ReadsRowsInEveryLayout)
{
    auto bmp = Make({{R, G, B}, {K, W, clTeal}});
    HDC dc = GetDC(0);
    // 24 bits, bottom-up: the bottom row comes first.
    Info i = Header(3, 2, 24);
    // Three 24-bit pixels take 9 bytes, padded to 12, so two rows fill 24. The 0xEE filler makes
    // unwritten bytes stand out.
    std::vector<uint8_t> bits(24, 0xEE);
    ASSERT_EQ(GetDIBits(dc, bmp->GetHandle(), 0, 2, bits.data(), bits.size(), i.Get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 9),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 128, 128, 0}));
    // The top row is second in memory and starts at offset 12; red is stored as B, G, R.
    EXPECT_EQ(std::vector<uint8_t>(bits.begin() + 12, bits.begin() + 15), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(i.H.biSizeImage, 24u);
    // Top-down for a negative height, and one scan line from the start scan.
    Info t = Header(3, -2, 32);
    std::vector<uint8_t> one(12);
    // Five scans are requested from scan 1 of a two-row bitmap, so one is copied. Top-down, scan 1
    // is the bottom row.
    ASSERT_EQ(GetDIBits(dc, bmp->GetHandle(), 1, 5, one.data(), one.size(), t.Get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(one, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0, 128, 128, 0, 0}));
    // Bottom-up scan 1 is the top row.
    Info u = Header(3, 2, 16);
    // Three 16-bit pixels are 6 bytes, padded to 8.
    std::vector<uint8_t> top(8);
    ASSERT_EQ(GetDIBits(dc, bmp->GetHandle(), 1, 1, top.data(), top.size(), u.Get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(top[0] | (top[1] << 8), 0x7C00) << "5-5-5 red";

    // Only the format.
    Info q{};
    // A biBitCount of 0 with no buffer asks the call to describe the bitmap in the header.
    q.H.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_EQ(GetDIBits(dc, bmp->GetHandle(), 0, 2, nullptr, 0, q.Get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(q.H.biBitCount, 24);
    EXPECT_EQ(q.H.biWidth, 3);
    // Rows that do not fit the caller's byte count are refused, nothing is written.
    std::vector<uint8_t> small(23, 0xEE);
    EXPECT_EQ(GetDIBits(dc, bmp->GetHandle(), 0, 2, small.data(), small.size(), i.Get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(small, std::vector<uint8_t>(23, 0xEE));
    // One row needs 12 bytes, so the same 23-byte buffer is enough here.
    EXPECT_EQ(GetDIBits(dc, bmp->GetHandle(), 0, 1, small.data(), small.size(), i.Get(), DIB_RGB_COLORS), 1);
    // A layout that does not describe the bitmap is refused.
    Info bad = Header(4, 2, 24);
    EXPECT_EQ(GetDIBits(dc, bmp->GetHandle(), 0, 2, bits.data(), bits.size(), bad.Get(), DIB_RGB_COLORS), 0);
    ReleaseDC(0, dc);
}

TEST(GdiDIBits, IndexedOutputColourTables)
{
    HDC dc = GetDC(0);
    // Same depth: the bitmap's own table and indices, the rest of the table black.
    auto ind = Make({{K, R, G, B}}, pf8bit);
    ind->SetPalette(MakePalette({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}));
    uint8_t* row = static_cast<uint8_t*>(ind->ScanLine(0));
    // Indices are written straight into the row, so the expected bytes do not depend on how
    // SetPixel matched colours.
    row[0] = 3, row[1] = 2, row[2] = 1, row[3] = 3;
    Info i = Header(4, 1, 8);
    // The filler shows whether unused table entries are really written: entry 255 has to change
    // from 0x55 to 0.
    std::memset(i.Colors, 0x55, sizeof i.Colors);
    std::vector<uint8_t> bits(4);
    ASSERT_EQ(GetDIBits(dc, ind->GetHandle(), 0, 1, bits.data(), bits.size(), i.Get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(bits, (std::vector<uint8_t>{3, 2, 1, 3}));
    EXPECT_EQ(i.Colors[1].rgbRed, 255);
    EXPECT_EQ(i.Colors[255].rgbRed, 0);
    EXPECT_EQ(i.H.biClrUsed, 0u);

    // True colour into 8 bits: the DC's palette, nearest entries.
    auto tc = Make({{Rgb(250, 5, 5), Rgb(10, 10, 10), Rgb(0, 0, 240)}});
    // Blue comes before red here, so the expected indices 2, 0, 1 can come only from matching
    // against this palette's order.
    HPALETTE pal = MakePalette({RGB(0, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)});
    HPALETTE old = SelectPalette(dc, pal, true);
    Info j = Header(3, 1, 8);
    ASSERT_EQ(GetDIBits(dc, tc->GetHandle(), 0, 1, bits.data(), bits.size(), j.Get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 3), (std::vector<uint8_t>{2, 0, 1}));
    EXPECT_EQ(j.Colors[2].rgbRed, 255);
    // The old palette must be back before the 1-bit read, which checks the case without one, and
    // before pal is deleted.
    SelectPalette(dc, old, true);
    // Without a palette: black and white for 1 bit.
    Info k = Header(3, 1, 1);
    ASSERT_EQ(GetDIBits(dc, tc->GetHandle(), 0, 1, bits.data(), bits.size(), k.Get(), DIB_RGB_COLORS), 1);
    // Three pixels occupy the top three bits. All are nearer black than white: (250, 5, 5) is
    // 62550 from black and 125025 from white in squared distance.
    EXPECT_EQ(bits[0] & 0xE0, 0x00);
    EXPECT_EQ(k.Colors[1].rgbGreen, 255);
    DeleteObject(pal);
    ReleaseDC(0, dc);
}

TEST(GdiStretchDIBits, RoundTripsThroughEveryDepth)
{
    Rows src = {{R, G, B, K}, {W, clGray, clTeal, clSilver}};
    auto bmp = Make(src);
    HDC screen = GetDC(0);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Info i = Header(4, 2, bits);
        // The largest case, 32 bits, needs 2 rows of 16 bytes; the rest of the 64 stays zero.
        std::vector<uint8_t> data(64);
        ASSERT_EQ(
            GetDIBits(screen, bmp->GetHandle(), 0, 2, data.data(), data.size(), i.Get(), DIB_RGB_COLORS), 2);
        // Reading back through the DIB's own table gives what that table could hold.
        TBitmap viaTable;
        viaTable.SetSize(4, 2);
        ASSERT_EQ(StretchDIBits(viaTable.GetCanvas()->GetHandle(), 0, 0, 4, 2, 0, 0, 4, 2, data.data(),
                                data.size(), i.Get(), DIB_RGB_COLORS, SRCCOPY),
                  2);
        // From 24 bits up no colour is lost and the source must return exactly. Below that,
        // colours may have been reduced, so the check is that a second pass yields the same bytes.
        if (bits >= 24) {
            EXPECT_EQ(Pixels(viaTable), src);
        } else {
            Info again = Header(4, 2, bits);
            std::vector<uint8_t> data2(64);
            GetDIBits(screen, viaTable.GetHandle(), 0, 2, data2.data(), data2.size(), again.Get(),
                      DIB_RGB_COLORS);
            EXPECT_EQ(data2, data) << "stable once reduced";
        }
    }
    ReleaseDC(0, screen);
}

TEST(GdiStretchDIBits, BitFieldsMirrorAndRejects)
{
    // 5-6-5 masks after the header, two pixels, bottom-up one row.
    Info i = Header(2, 1, 16, BI_BITFIELDS);
    uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    // With BI_BITFIELDS the red, green and blue masks stand where the colour table would begin.
    std::memcpy(i.Colors, masks, sizeof masks);
    uint16_t px[2] = {0xF800, 0x001F};
    TBitmap d;
    d.SetSize(2, 1);
    HDC dc = d.GetCanvas()->GetHandle();
    ASSERT_NE(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, px, sizeof px, i.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(Pixels(d), (Rows{{R, B}}));
    // Starting at source x 2 with width -2 walks from the right edge to the left, which mirrors
    // the row.
    ASSERT_NE(StretchDIBits(dc, 0, 0, 2, 1, 2, 0, -2, 1, px, sizeof px, i.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(Pixels(d), (Rows{{B, R}}));

    // BI_BITFIELDS applies to 16 and 32 bits per pixel, so a 24-bit header with it is invalid.
    Info bad = Header(2, 1, 24, BI_BITFIELDS);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, px, sizeof px, bad.Get(), DIB_RGB_COLORS, SRCCOPY),
              0);
    // 300000 bytes per row times 100000 rows is 30 billion, beyond 32 bits; a wrapped product must
    // not pass for a size that fits px.
    Info huge = Header(100000, 100000, 24);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, px, sizeof px, huge.Get(), DIB_RGB_COLORS, SRCCOPY),
              0);
    Info ok = Header(2, 1, 16, BI_BITFIELDS);
    std::memcpy(ok.Colors, masks, sizeof masks);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, px, sizeof px, ok.Get(), DIB_RGB_COLORS, PATCOPY), 0)
        << "unsupported raster operation";
    // Still the mirrored pixels, so none of the three refused calls drew anything.
    EXPECT_EQ(Pixels(d), (Rows{{B, R}}));
}

TEST(GdiStretchDIBits, RunLengthData)
{
    TBitmap d;
    d.SetSize(4, 2);
    HDC dc = d.GetCanvas()->GetHandle();
    // RLE8, bottom row first: a run of four 5s; then four literal pixels.
    const uint8_t rle8[] = {4, 5, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1};
    // In rle8 the pair 0, 0 ends the first row, 0, 4 announces four literal indices and 0, 1 ends
    // the bitmap. An even literal count needs no padding byte.
    Info i = Header(4, 2, 8, BI_RLE8);
    i.H.biSizeImage = sizeof rle8;
    const TColor colors[6] = {K, R, G, B, W, clTeal};
    for (int c = 0; c < 6; ++c)
        i.Colors[c] = RGBQUAD{uint8_t(colors[c] >> 16), uint8_t(colors[c] >> 8), uint8_t(colors[c]), 0};
    ASSERT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, rle8, sizeof rle8, i.Get(), DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(Pixels(d), (Rows{{R, G, B, W}, {clTeal, clTeal, clTeal, clTeal}}));

    // RLE4: a run alternates the two nibbles.
    const uint8_t rle4[] = {4, 0x12, 0, 0, 3, 0x30, 0, 1};
    // In rle4 the pair 4, 0x12 gives indices 1, 2, 1, 2 for the bottom row and 3, 0x30 gives 3, 0,
    // 3 for the top one.
    Info j = Header(4, 2, 4, BI_RLE4);
    j.H.biSizeImage = sizeof rle4;
    std::memcpy(j.Colors, i.Colors, 6 * sizeof(RGBQUAD));
    ASSERT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, rle4, sizeof rle4, j.Get(), DIB_RGB_COLORS, SRCCOPY),
              2);
    // The top run covers three pixels. The fourth comes out as index 0, black, rather than keeping
    // the white left there by the RLE8 picture.
    EXPECT_EQ(Pixels(d), (Rows{{B, K, B, K}, {R, G, R, G}}));

    // The caller's byte count is the end of the data, whatever biSizeImage says: data that
    // stops before its end code draws nothing, however much the header declares (the bytes
    // past the count are poisoned under AddressSanitizer, so a read there is caught), and a
    // declared size of 0 or too small does not cut complete data short.
    Info k = Header(4, 2, 8, BI_RLE8);
    std::memcpy(k.Colors, i.Colors, 6 * sizeof(RGBQUAD));
    // Dropping two bytes removes just the end-of-bitmap code; every pixel is still present.
    std::vector<uint8_t> cut(rle8, rle8 + sizeof rle8 - 2);
    for (uint32_t declared : {0u, 4u, uint32_t(sizeof rle8), 1000000u}) {
        k.H.biSizeImage = declared;
        auto heap = std::make_unique<uint8_t[]>(cut.size());
        std::memcpy(heap.get(), cut.data(), cut.size());
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, heap.get(), cut.size(), k.Get(), DIB_RGB_COLORS,
                                SRCCOPY),
                  0)
            << declared;
        // The RLE4 picture is still there, so a refusal leaves the target untouched.
        EXPECT_EQ(Pixels(d), (Rows{{B, K, B, K}, {R, G, R, G}}));
    }
    for (uint32_t declared : {0u, 4u}) {
        k.H.biSizeImage = declared;
        ASSERT_EQ(
            StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, rle8, sizeof rle8, k.Get(), DIB_RGB_COLORS, SRCCOPY),
            2);
        EXPECT_EQ(Pixels(d), (Rows{{R, G, B, W}, {clTeal, clTeal, clTeal, clTeal}}));
    }
    // Uncompressed rows must all be there.
    Info u = Header(4, 2, 8);
    std::memcpy(u.Colors, i.Colors, 6 * sizeof(RGBQUAD));
    const uint8_t rows[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    // Two rows of 4 bytes need 8, so 7 are refused.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, rows, 7, u.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, rows, 8, u.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
    // Rows are bottom-up: the leading 1s (red) land at the bottom and the 2s (green) on top.
    EXPECT_EQ(Pixels(d), (Rows{{G, G, G, G}, {R, R, R, R}}));
}

TEST(GdiDIBSection, SharesTheMappingsBytes)
{
    // 2x2, 24 bits, bottom-up: 8 bytes per row, the bottom row first in memory.
    HANDLE m = CreateFileMappingAnon(16);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(m, 0, 0));
    Info i = Header(2, 2, 24);
    void* bits = nullptr;
    // The section starts at offset 0 of the mapping, so bits and view reach the same bytes even if
    // their addresses differ.
    HBITMAP sec = CreateDIBSection(0, i.Get(), DIB_RGB_COLORS, &bits, m, 0);
    ASSERT_NE(sec, 0u);
    ASSERT_NE(bits, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObject(sec, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBits, bits);
    EXPECT_EQ(bm.bmBitsPixel, 24);

    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, sec);
    TCanvas canvas;
    canvas.SetHandle(dc);
    view[0] = 1, view[1] = 2, view[2] = 3;  // bottom-left pixel, written through the mapping
    // The bytes 1, 2, 3 are blue, green, red, which reads back as Rgb(3, 2, 1).
    EXPECT_EQ(canvas.GetPixel(0, 1), Rgb(3, 2, 1));
    canvas.FillRect(Rect(0, 0, 2, 1), clBlue);  // top row, drawn through the section
    // The top row starts at offset 8. Its two pixels take 6 bytes, and the 2 padding bytes after
    // them are not compared.
    EXPECT_EQ(std::vector<uint8_t>(view + 8, view + 14), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0}));
    EXPECT_EQ(static_cast<uint8_t*>(bits)[8], 255);

    // The section must leave the DC before either is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(sec));
    EXPECT_EQ(view[8], 255) << "the mapping keeps its bytes";
    UnmapViewOfFile(view);
    CloseHandle(m);

    // A section that does not fit the mapping is refused.
    HANDLE small = CreateFileMappingAnon(8);
    EXPECT_EQ(CreateDIBSection(0, i.Get(), DIB_RGB_COLORS, &bits, small, 0), 0u);
    // bits still held the first section's address before this call, so null shows that a refused
    // call clears the output pointer.
    EXPECT_EQ(bits, nullptr);
    CloseHandle(small);
}
