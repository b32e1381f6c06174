/*
 * Builds an .icns file in memory from square BGRA images. The images are first indexed by size,
 * which also rejects unknown and repeated sizes; the packed colour and mask chunks then go into a
 * body, followed by the PNG chunks. The body is wrapped last, because the file itself is a chunk
 * whose length covers everything inside.
 */
#include "IcnsFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "SysUtils.h"

namespace zintaro {

namespace {

void PutBE(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(uint8_t(Value >> Shift));
}

// The length field counts its own 8-byte header, so a 256-byte mask is written with length 264.
// Type must have at least four characters.
void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data)
{
    Out.insert(Out.end(), Type, Type + 4);
    PutBE(Out, uint32_t(8 + Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
}

struct TPngType {
    const char* Type;
    int Size;
};
// In the order Apple's own tool writes them.
constexpr TPngType PngTypes[] = {{"icp4", 16},   {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
                                 {"ic10", 1024}, {"ic11", 32}, {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};

}  // namespace

// Step is the distance between samples, so one channel is read straight from interleaved pixels.
// For example, 5 5 5 5 7 8 becomes 81 05 01 07 08 in hex.
std::vector<uint8_t> IcnsPackChannel(const uint8_t* Bytes, size_t Count, size_t Step)
{
    std::vector<uint8_t> Out;
    auto At = [&](size_t i) { return Bytes[i * Step]; };
    size_t i = 0;
    while (i < Count) {
        // A run stops at 130 because 0x80 + 127 is the largest control byte.
        size_t Run = 1;
        while (i + Run < Count && Run < 130 && At(i + Run) == At(i)) ++Run;
        if (Run >= 3) {
            Out.push_back(uint8_t(0x80 + Run - 3));
            Out.push_back(At(i));
            i += Run;
            continue;
        }
        // Bytes as they are, up to the next run of three.
        size_t End = i;
        // No run of three starts at i, so End advances at least once and the count byte below
        // cannot wrap.
        while (End < Count && End - i < 128 &&
               !(End + 2 < Count && At(End) == At(End + 1) && At(End) == At(End + 2)))
            ++End;
        Out.push_back(uint8_t(End - i - 1));
        for (size_t k = i; k < End; ++k) Out.push_back(At(k));
        i = End;
    }
    return Out;
}

std::vector<uint8_t> IcnsFileBytes(const std::vector<TIconImage>& Images)
{
    // Holds pointers into Images, which must outlive the map.
    std::map<int, const TIconImage*> BySize;
    for (const TIconImage& Image : Images) {
        if (std::find(std::begin(IcnsSizes), std::end(IcnsSizes), Image.Size) == std::end(IcnsSizes) ||
            !BySize.emplace(Image.Size, &Image).second)
            throw EInvalidGraphic("IcnsFileBytes: Invalid Size");
    }
    std::vector<uint8_t> Body;
    for (const auto& [Size, Packed, Mask] :
         {std::tuple{16, "is32", "s8mk"}, std::tuple{32, "il32", "l8mk"}}) {
        auto It = BySize.find(Size);
        if (It == BySize.end()) continue;
        const uint8_t* P = It->second->Pixels.data();
        const size_t N = size_t(Size) * Size;
        std::vector<uint8_t> Rgb;
        // Each plane is packed separately, so no run crosses from one colour to the next.
        for (int Channel : {2, 1, 0}) {  // red, green, blue planes one after the other
            const std::vector<uint8_t> Plane = IcnsPackChannel(P + Channel, N, 4);
            Rgb.insert(Rgb.end(), Plane.begin(), Plane.end());
        }
        PutChunk(Body, Packed, Rgb);
        std::vector<uint8_t> Alpha(N);
        for (size_t i = 0; i < N; ++i) Alpha[i] = P[4 * i + 3];
        PutChunk(Body, Mask, Alpha);
    }
    std::map<int, std::vector<uint8_t>> Pngs;
    for (const TPngType& T : PngTypes) {
        auto It = BySize.find(T.Size);
        if (It == BySize.end()) continue;
        auto Png = Pngs.find(T.Size);
        if (Png == Pngs.end()) Png = Pngs.emplace(T.Size, IconPngBytes(*It->second)).first;
        PutChunk(Body, T.Type, Png->second);
    }
    std::vector<uint8_t> Out;
    PutChunk(Out, "icns", Body);
    return Out;
}

}  // namespace zintaro
