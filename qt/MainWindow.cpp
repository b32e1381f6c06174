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
            auto* Bar = new QStatusBar(this);
            Bar->setObjectName(QString::fromStdString(Status->GetName()));
            Bar->setFixedHeight(Status->GetHeight());
            setStatusBar(Bar);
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
