// The texts the user reads (captions, menus, dialog texts, messages, errors) are written in
// the code in Japanese, the program's own language, and shown in the language chosen once at
// start: Tr looks a text up in the catalogue of that language (a compiled GNU gettext
// catalogue, made at build from i18n/<language>.po) and gives the Japanese back when there is
// none. The catalogue walk test requires every Japanese literal of the program to be written
// as Tr("...") or N_("...") and to have an entry.
#pragma once

#include <string_view>

namespace zintaro {

// A text kept in a constant and translated where it is shown. It does not turn into
// characters by itself, so a constant cannot reach the user without passing through Tr.
struct TText {
    const char* Source;
};
// Marks a Japanese text kept for later: N_("...") is a TText for Tr.
#define N_(Text) (::zintaro::TText{Text})

// Source in the language in use: its catalogue entry, or Source itself when the language is
// Japanese or the catalogue has no (or an empty) entry. The result lives as long as the
// catalogue, which is for the whole process; printf-style texts keep their directives.
const char* Tr(const char* Source);
inline const char* Tr(TText Text)
{
    return Tr(Text.Source);
}

enum class TLanguage { Japanese, English };

// The language asked for by the environment's LANGUAGE, LC_ALL, LC_MESSAGES and LANG, read
// as gettext reads them: the locale is the first set one of LC_ALL, LC_MESSAGES and LANG; "C"
// or "POSIX" (or none) means the program's own Japanese, whatever LANGUAGE says; otherwise
// LANGUAGE, a list "en_GB:fr:ja", picks the first language of the list we have, and without
// it the locale's own language counts. A language is English when its name starts with "en".
// Null or empty arguments count as not set.
TLanguage LanguageFor(const char* Language, const char* LcAll, const char* LcMessages, const char* Lang);
// LanguageFor of this process's environment.
TLanguage LanguageOfEnvironment();

// Makes Language the one Tr gives, with Catalogue the bytes of its compiled catalogue (a .mo
// file; ignored for Japanese), which must stay in memory for the rest of the process. Call
// it at start, before any thread runs. A catalogue whose layout is broken raises
// EConvertError and leaves the language as it was.
void SetLanguage(TLanguage Language, std::string_view Catalogue = {});
TLanguage GetLanguage();

}  // namespace zintaro
