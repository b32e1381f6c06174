#include "MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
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
    if (Form->GetPosition() == poDesktopCenter || Form->GetPosition() == poScreenCenter) {
        if (QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
    }
    setAcceptDrops(bool(Form->OnDropFiles));
    Form->SetView(this);
    ModelChanged();
}

MainWindow::~MainWindow()
{
    if (FForm) FForm->SetView(nullptr);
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
