// Feeds arbitrary run-length data to both DIB decoders. Byte 0 picks the decoder (bit 0:
// 4 bits, else 8) and the row order (bit 1: top-down); bytes 1-2 give the width and byte 3
// the height; the rest is the encoded data, in a buffer of exactly its size so that any
// read past it is caught. A successful decode is re-encoded and must decode to the same
// pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NkDIB.h"

using namespace zintaro;

namespace {

struct TOwned {
    TNkDIBInfos Infos{};
    ~TOwned()
    {
        if (Infos.Bits) ReleaseMemory(Infos.MappingHandle, Infos.Bits, false);
    }
};

bool Decode(int Bits, const TNkDIBInfos& Source, TOwned& Out)
{
    try {
        if (Bits == 8)
            Convert8BitRLETo8BitRGB(Source, Out.Infos, false);
        else
            Convert4BitRLETo4BitRGB(Source, Out.Infos, false);
        return true;
    } catch (const ENkDIBError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 4) return 0;
    const int bits = Data[0] & 1 ? 4 : 8;
    const int width = 1 + (Data[1] | Data[2] << 8) % 600;
    const int height = (1 + Data[3] % 100) * (Data[0] & 2 ? -1 : 1);
    std::vector<uint8_t> rle(Data + 4, Data + Size);

    TNkDIBInfos source{};
    source.Header.biSize = 40;
    source.Header.biWidth = width;
    source.Header.biHeight = height;
    source.Header.biPlanes = 1;
    source.Header.biBitCount = uint16_t(bits);
    source.Header.biCompression = bits == 8 ? BI_RLE8 : BI_RLE4;
    source.Bits = rle.data();
    source.BitsSize = int32_t(rle.size());

    TOwned decoded;
    if (!Decode(bits, source, decoded)) return 0;
    const int stride = ((width * bits + 31) / 32) * 4;
    if (decoded.Infos.BitsSize != stride * std::abs(height)) std::abort();

    TOwned encoded, again;
    try {
        if (bits == 8)
            Convert8BitRGBTo8BitRLE(decoded.Infos, encoded.Infos, false);
        else
            Convert4BitRGBTo4BitRLE(decoded.Infos, encoded.Infos, false);
    } catch (const ENkDIBCompressionFailed&) {
        return 0;
    }
    if (!Decode(bits, encoded.Infos, again)) std::abort();
    // The encoder writes the bottom row first: a top-down image comes back in reverse row order.
    for (int y = 0; y < std::abs(height); ++y) {
        const int back = height < 0 ? std::abs(height) - 1 - y : y;
        // Only the pixels count: a 4-bit row may carry a nibble past an odd width.
        const size_t bytes = bits == 8 ? size_t(width) : size_t(width / 2);
        if (std::memcmp(decoded.Infos.Bits + size_t(y) * stride, again.Infos.Bits + size_t(back) * stride,
                        bytes) != 0)
            std::abort();
        if (bits == 4 && (width & 1) &&
            (decoded.Infos.Bits[size_t(y) * stride + width / 2] >> 4) !=
                (again.Infos.Bits[size_t(back) * stride + width / 2] >> 4))
            std::abort();
    }
    return 0;
}
