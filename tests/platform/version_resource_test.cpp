/*
 * Checks that a version block built in memory can be queried by path, found in an ELF section and
 * read back from a file on disk. The same small block feeds nearly all the tests: it is searched
 * directly, wrapped by the ELF builder and read through a stream, or written to a temporary file
 * for the file calls. Damage tests start from a good block or ELF image, change a few bytes of a
 * copy and expect a refusal. The byte offsets they patch depend on the layout that the builders
 * produce, so a layout change has to be followed here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "ElfBuilder.h"
#include "TempDir.h"
#include "VersionResource.h"

using namespace zintaro;

namespace {

const std::vector<std::pair<std::string, std::string>> Strings = {
    {"ProductName", "Zintaro"}, {"LegalCopyright", "(C) 著作権者"}, {"FileVersion", "1.0.2.7"}};

std::vector<uint8_t> Block()
{
    return MakeVersionResource(0x0411, 0x03A4, Strings);
}

std::string TextAt(const std::vector<uint8_t>& B, const std::string& Path)
{
    const void* Value = nullptr;
    uint32_t Len = 0;
    if (!VerQueryValue(B.data(), Path, Value, Len)) return "<none>";
    return std::string(static_cast<const char*>(Value), Len);
}

std::vector<uint8_t> Resource(const std::vector<uint8_t>& Elf)
{
    TMemoryStream S;
    // The write leaves the stream at its end and nothing rewinds it, so ReadVersionResource must
    // set the position it reads from.
    S.WriteBuffer(Elf.data(), int64_t(Elf.size()));
    return ReadVersionResource(S);
}

void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test opens it.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

TEST(VersionResource, FindsTranslationAndStringsByPath)
{
    const std::vector<uint8_t> B = Block();
    const void* Value = nullptr;
    uint32_t Len = 0;
    ASSERT_TRUE(VerQueryValue(B.data(), "\\VarFileInfo\\Translation", Value, Len));
    ASSERT_EQ(Len, 4u);
    const auto* W = static_cast<const uint8_t*>(Value);
    // Both words are little-endian, language first. The same two numbers in hex, joined in that
    // order, name the string table: 0x0411 and 0x03A4 give "041103A4".
    EXPECT_EQ(W[0] | W[1] << 8, 0x0411);
    EXPECT_EQ(W[2] | W[3] << 8, 0x03A4);

    // Texts report their length with the closing zero.
    EXPECT_EQ(TextAt(B, "\\StringFileInfo\\041103A4\\ProductName"), std::string("Zintaro", 8));
    // The length counts UTF-8 bytes: 4 for "(C) ", 4 times 3 for the Japanese characters and 1 for
    // the zero make 17.
    EXPECT_EQ(TextAt(B, "\\StringFileInfo\\041103A4\\LegalCopyright"), std::string("(C) 著作権者\0", 17));
    EXPECT_EQ(TextAt(B, "\\StringFileInfo\\041103A4\\FileVersion"), std::string("1.0.2.7", 8));
    // Keys ignore ASCII case; the root is "\".
    EXPECT_EQ(TextAt(B, "\\stringfileinfo\\041103a4\\fileversion"), std::string("1.0.2.7", 8));
    EXPECT_EQ(TextAt(B, "\\"), "");
    for (const char* Missing :
         {"\\StringFileInfo\\040904B0\\ProductName", "\\StringFileInfo\\041103A4\\Comments",
          "\\VarFileInfo\\Translation\\More", "\\ProductName"})
        EXPECT_EQ(TextAt(B, Missing), "<none>") << Missing;
}

TEST(VersionResource, MalformedTreeIsNotFollowed)
{
    const std::vector<uint8_t> Good = Block();
    // 6 header bytes, 15 characters and a zero make 22, which alignment rounds up to 24.
    const size_t StringFileInfo = 24;  // the root's header and "VS_VERSION_INFO", aligned
    // Guards the offset: were it wrong, the cases below would damage other bytes than their names
    // say.
    ASSERT_EQ(std::memcmp(&Good[StringFileInfo + 6], "StringFileInfo", 14), 0);
    const std::string Path = "\\StringFileInfo\\041103A4\\ProductName";
    // Offsets within a node: the length is at 0, the value length at 2 and the key at 6. A length
    // of 4 therefore cannot even cover the header.
    struct Case {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
    } Cases[] = {
        {"child longer than its parent",
         [&](auto& B) { B[StringFileInfo] = 0xFF, B[StringFileInfo + 1] = 0xFF; }},
        {"child shorter than a header", [&](auto& B) { B[StringFileInfo] = 4, B[StringFileInfo + 1] = 0; }},
        {"value longer than its node", [&](auto& B) { B[StringFileInfo + 2] = 0xF0; }},
        {"key without its zero",
         [&](auto& B) { std::memset(&B[StringFileInfo + 6], 'x', B.size() - StringFileInfo - 6); }},
        {"root of another name", [&](auto& B) { B[6] = 'W'; }},
    };
    for (const Case& C : Cases) {
        // A fresh copy for each case keeps one damage from hiding another.
        std::vector<uint8_t> B = Good;
        C.Damage(B);
        EXPECT_EQ(TextAt(B, Path), "<none>") << C.What;
    }
}

TEST(VersionResource, OverlongStringIsRefused)
{
    // A node's length has 16 bits, so 70000 characters exceed its limit of 65535 and must raise an
    // error instead of being cut or wrapped.
    EXPECT_THROW(MakeVersionResource(0x0411, 0x03A4, {{"Comments", std::string(70000, 'a')}}), EConvertError);
}

TEST(VersionResource, ReadsTheSectionOfElfFiles)
{
    const std::vector<uint8_t> B = Block();
    for (bool Is64 : {true, false}) {
        // Other sections around it, one of them with a longer name that starts the same.
        const std::vector<uint8_t> Elf = elftest::Build(
            {{".text", {1, 2, 3}}, {".zintaro.versions", {9}}, {VersionSectionName, B}, {".bss", {}, 8}},
            Is64);
        EXPECT_EQ(Resource(Elf), B) << Is64;
    }
    // Section padding after the block is not part of it.
    std::vector<uint8_t> Padded = B;
    // The length in the root node, not the section size, decides where the block ends, so these 16
    // zeros must not come back.
    Padded.resize(B.size() + 16, 0);
    EXPECT_EQ(Resource(elftest::Build({{VersionSectionName, Padded}})), B);
}

TEST(VersionResource, DamagedOrForeignFilesHaveNoBlock)
{
    const std::vector<uint8_t> Good = elftest::Build({{VersionSectionName, Block()}});
    // Without this check the cases below would pass even if the block were never found.
    ASSERT_FALSE(Resource(Good).empty());
    // Offset of the section's 64-bit header. From there the name is at 0, the type at 4, the file
    // offset at 24 and the size at 32.
    const size_t Named = elftest::Entry64(Good, 2);
    using elftest::Put;
    // Offsets into the ELF header: class at 4, byte order at 5, section table offset at 0x28,
    // entry size at 0x3A, entry count at 0x3C, name table index at 0x3E. A count of 0 means that
    // the real one is in the size field of entry 0, which the last case sets to 2^40.
    struct Case {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
    } Cases[] = {
        {"not ELF", [](auto& E) { E[1] = 'X'; }},
        {"big-endian", [](auto& E) { E[5] = 2; }},
        {"unknown class", [](auto& E) { E[4] = 3; }},
        {"table past the end", [](auto& E) { Put(E, 0x28, E.size() - 10, 8); }},
        {"table offset wraps", [](auto& E) { Put(E, 0x28, ~uint64_t(0) - 8, 8); }},
        {"entries too small", [](auto& E) { Put(E, 0x3A, 40, 2); }},
        {"more entries than the file holds", [](auto& E) { Put(E, 0x3C, 0xFFFE, 2); }},
        {"name table index out of range", [](auto& E) { Put(E, 0x3E, 7, 2); }},
        {"name offset past the name table", [&](auto& E) { Put(E, Named, 0xFFFFFF, 4); }},
        {"section past the end", [&](auto& E) { Put(E, Named + 24, E.size() - 4, 8); }},
        {"section size wraps", [&](auto& E) { Put(E, Named + 32, ~uint64_t(0), 8); }},
        {"section without bytes", [&](auto& E) { Put(E, Named + 4, 8, 4); }},
        {"section too short for its root", [&](auto& E) { Put(E, Named + 32, 24, 8); }},
        {"root of another name", [&](auto& E) { E[elftest::Get(E, Named + 24, 8) + 6] = 'W'; }},
        {"extended count that is absurd",
         [](auto& E) { Put(E, 0x3C, 0, 2), Put(E, elftest::TableAt64(E) + 32, uint64_t(1) << 40, 8); }},
    };
    for (const Case& C : Cases) {
        std::vector<uint8_t> E = Good;
        C.Damage(E);
        try {
            EXPECT_TRUE(Resource(E).empty()) << C.What;
        } catch (const EReadError&) {
            // A short read is also a refusal.
        }
    }
    // Every truncation: nothing found, nothing read outside the file.
    for (size_t Size = 0; Size < Good.size(); ++Size) {
        // Unlike in the loop above, an exception here fails the test: each shortened file, even
        // one lacking just its last byte, must give an empty result.
        std::vector<uint8_t> E(Good.begin(), Good.begin() + Size);
        EXPECT_TRUE(Resource(E).empty()) << Size;
    }
}

TEST(VersionResource, FileCallsReadTheNamedFile)
{
    TempDir Dir;
    const std::vector<uint8_t> B = Block();
    WriteFile(Dir.File("with"), elftest::Build({{VersionSectionName, B}}));
    WriteFile(Dir.File("text"), {'h', 'e', 'l', 'l', 'o'});

    // A nonzero start value shows that the call really sets the handle to 0.
    uint32_t Handle = 99;
    const uint32_t Size = GetFileVersionInfoSize(Dir.File("with"), Handle);
    EXPECT_EQ(Handle, 0u);
    ASSERT_EQ(Size, B.size());
    std::vector<uint8_t> Got(Size);
    ASSERT_TRUE(GetFileVersionInfo(Dir.File("with"), Handle, Size, Got.data()));
    EXPECT_EQ(Got, B);
    // A buffer one byte too small is refused, not filled in part.
    EXPECT_FALSE(GetFileVersionInfo(Dir.File("with"), Handle, Size - 1, Got.data()));

    // This test program is linked without a block.
    for (const std::string& Name :
         {Dir.File("text"), Dir.File("missing"), std::string("/proc/self/exe"), Dir.Path.string()}) {
        EXPECT_EQ(GetFileVersionInfoSize(Name, Handle), 0u) << Name;
        // Size still fits the good file's block, so the refusal comes from the named file and not
        // from a short buffer.
        EXPECT_FALSE(GetFileVersionInfo(Name, Handle, Size, Got.data())) << Name;
    }
}

}  // namespace
