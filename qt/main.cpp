#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cstring>

#include "Catalogues.h"
#include "FrontEnd.h"
#include "Program.h"
#include "SettingsFile.h"

int main(int argc, char** argv)
{
    zintaro::UseLanguage(zintaro::LanguageOfEnvironment());
    // The usage needs no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::string Unused;
            return zintaro::ReadCommandLine({argv[i]}, Unused);
        }
    }
    QApplication App(argc, argv);
    // Qt has taken its own options out; the rest are the program's, names as the file system
    // spells them.
    std::vector<std::string> Args;
    for (const QString& A : QCoreApplication::arguments().mid(1))
        Args.push_back(QFile::encodeName(A).toStdString());
    std::string FileName;
    if (const int Status = zintaro::ReadCommandLine(Args, FileName); Status >= 0) return Status;
    zintaro::InstallFrontEnd();
    // The window keeps its settings; zintaro-cli keeps none.
    if (const std::string Name = zintaro::SettingsFileName(); !Name.empty())
        zintaro::UseSettingsStore(std::make_unique<zintaro::SettingsFile>(QFile::decodeName(Name.c_str())));
    return zintaro::RunProgram(FileName);
}
