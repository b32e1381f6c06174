// The choice of the language and the catalogues Tr reads.
#include "Translate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Catalogues.h"
#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

using namespace zintaro;

namespace {

// Every test leaves the program's own Japanese in use, as the other suites expect it.
class Translate : public ::testing::Test {
protected:
    // Google Test also calls this when a failed assertion ends the test early, so English cannot
    // leak into the next test.
    void TearDown() override { UseLanguage(TLanguage::Japanese); }
};

// One set of variables as getenv would report them: null for unset, "" for set but empty.
// LanguageFor takes them as arguments, so the cases need not touch the real environment.
struct TEnvironment {
    const char *Language, *LcAll, *LcMessages, *Lang;
    TLanguage Expected;
};

TEST(LanguageFor, ReadsTheVariablesAsGettextDoes)
{
    const TLanguage J = TLanguage::Japanese, E = TLanguage::English;
    // In the row with "fr:en_GB", fr has no match and is passed over, then en_GB gives English.
    // With "fr" alone the result is Japanese although LANG says en_US: a list without a match does
    // not fall back to the locale.
    const TEnvironment Cases[] = {
        {nullptr, nullptr, nullptr, nullptr, J},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", E},
        {nullptr, nullptr, nullptr, "en", E},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", J},
        {nullptr, nullptr, nullptr, "fr_FR.UTF-8", J},
        {nullptr, nullptr, nullptr, "C", J},
        {nullptr, nullptr, nullptr, "POSIX", J},
        {nullptr, nullptr, nullptr, "C.UTF-8", J},
        // LC_ALL before LC_MESSAGES before LANG; empty counts as not set.
        {nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", E},
        {nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", J},
        {nullptr, "en_US.UTF-8", nullptr, "ja_JP.UTF-8", E},
        {"", "", "", "en_US.UTF-8", E},
        // LANGUAGE before the locale, the first language of its list we have.
        {"en", nullptr, nullptr, "ja_JP.UTF-8", E},
        {"fr:en_GB", nullptr, nullptr, "de_DE.UTF-8", E},
        {"ja:en", nullptr, nullptr, "en_US.UTF-8", J},
        {"fr", nullptr, nullptr, "en_US.UTF-8", J},
        // ... but not under the C locale, or none.
        {"en", "C", nullptr, nullptr, J},
        {"en", nullptr, nullptr, "POSIX", J},
        {"en", nullptr, nullptr, nullptr, J},
    };
    for (const TEnvironment& C : Cases) {
        // Building a std::string from null is undefined, so null is shown as a word. The quotes
        // tell an empty value from an unset one.
        auto Show = [](const char* V) { return V ? "\"" + std::string(V) + "\"" : std::string("unset"); };
        EXPECT_EQ(LanguageFor(C.Language, C.LcAll, C.LcMessages, C.Lang), C.Expected)
            << "LANGUAGE " << Show(C.Language) << ", LC_ALL " << Show(C.LcAll) << ", LC_MESSAGES "
            << Show(C.LcMessages) << ", LANG " << Show(C.Lang);
    }
}

TEST_F(Translate, EnglishTranslatesThePlatformsMessagesToo)
{
    const char* Open = "開く(&O)...";
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the very pointer passed
    // in, not just equal text. EXPECT_STREQ below compares the characters.
    EXPECT_EQ(Tr(Open), Open);  // Japanese until a language is chosen
    UseLanguage(TLanguage::English);
    EXPECT_EQ(GetLanguage(), TLanguage::English);
    EXPECT_STREQ(Tr(Open), "&Open...");
    EXPECT_STREQ(Tr(SFOpenError), "Cannot open file %s");
    const char* Unknown = "カタログにない文";
    EXPECT_EQ(Tr(Unknown), Unknown);

    // Messages made where the error happens, in the platform layer.
    try {
        TFileStream Stream("/nonexistent/zintaro.png", fmOpenRead);
        FAIL() << "opened";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.Message(), "Cannot open file /nonexistent/zintaro.png");
    }
    TPicture::RegisterBuiltins();
    TPicture Picture;
    try {
        // No such file is made here; the error expected is about the extension, not about opening
        // the file.
        Picture.LoadFromFile("picture.xyz");
        FAIL() << "loaded";
    } catch (const EInvalidGraphic& E) {
        EXPECT_EQ(E.Message(), "Unknown picture file extension (.xyz)");
    }

    UseLanguage(TLanguage::Japanese);
    EXPECT_EQ(Tr(Open), Open);
    EXPECT_EQ(Tr(SFOpenError), SFOpenError.Source);
}

// A compiled catalogue of the given entries (the header entry first, as msgfmt sorts them),
// its words in little- or big-endian order.
std::string MoFile(const std::vector<std::pair<std::string, std::string>>& Entries, bool BigEndian = false)
{
    // The file is a header of seven words, the table of sources, the table of translations, then
    // the strings. Entries are written in the order given, so the caller has to sort them by
    // source.
    std::string Out;
    auto Word = [&Out, BigEndian](uint32_t W) {
        for (int i = 0; i < 4; ++i) Out += char(BigEndian ? W >> (24 - 8 * i) : W >> (8 * i));
    };
    const uint32_t N = uint32_t(Entries.size()), Sources = 28, Translations = 28 + 8 * N;
    // Offset of the first string, after the 28-byte header and two tables of 8 bytes per entry.
    // For one entry the tables start at 28 and 36 and the strings at 44.
    uint32_t At = 28 + 16 * N;
    // The magic number of .mo files. A reader tells the byte order from how these four bytes come
    // out.
    Word(0x950412de);
    Word(0);
    Word(N);
    Word(Sources);
    Word(Translations);
    // Size and offset of the optional hash table; a size of zero means there is none.
    Word(0);
    Word(0);
    std::string Strings;
    std::vector<uint32_t> Table;
    for (int Side = 0; Side < 2; ++Side) {
        for (const auto& E : Entries) {
            const std::string& S = Side == 0 ? E.first : E.second;
            // The length leaves out the closing NUL, while At counts it. For 保存 (6 bytes) and
            // "Save" the table holds 6, 44 and 4, 51, and the file ends at byte 56.
            Table.push_back(uint32_t(S.size()));
            Table.push_back(At);
            Strings += S + '\0';
            At += uint32_t(S.size() + 1);
        }
    }
    for (uint32_t W : Table) Word(W);
    return Out + Strings;
}

TEST_F(Translate, ReadsCatalogueFilesOfEitherByteOrder)
{
    const std::vector<std::pair<std::string, std::string>> Entries = {
        {"", "Content-Type: text/plain; charset=UTF-8\n"}, {"保存", "Save"}, {"訳なし", ""}};
    for (bool BigEndian : {false, true}) {
        // Static, so the bytes outlive this test. Each byte order has its own slot, so the second
        // pass does not overwrite the catalogue of the first.
        static std::string Kept[2];
        Kept[BigEndian] = MoFile(Entries, BigEndian);
        SetLanguage(TLanguage::English, Kept[BigEndian]);
        EXPECT_STREQ(Tr("保存"), "Save") << BigEndian;
        EXPECT_STREQ(Tr("訳なし"), "訳なし") << BigEndian;  // an empty translation is none
        EXPECT_STREQ(Tr(""), "") << BigEndian;              // the header is no text
    }
}

TEST_F(Translate, ABrokenCatalogueIsRefusedAndChangesNothing)
{
    // Little-endian and 56 bytes long, with the source's length at byte 28 and its offset at 32.
    // Patched writes little-endian words to match.
    const std::string Good = MoFile({{"保存", "Save"}});
    auto Patched = [&Good](size_t At, uint32_t Value) {
        std::string B = Good;
        for (int i = 0; i < 4; ++i) B[At + i] = char(Value >> (8 * i));
        return B;
    };
    // Some values are picked to wrap in 32 bits: 0x40000000 entries of 8 bytes come to 0, and 44 +
    // 0xffffffff comes to 43, so a plain 32-bit sum would let them pass. The string moved to 54
    // would end at 60, past the 56 bytes.
    const std::pair<const char*, std::string> Cases[] = {
        {"empty", ""},
        {"header cut short", Good.substr(0, 20)},
        {"another magic", Patched(0, 0x12345678)},
        {"an unknown major revision", Patched(4, 0x00020000)},
        {"more entries than bytes", Patched(8, 0x40000000)},
        {"a table past the end", Patched(12, uint32_t(Good.size()))},
        {"a string past the end", Patched(32, uint32_t(Good.size()) - 2)},
        {"a length past the end", Patched(28, 0xffffffff)},
        {"a string without its NUL", Good.substr(0, Good.size() - 1)},
    };
    for (const auto& [What, Bytes] : Cases) {
        EXPECT_THROW(SetLanguage(TLanguage::English, Bytes), EConvertError) << What;
        // The test starts in Japanese, so a language or catalogue switched before the bytes were
        // checked would show here.
        EXPECT_EQ(GetLanguage(), TLanguage::Japanese) << What;
        EXPECT_STREQ(Tr("保存"), "保存") << What;
    }
}

}  // namespace
