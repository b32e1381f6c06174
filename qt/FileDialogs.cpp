#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "PreviewPane.h"

namespace zintaro {

namespace {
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

// The type and date texts are known only once the first folder is listed: then those columns
// take their texts' width and the dialog grows by what the list lacks for them. Later folders
// keep the widths, so the dialog does not change size under the user.
void FitColumnsOnceListed(QFileDialog& Box, QTreeView& Tree)
{
    auto* Model = Box.findChild<QFileSystemModel*>();
    if (!Model) return;
    auto Once = std::make_shared<QMetaObject::Connection>();
    *Once = QObject::connect(Model, &QFileSystemModel::directoryLoaded, &Box, [&Box, &Tree, Once] {
        QObject::disconnect(*Once);
        for (int Column : {2, 3}) Tree.resizeColumnToContents(Column);
        const int Lacking = Tree.header()->length() - Tree.viewport()->width();
        if (Lacking > 0) Box.resize(Box.width() + Lacking, Box.height());
    });
}

// Opens the dialog wide enough that the Size column of the file list and the text of the
// file type box show uncut: Qt's default size cuts both at common font sizes.
void SizeToContents(QFileDialog& Box)
{
    if (auto* Types = Box.findChild<QComboBox*>("fileTypeCombo")) {
        Types->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Types->setMinimumWidth(Types->sizeHint().width());
    }
    int Width = Box.sizeHint().width();
    auto* Tree = Box.findChild<QTreeView*>("treeView");
    if (Tree) {
        // The widest size the list writes: 1023.99 of the largest unit, or 1023 bytes.
        const QFontMetrics Metrics(Tree->font());
        const QLocale Locale = Tree->locale();
        int SizeText = Metrics.horizontalAdvance(Locale.formattedDataSize(1023));
        for (int Unit = 1; Unit <= 4; ++Unit)
            SizeText = std::max(SizeText, Metrics.horizontalAdvance(Locale.formattedDataSize(
                                              qint64(1023.99 * double(qint64(1) << (10 * Unit))))));
        QHeaderView* Header = Tree->header();
        const int Margin = 2 * Tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Tree) + 8;
        const int SizeColumn = std::max(Header->sectionSizeHint(1), SizeText + Margin);
        Header->resizeSection(1, SizeColumn);
        const int TreeWidth = Header->sectionSize(0) + SizeColumn + 2 * Tree->frameWidth() +
                              Tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Tree);
        Width += std::max(0, TreeWidth - Tree->sizeHint().width());
    }
    Box.resize(Width, Box.sizeHint().height());
    if (Tree) FitColumnsOnceListed(Box, *Tree);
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

bool RunFileDialog(TOpenDialog& Dialog, QWidget* Parent)
{
    QFileDialog Box(Parent, QString::fromStdString(Dialog.Title));
    Box.setOption(QFileDialog::DontUseNativeDialog);
    const bool Save = Dialog.IsSaveDialog();
    Box.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name that does not exist goes to the program, which reports it, unless the
    // dialog is told to insist on an existing file.
    Box.setFileMode(!Save && (Dialog.Options & ofFileMustExist) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
    Box.setOption(QFileDialog::DontConfirmOverwrite, !(Dialog.Options & ofOverwritePrompt));
    Box.setOption(QFileDialog::HideNameFilterDetails);
    Box.setSizeGripEnabled(Dialog.Options & ofEnableSizing);

    QStringList Filters = FilterToNameFilters(Dialog.Filter);
    if (!Filters.isEmpty()) {
        Box.setNameFilters(Filters);
        if (Dialog.FilterIndex >= 1 && Dialog.FilterIndex <= Filters.size())
            Box.selectNameFilter(Filters[Dialog.FilterIndex - 1]);
    }
    // A name typed without an extension gets the selected filter's in a save, as the format
    // written follows the filter; an open passes it on as typed (or with DefaultExt).
    auto FollowFilter = [&Box, &Dialog, Filters, Save](const QString& Selected) {
        Box.setDefaultSuffix(QString::fromStdString(
            Dialog.ExtensionForFilter(Save ? SelectedFilterIndex(Selected, Filters, Dialog) : 0)));
    };
    FollowFilter(Box.selectedNameFilter());
    QObject::connect(&Box, &QFileDialog::filterSelected, &Box, FollowFilter);
    if (!Dialog.FileName.empty())
        Box.selectFile(QString::fromStdString(Dialog.FileName));
    else if (!Dialog.InitialDir.empty() && QDir(QString::fromStdString(Dialog.InitialDir)).exists())
        Box.setDirectory(QString::fromStdString(Dialog.InitialDir));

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
            auto* Preview = new PreviewPane(&Box);
            Grid->addWidget(Preview, 1, Grid->columnCount(), Grid->rowCount() - 1, 1, Qt::AlignTop);
            // The file selected last: by moving in the list, and by typing its name (which
            // selects it without making it the list's current item).
            auto ShowSelected = [&Box, Preview] {
                if (const QStringList Selected = Box.selectedFiles(); !Selected.isEmpty())
                    Preview->ShowFile(Selected.first());
            };
            QObject::connect(&Box, &QFileDialog::currentChanged, Preview, &PreviewPane::ShowFile);
            if (auto* List = Box.findChild<QAbstractItemView*>("listView"); List && List->selectionModel())
                QObject::connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, Preview,
                                 ShowSelected);
            // The dialog does not report the file it opens with as a change of selection.
            ShowSelected();
        }
    }

    SizeToContents(Box);
    if (Box.exec() != QDialog::Accepted || Box.selectedFiles().isEmpty()) return false;
    Dialog.FileName = Box.selectedFiles().first().toStdString();
    if (int Index = SelectedFilterIndex(Box.selectedNameFilter(), Filters, Dialog))
        Dialog.FilterIndex = Index;
    return true;
}

}  // namespace zintaro
