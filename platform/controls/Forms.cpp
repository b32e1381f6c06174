/*
 * Keeps forms and the application object working together. The first form the application owns
 * becomes the main form, and closing it terminates the application. ShowModal hands control to the
 * installed runner, and the modal result stored on the form carries the answer back. Posted and
 * queued handlers wait in separate lists, the queued one guarded by a lock, and both kinds run
 * through RunHandler, which turns any exception into a call of HandleException.
 */
#include "Forms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <vector>

#include "SpareThreads.h"

namespace zintaro {

namespace {
constexpr TText SUnknownError = N_("予期しないエラーが発生しました");
TForm::TModalRunner ModalRunner;
}  // namespace

// Never destroyed: forms still alive at exit would otherwise outlive the graphics tables
// they release into, depending on static destruction order.
TApplication* const Application = new TApplication(nullptr);

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    if (AOwner == Application && !Application->FMainForm) Application->FMainForm = this;
}

TForm::~TForm()
{
    // Leaves no dangling main form; the next form created with the application as owner takes the
    // place.
    if (Application->FMainForm == this) Application->FMainForm = nullptr;
}

void TForm::SetClientSize(int AWidth, int AHeight)
{
    FClientWidth = AWidth;
    FClientHeight = AHeight;
    NotifyView();
}

void TForm::SetFont(const TFont& Value)
{
    Font = Value;
    NotifyView();
}

void TForm::DoCreate()
{
    if (OnCreate) Application->RunHandler([this] { OnCreate(this); });
}

void TForm::SetModalRunner(TModalRunner Runner)
{
    ModalRunner = std::move(Runner);
}

void TForm::SetModalResult(TModalResult Value)
{
    FModalResult = Value;
    NotifyView();
}

TModalResult TForm::ShowModal()
{
    // Clears the answer of an earlier showing, which would otherwise be returned again.
    FModalResult = mrNone;
    FModal = true;
    SetVisible(true);
    // Its destructor also runs when the runner throws, so the form never stays modal or visible.
    struct TEnd {
        TForm* Form;
        ~TEnd()
        {
            Form->FModal = false;
            Form->SetVisible(false);
        }
    } End{this};
    if (ModalRunner) ModalRunner(*this);
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return FModalResult;
}

void TForm::KeyDown(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TForm::UserPlaced(const TRect& Placement)
{
    // Stored before the event, so a handler reading GetUserPlacement sees the new place.
    FUserPlacement = Placement;
    if (OnUserPlaced) OnUserPlaced(this);
}

void TForm::Close()
{
    // OnClose is not asked here: the result alone ends a modal showing.
    if (FModal) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction Action = caHide;
    if (OnClose) OnClose(this, Action);
    if (Action == caNone) return;
    if (Application->GetMainForm() == this)
        Application->Terminate();
    else
        SetVisible(false);
}

void TApplication::Initialize()
{
    FTerminated = false;
    KeepSpareThreads(1);
}

std::string TApplication::GetExeName() const
{
    if (!FExeName.empty()) return FExeName;
    std::vector<char> Buffer(4096);
    ssize_t N = readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
    if (N <= 0) return std::string();
    // readlink writes no terminating zero, so the length comes from N.
    const std::string Path(Buffer.data(), size_t(N));
    // Once the running program's file is removed or replaced (an upgrade while it runs),
    // its name leads nowhere or to another file; the link itself still opens the running one.
    struct stat Running, Named;
    if (::stat("/proc/self/exe", &Running) == 0 &&
        (::stat(Path.c_str(), &Named) != 0 || Named.st_dev != Running.st_dev ||
         Named.st_ino != Running.st_ino))
        return "/proc/self/exe";
    return Path;
}

void TApplication::Run()
{
    if (FMessageLoop)
        FMessageLoop();
    else
        RunPosted();
}

void TApplication::Post(std::function<void()> Handler)
{
    FPosted.push_back(std::move(Handler));
}

void TApplication::RunPosted()
{
    std::vector<std::function<void()>> Handlers;
    // A handler that posts again adds to the emptied list, to run at the next call, and does not
    // disturb this loop.
    Handlers.swap(FPosted);
    for (const auto& Handler : Handlers) RunHandler(Handler);
}

void TApplication::Queue(std::function<void()> Handler)
{
    std::lock_guard<std::mutex> Lock(FQueueLock);
    // The runner is called with FQueueLock held, so it must pass the handler on, not run it on the
    // spot: a handler calling Queue would lock the mutex twice.
    if (FQueueRunner)
        FQueueRunner([this, Handler = std::move(Handler)] { RunHandler(Handler); });
    else
        FQueued.push_back(std::move(Handler));
}

void TApplication::ProcessQueued()
{
    std::vector<std::function<void()>> Handlers;
    {
        std::lock_guard<std::mutex> Lock(FQueueLock);
        // Only the swap needs the lock; the handlers run after its release and may call Queue
        // themselves.
        Handlers.swap(FQueued);
    }
    for (const auto& Handler : Handlers) RunHandler(Handler);
}

void TApplication::SetQueueRunner(std::function<void(std::function<void()>)> Runner)
{
    std::lock_guard<std::mutex> Lock(FQueueLock);
    FQueueRunner = std::move(Runner);
}

void TApplication::Terminate()
{
    FTerminated = true;
    if (FOnTerminate) FOnTerminate();
}

void TApplication::HandleException(const std::exception& E)
{
    if (FErrorBox)
        FErrorBox(FTitle, E.what());
    else
        std::fprintf(stderr, "%s: %s\n", FTitle.c_str(), E.what());
}

void TApplication::RunHandler(const std::function<void()>& Handler)
{
    try {
        // bad_alloc derives from std::exception, so its catch must come first for the translated
        // message to be used.
        Handler();
    } catch (const std::bad_alloc&) {
        HandleException(EOutOfMemory(Tr(SOutOfMemory)));
    } catch (const std::exception& E) {
        HandleException(E);
    } catch (...) {
        HandleException(Exception(Tr(SUnknownError)));
    }
}

}  // namespace zintaro
