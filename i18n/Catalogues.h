// The catalogues the executables carry, and the choice of the language at start.
#pragma once

#include <string_view>

#include "Translate.h"

namespace zintaro {

// The compiled catalogue (.mo bytes) of i18n/en.po.
std::string_view EnglishCatalogue();

// Makes Language the one every text is shown in, with the catalogue carried for it.
void UseLanguage(TLanguage Language);

}  // namespace zintaro
