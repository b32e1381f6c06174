/*
 * Builds the export dialog's widgets and keeps them in step with a TIconSetExport that the dialog
 * holds by reference. The user's edits go from widget signals to the model's setters, and the
 * model's OnChange runs Refresh, which writes the model's state back into the widgets with their
 * signals blocked, so the exchange ends there. The preview takes a slower path: Refresh only
 * starts a timer when the model's preview stamp differs from the one shown, and RefreshPreview
 * draws the images when it fires.
 */
#include "IconSetDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "BitmapImage.h"
#include "Forms.h"
#include "ModelStyle.h"
#include "Translate.h"

namespace zintaro {

namespace {

// The largest side a preview image is shown at; larger sizes are shown scaled down to it.
constexpr int MaxShownSide = 128;

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

}  // namespace

IconSetDialog::IconSetDialog(TIconSetExport& Model, QWidget* Parent) : QDialog(Parent), FModel(Model)
{
    setObjectName("IconSetDialog");
    setWindowTitle(Q(Tr("アイコンセットを書き出す")));
    auto* Column = new QVBoxLayout(this);
    auto* Top = new QHBoxLayout;
    Column->addLayout(Top);

    auto* PresetBox = new QGroupBox(Q(Tr("プリセット")), this);
    auto* PresetColumn = new QVBoxLayout(PresetBox);
    FPresets = new QListWidget(PresetBox);
    FPresets->setObjectName("Presets");
    for (const TIconPreset& P : IconPresets()) FPresets->addItem(Q(P.Caption));
    FPresets->setFixedWidth(160);
    PresetColumn->addWidget(FPresets);
    Top->addWidget(PresetBox);
    // The rows were added in the order of IconPresets(), so the row number is passed on as the
    // preset's index.
    connect(FPresets, &QListWidget::currentRowChanged, this,
            [this](int Row) { Application->RunHandler([&] { FModel.SetPresetIndex(Row); }); });

    auto* Right = new QVBoxLayout;
    Top->addLayout(Right, 1);
    auto* SizesGroup = new QGroupBox(Q(Tr("サイズ")), this);
    auto* SizesColumn = new QVBoxLayout(SizesGroup);
    FSizesBox = new QWidget(SizesGroup);
    FSizesGrid = new QGridLayout(FSizesBox);
    FSizesGrid->setContentsMargins(0, 0, 0, 0);
    SizesColumn->addWidget(FSizesBox);
    // A widget of its own around the spin box and button, so that RefreshSizes can hide both at
    // once.
    FAddRow = new QWidget(SizesGroup);
    auto* AddLayout = new QHBoxLayout(FAddRow);
    AddLayout->setContentsMargins(0, 0, 0, 0);
    FAddSize = new QSpinBox(FAddRow);
    FAddSize->setObjectName("AddSize");
    FAddSize->setRange(MinCustomIconSize, MaxCustomIconSize);
    FAddSize->setValue(96);
    auto* Add = new QPushButton(Q(Tr("サイズを追加")), FAddRow);
    Add->setObjectName("AddSizeButton");
    AddLayout->addWidget(FAddSize);
    AddLayout->addWidget(Add);
    AddLayout->addStretch(1);
    SizesColumn->addWidget(FAddRow);
    Right->addWidget(SizesGroup);
    connect(Add, &QPushButton::clicked, this,
            [this] { Application->RunHandler([&] { FModel.AddCustomSize(FAddSize->value()); }); });

    auto* Form = new QFormLayout;
    Right->addLayout(Form);
    auto* OutRow = new QHBoxLayout;
    FOutName = new QLineEdit(this);
    FOutName->setObjectName("OutName");
    auto* Browse = new QPushButton(Q(Tr("参照...")), this);
    OutRow->addWidget(FOutName, 1);
    OutRow->addWidget(Browse);
    Form->addRow(Q(Tr("書き出す先:")), OutRow);
    // textEdited comes from the user's typing only, not from setText, so text written by Refresh
    // is not sent back.
    connect(FOutName, &QLineEdit::textEdited, this,
            [this](const QString& Text) { FModel.SetOutName(Text.toStdString()); });
    // The local button Browse hides the method of the same name, hence the qualified call.
    connect(Browse, &QPushButton::clicked, this, [this] { IconSetDialog::Browse(); });
    FName = new QLineEdit(this);
    FName->setObjectName("SetName");
    Form->addRow(Q(Tr("名前:")), FName);
    connect(FName, &QLineEdit::textEdited, this,
            [this](const QString& Text) { FModel.SetName(Text.toStdString()); });

    auto* BackRow = new QHBoxLayout;
    FTransparent = new QRadioButton(Q(Tr("透明")), this);
    FTransparent->setObjectName("Transparent");
    FColoured = new QRadioButton(Q(Tr("色:")), this);
    FColoured->setObjectName("Coloured");
    FColour = new QPushButton(this);
    FColour->setObjectName("Colour");
    FColour->setFixedWidth(48);
    // The group makes the two buttons exclusive, so connecting FTransparent alone is enough:
    // choosing FColoured switches FTransparent off, which reports On as false.
    auto* Group = new QButtonGroup(this);
    Group->addButton(FTransparent);
    Group->addButton(FColoured);
    BackRow->addWidget(FTransparent);
    BackRow->addWidget(FColoured);
    BackRow->addWidget(FColour);
    BackRow->addStretch(1);
    Form->addRow(Q(Tr("背景:")), BackRow);
    connect(FTransparent, &QRadioButton::toggled, this, [this](bool On) { FModel.SetTransparent(On); });
    connect(FColour, &QPushButton::clicked, this, [this] { ChooseColour(); });

    FMargin = new QSpinBox(this);
    FMargin->setObjectName("Margin");
    FMargin->setRange(0, MaxIconMargin);
    FMargin->setSuffix(" %");
    Form->addRow(Q(Tr("余白:")), FMargin);
    connect(FMargin, &QSpinBox::valueChanged, this, [this](int Value) { FModel.SetMargin(Value); });
    FSharpen = new QCheckBox(Q(Tr("小さいサイズをくっきり")), this);
    FSharpen->setObjectName("Sharpen");
    Form->addRow("", FSharpen);
    connect(FSharpen, &QCheckBox::toggled, this, [this](bool On) { FModel.SetSharpen(On); });

    auto* PreviewGroup = new QGroupBox(Q(Tr("プレビュー")), this);
    auto* PreviewColumn = new QVBoxLayout(PreviewGroup);
    auto* Scroll = new QScrollArea(PreviewGroup);
    Scroll->setObjectName("Preview");
    // The strip is still empty here; this lets the scroll area refit it as RefreshPreview adds and
    // removes cells.
    Scroll->setWidgetResizable(true);
    Scroll->setMinimumHeight(MaxShownSide + 50);
    auto* Strip = new QWidget(Scroll);
    FPreview = new QHBoxLayout(Strip);
    Scroll->setWidget(Strip);
    PreviewColumn->addWidget(Scroll);
    Column->addWidget(PreviewGroup, 1);

    auto* Buttons = new QDialogButtonBox(this);
    Buttons->addButton(Q(Tr("書き出す")), QDialogButtonBox::AcceptRole)->setObjectName("Write");
    Buttons->addButton(Q(Tr("キャンセル")), QDialogButtonBox::RejectRole);
    // accept is virtual, so this pointer to the base method still runs the override below with its
    // check of the model.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Column->addWidget(Buttons);

    // The images are remade after a pause, so that stepping the margin does not make each
    // step's images.
    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setObjectName("PreviewTimer");
    // Starting a running timer begins its 60 ms again, so a quick run of changes ends in one
    // rebuild after the last of them.
    FPreviewTimer->setSingleShot(true);
    FPreviewTimer->setInterval(60);
    connect(FPreviewTimer, &QTimer::timeout, this, [this] { RefreshPreview(); });
    // Set only now because Refresh touches nearly all the widgets made above.
    FModel.OnChange = [this] { Refresh(); };
    Refresh();
    // Called directly so that the first preview does not wait for the timer.
    RefreshPreview();
    resize(760, 560);
}

IconSetDialog::~IconSetDialog()
{
    // The hook captures this dialog, and the model outlives it: a later change would otherwise
    // call into a destroyed object.
    FModel.OnChange = nullptr;
}

// An empty error text is the go-ahead. Nothing is written here: the Accepted result of exec() is
// what tells the caller to go on, and returning before QDialog::accept keeps exec() running.
void IconSetDialog::accept()
{
    const std::string Error = FModel.GetError();
    if (!Error.empty()) {
        QMessageBox::warning(this, Q(Application->GetTitle()), Q(Error));
        return;
    }
    QDialog::accept();
}

void IconSetDialog::Refresh()
{
    // Held to the end of the method. setCurrentRow, setChecked and setValue emit the same signals
    // for code as for the user, so unblocked they would call the model's setters in the middle of
    // a refresh. The size boxes are blocked one by one in RefreshSizes.
    const QSignalBlocker B1(FPresets), B2(FOutName), B3(FName), B4(FTransparent), B5(FMargin), B6(FSharpen);
    FPresets->setCurrentRow(FModel.GetPresetIndex());
    RefreshSizes();
    // setText moves the cursor to the end. Text that already matches is left alone, so that typing
    // in the middle of a name does not make the cursor jump.
    if (FOutName->text().toStdString() != FModel.GetOutName()) FOutName->setText(Q(FModel.GetOutName()));
    if (FName->text().toStdString() != FModel.GetName()) FName->setText(Q(FModel.GetName()));
    FName->setEnabled(FModel.GetNameUsed());
    const TIconImageOptions& O = FModel.GetOptions();
    // The checked button of an exclusive group cannot be unchecked directly. When going from
    // transparent to coloured, this call changes nothing, and checking FColoured on the next line
    // is what clears FTransparent; both calls are needed.
    FTransparent->setChecked(O.Transparent);
    FColoured->setChecked(!O.Transparent);
    const QColor Colour = ColorOf(O.Background);
    FColour->setStyleSheet(QString("background-color: %1").arg(Colour.name()));
    FMargin->setValue(O.Margin);
    FSharpen->setChecked(O.Sharpen);
    if (FModel.GetPreviewStamp() != FShownStamp) FPreviewTimer->start();
}

void IconSetDialog::RefreshSizes()
{
    const auto& Items = FModel.GetSizeItems();
    const bool Custom = FModel.GetPreset().Kind == TIconSetKind::Custom;
    // Boxes are rebuilt only when the preset or the number of sizes changes. Otherwise just their
    // checks are updated, so a refresh caused by ticking a box does not delete that box while its
    // signal is still being sent. FShownPreset starts at -1.
    if (FShownPreset != FModel.GetPresetIndex() || FSizeChecks.size() != Items.size()) {
        // Deleting a widget also takes it out of its layout and its parent, so the grid needs no
        // clearing of its own.
        for (QCheckBox* C : FSizeChecks) delete C;
        for (QCheckBox* C : FPngChecks) delete C;
        FSizeChecks.clear();
        FPngChecks.clear();
        const int PerRow = Custom ? 3 : 5;
        for (size_t i = 0; i < Items.size(); ++i) {
            const int Index = int(i);
            auto* Check = new QCheckBox(QString("%1 x %1").arg(Items[i].Size), FSizesBox);
            Check->setObjectName(QString("Size%1").arg(Items[i].Size));
            // Each size takes two columns, the second for its PNG box. With three per row, index 4
            // lands in row 1, column 2, and its PNG box in column 3; with five per row, index 7
            // lands in row 1, column 4.
            FSizesGrid->addWidget(Check, Index / PerRow, (Index % PerRow) * 2);
            // Index is a place in GetSizeItems(), so it holds only while the boxes match that list
            // one for one.
            connect(Check, &QCheckBox::toggled, this,
                    [this, Index](bool On) { FModel.SetSizeChecked(Index, On); });
            FSizeChecks.push_back(Check);
            if (Custom) {
                auto* Png = new QCheckBox("PNG", FSizesBox);
                Png->setObjectName(QString("Png%1").arg(Items[i].Size));
                FSizesGrid->addWidget(Png, Index / PerRow, (Index % PerRow) * 2 + 1);
                connect(Png, &QCheckBox::toggled, this, [this, Index](bool On) {
                    FModel.SetSizeStorage(Index, On ? TIconStorage::Png : TIconStorage::Bmp);
                });
                FPngChecks.push_back(Png);
            }
        }
        FShownPreset = FModel.GetPresetIndex();
    }
    for (size_t i = 0; i < Items.size(); ++i) {
        const QSignalBlocker Block(FSizeChecks[i]);
        FSizeChecks[i]->setChecked(Items[i].Checked);
        if (Custom) {
            const QSignalBlocker BlockPng(FPngChecks[i]);
            FPngChecks[i]->setChecked(Items[i].Storage == TIconStorage::Png);
        }
    }
    FAddRow->setVisible(Custom);
}

void IconSetDialog::RefreshPreview()
{
    // takeAt hands over the item but not its widget, so both are deleted. For the stretch at the
    // end widget() is null, and deleting null does nothing.
    while (QLayoutItem* Item = FPreview->takeAt(0)) {
        delete Item->widget();
        delete Item;
    }
    // Noted before the images are made, so it is set however that ends; Refresh starts the timer
    // again only for a different stamp.
    FShownStamp = FModel.GetPreviewStamp();
    Application->RunHandler([this] {
        for (const TIconImage& Image : FModel.GetPreview()) {
            const std::unique_ptr<TBitmap> Shown = TIconSetExport::OnCheckerboard(Image);
            QPixmap Pixmap = QPixmap::fromImage(BitmapToImage(Shown.get()));
            // A 256 image is shown at 128 while its caption still says 256; a 128 image is shown
            // as it is.
            if (Image.Size > MaxShownSide)
                Pixmap =
                    Pixmap.scaled(MaxShownSide, MaxShownSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            auto* Cell = new QWidget;
            auto* CellColumn = new QVBoxLayout(Cell);
            auto* Picture = new QLabel(Cell);
            Picture->setPixmap(Pixmap);
            // The picture takes the spare height, and bottom alignment keeps small ones next to
            // their captions.
            Picture->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            auto* Caption = new QLabel(QString("%1").arg(Image.Size), Cell);
            Caption->setAlignment(Qt::AlignHCenter);
            CellColumn->addWidget(Picture, 1);
            CellColumn->addWidget(Caption);
            FPreview->addWidget(Cell);
        }
    });
    FPreview->addStretch(1);
}

void IconSetDialog::Browse()
{
    const TIconPreset& P = FModel.GetPreset();
    const QString Current = Q(FModel.GetOutName());
    QString Chosen;
    if (P.Folder) {
        // A folder is picked through the save dialog too, which accepts a name that does not exist
        // yet. The overwrite question is left out here but asked for a file.
        Chosen = QFileDialog::getSaveFileName(this, Q(Tr("書き出すフォルダー")), Current, QString(), nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    } else {
        const QString Filter = QString("%1 (*.%2)").arg(Q(P.Caption), Q(P.Extension));
        Chosen = QFileDialog::getSaveFileName(this, Q(Tr("書き出すファイル")), Current, Filter);
    }
    // Empty means the user cancelled, and the old name stays.
    if (!Chosen.isEmpty()) FModel.SetOutName(Chosen.toStdString());
}

void IconSetDialog::ChooseColour()
{
    const QColor Chosen =
        QColorDialog::getColor(ColorOf(FModel.GetOptions().Background), this, Q(Tr("背景の色")));
    if (!Chosen.isValid()) return;
    // Red goes in the lowest byte and blue in the third: red 255, green 128, blue 0 gives
    // 0x0080FF.
    FModel.SetBackground(TColor(Chosen.red() | Chosen.green() << 8 | Chosen.blue() << 16));
    // Picking a colour also selects the coloured background; a cancelled choice has returned
    // before this and changes neither.
    FModel.SetTransparent(false);
}

}  // namespace zintaro
