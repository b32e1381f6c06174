/*
 * Opens the about box from the main form's menu item and checks the live dialog: its look, its
 * response to mouse and keys, and how it ends. The fixture writes a small executable carrying a
 * version resource and an icon, names it as the application's own, and swaps the error box and
 * shell runners for lambdas that record into vectors. Each test clicks the menu item inside
 * WhileModal, whose queued check runs within the modal loop and must close the box so that the
 * click can return. What outlives the box is asserted after that.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QEnterEvent>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "../platform/ElfBuilder.h"
#include "../platform/IcoBuilder.h"
#include "../platform/TempDir.h"
#include "AboutBox.h"
#include "ControlViews.h"
#include "FormDialog.h"
#include "Main.h"
#include "ModalCheck.h"
#include "Program.h"
#include "ShellApi.h"
#include "VersionResource.h"

using namespace zintaro;

namespace {

// Pixels of Widget as drawn.
QImage Drawn(QWidget* Widget)
{
    // RGB32 makes every pixel opaque, so pixel() can be compared directly with QColor::rgb(),
    // whose alpha is always 255.
    return Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Matches exactly, so blended edge pixels do not count: one pixel of the pure colour is enough,
// and an empty image gives false.
bool HasColour(const QImage& Image, QColor Colour)
{
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Image.pixel(x, y) == Colour.rgb()) return true;
    return false;
}

class AboutBoxViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterPictureClasses();
        Application->SetTitle("Zintaro");
        Application->SetErrorBoxRunner(
            [this](const std::string&, const std::string& T) { Errors.push_back(T); });
        TForm::SetModalRunner(RunModalForm);
        SetShellExecuteRunner([this](const std::string&, const std::string& File) {
            Opened.push_back(File);
            return true;
        });
        // The icon's colour arguments run blue, green, red: 0x00, 0x80, 0xFF is read back below as
        // qRgb(0xFF, 0x80, 0x00).
        const std::vector<uint8_t> Elf = elftest::Build(
            {{VersionSectionName,
              MakeVersionResource(
                  0x0411, 0x03A4,
                  {{"ProductName", "Zintaro"}, {"LegalCopyright", "(C) 作者"}, {"FileVersion", "1.0.2.7"}})},
             {IconSectionName, icotest::Ico32(0x00, 0x80, 0xFF)}});
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to Application.
        std::ofstream(Dir.File("zintaro"), std::ios::binary)
            .write(reinterpret_cast<const char*>(Elf.data()), Elf.size());
        Application->SetExeName(Dir.File("zintaro"));
        Form = std::make_unique<TFormMain>(nullptr);
    }
    // The form goes first, while the runners are still in place. The error and shell runners
    // capture this fixture, so they must be cleared before it is destroyed.
    void TearDown() override
    {
        Form.reset();
        Application->SetExeName("");
        Application->SetErrorBoxRunner(nullptr);
        TForm::SetModalRunner(nullptr);
        SetShellExecuteRunner(nullptr);
    }
    // ASSERT macros need a void function, so a missing widget is reported by name with EXPECT and
    // null is returned.
    template <class T>
    T* View(QDialog* Box, const char* Name)
    {
        T* W = Box->findChild<T*>(Name);
        EXPECT_NE(W, nullptr) << Name;
        return W;
    }

    TempDir Dir;
    std::unique_ptr<TFormMain> Form;
    std::vector<std::string> Errors, Opened;
};

TEST_F(AboutBoxViewTest, ShowsTheBoxAndFeedsItsInputToTheModels)
{
    bool Closed = false;
    WhileModal<FormDialog>(
        [this] { Application->RunHandler([this] { Form->miAbout->Click(); }); },
        [&](FormDialog* Box) {
            EXPECT_EQ(Box->windowTitle(), "バージョン情報");
            EXPECT_EQ(Box->size(), QSize(270, 151));
            // Equal minimum and maximum sizes mean the user cannot resize the box.
            EXPECT_EQ(Box->minimumSize(), Box->maximumSize());

            // The product name: teal, bold, italic, 16 pixels.
            QWidget* Product = View<QWidget>(Box, "ProductNameLabel");
            EXPECT_TRUE(Product->font().bold() && Product->font().italic());
            EXPECT_EQ(Product->font().pixelSize(), 16);
            EXPECT_TRUE(HasColour(Drawn(Product), QColor(0x00, 0x80, 0x80)));

            // The link: blue, red while the mouse is over it, hand cursor.
            QWidget* Link = View<QWidget>(Box, "HyperLabel1");
            EXPECT_EQ(Link->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_TRUE(Link->font().underline());
            EXPECT_TRUE(HasColour(Drawn(Link), Qt::blue));
            QEnterEvent Enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(Link, &Enter);
            EXPECT_EQ(FormAboutBox->HyperLabel1->GetFont().Color, clRed);
            EXPECT_TRUE(HasColour(Drawn(Link), Qt::red));
            EXPECT_FALSE(HasColour(Drawn(Link), Qt::blue));
            QEvent Leave(QEvent::Leave);
            QApplication::sendEvent(Link, &Leave);
            EXPECT_TRUE(HasColour(Drawn(Link), Qt::blue));
            // Sized to its text, model and view alike: the text's last
            // letters open the address too.
            const QSize Text =
                Link->fontMetrics().size(Qt::TextShowMnemonic, QString::fromStdString(MakerWebAddress));
            EXPECT_EQ(Link->size(), Text);
            EXPECT_EQ(FormAboutBox->HyperLabel1->GetWidth(), Text.width());
            EXPECT_EQ(FormAboutBox->HyperLabel1->GetHeight(), Text.height());
            QTest::mouseClick(Link, Qt::LeftButton, {}, QPoint(3, 3));
            QTest::mouseClick(Link, Qt::LeftButton, {}, QPoint(Text.width() - 2, Text.height() - 2));
            EXPECT_EQ(Opened, (std::vector<std::string>{MakerWebAddress, MakerWebAddress}));

            // The executable's icon, stretched over the image.
            QWidget* Icon = View<QWidget>(Box, "ProgramIcon");
            EXPECT_EQ(Icon->geometry(), QRect(216, 8, 32, 32));
            EXPECT_EQ(Drawn(Icon).pixel(16, 16), qRgb(0xFF, 0x80, 0x00));

            // Lowered outside, raised inside.
            QWidget* Panel = View<QWidget>(Box, "Panel1");
            // Pixel (0, 0) lies on the outer bevel, dark at the top left when lowered; (1, 1) lies
            // on the inner one, light when raised.
            const QImage Bevels = Drawn(Panel);
            EXPECT_EQ(Bevels.pixel(0, 0), Panel->palette().color(QPalette::Dark).rgb());
            EXPECT_EQ(Bevels.pixel(1, 1), Panel->palette().color(QPalette::Light).rgb());

            // Escape does not close it; Enter presses OK.
            QTest::keyClick(Box, Qt::Key_Escape);
            EXPECT_TRUE(Box->isVisible());
            QTest::keyClick(Box, Qt::Key_Return);
            // Noted while Box is still valid. If Enter failed to close it, done(0) ends the modal
            // loop, so the test fails instead of hanging.
            Closed = !Box->isVisible();
            if (!Closed) Box->done(0);
        });
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(FormAboutBox, nullptr);
}

TEST_F(AboutBoxViewTest, TheCloseBoxEndsTheBox)
{
    // Starts at -1 so that a check that never ran cannot pass for mrCancel.
    int Result = -1;
    WhileModal<FormDialog>([this] { Application->RunHandler([this] { Form->miAbout->Click(); }); },
                           [&](FormDialog* Box) {
                               EXPECT_TRUE(Box->close());
                               Result = Box->result();
                           });
    EXPECT_EQ(Result, mrCancel);
    EXPECT_EQ(FormAboutBox, nullptr);
}

}  // namespace
