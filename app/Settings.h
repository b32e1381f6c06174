// The choices the program keeps from one run to the next (shrinking method, view, folders,
// recent files, window placement). Values are read once from the store the front end gives,
// and the store is written whenever one of them changes. Without a store (zintaro-cli, most
// tests) nothing is read and nothing written: every run starts from the defaults.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zintaro {

// Where the values live: a file of the front end's kind. Neither operation may raise; a
// store that cannot be read gives no values, and a failed write is dropped (the values then
// stay for this run only).
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    virtual std::map<std::string, std::string> Load() = 0;
    // Replaces what is kept by Values.
    virtual void Save(const std::map<std::string, std::string>& Values) = 0;
};

class TSettings {
public:
    // The values Store holds now; null: none, and none kept.
    explicit TSettings(std::unique_ptr<TSettingsStore> Store = nullptr);

    // The value kept for Key, or Default when there is none or it is not of the kind asked
    // for (a value from a damaged file is ignored, never an error).
    std::string GetString(const std::string& Key, const std::string& Default = "") const;
    // A whole number from Min to Max.
    int GetInt(const std::string& Key, int Default, int Min, int Max) const;
    // Key/1, Key/2, ... up to the first one missing.
    std::vector<std::string> GetList(const std::string& Key) const;

    // Keep Value for Key, writing the store if it changed; without a store, nothing.
    void SetString(const std::string& Key, const std::string& Value);
    void SetInt(const std::string& Key, int Value);
    void SetList(const std::string& Key, const std::vector<std::string>& Values);

private:
    void Changed();
    std::unique_ptr<TSettingsStore> FStore;
    std::map<std::string, std::string> FValues;
};

// The settings of this process, read by the forms when they are made. None (an empty set
// that keeps nothing) until UseSettingsStore gives a store.
TSettings& Settings();
// Reads the settings afresh from Store (null: none). The window's front end calls it at
// start, before the main form is made; tests call it to start from a known set.
void UseSettingsStore(std::unique_ptr<TSettingsStore> Store);

// The file the window keeps its settings in: zintaro/zintaro.conf under $XDG_CONFIG_HOME
// when that is an absolute path, else under $HOME/.config; "" when neither is known.
std::string SettingsFileName();

}  // namespace zintaro
