/*
 * Builds, extracts and searches version blocks: trees of nodes, each with a header, a zero-ended
 * key, a value and children, aligned to 4 bytes. For writing, a tree of TNode is laid out depth
 * first by WriteNode. Reading builds no tree: TNodeView holds offsets into the block, and NodeAt
 * checks each node against the end of its parent. A caller asks for the size, fetches the block
 * into its own memory and then queries paths in it; the size and fetch calls each open the file
 * anew.
 */
#include "VersionResource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "ExeSections.h"

namespace zintaro {

namespace {

constexpr const char* RootKey = "VS_VERSION_INFO";
// Three 16-bit words: the node's length, its value's length and the text flag.
constexpr size_t NodeHeader = 6;
constexpr size_t MaxBlock = 0xFFFF;

size_t Align4(size_t At)
{
    // 13 becomes 16, while 16 stays 16.
    return (At + 3) & ~size_t(3);
}

uint16_t Get16(const uint8_t* P)
{
    return uint16_t(P[0] | P[1] << 8);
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
    // Both length words have 16 bits; a longer node must fail here rather than be stored cut
    // short.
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
    // An offset, not a pointer, because Out may move as it grows. The length word is filled in
    // last, once the children are written.
    const size_t Start = Out.size();
    Out.resize(Start + NodeHeader, 0);
    Put16(Out, Start + 2, Node.Value.size());
    Put16(Out, Start + 4, Node.Text ? 1 : 0);
    Out.insert(Out.end(), Node.Key.begin(), Node.Key.end());
    Out.push_back(0);
    PadTo4(Out);
    Out.insert(Out.end(), Node.Value.begin(), Node.Value.end());
    for (const TNode& Child : Node.Children) {
        // Padding goes before a child, so a node's length leaves out what follows it. Key "A" with
        // text "hi" takes 6 + 2 + 3 = 11 bytes, and its next sibling starts at 12.
        PadTo4(Out);
        WriteNode(Out, Child);
    }
    Put16(Out, Start, Out.size() - Start);
}

TNode TextNode(const std::string& Key, const std::string& Value)
{
    TNode N{Key, true, std::vector<uint8_t>(Value.begin(), Value.end()), {}};
    // The closing zero counts in the stored value length.
    N.Value.push_back(0);
    return N;
}

// ---- Reading the tree

struct TNodeView {
    size_t Start, End;     // the node's bytes within the block
    // Points into the block, which must outlive the view.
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
    // A length below the header's is refused; with a length of 0, FindChild would stay at the same
    // offset forever.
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
    // A node without value or children may end right after its key, before the padding, so the
    // aligned offset is held to End.
    N.ValueAt = std::min(Align4(Start + NodeHeader + KeyLength + 1), End);
    if (N.ValueLength > End - N.ValueAt) return std::nullopt;
    N.ChildrenAt = std::min(Align4(N.ValueAt + N.ValueLength), End);
    return N;
}

bool SameKey(std::string_view A, std::string_view B)
{
    // Only ASCII letters are folded, independent of the locale.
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
        // After a node that does not fit, the start of the next one is unknown, so the search
        // ends.
        if (!Child) return std::nullopt;
        if (SameKey(Child->Key, Key)) return Child;
        At = Align4(Child->End);
    }
    return std::nullopt;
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
    // Eight hex digits and a NUL: language 0x0409 with code page 1200 gives "040904B0".
    std::snprintf(Table, sizeof Table, "%04X%04X", Language, CodePage);
    TNode StringTable{Table, true, {}, {}};
    for (const auto& [Key, Value] : Strings) StringTable.Children.push_back(TextNode(Key, Value));
    // The same pair as binary, low byte first: 09 04 B0 04.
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
    std::vector<uint8_t> Bytes = ReadElfSection(Stream, VersionSectionName, MaxBlock);
    std::optional<TNodeView> Root = RootOf(Bytes.data(), Bytes.size());
    if (!Root) return {};
    // Drops whatever follows the root node, so the size reported is the root's own length.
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
        // A file that cannot be opened or read looks the same as one without version data.
        return 0;
    }
}

bool GetFileVersionInfo(const std::string& FileName, uint32_t, uint32_t Len, void* Data)
{
    try {
        TFileStream Stream(FileName, fmOpenRead);
        std::vector<uint8_t> Bytes = ReadVersionResource(Stream);
        // Data is filled completely or not touched; Len must cover the whole block.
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
        // Empty parts are skipped: "\" alone gives the root, and "\VarFileInfo\Translation" goes
        // down two levels.
        if (To > From) Node = FindChild(Bytes, *Node, std::string_view(SubBlock).substr(From, To - From));
        From = To + 1;
    }
    if (!Node) return false;
    // Buffer points into Block and is valid only as long as it; on failure Buffer and Len stay
    // unchanged.
    Buffer = Bytes + Node->ValueAt;
    Len = Node->ValueLength;
    return true;
}

}  // namespace zintaro
