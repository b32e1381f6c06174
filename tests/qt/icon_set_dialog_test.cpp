// The icon set export dialog shows its model (presets, sizes, options, the preview of every
// checked size) and hands the user's choices to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "Forms.h"
#include "IconSetDialog.h"
#include "ModalCheck.h"

using namespace zintaro;

namespace {

// The preview's pictures, by the sizes under them.
std::vector<int> PreviewSizes(IconSetDialog& Dialog)
{
    // The preview is remade after a pause.
    auto* Timer = Dialog.findChild<QTimer*>("PreviewTimer");
    EXPECT_TRUE(QTest::qWaitFor([Timer] { return !Timer->isActive(); }, 10000));
    std::vector<int> Sizes;
    for (QLabel* L : Dialog.findChild<QScrollArea*>("Preview")->findChildren<QLabel*>())
        if (L->pixmap().isNull()) Sizes.push_back(L->text().toInt());
    return Sizes;
}

TEST(IconSetDialogTest, ShowsTheModelAndForwardsTheChoices)
{
    TBitmap Square;
    Square.SetPixelFormat(pf24bit);
    Square.SetSize(40, 40);
    TIconSetExport Model(&Square, nullptr, false, "/tmp/pic.png", TIconSetChoices{});
    IconSetDialog Dialog(Model, nullptr);

    auto* Presets = Dialog.findChild<QListWidget*>("Presets");
    ASSERT_NE(Presets, nullptr);
    QStringList Captions;
    for (int i = 0; i < Presets->count(); ++i) Captions << Presets->item(i)->text();
    EXPECT_EQ(Captions,
              (QStringList{"Windows (.ico)", "Web サイト", "macOS (.icns)", "Linux (hicolor)", "カスタム"}));
    EXPECT_EQ(PreviewSizes(Dialog), (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    EXPECT_EQ(Dialog.findChild<QLineEdit*>("OutName")->text(), "/tmp/pic.ico");

    // Unchecking a size drops it from the model and from the preview.
    Dialog.findChild<QCheckBox*>("Size20")->click();
    EXPECT_FALSE(Model.GetSizeItems()[1].Checked);
    EXPECT_EQ(PreviewSizes(Dialog).size(), 7u);

    // Another preset: its sizes, the name it uses, the output's ending.
    Presets->setCurrentRow(3);
    EXPECT_EQ(Model.GetPreset().Kind, TIconSetKind::Linux);
    EXPECT_NE(Dialog.findChild<QCheckBox*>("Size22"), nullptr);
    EXPECT_TRUE(Dialog.findChild<QLineEdit*>("SetName")->isEnabled());
    EXPECT_EQ(Dialog.findChild<QLineEdit*>("OutName")->text(), "/tmp/pic-hicolor");
    QTest::keyClicks(Dialog.findChild<QLineEdit*>("SetName"), "x");
    EXPECT_EQ(Model.GetName(), "picx");

    // Options.
    Dialog.findChild<QSpinBox*>("Margin")->setValue(10);
    EXPECT_EQ(Model.GetOptions().Margin, 10);
    Dialog.findChild<QCheckBox*>("Sharpen")->click();
    EXPECT_TRUE(Model.GetOptions().Sharpen);

    // A custom set adds sizes and stores each as PNG or bitmap.
    Presets->setCurrentRow(4);
    Dialog.findChild<QSpinBox*>("AddSize")->setValue(100);
    Dialog.findChild<QPushButton*>("AddSizeButton")->click();
    ASSERT_NE(Dialog.findChild<QCheckBox*>("Png100"), nullptr);
    Dialog.findChild<QCheckBox*>("Png100")->click();
    for (const auto& Item : Model.GetSizeItems())
        if (Item.Size == 100) {
            EXPECT_EQ(Item.Storage, TIconStorage::Png);
        }
    const std::vector<int> Shown = PreviewSizes(Dialog);
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), 100), Shown.end());

    // Writing with nothing checked says why and keeps the dialog open.
    for (QCheckBox* C : Dialog.findChildren<QCheckBox*>())
        if (C->objectName().startsWith("Size") && C->isChecked()) C->click();
    Dialog.show();
    WhileModal<QMessageBox>([&] { Dialog.accept(); },
                            [](QMessageBox* Box) {
                                EXPECT_EQ(Box->text(), "サイズを一つ以上選んでください");
                                Box->accept();
                            });
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_EQ(Dialog.result(), QDialog::Rejected);
}

}  // namespace
