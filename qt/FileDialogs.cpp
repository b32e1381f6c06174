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

// 1-based entry of Dialog's filter that Qt reports as selected, 0 if none. With the details
// hidden Qt may report the filter without the patterns it was given.
int SelectedFilterIndex(const QString& Selected, const QStringList& Filters, const TOpenDialog& Dialog)
{
    const auto Entries = Dialog.GetFilterEntries();
    for (int i = 0; i < Filters.size(); ++i)
        if (Selected == Filters[i] || Selected == QString::fromStdString(Entries[i].first).trimmed())
            return i + 1;
    return 0;
}
}  // namespace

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
    // A name typed without an extension gets the selected filter's, as the format written
    // follows the filter.
    auto FollowFilter = [&Box, &Dialog, Filters](const QString& Selected) {
        Box.setDefaultSuffix(QString::fromStdString(
            Dialog.ExtensionForFilter(SelectedFilterIndex(Selected, Filters, Dialog))));
    };
    FollowFilter(Box.selectedNameFilter());
    QObject::connect(&Box, &QFileDialog::filterSelected, &Box, FollowFilter);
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
    if (int Index = SelectedFilterIndex(Box.selectedNameFilter(), Filters, Dialog))
        Dialog.FilterIndex = Index;
    return true;
}

}  // namespace zintaro
