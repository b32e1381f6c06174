/*
 * Checks how a program's version strings are read from a version block held in a section of an ELF
 * file. WriteExe builds such a file in a temporary folder from name and value pairs, a language
 * and a code page, and TVersionInfo then opens it by its path. The tests cover cutting a version
 * into its parts, reading strings under the file's own translation, blank strings, and the
 * failures of TVersionInfo, which share one message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string_view>

#include "../platform/ElfBuilder.h"
#include "../platform/TempDir.h"
#include "VersionInfo.h"
#include "VersionResource.h"

using namespace zintaro;

namespace {

using TStrings = std::vector<std::pair<std::string, std::string>>;

// An executable-like file whose version block has these strings under Language/CodePage.
std::string WriteExe(const TempDir& Dir, const std::string& Name, const TStrings& Strings,
                     uint16_t Language = 0x0411, uint16_t CodePage = 0x03A4)
{
    const std::vector<uint8_t> Elf =
        elftest::Build({{VersionSectionName, MakeVersionResource(Language, CodePage, Strings)}});
    // The unnamed stream is destroyed at the end of this statement, so the bytes are in the file
    // before the caller opens it.
    std::ofstream(Dir.File(Name), std::ios::binary)
        .write(reinterpret_cast<const char*>(Elf.data()), Elf.size());
    return Dir.File(Name);
}

TEST(GetVersionPart, CutsTrimsAndNumbersParts)
{
    struct Case {
        const char* Version;
        const char* Parts[4];
    } Cases[] = {
        {"1.0.2.7", {"1", "0", "2", "7"}},
        {"1.2", {"1", "2", "", ""}},
        {"", {"", "", "", ""}},
        {" 1 . 0 .\t2 . 7 ", {"1", "0", "2", "7"}},
        // Each part keeps its first 10 characters, counted before blanks are removed.
        {"12345678901234.5", {"1234567890", "5", "", ""}},
        {"  123456789012", {"12345678", "", "", ""}},
        {"1..3", {"1", "", "3", ""}},
        // Nothing after a fourth dot has a place.
        {"1.2.3.4.5.6", {"1", "2", "3", "4"}},
        {"2026.\x01"
         "12\x1f.beta",
         {"2026", "12", "beta", ""}},
    };
    // All four parts are asked for each time, so a part that is not there must come back empty:
    // "1.2" gives "" for parts 2 and 3.
    for (const Case& C : Cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(GetVersionPart(C.Version, i), C.Parts[i]) << C.Version << " #" << i;
    // Parts are numbered 0 to 3. An index of 4 is an assertion failure, not one more empty part.
    EXPECT_THROW(GetVersionPart("1.2.3.4", 4), EAssertionFailed);
}

TEST(TVersionInfo, ReadsTheStringsOfTheFirstTranslation)
{
    TempDir Dir;
    // The explicit length of 23 carries bytes past the NUL into the block: 16 bytes of text, the
    // NUL and six letters. The value read back must end at the NUL.
    TVersionInfo Info(WriteExe(Dir, "a",
                               {{"ProductName", "  Zintaro\t"},
                                {"LegalCopyright", std::string("(C) 著作権者\0ignored", 23)},
                                {"FileVersion", " 1 . 0 . 2 . 7 "}}));
    EXPECT_EQ(Info.GetProductName(), "Zintaro");
    EXPECT_EQ(Info.GetLegalCopyright(), "(C) 著作権者");
    // Only the outer blanks go here; those around the dots stay and are dropped when the single
    // parts are cut.
    EXPECT_EQ(Info.GetFileVersion(), "1 . 0 . 2 . 7");
    EXPECT_EQ(Info.GetMajorVersion(), "1");
    EXPECT_EQ(Info.GetMinorVersion(), "0");
    EXPECT_EQ(Info.GetReleaseNumber(), "2");
    EXPECT_EQ(Info.GetBuildNumber(), "7");
    EXPECT_EQ(Info.QueryValue("\\StringFileInfo\\041103A4\\ProductName"), "Zintaro");

    // Another translation: the strings are looked up under it.
    TVersionInfo English(WriteExe(Dir, "b", {{"ProductName", "Other"}}, 0x0409, 0x04B0));
    EXPECT_EQ(English.GetProductName(), "Other");
    EXPECT_EQ(English.QueryValue("\\StringFileInfo\\040904B0\\ProductName"), "Other");
    // The hexadecimal digits of the translation match in either case.
    EXPECT_EQ(English.QueryValue("\\StringFileInfo\\040904b0\\ProductName"), "Other");
}

TEST(TVersionInfo, FailsWithItsMessage)
{
    TempDir Dir;
    // Only EVersionInfo is turned into text. Another exception type leaves the lambda and fails
    // the test.
    auto Message = [](const std::function<void()>& F) -> std::string {
        try {
            F();
        } catch (const EVersionInfo& E) {
            return E.what();
        }
        return "<no error>";
    };
    const std::string Text = "バージョン情報が取得できません.";
    // A file without a block: this test program; one that does not exist.
    EXPECT_EQ(Message([] { TVersionInfo("/proc/self/exe"); }), Text);
    EXPECT_EQ(Message([&] { TVersionInfo(Dir.File("missing")); }), Text);

    // A block without a translation table.
    std::vector<uint8_t> Block = MakeVersionResource(0x0411, 0x03A4, {{"ProductName", "Zintaro"}});
    // Changing one letter of the key leaves each length and offset in the block as it was, so only
    // the lookup by name can fail.
    const std::string_view Key = "VarFileInfo";
    auto At = std::search(Block.begin(), Block.end(), Key.begin(), Key.end());
    ASSERT_NE(At, Block.end());
    *At = 'W';
    const std::vector<uint8_t> Elf = elftest::Build({{VersionSectionName, Block}});
    std::ofstream(Dir.File("notrans"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Elf.data()), Elf.size());
    EXPECT_EQ(Message([&] { TVersionInfo(Dir.File("notrans")); }), Text);

    // A missing string fails when it is read, not before.
    TVersionInfo Info(WriteExe(Dir, "partial", {{"ProductName", "Zintaro"}}));
    EXPECT_EQ(Info.GetProductName(), "Zintaro");
    EXPECT_EQ(Message([&] { Info.GetFileVersion(); }), Text);
    EXPECT_EQ(Message([&] { Info.GetBuildNumber(); }), Text);
    // A path that goes on below a string finds nothing and fails like a missing string.
    EXPECT_EQ(Message([&] { Info.QueryValue("\\StringFileInfo\\041103A4\\ProductName\\More"); }), Text);
}

TEST(TVersionInfo, EmptyStringsAreEmpty)
{
    TempDir Dir;
    TVersionInfo Info(WriteExe(Dir, "a", {{"ProductName", ""}, {"FileVersion", " \t "}}));
    EXPECT_EQ(Info.GetProductName(), "");
    EXPECT_EQ(Info.GetFileVersion(), "");
    EXPECT_EQ(Info.GetBuildNumber(), "");
}

}  // namespace
