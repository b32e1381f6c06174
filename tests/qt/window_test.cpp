/*
 * Runs a real MainWindow over a TFormMain and checks both directions between them: Qt actions,
 * mouse, wheel, key and drop events have to reach the model, and changes of the model have to show
 * in actions, scroll bars and pixels. WindowTest builds the form first and the window over it, and
 * replaces the error box by a list, while OpenPicture answers the open dialog without showing it.
 * ShownWindowTest adds an exposed window for tests that read the screen. The real dialogs and
 * message boxes are run through WhileModal, which takes one function that opens the box and one
 * that acts on it. A global environment holds the QApplication that the widgets need.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <memory>
#include <set>

#include "BitmapImage.h"
#include "ControlViews.h"
#include "FileDialogs.h"
#include "FrontEnd.h"
#include "Main.h"
#include "MainWindow.h"
#include "ModalCheck.h"
#include "PreviewPane.h"
#include "Program.h"
#include "StatusBarView.h"

// Readable failure messages.
inline void PrintTo(const QString& S, std::ostream* Out)
{
    *Out << S.toStdString();
}

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

// One QApplication for the whole run, gone before static destruction begins (Qt's own
// globals may already be destroyed by then).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
    void TearDown() override { FApp.reset(); }

private:
    // QApplication keeps references to argc and argv, so both have to live as long as it does.
    // They are declared before FApp and so destroyed after it. FName has room for the eight
    // letters and the closing zero, and FArgv ends in a null pointer as an argv must.
    int FArgc = 1;
    char FName[9] = "qt_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
// Registered during static initialization, before the tests are run. GoogleTest takes ownership of
// the object and deletes it, so nothing here may do so; the variable only gives the call a place
// to stand.
[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Packs a colour with red in the lowest byte: Rgb(1, 2, 3) is 0x030201. Qt's QRgb has red and blue
// the other way round, which is why the tests take colours apart before comparing. The parts are
// not masked and must be 0 to 255.
TColor Rgb(int r, int g, int b)
{
    return TColor(r | (g << 8) | (b << 16));
}

// Fixture with a form, a window over it and a folder for picture files. The window is built but
// not shown. Errors gathers what would have been error boxes, each as "caption|text", so a test
// can check both the wording and that there were none.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterPictureClasses();
        Application->SetTitle("Zintaro");
        // The runner captures this fixture but is held by the global Application, so TearDown has
        // to take it out before the fixture dies.
        Application->SetErrorBoxRunner(
            [this](const std::string& C, const std::string& T) { Errors.push_back(C + "|" + T); });
        Dir = fs::temp_directory_path() / ("zintaro_qt_" + std::to_string(getpid()));
        fs::create_directories(Dir);
        Form = std::make_unique<TFormMain>(nullptr);
        // The window works on a plain pointer to the form, so the form has to exist first and go
        // last.
        Window = std::make_unique<MainWindow>(Form.get());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window goes while the form it points to is still alive.
        Window.reset();
        Form.reset();
        Application->SetErrorBoxRunner(nullptr);
        // The dialog runner set by a test is global too and would otherwise answer the dialogs of
        // the next test.
        TOpenDialog::SetRunner(nullptr);
        fs::remove_all(Dir);
    }
    // Finds the Qt action that stands for a menu item of the model, so that tests can trigger it
    // as a user would and compare its state with the item's.
    QAction* ActionOf(TMenuItem* Item) { return Window->Menus()->ActionFor(Item); }
    // Opens a W x H picture of the given format through the menu's action.
    TBitmap* OpenPicture(int W, int H)
    {
        TBitmap B;
        B.SetPixelFormat(pf24bit);
        B.SetSize(W, H);
        // The colour tells where a pixel belongs: (17, 11) gets red 17 and green 11. A picture
        // painted shifted, mirrored or with rows and columns swapped therefore fails the
        // comparison. Red and green start again at 0 after 255.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) B.GetCanvas()->SetPixel(x, y, Rgb(x % 256, y % 256, 77));
        std::string Path = (Dir / "p.bmp").string();
        B.SaveToFile(Path);
        // Stands in for the dialog: it fills in the name and confirms at once. Path is captured by
        // value because the runner stays installed after this function has returned.
        TOpenDialog::SetRunner([Path](TOpenDialog& D) {
            D.FileName = Path;
            return true;
        });
        ActionOf(Form->miOpen)->trigger();
        // Null when the open failed or gave something other than a bitmap. The bitmap belongs to
        // the form's picture, so the pointer must not be deleted, nor kept over the opening of
        // another file.
        return dynamic_cast<TBitmap*>(Form->ImageSrc->GetPicture()->GetGraphic());
    }
    // Looks the view up by its Qt object name, which matches the name of the control in the model;
    // null if there is no such view.
    ImageWidget* ImageView(const char* Name) { return Window->findChild<ImageWidget*>(Name); }

    fs::path Dir;
    std::unique_ptr<TFormMain> Form;
    std::unique_ptr<MainWindow> Window;
    std::vector<std::string> Errors;
};

TEST_F(WindowTest, ShowsTheMenusOfTheModel)
{
    EXPECT_EQ(Window->windowTitle(), "Zintaro");
    QStringList Titles;
    for (QAction* A : Window->menuBar()->actions()) Titles << A->text();
    EXPECT_EQ(Titles, (QStringList{"ファイル(&F)", "編集(&E)", "オプション(&O)", "表示(&V)", "ヘルプ(&H)"}));

    QMenu* File = ActionOf(Form->miFile)->menu();
    ASSERT_NE(File, nullptr);
    QStringList Items;
    for (QAction* A : File->actions()) Items << (A->isSeparator() ? "-" : A->text());
    // The key is part of the text, after a tab. Qt only displays that part; the key press itself
    // is tested in ShortCutKeysGoThroughTheMenuRule.
    EXPECT_EQ(Items,
              (QStringList{"開く(&O)...\tCtrl+O", "保存(&S)...\tCtrl+S", "マルチサイズ アイコンを保存(&M)...",
                           "アイコンセットを書き出す(&E)...", "最近使ったファイル", "-", "終了(&X)"}));
    // Recent files: the slots that hold a file show, greyed while there is none.
    QMenu* Recent = ActionOf(Form->miRecent)->menu();
    ASSERT_NE(Recent, nullptr);
    EXPECT_FALSE(ActionOf(Form->miRecent)->isEnabled());
    // Skips invisible actions, since the empty slots are present in the menu but hidden. The same
    // menu is read before and after a file is opened, so its actions have to be updated in place.
    auto Shown = [Recent] {
        QStringList Texts;
        for (QAction* A : Recent->actions())
            if (A->isVisible()) Texts << (A->isSeparator() ? "-" : A->text());
        return Texts;
    };
    // With no recent file only the separator and the entry that clears the list are visible,
    // inside a submenu that is itself greyed.
    EXPECT_EQ(Shown(), (QStringList{"-", "履歴を消去"}));
    OpenPicture(4, 4);
    EXPECT_TRUE(ActionOf(Form->miRecent)->isEnabled());
    // The first slot appears with its number as the access key, followed by the whole path.
    EXPECT_EQ(Shown(),
              (QStringList{QString::fromStdString("&1 " + (Dir / "p.bmp").string()), "-", "履歴を消去"}));
    QStringList View;
    for (QAction* A : ActionOf(Form->miView)->menu()->actions()) View << A->text();
    EXPECT_EQ(View, (QStringList{"拡大(&I)\tCtrl++", "縮小(&O)\tCtrl+-", "実際のサイズ(&A)\tCtrl+1",
                                 "ウィンドウに合わせる(&W)\tCtrl+0"}));

    QAction* Average = ActionOf(Form->miMethod3);
    ASSERT_NE(Average, nullptr);
    EXPECT_TRUE(Average->isCheckable());
    // The third method is the one checked in a new form.
    EXPECT_TRUE(Average->isChecked());
    EXPECT_FALSE(ActionOf(Form->miMethod1)->isChecked());

    // Model changes reach the actions.
    Form->miSave->SetEnabled(false);
    // The methods behave as a radio group: checking the second in the model has to clear the third
    // as well, and both changes have to arrive at their actions.
    Form->miMethod2->SetChecked(true);
    EXPECT_FALSE(ActionOf(Form->miSave)->isEnabled());
    EXPECT_TRUE(ActionOf(Form->miMethod2)->isChecked());
    EXPECT_FALSE(Average->isChecked());
}

TEST_F(WindowTest, ActionsRunTheModelsClickInsideTheErrorHandling)
{
    int Clicks = 0;
    Form->miAbout->OnClick = [&](TObject* Sender) {
        // The handler has to see the model's item as the sender, not the Qt action that was
        // triggered.
        EXPECT_EQ(Sender, Form->miAbout);
        ++Clicks;
        // The exception has to be caught before control returns to Qt, which does not support
        // exceptions passing through its signal delivery. It ends as one entry in Errors, with the
        // application title as the caption.
        throw EInvalidOperation("だめです");
    };
    ActionOf(Form->miAbout)->trigger();
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|だめです"});

    // A radio item without a handler stays unchecked although Qt toggles the action.
    Form->miMethod1->OnClick = nullptr;
    // Triggering a checkable action flips its mark before any slot runs. With no handler to change
    // the model, the window has to set the mark back, and the third method has to be the checked
    // one again.
    ActionOf(Form->miMethod1)->trigger();
    EXPECT_FALSE(Form->miMethod1->GetChecked());
    EXPECT_FALSE(ActionOf(Form->miMethod1)->isChecked());
    EXPECT_TRUE(ActionOf(Form->miMethod3)->isChecked());

    // Opening a menu clicks its item.
    int FileClicks = 0;
    Form->miFile->OnClick = [&](TObject*) { ++FileClicks; };
    // The signal is emitted by hand, which gives the window the same notice as opening the menu
    // but puts no popup on the screen.
    emit ActionOf(Form->miFile)->menu()->aboutToShow();
    EXPECT_EQ(FileClicks, 1);
}

// A shortcut key first clicks the menu that holds the item and only then looks whether the item is
// enabled, so the menu's handler can bring its items up to date.
TEST_F(WindowTest, ShortCutKeysGoThroughTheMenuRule)
{
    int FileClicks = 0, SaveClicks = 0;
    Form->miFile->OnClick = [&](TObject*) { ++FileClicks; };
    Form->miSave->OnClick = [&](TObject*) { ++SaveClicks; };
    Form->miSave->SetEnabled(false);
    Window->show();
    QApplication::setActiveWindow(Window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
    // The File menu was clicked although the item itself was disabled and did not run.
    EXPECT_EQ(FileClicks, 1);
    EXPECT_EQ(SaveClicks, 0);
    // Save is still disabled when the key goes down and gets enabled by the menu's click in the
    // same key press. If the state were read before that click, SaveClicks would stay 0.
    Form->miFile->OnClick = [&](TObject*) { Form->miSave->SetEnabled(true); };
    QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(SaveClicks, 1);
}

TEST_F(WindowTest, OpenedPictureIsShownAtItsSizeAndPaintedPixelForPixel)
{
    TBitmap* Shown = OpenPicture(40, 30);
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    ASSERT_NE(Shown, nullptr);
    ImageWidget* View = ImageView("ImageSrc");
    ASSERT_NE(View, nullptr);
    // At 1:1 the view and the scrolled content are both exactly as large as the picture, with no
    // margin.
    EXPECT_EQ(View->size(), QSize(40, 30));
    EXPECT_EQ(Window->findChild<ScrollBoxView*>("ScrollBox")->Content()->size(), QSize(40, 30));
    // Painting reads the picture: it stays one image with the hidden copy.
    View->grab();
    auto* Copy = dynamic_cast<TBitmap*>(Form->ImageCopy->GetPicture()->GetGraphic());
    ASSERT_NE(Copy, nullptr);
    // Equal row addresses mean that the two bitmaps still share one block of pixels. Asking for a
    // row to write while painting would have split them, so paint code has to keep to the reading
    // calls.
    EXPECT_EQ(Shown->ScanLineToRead(0), Copy->ScanLineToRead(0));

    // Reads the colour from the model at the moment of the call, after the format change. With few
    // colours the picture itself has changed, so it is compared with what it holds now and not
    // with the colours first drawn. The mask drops the alpha byte.
    auto Expected = [&](QPoint P) {
        TColor C = Shown->GetCanvas()->GetPixel(P.x(), P.y());
        return qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF) & 0xFFFFFF;
    };
    // Every pixel format paints the same picture, wholly or just an exposed part.
    for (TPixelFormat Format : {pfDevice, pf24bit, pf8bit, pf4bit, pf16bit}) {
        SCOPED_TRACE(int(Format));
        // The conversions build on each other: the 4-bit picture is made from the 8-bit one, and
        // the 16-bit one from that. The lost colours do not matter, as Expected follows the
        // picture.
        Shown->SetPixelFormat(Format);
        QImage Painted = View->grab().toImage();
        ASSERT_EQ(Painted.size(), QSize(40, 30));
        for (QPoint P : {QPoint(0, 0), QPoint(39, 0), QPoint(17, 11), QPoint(39, 29)})
            EXPECT_EQ(Painted.pixel(P) & 0xFFFFFF, Expected(P)) << P.x() << "," << P.y();

        QImage Part(40, 30, QImage::Format_RGB32);
        Part.fill(Qt::magenta);
        // Asks for columns 10 to 29 and rows 5 to 14 only, and the offset puts them at the same
        // place in Part. The rest of Part must stay magenta.
        View->render(&Part, QPoint(10, 5), QRegion(10, 5, 20, 10));  // the exposed part, in place
        for (QPoint P : {QPoint(10, 5), QPoint(17, 11), QPoint(29, 14)})
            EXPECT_EQ(Part.pixel(P) & 0xFFFFFF, Expected(P)) << P.x() << "," << P.y();
        // These points lie just outside the part asked for, such as column 30 after the last
        // column 29 and row 15 after the last row 14, and one lies at the far corner. A paint
        // handler that ignores the exposed region would overwrite them.
        for (QPoint P : {QPoint(9, 5), QPoint(30, 14), QPoint(17, 15), QPoint(39, 29)})
            EXPECT_EQ(Part.pixel(P), QColor(Qt::magenta).rgb()) << P.x() << "," << P.y();
    }
}

TEST_F(WindowTest, MouseInputReachesTheImageModel)
{
    ASSERT_NE(OpenPicture(40, 30), nullptr);
    ImageWidget* View = ImageView("ImageSrc");
    ASSERT_NE(View, nullptr);
    std::vector<std::string> Seen;
    // Writes an event as "what button shift x,y". A move has no button of its own and is recorded
    // with -1.
    auto Record = [&](const char* What, int Button, TShiftState Shift, int X, int Y) {
        Seen.push_back(std::string(What) + " " + std::to_string(Button) + " " + std::to_string(Shift) + " " +
                       std::to_string(X) + "," + std::to_string(Y));
    };
    // Setting the three handlers replaces the form's own, so the events are only recorded and
    // start no selection or scrolling.
    Form->ImageSrc->OnMouseDown = [&](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
        EXPECT_EQ(S, Form->ImageSrc);
        Record("down", B, Sh, X, Y);
    };
    Form->ImageSrc->OnMouseMove = [&](TObject*, TShiftState Sh, int X, int Y) {
        Record("move", -1, Sh, X, Y);
    };
    Form->ImageSrc->OnMouseUp = [&](TObject*, TMouseButton B, TShiftState Sh, int X, int Y) {
        Record("up", B, Sh, X, Y);
    };
    // Held is the set of buttons down after the event, as Qt reports it: a press includes its own
    // button and a release no longer does. The event goes straight to the view, so the window need
    // not be shown.
    auto Send = [&](QEvent::Type T, QPointF P, Qt::MouseButton B, Qt::MouseButtons Held,
                    Qt::KeyboardModifiers M) {
        QMouseEvent E(T, P, View->mapToGlobal(P), B, Held, M);
        QApplication::sendEvent(View, &E);
    };
    Send(QEvent::MouseButtonPress, QPointF(5, 7), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    Send(QEvent::MouseMove, QPointF(-3, 50), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    Send(QEvent::MouseButtonRelease, QPointF(-3, 50), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    Send(QEvent::MouseButtonPress, QPointF(1, 2), Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    // The move to (-3, 50) lies outside the 40 x 30 view and has to arrive unclamped, as a drag
    // may leave the picture. The release reports button 0 with an empty shift state, since the
    // left button is no longer held.
    EXPECT_EQ(Seen, (std::vector<std::string>{
                        "down 0 " + std::to_string(ssLeft) + " 5,7",
                        "move -1 " + std::to_string(ssLeft | ssShift) + " -3,50",
                        "up 0 0 -3,50",
                        "down 1 " + std::to_string(ssRight | ssCtrl) + " 1,2",
                    }));
}

TEST_F(WindowTest, ScrollBarsAndTheScrollBoxModelFollowEachOther)
{
    Window->show();
    // The page size depends on the viewport, which has its final size only after the shown window
    // has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_NE(OpenPicture(1000, 800), nullptr);
    QApplication::processEvents();
    auto* Box = Window->findChild<ScrollBoxView*>("ScrollBox");
    TControlScrollBar* Horz = Form->ScrollBox->GetHorzScrollBar();
    TControlScrollBar* Vert = Form->ScrollBox->GetVertScrollBar();
    // The model's page is what the view shows.
    EXPECT_EQ(Horz->GetPageSize(), Box->viewport()->width());
    // Both sides have to agree on the end of the range as well, or one could scroll to a place
    // that the other refuses.
    EXPECT_EQ(Horz->GetMaxPosition(), Box->horizontalScrollBar()->maximum());
    EXPECT_EQ(Vert->GetMaxPosition(), Box->verticalScrollBar()->maximum());

    // One direction for each bar: the horizontal one is moved in the model and read from the view,
    // the vertical one is moved in the view and read from the model.
    Horz->SetPosition(100);
    EXPECT_EQ(Box->horizontalScrollBar()->value(), 100);
    Box->verticalScrollBar()->setValue(60);
    EXPECT_EQ(Vert->GetPosition(), 60);
    // In the model the image itself moves, so its Top is the negated scroll position. The Qt view
    // is not moved that way, as the next checks show; applying Top to it as well would scroll the
    // picture twice.
    EXPECT_EQ(Form->ImageSrc->GetTop(), -60);
    // The picture stays at the content's origin while the content scrolls.
    EXPECT_EQ(ImageView("ImageSrc")->pos(), QPoint(0, 0));
    EXPECT_EQ(ImageView("ImageSrc")->mapTo(Box->viewport(), QPoint(0, 0)), QPoint(-100, -60));
}

// Collects the regions a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // Watches W from the outside. Qt drops the filter by itself when the recorder is destroyed, so
    // it can be a local variable of a test.
    explicit PaintRecorder(QWidget* W) { W->installEventFilter(this); }
    // Grows with each paint event until a test clears it, so it has to be reset before the step to
    // be measured.
    QRegion Painted;

protected:
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(E)->region();
        // False passes the event on, so the widget still paints as usual.
        return false;
    }
};

// Fixture for tests that need real painting, scroll ranges or timers on a visible window. If the
// window does not get exposed, the fatal assertion in SetUp keeps the test body from running.
class ShownWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        // Has to come first, as it creates the window shown here.
        WindowTest::SetUp();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    // Delivers a mouse event directly to W, with P in W's own coordinates. After a scroll the same
    // P therefore means another place on the screen.
    void Send(QWidget* W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held)
    {
        QMouseEvent E(T, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, Qt::NoModifier);
        QApplication::sendEvent(W, &E);
    }
    // What the window shows where W is, as flushed to the screen.
    QImage OnScreen(QWidget* W)
    {
        // Lets pending updates be painted before the screen is read. Unlike grab(), which makes
        // the widget paint itself anew, reading the screen also reveals an area that the code
        // forgot to update.
        QApplication::processEvents();
        QPoint At = W->mapTo(Window.get(), QPoint(0, 0));
        return Window->screen()
            ->grabWindow(Window->winId(), At.x(), At.y(), W->width(), W->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB888);
    }
};

// The four sides of a focus rectangle, as a region.
QRegion Outline(TPoint A, TPoint B)
{
    // Sorts the corners, so a drag in any direction gives a proper rectangle with its right and
    // bottom edge left out. For (150, 100) and (60, 40) it covers columns 60 to 149 and rows 40 to
    // 99; taking away the inside leaves a border one pixel wide.
    QRect R(std::min(A.x, B.x), std::min(A.y, B.y), std::abs(A.x - B.x), std::abs(A.y - B.y));
    return QRegion(R) - QRegion(R.adjusted(1, 1, -1, -1));
}

TEST_F(ShownWindowTest, BandOnScreenFollowsTheModelRepaintingOnlyItsSides)
{
    ASSERT_NE(OpenPicture(300, 200), nullptr);
    ImageWidget* View = ImageView("ImageSrc");
    ASSERT_NE(View, nullptr);
    QApplication::processEvents();
    PaintRecorder Recorder(View);

    Send(View, QEvent::MouseButtonPress, QPoint(150, 100), Qt::LeftButton, Qt::LeftButton);
    // Starts at the pressed point, so the outline of the previous band is empty for the first move
    // and only the new band may be painted there.
    TPoint Previous{150, 100};
    // All four directions; the band of each move replaces the one before it.
    for (QPoint To : {QPoint(250, 180), QPoint(60, 40), QPoint(290, 20), QPoint(10, 190), QPoint(200, 130)}) {
        SCOPED_TRACE(To.x());
        // Cleared before each move so that only the painting caused by this move is judged.
        Recorder.Painted = QRegion();
        Send(View, QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
        ASSERT_TRUE(Form->Selecting && Form->BandDrawn);
        QImage Screen = OnScreen(View);
        // The picture in the model includes the band at this moment, so equality shows both that
        // the new band is on the screen and that the old one has gone.
        EXPECT_EQ(Screen, BitmapToImage(dynamic_cast<TBitmap*>(Form->ImageSrc->GetPicture()->GetGraphic())));
        // Only the sides of the band taken off and of the band drawn were repainted.
        QRegion Sides = Outline(Form->StartPoint, Form->EndPoint) + Outline(Form->StartPoint, Previous);
        // Without this check a move that painted nothing would pass the next one, since an empty
        // region has nothing outside the sides.
        EXPECT_FALSE(Recorder.Painted.isEmpty());
        EXPECT_TRUE((Recorder.Painted - Sides).isEmpty()) << (Recorder.Painted - Sides).boundingRect().x();
        Previous = Form->EndPoint;
    }
    Send(View, QEvent::MouseButtonRelease, QPoint(200, 130), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Form->HasSelection);
}

TEST_F(ShownWindowTest, PreviewFrameShowsTheEightBitPreviewAtOnce)
{
    ASSERT_NE(OpenPicture(300, 200), nullptr);
    ImageWidget* View = ImageView("ImageSrc");
    ImageWidget* Icon = ImageView("ImageIcon");
    ASSERT_TRUE(View && Icon);
    // Begins with the method that is checked at the start, so choosing it again must work as well.
    for (TMenuItem* Method : {Form->miMethod3, Form->miMethod2, Form->miMethod1}) {
        SCOPED_TRACE(Method->GetCaption());
        ActionOf(Method)->trigger();
        Send(View, QEvent::MouseButtonPress, QPoint(40, 30), Qt::LeftButton, Qt::LeftButton);
        Send(View, QEvent::MouseMove, QPoint(140, 150), Qt::NoButton, Qt::LeftButton);
        // The release completes the selection, and with it the preview has to be there: no further
        // step asks for it.
        Send(View, QEvent::MouseButtonRelease, QPoint(140, 150), Qt::LeftButton, Qt::NoButton);
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        auto* Preview = dynamic_cast<TBitmap*>(Form->ImageIcon->GetPicture()->GetGraphic());
        ASSERT_NE(Preview, nullptr);
        EXPECT_EQ(Preview->GetPixelFormat(), pf8bit);
        // OnScreen only handles the pending events, so the frame has to have been updated by the
        // release itself and not by some later paint.
        EXPECT_EQ(OnScreen(Icon), BitmapToImage(Preview));
        EXPECT_TRUE(ActionOf(Method)->isChecked());
    }
}

TEST_F(ShownWindowTest, RightDragKeepsTheGrabbedPointUnderTheMouse)
{
    ASSERT_NE(OpenPicture(1000, 800), nullptr);
    QApplication::processEvents();
    ImageWidget* View = ImageView("ImageSrc");
    auto* Box = Window->findChild<ScrollBoxView*>("ScrollBox");
    Send(View, QEvent::MouseButtonPress, QPoint(300, 200), Qt::RightButton, Qt::RightButton);
    for (QPoint To : {QPoint(200, 120), QPoint(150, 150), QPoint(250, 100)}) {
        // Taken before the move is sent. The move scrolls the view, after which the same local
        // point would map to another place on the screen.
        const QPoint Global = View->mapToGlobal(To);
        Send(View, QEvent::MouseMove, To, Qt::NoButton, Qt::RightButton);
        QApplication::processEvents();
        // The picture moved with the mouse: the point grabbed is under it again.
        EXPECT_EQ(View->mapFromGlobal(Global), QPoint(300, 200));
        EXPECT_EQ(Box->horizontalScrollBar()->value(), Form->ScrollBox->GetHorzScrollBar()->GetPosition());
    }
    // Each position is given relative to the view as scrolled so far, so the distances add up:
    // from the grabbed x of 300 to 200, 150 and 250 makes 100, 150 and 50. Downwards, from 200 to
    // 120, 150 and 100 makes 80, 50 and 100.
    EXPECT_EQ(Box->horizontalScrollBar()->value(), 100 + 150 + 50);
    EXPECT_EQ(Box->verticalScrollBar()->value(), 80 + 50 + 100);
    Send(View, QEvent::MouseButtonRelease, QPoint(250, 100), Qt::RightButton, Qt::NoButton);
}

TEST_F(ShownWindowTest, ZoomedInPicturePixelsAreSharpSquaresAndAnEightPixelPartIsSelectedExactly)
{
    TBitmap* Shown = OpenPicture(16, 16);
    ASSERT_NE(Shown, nullptr);
    for (int i = 0; i < 6; ++i) ActionOf(Form->miZoomIn)->trigger();  // 3/2 2 3 4 6 8
    ASSERT_EQ(Form->ImageSrc->GetZoom(), (TZoom{8, 1}));
    ImageWidget* View = ImageView("ImageSrc");
    EXPECT_EQ(View->size(), QSize(128, 128));
    QImage Painted = View->grab().toImage();
    // Expected colours come from the hidden copy, which carries no selection marks, so Colour
    // stays valid after the selection below is drawn.
    auto* Unmarked = dynamic_cast<TBitmap*>(Form->ImageCopy->GetPicture()->GetGraphic());
    auto Colour = [&](int X, int Y) {
        TColor C = Unmarked->GetCanvas()->GetPixel(X, Y);
        return qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF) & 0xFFFFFF;
    };
    // Steps of 3 and 5 share no factor with 8, so the samples fall on every row and column inside
    // the enlarged pixels, their edges included. Smoothing between neighbours would show there.
    // Column 35, for example, must have the colour of picture column 35 / 8 = 4.
    for (int y = 0; y < 128; y += 3)
        for (int x = 0; x < 128; x += 5)
            ASSERT_EQ(Painted.pixel(x, y) & 0xFFFFFF, Colour(x / 8, y / 8)) << x << "," << y;

    // Picture pixels 4..11: from the corner of pixel 4 to the corner of pixel 12.
    Send(View, QEvent::MouseButtonPress, QPoint(35, 33), Qt::LeftButton, Qt::LeftButton);
    Send(View, QEvent::MouseMove, QPoint(97, 100), Qt::NoButton, Qt::LeftButton);
    Send(View, QEvent::MouseButtonRelease, QPoint(97, 100), Qt::LeftButton, Qt::NoButton);
    // The press at (35, 33) lies in picture pixel (4, 4) and the release at (97, 100) in pixel
    // (12, 12). The right and bottom edges are not part of the selection, so it is 12 - 4 = 8
    // pixels each way.
    EXPECT_EQ(Form->SelRect, Rect(4, 4, 12, 12));
    // The square shows as a dotted line one screen pixel wide on its border, light and dark.
    Painted = OnScreen(View).convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> Border;
    // On the screen the selection runs from 4 * 8 = 32 to 12 * 8 - 1 = 95. All four sides are
    // gathered into one set, which must hold black and white and no third colour from the picture.
    for (int i = 32; i < 96; ++i)
        for (QPoint P : {QPoint(i, 32), QPoint(i, 95), QPoint(32, i), QPoint(95, i)})
            Border.insert(Painted.pixel(P) & 0xFFFFFF);
    EXPECT_EQ(Border, (std::set<QRgb>{0x000000, 0xFFFFFF}));
    // Points directly inside and outside the border, such as 33 and 31 beside 32, still have the
    // picture's colours, so the line is neither thicker nor misplaced.
    for (QPoint P : {QPoint(33, 33), QPoint(94, 94), QPoint(31, 40), QPoint(96, 40), QPoint(60, 31)})
        EXPECT_EQ(Painted.pixel(P) & 0xFFFFFF, Colour(P.x() / 8, P.y() / 8)) << P.x() << "," << P.y();
    // At 1:1 the window shows the picture with its focus rectangle, as always, painted without
    // drawing it into the picture, whose pixels stay shared with the unmarked copy.
    ActionOf(Form->miActualSize)->trigger();
    const QImage Seen = OnScreen(View);
    // Asked after the window has painted, to show that painting left the marks undrawn in the
    // pixels, and before BitmapToImage, whose image does carry them.
    EXPECT_TRUE(Shown->GetMarksPending());
    EXPECT_EQ(Seen, BitmapToImage(Shown));
}

TEST_F(ShownWindowTest, ZoomedOutPictureIsAveragedNotAliased)
{
    // Columns alternately black and white: any one of them taken alone is aliasing.
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) B.GetCanvas()->SetPixel(x, y, x % 2 ? clWhite : clBlack);
    const std::string Path = (Dir / "stripes.bmp").string();
    B.SaveToFile(Path);
    TOpenDialog::SetRunner([Path](TOpenDialog& D) {
        D.FileName = Path;
        return true;
    });
    ActionOf(Form->miOpen)->trigger();
    // Four steps down from 1:1 end at a quarter, where each screen pixel stands for four columns
    // of the picture.
    for (int i = 0; i < 4; ++i) ActionOf(Form->miZoomOut)->trigger();
    ASSERT_EQ(Form->ImageSrc->GetZoom(), (TZoom{1, 4}));
    // Drawn from the halves once they are there (handed over by the event loop).
    for (int i = 0; i < 300 && Form->ImageSrc->GetLevels().empty(); ++i) {
        QTest::qWait(10);
        Application->ProcessQueued();
    }
    ASSERT_EQ(Form->ImageSrc->GetLevels().size(), 1u);  // 200 x 150 fits the view
    const QImage Painted = ImageView("ImageSrc")->grab().toImage();
    ASSERT_EQ(Painted.size(), QSize(100, 75));
    for (QPoint P : {QPoint(1, 1), QPoint(50, 40), QPoint(98, 73)})
        EXPECT_NEAR(qGray(Painted.pixel(P)), 128, 12) << P.x() << "," << P.y();
}

TEST_F(ShownWindowTest, DragHeldOutsideTheViewScrollsItAndGrowsTheSquare)
{
    ASSERT_NE(OpenPicture(900, 700), nullptr);
    QApplication::processEvents();
    ImageWidget* View = ImageView("ImageSrc");
    auto* Box = Window->findChild<ScrollBoxView*>("ScrollBox");
    const QSize Page = Box->viewport()->size();
    // The picture has to be wider than the view, or there would be nothing to scroll and the
    // checks below would mean nothing.
    ASSERT_LT(Page.width(), 900);
    Send(View, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    // Held 80 pixels below and right of the view, and not moved again.
    Send(View, QEvent::MouseMove, QPoint(Page.width() + 80, Page.height() + 80), Qt::NoButton,
         Qt::LeftButton);
    // Width of the band right after the move, kept to show later that it grows through scrolling
    // alone.
    const int Side = Form->EndPoint.x - Form->StartPoint.x;
    // No mouse event is sent in this time, so any scrolling has to come from the window's own
    // timing while the button is held.
    QTest::qWait(200);
    EXPECT_GT(Box->horizontalScrollBar()->value(), 50);
    EXPECT_GT(Box->verticalScrollBar()->value(), 50);
    // On to the end of the picture.
    for (int i = 0; i < 150 && Box->horizontalScrollBar()->value() < Box->horizontalScrollBar()->maximum();
         ++i)
        QTest::qWait(20);
    EXPECT_EQ(Box->horizontalScrollBar()->value(), Form->ScrollBox->GetHorzScrollBar()->GetPosition());
    EXPECT_GT(Form->EndPoint.x - Form->StartPoint.x, Side + 50);
    // The mouse has not moved on the screen, but the view has moved under it. The same screen
    // point is therefore mapped back into the view for the release; the old local point would pull
    // the band back.
    const QPoint Under =
        View->mapFromGlobal(Box->viewport()->mapToGlobal(QPoint(Page.width() + 80, Page.height() + 80)));
    Send(View, QEvent::MouseButtonRelease, Under, Qt::LeftButton, Qt::NoButton);
    const int Scrolled = Box->horizontalScrollBar()->value();
    QTest::qWait(100);
    EXPECT_EQ(Box->horizontalScrollBar()->value(), Scrolled);  // stopped with the release
    EXPECT_EQ(Form->SelRect, Rect(20, 20, Form->EndPoint.x, Form->EndPoint.y));
    EXPECT_GT(Form->SelRect.Right - 20, Page.width());  // a square larger than the view, in one drag
}

TEST_F(ShownWindowTest, WheelKeysAndStatusBarReachTheModel)
{
    ASSERT_NE(OpenPicture(600, 500), nullptr);
    QApplication::processEvents();
    auto* Box = Window->findChild<ScrollBoxView*>("ScrollBox");
    auto* Status = Window->findChild<StatusBarView*>("StatusBar1");
    ASSERT_NE(Status, nullptr);
    EXPECT_EQ(Status->Text(), "600 x 500 | 100%");
    // Sends a wheel turn to the viewport, where the mouse would be. A delta of 120 is one notch in
    // Qt's units, and a negative one turns towards the user.
    auto Wheel = [&](int Delta, Qt::KeyboardModifiers M, QPoint At) {
        QWheelEvent E(QPointF(At), QPointF(Box->viewport()->mapToGlobal(At)), QPoint(), QPoint(0, Delta),
                      Qt::NoButton, M, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Box->viewport(), &E);
    };
    Wheel(-120, Qt::NoModifier, QPoint(10, 10));
    // One notch down scrolls by 60 pixels.
    EXPECT_EQ(Box->verticalScrollBar()->value(), 60);
    Wheel(120, Qt::ControlModifier, QPoint(10, 10));
    // With Ctrl the same notch zooms one step in, from 1:1 to 3:2, and the status bar follows.
    EXPECT_EQ(Form->ImageSrc->GetZoom(), (TZoom{3, 2}));
    EXPECT_EQ(Status->Text(), "600 x 500 | 150%");

    ImageWidget* View = ImageView("ImageSrc");
    // The view has been scrolled and enlarged by now, so the starting point is chosen in the
    // viewport and mapped into the view, which keeps the drag within the visible part.
    const QPoint Start = View->mapFromGlobal(Box->viewport()->mapToGlobal(QPoint(30, 30)));
    Send(View, QEvent::MouseButtonPress, Start, Qt::LeftButton, Qt::LeftButton);
    // 90 screen pixels at a zoom of 3:2 are 90 * 2 / 3 = 60 picture pixels, the size that the
    // status bar has to show below.
    Send(View, QEvent::MouseMove, Start + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
    Send(View, QEvent::MouseButtonRelease, Start + QPoint(90, 90), Qt::LeftButton, Qt::NoButton);
    const TRect Before = Form->SelRect;
    QTest::keyClick(Window.get(), Qt::Key_Right);
    QTest::keyClick(Window.get(), Qt::Key_Down, Qt::ShiftModifier);
    // An arrow key moves the selection by one picture pixel, and by ten with Shift. The steps
    // count in picture pixels whatever the zoom, and the size of the selection stays.
    EXPECT_EQ(Form->SelRect, Rect(Before.Left + 1, Before.Top + 10, Before.Right + 1, Before.Bottom + 10));
    EXPECT_TRUE(
        Status->Text().contains(QString("選択 (%1, %2) 60 x 60").arg(Before.Left + 1).arg(Before.Top + 10)))
        << Status->Text().toStdString();
    QTest::keyClick(Window.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(Form->miFitWindow->GetChecked());
    EXPECT_TRUE(ActionOf(Form->miFitWindow)->isChecked());
}

TEST_F(WindowTest, ToolBarShowsThePreviewFrame)
{
    ImageWidget* Icon = ImageView("ImageIcon");
    ASSERT_NE(Icon, nullptr);
    // The preview of 32 x 32 sits one pixel inside its frame of 34 x 34, which leaves just the
    // width of the bevel on each side.
    EXPECT_EQ(Icon->geometry(), QRect(1, 1, 32, 32));
    auto* Frame = qobject_cast<QFrame*>(Icon->parentWidget());
    ASSERT_NE(Frame, nullptr);
    EXPECT_EQ(Frame->objectName(), "Panel2");
    EXPECT_EQ(Frame->geometry(), QRect(66, 5, 34, 34));
    // A lowered bevel: shadow at the top left, light at the bottom right.
    const QImage Drawn = Frame->grab().toImage();
    EXPECT_EQ(Drawn.pixel(0, 0), Frame->palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(Drawn.pixel(33, 33), Frame->palette().color(QPalette::Light).rgb());
    EXPECT_NE(Window->findChild<QWidget*>("Label1"), nullptr);
    EXPECT_NE(Window->findChild<QWidget*>("StatusBar1"), nullptr);
}

TEST_F(WindowTest, FilesDroppedAnywhereOnTheWindowGoToTheFormsDropHandling)
{
    EXPECT_TRUE(Window->acceptDrops());
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(9, 7);
    fs::create_directories(Dir / "folder");
    B.SaveToFile((Dir / "folder" / "p.bmp").string());
    QWidget* Target = ImageView("ImageSrc");
    ASSERT_NE(Target, nullptr);
    // As a drag over the picture does it: entering picks the window as the target (Qt looks
    // up from the widget under the mouse), the drop then goes there.
    QMimeData Data;
    auto Enter = [&](const QList<QUrl>& Urls) {
        // The events hold only a pointer to Data, so it lives outside the lambdas and gets new
        // addresses for each drag.
        Data.setUrls(Urls);
        QDragEnterEvent E(QPoint(1, 1), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so an accepted event afterwards can only be the answer of the window.
        E.setAccepted(false);
        QApplication::sendEvent(Target, &E);
        return E.isAccepted();
    };
    auto Drop = [&](const QList<QUrl>& Urls) {
        // As in a real drag, a drop follows only when entering was accepted.
        if (!Enter(Urls)) return false;
        QDropEvent E(QPointF(1, 1), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        E.setAccepted(false);
        const size_t ErrorsBefore = Errors.size();
        // Remembered to show that the picture is still the same one when the drop event returns.
        // It changes only in the processEvents call further down.
        const TGraphic* Before = Form->ImageSrc->GetPicture()->GetGraphic();
        QApplication::sendEvent(Target, &E);
        // The drop is answered first; the files open right after it, not inside it.
        EXPECT_EQ(Errors.size(), ErrorsBefore);
        EXPECT_EQ(Form->ImageSrc->GetPicture()->GetGraphic(), Before);
        QApplication::processEvents();
        return E.isAccepted();
    };
    const QUrl Web("https://example.org/p.bmp");
    const QUrl Folder = QUrl::fromLocalFile(QString::fromStdString((Dir / "folder").string()));
    // This file is never created. The error expected below names the extension, so the extension
    // is judged before the missing file matters.
    const QUrl Text = QUrl::fromLocalFile(QString::fromStdString((Dir / "notes.txt").string()));
    // Only local files are taken; a drag of web addresses alone is refused.
    EXPECT_FALSE(Enter({Web}));
    // The web address is passed over and does not spoil the drop. The folder stands for the
    // picture in it, which is recognised by its size of 9 x 7.
    EXPECT_TRUE(Drop({Web, Folder}));
    EXPECT_TRUE(Errors.empty());
    ASSERT_NE(Form->ImageSrc->GetPicture()->GetGraphic(), nullptr);
    EXPECT_EQ(Form->ImageSrc->GetPicture()->GetGraphic()->GetWidth(), 9);
    EXPECT_EQ(Target->size(), QSize(9, 7));
    // A failure ends in the error box and the picture stays.
    EXPECT_TRUE(Drop({Text}));
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|拡張子 .txt の画像形式は処理できません"});
    EXPECT_EQ(Target->size(), QSize(9, 7));
}

TEST(FileDialogTest, FiltersBecomeQtNameFilters)
{
    // The source string alternates descriptions and masks, separated by bars. Each pair becomes
    // one Qt filter with the masks in parentheses and spaces in place of the semicolons.
    EXPECT_EQ(FilterToNameFilters("サポートファイル (*.png;*.jpg)|*.png;*.jpg|ビットマップ (*.bmp)|*.bmp"),
              (QStringList{"サポートファイル (*.png;*.jpg) (*.png *.jpg)", "ビットマップ (*.bmp) (*.bmp)"}));
    // An empty string has to give no filter at all, not a list with one blank entry.
    EXPECT_TRUE(FilterToNameFilters("").isEmpty());
}

TEST(FrontEndTest, ErrorAndMessageBoxesAreCaptionedWithTheTitle)
{
    // Installs the real boxes in place of the runners that other tests use. No fixture cleans up
    // here, so the test takes the runners out itself at its end.
    InstallFrontEnd();
    Application->SetTitle("Zintaro");
    WhileModal<QMessageBox>(
        [] { Application->RunHandler([] { throw EFOpenError("ファイル x は開けません"); }); },
        [](QMessageBox* Box) {
            EXPECT_EQ(Box->windowTitle(), "Zintaro");
            EXPECT_EQ(Box->text(), "ファイル x は開けません");
            EXPECT_EQ(Box->icon(), QMessageBox::Critical);
            // The box is modal, so the call that opened it returns only once it has been closed
            // here.
            Box->accept();
        });
    WhileModal<QMessageBox>([] { ShowMessage("2"); },
                            [](QMessageBox* Box) {
                                EXPECT_EQ(Box->windowTitle(), "Zintaro");
                                EXPECT_EQ(Box->text(), "2");
                                Box->accept();
                            });
    Application->SetErrorBoxRunner(nullptr);
    SetShowMessageRunner(nullptr);
    TOpenDialog::SetRunner(nullptr);
}

// The fixture of WindowTest under a suite name of its own. Its tests call RunFileDialog directly,
// so a real QFileDialog opens and no runner answers for it.
class FileDialogRunTest : public WindowTest {};

TEST_F(FileDialogRunTest, OpenDialogReportsFileAndFilterAndPreviewsThePicture)
{
    TBitmap B;
    B.SetSize(30, 20);
    std::string Path = (Dir / "pic.bmp").string();
    B.SaveToFile(Path);
    TCoolOpenPictureDialog& Open = *Form->OpenDialog;
    bool Confirmed = false;
    WhileModal<QFileDialog>([&] { Confirmed = RunFileDialog(Open, nullptr); },
                            [&](QFileDialog* Box) {
                                EXPECT_EQ(Box->acceptMode(), QFileDialog::AcceptOpen);
                                EXPECT_EQ(Box->nameFilters().size(), 7);
                                EXPECT_EQ(Box->nameFilters()[6], "アイコン (*.ico;*.icns) (*.ico *.icns)");
                                EXPECT_EQ(Box->nameFilters()[5],
                                          "その他の画像 (*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.gif) "
                                          "(*.webp *.heic *.heif *.avif *.tif *.tiff *.gif)");
                                // The first entry is preselected and shows its description only.
                                EXPECT_EQ(Box->selectedNameFilter(),
                                          "サポートファイル (*.png;*.jpg;*.jpeg;*.bmp)");
                                EXPECT_FALSE(Box->sidebarUrls().isEmpty());
                                // Moves the dialog into the test's folder, away from whatever
                                // folder it opened in.
                                Box->setDirectory(QString::fromStdString(Dir.string()));
                                Box->selectNameFilter(Box->nameFilters()[4]);
                                auto* Preview = Box->findChild<PreviewPane*>();
                                ASSERT_NE(Preview, nullptr);
                                // Made on a worker and shown later (tests/qt/preview_pane_test.cpp).
                                Preview->ShowFile(QString::fromStdString(Path));
                                // The file is known at once, even though its picture is still
                                // being made.
                                EXPECT_EQ(Preview->GetFile(), QString::fromStdString(Path));
                                Box->selectFile(QString::fromStdString(Path));
                                // QFileDialog declares accept() as protected, while it is public
                                // in QDialog. The call is virtual, so the file dialog's own
                                // version still runs and checks the name.
                                static_cast<QDialog*>(Box)->accept();
                            });
    EXPECT_TRUE(Confirmed);
    EXPECT_EQ(Open.FileName, Path);
    // Qt counts filters from 0 and the model from 1, so the entry [4] chosen above comes back as
    // 5.
    EXPECT_EQ(Open.FilterIndex, 5);
}

TEST_F(FileDialogRunTest, OpenDialogPassesATypedNameOnAsItStands)
{
    // No extension is added, and a name that does not exist reaches the program, which
    // reports it.
    TCoolOpenPictureDialog& Open = *Form->OpenDialog;
    bool Confirmed = false;
    WhileModal<QFileDialog>([&] { Confirmed = RunFileDialog(Open, nullptr); },
                            [&](QFileDialog* Box) {
                                Box->setDirectory(QString::fromStdString(Dir.string()));
                                Box->selectNameFilter(Box->nameFilters()[1]);
                                // Selecting a filter from code does not send this signal, so it is
                                // sent by hand as if the user had chosen it. This is the moment at
                                // which a suffix could wrongly be set.
                                Box->filterSelected(Box->nameFilters()[1]);
                                EXPECT_EQ(Box->defaultSuffix(), "");
                                Box->selectFile("noext");
                                static_cast<QDialog*>(Box)->accept();
                            });
    EXPECT_TRUE(Confirmed);
    // The name comes back with the folder in front and nothing added behind, and no check for its
    // existence stopped the dialog.
    EXPECT_EQ(Open.FileName, (Dir / "noext").string());
    EXPECT_EQ(Open.FilterIndex, 2);
}

TEST_F(FileDialogRunTest, SaveDialogAddsTheSelectedFiltersExtensionAndCancelReportsNothing)
{
    TCoolSavePictureDialog& Save = *Form->SaveDialog;
    bool Confirmed = false;
    // A name typed without an extension gets the one of the filter selected by the user.
    for (int Index : {2, 1}) {
        SCOPED_TRACE(Index);
        WhileModal<QFileDialog>([&] { Confirmed = RunFileDialog(Save, nullptr); },
                                [&](QFileDialog* Box) {
                                    EXPECT_EQ(Box->acceptMode(), QFileDialog::AcceptSave);
                                    // This is the suffix before the choice below. The first pass
                                    // opens on the icon filter and gives "ico"; the second opens
                                    // on filter 2, left by the first, and gives "bmp". Each pass
                                    // then switches to the other one.
                                    EXPECT_EQ(Box->defaultSuffix(), Index == 2 ? "ico" : "bmp");
                                    EXPECT_FALSE(Box->testOption(QFileDialog::DontConfirmOverwrite));
                                    Box->setDirectory(QString::fromStdString(Dir.string()));
                                    auto* Types = Box->findChild<QComboBox*>("fileTypeCombo");
                                    ASSERT_NE(Types, nullptr);
                                    // What a choice in the file type box signals.
                                    Types->setCurrentIndex(Index - 1);
                                    // Changing the index from code does not send the signals of a
                                    // user's choice, so both are sent by hand; the dialog relies
                                    // on them to change the suffix.
                                    Types->activated(Index - 1);
                                    Types->textActivated(Types->currentText());
                                    Box->selectFile("icon");
                                    static_cast<QDialog*>(Box)->accept();
                                });
        EXPECT_TRUE(Confirmed);
        // Filter 2 turns "icon" into "icon.bmp" and filter 1 into "icon.ico", so the extension
        // follows the filter chosen last and not the one the dialog opened with.
        EXPECT_EQ(Save.FileName, (Dir / (Index == 2 ? "icon.bmp" : "icon.ico")).string());
        EXPECT_EQ(Save.FilterIndex, Index);
        // The dialog's own default extension must not be overwritten by the suffix used for one
        // run.
        EXPECT_EQ(Save.DefaultExt, "*.ico");
    }

    // Cleared so that a name written by the cancelled run could not be mistaken for the one left
    // from the last pass.
    Save.FileName.clear();
    WhileModal<QFileDialog>([&] { Confirmed = RunFileDialog(Save, nullptr); },
                            [](QFileDialog* Box) { Box->reject(); });
    EXPECT_FALSE(Confirmed);
    EXPECT_TRUE(Save.FileName.empty());
}

}  // namespace
