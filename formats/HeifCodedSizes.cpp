#include "HeifCodedSizes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zintaro {

namespace {

constexpr int NalSps = 33;
// The fields up to the picture size take at most some 140 bytes of an SPS (eight sub-layers,
// every Exp-Golomb code at its longest): the rest of a parameter set is never copied, so a
// long one costs no more than a short one.
constexpr size_t MaxSpsBytes = 256;

uint32_t Be32(const uint8_t* P)
{
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

// Calls Fn(type, body, bodySize) for each box in [Begin, Begin + Size); stops at the first box
// whose length does not fit.
template <class TFn>
void ForEachBox(const uint8_t* Begin, size_t Size, TFn Fn)
{
    size_t at = 0;
    while (Size - at >= 8) {
        uint64_t length = Be32(Begin + at);
        size_t header = 8;
        if (length == 1) {  // 64-bit length after the type
            if (Size - at < 16) return;
            length = uint64_t(Be32(Begin + at + 8)) << 32 | Be32(Begin + at + 12);
            header = 16;
        } else if (length == 0) {  // to the end
            length = Size - at;
        }
        if (length < header || length > Size - at) return;
        Fn(Begin + at + 4, Begin + at + header, size_t(length) - header);
        at += size_t(length);
    }
}

// Bits of an RBSP: the NAL unit's payload with its emulation prevention bytes removed. Reading
// past the end gives zeros and sets Failed.
struct TBitReader {
    std::vector<uint8_t> Bytes;
    size_t Bit = 0;
    bool Failed = false;
    uint32_t Read(int Count)
    {
        uint32_t v = 0;
        for (int i = 0; i < Count; ++i, ++Bit) {
            if (Bit / 8 >= Bytes.size()) {
                Failed = true;
                return 0;
            }
            v = v << 1 | ((Bytes[Bit / 8] >> (7 - Bit % 8)) & 1);
        }
        return v;
    }
    // Exp-Golomb code, at most 32 bits of value.
    uint32_t ReadUe()
    {
        int zeros = 0;
        while (!Failed && Read(1) == 0)
            if (++zeros > 31) {
                Failed = true;
                return 0;
            }
        return uint32_t((uint64_t(1) << zeros) - 1 + Read(zeros));
    }
};

// The picture size of one SPS NAL unit (its two header bytes first); false if unreadable.
bool SpsSize(const uint8_t* Nal, size_t Size, TCodedSize& Out)
{
    if (Size < 3 || ((Nal[0] >> 1) & 0x3F) != NalSps) return false;
    TBitReader r;
    for (size_t i = 2, zeros = 0; i < Size && r.Bytes.size() < MaxSpsBytes; ++i) {
        if (zeros >= 2 && Nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = Nal[i] == 0 ? zeros + 1 : 0;
        r.Bytes.push_back(Nal[i]);
    }
    r.Read(4);  // video parameter set id
    const uint32_t subLayers = r.Read(3);
    r.Read(1);
    r.Read(96);  // general profile, tier, compatibility, constraint flags and level
    bool profile[8] = {}, level[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i) profile[i] = r.Read(1), level[i] = r.Read(1);
    if (subLayers > 0)
        for (uint32_t i = subLayers; i < 8; ++i) r.Read(2);
    for (uint32_t i = 0; i < subLayers; ++i) {
        if (profile[i]) r.Read(88);
        if (level[i]) r.Read(8);
    }
    r.ReadUe();                      // sequence parameter set id
    if (r.ReadUe() == 3) r.Read(1);  // 4:4:4 with separate colour planes flag
    Out.Width = r.ReadUe();
    Out.Height = r.ReadUe();
    return !r.Failed;
}

// The SPS sizes of one hvcC box body.
void HvccSizes(const uint8_t* Body, size_t Size, std::vector<TCodedSize>& Out)
{
    if (Size < 23) return;
    size_t at = 23;
    for (unsigned arrays = Body[22]; arrays > 0; --arrays) {
        if (Size - at < 3) return;
        const bool sps = (Body[at] & 0x3F) == NalSps;
        unsigned count = unsigned(Body[at + 1]) << 8 | Body[at + 2];
        at += 3;
        for (; count > 0; --count) {
            if (Size - at < 2) return;
            const size_t length = size_t(Body[at]) << 8 | Body[at + 1];
            at += 2;
            if (length > Size - at) return;
            TCodedSize size;
            if (sps && SpsSize(Body + at, length, size)) Out.push_back(size);
            at += length;
        }
    }
}

bool IsType(const uint8_t* Type, const char* Name)
{
    return std::memcmp(Type, Name, 4) == 0;
}

// A big-endian field of 0 to 8 bytes at At in [Data, Data + Size), advancing At; false past
// the end.
bool ReadField(const uint8_t* Data, size_t Size, size_t& At, unsigned Bytes, uint64_t& Out)
{
    if (Bytes > 8 || At > Size || Size - At < Bytes) return false;
    Out = 0;
    for (unsigned i = 0; i < Bytes; ++i) Out = Out << 8 | Data[At++];
    return true;
}

// The SPS sizes in the length-prefixed NAL units of File's bytes [Offset, Offset + Length).
// Seen marks the NAL units walked already: a walk that meets one stops there, as the walk
// that went through it first (over a range reaching as far or further) went on from it.
void ScanNalUnits(const uint8_t* File, size_t FileSize, uint64_t Offset, uint64_t Length, unsigned LengthSize,
                  std::vector<bool>& Seen, std::vector<TCodedSize>& Out)
{
    if (Offset >= FileSize) return;
    if (Length == 0 || Length > FileSize - Offset) Length = FileSize - Offset;
    const uint8_t* data = File + Offset;
    size_t at = 0;
    uint64_t nal = 0;
    while (!Seen[size_t(Offset) + at]) {
        Seen[size_t(Offset) + at] = true;
        if (!ReadField(data, size_t(Length), at, LengthSize, nal) || nal == 0 || nal > Length - at) return;
        TCodedSize size;
        if (SpsSize(data + at, size_t(nal), size)) Out.push_back(size);
        at += size_t(nal);
        if (at >= Length) return;
    }
}

// Where iloc puts an item's bytes: its extents, offsets in the file (method 0) or in the idat
// box (method 1).
struct TItemLocation {
    uint64_t Id = 0;
    unsigned Method = 0;
    std::vector<std::pair<uint64_t, uint64_t>> Extents;  // offset, length (0: to the end)
};

std::vector<TItemLocation> ReadIloc(const uint8_t* Iloc, size_t Size)
{
    std::vector<TItemLocation> items;
    if (Size < 8) return items;
    const unsigned version = Iloc[0];
    if (version > 2) return items;
    const unsigned offsetSize = Iloc[4] >> 4, lengthSize = Iloc[4] & 15, baseSize = Iloc[5] >> 4;
    const unsigned indexSize = version > 0 ? Iloc[5] & 15 : 0;
    size_t at = 6;
    uint64_t count = 0;
    if (!ReadField(Iloc, Size, at, version < 2 ? 2 : 4, count)) return items;
    for (; count > 0; --count) {
        TItemLocation item;
        uint64_t method = 0, reference, base, extents;
        if (!ReadField(Iloc, Size, at, version < 2 ? 2 : 4, item.Id)) return items;
        if (version > 0 && !ReadField(Iloc, Size, at, 2, method)) return items;
        if (!ReadField(Iloc, Size, at, 2, reference) || !ReadField(Iloc, Size, at, baseSize, base) ||
            !ReadField(Iloc, Size, at, 2, extents))
            return items;
        item.Method = unsigned(method & 15);
        // Extents of no bytes in the box are all the same one (the base, to the end).
        if (indexSize + offsetSize + lengthSize == 0 && extents > 1) extents = 1;
        for (; extents > 0; --extents) {
            uint64_t index, offset, length;
            if (!ReadField(Iloc, Size, at, indexSize, index) ||
                !ReadField(Iloc, Size, at, offsetSize, offset) ||
                !ReadField(Iloc, Size, at, lengthSize, length))
                return items;
            if (base <= UINT64_MAX - offset) item.Extents.push_back({base + offset, length});
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The item IDs of type Type listed in iinf.
std::vector<uint64_t> ItemsOfType(const uint8_t* Iinf, size_t Size, const char* Type)
{
    std::vector<uint64_t> ids;
    if (Size < 4) return ids;
    const size_t entries = Iinf[0] == 0 ? 6 : 8;  // after the entry count (16 or 32 bits)
    if (Size < entries) return ids;
    ForEachBox(Iinf + entries, Size - entries,
               [&](const uint8_t* BoxType, const uint8_t* Infe, size_t InfeSize) {
                   if (!IsType(BoxType, "infe") || InfeSize < 4 || Infe[0] < 2) return;
                   size_t at = 4;
                   uint64_t id, protection, type;
                   if (ReadField(Infe, InfeSize, at, Infe[0] == 2 ? 2 : 4, id) &&
                       ReadField(Infe, InfeSize, at, 2, protection) &&
                       ReadField(Infe, InfeSize, at, 4, type) && IsType(Infe + at - 4, Type))
                       ids.push_back(id);
               });
    return ids;
}

}  // namespace

std::vector<TCodedSize> HevcCodedSizes(const uint8_t* Data, size_t Size)
{
    std::vector<TCodedSize> sizes;
    std::vector<std::pair<uint64_t, uint64_t>> extents;  // begin, end in the file
    unsigned lengthSize = 0;  // of the NAL unit lengths in the coded data; 0 while no hvcC is seen
    ForEachBox(Data, Size, [&](const uint8_t* Type, const uint8_t* Meta, size_t MetaSize) {
        if (!IsType(Type, "meta") || MetaSize < 4) return;
        ForEachBox(Meta + 4, MetaSize - 4, [&](const uint8_t* Type, const uint8_t* Iprp, size_t IprpSize) {
            if (!IsType(Type, "iprp")) return;
            ForEachBox(Iprp, IprpSize, [&](const uint8_t* Type, const uint8_t* Ipco, size_t IpcoSize) {
                if (!IsType(Type, "ipco")) return;
                ForEachBox(Ipco, IpcoSize, [&](const uint8_t* Type, const uint8_t* Body, size_t BodySize) {
                    if (!IsType(Type, "hvcC")) return;
                    if (BodySize > 21 && lengthSize == 0) lengthSize = (Body[21] & 3) + 1u;
                    HvccSizes(Body, BodySize, sizes);
                });
            });
        });
        // The decoder also takes parameter sets that come with the coded data itself: the
        // extents of every item iloc places in the file itself (construction method 0).
        if (lengthSize == 0) return;
        ForEachBox(Meta + 4, MetaSize - 4, [&](const uint8_t* Type, const uint8_t* Iloc, size_t IlocSize) {
            if (!IsType(Type, "iloc")) return;
            for (const TItemLocation& item : ReadIloc(Iloc, IlocSize))
                if (item.Method == 0)
                    for (const auto& [offset, length] : item.Extents)
                        if (offset < Size)
                            extents.push_back(
                                {offset, length == 0 || length > Size - offset ? Size : offset + length});
        });
    });
    // Extents may overlap, many items may name the same bytes: each NAL unit is read once,
    // the extents reaching furthest walked first, so the work is bounded by the file's bytes.
    std::sort(extents.begin(), extents.end(),
              [](const auto& A, const auto& B) { return A.second > B.second; });
    std::vector<bool> seen(extents.empty() ? 0 : Size);
    for (const auto& [begin, end] : extents)
        ScanNalUnits(Data, Size, begin, end - begin, lengthSize, seen, sizes);
    return sizes;
}

TDeclaredSizes DeclaredSizes(const uint8_t* Data, size_t Size)
{
    TDeclaredSizes sizes;
    ForEachBox(Data, Size, [&](const uint8_t* Type, const uint8_t* Meta, size_t MetaSize) {
        if (!IsType(Type, "meta") || MetaSize < 4) return;
        std::vector<uint64_t> grids;
        std::vector<TItemLocation> locations;
        const uint8_t* idat = nullptr;
        size_t idatSize = 0;
        ForEachBox(Meta + 4, MetaSize - 4, [&](const uint8_t* Type, const uint8_t* Body, size_t BodySize) {
            if (IsType(Type, "iinf")) grids = ItemsOfType(Body, BodySize, "grid");
            if (IsType(Type, "iloc")) locations = ReadIloc(Body, BodySize);
            if (IsType(Type, "idat")) idat = Body, idatSize = BodySize;
            if (!IsType(Type, "iprp")) return;
            ForEachBox(Body, BodySize, [&](const uint8_t* Type, const uint8_t* Ipco, size_t IpcoSize) {
                if (!IsType(Type, "ipco")) return;
                ForEachBox(Ipco, IpcoSize, [&](const uint8_t* Type, const uint8_t* Ispe, size_t IspeSize) {
                    if (IsType(Type, "ispe") && IspeSize >= 12)
                        sizes.Images.push_back({Be32(Ispe + 4), Be32(Ispe + 8)});
                });
            });
        });
        // A grid's descriptor: version, flags (bit 0: 32-bit sizes), rows and columns less
        // one, output width and height.
        for (const TItemLocation& item : locations) {
            if (std::find(grids.begin(), grids.end(), item.Id) == grids.end() || item.Extents.empty())
                continue;
            const uint8_t* base = item.Method == 0 ? Data : item.Method == 1 ? idat : nullptr;
            const size_t baseSize = item.Method == 0 ? Size : idatSize;
            const auto [offset, length] = item.Extents[0];
            if (!base || offset > baseSize || (length != 0 && length < 8)) continue;
            const size_t available = length == 0 ? baseSize - size_t(offset)
                                                 : size_t(std::min<uint64_t>(length, baseSize - offset));
            const uint8_t* d = base + offset;
            if (available < 4) continue;
            const unsigned bytes = d[1] & 1 ? 4 : 2;
            size_t at = 4;
            uint64_t w, h;
            if (ReadField(d, available, at, bytes, w) && ReadField(d, available, at, bytes, h))
                sizes.Grids.push_back({uint32_t(w), uint32_t(h)});
        }
    });
    return sizes;
}

}  // namespace zintaro
