#include "Translate.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "SysUtils.h"

namespace zintaro {

namespace {

using TEntries = std::unordered_map<std::string_view, const char*>;

struct TCatalogue {
    TLanguage Language;
    std::string_view Bytes;
    TEntries Entries;
};

// The catalogue in use (null for Japanese). Catalogues once used are kept to the end, so a
// text Tr gave out never dangles.
std::atomic<const TCatalogue*> Current{nullptr};
std::mutex KeptLock;
std::vector<std::unique_ptr<TCatalogue>> Kept;

// A compiled catalogue: a header of 32-bit words in the writer's byte order (the magic tells
// which), two tables of (length, offset) pairs for the source texts and their translations,
// each string followed by a NUL.
class TMoReader {
public:
    explicit TMoReader(std::string_view Bytes) : FBytes(Bytes)
    {
        if (Bytes.size() < 28) Broken();
        const uint32_t Magic = Word(0);
        if (Magic == 0xde120495)
            FSwap = true;
        else if (Magic != 0x950412de)
            Broken();
        if ((Word(4) >> 16) > 1) Broken();  // a major revision we do not know
    }

    TEntries Entries() const
    {
        const uint32_t Count = Word(8), Sources = Word(12), Translations = Word(16);
        if (uint64_t(Count) * 8 > FBytes.size()) Broken();
        TEntries Result;
        Result.reserve(Count);
        for (uint32_t i = 0; i < Count; ++i) {
            const std::string_view Source = String(uint64_t(Sources) + 8 * uint64_t(i));
            const std::string_view Translation = String(uint64_t(Translations) + 8 * uint64_t(i));
            // The header entry (empty source) describes the catalogue; an empty translation
            // means none.
            if (!Source.empty() && !Translation.empty()) Result.emplace(Source, Translation.data());
        }
        return Result;
    }

private:
    [[noreturn]] static void Broken() { throw EConvertError(Tr("メッセージ カタログが壊れています")); }

    uint32_t Word(uint64_t Offset) const
    {
        if (Offset > FBytes.size() || FBytes.size() - Offset < 4) Broken();
        uint32_t W;
        std::memcpy(&W, FBytes.data() + Offset, 4);
        return FSwap ? __builtin_bswap32(W) : W;
    }

    // The string a table entry at Offset describes, which must end in a NUL inside the file.
    std::string_view String(uint64_t Offset) const
    {
        const uint64_t Length = Word(Offset), At = Word(Offset + 4);
        if (At > FBytes.size() || FBytes.size() - At <= Length || FBytes[At + Length] != '\0') Broken();
        return FBytes.substr(At, Length);
    }

    std::string_view FBytes;
    bool FSwap = false;
};

bool Set(const char* Value)
{
    return Value && *Value;
}

bool IsEnglish(std::string_view Name)
{
    return Name.size() >= 2 && Name.substr(0, 2) == "en";
}

}  // namespace

const char* Tr(const char* Source)
{
    const TCatalogue* Catalogue = Current.load(std::memory_order_acquire);
    if (!Catalogue || !Source) return Source;
    const auto It = Catalogue->Entries.find(Source);
    return It == Catalogue->Entries.end() ? Source : It->second;
}

TLanguage LanguageFor(const char* Language, const char* LcAll, const char* LcMessages, const char* Lang)
{
    const char* Locale = Set(LcAll) ? LcAll : Set(LcMessages) ? LcMessages : Set(Lang) ? Lang : nullptr;
    if (!Locale) return TLanguage::Japanese;
    const std::string_view L(Locale);
    if (L == "C" || L == "POSIX" || L.substr(0, 2) == "C.") return TLanguage::Japanese;
    if (!Set(Language)) return IsEnglish(L) ? TLanguage::English : TLanguage::Japanese;
    std::string_view List(Language);
    while (!List.empty()) {
        const size_t Colon = List.find(':');
        const std::string_view Name = List.substr(0, Colon);
        if (IsEnglish(Name)) return TLanguage::English;
        if (Name.substr(0, 2) == "ja") return TLanguage::Japanese;
        List = Colon == std::string_view::npos ? std::string_view() : List.substr(Colon + 1);
    }
    return TLanguage::Japanese;
}

TLanguage LanguageOfEnvironment()
{
    return LanguageFor(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                       std::getenv("LANG"));
}

void SetLanguage(TLanguage Language, std::string_view Catalogue)
{
    if (Language == TLanguage::Japanese) {
        Current.store(nullptr, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> Guard(KeptLock);
    for (const auto& K : Kept) {
        if (K->Language == Language && K->Bytes.data() == Catalogue.data() &&
            K->Bytes.size() == Catalogue.size()) {
            Current.store(K.get(), std::memory_order_release);
            return;
        }
    }
    Kept.push_back(
        std::make_unique<TCatalogue>(TCatalogue{Language, Catalogue, TMoReader(Catalogue).Entries()}));
    Current.store(Kept.back().get(), std::memory_order_release);
}

TLanguage GetLanguage()
{
    const TCatalogue* Catalogue = Current.load(std::memory_order_acquire);
    return Catalogue ? Catalogue->Language : TLanguage::Japanese;
}

}  // namespace zintaro
