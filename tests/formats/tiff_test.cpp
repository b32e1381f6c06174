// TIFF pictures: pages of every common layout written by libtiff open upright with their
// pixels and alpha; damaged and oversized files are refused and leave the picture as it was.
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "../PeakRss.h"
#include "FormatsTestUtil.h"
#include "TIFFImage.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// How a test page is laid out in the file.
struct TLayout {
    // The defaults describe an 8-bit RGB page, uncompressed, in strips. The tests override single
    // fields with designated initializers, which C++ wants in the order of declaration, so moving
    // a field here means reordering them there.
    uint16_t Photometric = PHOTOMETRIC_RGB;
    uint16_t Samples = 3, Bits = 8;
    uint16_t Compression = COMPRESSION_NONE;
    uint16_t ExtraSample = 0;  // EXTRASAMPLE_* of a fourth (or second) sample, 0 for none
    bool Tiled = false;
    uint16_t Orientation = ORIENTATION_TOPLEFT;
    // 1 stands for no predictor and 2 for horizontal differencing; WriteTiff writes the tag just
    // for values other than 1.
    uint16_t Predictor = 1;
    // Ignored when Tiled is set. A page of 23 rows makes four strips of 5 and a last one of 3.
    uint32_t RowsPerStrip = 5;
};

// Sample S of the pixel the file stores at (X, Y), scaled to the layout's bits.
using TSampleOf = std::function<uint32_t(int X, int Y, int S)>;

// The process id keeps test programs running side by side apart. Within one process the name is
// the same at each call, so a caller has to remove its file before the next one writes.
std::string TempPath()
{
    return (std::filesystem::temp_directory_path() / ("zintaro_tiff_" + std::to_string(getpid()) + ".tif"))
        .string();
}

// Writes one page (and a second, all black, when TwoPages) and returns the file's bytes.
std::vector<uint8_t> WriteTiff(int W, int H, const TLayout& L, const TSampleOf& Sample, bool TwoPages = false,
                               const std::vector<uint16_t>& Palette = {})
{
    // libtiff writes to a real file, which is then read back into memory and deleted, so that
    // tests can damage the bytes before a picture loads them.
    const std::string Path = TempPath();
    TIFF* T = TIFFOpen(Path.c_str(), "w");
    EXPECT_NE(T, nullptr);
    // Both pages get the same tags: TIFFWriteDirectory at the end of the loop starts an empty
    // directory, so they have to be set anew for the second.
    for (int Page = 0; Page < (TwoPages ? 2 : 1); ++Page) {
        TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
        TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
        TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, L.Samples);
        TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, L.Bits);
        TIFFSetField(T, TIFFTAG_PHOTOMETRIC, L.Photometric);
        TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Has to come before the predictor and the JPEG colour mode, as these tags belong to the
        // codec and libtiff knows them only once the compression is set.
        TIFFSetField(T, TIFFTAG_COMPRESSION, L.Compression);
        TIFFSetField(T, TIFFTAG_ORIENTATION, L.Orientation);
        if (L.Predictor != 1) TIFFSetField(T, TIFFTAG_PREDICTOR, L.Predictor);
        // JPEG in YCbCr: libjpeg takes the RGB rows and subsamples the colour.
        if (L.Compression == COMPRESSION_JPEG) TIFFSetField(T, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // A fourth sample without this tag is not alpha: CMYK pages leave it at 0 and use the
        // sample for black.
        if (L.ExtraSample) {
            uint16_t Extra[1] = {L.ExtraSample};
            TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, Extra);
        }
        if (!Palette.empty()) {
            // Palette holds all reds, then all greens, then all blues, as 16-bit values. libtiff
            // reads 1 << Bits entries from each of the three pointers, so a 4-bit page needs 48
            // values and N is 16.
            const size_t N = Palette.size() / 3;
            TIFFSetField(T, TIFFTAG_COLORMAP, Palette.data(), Palette.data() + N, Palette.data() + 2 * N);
        }
        if (L.Tiled) {
            // TIFF wants tile sides in multiples of 16. A page of 37 x 23 takes three tiles across
            // and two down.
            TIFFSetField(T, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(T, TIFFTAG_TILELENGTH, 16);
        } else {
            TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, L.RowsPerStrip);
        }
        // The whole page packed, then handed over by strips or tiles.
        const size_t RowBytes = (size_t(W) * L.Samples * L.Bits + 7) / 8;
        // Each row starts on a whole byte: 37 bilevel pixels take (37 + 7) / 8 = 5 bytes. The
        // buffer must start at zero, because samples of less than a byte are ORed into it.
        std::vector<uint8_t> Rows(RowBytes * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int s = 0; s < L.Samples; ++s) {
                    // Sample is not asked for the second page; its samples are all 0.
                    const uint32_t V = Page ? 0 : Sample(x, y, s);
                    // Samples under 8 bits are packed from the high end of the byte. With 4 bits a
                    // sample, pixel 1 starts at bit 4 of byte 0 and is shifted by 8 - 4 - 4 = 0
                    // into the low half; bilevel pixel 10 is bit 2 of byte 1 and is shifted by 5.
                    const size_t Bit = (size_t(x) * L.Samples + s) * L.Bits;
                    uint8_t* P = &Rows[y * RowBytes + Bit / 8];
                    // The copy takes the first two bytes of V, its low half on a little-endian
                    // machine. The sample stays in the machine's byte order, in which libtiff
                    // takes and writes it.
                    if (L.Bits == 16)
                        std::memcpy(P, &V, 2);
                    else if (L.Bits == 8)
                        *P = uint8_t(V);
                    else
                        *P |= uint8_t(V << (8 - L.Bits - Bit % 8));
                }
        if (L.Tiled) {
            // Counted in whole bytes, so a tiled layout needs pixels of at least 8 bits that fill
            // their bytes; a bilevel pixel would come out as 0.
            const size_t Pixel = size_t(L.Samples) * L.Bits / 8;
            std::vector<uint8_t> Tile(16 * 16 * Pixel);
            for (int ty = 0; ty < H; ty += 16)
                for (int tx = 0; tx < W; tx += 16) {
                    // Tiles at the right and bottom edges are stored in full size. On a page 37
                    // wide the third tile has 5 pixels a row to copy; without the refill the rest
                    // would hold pixels of the tile before it.
                    std::fill(Tile.begin(), Tile.end(), 0);
                    for (int y = ty; y < std::min(H, ty + 16); ++y)
                        std::memcpy(&Tile[(y - ty) * 16 * Pixel], &Rows[y * RowBytes + tx * Pixel],
                                    std::min(16, W - tx) * Pixel);
                    // TIFFWriteTile returns the number of bytes written, or -1 when it fails. It
                    // finds the tile by the pixel position of its corner.
                    EXPECT_GE(TIFFWriteTile(T, Tile.data(), tx, ty, 0, 0), 0);
                }
        } else {
            // Rows go in from the top down, as the compressing codecs need them; libtiff starts a
            // new strip after each RowsPerStrip rows.
            for (int y = 0; y < H; ++y) EXPECT_EQ(TIFFWriteScanline(T, &Rows[y * RowBytes], y, 0), 1);
        }
        // The directory goes into the file after the page's data. DataCut builds on that order.
        TIFFWriteDirectory(T);
    }
    TIFFClose(T);
    std::ifstream F(Path, std::ios::binary);
    std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
    // Frees the name for the next call, which uses the same path.
    std::filesystem::remove(Path);
    return Bytes;
}

TEST(TIFFImageTest, PagesOfEveryCommonLayoutOpenUpright)
{
    // Neither side is a multiple of 8 or 16, and 23 is none of 5, so that padded bits, cut tiles
    // and a short last strip all occur.
    const int W = 37, H = 23;
    const TRgba Source = TestPicture(W, H, false);
    auto Rgb = [&](int x, int y, int s) { return uint32_t(Source.At(x, y)[s]); };
    auto Grey = [&](int x, int y, int) { return uint32_t(Source.At(x, y)[0]); };
    // Palette of 16 colours; pixel index from the position.
    std::vector<uint16_t> Palette(48);
    // i * 17 spreads 0 to 15 over 0 to 255, and * 257 widens that to 16 bits: 15 * 17 * 257 =
    // 65535. The channels run differently, so swapped ones show: index 3 is red 51, green 204,
    // blue 255.
    for (int i = 0; i < 16; ++i)
        Palette[i] = uint16_t(i * 17 * 257), Palette[16 + i] = uint16_t((15 - i) * 17 * 257),
        Palette[32 + i] = uint16_t((i * 5 % 16) * 17 * 257);
    // Shifts by three from row to row, so that a row read from the wrong place gives other
    // colours.
    auto Index = [](int x, int y) { return uint32_t((x + 3 * y) % 16); };

    // Want: the straight RGBA the page shows at (x, y).
    using TWant = std::function<std::array<int, 4>(int x, int y)>;
    auto SourceRgb = [&](int x, int y) {
        const uint8_t* P = Source.At(x, y);
        return std::array<int, 4>{P[0], P[1], P[2], 255};
    };
    auto SourceRgba = [&](int x, int y) {
        const uint8_t* P = Source.At(x, y);
        return std::array<int, 4>{P[0], P[1], P[2], P[3]};
    };
    auto GreyRgba = [&](int x, int y) {
        const uint8_t* P = Source.At(x, y);
        return std::array<int, 4>{P[0], P[0], P[0], P[3]};
    };
    // The colour as a file with associated alpha stores it, rounded to the nearest: 200 under
    // alpha 100 becomes (20000 + 127) / 255 = 78. Alpha 0 leaves nothing of the colour.
    auto Premultiplied = [](int C, int A) { return uint32_t((C * A + 127) / 255); };
    auto GreyWant = [&](int x, int y) {
        const int G = Source.At(x, y)[0];
        return std::array<int, 4>{G, G, G, 255};
    };
    const struct {
        const char* Name;
        TLayout Layout;
        // Sample gives the value in the file's own terms (inverted, premultiplied, an index, 16
        // bits), Want what must be shown for it. Changing one side of a case means changing the
        // other.
        TSampleOf Sample;
        TWant Want;
        // The largest difference allowed in a colour channel; -1 has it worked out for each pixel
        // from its alpha. Alpha itself must match exactly.
        int Tolerance;
        // Appends a black page, so that opening the wrong one cannot pass for the first.
        bool TwoPages = false;
    } Cases[] = {
        {"RGB, strips, uncompressed", {}, Rgb, SourceRgb, 0},
        {"RGB, tiles, LZW, predictor",
         {.Compression = COMPRESSION_LZW, .Tiled = true, .Predictor = 2},
         Rgb,
         SourceRgb,
         0},
        {"RGB, 16 bits, deflate",
         {.Bits = 16, .Compression = COMPRESSION_ADOBE_DEFLATE},
         [&](int x, int y, int s) { return Rgb(x, y, s) * 257; },
         SourceRgb,
         0},
        {"RGB, bottom-up rows",
         {.Orientation = ORIENTATION_BOTLEFT},
         [&](int x, int y, int s) { return Rgb(x, H - 1 - y, s); },
         SourceRgb,
         0},
        {"grey, 8 bits, PackBits",
         {.Photometric = PHOTOMETRIC_MINISBLACK, .Samples = 1, .Compression = COMPRESSION_PACKBITS},
         Grey,
         GreyWant,
         0},
        {"bilevel, white is zero, Group 4",
         {.Photometric = PHOTOMETRIC_MINISWHITE,
          .Samples = 1,
          .Bits = 1,
          .Compression = COMPRESSION_CCITTFAX4},
         [&](int x, int y, int) { return uint32_t((x / 3 + y / 2) % 2); },
         [&](int x, int y) {
             // With white as zero a stored 1 is black. The pattern is a chequerboard of blocks 3
             // wide and 2 high: (3, 0) stores 1 and shows 0, (0, 0) stores 0 and shows 255.
             const int V = (x / 3 + y / 2) % 2 ? 0 : 255;
             return std::array<int, 4>{V, V, V, 255};
         },
         0},
        {"palette, 4 bits",
         {.Photometric = PHOTOMETRIC_PALETTE, .Samples = 1, .Bits = 4},
         [&](int x, int y, int) { return Index(x, y); },
         [&](int x, int y) {
             // The 16-bit map entry i * 17 * 257 is the byte i * 17 twice over, so that i * 17 is
             // its exact 8-bit value: entry 3 is 0x3333 and shows as 0x33 = 51.
             const uint32_t i = Index(x, y);
             return std::array<int, 4>{int(i * 17), int((15 - i) * 17), int((i * 5 % 16) * 17), 255};
         },
         0},
        {"CMYK",
         {.Photometric = PHOTOMETRIC_SEPARATED, .Samples = 4},
         [&](int x, int y, int s) { return s == 3 ? uint32_t(x * 3) : 255 - Rgb(x, y, s); },
         [&](int x, int y) {
             const uint8_t* P = Source.At(x, y);
             // What the black ink lets through. The file stores 255 - R as cyan and x * 3 as
             // black; at x = 20, K is 195 and a red of 200 shows as 200 * 195 / 255 = 152. With x
             // at most 36 the ink stays at 108 or less. The tolerance of 1 is for rounding.
             const int K = 255 - x * 3;
             return std::array<int, 4>{P[0] * K / 255, P[1] * K / 255, P[2] * K / 255, 255};
         },
         1},
        // Straight colour comes through exactly, however low its alpha.
        {"RGBA, unassociated alpha",
         {.Samples = 4, .ExtraSample = EXTRASAMPLE_UNASSALPHA},
         [&](int x, int y, int s) { return uint32_t(Source.At(x, y)[s]); },
         SourceRgba,
         0},
        {"RGBA, 16 bits, unassociated alpha",
         {.Samples = 4, .Bits = 16, .ExtraSample = EXTRASAMPLE_UNASSALPHA},
         [&](int x, int y, int s) { return uint32_t(Source.At(x, y)[s]) * 257; },
         SourceRgba,
         0},
        {"grey and alpha, unassociated",
         {.Photometric = PHOTOMETRIC_MINISBLACK, .Samples = 2, .ExtraSample = EXTRASAMPLE_UNASSALPHA},
         [&](int x, int y, int s) { return uint32_t(Source.At(x, y)[s ? 3 : 0]); },
         GreyRgba,
         0},
        // Premultiplied colour is divided by its alpha: back within 255/2a.
        {"RGBA, associated alpha",
         {.Samples = 4, .ExtraSample = EXTRASAMPLE_ASSOCALPHA},
         [&](int x, int y, int s) {
             // The colours are multiplied by alpha while alpha is stored as it is, which is what
             // EXTRASAMPLE_ASSOCALPHA declares.
             return s == 3 ? Source.At(x, y)[3] : Premultiplied(Source.At(x, y)[s], Source.At(x, y)[3]);
         },
         SourceRgba,
         -1},
        {"grey and alpha, associated",
         {.Photometric = PHOTOMETRIC_MINISBLACK, .Samples = 2, .ExtraSample = EXTRASAMPLE_ASSOCALPHA},
         [&](int x, int y, int s) {
             // With two samples a pixel, s is 0 for grey and 1 for alpha.
             return s ? Source.At(x, y)[3] : Premultiplied(Source.At(x, y)[0], Source.At(x, y)[3]);
         },
         GreyRgba,
         -1},
        {"CMYK, 16 bits",
         {.Photometric = PHOTOMETRIC_SEPARATED, .Samples = 4, .Bits = 16, .Compression = COMPRESSION_LZW},
         [&](int x, int y, int s) { return (s == 3 ? uint32_t(x * 3) : 255 - Rgb(x, y, s)) * 257; },
         [&](int x, int y) {
             // The same ink sum as in the 8-bit case: the samples times 257 are the same shares of
             // full ink, so the expected colours do not change.
             const uint8_t* P = Source.At(x, y);
             const int K = 255 - x * 3;
             return std::array<int, 4>{P[0] * K / 255, P[1] * K / 255, P[2] * K / 255, 255};
         },
         1},
        {"first of two pages", {}, Rgb, SourceRgb, 0, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new image for each layout, so that nothing of the page before it can make a case pass.
        TTIFFImage Image;
        // The colour map goes along for palette pages alone; for the others the empty vector
        // leaves the tag unwritten.
        LoadBytes(Image,
                  WriteTiff(W, H, C.Layout, C.Sample, C.TwoPages,
                            C.Layout.Photometric == PHOTOMETRIC_PALETTE ? Palette : std::vector<uint16_t>{}));
        // Alpha is expected exactly where the layout declares an extra sample, so CMYK with its
        // four samples must come out without it.
        const bool Alpha = C.Layout.ExtraSample != 0;
        EXPECT_EQ(Image.GetAlpha(), Alpha);
        const TRgba Got = PixelsOf(Image);
        // The sizes are asserted first because the loops below index Got by W and H.
        ASSERT_EQ(Got.Width, W);
        ASSERT_EQ(Got.Height, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Needed before the tolerance, which is taken from its alpha: alpha 255 allows 1 +
                // 0, alpha 10 allows 1 + 255 / 20 = 13. A case with tolerance -1 needs alpha of at
                // least 1 in each pixel, or this divides by zero.
                const std::array<int, 4> Want = C.Want(x, y);
                // Colour under alpha goes through libtiff's premultiplying: back within 255/2a.
                const int Tolerance = C.Tolerance >= 0 ? C.Tolerance : 1 + 255 / (2 * Want[3]);
                for (int c = 0; c < 4; ++c)
                    ASSERT_LE(std::abs(Got.At(x, y)[c] - Want[c]), c == 3 ? 0 : Tolerance)
                        << "(" << x << ", " << y << ") channel " << c << ": " << int(Got.At(x, y)[c])
                        << " for " << Want[c];
            }
    }
}

TEST(TIFFImageTest, EveryOrientationShowsThePageUpright)
{
    // The shown picture is W x H with alpha; the file stores it turned as its orientation tag
    // says, in strips and in tiles, so that opening must turn it back.
    const int W = 37, H = 23;
    const TRgba Source = TestPicture(W, H, false);
    // TIFF's orientation tags run from 1 to 8. All of them must open as the same Source, from
    // strips as well as from tiles.
    for (uint16_t Orientation = 1; Orientation <= 8; ++Orientation)
        for (bool Tiled : {false, true}) {
            SCOPED_TRACE(std::to_string(Orientation) + (Tiled ? " tiles" : " strips"));
            // Tags 5 to 8 exchange rows and columns, so the stored page is 23 wide and 37 high.
            const bool Swap = Orientation >= 5;
            // Where stored pixel (x, y) is shown. Tags 5 to 8: stored row 0 is the shown
            // left (5, 8) or right (6, 7) side, stored column 0 the shown top (5, 6) or bottom.
            auto Shown = [&](int x, int y) {
                // For tag 6, stored (0, 0) shows at (36, 0), the top right corner, and stored (22,
                // 36), the last pixel, at (0, 22), the bottom left one.
                switch (Orientation) {
                    case 2:
                        return std::pair{W - 1 - x, y};
                    case 3:
                        return std::pair{W - 1 - x, H - 1 - y};
                    case 4:
                        return std::pair{x, H - 1 - y};
                    case 5:
                        return std::pair{y, x};
                    case 6:
                        return std::pair{W - 1 - y, x};
                    case 7:
                        return std::pair{W - 1 - y, H - 1 - x};
                    case 8:
                        return std::pair{y, H - 1 - x};
                    default:
                        return std::pair{x, y};
                }
            };
            const std::vector<uint8_t> File = WriteTiff(Swap ? H : W, Swap ? W : H,
                                                        {.Samples = 4,
                                                         .ExtraSample = EXTRASAMPLE_UNASSALPHA,
                                                         .Tiled = Tiled,
                                                         .Orientation = Orientation},
                                                        [&](int x, int y, int s) {
                                                            // The file is filled backwards: each stored pixel
                                                            // fetches the colour of the place where it will be
                                                            // shown, so that a correct opening gives back Source
                                                            // itself.
                                                            const auto [X, Y] = Shown(x, y);
                                                            return uint32_t(Source.At(X, Y)[s]);
                                                        });
            TTIFFImage Image;
            LoadBytes(Image, File);
            // An exact comparison is possible because the alpha is unassociated and the page is
            // not compressed with loss.
            ExpectSamePixels(PixelsOf(Image), Source);
        }
}

TEST(TIFFImageTest, TallPagesReadInBandsGiveLibtiffsWholePage)
{
    // Taller than a band, so that strips and tiles are read a band at a time.
    const int W = 45, H = 600;
    // Not periodic in 256 rows, so that a band read from the wrong rows shows.
    auto Rgb = [](int x, int y, int s) { return uint32_t((x * 5 + y * 3 + y / 97 * 41 + s * 70) % 256); };
    // 600 rows in strips of 7 leave a last strip of 5, and RowsPerStrip = H puts the whole page in
    // one strip, where no strip border falls inside the page.
    const struct {
        const char* Name;
        TLayout Layout;
    } Cases[] = {
        {"strips of 5 rows", {}},
        {"strips of 7 rows, deflate", {.Compression = COMPRESSION_ADOBE_DEFLATE, .RowsPerStrip = 7}},
        {"tiles", {.Compression = COMPRESSION_LZW, .Tiled = true}},
        {"JPEG, YCbCr 4:2:0, strips of 16 rows",
         {.Photometric = PHOTOMETRIC_YCBCR, .Compression = COMPRESSION_JPEG, .RowsPerStrip = 16}},
        {"one strip", {.RowsPerStrip = H}},
        {"bottom-up rows", {.Orientation = ORIENTATION_BOTLEFT}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // JPEG loses detail, so Rgb cannot serve as the expected picture; libtiff's own decode of
        // the same bytes does, for all the layouts alike.
        const std::vector<uint8_t> File = WriteTiff(W, H, C.Layout, Rgb);
        // libtiff's decode of the whole page at once.
        const std::string Path = TempPath();
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before TIFFOpen reads it.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), long(File.size()));
        TIFF* T = TIFFOpen(Path.c_str(), "r");
        ASSERT_NE(T, nullptr);
        std::vector<uint32_t> Raster(size_t(W) * H);
        // The orientation is asked for because libtiff's plain raster starts at the bottom left.
        // The last argument makes it stop at the first error instead of carrying on.
        ASSERT_TRUE(TIFFReadRGBAImageOriented(T, W, H, Raster.data(), ORIENTATION_TOPLEFT, 1));
        TIFFClose(T);
        std::filesystem::remove(Path);
        TRgba Want{W, H, {}};
        // A raster value holds red in its lowest byte, which the macros take apart. None of these
        // layouts has alpha, so 255 stands for it.
        for (uint32_t P : Raster)
            Want.Pixels.insert(Want.Pixels.end(),
                               {uint8_t(TIFFGetR(P)), uint8_t(TIFFGetG(P)), uint8_t(TIFFGetB(P)), 255});

        TTIFFImage Image;
        LoadBytes(Image, File);
        ExpectSamePixels(PixelsOf(Image), Want);
    }
}

// A blank bilevel page of W x H in Group 4, in strips of RowsPerStrip rows, written row by row.
std::vector<uint8_t> BlankBilevel(int W, int H, uint16_t Orientation, uint32_t RowsPerStrip)
{
    // Separate from WriteTiff, which would pack the whole page first and call a function for each
    // of 36 million pixels.
    const std::string Path = TempPath();
    TIFF* T = TIFFOpen(Path.c_str(), "w");
    EXPECT_NE(T, nullptr);
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(T, TIFFTAG_ORIENTATION, Orientation);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
    // White is zero in this layout, so a row of zero bytes is blank: 750 bytes for 6000 pixels.
    std::vector<uint8_t> Row((W + 7) / 8, 0);
    for (int y = 0; y < H; ++y) TIFFWriteScanline(T, Row.data(), uint32_t(y), 0);
    // Writes the directory still pending, so this single page needs no TIFFWriteDirectory.
    TIFFClose(T);
    std::ifstream F(Path, std::ios::binary);
    std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
    std::filesystem::remove(Path);
    return Bytes;
}

TEST(TIFFImageTest, PagesInOneStripOrBottomUpPeakAtAboutTheirBitmap)
{
    // Blank bilevel pages of 6000 x 6000 in Group 4, 103 MiB as a 24-bit bitmap: read in bands,
    // not through a 32-bit raster of the whole page (137 MiB more).
    const int W = 6000, H = 6000;
    // In MiB at 3 bytes a pixel: 108000000 / 1048576 = 103.
    const double Bitmap = double(W) * H * 3 / (1 << 20);
    const struct {
        const char* Name;
        uint16_t Orientation;
        uint32_t RowsPerStrip;
    } Cases[] = {
        {"one strip", ORIENTATION_TOPLEFT, H},
        {"bottom up", ORIENTATION_BOTLEFT, 64},
        {"turned, one strip", ORIENTATION_RIGHTTOP, H},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Built before the peak is reset, as is the empty image, so that the difference measured
        // below comes from loading.
        const std::vector<uint8_t> File = BlankBilevel(W, H, C.Orientation, C.RowsPerStrip);
        TTIFFImage Image;
        peakrss::Reset();
        const double Before = peakrss::MiB();
        LoadBytes(Image, File);
        EXPECT_LT(peakrss::MiB() - Before, Bitmap + peakrss::AllowedMiB - 24);
        // The page is square, so the width is the same after the turn.
        EXPECT_EQ(Image.GetWidth(), W);
    }
}

// Classic little-endian TIFF: the value of tag Tag in the first directory set to Value; of a
// tag with several values (strip offsets, say), value Index.
std::vector<uint8_t> WithTag(std::vector<uint8_t> File, uint16_t Tag, uint32_t Value, uint32_t Index = 0)
{
    // Reads N bytes, the lowest first: 08 01 gives 1 << 8 | 8 = 264. at() throws for an offset
    // outside the file instead of reading past it.
    auto Get = [&](size_t At, int N) {
        uint32_t V = 0;
        for (int i = N - 1; i >= 0; --i) V = V << 8 | File.at(At + i);
        return V;
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory: a 2-byte count, then
    // entries of 12 bytes with tag (2), type (2), number of values (4) and value or offset (4).
    const size_t Ifd = Get(4, 4);
    for (size_t i = 0, n = Get(Ifd, 2); i < n; ++i) {
        const size_t Entry = Ifd + 2 + 12 * i;
        if (Get(Entry, 2) != Tag) continue;
        // Any type but SHORT is taken as 4 bytes wide, so this serves tags of type SHORT and LONG.
        const int Size = Get(Entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        // Values that fit into 4 bytes together stand in the entry itself, otherwise the entry
        // holds their offset. Three SHORTs of BitsPerSample take 6 bytes and so lie outside it.
        const size_t At = Get(Entry + 4, 4) * Size <= 4 ? Entry + 8 : Get(Entry + 8, 4);
        // The entry's type and count stay as they are, so of Value just the low Size bytes are
        // stored. Index is not held against the number of values; the caller has to keep it in
        // range.
        for (int b = 0; b < Size; ++b) File.at(At + Index * Size + b) = uint8_t(Value >> (8 * b));
        // File is the function's own copy, so the caller's bytes stay whole and calls can be
        // nested to change two tags.
        return File;
    }
    // A tag that is missing fails the test, as an undamaged file would otherwise go on as a
    // damaged one.
    ADD_FAILURE() << "no tag " << Tag;
    return File;
}

// Value Index of tag Tag in the first directory.
uint32_t TagValue(const std::vector<uint8_t>& File, uint16_t Tag, uint32_t Index = 0)
{
    // Walks the directory as WithTag does, so that a value read here can be scaled and put back
    // under the same tag and index.
    auto Get = [&](size_t At, int N) {
        uint32_t V = 0;
        for (int i = N - 1; i >= 0; --i) V = V << 8 | File.at(At + i);
        return V;
    };
    const size_t Ifd = Get(4, 4);
    for (size_t i = 0, n = Get(Ifd, 2); i < n; ++i) {
        const size_t Entry = Ifd + 2 + 12 * i;
        if (Get(Entry, 2) != Tag) continue;
        const int Size = Get(Entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        const size_t At = Get(Entry + 4, 4) * Size <= 4 ? Entry + 8 : Get(Entry + 8, 4);
        return Get(At + Index * Size, Size);
    }
    ADD_FAILURE() << "no tag " << Tag;
    return 0;
}

TEST(TIFFImageTest, DamagedFilesAreRefusedAndThePictureStays)
{
    auto Rgb = [](int x, int y, int s) { return uint32_t(x * 20 + y * 3 + s * 50); };
    const std::vector<uint8_t> Good = WriteTiff(8, 8, {}, Rgb);
    // The helpers read little-endian fields, marked by "II" at the start; libtiff writes in the
    // machine's own order.
    ASSERT_EQ(Good[0], 'I');
    const uint32_t StripOffsets = 273, StripByteCounts = 279;
    std::vector<uint8_t> PastTheEnd = Good;
    // The directory's offset becomes 0x00FFFFF0, over 16 million, in a file of a few hundred
    // bytes.
    PastTheEnd[4] = 0xF0, PastTheEnd[5] = PastTheEnd[6] = 0xFF, PastTheEnd[7] = 0;
    // The header alone points to a directory that is no longer there. Version 43 is BigTIFF's,
    // whose header goes on beyond these 8 bytes. 8000 x 8000 is 183 MiB as a 24-bit bitmap, so
    // that case rests on what the file's bytes can hold.
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"empty", {}, "TIFF イメージが不正です"},
        {"header only", {Good.begin(), Good.begin() + 8}, "TIFF イメージが不正です"},
        {"not TIFF", {'I', 'I', 43, 0, 8, 0, 0, 0}, "TIFF イメージが不正です"},
        {"directory past the end", PastTheEnd, "TIFF イメージが不正です"},
        {"strip past the end", WithTag(Good, StripOffsets, uint32_t(Good.size())), "TIFF イメージが不正です"},
        {"strip longer than the file", WithTag(Good, StripByteCounts, 1u << 30), "TIFF イメージが不正です"},
        {"3 bits a sample", WithTag(Good, TIFFTAG_BITSPERSAMPLE, 3), "TIFF イメージが不正です"},
        {"unknown compression", WithTag(Good, TIFFTAG_COMPRESSION, 60000), "TIFF イメージが不正です"},
        {"no width", WithTag(Good, TIFFTAG_IMAGEWIDTH, 0), "TIFF イメージが不正です"},
        {"100000 x 100000", WithTag(WithTag(Good, TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000),
         "イメージが大きすぎます"},
        {"8000 x 8000 in a few hundred bytes",
         WithTag(WithTag(Good, TIFFTAG_IMAGEWIDTH, 8000), TIFFTAG_IMAGELENGTH, 8000),
         "イメージが大きすぎます"},
    };
    TTIFFImage Image;
    // Loaded once for all cases: each refusal must leave this picture in place, and the next case
    // starts from it.
    LoadBytes(Image, Good);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
    }
}

TEST(TIFFImageTest, CompressedDataEndingBeforeItsRowsIsRefused)
{
    // Codecs that fill what their data lacks with grey or white (JPEG, the fax codes) are
    // refused as those that stop with an error (LZW): wherever the data ends, a page with a hole.
    const int W = 64, H = 96;
    auto Rgb = [](int x, int y, int s) { return uint32_t((x * 5 + y * 3 + s * 70) % 256); };
    auto Bilevel = [](int x, int y, int) { return uint32_t((x / 3 + y / 2) % 2); };
    // One strip for the page, so that a cut leaves no later strip whole. The files in strips of 16
    // rows have six, and 16 is the height of a JPEG block row when colour is halved both ways.
    const TLayout Jpeg{.Photometric = PHOTOMETRIC_YCBCR, .Compression = COMPRESSION_JPEG, .RowsPerStrip = H};
    const TLayout Group4{.Photometric = PHOTOMETRIC_MINISWHITE,
                         .Samples = 1,
                         .Bits = 1,
                         .Compression = COMPRESSION_CCITTFAX4,
                         .RowsPerStrip = H};
    const std::vector<uint8_t> OneJpegStrip = WriteTiff(W, H, Jpeg, Rgb);
    const std::vector<uint8_t> JpegStrips = WriteTiff(
        W, H, {.Photometric = PHOTOMETRIC_YCBCR, .Compression = COMPRESSION_JPEG, .RowsPerStrip = 16}, Rgb);
    const std::vector<uint8_t> OneFaxStrip = WriteTiff(W, H, Group4, Bilevel);
    const std::vector<uint8_t> LzwStrips =
        WriteTiff(W, H, {.Compression = COMPRESSION_LZW, .RowsPerStrip = 16}, Rgb);
    const uint16_t Counts = TIFFTAG_STRIPBYTECOUNTS;
    // Shortens the byte count in the directory and leaves the data where it is: a strip of 1000
    // bytes at 30 percent is declared as 300. Strip counts from 0, so 1 is the second.
    auto Kept = [&](const std::vector<uint8_t>& File, uint32_t Percent, uint32_t Strip = 0) {
        return WithTag(File, Counts, TagValue(File, Counts, Strip) * Percent / 100, Strip);
    };
    // The Group 4 message is given up to its line number, which depends on where the codes run
    // out.
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"JPEG, 30 % of one strip", Kept(OneJpegStrip, 30),
         "TIFF イメージが不正です (Premature end of JPEG file)"},
        {"JPEG, 90 % of one strip", Kept(OneJpegStrip, 90),
         "TIFF イメージが不正です (Premature end of JPEG file)"},
        {"JPEG, second of six strips halved", Kept(JpegStrips, 50, 1),
         "TIFF イメージが不正です (Premature end of JPEG file)"},
        {"Group 4, 10 % of one strip", Kept(OneFaxStrip, 10),
         "TIFF イメージが不正です (Premature EOF at line "},
        {"LZW, second of six strips halved", Kept(LzwStrips, 50, 1),
         "TIFF イメージが不正です (LZWDecode: Strip 1 not terminated with EOI code)"},
    };
    TTIFFImage Image;
    // Whole, each opens.
    for (const auto* File : {&OneJpegStrip, &JpegStrips, &OneFaxStrip, &LzwStrips}) LoadBytes(Image, *File);
    // The picture to be kept is 8 x 8 and the damaged pages are 64 x 96, so that one replaced in
    // part would show.
    LoadBytes(Image, WriteTiff(8, 8, {}, Rgb));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
    }
}

// The file cut after Keep bytes of its image data, its directory (written last, with the
// values it keeps outside itself) kept after them: a copy broken off early by a writer that
// puts the directory first.
std::vector<uint8_t> DataCut(const std::vector<uint8_t>& File, size_t Keep)
{
    auto Get = [&](size_t At, int N) {
        uint32_t V = 0;
        for (int i = N - 1; i >= 0; --i) V = V << 8 | File.at(At + i);
        return V;
    };
    const size_t Ifd = Get(4, 4), Entries = Get(Ifd, 2);
    // Becomes the lowest offset among the directory and the values stored outside it: all from
    // here on is kept as one block, and the data before it is what gets cut.
    size_t Tail = Ifd;
    for (size_t i = 0; i < Entries; ++i) {
        const size_t Entry = Ifd + 2 + 12 * i;
        const int Size = Get(Entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        if (Get(Entry + 4, 4) * Size > 4) Tail = std::min<size_t>(Tail, Get(Entry + 8, 4));
    }
    // Keep counts from the start of the file, header included, so it must be at least 8 and no
    // more than Tail.
    std::vector<uint8_t> Cut(File.begin(), File.begin() + long(Keep));
    Cut.insert(Cut.end(), File.begin() + long(Tail), File.end());
    // Lowers the offset stored at At by the bytes cut out: with Tail 1000 and Keep 600, 1010
    // becomes 610. A field that lies in the tail has itself moved by as much, so it is written 400
    // bytes earlier, while the header's stays put. Old values are read from File, which does not
    // change.
    auto Shift = [&](size_t At) {
        const uint32_t V = Get(At, 4) - uint32_t(Tail - Keep);
        for (int b = 0; b < 4; ++b) Cut[At - (At >= Tail ? Tail - Keep : 0) + b] = uint8_t(V >> (8 * b));
    };
    // The header's offset of the directory.
    Shift(4);
    // Just the places of outside values are corrected. The strip or tile offsets among those
    // values stay, as the data kept has not moved. The link to a next directory is left alone too,
    // so this is for files of one page.
    for (size_t i = 0; i < Entries; ++i) {
        const size_t Entry = Ifd + 2 + 12 * i;
        const int Size = Get(Entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        if (Get(Entry + 4, 4) * Size > 4) Shift(Entry + 8);
    }
    return Cut;
}

TEST(TIFFImageTest, DamagedTilesSayWhatIsWrong)
{
    auto Rgb = [](int x, int y, int s) { return uint32_t((x * 5 + y * 3 + s * 70) % 256); };
    // 40 x 40 in tiles of 16 gives three by three, numbered by rows from 0, so tile 4 is the
    // middle one, with whole tiles before and after it.
    const std::vector<uint8_t> Tiled =
        WriteTiff(40, 40, {.Compression = COMPRESSION_LZW, .Tiled = true}, Rgb);
    const uint16_t Offsets = TIFFTAG_TILEOFFSETS, Counts = TIFFTAG_TILEBYTECOUNTS;
    // WriteTiff stores the tiles in the order of their numbers. Cutting at the offset plus the
    // byte count of tile 4 therefore makes 5 the first one lacking, and keeping 3 bytes of tile 4
    // makes it 4.
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"tile past the end", WithTag(Tiled, Offsets, uint32_t(Tiled.size()), 4),
         "TIFF イメージが不正です (タイル 4 のデータがファイルの終わりを越えています)"},
        {"tile longer than the file", WithTag(Tiled, Counts, 1u << 30, 4),
         "TIFF イメージが不正です (0: Invalid tile byte count, tile 4)"},
        {"tile halved", WithTag(Tiled, Counts, TagValue(Tiled, Counts, 4) / 2, 4),
         "TIFF イメージが不正です (LZWDecode: "},
        {"tile of no bytes", WithTag(Tiled, Counts, 0, 4),
         "TIFF イメージが不正です (0: Invalid tile byte count, tile 4)"},
        {"data cut after tile 4", DataCut(Tiled, TagValue(Tiled, Offsets, 4) + TagValue(Tiled, Counts, 4)),
         "TIFF イメージが不正です (タイル 5 のデータがファイルの終わりを越えています)"},
        {"data cut inside tile 4", DataCut(Tiled, TagValue(Tiled, Offsets, 4) + 3),
         "TIFF イメージが不正です (タイル 4 のデータがファイルの終わりを越えています)"},
    };
    TTIFFImage Image;
    // Shows that the undamaged file opens, and gives the picture that each refusal must leave as
    // it is.
    LoadBytes(Image, Tiled);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
    }
}

TEST(TIFFImageTest, LibtiffsWarningsAndErrorsStayOffTheConsole)
{
    auto Rgb = [](int x, int y, int s) { return uint32_t(x * 20 + y * 3 + s * 50); };
    const std::vector<uint8_t> Good = WriteTiff(8, 8, {}, Rgb);
    // Orientation (274) renamed to an unknown tag: out of order and unknown, a warning each.
    std::vector<uint8_t> Odd = Good;
    // Two bytes of the offset are enough for a file this small, less than 64 KiB.
    const size_t Ifd = Good[4] | Good[5] << 8;
    for (size_t i = 0; i < size_t(Good[Ifd] | Good[Ifd + 1] << 8); ++i)
        if ((Good[Ifd + 2 + 12 * i] | Good[Ifd + 3 + 12 * i] << 8) == TIFFTAG_ORIENTATION)
            Odd[Ifd + 2 + 12 * i] = 0xFF, Odd[Ifd + 3 + 12 * i] = 0xFF;
    // Fails if the loop did not find the orientation tag, since the test would then load a file
    // that gives no warning.
    ASSERT_NE(Odd, Good);

    // Standard error into a file while the pictures load.
    const std::string Path = TempPath() + ".stderr";
    // Sends what is still buffered to the old target before the descriptor changes.
    std::fflush(stderr);
    // Keeps the real standard error open under another number, to be put back after the loads.
    const int Saved = dup(2);
    FILE* Capture = std::fopen(Path.c_str(), "w");
    ASSERT_NE(Capture, nullptr);
    // Redirects the descriptor itself, so that output is caught whether it goes through stderr or
    // straight to descriptor 2.
    dup2(fileno(Capture), 2);
    TTIFFImage Image;
    // The outcomes are kept in flags and checked once standard error is back: an ASSERT that
    // returned in between would leave it pointing at the file.
    bool OddLoaded = true, DamagedRefused = false;
    try {
        LoadBytes(Image, Odd);
    } catch (const EInvalidGraphic&) {
        OddLoaded = false;
    }
    try {
        // An error of the file rather than a warning, so that both kinds of message have had their
        // chance to be printed.
        LoadBytes(Image, WithTag(Good, 279, 1u << 30));
    } catch (const EInvalidGraphic&) {
        DamagedRefused = true;
    }
    // Must come before the descriptor is put back, or buffered text would go to the console and be
    // missing from the file.
    std::fflush(stderr);
    dup2(Saved, 2);
    close(Saved);
    std::fclose(Capture);
    EXPECT_TRUE(OddLoaded);
    EXPECT_TRUE(DamagedRefused);
    std::ifstream Printed(Path);
    // Read after Capture is closed, so that the file is complete; one character in it fails the
    // test.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Printed), std::istreambuf_iterator<char>()), "");
    std::filesystem::remove(Path);
}

}  // namespace
