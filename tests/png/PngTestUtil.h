// Helpers for the PNG tests: files, hand-built PNG data, and a load through TGLDPNG.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GLDPNG.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string SuitePath(const std::string& Name)
{
    return std::string(ZINTARO_PNGSUITE) + "/" + Name;
}

inline void PutLong(Bytes& B, uint32_t V)
{
    for (int s = 24; s >= 0; s -= 8) B.push_back(uint8_t(V >> s));
}

// One chunk with its length and a correct CRC.
inline Bytes Chunk(const std::string& Type, const Bytes& Data)
{
    Bytes B;
    PutLong(B, uint32_t(Data.size()));
    B.insert(B.end(), Type.begin(), Type.end());
    B.insert(B.end(), Data.begin(), Data.end());
    uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Type.data()), 4);
    Crc = crc32(Crc, Data.data(), uInt(Data.size()));
    PutLong(B, uint32_t(Crc));
    return B;
}

inline Bytes Ihdr(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColorType, uint8_t Interlace = 0,
                  uint8_t Compression = 0, uint8_t Filter = 0)
{
    Bytes D;
    PutLong(D, W);
    PutLong(D, H);
    D.insert(D.end(), {Depth, ColorType, Compression, Filter, Interlace});
    return Chunk("IHDR", D);
}

inline Bytes Compress(const Bytes& Raw, int Level = 6)
{
    uLongf Size = compressBound(uLong(Raw.size()));
    Bytes Out(Size);
    compress2(Out.data(), &Size, Raw.data(), uLong(Raw.size()), Level);
    Out.resize(Size);
    return Out;
}

inline const Bytes Signature = {137, 80, 78, 71, 13, 10, 26, 10};

// Signature + the given chunks.
inline Bytes Png(std::initializer_list<Bytes> Chunks)
{
    Bytes B = Signature;
    for (const Bytes& C : Chunks) B.insert(B.end(), C.begin(), C.end());
    return B;
}

inline zintaro::TMemoryStream* FillStream(zintaro::TMemoryStream& S, const Bytes& Data)
{
    S.Clear();
    if (!Data.empty()) S.Write(Data.data(), int64_t(Data.size()));
    S.SetPosition(0);
    return &S;
}

// Loads Data into Png from a memory stream.
inline void Load(zintaro::TGLDPNG& Png, const Bytes& Data)
{
    zintaro::TMemoryStream S;
    Png.LoadFromStream(FillStream(S, Data));
}

// The message of the exception a load raises, or "" when it loads.
inline std::string LoadError(zintaro::TGLDPNG& Png, const Bytes& Data)
{
    try {
        Load(Png, Data);
    } catch (const zintaro::Exception& E) {
        return E.Message();
    }
    return "";
}

// Decodes started while it lives use Engine.
struct UseInflateEngine {
    explicit UseInflateEngine(zintaro::TInflateEngine Engine) : Was(zintaro::GetInflateEngine())
    {
        zintaro::SetInflateEngine(Engine);
    }
    ~UseInflateEngine() { zintaro::SetInflateEngine(Was); }
    zintaro::TInflateEngine Was;
};

// Decodes started while it lives hand their rows to the row worker from Bytes of image data
// on (0: every decode that ISA-L reads, also on one processor).
struct UseRowWorkerThreshold {
    explicit UseRowWorkerThreshold(int64_t Bytes) : Was(zintaro::GetRowWorkerThreshold())
    {
        zintaro::SetRowWorkerThreshold(Bytes);
    }
    ~UseRowWorkerThreshold() { zintaro::SetRowWorkerThreshold(Was); }
    int64_t Was;
};

inline const uint8_t* Row(zintaro::TBitmap* B, int Y)
{
    return static_cast<const uint8_t*>(B->ScanLine(Y));
}

// Pixel value (index or grey level) at X of a 1-, 4- or 8-bit row.
inline int IndexAt(const uint8_t* Row, int X, int Bits)
{
    switch (Bits) {
        case 1:
            return (Row[X >> 3] >> (7 - (X & 7))) & 1;
        case 4:
            return (X & 1) ? Row[X >> 1] & 15 : Row[X >> 1] >> 4;
        default:
            return Row[X];
    }
}

inline std::vector<zintaro::PALETTEENTRY> PaletteOf(zintaro::TBitmap* B)
{
    std::vector<zintaro::PALETTEENTRY> E(256);
    uint32_t N = B->GetPalette() ? zintaro::GetPaletteEntries(B->GetPalette(), 0, 256, E.data()) : 0;
    E.resize(N);
    return E;
}

}  // namespace pngtest
