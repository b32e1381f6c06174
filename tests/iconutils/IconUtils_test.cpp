// Icon files written from DIBs: the exact bytes, every bit depth, run-length encoded DIBs,
// sizes that do not fit the entry's byte, and the files read back by icotool and Pillow.
#include "IconUtils.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "NkDIBTestUtil.h"
#include "TempDir.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// A file that cannot be opened yields an empty vector, which the size checks in the tests then
// report.
std::vector<uint8_t> ReadFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Copied with memcpy because fields such as the one at offset 14 are not aligned for a uint32_t.
// The bytes are taken in host order, so the expected values hold on a little-endian machine. There
// is no bounds check; the tests assert the file size first.
uint32_t U32(const std::vector<uint8_t>& B, size_t At)
{
    uint32_t v;
    std::memcpy(&v, B.data() + At, 4);
    return v;
}

uint16_t U16(const std::vector<uint8_t>& B, size_t At)
{
    return uint16_t(B[At] | B[At + 1] << 8);
}

// The DIB to build, then what the saved icon must show. EntryWidth and EntryHeight are single
// bytes of the directory, so 256 is stored as 0 and 300 as 300 - 256 = 44. ColorCount is 0 for 256
// colours and for 24 bits. PaletteOut counts the entries in the file: 256 at 8 bits, even when the
// DIB has 20.
struct TIconCase {
    const char* Name;
    int Width, Height, Bits;
    TNkPixelFormat Format;  // the DIB's format when it is saved
    int PaletteIn;          // palette entries the DIB has (0: its default)
    size_t FileSize;
    uint8_t EntryWidth, EntryHeight, ColorCount;
    int PaletteOut;
};

// FileSize is 22 bytes of directory, 40 of header, 4 per palette entry, then pixel rows and mask
// rows, each row padded to 4 bytes. For "4 bits RLE", 20 pixels take 10 bytes, padded to 12, so 10
// rows are 120; mask rows take 3, padded to 4, so 40; 22 + 40 + 64 + 120 + 40 = 286.
const TIconCase IconCases[] = {
    {"preview", 32, 32, 8, nkPf8Bit, 0, 2238, 32, 32, 0, 256},
    {"8 bits, 20 colours", 32, 32, 8, nkPf8Bit, 20, 2238, 32, 32, 0, 256},
    {"1 bit", 32, 32, 1, nkPf1Bit, 0, 326, 32, 32, 2, 2},
    {"4 bits", 32, 32, 4, nkPf4Bit, 0, 766, 32, 32, 16, 16},
    {"24 bits", 32, 32, 24, nkPf24Bit, 0, 3262, 32, 32, 0, 0},
    {"8 bits RLE", 32, 32, 8, nkPf8BitRLE, 0, 2238, 32, 32, 0, 256},
    {"4 bits RLE", 20, 10, 4, nkPf4BitRLE, 0, 286, 20, 10, 16, 16},
    {"width 256", 256, 3, 8, nkPf8Bit, 0, 1950, 0, 3, 0, 256},
    {"width 300", 300, 2, 24, nkPf24Bit, 0, 1942, 44, 2, 0, 0},
    {"height 256", 2, 256, 1, nkPf1Bit, 0, 22 + 40 + 8 + 1024 + 1024, 2, 0, 2, 2},
};

// A DIB of the case's size with a pattern of pixels and palette colours; Plain receives
// the uncompressed copy that the icon must hold.
std::unique_ptr<TNkDIB> MakeCase(const TIconCase& C, TNkDIB& Plain)
{
    auto dib = MakeDIB(C.Width, C.Height, C.Bits);
    if (C.PaletteIn) dib->SetPaletteSize(C.PaletteIn);
    TNkDIBInfos& i = InfosOf(*dib);
    for (uint32_t n = 0; n < i.Header.biClrUsed; ++n)
        i.Palette[n] = RGBQUAD{uint8_t(n * 7 + 1), uint8_t(255 - n), uint8_t(n * 3), 0};
    const int used = (C.Width * C.Bits + 7) / 8;  // bytes of pixels, without the row padding
    // With 20 colours the mask is 19 (binary 10011). An AND with it cannot exceed 19, so each
    // index stays inside the palette; 37, for example, becomes 1.
    const uint8_t mask = C.Bits == 8 && C.PaletteIn ? uint8_t(C.PaletteIn - 1) : 0xFF;
    for (int y = 0; y < C.Height; ++y)
        for (int x = 0; x < used; ++x)
            // Runs of equal bytes, so the RLE cases really compress.
            RowOf(*dib, y)[x] = uint8_t(((x / 4) * 37 + y * 11) & mask);
    dib->UpdatePaletteModified();
    // Copied before the format change, so Plain stays uncompressed when the RLE cases turn dib
    // into run-length data.
    Plain.Assign(dib.get());
    if (C.Format != dib->GetPixelFormat()) dib->SetPixelFormat(C.Format);
    return dib;
}

TEST(SaveIconFile, WritesTheDirectoryHeaderPaletteRowsAndAnEmptyMask)
{
    TempDir dir;
    for (const TIconCase& c : IconCases) {
        SCOPED_TRACE(c.Name);
        TNkDIB plain;
        auto dib = MakeCase(c, plain);
        ASSERT_EQ(dib->GetPixelFormat(), c.Format);
        const std::string path = dir.File("icon.ico");
        SaveIconFile(dib.get(), path);
        const std::vector<uint8_t> f = ReadFile(path);
        // Must stop the test on failure, since the fixed offsets below would run past a shorter
        // file.
        ASSERT_EQ(f.size(), c.FileSize);

        // Reserved word, type 1, one image, then the entry's width, height, colour count, reserved
        // byte and one plane.
        const uint8_t directory[] = {0, 0, 1, 0, 1, 0, c.EntryWidth, c.EntryHeight, c.ColorCount, 0, 1, 0};
        EXPECT_EQ(std::memcmp(f.data(), directory, sizeof(directory)), 0);
        EXPECT_EQ(U16(f, 12), c.Bits);
        EXPECT_EQ(U32(f, 14), c.FileSize - 22);
        EXPECT_EQ(U32(f, 18), 22u);

        // The info header: doubled height, no colours-used count, uncompressed.
        EXPECT_EQ(U32(f, 22), 40u);
        EXPECT_EQ(int32_t(U32(f, 26)), c.Width);
        // The height counts the colour rows and the equally many mask rows below them.
        EXPECT_EQ(int32_t(U32(f, 30)), 2 * c.Height);
        EXPECT_EQ(U16(f, 34), 1);
        EXPECT_EQ(U16(f, 36), c.Bits);
        EXPECT_EQ(U32(f, 38), uint32_t(BI_RGB));
        EXPECT_EQ(U32(f, 54), 0u);

        const TNkDIBInfos& p = InfosOf(plain);
        size_t at = 62;
        // The offset moves on for each entry in the file, but only those the DIB has are compared.
        // With 20 colours, entries 20 to 255 are skipped and the offset still ends at 62 + 1024 =
        // 1086.
        for (int n = 0; n < c.PaletteOut; ++n, at += 4) {
            if (n < int(p.Header.biClrUsed)) {
                EXPECT_EQ(std::memcmp(f.data() + at, &p.Palette[n], 4), 0) << "entry " << n;
            }
        }
        const size_t rows = size_t(Stride(c.Width, c.Bits)) * c.Height;
        // Keeps the memcmp below from reading past the plain DIB's pixels.
        ASSERT_EQ(size_t(p.BitsSize), rows);
        EXPECT_EQ(std::memcmp(f.data() + at, p.Bits, rows), 0);
        at += rows;
        // What remains must be the 1-bit mask; its zero bits mark pixels as opaque.
        EXPECT_EQ(f.size() - at, size_t(Stride(c.Width, 1)) * c.Height);
        EXPECT_EQ(std::count(f.begin() + at, f.end(), 0), f.end() - (f.begin() + at));
    }
}

TEST(SaveIconFile, ThePreviewsLeadingBytesAreExact)
{
    TempDir dir;
    auto dib = MakeDIB(32, 32, 8);
    SaveIconFile(dib.get(), dir.File("p.ico"));
    const std::vector<uint8_t> f = ReadFile(dir.File("p.ico"));
    // The image size A8 08 is 0x08A8 = 2216, which is 2238 less the 22 bytes of directory; the
    // offset 0x16 is those 22 bytes.
    const std::vector<uint8_t> lead = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x00, 0x00, 0x01,
                                       0x00, 0x08, 0x00, 0xA8, 0x08, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00};
    ASSERT_EQ(f.size(), 2238u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 22), lead);
}

TEST(SaveIconFile, TopDownDIBIsWrittenBottomUp)
{
    TempDir dir;
    auto dib = MakeDIB(5, -3, 24);
    for (int y = 0; y < 3; ++y) SetRGB(*dib, 0, y, uint8_t(10 * (y + 1)), 0, 0);
    SaveIconFile(dib.get(), dir.File("t.ico"));
    const std::vector<uint8_t> f = ReadFile(dir.File("t.ico"));
    // Five 24-bit pixels take 15 bytes, padded to 16, and five mask bits are padded to 4 bytes.
    // Red is the third byte of a pixel, hence the + 2 in the offsets below.
    ASSERT_EQ(f.size(), 22u + 40 + 3 * 16 + 3 * 4);
    EXPECT_EQ(int32_t(U32(f, 30)), 6);
    // Memory row 0 of a top-down DIB is the top row; the icon stores the bottom row first.
    EXPECT_EQ(f[62 + 2], 30);
    EXPECT_EQ(f[62 + 16 + 2], 20);
    EXPECT_EQ(f[62 + 32 + 2], 10);
}

TEST(SaveIconFile, ReplacesAnExistingFileAndReportsOneItCannotCreate)
{
    TempDir dir;
    const std::string path = dir.File("old.ico");
    // Longer than the icon, so a file that was overwritten without being truncated would keep 5000
    // bytes. The temporary stream closes at the end of the statement, before the save.
    std::ofstream(path) << std::string(5000, 'x');
    auto dib = MakeDIB(32, 32, 8);
    SaveIconFile(dib.get(), path);
    EXPECT_EQ(ReadFile(path).size(), 2238u);

    const std::string missing = dir.File("no/such.ico");
    try {
        SaveIconFile(dib.get(), missing);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + missing + " を作成できません");
    }
}

// Linux lets /dev/full be opened but fails writes to it with "no space left", so this reaches the
// write error and not the create error. The icon is small enough that a buffered writer may meet
// the failure only when it flushes.
TEST(SaveIconFile, FullDiskIsAWriteError)
{
    auto dib = MakeDIB(32, 32, 8);
    if (std::ofstream("/dev/full").fail()) GTEST_SKIP() << "no /dev/full";
    try {
        SaveIconFile(dib.get(), "/dev/full");
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "ストリームへの書き込みエラー");
    }
}

struct TRgb {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bytes;  // rows top first, R, G, B
    bool operator==(const TRgb&) const = default;
};

TRgb ReadPpm(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    TRgb img;
    // A missing file leaves the sizes at 0, and a short one makes the read fail; both end in an
    // empty TRgb, which matches no real image.
    f >> magic >> img.Width >> img.Height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes.
    f.get();
    img.Bytes.resize(size_t(img.Width) * img.Height * 3);
    f.read(reinterpret_cast<char*>(img.Bytes.data()), std::streamsize(img.Bytes.size()));
    return f ? img : TRgb{};
}

// What the plain DIB shows, top row first.
TRgb PixelsOf(TNkDIB& Plain)
{
    // Converted in a copy, so the caller's DIB keeps its format.
    TNkDIB rgb;
    rgb.Assign(&Plain);
    rgb.SetPixelFormat(nkPf24Bit);
    TRgb img{rgb.GetWidth(), rgb.GetHeight(), {}};
    // Row 0 in memory is the bottom row, so counting down gives the top row first. Pixels are
    // stored blue, green, red and are swapped here.
    for (int y = img.Height - 1; y >= 0; --y) {
        const uint8_t* row = RowOf(rgb, y);
        for (int x = 0; x < img.Width; ++x)
            img.Bytes.insert(img.Bytes.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return img;
}

TEST(SaveIconFile, OtherProgramsReadTheIconsWithTheirPixels)
{
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<TRgb> expected;
    std::vector<const TIconCase*> cases;
    for (const TIconCase& c : IconCases) {
        // Drops only the 300-pixel case; 256 stays because the entry byte 0 means 256. The three
        // vectors grow together, so one index serves them all later.
        if (c.Width > 256 || c.Height > 256) continue;  // not representable in an icon directory
        TNkDIB plain;
        auto dib = MakeCase(c, plain);
        paths.push_back(dir.File("icon" + std::to_string(paths.size()) + ".ico"));
        SaveIconFile(dib.get(), paths.back());
        expected.push_back(PixelsOf(plain));
        cases.push_back(&c);
    }
    std::string command = "/usr/bin/python3 " ZINTARO_READ_ICONS;
    for (const std::string& p : paths) command += " " + p;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // 127 is the shell's code for a command it cannot find; 77 is taken as the script's own sign
    // that a tool is missing.
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "icotool or Pillow not installed";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (size_t n = 0; n < paths.size(); ++n) {
        SCOPED_TRACE(cases[n]->Name);
        std::ifstream list(paths[n] + ".list");
        std::stringstream buffer;
        buffer << list.rdbuf();
        const std::string text = buffer.str();
        std::ostringstream want;
        want << "--icon --index=1 --width=" << cases[n]->Width << " --height=" << cases[n]->Height
             << " --bit-depth=" << cases[n]->Bits;
        // rfind with position 0 tests for a prefix, so whatever icotool prints after the bit depth
        // is ignored. The single newline below then shows that it listed just one icon.
        EXPECT_EQ(text.rfind(want.str(), 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(ReadPpm(paths[n] + ".ppm") == expected[n]);
    }
}

}  // namespace
