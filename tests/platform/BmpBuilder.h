// Builds BMP files byte by byte for the tests, so every header kind and every damage can be
// made without fixture files.
#pragma once

#include <cstdint>
#include <vector>

namespace bmptest {

struct BmpSpec {
    bool FileHeader = true;
    uint32_t HeaderSize = 40;  // 12, 40, 52, 56, 64 (OS/2), 108, 124
    int32_t Width = 1, Height = 1;
    uint16_t Planes = 1, BitCount = 24;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    uint32_t ClrUsed = 0;
    std::vector<uint32_t> Masks;  // after a 40-byte header, or inside larger ones
    std::vector<uint8_t> Colors;  // colour table bytes as stored (4 or 3 per entry)
    std::vector<uint8_t> Gap;     // bytes between the table and the pixels
    std::vector<uint8_t> Pixels;  // pixel data as stored
    int64_t OffBits = -1;         // -1: computed
};

inline void Put(std::vector<uint8_t>& Out, uint32_t V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) Out.push_back(uint8_t(V >> (8 * i)));
}

inline std::vector<uint8_t> Build(const BmpSpec& S)
{
    std::vector<uint8_t> h;
    Put(h, S.HeaderSize, 4);
    if (S.HeaderSize == 12) {
        Put(h, uint16_t(S.Width), 2);
        Put(h, uint16_t(S.Height), 2);
        Put(h, S.Planes, 2);
        Put(h, S.BitCount, 2);
    } else {
        Put(h, uint32_t(S.Width), 4);
        Put(h, uint32_t(S.Height), 4);
        Put(h, S.Planes, 2);
        Put(h, S.BitCount, 2);
        Put(h, S.Compression, 4);
        Put(h, S.SizeImage, 4);
        Put(h, 2835, 4);
        Put(h, 2835, 4);
        Put(h, S.ClrUsed, 4);
        Put(h, 0, 4);
        size_t masks = 0;
        for (; S.HeaderSize > 40 && masks < S.Masks.size() && h.size() + 4 <= S.HeaderSize; ++masks)
            Put(h, S.Masks[masks], 4);
        h.resize(S.HeaderSize, 0);
        if (S.HeaderSize == 40)
            for (uint32_t m : S.Masks) Put(h, m, 4);
    }
    h.insert(h.end(), S.Colors.begin(), S.Colors.end());
    h.insert(h.end(), S.Gap.begin(), S.Gap.end());
    std::vector<uint8_t> out;
    if (S.FileHeader) {
        const uint32_t off = S.OffBits >= 0 ? uint32_t(S.OffBits) : uint32_t(14 + h.size());
        out = {'B', 'M'};
        Put(out, uint32_t(14 + h.size() + S.Pixels.size()), 4);
        Put(out, 0, 4);
        Put(out, off, 4);
    }
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), S.Pixels.begin(), S.Pixels.end());
    return out;
}

// A colour table of N entries (B, G, R, 0) with entry i = (i*3, i*5, i*7) mod 256.
inline std::vector<uint8_t> Table(int N, int EntrySize = 4)
{
    std::vector<uint8_t> t;
    for (int i = 0; i < N; ++i) {
        t.push_back(uint8_t(i * 3));
        t.push_back(uint8_t(i * 5));
        t.push_back(uint8_t(i * 7));
        if (EntrySize == 4) t.push_back(0);
    }
    return t;
}

}  // namespace bmptest
