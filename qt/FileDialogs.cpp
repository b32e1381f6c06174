#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QStandardPaths>
#include <QUrl>

#include "BitmapImage.h"
#include "Graphics.h"

namespace zintaro {

namespace {
constexpr int PreviewSize = 160;
}

QStringList FilterToNameFilters(const std::string& Filter)
{
    TOpenDialog Parser(nullptr);
    Parser.Filter = Filter;
    QStringList Result;
    for (const auto& [Description, Patterns] : Parser.GetFilterEntries()) {
        QString P = QString::fromStdString(Patterns);
        P.replace(';', ' ');
        // Qt reads the patterns from the last parentheses; the dialog hides that part.
        Result << QString::fromStdString(Description) + " (" + P + ")";
    }
    return Result;
}

PicturePreview::PicturePreview(QWidget* Parent) : QLabel(Parent)
{
    setObjectName("PicturePreview");
    setFixedSize(PreviewSize, PreviewSize);
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void PicturePreview::ShowFile(const QString& Path)
{
    clear();
    QFileInfo Info(Path);
    if (!Info.isFile() || !TPicture::SupportsExtension(Info.suffix().toStdString())) return;
    try {
        TPicture Picture;
        Picture.LoadFromFile(Path.toStdString());
        TBitmap Bitmap;
        Bitmap.Assign(Picture.GetGraphic());
        QImage Image = BitmapToImage(&Bitmap);
        if (Image.isNull()) return;
        setPixmap(QPixmap::fromImage(
            Image.scaled(width() - 4, height() - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } catch (...) {
        // A file that does not load simply has no preview.
    }
}

bool RunFileDialog(TOpenDialog& Dialog, QWidget* Parent)
{
    QFileDialog Box(Parent, QString::fromStdString(Dialog.Title));
    Box.setOption(QFileDialog::DontUseNativeDialog);
    const bool Save = Dialog.IsSaveDialog();
    Box.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Box.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Box.setOption(QFileDialog::DontConfirmOverwrite, !(Dialog.Options & ofOverwritePrompt));
    Box.setOption(QFileDialog::HideNameFilterDetails);
    Box.setSizeGripEnabled(Dialog.Options & ofEnableSizing);

    QStringList Filters = FilterToNameFilters(Dialog.Filter);
    if (!Filters.isEmpty()) {
        Box.setNameFilters(Filters);
        if (Dialog.FilterIndex >= 1 && Dialog.FilterIndex <= Filters.size())
            Box.selectNameFilter(Filters[Dialog.FilterIndex - 1]);
    }
    // The default extension is kept as given ("*.ico"); Qt wants the bare suffix.
    QString Suffix = QString::fromStdString(Dialog.DefaultExt);
    while (Suffix.startsWith('*') || Suffix.startsWith('.')) Suffix.remove(0, 1);
    if (!Suffix.isEmpty()) Box.setDefaultSuffix(Suffix);
    if (!Dialog.FileName.empty()) Box.selectFile(QString::fromStdString(Dialog.FileName));

    if (Dialog.GetShowPlacesBar()) {
        QList<QUrl> Places;
        for (auto Location : {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation,
                              QStandardPaths::DocumentsLocation, QStandardPaths::PicturesLocation}) {
            QString Path = QStandardPaths::writableLocation(Location);
            if (!Path.isEmpty() && QDir(Path).exists()) Places << QUrl::fromLocalFile(Path);
        }
        Places << QUrl::fromLocalFile(QDir::rootPath());
        Box.setSidebarUrls(Places);
    } else {
        Box.setSidebarUrls({});
    }

    if (Dialog.GetShowPicturePreview()) {
        if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout())) {
            auto* Preview = new PicturePreview(&Box);
            Grid->addWidget(Preview, 1, Grid->columnCount(), Grid->rowCount() - 1, 1, Qt::AlignTop);
            QObject::connect(&Box, &QFileDialog::currentChanged, Preview, &PicturePreview::ShowFile);
        }
    }

    if (Box.exec() != QDialog::Accepted || Box.selectedFiles().isEmpty()) return false;
    Dialog.FileName = Box.selectedFiles().first().toStdString();
    // With the details hidden Qt may report the filter without the patterns it was given.
    const QString Selected = Box.selectedNameFilter();
    const auto Entries = Dialog.GetFilterEntries();
    for (int i = 0; i < Filters.size(); ++i)
        if (Selected == Filters[i] || Selected == QString::fromStdString(Entries[i].first).trimmed()) {
            Dialog.FilterIndex = i + 1;
            break;
        }
    return true;
}

}  // namespace zintaro
