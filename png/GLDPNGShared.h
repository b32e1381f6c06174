// What the PNG decoder and encoder share: the signature, chunk names, the Adam7 pass
// geometry, the Paeth predictor and zlib's allocation routines.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace zintaro::pngshared {

constexpr uint32_t ChunkType(const char (&Name)[5])
{
    return (uint32_t(uint8_t(Name[0])) << 24) | (uint32_t(uint8_t(Name[1])) << 16) |
           (uint32_t(uint8_t(Name[2])) << 8) | uint32_t(uint8_t(Name[3]));
}

constexpr uint32_t ctIDAT = ChunkType("IDAT"), ctIEND = ChunkType("IEND"), ctIHDR = ChunkType("IHDR"),
                   ctPLTE = ChunkType("PLTE"), ctbKGD = ChunkType("bKGD"), ctgAMA = ChunkType("gAMA"),
                   ctpHYs = ChunkType("pHYs"), ctsBIT = ChunkType("sBIT"), cttEXt = ChunkType("tEXt"),
                   cttRNS = ChunkType("tRNS");

constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// One pass of an image: its pixels per row and rows, where they start and how they step.
struct TPassGeometry {
    int32_t Width, Rows, FirstCol, ColStep, FirstRow, RowStep;
};

// Pass Pass (0 to 6 with Adam7, 0 without interlace) of a W x H image. A pass without
// pixels has Width or Rows 0.
inline TPassGeometry PassGeometry(int32_t Interlace, int32_t Pass, int32_t W, int32_t H)
{
    struct TStart {
        int32_t FirstCol, ColStep, FirstRow, RowStep;
    };
    constexpr TStart Adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                 {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    const TStart P = Interlace ? Adam7[Pass] : TStart{0, 1, 0, 1};
    auto Count = [](int32_t Size, int32_t First, int32_t Step) {
        return Size > First ? int32_t((int64_t(Size) - First + Step - 1) / Step) : 0;
    };
    return {Count(W, P.FirstCol, P.ColStep),
            Count(H, P.FirstRow, P.RowStep),
            P.FirstCol,
            P.ColStep,
            P.FirstRow,
            P.RowStep};
}

// The Paeth predictor of the left (a), upper (b) and upper-left (c) bytes.
inline uint8_t Paeth(int a, int b, int c)
{
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// zlib allocates through these; they never throw into zlib.
inline voidpf ZAlloc(voidpf, uInt Items, uInt Size)
{
    if (Size != 0 && Items > SIZE_MAX / Size) return Z_NULL;
    return std::malloc(size_t(Items) * Size);
}
inline void ZFree(voidpf, voidpf Address)
{
    std::free(Address);
}

}  // namespace zintaro::pngshared
