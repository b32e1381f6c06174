#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BmpBuilder.h"
#include "GraphicBytes.h"
#include "Graphics.h"

using namespace zintaro;
using bmptest::BmpSpec;
using bmptest::Build;

namespace {

// Pixel bytes of every row, top row first, without the row padding.
std::vector<uint8_t> Pixels(TBitmap& B)
{
    const size_t rowBytes = (size_t(B.GetWidth()) * PixelFormatBits(B.GetPixelFormat()) + 7) / 8;
    std::vector<uint8_t> out;
    for (int y = 0; y < B.GetHeight(); ++y) {
        auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

std::vector<PALETTEENTRY> PaletteOf(TBitmap& B)
{
    const HPALETTE pal = B.GetPalette();
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(pal, 0, 0, nullptr));
    if (!entries.empty()) GetPaletteEntries(pal, 0, uint32_t(entries.size()), entries.data());
    return entries;
}

HPALETTE MakePalette(int N)
{
    std::vector<uint8_t> bytes(sizeof(LOGPALETTE) + N * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
    log->palVersion = 0x300;
    log->palNumEntries = uint16_t(N);
    for (int i = 0; i < N; ++i)
        log->palPalEntry[i] = PALETTEENTRY{uint8_t(i * 7), uint8_t(i * 5), uint8_t(i * 3), 0};
    return CreatePalette(log);
}

uint32_t Get32(const std::vector<uint8_t>& B, size_t At)
{
    return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24;
}

// Fills the pixel bytes with a pattern that stays inside the palette for indexed formats.
void FillPattern(TBitmap& B)
{
    const int bits = PixelFormatBits(B.GetPixelFormat());
    const size_t rowBytes = (size_t(B.GetWidth()) * bits + 7) / 8;
    for (int y = 0; y < B.GetHeight(); ++y) {
        auto* row = static_cast<uint8_t*>(B.ScanLine(y));
        for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(y * 31 + i * 7 + 1);
        // Unused low bits of a last partial byte are not pixels.
        if ((B.GetWidth() * bits) % 8) row[rowBytes - 1] &= uint8_t(0xFF << (8 - (B.GetWidth() * bits) % 8));
    }
}

}  // namespace

TEST(BmpRoundTrip, EveryFormatKeepsSizeFormatPixelsAndPalette)
{
    struct Case {
        TPixelFormat Format, Loaded;
        int PaletteSize;
    };
    const Case cases[] = {{pf1bit, pf1bit, 2},   {pf4bit, pf4bit, 16},  {pf4bit, pf4bit, 5},
                          {pf8bit, pf8bit, 256}, {pf8bit, pf8bit, 20},  {pf15bit, pf15bit, 0},
                          {pf16bit, pf16bit, 0}, {pf24bit, pf24bit, 0}, {pf32bit, pf32bit, 0},
                          {pfDevice, pf32bit, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << " palette " << c.PaletteSize);
        TBitmap src;
        src.SetPixelFormat(c.Format);
        src.SetSize(13, 7);  // odd width: every format has row padding
        if (c.PaletteSize) src.SetPalette(MakePalette(c.PaletteSize));
        FillPattern(src);
        if (c.Format == pf4bit || c.Format == pf8bit) {
            // Keep indices inside a short palette.
            for (int y = 0; y < 7; ++y) {
                auto* row = static_cast<uint8_t*>(src.ScanLine(y));
                for (int x = 0; x < (c.Format == pf8bit ? 13 : 7); ++x)
                    row[x] =
                        c.Format == pf8bit
                            ? uint8_t(row[x] % c.PaletteSize)
                            : uint8_t((row[x] >> 4) % c.PaletteSize << 4 | (row[x] & 15) % c.PaletteSize);
                if (c.Format == pf4bit) row[6] &= 0xF0;
            }
        }
        const std::vector<uint8_t> file = SavedBytes(src);
        const int bits = PixelFormatBits(c.Format);
        const uint32_t masks = c.Format == pf16bit ? 12 : 0;
        const uint32_t offBits = 54 + masks + 4 * c.PaletteSize;
        const uint32_t stride = ((13 * bits + 31) / 32) * 4;
        ASSERT_EQ(file.size(), offBits + stride * 7);
        EXPECT_EQ(Get32(file, 2), file.size());
        EXPECT_EQ(Get32(file, 10), offBits);
        EXPECT_EQ(Get32(file, 14), 40u);
        EXPECT_EQ(file[28], bits);
        EXPECT_EQ(Get32(file, 30), masks ? 3u : 0u);
        EXPECT_EQ(Get32(file, 46), uint32_t(c.PaletteSize));
        if (masks) {
            EXPECT_EQ(Get32(file, 54), 0xF800u);
            EXPECT_EQ(Get32(file, 58), 0x07E0u);
            EXPECT_EQ(Get32(file, 62), 0x001Fu);
        }
        // Bottom-up: the file's first row is the bitmap's last.
        EXPECT_EQ(std::memcmp(file.data() + offBits, src.ScanLine(6), (13 * bits + 7) / 8), 0);

        TBitmap back;
        LoadBytes(back, file);
        EXPECT_EQ(back.GetPixelFormat(), c.Loaded);
        EXPECT_EQ(back.GetWidth(), 13);
        EXPECT_EQ(back.GetHeight(), 7);
        EXPECT_EQ(Pixels(back), Pixels(src));
        if (c.PaletteSize) {
            auto want = PaletteOf(src), got = PaletteOf(back);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].peRed, want[i].peRed);
                EXPECT_EQ(got[i].peGreen, want[i].peGreen);
                EXPECT_EQ(got[i].peBlue, want[i].peBlue);
            }
        }
    }
}

TEST(BmpWrite, EmptyBitmapWritesNothing)
{
    TBitmap empty;
    EXPECT_TRUE(SavedBytes(empty).empty());
}

// The writer and the reader move short rows in blocks: rows must go out bottom-up and come
// back whole across block ends, for rows far shorter and far longer than a block, also when
// the file lacks the last row's padding. Saving reads the bitmap, so a bitmap that shares its
// image with another still shares it afterwards.
TEST(BmpWrite, RowsOfAnyLengthGoOutAndComeBackInOrderAndTheImageStaysShared)
{
    const struct {
        int Width, Height;
    } cases[] = {{1, 40001}, {5, 16385}, {30000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
        TBitmap src;
        src.SetPixelFormat(pf24bit);
        src.SetSize(c.Width, c.Height);
        FillPattern(src);
        for (int y = 0; y < c.Height; ++y) {  // the row's number in its first pixel
            auto* row = static_cast<uint8_t*>(src.ScanLine(y));
            row[0] = uint8_t(y), row[1] = uint8_t(y >> 8), row[2] = uint8_t(y >> 16);
        }
        TBitmap other;
        other.Assign(&src);
        const std::vector<uint8_t> file = SavedBytes(src);
        const size_t stride = (size_t(c.Width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + stride * size_t(c.Height));
        for (int y = 0; y < c.Height; ++y) {
            const uint8_t* fileRow = file.data() + 54 + stride * size_t(c.Height - 1 - y);
            ASSERT_EQ(std::memcmp(fileRow, src.ScanLineToRead(y), stride), 0) << "row " << y;
        }
        EXPECT_EQ(src.ScanLineToRead(0), other.ScanLineToRead(0));

        const size_t padding = stride - size_t(c.Width) * 3;
        for (const size_t cut : {size_t(0), padding}) {
            SCOPED_TRACE(testing::Message() << "without " << cut << " bytes of padding");
            TBitmap back;
            LoadBytes(back, std::vector<uint8_t>(file.begin(), file.end() - ptrdiff_t(cut)));
            ASSERT_EQ(back.GetHeight(), c.Height);
            EXPECT_EQ(Pixels(back), Pixels(src));
        }
    }
}

// Bit fields other than 5-5-5 and 5-6-5 are widened to 24 bits row by row, from rows read in
// blocks: 4-4-4 rows of 8 bytes, over two blocks.
TEST(BmpRead, ConvertedRowsComeInOrderAcrossBlocks)
{
    BmpSpec s;
    s.Width = 3, s.Height = 8193, s.BitCount = 16, s.Compression = 3, s.Masks = {0x0F00, 0x00F0, 0x000F};
    for (int y = 0; y < s.Height; ++y) {  // file row y: its number's low 12 bits in the first pixel
        const int v = y & 0xFFF;
        s.Pixels.insert(s.Pixels.end(), {uint8_t(v), uint8_t(v >> 8), 0xFF, 0x0F, 0, 0, 0, 0});
    }
    TBitmap b;
    LoadBytes(b, Build(s));
    ASSERT_EQ(b.GetPixelFormat(), pf24bit);
    for (const int y : {0, 8191, 8192}) {
        SCOPED_TRACE(y);
        const auto* row = static_cast<const uint8_t*>(b.ScanLineToRead(s.Height - 1 - y));
        const int v = y & 0xFFF;
        EXPECT_EQ(row[0], (v & 0xF) * 17);       // blue
        EXPECT_EQ(row[1], (v >> 4 & 0xF) * 17);  // green
        EXPECT_EQ(row[2], (v >> 8 & 0xF) * 17);  // red
        EXPECT_EQ(row[5], 255);                  // the second pixel's red
    }
}

TEST(BmpRead, EveryHeaderKindReads565BitFields)
{
    // 3x2, 16 bits, 5-6-5 masks: after the 40-byte header, or inside the larger ones.
    const std::vector<uint8_t> pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0,   // bottom row
                                         0xFF, 0xFF, 0x00, 0x00, 0x21, 0x08, 0, 0};  // top row
    for (uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        SCOPED_TRACE(headerSize);
        BmpSpec s;
        s.HeaderSize = headerSize;
        s.Width = 3, s.Height = 2, s.BitCount = 16, s.Compression = 3;
        s.Masks = {0xF800, 0x07E0, 0x001F};
        s.Pixels = pixels;
        TBitmap b;
        LoadBytes(b, Build(s));
        ASSERT_EQ(b.GetPixelFormat(), pf16bit);
        auto* top = static_cast<const uint8_t*>(b.ScanLine(0));
        auto* bottom = static_cast<const uint8_t*>(b.ScanLine(1));
        EXPECT_EQ(std::memcmp(top, pixels.data() + 8, 6), 0);
        EXPECT_EQ(std::memcmp(bottom, pixels.data(), 6), 0);
    }
}

TEST(BmpRead, CoreHeaderWithTripleColourTable)
{
    BmpSpec s;
    s.HeaderSize = 12;
    s.Width = 5, s.Height = 2, s.BitCount = 8;
    s.Colors = bmptest::Table(256, 3);
    s.Pixels = {1, 2, 3, 4, 5, 0, 0, 0, 250, 251, 252, 253, 254, 0, 0, 0};
    TBitmap b;
    LoadBytes(b, Build(s));
    EXPECT_EQ(b.GetPixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{250, 251, 252, 253, 254, 1, 2, 3, 4, 5}));
    auto pal = PaletteOf(b);
    ASSERT_EQ(pal.size(), 256u);
    EXPECT_EQ(pal[3].peBlue, 9);
    EXPECT_EQ(pal[3].peGreen, 15);
    EXPECT_EQ(pal[3].peRed, 21);
}

TEST(BmpRead, ShortTableTopDownPackedAndOffsetGap)
{
    // 8 bits with a 3-entry table, top-down rows.
    BmpSpec s;
    s.Width = 3, s.Height = -2, s.BitCount = 8, s.ClrUsed = 3;
    s.Colors = bmptest::Table(3);
    s.Pixels = {0, 1, 2, 0, 2, 1, 0, 0};
    TBitmap b;
    LoadBytes(b, Build(s));
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(PaletteOf(b).size(), 3u);

    // The same without the file header (a packed DIB): pixels follow the table.
    s.FileHeader = false;
    TBitmap packed;
    LoadBytes(packed, Build(s));
    EXPECT_EQ(Pixels(packed), Pixels(b));

    // bfOffBits pointing past junk between the table and the pixels.
    s.FileHeader = true;
    s.Gap = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    TBitmap gap;
    LoadBytes(gap, Build(s));
    EXPECT_EQ(Pixels(gap), Pixels(b));
}

TEST(BmpRead, SixteenAndThirtyTwoBitMasksPickFormatOrConvert)
{
    struct Case {
        const char* Name;
        uint16_t Bits;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        std::vector<uint8_t> Pixel;  // one pixel, little-endian
        TPixelFormat Format;
        uint8_t B, G, R;  // expected for 24-bit results
    };
    const Case cases[] = {
        {"16 default is 5-5-5", 16, 0, {}, {0xFF, 0x7F}, pf15bit, 0, 0, 0},
        {"16 explicit 5-5-5", 16, 3, {0x7C00, 0x03E0, 0x001F}, {0x1F, 0x00}, pf15bit, 0, 0, 0},
        {"16 4-4-4 converts", 16, 3, {0x0F00, 0x00F0, 0x000F}, {0x8F, 0x0F}, pf24bit, 255, 136, 255},
        {"32 default", 32, 0, {}, {1, 2, 3, 4}, pf32bit, 0, 0, 0},
        {"32 8-8-8 bit fields", 32, 3, {0xFF0000, 0xFF00, 0xFF}, {1, 2, 3, 4}, pf32bit, 0, 0, 0},
        {"32 RGB order converts", 32, 3, {0xFF, 0xFF00, 0xFF0000}, {10, 20, 30, 0}, pf24bit, 30, 20, 10},
        // Red 3, green 16, blue 1 of 31: rounded like a 5-5-5 pixel when drawn.
        {"32 5-5-5 rounds", 32, 3, {0x7C00, 0x03E0, 0x001F}, {0x01, 0x0E, 0, 0}, pf24bit, 8, 132, 25},
        {"32 10-10-10 converts",
         32,
         3,
         {0x3FF00000, 0xFFC00, 0x3FF},
         {0xFF, 0x03, 0xF0, 0x3F},
         pf24bit,
         255,
         0,
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpSpec s;
        s.Width = 1, s.Height = 1, s.BitCount = c.Bits, s.Compression = c.Compression, s.Masks = c.Masks;
        s.Pixels = c.Pixel;
        s.Pixels.resize(4, 0);
        TBitmap b;
        LoadBytes(b, Build(s));
        ASSERT_EQ(b.GetPixelFormat(), c.Format);
        auto* p = static_cast<const uint8_t*>(b.ScanLine(0));
        if (c.Format == pf24bit) {
            EXPECT_EQ(p[0], c.B);
            EXPECT_EQ(p[1], c.G);
            EXPECT_EQ(p[2], c.R);
        } else {
            EXPECT_EQ(std::memcmp(p, c.Pixel.data(), c.Pixel.size()), 0);
        }
    }
}

TEST(BmpRead, Rle8AndRle4ExpandBottomUpWithDeltaAndEndOfLine)
{
    BmpSpec s;
    s.Width = 4, s.Height = 3, s.BitCount = 8, s.Compression = 1, s.ClrUsed = 4;
    s.Colors = bmptest::Table(4);
    // Bottom row: run 4 x 1; EOL; delta (1,1) skips row 1 to row 2 col 1; absolute 3 pixels 3 2 1 (+pad);
    // EOB.
    s.Pixels = {4, 1, 0, 0, 0, 2, 1, 1, 0, 3, 3, 2, 1, 0, 0, 1};
    TBitmap b8;
    LoadBytes(b8, Build(s));
    EXPECT_EQ(b8.GetPixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(b8), (std::vector<uint8_t>{0, 3, 2, 1, 0, 0, 0, 0, 1, 1, 1, 1}));

    s.BitCount = 4, s.Compression = 2;
    // Bottom row: run 4 of 0x12 -> 1 2 1 2; EOL; row 1: absolute 3 pixels 3 2 1 (2 bytes); EOL; row 2 empty;
    // EOB.
    s.Pixels = {4, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 0, 0, 1};
    TBitmap b4;
    LoadBytes(b4, Build(s));
    EXPECT_EQ(b4.GetPixelFormat(), pf4bit);
    EXPECT_EQ(Pixels(b4), (std::vector<uint8_t>{0x00, 0x00, 0x32, 0x10, 0x12, 0x12}));
}

namespace {

// A valid 3x2, 8-bit file with a 4-entry table; the damage table patches it.
BmpSpec BaseSpec()
{
    BmpSpec s;
    s.Width = 3, s.Height = 2, s.BitCount = 8, s.ClrUsed = 4;
    s.Colors = bmptest::Table(4);
    s.Pixels = {0, 1, 2, 0, 3, 2, 1, 0};
    return s;
}

// A target that must survive every failed load unchanged.
void MakeTarget(TBitmap& B)
{
    B.SetPixelFormat(pf24bit);
    B.SetSize(2, 2);
    static_cast<uint8_t*>(B.ScanLine(1))[4] = 0x42;
}

void ExpectTargetUnchanged(TBitmap& B)
{
    EXPECT_EQ(B.GetWidth(), 2);
    EXPECT_EQ(B.GetHeight(), 2);
    EXPECT_EQ(B.GetPixelFormat(), pf24bit);
    EXPECT_EQ(static_cast<const uint8_t*>(B.ScanLine(1))[4], 0x42);
}

}  // namespace

TEST(BmpRead, OtherProgramsHeadersAndShortTables)
{
    // OS/2's 64-byte header: the 40-byte one and fields of its own.
    BmpSpec os2 = BaseSpec();
    os2.HeaderSize = 64;
    TBitmap a;
    LoadBytes(a, Build(os2));
    EXPECT_EQ(Pixels(a), (std::vector<uint8_t>{3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(PaletteOf(a).size(), 4u);

    // No colour count and a table that ends where the pixel data begins, before the 256
    // entries of 8 bits; with a core header too. Pixels past the table are black.
    for (uint32_t Header : {40u, 12u}) {
        SCOPED_TRACE(Header);
        BmpSpec s = BaseSpec();
        s.HeaderSize = Header, s.ClrUsed = 0;
        s.Colors = bmptest::Table(3, Header == 12 ? 3 : 4);
        TBitmap b;
        LoadBytes(b, Build(s));
        EXPECT_EQ(Pixels(b), (std::vector<uint8_t>{3, 2, 1, 0, 1, 2}));
        const std::vector<PALETTEENTRY> Palette = PaletteOf(b);
        ASSERT_EQ(Palette.size(), 3u);
        EXPECT_EQ(b.GetCanvas()->GetPixel(0, 0), TColor(0));  // index 3
        EXPECT_EQ(b.GetCanvas()->GetPixel(1, 1),
                  TColor(RGB(Palette[1].peRed, Palette[1].peGreen, Palette[1].peBlue)));
    }
}

TEST(BmpRead, DamagedFilesRaiseAndLeaveTheBitmapUnchanged)
{
    struct Case {
        const char* Name;
        std::function<void(BmpSpec&)> Damage;
    };
    const Case cases[] = {
        {"header size 41", [](BmpSpec& s) { s.HeaderSize = 41; }},
        {"OS/2 header with its Huffman code",
         [](BmpSpec& s) { s.HeaderSize = 64, s.BitCount = 1, s.Compression = 3; }},
        {"offset inside a table of no given length", [](BmpSpec& s) { s.ClrUsed = 0, s.OffBits = 54 + 2; }},
        {"header size 0", [](BmpSpec& s) { s.HeaderSize = 0; }},
        {"zero width", [](BmpSpec& s) { s.Width = 0; }},
        {"negative width", [](BmpSpec& s) { s.Width = -3; }},
        {"zero height", [](BmpSpec& s) { s.Height = 0; }},
        {"absurd size", [](BmpSpec& s) { s.Width = 100000, s.Height = 100000; }},
        {"most negative height", [](BmpSpec& s) { s.Height = INT32_MIN; }},
        {"bit count 0", [](BmpSpec& s) { s.BitCount = 0; }},
        {"bit count 2", [](BmpSpec& s) { s.BitCount = 2; }},
        {"bit count 33", [](BmpSpec& s) { s.BitCount = 33; }},
        {"colour count beyond 8 bits", [](BmpSpec& s) { s.ClrUsed = 300; }},
        {"JPEG compression", [](BmpSpec& s) { s.Compression = 4; }},
        {"unknown compression", [](BmpSpec& s) { s.Compression = 77; }},
        {"bit fields on 8 bits", [](BmpSpec& s) { s.Compression = 3; }},
        {"RLE4 on 8 bits", [](BmpSpec& s) { s.Compression = 2; }},
        {"top-down RLE8",
         [](BmpSpec& s) { s.Compression = 1, s.Height = -2, s.Pixels = {3, 1, 0, 0, 3, 1, 0, 1}; }},
        {"RLE8 run above the top row",
         [](BmpSpec& s) { s.Compression = 1, s.Pixels = {0, 0, 0, 0, 3, 1, 0, 1}; }},
        {"RLE8 without end",
         [](BmpSpec& s) {
             s.Compression = 1, s.Pixels = {3, 1, 0, 0};
         }},
        {"offset inside the table", [](BmpSpec& s) { s.OffBits = 54 + 8; }},
        {"offset past the end", [](BmpSpec& s) { s.OffBits = 100000; }},
        {"pixels missing", [](BmpSpec& s) { s.Pixels.resize(5); }},
        {"16 bits zero mask",
         [](BmpSpec& s) {
             s.BitCount = 16, s.Compression = 3, s.Masks = {0xF800, 0, 0x1F}, s.ClrUsed = 0;
         }},
        {"16 bits overlapping masks",
         [](BmpSpec& s) {
             s.BitCount = 16, s.Compression = 3, s.Masks = {0xFF00, 0x0FF0, 0x1F}, s.ClrUsed = 0;
         }},
        {"16 bits split mask",
         [](BmpSpec& s) {
             s.BitCount = 16, s.Compression = 3, s.Masks = {0xF001, 0x07E0, 0x1E}, s.ClrUsed = 0;
         }},
        {"16 bits mask beyond the pixel",
         [](BmpSpec& s) {
             s.BitCount = 16, s.Compression = 3, s.Masks = {0xF0000, 0x07E0, 0x1F}, s.ClrUsed = 0;
         }},
        {"core header with 16 bits", [](BmpSpec& s) { s.HeaderSize = 12, s.BitCount = 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpSpec s = BaseSpec();
        c.Damage(s);
        TBitmap target;
        MakeTarget(target);
        EXPECT_THROW(LoadBytes(target, Build(s)), EInvalidGraphic);
        ExpectTargetUnchanged(target);
    }
}

// Run-length codes can skip any part of a picture, so a tiny file could claim a huge one:
// past 4 megapixels, the picture may hold at most 2^17 pixels a byte of its run-length data.
TEST(BmpRead, RunLengthPictureIsBoundedByItsBytes)
{
    // 4096 x 1025 is 4,198,400 pixels: 33 bytes may code them, 32 may not.
    BmpSpec s = BaseSpec();
    s.Width = 4096, s.Height = 1025, s.Compression = 1;
    s.Pixels = {2, 3, 0, 0};  // two pixels of 3 in the bottom row, its end
    for (int row = 1; row < 14; ++row) s.Pixels.insert(s.Pixels.end(), {0, 0});  // empty rows
    s.Pixels.insert(s.Pixels.end(), {0, 1, 0});  // end of bitmap, then a byte the codes leave
    ASSERT_EQ(s.Pixels.size(), 33u);
    TBitmap opened;
    LoadBytes(opened, Build(s));
    ASSERT_EQ(opened.GetHeight(), 1025);
    const auto* bottom = static_cast<const uint8_t*>(opened.ScanLineToRead(1024));
    EXPECT_EQ(bottom[0], 3);
    EXPECT_EQ(bottom[1], 3);
    EXPECT_EQ(bottom[2], 0);
    EXPECT_EQ(static_cast<const uint8_t*>(opened.ScanLineToRead(0))[4095], 0);  // skipped

    s.Pixels.pop_back();
    TBitmap target;
    MakeTarget(target);
    try {
        LoadBytes(target, Build(s));
        ADD_FAILURE() << "a picture larger than its bytes can code opened";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find(Tr(SImageTooLarge)), std::string::npos) << e.what();
    }
    ExpectTargetUnchanged(target);
}

TEST(BmpRead, EveryTruncationRaisesAndLeavesTheBitmapUnchanged)
{
    for (BmpSpec s : {BaseSpec(), [] {
                          BmpSpec r = BaseSpec();
                          r.Compression = 1;
                          r.Pixels = {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
                          return r;
                      }()}) {
        const std::vector<uint8_t> file = Build(s);
        TBitmap whole;
        LoadBytes(whole, file);  // the complete file loads
        // The last row's padding may be missing (some writers drop it).
        const size_t needed = s.Compression ? file.size() : file.size() - 1;
        for (size_t n = 0; n < needed; ++n) {
            SCOPED_TRACE(n);
            TBitmap target;
            MakeTarget(target);
            std::vector<uint8_t> cut(file.begin(), file.begin() + n);
            EXPECT_THROW(LoadBytes(target, cut), EInvalidGraphic);
            ExpectTargetUnchanged(target);
        }
    }
}

TEST(BmpClipboard, PackedDibRoundTripAndBadFormats)
{
    TBitmap src;
    src.SetPixelFormat(pf8bit);
    src.SetSize(5, 3);
    src.SetPalette(MakePalette(7));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) static_cast<uint8_t*>(src.ScanLine(y))[x] = uint8_t((x + y) % 7);

    uint16_t format = 0;
    HANDLE data = 0;
    HPALETTE pal = 0;
    src.SaveToClipboardFormat(format, data, pal);
    EXPECT_EQ(format, CF_DIB);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(GlobalSize(data), 40u + 7 * 4 + 8 * 3);  // header, table, rows of 8 bytes

    TBitmap back;
    back.LoadFromClipboardFormat(CF_DIB, data, 0);
    EXPECT_EQ(back.GetPixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(back), Pixels(src));
    EXPECT_EQ(PaletteOf(back).size(), 7u);

    TBitmap target;
    MakeTarget(target);
    EXPECT_THROW(target.LoadFromClipboardFormat(CF_BITMAP, data, 0), EInvalidGraphic);
    EXPECT_THROW(target.LoadFromClipboardFormat(CF_DIB, 0, 0), EInvalidGraphic);
    ExpectTargetUnchanged(target);
    GlobalFree(data);
}
