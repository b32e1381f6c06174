#include <gtest/gtest.h>

#include <vector>

#include "DibRle.h"

using namespace zintaro;

namespace {

// Expands into a 0xEE-filled buffer of Height rows of Stride bytes.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& Data, int BitCount, int Width, int Height,
                            size_t Stride, bool& Ok)
{
    std::vector<uint8_t> out(Stride * size_t(Height), 0xEE);
    Ok = ExpandRleBits(Data.data(), Data.size(), BitCount, Width, Height, out.data(), Stride);
    return out;
}

}  // namespace

TEST(RleExpand, Rle8RunsAbsoluteDeltaAndEndOfLine)
{
    // Row 0: run of 3 x 0x11, absolute 3 bytes (odd: one pad byte), end of line.
    // Row 1: delta (2, 1) to row 2 column 2, run 2 x 0x22, end of bitmap. Row 1 and skipped pixels keep 0xEE.
    std::vector<uint8_t> data = {3, 0x11, 0, 3, 0xA, 0xB, 0xC, 0, 0, 0, 0, 2, 2, 1, 2, 0x22, 0, 1};
    bool ok = false;
    auto out = Expand(data, 8, 8, 3, 8, ok);
    ASSERT_TRUE(ok);
    std::vector<uint8_t> want = {0x11, 0x11, 0x11, 0xA,  0xB,  0xC,  0xEE, 0xEE,   // row 0
                                 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,   // row 1
                                 0xEE, 0xEE, 0x22, 0x22, 0xEE, 0xEE, 0xEE, 0xEE};  // row 2
    EXPECT_EQ(out, want);
}

TEST(RleExpand, Rle4AlternatesNibblesAndPadsAbsoluteRunsToWords)
{
    // Run of 5 pixels of 0x12 -> 1 2 1 2 1; absolute 3 pixels 3,4,5 (2 bytes, already even);
    // end of line; absolute 5 pixels (3 bytes + 1 pad) on row 1; end of bitmap.
    std::vector<uint8_t> data = {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0xFF, 0, 1};
    bool ok = false;
    auto out = Expand(data, 4, 8, 2, 4, ok);
    ASSERT_TRUE(ok);
    std::vector<uint8_t> want = {0x12, 0x12, 0x13, 0x45, 0x67, 0x89, 0xAE, 0xEE};
    EXPECT_EQ(out, want);
}

TEST(RleExpand, PixelsPastTheRightEdgeAreDropped)
{
    // Width 3. Encoders that code the whole padded row write runs and absolute groups into the
    // padding; those pixels are dropped, the padding and the next row stay untouched.
    struct Case {
        const char* Name;
        int BitCount;
        std::vector<uint8_t> Data;
        std::vector<uint8_t> Want;  // both rows
    };
    const uint8_t E = 0xEE;
    const Case cases[] = {
        {"RLE8 run", 8, {2, 7, 2, 8, 0, 0, 0, 1}, {7, 7, 8, E, E, E, E, E}},
        {"RLE8 absolute", 8, {0, 4, 1, 2, 3, 4, 0, 0, 1, 9, 0, 1}, {1, 2, 3, E, 9, E, E, E}},
        {"RLE8 run wholly past the edge", 8, {3, 5, 4, 6, 0, 0, 0, 1}, {5, 5, 5, E, E, E, E, E}},
        {"RLE4 run", 4, {4, 0x12, 0, 0, 0, 1}, {0x12, 0x1E, E, E}},
        {"RLE4 absolute", 4, {0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 1, 0x90, 0, 1}, {0x34, 0x5E, 0x9E, E}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        auto out = Expand(c.Data, c.BitCount, 3, 2, c.Want.size() / 2, ok);
        EXPECT_TRUE(ok) << c.Name;
        EXPECT_EQ(out, c.Want) << c.Name;
    }
}

TEST(RleExpand, DamagedDataFailsWithoutLeavingTheBuffer)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    const Case cases[] = {
        {"absolute run past the data end", {0, 4, 1, 2}},
        {"delta past the right edge", {0, 2, 5, 0, 0, 1}},
        {"delta above the top", {0, 2, 0, 3, 0, 1}},
        {"pixels above the top row", {0, 0, 0, 0, 1, 7, 0, 1}},
        {"too many end-of-lines", {0, 0, 0, 0, 0, 0, 0, 1}},
        {"no end of bitmap", {2, 1}},
        {"delta cut short", {0, 2, 1}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        // 4x2 image in an exactly-sized buffer: ASan would catch a stray write.
        std::vector<uint8_t> out(8, 0);
        EXPECT_FALSE(ExpandRleBits(c.Data.data(), c.Data.size(), 8, 4, 2, out.data(), 4)) << c.Name;
    }
    std::vector<uint8_t> out(8, 0);
    const uint8_t ok[] = {4, 9, 0, 1};
    EXPECT_FALSE(ExpandRleBits(ok, sizeof ok, 24, 4, 2, out.data(), 4)) << "only 4 and 8 bits";
    EXPECT_TRUE(ExpandRleBits(ok, sizeof ok, 8, 4, 2, out.data(), 4));
}
