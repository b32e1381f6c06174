// Colour reduction by variance-weighted binary division of the colour space: true colour
// to 8 or 4 bits over 5-6-5 colour cells (Low) or over every pixel (High), and 256-colour
// palette images to 16 colours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

using namespace nkdib;

namespace {

// A weighted colour: a 5-6-5 cell of the histogram or a used slot of a palette.
struct TNkColorCell {
    int32_t R, G, B;
    int32_t Count;  // the weight; at a leaf of the division, the palette index given to it
    int32_t Key;
};

// One pixel of the High reductions, in memory order.
struct TPixel {
    uint8_t B, G, R;
};

// Division-tree node of the High reductions.
struct TNkDivideNode {
    uint8_t DivideID = 0;  // 0 red, 1 green, 2 blue, 3 leaf
    long double SplitValue = 0;
    uint8_t PaletteIndex = 0;
    int32_t Lower = 0;  // values not greater than SplitValue
    int32_t Upper = 0;
};

constexpr uint8_t LeafID = 3;

inline int Component(const TNkColorCell& C, int Channel)
{
    return Channel == 0 ? C.R : Channel == 1 ? C.G : C.B;
}
inline int Weight(const TNkColorCell& C)
{
    return C.Count;
}
inline int Component(const TPixel& P, int Channel)
{
    return Channel == 0 ? P.R : Channel == 1 ? P.G : P.B;
}
inline int Weight(const TPixel&)
{
    return 1;
}

// Round to nearest, halves to even.
int RoundHalfEven(long double V)
{
    const long double f = std::floor(V);
    const long double frac = V - f;
    long long r = (long long)f;
    if (frac > 0.5L || (frac == 0.5L && (r & 1))) ++r;
    return int(r);
}

// Weighted mean and variance of each channel, in 80-bit extended precision. The sums of
// integer terms are exact in 64-bit integers, as they would be in the extended format.
struct TStats {
    long double Mean[3];
    long double Variance[3];
};

template <class Item>
TStats Statistics(const Item* First, const Item* Last)
{
    int64_t w = 0, s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
    for (const Item* it = First; it != Last; ++it) {
        const int64_t wi = Weight(*it);
        w += wi;
        for (int c = 0; c < 3; ++c) {
            const int64_t v = Component(*it, c);
            s1[c] += wi * v;
            s2[c] += wi * v * v;
        }
    }
    TStats s;
    const long double W = (long double)w;
    for (int c = 0; c < 3; ++c) {
        s.Mean[c] = (long double)s1[c] / W;
        s.Variance[c] = (long double)s2[c] / W - s.Mean[c] * s.Mean[c];
    }
    return s;
}

// Largest of 3 x red, 4 x green and 2 x blue variance; ties go to red, then green.
int ChooseChannel(const TStats& S)
{
    int channel = 0;
    long double best = 3 * S.Variance[0];
    if (4 * S.Variance[1] > best) {
        channel = 1;
        best = 4 * S.Variance[1];
    }
    if (2 * S.Variance[2] > best) channel = 2;
    return channel;
}

// The recursive division shared by cells and pixels. Palette entries are numbered in the
// order their non-empty leaves are reached, the upper part of each division first; exactly
// 2^MaxDepth progress calls are made.
template <class Item>
class TDivider {
public:
    TDivider(int AMaxDepth, RGBQUAD* APalette, const TNkProgressProc& AProgress, TNkDivideNode* ANodes)
        : MaxDepth(AMaxDepth), Palette(APalette), Progress(AProgress), Nodes(ANodes)
    {
    }

    // Node is the tree node to write (only when a node table is given).
    void Divide(Item* Start, Item* End, int Depth, int Node)
    {
        if (Start == End) {
            for (int i = 0; i < (1 << (MaxDepth - Depth)); ++i) Progress();
            return;
        }
        const TStats s = Statistics(Start, End);
        if (Depth == MaxDepth) {
            Palette[Count] = RGBQUAD{uint8_t(RoundHalfEven(s.Mean[2])), uint8_t(RoundHalfEven(s.Mean[1])),
                                     uint8_t(RoundHalfEven(s.Mean[0])), 0};
            if constexpr (std::is_same_v<Item, TNkColorCell>)
                for (Item* it = Start; it != End; ++it) it->Count = Count;
            if (Nodes) Nodes[Node] = TNkDivideNode{LeafID, 0, uint8_t(Count), 0, 0};
            ++Count;
            Progress();
            return;
        }
        const int channel = ChooseChannel(s);
        const long double mean = s.Mean[channel];
        if (Nodes) Nodes[Node] = TNkDivideNode{uint8_t(channel), mean, 0, 0, 0};
        Item* middle =
            std::partition(Start, End, [&](const Item& it) { return Component(it, channel) <= mean; });
        int upper = 0, lower = 0;
        if (Nodes) Nodes[Node].Upper = upper = NextNode++;
        Divide(middle, End, Depth + 1, upper);
        if (Nodes) Nodes[Node].Lower = lower = NextNode++;
        Divide(Start, middle, Depth + 1, lower);
    }

    int Count = 0;     // palette entries made
    int NextNode = 1;  // next free node of the table

private:
    int MaxDepth;
    RGBQUAD* Palette;
    const TNkProgressProc& Progress;
    TNkDivideNode* Nodes;
};

// Writes the index Index(pixel) of every pixel of a 24-bit source into 8- or 4-bit rows.
template <class IndexFn>
void MapTrueColor(const TNkDIBInfos& Source, TNkDIBInfos& D, IndexFn Index)
{
    const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
    const size_t srcStride = size_t(RowStride(width, 24));
    const size_t dstStride = size_t(RowStride(width, D.Header.biBitCount));
    const bool eight = D.Header.biBitCount == 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = Source.Bits + size_t(y) * srcStride;
        uint8_t* dst = D.Bits + size_t(y) * dstStride;
        for (int x = 0; x < width; ++x, src += 3) {
            const int index = Index(src);
            if (eight)
                dst[x] = uint8_t(index);
            else
                PutIndex4(dst, x, index);
        }
    }
}

inline int Key565(const uint8_t* BGR)
{
    return ((BGR[2] >> 3) << 11) | ((BGR[1] >> 2) << 5) | (BGR[0] >> 3);
}

// Histogram of 5-6-5 cells, division of the occupied cells, and the lookup table from a
// key to its palette index.
std::vector<uint8_t> BuildCellPalette(const TNkDIBInfos& Source, int MaxDepth, RGBQUAD* Palette, int& Count,
                                      const TNkProgressProc& Progress)
{
    // Sums of the bits below the key; they fit in 32 bits for every image size accepted.
    struct TBin {
        uint32_t R, G, B, Count;
    };
    std::vector<TBin> bins(65536, TBin{0, 0, 0, 0});
    const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
    const size_t stride = size_t(RowStride(width, 24));
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Source.Bits + size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            TBin& b = bins[size_t(Key565(p))];
            b.R += p[2] & 7;
            b.G += p[1] & 3;
            b.B += p[0] & 7;
            ++b.Count;
        }
    }
    std::vector<TNkColorCell> cells;
    for (int key = 0; key < 65536; ++key) {
        const TBin& b = bins[size_t(key)];
        if (b.Count == 0) continue;
        cells.push_back(TNkColorCell{int32_t(b.R / b.Count + (key >> 11) * 8),
                                     int32_t(b.G / b.Count + ((key >> 5) & 63) * 4),
                                     int32_t(b.B / b.Count + (key & 31) * 8), int32_t(b.Count), key});
    }
    TDivider<TNkColorCell> divider(MaxDepth, Palette, Progress, nullptr);
    divider.Divide(cells.data(), cells.data() + cells.size(), 0, 0);
    Count = divider.Count;
    std::vector<uint8_t> lookup(65536, 0);
    for (const TNkColorCell& c : cells) lookup[size_t(c.Key)] = uint8_t(c.Count);
    return lookup;
}

void ReduceLow(const TNkDIBInfos& Source, TNkDIBInfos& Dest, int BitCount, bool UseFMO,
               const TNkProgressProc& Progress, const char* BadType)
{
    if (Source.Header.biBitCount != 24) throw ENkDIBBadDIBType(BadType);
    BuildDestination(Source, Dest, BitCount, UseFMO, [&](TNkDIBInfos& d) {
        RGBQUAD palette[256];
        int count = 0;
        const std::vector<uint8_t> lookup =
            BuildCellPalette(Source, BitCount == 8 ? 8 : 4, palette, count, Progress);
        MapTrueColor(Source, d, [&](const uint8_t* p) { return lookup[size_t(Key565(p))]; });
        SetPaletteEntries(d, palette, count);
    });
}

void ReduceHigh(const TNkDIBInfos& Source, TNkDIBInfos& Dest, int BitCount, bool UseFMO,
                const TNkProgressProc& Progress, const char* BadType, const char* BadDivideID)
{
    if (Source.Header.biBitCount != 24) throw ENkDIBBadDIBType(BadType);
    BuildDestination(Source, Dest, BitCount, UseFMO, [&](TNkDIBInfos& d) {
        const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
        const size_t stride = size_t(RowStride(width, 24));
        RGBQUAD palette[256];
        std::vector<TNkDivideNode> nodes(512);
        int count = 0;
        {
            std::vector<TPixel> pixels(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                std::memcpy(&pixels[size_t(y) * size_t(width)], Source.Bits + size_t(y) * stride,
                            size_t(width) * 3);
            TDivider<TPixel> divider(BitCount == 8 ? 8 : 4, palette, Progress, nodes.data());
            divider.Divide(pixels.data(), pixels.data() + pixels.size(), 0, 0);
            count = divider.Count;
        }
        // Components are whole numbers, so "SplitValue >= c" is "c <= floor(SplitValue)".
        std::vector<int> threshold(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) threshold[i] = int(std::floor(nodes[i].SplitValue));
        MapTrueColor(Source, d, [&](const uint8_t* p) {
            int node = 0;
            for (;;) {
                const TNkDivideNode& n = nodes[size_t(node)];
                if (n.DivideID == LeafID) return int(n.PaletteIndex);
                Assert(n.DivideID < LeafID, BadDivideID);
                node = p[2 - n.DivideID] <= threshold[size_t(node)] ? n.Lower : n.Upper;
            }
        });
        SetPaletteEntries(d, palette, count);
    });
}

}  // namespace

void ConvertTrueColorTo8BitRGBLow(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                  const TNkProgressProc& Progress)
{
    ReduceLow(Source, Dest, 8, UseFMO, Progress, "ConvertTrueColorTo8BitRGBLow: Invalid Bitcount");
}

void ConvertTrueColorTo4BitRGBLow(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                  const TNkProgressProc& Progress)
{
    ReduceLow(Source, Dest, 4, UseFMO, Progress, "ConvertTrueColorTo4BitRGBLow: Invalid Bitcount");
}

void ConvertTrueColorTo8BitRGBHigh(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                   const TNkProgressProc& Progress)
{
    ReduceHigh(Source, Dest, 8, UseFMO, Progress, "ConvertTrueColorTo8BitRGBHigh: Invalid Bitcount",
               "ConvertTrueColorTo8BitRGBHigh: Invalid DivideID");
}

void ConvertTrueColorTo4BitRGBHigh(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                                   const TNkProgressProc& Progress)
{
    ReduceHigh(Source, Dest, 4, UseFMO, Progress, "ConvertTrueColorTo4BitRGBHigh: Invalid Bitcount",
               "ConvertTrueColorTo4BitRGBHigh: Invalid DivideID");
}

void Convert8BitRGBTo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO,
                             const TNkProgressProc& Progress)
{
    if (Source.Header.biBitCount != 8 || Source.Header.biCompression != BI_RGB)
        throw ENkDIBBadDIBType("Convert8BitRGBTo4BitRGB: Invalid Bitcount or Compression");
    BuildDestination(Source, Dest, 4, UseFMO, [&](TNkDIBInfos& d) {
        const int width = Source.Header.biWidth, height = AbsHeight(Source.Header);
        const size_t srcStride = size_t(RowStride(width, 8)), dstStride = size_t(RowStride(width, 4));
        // Every palette slot is a cell, whatever biClrUsed says; the weight is its pixel count.
        std::vector<TNkColorCell> all(256);
        for (int j = 0; j < 256; ++j)
            all[size_t(j)] = TNkColorCell{Source.Palette[j].rgbRed, Source.Palette[j].rgbGreen,
                                          Source.Palette[j].rgbBlue, 0, j};
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = Source.Bits + size_t(y) * srcStride;
            for (int x = 0; x < width; ++x) ++all[src[x]].Count;
        }
        std::vector<TNkColorCell> cells;
        for (const TNkColorCell& c : all)
            if (c.Count > 0) cells.push_back(c);
        RGBQUAD palette[256];
        TDivider<TNkColorCell> divider(4, palette, Progress, nullptr);
        divider.Divide(cells.data(), cells.data() + cells.size(), 0, 0);
        uint8_t table[256] = {};
        for (const TNkColorCell& c : cells) table[c.Key] = uint8_t(c.Count);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = Source.Bits + size_t(y) * srcStride;
            uint8_t* dst = d.Bits + size_t(y) * dstStride;
            for (int x = 0; x < width; ++x) PutIndex4(dst, x, table[src[x]]);
        }
        SetPaletteEntries(d, palette, divider.Count);
    });
}

}  // namespace zintaro
