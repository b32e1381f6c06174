// The window's settings store: an INI file written through QSettings.
#pragma once

#include <QString>

#include "Settings.h"

namespace zintaro {

class SettingsFile : public TSettingsStore {
public:
    explicit SettingsFile(QString Path) : FPath(std::move(Path)) {}
    // The values of the file; none when it is missing, unreadable or not a settings file.
    std::map<std::string, std::string> Load() override;
    // Writes a new file beside the old and renames it over it, so the file is whole at any
    // moment, and a damaged one is replaced. Failures leave the old file.
    void Save(const std::map<std::string, std::string>& Values) override;

private:
    QString FPath;
};

}  // namespace zintaro
