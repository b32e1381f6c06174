/*
 * Switches the text language; only English gets a catalogue, others an empty one.
 */
#include "Catalogues.h"

namespace zintaro {

void UseLanguage(TLanguage Language)
{
    SetLanguage(Language, Language == TLanguage::English ? EnglishCatalogue() : std::string_view());
}

}  // namespace zintaro
