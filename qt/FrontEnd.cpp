#include "FrontEnd.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include "Dialogs.h"
#include "FileDialogs.h"
#include "FormDialog.h"
#include "Forms.h"
#include "MainWindow.h"
#include "ShellApi.h"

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
    TForm::SetModalRunner(RunModalForm);
    // Addresses and documents open with the desktop's default program.
    SetShellExecuteRunner([](const std::string&, const std::string& File) {
        return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(File)));
    });
    Application->SetMessageLoop([] {
        TForm* Form = Application->GetMainForm();
        if (!Form) return;
        MainWindow Window(Form);
        QApplication::setFont(Window.font());
        Window.show();
        QTimer::singleShot(0, [] { Application->RunPosted(); });
        QApplication::exec();
    });
    Application->SetOnTerminate([] { QCoreApplication::quit(); });
}

}  // namespace zintaro
