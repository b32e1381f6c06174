#include "MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ControlViews.h"
#include "ModelStyle.h"
#include "StatusBarView.h"
#include "TimerView.h"

namespace zintaro {

MainWindow::MainWindow(TForm* Form) : FForm(Form)
{
    setObjectName(QString::fromStdString(Form->GetName()));
    const QFont Font = FontOf(Form->Font);
    setFont(Font);
    menuBar()->setFont(Font);
    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, ColorOf(Form->GetColor()));
    setPalette(Colours);

    FMenus = std::make_unique<MenuBinder>(Form->GetMenu(), menuBar(), this);

    auto* Central = new QWidget(this);
    auto* Column = new QVBoxLayout(Central);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);
    std::vector<TControl*> Bottom, Free;
    TControl* Client = nullptr;
    for (int i = 0; i < Form->GetControlCount(); ++i) {
        TControl* C = Form->GetControl(i);
        if (auto* Status = dynamic_cast<TStatusBar*>(C)) {
            setStatusBar(new StatusBarView(Status, this));
        } else if (C->GetAlign() == alTop) {
            QWidget* W = CreateControlView(C, Central);
            W->setFixedHeight(C->GetHeight());
            Column->addWidget(W);
        } else if (C->GetAlign() == alClient) {
            Client = C;
        } else if (C->GetAlign() == alBottom) {
            Bottom.push_back(C);
        } else {
            Free.push_back(C);
        }
    }
    if (Client)
        Column->addWidget(CreateControlView(Client, Central), 1);
    else
        Column->addStretch(1);
    for (TControl* C : Bottom) {
        QWidget* W = CreateControlView(C, Central);
        W->setFixedHeight(C->GetHeight());
        Column->addWidget(W);
    }
    for (TControl* C : Free) CreateControlView(C, Central);
    setCentralWidget(Central);
    for (int i = 0; i < Form->GetComponentCount(); ++i)
        if (auto* Timer = dynamic_cast<TTimer*>(Form->GetComponent(i))) new TimerView(Timer, this);
    // Keys no widget takes reach the window, and the form.
    setFocusPolicy(Qt::StrongFocus);

    // The client area below the menu bar keeps the form's client size.
    resize(Form->GetClientWidth(), Form->GetClientHeight() + menuBar()->sizeHint().height());
    // Where the user left it, if that is still on a screen; else by the form's position.
    const std::optional<TRect>& Placed = Form->GetUserPlacement();
    const QRect Kept =
        Placed ? QRect(Placed->Left, Placed->Top, Placed->Right - Placed->Left, Placed->Bottom - Placed->Top)
               : QRect();
    if (Kept.isValid() && QGuiApplication::screenAt(Kept.center())) {
        resize(Kept.size());
        move(Kept.topLeft());
    } else if (Form->GetPosition() == poDesktopCenter || Form->GetPosition() == poScreenCenter) {
        if (QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
    }
    // A drag of the window's edge reports one placement when it comes to rest.
    FPlacedTimer = new QTimer(this);
    FPlacedTimer->setSingleShot(true);
    FPlacedTimer->setInterval(300);
    connect(FPlacedTimer, &QTimer::timeout, this, [this] {
        if (!FForm) return;
        const QRect G = FKnownGeometry;
        Application->RunHandler([this, G] {
            FForm->UserPlaced(Rect(G.left(), G.top(), G.left() + G.width(), G.top() + G.height()));
        });
    });
    setAcceptDrops(bool(Form->OnDropFiles));
    Form->SetView(this);
    ModelChanged();
}

MainWindow::~MainWindow()
{
    if (FForm) FForm->SetView(nullptr);
}

void MainWindow::showEvent(QShowEvent* E)
{
    QMainWindow::showEvent(E);
    // The window manager places and frames a new window in its own time: what happens to
    // the window before it settles is not the user's doing.
    QTimer::singleShot(500, this, [this] {
        FKnownGeometry = QRect(pos(), size());
        FSettled = true;
    });
}

void MainWindow::moveEvent(QMoveEvent* E)
{
    QMainWindow::moveEvent(E);
    NoteGeometry();
}

void MainWindow::resizeEvent(QResizeEvent* E)
{
    QMainWindow::resizeEvent(E);
    NoteGeometry();
}

void MainWindow::NoteGeometry()
{
    // The program never moves its settled window: what moves it is the user (through the
    // window manager). Maximised or full-screen is no placement to start the next run with.
    if (!FSettled || !isVisible() || isMaximized() || isFullScreen()) return;
    const QRect G(pos(), size());
    if (G == FKnownGeometry) return;
    FKnownGeometry = G;
    FPlacedTimer->start();
}

void MainWindow::ModelChanged()
{
    if (FForm) setWindowTitle(QString::fromStdString(FForm->GetCaption()));
}

void MainWindow::ModelDestroyed()
{
    FForm = nullptr;
}

void MainWindow::keyPressEvent(QKeyEvent* E)
{
    uint16_t Key = 0;
    switch (E->key()) {
        case Qt::Key_Left:
            Key = VK_LEFT;
            break;
        case Qt::Key_Right:
            Key = VK_RIGHT;
            break;
        case Qt::Key_Up:
            Key = VK_UP;
            break;
        case Qt::Key_Down:
            Key = VK_DOWN;
            break;
        default:
            break;
    }
    if (Key && FForm) {
        TShiftState Shift = 0;
        if (E->modifiers() & Qt::ShiftModifier) Shift |= ssShift;
        if (E->modifiers() & Qt::ControlModifier) Shift |= ssCtrl;
        if (E->modifiers() & Qt::AltModifier) Shift |= ssAlt;
        Application->RunHandler([&] { FForm->KeyDown(Key, Shift); });
        if (Key == 0) return;
    }
    QMainWindow::keyPressEvent(E);
}

void MainWindow::closeEvent(QCloseEvent* E)
{
    if (!FForm) {
        E->accept();
        return;
    }
    Application->RunHandler([this] { FForm->Close(); });
    if (Application->GetTerminated() || (FForm && !FForm->GetVisible()))
        E->accept();
    else
        E->ignore();
}

namespace {

// The local files among the dropped URLs, named as the file system spells them.
std::vector<std::string> LocalFiles(const QMimeData* Data)
{
    std::vector<std::string> Names;
    if (!Data) return Names;
    for (const QUrl& Url : Data->urls()) {
        if (Url.isLocalFile()) Names.push_back(QFile::encodeName(Url.toLocalFile()).toStdString());
    }
    return Names;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* E)
{
    if (FForm && FForm->OnDropFiles && !LocalFiles(E->mimeData()).empty())
        E->acceptProposedAction();
    else
        E->ignore();
}

void MainWindow::dropEvent(QDropEvent* E)
{
    const std::vector<std::string> Names = LocalFiles(E->mimeData());
    if (!FForm || !FForm->OnDropFiles || Names.empty()) {
        E->ignore();
        return;
    }
    E->acceptProposedAction();
    // Opened once the drop has been answered: the program the files came from waits for
    // that answer, and must not wait through a long decode or an error box.
    QTimer::singleShot(0, this, [this, Names] {
        if (FForm && FForm->OnDropFiles)
            Application->RunHandler([this, &Names] { FForm->OnDropFiles(FForm, Names); });
    });
}

}  // namespace zintaro
