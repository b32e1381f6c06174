/*
 * Keeps string settings in an INI file: loading gives an empty map on failure, and saving fills a
 * work file that replaces the target only once written without error.
 */
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>

namespace zintaro {

std::map<std::string, std::string> SettingsFile::Load()
{
    std::map<std::string, std::string> Values;
    if (!QFileInfo(FPath).isFile()) return Values;
    QSettings File(FPath, QSettings::IniFormat);
    if (File.status() != QSettings::NoError) return Values;
    for (const QString& Key : File.allKeys()) {
        const QVariant Value = File.value(Key);
        // A key given twice or a list written by hand is no value of ours.
        if (Value.typeId() == QMetaType::QString) Values[Key.toStdString()] = Value.toString().toStdString();
    }
    return Values;
}

void SettingsFile::Save(const std::map<std::string, std::string>& Values)
{
    const QString Work = FPath + ".new";
    if (!QDir().mkpath(QFileInfo(FPath).absolutePath())) return;
    // QSettings would merge keys left in an old work file into the new one.
    QFile::remove(Work);
    bool Written = false;
    {
        // The block ends this object before the rename, so it cannot write to the work file
        // afterwards.
        QSettings File(Work, QSettings::IniFormat);
        for (const auto& [Key, Value] : Values)
            File.setValue(QString::fromStdString(Key), QString::fromStdString(Value));
        // Values are flushed here, so that status() below covers the write.
        File.sync();
        Written = File.status() == QSettings::NoError && QFileInfo(Work).isFile();
    }
    if (!Written ||
        std::rename(QFile::encodeName(Work).constData(), QFile::encodeName(FPath).constData()) != 0)
        QFile::remove(Work);
}

}  // namespace zintaro
