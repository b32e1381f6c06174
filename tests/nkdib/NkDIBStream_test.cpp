/*
 * Exercises reading and writing of whole DIBs through streams, the clipboard and picture files.
 * Test files are assembled field by field, mostly from a small description whose fields can be
 * made to contradict each other, then loaded through a memory stream; saving goes the other way
 * and yields bytes to compare. Pixels and palettes are checked directly in the DIB's internal
 * storage. Failure tests also check that the image held before is still there. The clipboard and
 * registration tests change state outside the DIB, so their open, close, initialize and finalize
 * calls must stay in order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "Clipbrd.h"
#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& B, uint32_t V)
{
    // The bytes are split off by shifts, so the file is little-endian whatever the host's byte
    // order.
    B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8)});
}
void Put32(Bytes& B, uint32_t V)
{
    B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)});
}

// Describes a bitmap file; the defaults give a 2 x 2 image of 24 bits with no pixel data. Nothing
// is checked or derived from the sizes, so a test can set any field to a value that disagrees with
// the rest.
struct TBmp {
    int32_t Width = 2, Height = 2;
    uint16_t Bits = 24;
    uint32_t Compression = BI_RGB, ClrUsed = 0, HeaderSize = 40;
    int32_t XPels = 3780;
    Bytes Table;  // colour table (and masks) as stored
    Bytes Pixels;
    int64_t OffBits = -1;  // default: right after the table

    Bytes File() const
    {
        Bytes b;
        // OffBits changes only the header field. The pixels still follow the table directly, which
        // lets a test give a wrong offset.
        const uint32_t off = OffBits >= 0 ? uint32_t(OffBits) : uint32_t(14 + HeaderSize + Table.size());
        Put16(b, 0x4D42);
        Put32(b, uint32_t(14 + HeaderSize + Table.size() + Pixels.size()));
        Put32(b, 0);
        Put32(b, off);
        Put32(b, HeaderSize);
        Put32(b, uint32_t(Width));
        Put32(b, uint32_t(Height));
        Put16(b, 1);
        Put16(b, Bits);
        Put32(b, Compression);
        // The image size stays 0 even for run-length data, so a loader cannot learn the length of
        // the codes from this field.
        Put32(b, 0);
        Put32(b, uint32_t(XPels));
        Put32(b, 3780);
        Put32(b, ClrUsed);
        Put32(b, 0);
        // Forty header bytes are written so far; a larger HeaderSize is filled up with zeros to
        // keep the table at its stated place.
        b.resize(14 + HeaderSize, 0);
        b.insert(b.end(), Table.begin(), Table.end());
        b.insert(b.end(), Pixels.begin(), Pixels.end());
        return b;
    }
};

// An 8-bit run-length file of one black table entry with the given codes.
TBmp Rle8(int32_t Width, int32_t Height, Bytes Codes)
{
    TBmp b;
    b.Bits = 8;
    b.Width = Width;
    b.Height = Height;
    b.Compression = BI_RLE8;
    b.ClrUsed = 1;
    b.Table = {0, 0, 0, 0};
    b.Pixels = std::move(Codes);
    return b;
}

void Load(TNkDIB& Dib, const Bytes& File)
{
    TMemoryStream s;
    s.Write(File.data(), int64_t(File.size()));
    // Writing leaves the position at the end, where a load would find nothing to read.
    s.SetPosition(0);
    Dib.LoadFromStream(&s);
}

Bytes Save(TNkDIB& Dib)
{
    TMemoryStream s;
    Dib.SaveToStream(&s);
    const uint8_t* p = static_cast<const uint8_t*>(s.GetMemory());
    // The bytes are copied out while the stream, which owns the memory, still exists.
    return Bytes(p, p + s.GetSize());
}

uint32_t At32(const Bytes& B, size_t Offset)
{
    // The top byte is widened to unsigned before the shift; as a plain int, a value of 80h or more
    // would run into the sign bit.
    return B[Offset] | B[Offset + 1] << 8 | B[Offset + 2] << 16 | uint32_t(B[Offset + 3]) << 24;
}

TEST(NkDIBStream, WritesTheFileHeaderInfoHeaderTableAndBits)
{
    auto dib = MakeDIB(2, 2, 24);
    SetRGB(*dib, 1, 0, 1, 2, 3);
    const Bytes f = Save(*dib);
    // 14 + 40 header bytes and two rows of 8 (6 bytes padded). A wrong size stops the test here,
    // before the fixed offsets below are read.
    ASSERT_EQ(f.size(), 70u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(At32(f, 2), 70u);
    EXPECT_EQ(At32(f, 10), 54u);
    EXPECT_EQ(At32(f, 14), 40u);
    // Offset 46 is 14 + 32, the number of colours used, which is 0 at 24 bits.
    EXPECT_EQ(At32(f, 46), 0u);
    EXPECT_EQ(f[54 + 3], 3);  // blue of pixel 1, row 0

    auto icon = MakeDIB(32, 32, 8);
    const Bytes g = Save(*icon);
    // 54 header bytes, 256 palette entries of 4 bytes and 32 rows of 32 bytes: the pixels start at
    // 1078 and the file ends at 2102.
    EXPECT_EQ(g.size(), 2102u);
    EXPECT_EQ(At32(g, 10), 1078u);
}

TEST(NkDIBStream, RoundTripAndResolutionDefault)
{
    TBmp bmp;
    bmp.Bits = 8;
    bmp.Width = 3;
    bmp.ClrUsed = 2;
    bmp.XPels = 0;
    bmp.Table = {1, 2, 3, 0, 4, 5, 6, 0};
    bmp.Pixels = {0, 1, 1, 0, 1, 0, 0, 0};
    TNkDIB dib;
    Load(dib, bmp.File());
    EXPECT_EQ(dib.GetPixelFormat(), nkPf8Bit);
    EXPECT_EQ(dib.GetWidth(), 3);
    EXPECT_EQ(dib.GetPaletteSize(), 2);
    EXPECT_EQ(InfosOf(dib).Palette[1].rgbRed, 6);
    const Bytes again = Save(dib);
    EXPECT_EQ(At32(again, 38), 3780u);
    // A resolution of 0 is saved as 3780. With that one field adjusted, the saved file must equal
    // the loaded one byte for byte.
    bmp.XPels = 3780;
    EXPECT_EQ(again, bmp.File());
}

TEST(NkDIBStream, SixteenAndThirtyTwoBitsBecomeTwentyFour)
{
    TBmp b16;
    b16.Bits = 16;
    b16.Width = 3;
    b16.Height = -1;  // top-down rows keep their order
    // Three little-endian 5-5-5 pixels, 7FFFh, 0000h and 7C00h, plus two padding bytes. A
    // component of 31 must become 255, so the first pixel's three bytes sum to 3 * 255.
    b16.Pixels = {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C, 0, 0};
    TNkDIB dib;
    Load(dib, b16.File());
    EXPECT_EQ(dib.GetPixelFormat(), nkPf24Bit);
    EXPECT_EQ(InfosOf(dib).Header.biHeight, -1);
    EXPECT_EQ(RowOf(dib, 0)[0] + RowOf(dib, 0)[1] + RowOf(dib, 0)[2], 3 * 255);
    EXPECT_EQ(RowOf(dib, 0)[3] + RowOf(dib, 0)[4] + RowOf(dib, 0)[5], 0);
    EXPECT_EQ(RowOf(dib, 0)[8], 255);  // red of 0x7C00
    EXPECT_EQ(RowOf(dib, 0)[6] + RowOf(dib, 0)[7], 0);

    TBmp b32;
    b32.Bits = 32;
    b32.Width = 1;
    b32.Height = 1;
    b32.Compression = BI_BITFIELDS;
    b32.ClrUsed = 2;
    // The first 12 bytes are the red, green and blue masks; the two colours counted by ClrUsed
    // come after them. A loader that took the masks for colours would not find blue 10 in entry 0.
    b32.Table = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 10, 11, 12, 0, 20, 21, 22, 0};
    b32.Pixels = {0x30, 0x20, 0x10, 0};
    // Loads into the DIB that already holds the 16-bit image, so the old contents have to be
    // replaced.
    Load(dib, b32.File());
    EXPECT_EQ((Bytes{RowOf(dib, 0)[0], RowOf(dib, 0)[1], RowOf(dib, 0)[2]}), (Bytes{0x30, 0x20, 0x10}));
    EXPECT_EQ(dib.GetPaletteSize(), 2);
    EXPECT_EQ(InfosOf(dib).Palette[0].rgbBlue, 10);
    EXPECT_EQ(InfosOf(dib).Palette[1].rgbBlue, 20);
}

TEST(NkDIBStream, LargeTablesAndCoreHeaders)
{
    TBmp big;
    big.Bits = 8;
    big.Width = 1;
    big.Height = 1;
    // More entries than 8 bits can address: 256 are kept and 44 dropped. Entry 255 is marked 77 as
    // the last one kept. The pixel value 255 is found only if the loader skips all 1200 table
    // bytes.
    big.ClrUsed = 300;
    big.Table.resize(300 * 4);
    big.Table[255 * 4] = 77;
    big.Table[256 * 4] = 99;
    big.Pixels = {255, 0, 0, 0};
    TNkDIB dib;
    Load(dib, big.File());
    EXPECT_EQ(dib.GetPaletteSize(), 256);
    EXPECT_EQ(InfosOf(dib).Palette[255].rgbBlue, 77);
    EXPECT_EQ(RowOf(dib, 0)[0], 255);

    Bytes core;
    Put16(core, 0x4D42);
    Put32(core, 14 + 12 + 768 + 4);
    Put32(core, 0);
    Put32(core, 14 + 12 + 768);
    // The 12-byte core header has 16-bit width and height and is followed by palette entries of
    // three bytes, hence 256 * 3 = 768.
    Put32(core, 12);
    Put16(core, 1);
    Put16(core, 1);
    Put16(core, 1);
    Put16(core, 8);
    for (int i = 0; i < 256; ++i) core.insert(core.end(), {uint8_t(i), 1, 2});
    core.insert(core.end(), {9, 0, 0, 0});
    Load(dib, core);
    EXPECT_EQ(dib.GetPaletteSize(), 256);
    EXPECT_EQ(InfosOf(dib).Palette[9].rgbBlue, 9);
    const Bytes saved = Save(dib);
    EXPECT_EQ(At32(saved, 14), 40u);
    // Saving converts to the 40-byte header and four-byte entries, so the table grows from 768 to
    // 1024 bytes.
    EXPECT_EQ(saved.size(), 54u + 1024 + 4);
}

TEST(NkDIBStream, CompressionIsKeptAsRead)
{
    TBmp rle = Rle8(2, 1, {2, 0, 0, 1});
    TNkDIB dib;
    Load(dib, rle.File());
    EXPECT_EQ(dib.GetPixelFormat(), nkPf8BitRLE);
    // The four code bytes are stored as they are; loading does not decode them.
    EXPECT_EQ(InfosOf(dib).BitsSize, 4);

    TBmp fields = rle;
    fields.Compression = BI_BITFIELDS;
    // Room for three masks and the one colour that ClrUsed announces.
    fields.Table = Bytes(16, 0);
    fields.Pixels = {0, 0, 0, 0};
    Load(dib, fields.File());
    // Loading accepts bit fields at 8 bits; the combination is refused only when the pixel format
    // is asked for.
    EXPECT_THROW(dib.GetPixelFormat(), ENkDIBInvalidDIB);
}

TEST(NkDIBStream, BadFilesFailAndLeaveTheImage)
{
    auto dib = MakeDIB(3, 3, 24);
    // Remembered so that the end of the test can show that no failed load replaced the storage
    // object.
    TNkInternalDIB* storage = dib->InternalDIB;
    auto failure = [&](const Bytes& File) -> std::string {
        try {
            Load(*dib, File);
        } catch (const Exception& e) {
            return e.what();
        }
        return "no error";
    };
    TBmp small;
    small.Bits = 8;
    small.Table = Bytes(1024, 0);  // 256 entries end at 1078
    small.Pixels = Bytes(8, 0);
    // Points at the start of the colour table. ClrUsed is 0, which at 8 bits means the full 256
    // entries.
    small.OffBits = 54;
    EXPECT_EQ(failure(small.File()), "TNkInternalDIB.LoadFromFile: bfOffBits is too small");
    TBmp v5;
    v5.HeaderSize = 64;
    EXPECT_EQ(failure(v5.File()), "TNkInternalDIB.LoadFromStream: Invalid Bitmap Header Size");
    EXPECT_EQ(failure({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}),
              "TNkInternalDIB.LoadFromFile: File type is invalid");
    TBmp bits;
    bits.Bits = 15;
    EXPECT_EQ(failure(bits.File()), "TNkInternalDIB.LoadFromStream: Invalid BitCout");
    TBmp wide;
    wide.Width = 0;
    EXPECT_EQ(failure(wide.File()), "TNkInternalDIB.LoadFromStream: Invalid Width or Height");
    TBmp masks;
    masks.Bits = 16;
    masks.Compression = BI_BITFIELDS;
    masks.Table = Bytes(12, 0);
    masks.Pixels = Bytes(8, 0);
    EXPECT_EQ(failure(masks.File()), "TNkInternalDIB.LoadFromStream: Invalid Masks");
    // Pixel data shorter than the rows need, and a stream that ends early.
    TBmp shortBits;
    shortBits.Pixels = Bytes(8, 0);
    EXPECT_EQ(failure(shortBits.File()), "TNkInternalDIB.LoadFromStream: Invalid Bits Size");
    // Run-length data too short for the picture it claims: 4096 x 1025 pixels are more than
    // 4 megapixels and need 33 bytes of it at the most pixels a byte may code.
    TBmp claim = Rle8(4096, 1025, Bytes(32, 0));
    claim.Pixels[31] = 1;  // rows ending, then the end of the bitmap
    EXPECT_EQ(failure(claim.File()), "TNkInternalDIB.LoadFromStream: Invalid Bits Size");
    // The claimed picture stays the same and only the data grows, from 32 to 33 bytes, which is
    // enough to be accepted.
    claim.Pixels.push_back(0);
    // A separate object takes the load that succeeds, since the image in dib has to stay untouched
    // for the final checks.
    TNkDIB coded;
    Load(coded, claim.File());
    EXPECT_EQ(coded.GetHeight(), 1025);
    TBmp full;
    full.Pixels = Bytes(16, 0);
    Bytes cut = full.File();
    // The header still records 70 bytes while the stream holds 69, so the failure is a read error.
    // In the short file above, the recorded size agreed with the data and the size check caught
    // it.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(failure(cut), Tr(SReadError));
    TBmp huge;
    // 2^20 x 2^12 pixels of 3 bytes are 12 GiB, which must be refused as a lack of resources.
    huge.Width = 1 << 20;
    huge.Height = 1 << 12;
    EXPECT_THROW(Load(*dib, huge.File()), EOutOfResources);
    EXPECT_EQ(dib->InternalDIB, storage);
    EXPECT_EQ(dib->GetWidth(), 3);
}

TEST(NkDIBClipboard, PackedDIBRoundTrip)
{
    auto dib = MakeDIB(5, 3, 4);
    dib->SetPaletteSize(3);
    InfosOf(*dib).Palette[2] = RGBQUAD{7, 8, 9, 0};
    // Pixels 2 and 3 of the row get the indices 2 and 1, both inside the palette of three.
    RowOf(*dib, 2)[1] = 0x21;
    uint16_t format = 0;
    HANDLE data = 0;
    // Starts out nonzero so that the check below proves it was set to 0.
    HPALETTE pal = 1;
    dib->SaveToClipboardFormat(format, data, pal);
    EXPECT_EQ(format, CF_DIB);
    EXPECT_EQ(pal, 0u);
    ASSERT_NE(data, 0u);
    // Header, three palette entries and three rows of 4 bytes; the clipboard form has no 14-byte
    // file header.
    EXPECT_EQ(GlobalSize(data), 40u + 12 + 12);

    TNkDIB copy;
    copy.LoadFromClipboardFormat(CF_DIB, data, 0);
    EXPECT_EQ(Save(copy), Save(*dib));
    // Loading leaves the memory with the caller, so it is released here.
    GlobalFree(data);

    try {
        copy.LoadFromClipboardFormat(CF_BITMAP, 1, 0);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    }
    // Eight zeroed bytes are too few for even an info header.
    HGLOBAL bad = GlobalAlloc(GHND, 8);
    EXPECT_THROW(copy.LoadFromClipboardFormat(CF_DIB, bad, 0), ENkDIBInvalidDIB);
    GlobalFree(bad);
    EXPECT_EQ(copy.GetWidth(), 5);
}

}  // namespace

namespace {

TEST(NkDIBClipboard, AssignFromTheClipboardReadsItsDIB)
{
    auto dib = MakeDIB(3, 2, 8);
    RowOf(*dib, 1)[2] = 42;
    uint16_t format = 0;
    HANDLE data = 0;
    HPALETTE pal = 0;
    dib->SaveToClipboardFormat(format, data, pal);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    // From here the clipboard owns the memory, so the test must not free it.
    SetClipboardData(CF_DIB, data);
    // The clipboard has to be closed before Assign, which needs to open it for itself.
    CloseClipboard();

    TNkDIB copy;
    copy.Assign(Clipboard());
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(RowOf(copy, 1)[2], 42);

    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    // The emptied clipboard offers no DIB; the copy must refuse it and keep its earlier image.
    EXPECT_THROW(copy.Assign(Clipboard()), EInvalidGraphic);
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_TRUE(OpenClipboard(0));  // closed again after the failure
    CloseClipboard();
}

}  // namespace

namespace {

TEST(NkDIBRegistration, PicturesLoadDibFilesWhileRegistered)
{
    // The extension decides which graphic class a picture creates, so the name has to end in .dib.
    const std::string path = ::testing::TempDir() + "nkdib_registration.dib";
    auto dib = MakeDIB(5, 4, 8);
    RowOf(*dib, 0)[3] = 9;
    dib->SaveToFile(path);

    InitializeNkDIB();
    TPicture picture;
    picture.LoadFromFile(path);
    auto* loaded = dynamic_cast<TNkDIB*>(picture.GetGraphic());
    // Proves that the registered class was used, and stops the test before a null pointer is
    // dereferenced.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetWidth(), 5);
    EXPECT_EQ(RowOf(*loaded, 0)[3], 9);

    FinalizeNkDIB();
    TPicture other;
    try {
        // The same file still exists and was readable a moment ago, so the error comes from the
        // extension no longer being known.
        other.LoadFromFile(path);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), FormatS(Tr(SUnknownExtension), "dib"));
    }
    std::remove(path.c_str());
}

}  // namespace
