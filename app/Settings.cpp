/*
 * Holds the settings as a map of texts, filled once from the store when the object is made.
 * Getters read only the map; setters compare first, then change the map and hand all of it to the
 * store through Changed. One object serves the process, and UseSettingsStore replaces it.
 */
#include "Settings.h"

#include <charconv>
#include <cstdlib>

namespace zintaro {

TSettings::TSettings(std::unique_ptr<TSettingsStore> Store) : FStore(std::move(Store))
{
    if (FStore) FValues = FStore->Load();
}

std::string TSettings::GetString(const std::string& Key, const std::string& Default) const
{
    const auto It = FValues.find(Key);
    return It == FValues.end() ? Default : It->second;
}

int TSettings::GetInt(const std::string& Key, int Default, int Min, int Max) const
{
    const auto It = FValues.find(Key);
    if (It == FValues.end()) return Default;
    const std::string& Text = It->second;
    int Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole text must be a number in range: "12px", " 12" and an overflowing value all give
    // Default.
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < Min ||
        Value > Max)
        return Default;
    return Value;
}

std::vector<std::string> TSettings::GetList(const std::string& Key) const
{
    std::vector<std::string> Values;
    for (auto It = FValues.find(Key + "/1"); It != FValues.end();
         It = FValues.find(Key + "/" + std::to_string(Values.size() + 1)))
        Values.push_back(It->second);
    return Values;
}

void TSettings::SetString(const std::string& Key, const std::string& Value)
{
    if (!FStore) return;
    // An existing value is left alone by emplace, so it can still be compared; a new key is saved
    // even when its value is empty.
    auto [It, Added] = FValues.emplace(Key, Value);
    if (!Added && It->second == Value) return;
    It->second = Value;
    Changed();
}

void TSettings::SetInt(const std::string& Key, int Value)
{
    SetString(Key, std::to_string(Value));
}

void TSettings::SetList(const std::string& Key, const std::vector<std::string>& Values)
{
    if (!FStore || GetList(Key) == Values) return;
    // Old entries go first, or a list cut from three names to one would still read back as three.
    for (size_t i = 1; FValues.erase(Key + "/" + std::to_string(i)); ++i) {
    }
    for (size_t i = 0; i < Values.size(); ++i) FValues[Key + "/" + std::to_string(i + 1)] = Values[i];
    Changed();
}

void TSettings::Changed()
{
    // The setters return early without a store, so FStore is not null here.
    FStore->Save(FValues);
}

namespace {
std::unique_ptr<TSettings>& Current()
{
    static std::unique_ptr<TSettings> Kept = std::make_unique<TSettings>();
    return Kept;
}
}  // namespace

TSettings& Settings()
{
    return *Current();
}

void UseSettingsStore(std::unique_ptr<TSettingsStore> Store)
{
    // Destroys the former object, so a reference obtained from Settings() earlier must not be used
    // afterwards.
    Current() = std::make_unique<TSettings>(std::move(Store));
}

std::string SettingsFileName()
{
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    std::string Folder;
    // An empty or relative path is passed over in favour of HOME.
    if (Config && Config[0] == '/') {
        Folder = Config;
    } else if (const char* Home = std::getenv("HOME"); Home && *Home) {
        Folder = std::string(Home) + "/.config";
    } else {
        return "";
    }
    return Folder + "/zintaro/zintaro.conf";
}

}  // namespace zintaro
