/*
 * Finds one section of an ELF file by name and returns its bytes. ReadElfSection reads the file
 * header, follows it to the section table and the section that holds the names, then walks the
 * table until a name matches. The helper class does the seeking and hides the different 32-bit and
 * 64-bit layouts of a table entry. Offsets and sizes taken from the file are checked against its
 * length before use, and a failed check gives an empty result.
 */
#include "ExeSections.h"

#include <cstring>

namespace zintaro {

namespace {

uint16_t Get16(const uint8_t* P)
{
    return uint16_t(P[0] | P[1] << 8);
}

uint32_t Get32(const uint8_t* P)
{
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

uint64_t Get64(const uint8_t* P)
{
    return uint64_t(Get32(P)) | uint64_t(Get32(P + 4)) << 32;
}

struct TSection {
    uint32_t Name;
    uint32_t Type;
    uint64_t Offset, Size;
    uint32_t Link;
};

constexpr uint32_t SHT_NOBITS = 8;
constexpr uint16_t SHN_XINDEX = 0xFFFF;
// More sections than any executable of ours has; stops absurd tables early.
constexpr uint64_t MaxSections = 1 << 20;

class TElfReader {
public:
    TElfReader(TStream& Stream, bool Is64) : FStream(Stream), FIs64(Is64) { FFileSize = Stream.GetSize(); }

    // Compares by subtraction because Offset + Size could wrap round. In a 1000-byte file, offset
    // 900 takes a size of 100 but not 101.
    bool Fits(uint64_t Offset, uint64_t Size) const
    {
        return Offset <= uint64_t(FFileSize) && Size <= uint64_t(FFileSize) - Offset;
    }
    void ReadAt(uint64_t Offset, void* Buffer, size_t Size)
    {
        FStream.SetPosition(int64_t(Offset));
        FStream.ReadBuffer(Buffer, int64_t(Size));
    }
    size_t HeaderSize() const { return FIs64 ? 64 : 40; }
    TSection SectionAt(uint64_t Offset)
    {
        uint8_t H[64];
        ReadAt(Offset, H, HeaderSize());
        if (FIs64) return {Get32(H), Get32(H + 4), Get64(H + 24), Get64(H + 32), Get32(H + 40)};
        return {Get32(H), Get32(H + 4), Get32(H + 16), Get32(H + 20), Get32(H + 24)};
    }

private:
    TStream& FStream;
    bool FIs64;
    int64_t FFileSize;
};

}  // namespace

std::vector<uint8_t> ReadElfSection(TStream& Stream, const std::string& Wanted, uint64_t MaxSize)
{
    uint8_t Ident[64] = {};
    if (Stream.GetSize() < 52) return {};
    Stream.SetPosition(0);
    Stream.ReadBuffer(Ident, 52);
    if (std::memcmp(Ident,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        Ident[5] != 1)
        return {};  // little-endian only
    const bool Is64 = Ident[4] == 2;
    if (!Is64 && Ident[4] != 1) return {};
    if (Is64) {
        if (Stream.GetSize() < 64) return {};
        // The stream already stands at byte 52, so this adds the rest of the longer 64-bit header.
        Stream.ReadBuffer(Ident + 52, 12);
    }
    TElfReader Elf(Stream, Is64);
    const uint64_t TableAt = Is64 ? Get64(Ident + 0x28) : Get32(Ident + 0x20);
    const uint16_t EntrySize = Get16(Ident + (Is64 ? 0x3A : 0x2E));
    uint64_t Count = Get16(Ident + (Is64 ? 0x3C : 0x30));
    uint32_t NamesIndex = Get16(Ident + (Is64 ? 0x3E : 0x32));
    if (TableAt == 0 || EntrySize < Elf.HeaderSize() || !Elf.Fits(TableAt, Elf.HeaderSize())) return {};
    // Tables too long for the header's fields keep their real figures in section 0.
    const TSection First = Elf.SectionAt(TableAt);
    if (Count == 0) Count = First.Size;
    if (NamesIndex == SHN_XINDEX) NamesIndex = First.Link;
    // Count is capped before the multiplication: at most 2^20 entries of under 2^16 bytes keep the
    // product below 2^36.
    if (Count > MaxSections || NamesIndex >= Count || !Elf.Fits(TableAt, Count * EntrySize)) return {};
    const TSection Names = Elf.SectionAt(TableAt + uint64_t(NamesIndex) * EntrySize);
    if (Names.Type == SHT_NOBITS || !Elf.Fits(Names.Offset, Names.Size)) return {};

    // One character longer than Wanted, to read the terminating zero too: ".icon" in the file then
    // does not pass for ".ico".
    std::string Name(Wanted.size() + 1, '\0');
    // Section 0 is the reserved entry, so the search starts at 1.
    for (uint64_t i = 1; i < Count; ++i) {
        const TSection S = Elf.SectionAt(TableAt + i * EntrySize);
        if (S.Name >= Names.Size || Names.Size - S.Name < Name.size()) continue;
        Elf.ReadAt(Names.Offset + S.Name, Name.data(), Name.size());
        if (Name.compare(0, Wanted.size(), Wanted) != 0 || Name.back() != '\0') continue;
        // The first section of that name decides; a later one with the same name is not tried.
        if (S.Type == SHT_NOBITS || S.Size > MaxSize || !Elf.Fits(S.Offset, S.Size)) return {};
        std::vector<uint8_t> Bytes(size_t(S.Size));
        if (!Bytes.empty()) Elf.ReadAt(S.Offset, Bytes.data(), Bytes.size());
        return Bytes;
    }
    return {};
}

}  // namespace zintaro
