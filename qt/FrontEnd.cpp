#include "FrontEnd.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "Dialogs.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "MainWindow.h"

namespace zintaro {

void InstallFrontEnd()
{
    // The form's font has the same metrics as IPA's proportional Gothic.
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");

    // The user interface is Japanese: Qt's own texts (dialog buttons, labels) follow it.
    static QTranslator QtTexts;
    if (QtTexts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&QtTexts);

    Application->SetErrorBoxRunner([](const std::string& Caption, const std::string& Text) {
        QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(Caption),
                              QString::fromStdString(Text));
    });
    SetShowMessageRunner([](const std::string& Caption, const std::string& Text) {
        QMessageBox Box(QMessageBox::NoIcon, QString::fromStdString(Caption), QString::fromStdString(Text),
                        QMessageBox::Ok, QApplication::activeWindow());
        Box.exec();
    });
    TOpenDialog::SetRunner(
        [](TOpenDialog& Dialog) { return RunFileDialog(Dialog, QApplication::activeWindow()); });
    Application->SetMessageLoop([] {
        TForm* Form = Application->GetMainForm();
        if (!Form) return;
        MainWindow Window(Form);
        QApplication::setFont(Window.font());
        Window.show();
        QApplication::exec();
    });
    Application->SetOnTerminate([] { QCoreApplication::quit(); });
}

}  // namespace zintaro
