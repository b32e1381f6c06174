#include "VersionResource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace zintaro {

namespace {

constexpr const char* RootKey = "VS_VERSION_INFO";
constexpr size_t NodeHeader = 6;
constexpr size_t MaxBlock = 0xFFFF;

size_t Align4(size_t At)
{
    return (At + 3) & ~size_t(3);
}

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

// ---- Writing

struct TNode {
    std::string Key;
    bool Text = false;
    std::vector<uint8_t> Value;
    std::vector<TNode> Children;
};

void Put16(std::vector<uint8_t>& Out, size_t At, size_t Value)
{
    if (Value > 0xFFFF) throw EConvertError("MakeVersionResource: node too long");
    Out[At] = uint8_t(Value);
    Out[At + 1] = uint8_t(Value >> 8);
}

void PadTo4(std::vector<uint8_t>& Out)
{
    Out.resize(Align4(Out.size()), 0);
}

// Appends Node at Out's end, which is 4-aligned.
void WriteNode(std::vector<uint8_t>& Out, const TNode& Node)
{
    const size_t Start = Out.size();
    Out.resize(Start + NodeHeader, 0);
    Put16(Out, Start + 2, Node.Value.size());
    Put16(Out, Start + 4, Node.Text ? 1 : 0);
    Out.insert(Out.end(), Node.Key.begin(), Node.Key.end());
    Out.push_back(0);
    PadTo4(Out);
    Out.insert(Out.end(), Node.Value.begin(), Node.Value.end());
    for (const TNode& Child : Node.Children) {
        PadTo4(Out);
        WriteNode(Out, Child);
    }
    Put16(Out, Start, Out.size() - Start);
}

TNode TextNode(const std::string& Key, const std::string& Value)
{
    TNode N{Key, true, std::vector<uint8_t>(Value.begin(), Value.end()), {}};
    N.Value.push_back(0);
    return N;
}

// ---- Reading the tree

struct TNodeView {
    size_t Start, End;     // the node's bytes within the block
    std::string_view Key;  //
    size_t ValueAt;        // value's offset
    uint16_t ValueLength;  // as stored
    size_t ChildrenAt;     // first child's offset (may equal End)
};

// The node at Start, inside a parent ending at Limit; nothing if it does not fit.
std::optional<TNodeView> NodeAt(const uint8_t* Block, size_t Start, size_t Limit)
{
    if (Start > Limit || Limit - Start < NodeHeader) return std::nullopt;
    const size_t Length = Get16(Block + Start);
    if (Length < NodeHeader || Length > Limit - Start) return std::nullopt;
    const size_t End = Start + Length;
    const uint8_t* KeyBegin = Block + Start + NodeHeader;
    const void* Zero = std::memchr(KeyBegin, 0, End - (Start + NodeHeader));
    if (!Zero) return std::nullopt;
    const size_t KeyLength = size_t(static_cast<const uint8_t*>(Zero) - KeyBegin);
    TNodeView N{Start,
                End,
                std::string_view(reinterpret_cast<const char*>(KeyBegin), KeyLength),
                0,
                Get16(Block + Start + 2),
                0};
    N.ValueAt = std::min(Align4(Start + NodeHeader + KeyLength + 1), End);
    if (N.ValueLength > End - N.ValueAt) return std::nullopt;
    N.ChildrenAt = std::min(Align4(N.ValueAt + N.ValueLength), End);
    return N;
}

bool SameKey(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
               return Lower(X) == Lower(Y);
           });
}

std::optional<TNodeView> FindChild(const uint8_t* Block, const TNodeView& Parent, std::string_view Key)
{
    size_t At = Parent.ChildrenAt;
    while (At < Parent.End) {
        std::optional<TNodeView> Child = NodeAt(Block, At, Parent.End);
        if (!Child) return std::nullopt;
        if (SameKey(Child->Key, Key)) return Child;
        At = Align4(Child->End);
    }
    return std::nullopt;
}

// ---- Reading the ELF section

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

std::vector<uint8_t> FindSection(TStream& Stream, const std::string& Wanted)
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
    if (Count > MaxSections || NamesIndex >= Count || !Elf.Fits(TableAt, Count * EntrySize)) return {};
    const TSection Names = Elf.SectionAt(TableAt + uint64_t(NamesIndex) * EntrySize);
    if (Names.Type == SHT_NOBITS || !Elf.Fits(Names.Offset, Names.Size)) return {};

    std::string Name(Wanted.size() + 1, '\0');
    for (uint64_t i = 1; i < Count; ++i) {
        const TSection S = Elf.SectionAt(TableAt + i * EntrySize);
        if (S.Name >= Names.Size || Names.Size - S.Name < Name.size()) continue;
        Elf.ReadAt(Names.Offset + S.Name, Name.data(), Name.size());
        if (Name.compare(0, Wanted.size(), Wanted) != 0 || Name.back() != '\0') continue;
        if (S.Type == SHT_NOBITS || S.Size > MaxBlock || !Elf.Fits(S.Offset, S.Size)) return {};
        std::vector<uint8_t> Bytes(size_t(S.Size));
        if (!Bytes.empty()) Elf.ReadAt(S.Offset, Bytes.data(), Bytes.size());
        return Bytes;
    }
    return {};
}

// The root node of a block of Size bytes, if it is one.
std::optional<TNodeView> RootOf(const uint8_t* Block, size_t Size)
{
    std::optional<TNodeView> Root = NodeAt(Block, 0, Size);
    if (!Root || Root->Key != RootKey) return std::nullopt;
    return Root;
}

}  // namespace

std::vector<uint8_t> MakeVersionResource(uint16_t Language, uint16_t CodePage,
                                         const std::vector<std::pair<std::string, std::string>>& Strings)
{
    char Table[9];
    std::snprintf(Table, sizeof Table, "%04X%04X", Language, CodePage);
    TNode StringTable{Table, true, {}, {}};
    for (const auto& [Key, Value] : Strings) StringTable.Children.push_back(TextNode(Key, Value));
    TNode Translation{"Translation",
                      false,
                      {uint8_t(Language), uint8_t(Language >> 8), uint8_t(CodePage), uint8_t(CodePage >> 8)},
                      {}};
    TNode Root{
        RootKey,
        false,
        {},
        {TNode{"StringFileInfo", true, {}, {StringTable}}, TNode{"VarFileInfo", true, {}, {Translation}}}};
    std::vector<uint8_t> Out;
    WriteNode(Out, Root);
    return Out;
}

std::vector<uint8_t> ReadVersionResource(TStream& Stream)
{
    std::vector<uint8_t> Bytes = FindSection(Stream, VersionSectionName);
    std::optional<TNodeView> Root = RootOf(Bytes.data(), Bytes.size());
    if (!Root) return {};
    Bytes.resize(Root->End);
    return Bytes;
}

uint32_t GetFileVersionInfoSize(const std::string& FileName, uint32_t& Handle)
{
    Handle = 0;
    try {
        TFileStream Stream(FileName, fmOpenRead);
        return uint32_t(ReadVersionResource(Stream).size());
    } catch (const Exception&) {
        return 0;
    }
}

bool GetFileVersionInfo(const std::string& FileName, uint32_t, uint32_t Len, void* Data)
{
    try {
        TFileStream Stream(FileName, fmOpenRead);
        std::vector<uint8_t> Bytes = ReadVersionResource(Stream);
        if (Bytes.empty() || Len < Bytes.size() || !Data) return false;
        std::memcpy(Data, Bytes.data(), Bytes.size());
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool VerQueryValue(const void* Block, const std::string& SubBlock, const void*& Buffer, uint32_t& Len)
{
    if (!Block) return false;
    const auto* Bytes = static_cast<const uint8_t*>(Block);
    // The root's own length bounds everything below it.
    std::optional<TNodeView> Node = RootOf(Bytes, Get16(Bytes));
    size_t From = 0;
    while (Node && From < SubBlock.size()) {
        size_t To = SubBlock.find('\\', From);
        if (To == std::string::npos) To = SubBlock.size();
        if (To > From) Node = FindChild(Bytes, *Node, std::string_view(SubBlock).substr(From, To - From));
        From = To + 1;
    }
    if (!Node) return false;
    Buffer = Bytes + Node->ValueAt;
    Len = Node->ValueLength;
    return true;
}

}  // namespace zintaro
