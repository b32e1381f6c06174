// The open dialog's picture preview: made on a worker thread, shown only for the file
// selected last, empty and silent for damaged files; and the dialog's opening size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <fstream>
#include <future>

#include "../platform/JpegTestUtil.h"
#include "../platform/TempDir.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "Main.h"
#include "ModalCheck.h"
#include "PreviewPane.h"
#include "Program.h"

using namespace zintaro;

namespace {

QSize Fitted(int W, int H, int Box)
{
    const TPreviewSize S = FitPreview(W, H, Box, Box);
    return QSize(S.Width, S.Height);
}

class PreviewPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterPictureClasses();
        Application->SetTitle("Zintaro");
        Application->SetErrorBoxRunner(
            [this](const std::string& C, const std::string& T) { Errors.push_back(C + "|" + T); });
    }
    void TearDown() override
    {
        // No worker may outlive the test's files.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        Application->SetErrorBoxRunner(nullptr);
    }
    QString Bmp(const std::string& Name, int W, int H)
    {
        TBitmap B;
        B.SetSize(W, H);
        B.SaveToFile(Dir.File(Name));
        return QString::fromStdString(Dir.File(Name));
    }
    QString Jpeg(const std::string& Name, int W, int H, size_t Keep = SIZE_MAX)
    {
        jpegtest::JpegSpec Spec;
        Spec.Width = W;
        Spec.Height = H;
        auto Data = jpegtest::Encode(Spec);
        std::ofstream(Dir.File(Name), std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(std::min(Keep, Data.size())));
        return QString::fromStdString(Dir.File(Name));
    }
    // Waits until Pane reports the outcome for Path.
    static bool WaitFor(PreviewPane& Pane, QSignalSpy& Ready, const QString& Path)
    {
        return QTest::qWaitFor(
                   [&] {
                       for (const auto& Args : Ready)
                           if (Args.at(0).toString() == Path) return true;
                       return false;
                   },
                   20000) &&
               Pane.GetFile() == Path;
    }

    TempDir Dir;
    std::vector<std::string> Errors;
};

TEST_F(PreviewPaneTest, OnlyTheFileSelectedLastIsShownWhileTheEventLoopGoesOn)
{
    const QString First = Bmp("first.bmp", 300, 30), Last = Bmp("last.bmp", 40, 10);
    // The first file's preview is held up until the test lets it go, and it ignores the request
    // to stop: the slowest, most stubborn decoder there is.
    std::promise<void> Release;
    std::shared_future<void> Gate = Release.get_future().share();
    PreviewPane Pane(nullptr);
    Pane.SetMaker([&, Gate](const std::string& File, int32_t W, int32_t H, const TCancelFlag& Cancel) {
        if (File == First.toStdString()) {
            Gate.wait();
            const TCancelFlag Never{false};
            return MakePicturePreview(File, W, H, Never);
        }
        return MakePicturePreview(File, W, H, Cancel);
    });
    QSignalSpy Ready(&Pane, &PreviewPane::PreviewReady);

    Pane.ShowFile(First);
    EXPECT_TRUE(Pane.pixmap().isNull());
    EXPECT_EQ(Pane.GetFile(), First);
    // The user interface goes on while the first preview is being made.
    bool Fired = false;
    QTimer::singleShot(0, [&] { Fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Fired; }));
    EXPECT_EQ(Ready.count(), 0);

    Pane.ShowFile(Last);
    ASSERT_TRUE(WaitFor(Pane, Ready, Last));
    EXPECT_EQ(Pane.pixmap().size(), QSize(40, 10));

    // The first preview arrives after the last one: it is never shown.
    Release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Ready.count(), 1);
    EXPECT_EQ(Pane.GetFile(), Last);
    EXPECT_EQ(Pane.pixmap().size(), QSize(40, 10));
}

TEST_F(PreviewPaneTest, BigFilesAreFittedAndDamagedOnesLeaveThePaneEmptyWithoutAnError)
{
    PreviewPane Pane(nullptr);
    QSignalSpy Ready(&Pane, &PreviewPane::PreviewReady);
    const int Box = Pane.GetBoxSize();
    struct Case {
        QString Path;
        QSize Expected;  // empty: no preview
    } Cases[] = {
        {Jpeg("photo.jpg", 3000, 2000), Fitted(3000, 2000, Box)},
        {Jpeg("cut.jpg", 3000, 2000, 5000), QSize()},
        {Bmp("tall.bmp", 20, 1000), Fitted(20, 1000, Box)},
        {QString::fromStdString(Dir.File("notes.txt")), QSize()},
    };
    std::ofstream(Dir.File("notes.txt")) << "not a picture";
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Path.toStdString());
        Pane.ShowFile(C.Path);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !Ready.isEmpty() && Ready.last().at(0).toString() == C.Path; }, 20000));
        if (C.Expected.isEmpty())
            EXPECT_TRUE(Pane.pixmap().isNull());
        else
            EXPECT_EQ(Pane.pixmap().size(), C.Expected);
        EXPECT_TRUE(Errors.empty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(PreviewPaneTest, OpenDialogPreviewsItsFirstFileAndShowsSizesAndFilterUncut)
{
    const QString Photo = Jpeg("photo.jpg", 1200, 900);
    TFormMain Form(nullptr);
    TCoolOpenPictureDialog& Open = *Form.OpenDialog;
    Open.FileName = Photo.toStdString();
    WhileModal<QFileDialog>(
        [&] { RunFileDialog(Open, nullptr); },
        [&](QFileDialog* Dialog) {
            auto* Pane = Dialog->findChild<PreviewPane*>();
            ASSERT_NE(Pane, nullptr);
            EXPECT_EQ(Pane->GetFile(), Photo);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !Pane->pixmap().isNull(); }, 20000));
            const int Box = Pane->GetBoxSize();
            EXPECT_EQ(Pane->pixmap().size(), Fitted(1200, 900, Box));

            // The file type box is as wide as its widest entry asks.
            auto* Types = Dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(Types, nullptr);
            EXPECT_GE(Types->width(), Types->sizeHint().width());
            // The Size column is whole in the list and wide enough for a size.
            auto* Tree = Dialog->findChild<QTreeView*>("treeView");
            ASSERT_NE(Tree, nullptr);
            QHeaderView* Header = Tree->header();
            EXPECT_LE(Header->sectionPosition(1) + Header->sectionSize(1), Tree->viewport()->width());
            EXPECT_GT(Header->sectionSize(1), QFontMetrics(Tree->font()).horizontalAdvance("1023.99 MiB"));
            // Once the folder is listed, the type and date columns hold their texts and fit in
            // the list.
            const auto Widest = [&](int Column) {
                const QModelIndex Root = Tree->rootIndex();
                int Width = 0;
                for (int Row = 0; Row < Tree->model()->rowCount(Root); ++Row)
                    Width = std::max(
                        Width,
                        QFontMetrics(Tree->font())
                            .horizontalAdvance(Tree->model()->index(Row, Column, Root).data().toString()));
                return Width;
            };
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return Widest(2) > 0 && Header->sectionSize(2) > Widest(2) &&
                           Header->sectionSize(3) > Widest(3);
                },
                20000));
            EXPECT_LE(Header->length(), Tree->viewport()->width());
            Dialog->reject();
        });
}

}  // namespace
