// Building DIBs and raw storage records for the DIB library's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "NkDIB.h"

namespace zintaro::test {

inline int Stride(int Width, int Bits)
{
    return ((Width * Bits + 31) / 32) * 4;
}

// A DIB of Width x Height (negative: top-down) and Bits bits per pixel, all pixels 0.
inline std::unique_ptr<TNkDIB> MakeDIB(int Width, int Height, int Bits)
{
    auto dib = std::make_unique<TNkDIB>();
    dib->SetBitCount(Bits);
    dib->SetWidth(Width);
    dib->SetHeight(Height);
    return dib;
}

inline TNkDIBInfos& InfosOf(TNkDIB& Dib)
{
    return Dib.InternalDIB->DIBInfos;
}

// Row Y in memory order.
inline uint8_t* RowOf(TNkDIB& Dib, int Y)
{
    TNkDIBInfos& i = InfosOf(Dib);
    return i.Bits + size_t(Y) * size_t(Stride(i.Header.biWidth, i.Header.biBitCount));
}

inline void SetRGB(TNkDIB& Dib, int X, int Y, uint8_t R, uint8_t G, uint8_t B)
{
    uint8_t* p = RowOf(Dib, Y) + 3 * X;
    p[0] = B;
    p[1] = G;
    p[2] = R;
}

inline void FillRGB(TNkDIB& Dib, uint8_t R, uint8_t G, uint8_t B)
{
    for (int y = 0; y < Dib.GetHeight(); ++y)
        for (int x = 0; x < Dib.GetWidth(); ++x) SetRGB(Dib, x, y, R, G, B);
}

// A storage record over caller-owned bytes (exactly Data's size, so any read past the
// end is caught by the address sanitizer).
struct TRawDIB {
    TNkDIBInfos Infos{};
    std::vector<uint8_t> Data;

    TRawDIB(int Width, int Height, int Bits, uint32_t Compression, std::vector<uint8_t> Bytes)
        : Data(std::move(Bytes))
    {
        BITMAPINFOHEADER& h = Infos.Header;
        h.biSize = 40;
        h.biWidth = Width;
        h.biHeight = Height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(Bits);
        h.biCompression = Compression;
        h.biClrUsed = uint32_t(NumColors(Bits));
        Infos.Bits = Data.data();
        Infos.BitsSize = int32_t(Data.size());
    }
};

// Owns a conversion result on the heap and releases it.
struct TResult {
    TNkDIBInfos Infos{};
    ~TResult()
    {
        if (Infos.Bits) ReleaseMemory(Infos.MappingHandle, Infos.Bits, false);
    }
    std::vector<uint8_t> Bytes() const
    {
        return std::vector<uint8_t>(Infos.Bits, Infos.Bits + Infos.BitsSize);
    }
    const uint8_t* Row(int Y) const
    {
        return Infos.Bits + size_t(Y) * size_t(Stride(Infos.Header.biWidth, Infos.Header.biBitCount));
    }
};

}  // namespace zintaro::test
