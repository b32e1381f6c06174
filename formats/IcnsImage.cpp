#include "IcnsImage.h"

#include <cstring>
#include <map>
#include <string>

#include "SysUtils.h"
#include "Translate.h"

namespace zintaro {

namespace {

[[noreturn]] void InvalidIcns(const char* Detail)
{
    throw EInvalidGraphic(std::string(Tr("icns イメージが不正です")) + " (" + Detail + ")");
}

uint32_t Be(const uint8_t* P)
{
    return uint32_t(P[0]) << 24 | P[1] << 16 | P[2] << 8 | P[3];
}

struct TChunk {
    const uint8_t* Data;
    size_t Size;
};

// The packed types: their side, their mask's type, and the zero bytes before the channels.
struct TPacked {
    const char* Type;
    int Side;
    const char* Mask;
    size_t Skip;
};
constexpr TPacked PackedTypes[] = {
    {"is32", 16, "s8mk", 0}, {"il32", 32, "l8mk", 0}, {"ih32", 48, "h8mk", 0}, {"it32", 128, "t8mk", 4}};
// ARGB types: "ARGB", then the four channels packed one after the other.
constexpr std::pair<const char*, int> ArgbTypes[] = {{"ic04", 16}, {"ic05", 32}};

// Undoes the run-length code of Channels planes of Count bytes each from Data. Out receives
// pixel p of plane c at Out[p * Step + c]. False when the code runs short or over.
bool Unpack(const uint8_t* Data, size_t Size, int Channels, size_t Count, uint8_t* Out, int Step)
{
    size_t At = 0;
    for (int c = 0; c < Channels; ++c) {
        size_t Done = 0;
        while (Done < Count) {
            if (At >= Size) return false;
            const uint8_t B = Data[At++];
            if (B < 0x80) {
                const size_t N = size_t(B) + 1;
                if (N > Count - Done || N > Size - At) return false;
                for (size_t k = 0; k < N; ++k) Out[(Done + k) * Step + c] = Data[At + k];
                At += N;
                Done += N;
            } else {
                const size_t N = size_t(B) - 0x80 + 3;
                if (N > Count - Done || At >= Size) return false;
                for (size_t k = 0; k < N; ++k) Out[(Done + k) * Step + c] = Data[At];
                ++At;
                Done += N;
            }
        }
    }
    return true;
}

// Side x Side pixels of 4 bytes (blue, green, red, alpha) into Target and Mask.
void Deliver(const std::vector<uint8_t>& Pixels, int Side, TBitmap& Target, TBitmap& Mask)
{
    Target.SetPixelFormat(pf24bit);
    Target.SetSize(Side, Side);
    bool Clear = false;
    for (int y = 0; y < Side; ++y) {
        auto* Row = static_cast<uint8_t*>(Target.ScanLine(y));
        const uint8_t* P = Pixels.data() + size_t(y) * Side * 4;
        for (int x = 0; x < Side; ++x, P += 4) {
            std::memcpy(Row + 3 * x, P, 3);
            Clear |= P[3] != 255;
        }
    }
    if (!Clear) return;
    TDecodedGraphic::MakeMask(Mask, Side, Side);
    for (int y = 0; y < Side; ++y) {
        auto* Row = static_cast<uint8_t*>(Mask.ScanLine(y));
        for (int x = 0; x < Side; ++x) Row[x] = uint8_t(255 - Pixels[(size_t(y) * Side + x) * 4 + 3]);
    }
}

}  // namespace

void TIcnsImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    if (Data.size() < 8 || std::memcmp(Data.data(), "icns", 4) != 0) InvalidIcns(Tr("ヘッダーが不正です"));
    const uint32_t Length = Be(Data.data() + 4);
    if (Length < 8 || Length > Data.size()) InvalidIcns(Tr("長さが不正です"));
    std::map<std::string, TChunk> Chunks;
    for (size_t At = 8; At < Length;) {
        if (Length - At < 8) InvalidIcns(Tr("データが途中で終わっています"));
        const uint32_t Size = Be(Data.data() + At + 4);
        if (Size < 8 || Size > Length - At) InvalidIcns(Tr("チャンクの長さが不正です"));
        Chunks.emplace(std::string(reinterpret_cast<const char*>(Data.data() + At), 4),
                       TChunk{Data.data() + At + 8, Size - 8});
        At += Size;
    }
    // The largest image: PNG data of any type (its header gives its size), then the packed
    // and ARGB types by their fixed sides.
    const TChunk* Png = nullptr;
    int64_t PngPixels = 0, Side = 0;
    std::string Packed;
    for (const auto& [Type, C] : Chunks) {
        if (IsPngData(C.Data, C.Size) && C.Size >= 24) {
            // 31 bits each at most, as PNG allows, so that the product cannot overflow.
            const int64_t Pixels =
                int64_t(Be(C.Data + 16) & 0x7FFFFFFF) * int64_t(Be(C.Data + 20) & 0x7FFFFFFF);
            if (Pixels > PngPixels) PngPixels = Pixels, Png = &C;
        }
    }
    for (const TPacked& P : PackedTypes)
        if (Chunks.count(P.Type) && !IsPngData(Chunks[P.Type].Data, Chunks[P.Type].Size) && P.Side > Side)
            Side = P.Side, Packed = P.Type;
    for (const auto& [Type, S] : ArgbTypes)
        if (Chunks.count(Type) && Chunks[Type].Size >= 4 && std::memcmp(Chunks[Type].Data, "ARGB", 4) == 0 &&
            S > Side)
            Side = S, Packed = Type;
    if (Png && PngPixels >= Side * Side) {
        DecodeEmbeddedPng(Png->Data, Png->Size, Target, Mask);
        return;
    }
    if (Packed.empty()) InvalidIcns(Tr("読めるイメージがありません"));

    const size_t Count = size_t(Side) * size_t(Side);
    std::vector<uint8_t> Pixels(Count * 4, 255);
    const TChunk& C = Chunks[Packed];
    if (Packed == "ic04" || Packed == "ic05") {
        // Alpha, red, green, blue planes; the pixels hold blue, green, red, alpha.
        std::vector<uint8_t> Argb(Count * 4);
        if (!Unpack(C.Data + 4, C.Size - 4, 4, Count, Argb.data(), 4))
            InvalidIcns(Tr("圧縮データが不正です"));
        for (size_t i = 0; i < Count; ++i) {
            Pixels[4 * i] = Argb[4 * i + 3], Pixels[4 * i + 1] = Argb[4 * i + 2];
            Pixels[4 * i + 2] = Argb[4 * i + 1], Pixels[4 * i + 3] = Argb[4 * i];
        }
    } else {
        const TPacked* P = nullptr;
        for (const TPacked& T : PackedTypes)
            if (Packed == T.Type) P = &T;
        // Red, green and blue planes, packed, or as they are when exactly that long.
        std::vector<uint8_t> Rgb(Count * 3);
        if (C.Size == Count * 3) {
            for (size_t i = 0; i < Count; ++i)
                for (int c = 0; c < 3; ++c) Rgb[3 * i + c] = C.Data[c * Count + i];
        } else if (C.Size < P->Skip || !Unpack(C.Data + P->Skip, C.Size - P->Skip, 3, Count, Rgb.data(), 3)) {
            InvalidIcns(Tr("圧縮データが不正です"));
        }
        for (size_t i = 0; i < Count; ++i)
            for (int c = 0; c < 3; ++c) Pixels[4 * i + c] = Rgb[3 * i + 2 - c];
        auto M = Chunks.find(P->Mask);
        if (M != Chunks.end()) {
            if (M->second.Size != Count) InvalidIcns(Tr("マスクの長さが不正です"));
            for (size_t i = 0; i < Count; ++i) Pixels[4 * i + 3] = M->second.Data[i];
        }
    }
    Deliver(Pixels, int(Side), Target, Mask);
}

}  // namespace zintaro
