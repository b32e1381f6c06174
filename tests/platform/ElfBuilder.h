// Small ELF files with chosen sections, for the version block reader's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elftest {

struct Section {
    std::string Name;
    std::vector<uint8_t> Bytes;
    uint32_t Type = 1;  // SHT_PROGBITS
};

inline void Put(std::vector<uint8_t>& Out, size_t At, uint64_t Value, int Size)
{
    for (int i = 0; i < Size; ++i) Out[At + i] = uint8_t(Value >> (8 * i));
}

inline uint64_t Get(const std::vector<uint8_t>& In, size_t At, int Size)
{
    uint64_t V = 0;
    for (int i = 0; i < Size; ++i) V |= uint64_t(In[At + i]) << (8 * i);
    return V;
}

// Header, then the name table and every section's bytes, then the section table: entry 0 is
// empty, entry 1 the name table, then Sections in order.
inline std::vector<uint8_t> Build(const std::vector<Section>& Sections, bool Is64 = true)
{
    const size_t HeaderSize = Is64 ? 64 : 52, EntrySize = Is64 ? 64 : 40;
    std::vector<uint8_t> Names{0};
    auto AddName = [&Names](const std::string& N) {
        size_t At = Names.size();
        Names.insert(Names.end(), N.begin(), N.end());
        Names.push_back(0);
        return At;
    };
    struct Entry {
        size_t Name, Offset, Size;
        uint32_t Type;
    };
    std::vector<Entry> Entries{{0, 0, 0, 0}};
    std::vector<uint8_t> Out(HeaderSize, 0);
    const size_t NamesName = AddName(".shstrtab");
    std::vector<size_t> SectionNames;
    for (const Section& S : Sections) SectionNames.push_back(AddName(S.Name));
    Entries.push_back({NamesName, Out.size(), Names.size(), 3});
    Out.insert(Out.end(), Names.begin(), Names.end());
    for (size_t i = 0; i < Sections.size(); ++i) {
        while (Out.size() % 4) Out.push_back(0);
        Entries.push_back({SectionNames[i], Out.size(), Sections[i].Bytes.size(), Sections[i].Type});
        if (Sections[i].Type != 8) Out.insert(Out.end(), Sections[i].Bytes.begin(), Sections[i].Bytes.end());
    }
    while (Out.size() % 8) Out.push_back(0);
    const size_t TableAt = Out.size();
    Out.resize(TableAt + Entries.size() * EntrySize, 0);
    for (size_t i = 0; i < Entries.size(); ++i) {
        const size_t E = TableAt + i * EntrySize;
        Put(Out, E, Entries[i].Name, 4);
        Put(Out, E + 4, Entries[i].Type, 4);
        Put(Out, E + (Is64 ? 24 : 16), Entries[i].Offset, Is64 ? 8 : 4);
        Put(Out, E + (Is64 ? 32 : 20), Entries[i].Size, Is64 ? 8 : 4);
    }
    Out[0] = 0x7f, Out[1] = 'E', Out[2] = 'L', Out[3] = 'F';
    Out[4] = Is64 ? 2 : 1;  // class
    Out[5] = 1;             // little-endian
    Out[6] = 1;             // version
    Put(Out, 16, 2, 2);     // executable
    Put(Out, Is64 ? 0x28 : 0x20, TableAt, Is64 ? 8 : 4);
    Put(Out, Is64 ? 0x34 : 0x28, HeaderSize, 2);
    Put(Out, Is64 ? 0x3A : 0x2E, EntrySize, 2);
    Put(Out, Is64 ? 0x3C : 0x30, Entries.size(), 2);
    Put(Out, Is64 ? 0x3E : 0x32, 1, 2);
    return Out;
}

// Where an ELF64 built above keeps its section table, and the offset of entry Index.
inline size_t TableAt64(const std::vector<uint8_t>& Elf)
{
    return size_t(Get(Elf, 0x28, 8));
}
inline size_t Entry64(const std::vector<uint8_t>& Elf, size_t Index)
{
    return TableAt64(Elf) + Index * 64;
}

}  // namespace elftest
