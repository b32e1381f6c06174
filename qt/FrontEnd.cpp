#include "FrontEnd.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include "BitmapImage.h"
#include "DesktopClipboard.h"
#include "Dialogs.h"
#include "FileDialogs.h"
#include "FormDialog.h"
#include "Forms.h"
#include "Icon.h"
#include "IconSetDialog.h"
#include "MainWindow.h"
#include "ShellApi.h"
#include "Translate.h"

namespace zintaro {

namespace {

QIcon EmbeddedIcon()
{
    SHFILEINFO Info;
    if (!SHGetFileInfo(Application->GetExeName(), 0, Info, SHGFI_ICON | SHGFI_LARGEICON)) return {};
    try {
        TIcon Icon;
        Icon.SetHandle(Info.hIcon);
        TBitmap Bitmap;
        Bitmap.Assign(&Icon);
        return QIcon(QPixmap::fromImage(BitmapToImage(&Bitmap)));
    } catch (const Exception&) {
        return {};
    }
}

}  // namespace

void InstallFrontEnd()
{
    // The form's font has the same metrics as IPA's proportional Gothic.
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");

    // Qt's own texts (dialog buttons, labels) follow the program's language: Japanese from
    // Qt's catalogue, English as Qt writes them.
    static QTranslator QtTexts;
    if (GetLanguage() == TLanguage::Japanese &&
        QtTexts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&QtTexts);

    // Copy and paste reach the desktop's clipboard.
    static DesktopClipboard Desktop;
    TClipboard::SetBackend(&Desktop);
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
    // Windows show the program's icon: the desktop theme's when installed, else the one the
    // executable carries.
    QGuiApplication::setDesktopFileName(ZINTARO_APP_ID);
    QApplication::setWindowIcon(QIcon::fromTheme("zintaro", EmbeddedIcon()));
    TForm::SetModalRunner(RunModalForm);
    TIconSetExport::SetRunner([](TIconSetExport& Export) {
        IconSetDialog Dialog(Export, QApplication::activeWindow());
        return Dialog.exec() == QDialog::Accepted;
    });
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
    // Work done on other threads hands its results to the event loop.
    Application->SetQueueRunner([](std::function<void()> Handler) {
        QMetaObject::invokeMethod(qApp, std::move(Handler), Qt::QueuedConnection);
    });
}

}  // namespace zintaro
