/*
 * Checks the 8-bit and 4-bit run-length encoders and decoders byte by byte. Source pixels or codes
 * are laid out in a raw storage record, whose Infos goes to a Convert function together with the
 * Infos of an empty result; the result's bytes and header are then compared with hand-worked
 * values. Encoder tests build their sources mostly from uncompressed rows, decoder tests feed
 * codes directly, and one test chains both directions. Failures are told apart by exception class
 * and exact message text, so a changed message breaks these tests too.
 */
#include <gtest/gtest.h>

#include <string>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Uncompressed rows (each Width bytes of 8-bit indices or Width / 2 bytes of 4-bit pairs),
// padded to the stride.
TRawDIB Plain(int Width, int Height, int Bits, const std::vector<Bytes>& Rows)
{
    // A 5-pixel row takes 8 bytes at 8 bits, (40 + 31) / 32 * 4, but 4 bytes at 4 bits, (20 + 31)
    // / 32 * 4.
    const int stride = Stride(Width, Bits);
    // Sized by the number of rows and not by Height, which may be negative for a top-down image.
    // The zero fill supplies the padding after each row.
    Bytes data(size_t(stride) * Rows.size(), 0);
    for (size_t y = 0; y < Rows.size(); ++y)
        std::copy(Rows[y].begin(), Rows[y].end(), data.begin() + y * stride);
    // The record is built directly in the caller's variable, so its Infos.Bits keeps pointing at
    // its own Data. A copy of a record would still point into the buffer of the one it was copied
    // from.
    return TRawDIB(Width, Height, Bits, BI_RGB, data);
}

Bytes Repeat(int Count, uint8_t Value)
{
    // Parentheses pick the count-and-value constructor; braces would be read as a list of two
    // elements.
    return Bytes(size_t(Count), Value);
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes all;
    for (const Bytes& p : Parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(NkDIBRle8Encoder, OneColourImageIs130Bytes)
{
    TRawDIB src = Plain(32, 32, 8, std::vector<Bytes>(32, Repeat(32, 7)));
    TResult r;
    Convert8BitRGBTo8BitRLE(src.Infos, r.Infos, false);
    Bytes expected;
    // Each row is one run plus an end of line, and the last row has its end of line as well: 32 *
    // 4 bytes, then 2 for the end of bitmap, make 130.
    for (int y = 0; y < 32; ++y) expected.insert(expected.end(), {32, 7, 0, 0});
    expected.insert(expected.end(), {0, 1});
    EXPECT_EQ(r.Bytes(), expected);
    EXPECT_EQ(r.Infos.BitsSize, 130);
    EXPECT_EQ(r.Infos.Header.biSizeImage, 130u);
    EXPECT_EQ(r.Infos.Header.biCompression, BI_RLE8);
    EXPECT_EQ(r.Infos.Header.biBitCount, 8);
}

struct TEncodeCase {
    const char* Name;
    int Width;
    std::vector<Bytes> Rows;  // memory order; all rows of the image
    Bytes Expected;           // the whole encoding
};

TEST(NkDIBRle8Encoder, StateMachineWritesRunsLiteralsAndCounts)
{
    // The values wrap after 255 (..., 254, 255, 0, 1, ...), so no two neighbours are equal and the
    // encoder finds no run in the row.
    Bytes ramp(300);
    for (int i = 0; i < 300; ++i) ramp[size_t(i)] = uint8_t(i);
    // A count is one byte, so the 300 literals split into 0..254 and the 45 that remain (255,
    // 0..43). Both groups are odd and need a zero pad byte in the expected data.
    Bytes ramp255(ramp.begin(), ramp.begin() + 255), rampRest(ramp.begin() + 255, ramp.end());
    // Literals of one or two bytes have to be written as runs of 1, because after a zero byte the
    // values 0, 1 and 2 mean end of line, end of bitmap and delta. The one-colour rows added to
    // the short cases give the encoding room: the first line alone takes 12 bytes with its end of
    // bitmap while its row has 8, but with three more rows it is 24 bytes against 32.
    const TEncodeCase cases[] = {
        // 5 5 5 7 8 9 9: the repeated 9 ends a literal of 7 8, written as two runs of 1.
        {"line of the example",
         7,
         {{5, 5, 5, 7, 8, 9, 9}, Repeat(7, 1), Repeat(7, 1), Repeat(7, 1)},
         {3, 5, 1, 7, 1, 8, 2, 9, 0, 0, 7, 1, 0, 0, 7, 1, 0, 0, 7, 1, 0, 0, 0, 1}},
        {"two-byte literal ends the line",
         5,
         {{1, 1, 1, 2, 3}, Repeat(5, 4), Repeat(5, 4), Repeat(5, 4)},
         {3, 1, 1, 2, 1, 3, 0, 0, 5, 4, 0, 0, 5, 4, 0, 0, 5, 4, 0, 0, 0, 1}},
        {"odd literal is padded", 5, {{1, 2, 3, 4, 4}, Repeat(5, 6), Repeat(5, 6)}, {0, 3, 1, 2, 3, 0, 2,
                                                                                     4, 0, 0, 5, 6, 0, 0,
                                                                                     5, 6, 0, 0, 0, 1}},
        {"300 equal bytes", 300, {Repeat(300, 9)}, {255, 9, 45, 9, 0, 0, 0, 1}},
        {"255 pending bytes are flushed",
         300,
         {ramp, Repeat(300, 2)},
         Concat({{0, 255}, ramp255, {0}, {0, 45}, rampRest, {0}, {0, 0}, {255, 2, 45, 2, 0, 0}, {0, 1}})},
    };
    for (const TEncodeCase& c : cases) {
        TRawDIB src = Plain(c.Width, int(c.Rows.size()), 8, c.Rows);
        TResult r;
        Convert8BitRGBTo8BitRLE(src.Infos, r.Infos, false);
        EXPECT_EQ(r.Bytes(), c.Expected) << c.Name;
    }
}

TEST(NkDIBRle8Encoder, TopDownSourceIsEncodedBottomRowFirst)
{
    // The row of 1s is first in memory and is the top row. The codes must start with the row of
    // 2s, and the result's height turns positive, since run-length bitmaps are stored bottom-up.
    TRawDIB src = Plain(8, -2, 8, {Repeat(8, 1), Repeat(8, 2)});
    TResult r;
    Convert8BitRGBTo8BitRLE(src.Infos, r.Infos, false);
    EXPECT_EQ(r.Bytes(), (Bytes{8, 2, 0, 0, 8, 1, 0, 0, 0, 1}));
    EXPECT_EQ(r.Infos.Header.biHeight, 2);
}

TEST(NkDIBRle8Encoder, FailsWhenTheEncodingWouldNotFit)
{
    Bytes noise(16);
    // Neighbours differ by 37 modulo 256, so there are no runs. Each row costs 2 + 16 + 2 bytes,
    // which makes 322 with the end of bitmap against 256 source bytes.
    for (int i = 0; i < 16; ++i) noise[size_t(i)] = uint8_t(i * 37 + 11);
    // One pixel needs 6 bytes (1 3, 0 0, 0 1), while its padded row has only 4.
    TRawDIB one = Plain(1, 1, 8, {{3}});
    TRawDIB noisy = Plain(16, 16, 8, std::vector<Bytes>(16, noise));
    for (TRawDIB* src : {&one, &noisy}) {
        TResult r;
        try {
            Convert8BitRGBTo8BitRLE(src->Infos, r.Infos, false);
            ADD_FAILURE() << "no error";
        } catch (const ENkDIBCompressionFailed& e) {
            EXPECT_STREQ(e.what(), "Convert8BitRGBTo8BitRLE: Compression Failed");
        }
        // A failed conversion must leave no buffer in the result, whose destructor releases
        // whatever Bits points to.
        EXPECT_EQ(r.Infos.Bits, nullptr);
    }
}

TEST(NkDIBRle4Encoder, PixelCountsAreCutToTheLine)
{
    Bytes bytes150 = Repeat(150, 0x55);
    // Matching is done on whole bytes, two pixels each, while the counts written are pixels cut to
    // the width: seven bytes 10h are 14 pixels, written as 13. The longest run is therefore 254
    // pixels, or 127 bytes, and 300 splits into 254 + 46. The first case also shows that an
    // encoding exactly as large as the source, 8 bytes here, is accepted.
    const TEncodeCase cases[] = {
        // 9 pixels of index 1: bytes 11 11 11 11 10.
        {"run then the half byte", 9, {{0x11, 0x11, 0x11, 0x11, 0x10}}, {8, 0x11, 1, 0x10, 0, 0, 0, 1}},
        {"run cut to an odd width", 13, {Repeat(7, 0x10)}, {13, 0x10, 0, 0, 0, 1}},
        {"absolute group cut, then a run cut",
         11,
         {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0}, Repeat(6, 0)},
         {0, 11, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0, 0, 0, 11, 0, 0, 0, 0, 1}},
        {"single pending byte is a run of two pixels",
         14,
         {{0x12, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34}},
         {2, 0x12, 12, 0x34, 0, 0, 0, 1}},
        {"300 equal pixels", 300, {bytes150}, {254, 0x55, 46, 0x55, 0, 0, 0, 1}},
    };
    for (const TEncodeCase& c : cases) {
        TRawDIB src = Plain(c.Width, int(c.Rows.size()), 4, c.Rows);
        TResult r;
        Convert4BitRGBTo4BitRLE(src.Infos, r.Infos, false);
        EXPECT_EQ(r.Bytes(), c.Expected) << c.Name;
        EXPECT_EQ(r.Infos.Header.biCompression, BI_RLE4) << c.Name;
    }
}

TEST(NkDIBRle4Encoder, FiveEqualPixelsGiveTheDocumentedLineButDoNotFit)
{
    // 4 11h, 1 10h, 0 0 needs more than the 4 bytes a 5-pixel row has.
    TRawDIB src = Plain(5, 1, 4, {{0x11, 0x11, 0x10}});
    TResult r;
    EXPECT_THROW(Convert4BitRGBTo4BitRLE(src.Infos, r.Infos, false), ENkDIBCompressionFailed);
}

// Images with runs and literal stretches survive encoding and decoding unchanged.
TEST(NkDIBRle, EncodeThenDecodeRestoresEveryRow)
{
    for (int bits : {8, 4}) {
        // An odd width, an even one, and one too long for a single count byte.
        for (int width : {37, 38, 301}) {
            const int height = 9, stride = Stride(width, bits);
            Bytes data(size_t(stride) * height, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Runs of six equal pixels that shift by one value from row to row.
                    int v = (x / 6 + y) % 3;
                    // Columns 41 to 49 of each 50 step by 7 modulo 16, so neighbours differ and
                    // form a literal stretch. Only the width of 301 reaches these columns.
                    if (x % 50 > 40) v = (x * 7 + y) % 16;
                    if (bits == 8)
                        data[size_t(y * stride + x)] = uint8_t(v);
                    else
                        data[size_t(y * stride + x / 2)] |= uint8_t(x & 1 ? v : v << 4);
                }
            TRawDIB src(width, height, bits, BI_RGB, data);
            TResult encoded, decoded;
            if (bits == 8) {
                Convert8BitRGBTo8BitRLE(src.Infos, encoded.Infos, false);
                // The encoder's own result is the decoder's input, so the header it writes is
                // tested along with the codes.
                Convert8BitRLETo8BitRGB(encoded.Infos, decoded.Infos, false);
            } else {
                Convert4BitRGBTo4BitRLE(src.Infos, encoded.Infos, false);
                Convert4BitRLETo4BitRGB(encoded.Infos, decoded.Infos, false);
            }
            EXPECT_LT(encoded.Infos.BitsSize, int(data.size()));
            // The comparison covers the padding too, so the decoder has to leave those bytes zero.
            EXPECT_EQ(decoded.Bytes(), data) << bits << " bits, width " << width;
            EXPECT_EQ(decoded.Infos.Header.biCompression, BI_RGB);
            EXPECT_EQ(decoded.Infos.Header.biSizeImage, 0u);
        }
    }
}

// An exception from the decoder passes through to the caller, which the bad-data test relies on.
TResult Decode(int Width, int Height, int Bits, const Bytes& Data)
{
    TRawDIB src(Width, Height, Bits, Bits == 8 ? BI_RLE8 : BI_RLE4, Data);
    TResult r;
    if (Bits == 8)
        Convert8BitRLETo8BitRGB(src.Infos, r.Infos, false);
    else
        Convert4BitRLETo4BitRGB(src.Infos, r.Infos, false);
    return r;
}

TEST(NkDIBRle8Decoder, RunsAbsoluteDeltaAndUnreachedPixels)
{
    // A run fills row 0. Row 1 gets three literals and their pad byte. In row 2 the delta 2 0
    // skips two pixels before a single 7, giving 0 0 7 0: pixels no code reaches are zero.
    const TResult r = Decode(4, 3, 8, {4, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 1, 7, 0, 1});
    EXPECT_EQ(r.Bytes(), (Bytes{9, 9, 9, 9, 1, 2, 3, 0, 0, 0, 7, 0}));
    EXPECT_EQ(r.Infos.BitsSize, 12);
}

TEST(NkDIBRle4Decoder, HalvesAlternateAndDeltaReachesTheLowHalf)
{
    // The delta moves to pixel 3, the low half of byte 1. The run still starts with the high half
    // of its colour byte, so Ah lands there and gives 0Ah.
    EXPECT_EQ(Decode(8, 1, 4, {0, 2, 3, 0, 1, 0xA0, 0, 1}).Bytes(), (Bytes{0x00, 0x0A, 0x00, 0x00}));
    // Five pixels of 12h alternate as 1 2 1 2 1, hence 12 12 10. The absolute group of five takes
    // three bytes and a pad byte.
    EXPECT_EQ(Decode(5, 2, 4, {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0x00, 0, 1}).Bytes(),
              (Bytes{0x12, 0x12, 0x10, 0, 0x12, 0x34, 0x50, 0}));
    // The low half after an odd width may be filled (width rounded up to even).
    EXPECT_EQ(Decode(5, 1, 4, {6, 0x11, 0, 1}).Bytes(), (Bytes{0x11, 0x11, 0x11, 0}));
    // The widest row there is (1 GiB, left untouched but for its first byte): rounding its
    // width up to even must not wrap around.
    const TResult Widest = Decode(INT32_MAX, 1, 4, {2, 0x12, 0, 1});
    EXPECT_EQ(Widest.Infos.Bits[0], 0x12);
}

struct TBadCase {
    int Width, Height, Bits;
    Bytes Data;
    const char* Message;
};

TEST(NkDIBRleDecoders, BadDataFailsWithItsMessage)
{
    // The number in a message names the code that failed: 1 to 4 are end of line, delta, absolute
    // group and run for 8 bits, and 5 to 8 the same in that order for 4 bits. In the first case
    // the first end of line moves just past the only row, which is allowed, and the second one
    // fails. At 4 bits a width of 5 admits six pixels, so the group and run cases use 7.
    const TBadCase cases[] = {
        {1, 1, 8, {1, 5, 0, 0, 0, 0, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 1"},
        {4, 1, 8, {0, 2, 5, 0, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
        {4, 1, 8, {0, 2, 0, 2, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
        {4, 1, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
        {4, 1, 8, {0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
        {4, 1, 8, {5, 1, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
        // An end of line after the last row is allowed, a run after it is not.
        {1, 1, 8, {1, 5, 0, 0, 1, 6, 0, 1}, "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
        {2, 2, 4, {0, 0, 0, 0, 0, 0, 0, 1}, "Convert4BitRLETo4BitRGB: Bad RLE Data 5"},
        {5, 1, 4, {0, 2, 7, 0, 0, 1}, "Convert4BitRLETo4BitRGB: Bad RLE Data 6"},
        {5, 1, 4, {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1}, "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
        {5, 1, 4, {7, 0x11, 0, 1}, "Convert4BitRLETo4BitRGB: Bad RLE Data 8"},
        {5, 1, 4, {0, 0, 1, 0x11, 0, 1}, "Convert4BitRLETo4BitRGB: Bad RLE Data 8"},
        // Data that ends before its end of bitmap.
        {4, 1, 8, {}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {4, 1, 8, {4, 9}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {4, 1, 8, {4, 9, 0}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {4, 1, 8, {0, 2, 1}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {4, 1, 8, {0, 3, 1, 2}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {4, 1, 8, {0, 3, 1, 2, 3}, "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"},
        {8, 1, 4, {0, 5, 0x12, 0x34}, "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
        {8, 1, 4, {0, 2, 1}, "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"},
    };
    for (const TBadCase& c : cases) {
        try {
            Decode(c.Width, c.Height, c.Bits, c.Data);
            ADD_FAILURE() << c.Message << ": no error";
        } catch (const ENkDIBInvalidDIB& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(NkDIBRleCodecs, WrongSourceFormatIsRejected)
{
    TRawDIB rgb8(4, 1, 8, BI_RGB, Bytes(4)), rle8(4, 1, 8, BI_RLE8, {0, 1}), rgb4(4, 1, 4, BI_RGB, Bytes(4));
    // One result serves all the calls, because each is expected to throw before filling it.
    TResult r;
    // Only the wrong-type exception is turned into text; another kind escapes and fails the test.
    auto message = [&](auto Fn, const TRawDIB& Src) {
        try {
            Fn(Src.Infos, r.Infos, false);
        } catch (const ENkDIBBadDIBType& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(Convert8BitRLETo8BitRGB, rgb8),
              "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
    // Compressed but of the wrong depth: the bit count has to be checked as well as the
    // compression.
    EXPECT_EQ(message(Convert4BitRLETo4BitRGB, rle8),
              "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination");
    EXPECT_EQ(message(Convert8BitRGBTo8BitRLE, rle8),
              "Convert8BitRGBTo8BitRLE: Invalid Bitcount & Compression Combination");
    EXPECT_EQ(message(Convert4BitRGBTo4BitRLE, rgb8),
              "Convert4BitRGBTo4BitRLE: Invalid Bitcount & Compression Combination");
    EXPECT_EQ(message(Convert8BitRLETo8BitRGB, rgb4),
              "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination");
}

}  // namespace
