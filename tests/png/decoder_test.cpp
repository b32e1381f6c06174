// The PNG decoder on hand-built files: header checks, chunk rules, filters, the open points
// of the format (early end of the compressed data, empty and oversized chunks, out-of-range
// grey values), stream handling and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

namespace {

// Filtered rows of a W x H 8-bit grey image: each row is its filter type, then W bytes.
Bytes GreyImage(uint32_t W, uint32_t H, const Bytes& FilteredRows, std::initializer_list<Bytes> Extra = {})
{
    // Extra chunks go between IHDR and IDAT, which is where tRNS has to stand to take effect. The
    // IEND appended last carries no data and so takes 12 bytes (length, type, CRC); tests rely on
    // that when they insert something at end() - 12.
    Bytes B = Png({Ihdr(W, H, 8, 0)});
    for (const Bytes& C : Extra) B.insert(B.end(), C.begin(), C.end());
    Bytes Idat = Chunk("IDAT", Compress(FilteredRows)), End = Chunk("IEND", {});
    B.insert(B.end(), Idat.begin(), Idat.end());
    B.insert(B.end(), End.begin(), End.end());
    return B;
}

// 3 x 3 grey rows with filter None: values 10 * (row * 3 + column).
Bytes Rows3x3()
{
    // The result is 12 bytes, three rows of one filter byte and three pixels, so a caller can cut
    // it at multiples of 4 to get whole rows. The last pixel is 10 * 8 = 80, well within a byte.
    Bytes R;
    for (int y = 0; y < 3; ++y) {
        R.push_back(0);
        for (int x = 0; x < 3; ++x) R.push_back(uint8_t(10 * (y * 3 + x)));
    }
    return R;
}

void ExpectRows3x3(TGLDPNG& P)
{
    // A failed ASSERT returns from this helper alone, not from the test that called it. It keeps
    // the loop below from reading rows of a picture with the wrong size.
    ASSERT_EQ(P.GetWidth(), 3);
    ASSERT_EQ(P.GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Row(P.GetBitmap(), y)[x], 10 * (y * 3 + x)) << x << "," << y;
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes B;
    for (const Bytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
    return B;
}

}  // namespace

TEST(PngHeader, ChecksColourTypeDepthAndMethods)
{
    // The messages are compared as whole strings, and they tell two kinds of depth error apart: 3
    // is no PNG depth and gives "Error Bitdepth", while 4 with RGB or 16 with a palette is a real
    // depth that does not suit the colour type and gives "Error BitDepth". Compression and filter
    // method 1 load like 0; 2 is refused.
    struct Case {
        uint8_t Depth, ColorType, Compression, Filter, Interlace;
        const char* Error;  // "" loads
    } Cases[] = {
        {8, 10, 0, 0, 0, ""},  // high bits ignored: RGB
        {8, 12, 0, 0, 0, ""},  // grey + alpha
        {8, 9, 0, 0, 0, "Read Header(PNG): Error ColorType"},
        {8, 1, 0, 0, 0, "Read Header(PNG): Error ColorType"},
        {8, 5, 0, 0, 0, "Read Header(PNG): Error ColorType"},
        {8, 7, 0, 0, 0, "Read Header(PNG): Error ColorType"},
        {3, 0, 0, 0, 0, "Read Header(PNG): Error Bitdepth"},
        {3, 4, 0, 0, 0, "Read Header(PNG): Error Bitdepth"},
        {4, 4, 0, 0, 0, "Read Header(PNG): not Use AlphaChannel"},
        {4, 2, 0, 0, 0, "Read Header(PNG): Error BitDepth"},
        {16, 3, 0, 0, 0, "Read Header(PNG): Error BitDepth"},
        {8, 0, 1, 1, 0, ""},
        {8, 0, 2, 0, 0, "Read Header(PNG): not support Compression"},
        {8, 0, 0, 2, 0, "Read Header(PNG): not supprt Filter"},
        {8, 0, 0, 0, 2, "Read Header(PNG): not interlace type"},
    };
    for (const Case& C : Cases) {
        TGLDPNG P;
        // No IDAT: the header alone decides.
        Bytes File =
            Png({Ihdr(2, 2, C.Depth, C.ColorType, C.Interlace, C.Compression, C.Filter), Chunk("IEND", {})});
        EXPECT_EQ(LoadError(P, File), C.Error) << int(C.Depth) << " " << int(C.ColorType);
    }
    TGLDPNG P;
    // The second IHDR is identical to the first, so its mere presence is what fails. The line
    // after it passes half of the eight-byte signature, which must be refused without reading
    // further.
    EXPECT_EQ(LoadError(P, Png({Ihdr(2, 2, 8, 0), Ihdr(2, 2, 8, 0)})), "Read Header(PNG): appear two IHDR");
    EXPECT_EQ(LoadError(P, Bytes{137, 80, 78, 71}), "PNG LoadStream: Not PNG Format");
}

TEST(PngHeader, ColourTypeTenDecodesAsRgb)
{
    Bytes Rows = {0, 1, 2, 3};
    Bytes File = Png({Ihdr(1, 1, 8, 10), Chunk("IDAT", Compress(Rows)), Chunk("IEND", {})});
    TGLDPNG P;
    Load(P, File);
    EXPECT_EQ(P.GetBitmap()->GetPixelFormat(), pf24bit);
    // The file holds red 1, green 2, blue 3 after the filter byte; a 24-bit bitmap stores blue
    // first, hence 3, 2, 1.
    const uint8_t* S = Row(P.GetBitmap(), 0);
    EXPECT_EQ(S[0], 3);
    EXPECT_EQ(S[1], 2);
    EXPECT_EQ(S[2], 1);
}

TEST(PngFilters, AverageAndPaethReconstructTheirPredictors)
{
    // Average: a = b = 255 adds 255 (the sum does not wrap). Paeth: a = 5, b = 20, c = 10
    // gives pb = pc < pa, so the upper byte is taken.
    struct Case {
        // Each case is two rows of a filter byte and two pixels. Average: pixel (0, 1) is 128 + (0
        // + 255) / 2 = 255, then pixel (1, 1) is 0 + (255 + 255) / 2 = 255; a sum cut to 8 bits
        // would give 127. Paeth: pixel (0, 1) is 251 + 10 = 261, which wraps to 5 and becomes the
        // a of the next pixel. Sub: 7, then 3 + 7 = 10. Up: 1 + 20 = 21.
        Bytes Rows;
        uint8_t Want;  // pixel (1, 1)
    } Cases[] = {
        {{0, 255, 255, 3, 128, 0}, 255},
        {{0, 10, 20, 4, uint8_t(5 - 10), 0}, 20},
        {{0, 10, 20, 1, 7, 3}, 10},  // Sub
        {{0, 10, 20, 2, 1, 1}, 21},  // Up
    };
    for (const Case& C : Cases) {
        TGLDPNG P;
        Load(P, GreyImage(2, 2, C.Rows));
        EXPECT_EQ(Row(P.GetBitmap(), 1)[1], C.Want);
    }
    TGLDPNG P;
    // Filter types end at 4. The first row here is valid, so the error arises at the second row,
    // after decoding has begun.
    EXPECT_EQ(LoadError(P, GreyImage(2, 2, {0, 1, 2, 5, 1, 2})), "Read Image (PNG): Read Error");
}

// The filters as the format defines them, byte by byte: the reference for the vector code.
void ReferenceUnfilter(uint8_t* Row, const uint8_t* Prev, size_t RowBytes, size_t Bpp)
{
    // Both pointers step over the filter type byte, so index i counts data bytes. The work is done
    // in place from left to right, because x[i - Bpp] must already be reconstructed when it serves
    // as a; Prev must be a finished row for the same reason.
    uint8_t* x = Row + 1;
    const uint8_t* p = Prev + 1;
    for (size_t i = 0; i + 1 < RowBytes; ++i) {
        // To the left of the first pixel a and c count as 0. For the first Bpp bytes Paeth
        // therefore picks b, and Average adds half of b.
        const int a = i >= Bpp ? x[i - Bpp] : 0, b = p[i], c = i >= Bpp ? p[i - Bpp] : 0;
        // With the estimate p = a + b - c, the distances reduce to p - a = b - c, p - b = a - c
        // and p - c = a + b - 2c. Plain int holds them without wrapping.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        // The table is indexed by filter type, so Row[0] must be 0 to 4. Ties go to a, then b,
        // then c: a = 5, b = 20, c = 10 gives distances 10, 5, 5 and picks b.
        const int Predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
        x[i] = uint8_t(x[i] + Predictor[Row[0]]);
    }
}

TEST(PngFilters, RowsAndPairsOfRowsMatchTheByteWiseFilters)
{
    // The fixed seed makes the rows the same in each run, so a failing combination can be
    // repeated.
    std::mt19937 Random(3);
    // The second row is tried with Paeth after each first type, and also with (Type0 + 2) % 5,
    // which gives 2, 3, 4, 0, 1 and so brings each type into second place. The widths cover a row
    // of a single pixel as well as rows longer than one vector.
    for (int32_t PixelBits : {8, 16, 24, 32, 48, 64})
        for (uint32_t Width : {1u, 2u, 5u, 33u})
            for (uint8_t Type0 = 0; Type0 <= 4; ++Type0)
                for (uint8_t Type1 : {uint8_t(4), uint8_t((Type0 + 2) % 5)}) {
                    const size_t Bpp = size_t(PixelBits) / 8, RowBytes = 1 + Width * Bpp, Slack = 16;
                    // Three rows (above, then the two), with the slack the decoder gives its rows;
                    // values near 0, near 255 and anywhere, so that every predictor is chosen.
                    Bytes Rows(3 * (RowBytes + Slack));
                    // About a third of the bytes fall in 0 to 3, two ninths in 252 to 255, and the
                    // rest anywhere. Close values produce the ties and the wrap-around that
                    // uniform noise would seldom hit.
                    for (uint8_t& v : Rows)
                        v = uint8_t(Random() % 3 == 0   ? Random() % 4
                                    : Random() % 3 == 0 ? 252 + Random() % 4
                                                        : Random());
                    uint8_t *Above = Rows.data(), *Row0 = Above + RowBytes + Slack,
                            *Row1 = Row0 + RowBytes + Slack;
                    // The random fill also ran over the filter type bytes, so they are set after
                    // it and before the rows are copied to Want and One.
                    Above[0] = 0, Row0[0] = Type0, Row1[0] = Type1;
                    Bytes Want = Rows;
                    // Row0 has to be finished before Row1, which takes its upper neighbours from
                    // the reconstructed Row0.
                    ReferenceUnfilter(&Want[size_t(Row0 - Above)], &Want[0], RowBytes, Bpp);
                    ReferenceUnfilter(&Want[size_t(Row1 - Above)], &Want[size_t(Row0 - Above)], RowBytes,
                                      Bpp);
                    const std::string What = std::to_string(PixelBits) + " bits, width " +
                                             std::to_string(Width) + ", types " + std::to_string(Type0) +
                                             std::to_string(Type1);
                    Bytes One = Rows;
                    UnfilterRow(&One[size_t(Row0 - Above)], &One[0], int32_t(RowBytes), PixelBits);
                    UnfilterRow(&One[size_t(Row1 - Above)], &One[size_t(Row0 - Above)], int32_t(RowBytes),
                                PixelBits);
                    // The comparison covers the slack behind each row too. The reference never
                    // writes there, so vector code that leaves bytes changed beyond its row fails
                    // here.
                    EXPECT_TRUE(std::equal(Want.begin(), Want.end(), One.begin())) << What;
                    // This works in place on Rows itself, so it comes last: Want and One were
                    // copied from the still filtered data.
                    UnfilterRowPair(Row0, Row1, Above, int32_t(RowBytes), PixelBits);
                    EXPECT_EQ(Rows, Want) << What;
                }
}

TEST(PngImageData, SplitAndEmptyIdatChunksDecodeLikeOneChunk)
{
    Bytes Z = Compress(Rows3x3());
    Bytes Idats;
    // A leading empty chunk, one-byte chunks with empty ones between them.
    Idats = Concat({Idats, Chunk("IDAT", {})});
    // With one byte per chunk, the zlib header, the deflate codes and the checksum are split at
    // each byte. The empty chunks show that a chunk without data does not count as the end of the
    // stream.
    for (uint8_t b : Z) Idats = Concat({Idats, Chunk("IDAT", {b}), Chunk("IDAT", {})});
    TGLDPNG P;
    Load(P, Concat({Png({Ihdr(3, 3, 8, 0)}), Idats, Chunk("IEND", {})}));
    ExpectRows3x3(P);
}

TEST(PngImageData, DataThatEndsBeforeTheLastRowIsAReadError)
{
    Bytes All = Rows3x3();
    Bytes Two(All.begin(), All.begin() + 8);  // a complete stream of two rows
    Bytes Z = Compress(Rows3x3());
    Bytes BadZ = Z;
    BadZ[0] = 0x79;  // not a zlib header
    // A header asking for a preset dictionary (identifier 0) before the same deflate data.
    Bytes Dict = Concat({{0x78, 0xBB, 0, 0, 0, 0}, Bytes(Z.begin() + 2, Z.end())});
    Bytes BadSum = Z;
    BadSum.back() ^= 1;
    // Stored data: a changed pixel byte decodes, only the checksum shows it.
    Bytes Stored = Compress(Rows3x3(), 0);
    Stored[Stored.size() - 8] ^= 0x40;
    // The IHDR is valid throughout, so each failure comes from the image data. The bad checksum in
    // a chunk of its own matters because the rows are complete before it is reached: a wrong
    // checksum is an error, while a missing one is accepted (see
    // CompressedStreamWithoutItsEndStillLoadsAndTheWalkGoesOn).
    struct Case {
        const char* What;
        Bytes File;
    } Cases[] = {
        {"compressed stream ends early",
         Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Compress(Two)), Chunk("IEND", {})})},
        {"zlib error", Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", BadZ), Chunk("IEND", {})})},
        {"other chunk inside the image data",
         Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Bytes(Z.begin(), Z.begin() + 5)), Chunk("tEXt", {'a'}),
              Chunk("IDAT", Bytes(Z.begin() + 5, Z.end())), Chunk("IEND", {})})},
        {"preset dictionary", Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Dict), Chunk("IEND", {})})},
        {"checksum", Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", BadSum), Chunk("IEND", {})})},
        {"checksum in a later chunk",
         Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Bytes(BadSum.begin(), BadSum.end() - 4)),
              Chunk("IDAT", Bytes(BadSum.end() - 4, BadSum.end())), Chunk("IEND", {})})},
        {"damaged stored data", Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Stored), Chunk("IEND", {})})},
        {"file cut inside the image data",
         Png({Ihdr(3, 3, 8, 0), Bytes{0, 0, 0, 40, 'I', 'D', 'A', 'T', 0x78}})},
    };
    for (const Case& C : Cases) {
        TGLDPNG P;
        EXPECT_EQ(LoadError(P, C.File), "Read Image (PNG): Read Error") << C.What;
    }
}

TEST(PngImageData, OversizedChunkLengthsEndTheDataEarly)
{
    // The length reads as 0x80000000, one more than PNG allows and negative as a signed 32-bit
    // number, while just two data bytes follow the type.
    Bytes Huge = {0x80, 0, 0, 0, 't', 'E', 'X', 't', 'a', 'b'};
    Bytes Trns = Chunk("tRNS", {0, 0});
    // Before IEND: the load ends like a file without IEND, the image stays, no transparency.
    Bytes WithHuge = GreyImage(3, 3, Rows3x3(), {Trns});
    // The last 12 bytes are the IEND chunk, so the oversized chunk lands directly before it and
    // IEND is not reached.
    WithHuge.insert(WithHuge.end() - 12, Huge.begin(), Huge.end());
    TGLDPNG Q;
    EXPECT_EQ(LoadError(Q, WithHuge), "");
    ExpectRows3x3(Q);
    EXPECT_FALSE(Q.GetBitmap()->GetTransparent());

    // Between IDAT chunks while rows are missing: a read error.
    Bytes Z = Compress(Rows3x3());
    // The first chunk holds the two zlib header bytes and two bytes of deflate data, too little
    // for three rows. The next length, 0xFFFFFFFF, would be -1 as a signed number.
    Bytes Cut = Concat({Png({Ihdr(3, 3, 8, 0), Chunk("IDAT", Bytes(Z.begin(), Z.begin() + 4))}),
                        Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}, Bytes(Z.begin() + 4, Z.end())});
    TGLDPNG R;
    EXPECT_EQ(LoadError(R, Cut), "Read Image (PNG): Read Error");
}

TEST(PngTransparency, SampleValuesBecomeColours)
{
    // Grey samples are stretched to 8 bits: 1 of 1 bit gives 255, 2 of 2 bits gives 2 * 85 = 0xAA.
    // 16-bit samples keep their high byte, so {18, 99} gives 0x12. TColor has red in its lowest
    // byte, hence 1, 2, 3 becomes 0x030201.
    struct Case {
        uint8_t Depth, ColorType;
        Bytes Trns;
        TColor Want;
    } Cases[] = {
        {1, 0, {0, 1}, 0xFFFFFF},
        {2, 0, {0, 2}, 0xAAAAAA},
        {16, 0, {18, 99}, 0x121212},
        {8, 2, {0, 1, 0, 2, 0, 3}, 0x030201},
        {16, 2, {1, 9, 2, 9, 3, 9}, 0x030201},
        // Grey values beyond the bit depth keep only the bits the depth has.
        {1, 0, {0, 2}, 0x000000},
        {4, 0, {0, 0x1F}, 0xFFFFFF},
        {8, 0, {1, 2}, 0x020202},
    };
    for (const Case& C : Cases) {
        uint32_t Bpp = (C.ColorType == 2 ? 3 : 1) * C.Depth;
        Bytes Rows = {0};
        // A filter byte and one pixel rounded up to whole bytes: 1 bit takes 1 + 1 bytes, 16-bit
        // RGB takes 1 + 6.
        Rows.resize(1 + (Bpp + 7) / 8, 0);
        // For grey and RGB, tRNS and bKGD share one layout, two bytes per sample, so the same
        // bytes serve both and must yield the same colour.
        Bytes File = Png({Ihdr(1, 1, C.Depth, C.ColorType), Chunk("tRNS", C.Trns), Chunk("bKGD", C.Trns),
                          Chunk("IDAT", Compress(Rows)), Chunk("IEND", {})});
        TGLDPNG P;
        Load(P, File);
        EXPECT_TRUE(P.GetBitmap()->GetTransparent());
        EXPECT_EQ(P.GetBitmap()->GetTransparentColor(), C.Want) << int(C.Depth);
        EXPECT_EQ(P.GetTransColor(), C.Want) << int(C.Depth);
        EXPECT_EQ(P.GetBkColor(), C.Want) << int(C.Depth);
    }
}

TEST(PngTransparency, PaletteAlphaGivesOneColourOrAMask)
{
    Bytes Plte;
    for (int i = 0; i < 4; ++i) Plte.insert(Plte.end(), {uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30)});
    Bytes Rows = {0, 0x1B};  // 2-bit indexes 0, 1, 2, 3
    auto File = [&](const Bytes& Trns) {
        return Png({Ihdr(4, 1, 2, 3), Chunk("PLTE", Plte), Chunk("tRNS", Trns), Chunk("IDAT", Compress(Rows)),
                    Chunk("IEND", {})});
    };
    TGLDPNG P;
    // One fully transparent entry among opaque ones can be expressed as a single transparent
    // colour, so no mask is made.
    Load(P, File({255, 255, 255, 0}));
    EXPECT_TRUE(P.GetBitmap()->GetTransparent());
    // The bitmap names the colour by palette index, 0x1000000 plus entry 3, whereas GetTransColor
    // gives that entry's RGB value.
    EXPECT_EQ(P.GetBitmap()->GetTransparentColor(), 0x1000003);
    EXPECT_EQ(P.GetTransColor(), 30 | (60 << 8) | (90 << 16));
    EXPECT_FALSE(P.GetAlpha());

    TGLDPNG Q;
    Load(Q, File({255, 128}));  // entries past the tRNS data stay opaque
    EXPECT_FALSE(Q.GetBitmap()->GetTransparent());
    EXPECT_TRUE(Q.GetAlpha());
    // The mask holds 255 minus alpha: 128 becomes 127, and opaque pixels become 0.
    const uint8_t* M = Row(Q.GetAlphaBitmap(), 0);
    EXPECT_EQ(M[0], 0);
    EXPECT_EQ(M[1], 127);
    EXPECT_EQ(M[2], 0);
    EXPECT_EQ(M[3], 0);
}

TEST(PngChunks, PaletteTextAndTheEndOfTheData)
{
    // A 770-byte PLTE gives 256 entries; the 257th and the remainder are skipped.
    Bytes Plte(770);
    // Entry n holds n in its three bytes; entry 255 is bytes 765 to 767. The two bytes left over
    // wrap to 0 and would show if they reached the palette.
    for (size_t i = 0; i < Plte.size(); ++i) Plte[i] = uint8_t(i / 3);
    TGLDPNG P;
    Load(P,
         Png({Ihdr(1, 1, 8, 3), Chunk("PLTE", Plte), Chunk("IDAT", Compress({0, 255})), Chunk("IEND", {})}));
    auto Pal = PaletteOf(P.GetBitmap());
    ASSERT_EQ(Pal.size(), 256u);
    EXPECT_EQ(Pal[255].peRed, 255);

    Bytes T1 = {'T', 'i', 't', 'l', 'e', 0, 'A'}, T2 = {'A', 'u', 't', 'h', 'o', 'r', 0, 'B'};
    TGLDPNG Q;
    Load(Q, GreyImage(3, 3, Rows3x3(), {Chunk("tEXt", T1), Chunk("sRGB", {0}), Chunk("zTXt", {'x', 0, 0})}));
    Bytes Text2 = GreyImage(3, 3, Rows3x3(), {Chunk("tEXt", T1)});
    Bytes After = Chunk("tEXt", T2);
    Text2.insert(Text2.end() - 12, After.begin(), After.end());
    Load(Q, Text2);
    // Keyword and text each end in CR LF, and a blank line separates two entries. Q was loaded
    // before with the same "Title" chunk, so its single appearance shows that a load replaces the
    // comment. The second entry comes from behind the image data.
    EXPECT_EQ(Q.GetComment(), "Title\r\nA\r\n\r\nAuthor\r\nB\r\n");

    // The end of the compressed stream alone in a last IDAT is skipped; IEND applies the
    // transparency. Without IEND the image stays but the transparency is left out.
    Bytes Z = Compress(Rows3x3());
    Bytes Trns = Chunk("tRNS", {0, 20});
    Bytes Whole = Concat({Png({Ihdr(3, 3, 8, 0), Trns}), Chunk("IDAT", Bytes(Z.begin(), Z.end() - 4)),
                          Chunk("IDAT", Bytes(Z.end() - 4, Z.end()))});
    TGLDPNG R;
    Load(R, Concat({Whole, Chunk("IEND", {})}));
    ExpectRows3x3(R);
    EXPECT_TRUE(R.GetBitmap()->GetTransparent());
    EXPECT_EQ(R.GetTransColor(), 0x141414);
    TGLDPNG S;
    Load(S, Whole);
    ExpectRows3x3(S);
    EXPECT_FALSE(S.GetBitmap()->GetTransparent());
}

TEST(PngChunks, CompressedStreamWithoutItsEndStillLoadsAndTheWalkGoesOn)
{
    // The rows are complete but the checksum is missing: the chunk that follows the image
    // data is still read, whether the stream stops in one IDAT chunk or at a chunk boundary.
    Bytes Z = Compress(Rows3x3());
    // The last four bytes of a zlib stream are its Adler-32 checksum; the deflate data before them
    // stays whole.
    Bytes Cut(Z.begin(), Z.end() - 4);
    Bytes Text = Chunk("tEXt", {'K', 0, 'v'});
    for (const Bytes& Idat : {Chunk("IDAT", Cut), Concat({Chunk("IDAT", Cut), Chunk("IDAT", {})})}) {
        TGLDPNG P;
        Load(P, Concat({Png({Ihdr(3, 3, 8, 0)}), Idat, Text, Chunk("tRNS", {0, 20}), Chunk("IEND", {})}));
        ExpectRows3x3(P);
        EXPECT_EQ(P.GetComment(), "K\r\nv\r\n");
        EXPECT_FALSE(P.GetBitmap()->GetTransparent());  // tRNS after the image data is ignored
    }
}

TEST(PngChunks, PaletteOfAGreyImageIsIgnored)
{
    Bytes Plte = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    for (uint8_t Depth : {2, 8}) {
        TGLDPNG P;
        Bytes Rows(1 + (Depth + 7) / 8, 0);
        Load(P, Png({Ihdr(1, 1, Depth, 0), Chunk("PLTE", Plte), Chunk("IDAT", Compress(Rows)),
                     Chunk("IEND", {})}));
        auto Pal = PaletteOf(P.GetBitmap());
        ASSERT_EQ(Pal.size(), Depth == 2 ? 4u : 256u);
        for (size_t i = 0; i < Pal.size(); ++i) {
            // The expected ramp spans 0 to 255: four entries give 0, 85, 170, 255, and with 256
            // entries each equals its index. None of the colours in Plte may appear.
            uint8_t Grey = uint8_t(i * 255 / (Pal.size() - 1));
            EXPECT_EQ(Pal[i].peRed, Grey) << i;
            EXPECT_EQ(Pal[i].peGreen, Grey) << i;
            EXPECT_EQ(Pal[i].peBlue, Grey) << i;
        }
    }
}

TEST(PngChunks, WithoutImageDataTheEarlierPictureStaysAsItWas)
{
    Bytes Plte = {10, 20, 30, 40, 50, 60};
    // Palette, transparency and text would each change the loaded picture if applied when read,
    // and the 4 x 4 size differs from its 32 x 32. They may take effect only once image data
    // arrives.
    Bytes NoImage = Png({Ihdr(4, 4, 8, 3), Chunk("PLTE", Plte), Chunk("tRNS", {0, 255}),
                         Chunk("tEXt", {'k', 0, 'v'}), Chunk("IEND", {})});
    Bytes NoImageAlpha = Png({Ihdr(4, 4, 8, 4), Chunk("IEND", {})});
    for (const char* Name : {"basn0g08.png", "tbbn3p08.png", "basn6a08.png"}) {
        for (const Bytes* Next : {&NoImage, &NoImageAlpha}) {
            // Before loads the same file and is then left alone, so it shows what P must still
            // look like after the file without an image.
            TGLDPNG P, Before;
            Load(P, ReadFile(SuitePath(Name)));
            Load(Before, ReadFile(SuitePath(Name)));
            Load(P, *Next);
            TBitmap* B = P.GetBitmap();
            SCOPED_TRACE(Name);
            ASSERT_EQ(P.GetWidth(), 32);
            EXPECT_EQ(B->GetPixelFormat(), Before.GetBitmap()->GetPixelFormat());
            EXPECT_EQ(B->GetTransparent(), Before.GetBitmap()->GetTransparent());
            EXPECT_EQ(B->GetTransparentColor(), Before.GetBitmap()->GetTransparentColor());
            EXPECT_EQ(P.GetTransparent(), Before.GetTransparent());
            EXPECT_EQ(P.GetTransColor(), Before.GetTransColor());
            EXPECT_EQ(P.GetAlpha(), Before.GetAlpha());
            EXPECT_EQ(P.GetComment(), Before.GetComment());
            EXPECT_EQ(PaletteOf(B).size(), PaletteOf(Before.GetBitmap()).size());
            // Bytes of pixels per row: 32 * 3 in 24-bit format, otherwise 32 at one byte each.
            int Bytes_ = B->GetPixelFormat() == pf24bit ? 96 : 32;
            for (int y = 0; y < 32; ++y) {
                EXPECT_EQ(std::memcmp(Row(B, y), Row(Before.GetBitmap(), y), Bytes_), 0) << y;
                if (Before.GetAlpha()) {
                    EXPECT_EQ(std::memcmp(Row(P.GetAlphaBitmap(), y), Row(Before.GetAlphaBitmap(), y), 32), 0)
                        << y;
                }
            }
        }
    }
}

TEST(PngChunks, WrongCrcsLoadLikeTheCorrectFile)
{
    Bytes Good = ReadFile(SuitePath("basn2c08.png"));
    Bytes Bad = Good;
    // Walk the chunks and break every CRC.
    for (size_t Pos = 8; Pos + 12 <= Bad.size();) {
        uint32_t Len = (uint32_t(Bad[Pos]) << 24) | (Bad[Pos + 1] << 16) | (Bad[Pos + 2] << 8) | Bad[Pos + 3];
        Bad[Pos + 8 + Len] ^= 0x5A;
        Pos += 12 + Len;
    }
    TGLDPNG A, B;
    Load(A, Good);
    Load(B, Bad);
    for (int y = 0; y < 32; ++y) EXPECT_EQ(std::memcmp(Row(A.GetBitmap(), y), Row(B.GetBitmap(), y), 96), 0);
}

TEST(PngStream, MacBinaryHeaderIsSkippedWhenEnabled)
{
    Bytes File = GreyImage(3, 3, Rows3x3());
    // A MacBinary header is 128 bytes with zeros at 0 and 74. The filling of ones keeps it from
    // looking like a PNG signature. P below skips it without any setting, so skipping is the
    // default.
    Bytes Mac(128, 1);
    Mac[0] = 0;
    Mac[74] = 0;
    Bytes WithMac = Concat({Mac, File});
    TGLDPNG P;
    Load(P, WithMac);
    ExpectRows3x3(P);
    TGLDPNG Q;
    Q.SetSkipMacBinary(false);
    EXPECT_EQ(LoadError(Q, WithMac), "PNG LoadStream: Not PNG Format");
    // 128 bytes or fewer are never a MacBinary header.
    TGLDPNG R;
    EXPECT_EQ(LoadError(R, Mac), "PNG LoadStream: Not PNG Format");
}

TEST(PngStream, FileStreamAcrossBufferBoundariesMatchesMemory)
{
    auto Dir = std::filesystem::temp_directory_path();
    Bytes Reference = GreyImage(3, 3, Rows3x3());
    // Shift the chunks after a large tEXt over the 64 KiB buffer boundary byte by byte, so
    // lengths, types and CRCs straddle it.
    for (int Pad = 65500; Pad < 65540; ++Pad) {
        Bytes Text(size_t(Pad), 'x');
        Bytes File = GreyImage(3, 3, Rows3x3(), {Chunk("tEXt", Text)});
        auto Path = (Dir / ("zintaro_png_" + std::to_string(Pad) + ".png")).string();
        {
            // The file is closed before decoding so that buffered bytes have reached it. The
            // stream below likewise has its own scope and is gone before the file is removed.
            std::FILE* F = std::fopen(Path.c_str(), "wb");
            std::fwrite(File.data(), 1, File.size(), F);
            std::fclose(F);
        }
        TGLDPNG P;
        {
            TFileStream S(Path, fmOpenRead);
            P.LoadFromStream(&S);
            EXPECT_EQ(S.GetPosition(), int64_t(File.size()));
        }
        std::filesystem::remove(Path);
        ExpectRows3x3(P);
        // Text contains no zero byte to separate keyword from text, so the comment is its Pad
        // characters plus four, the length of two CR LF pairs.
        EXPECT_EQ(P.GetComment().size(), size_t(Pad) + 4);
    }
}

TEST(PngStream, DecodesFromThePositionAndStopsBehindTheData)
{
    Bytes File = GreyImage(3, 3, Rows3x3());
    Bytes Data = Concat({Bytes{1, 2, 3, 4, 5}, File, Bytes{9, 9, 9}});
    TMemoryStream S;
    FillStream(S, Data);
    S.SetPosition(5);
    TGLDPNG P;
    P.LoadFromStream(&S);
    ExpectRows3x3(P);
    // The position counts from the start of the stream: 5 leading bytes plus the PNG. The three
    // bytes behind IEND must remain unread for the caller, even if the decoder reads ahead.
    EXPECT_EQ(S.GetPosition(), int64_t(5 + File.size()));

    // An empty stream, or one at its end, leaves the graphic as it was.
    S.SetPosition(int64_t(Data.size()));
    P.LoadFromStream(&S);
    ExpectRows3x3(P);
    TMemoryStream Empty;
    P.LoadFromStream(&Empty);
    ExpectRows3x3(P);
}

TEST(PngStream, ProgressRunsFromStartToEnd)
{
    // Interlaced, height 10: the image phase counts 20 rows.
    EXPECT_EQ(TGLDPNGReadStream::RowCount(1, 10), 20);
    EXPECT_EQ(TGLDPNGReadStream::RowCount(0, 10), 10);
    Bytes File = ReadFile(SuitePath("basi0g08.png"));
    // The callback holds Seen by reference, so Seen is declared before P and outlives it.
    std::vector<std::pair<TProgressStage, int>> Seen;
    TGLDPNG P;
    P.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                       const std::string&) { Seen.emplace_back(Stage, Percent); };
    Load(P, File);
    ASSERT_GE(Seen.size(), 3u);
    EXPECT_EQ(Seen.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(Seen.back(), std::make_pair(psEnding, 100));
    // The first and last reports are checked above. Those between must rise strictly, so a
    // percentage is not reported twice and the first running report is already above 0.
    for (size_t i = 1; i + 1 < Seen.size(); ++i) {
        EXPECT_EQ(Seen[i].first, psRunning);
        EXPECT_GT(Seen[i].second, Seen[i - 1].second);
    }
    // No progress handler may be left on the bitmap after the load, where it could be called
    // later.
    EXPECT_FALSE(P.GetBitmap()->OnProgress);
}
