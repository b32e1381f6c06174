// Forms and the application object: title, main form, the error box every handler's
// failure ends in, and the message loop a front end provides.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Menus.h"

namespace zintaro {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
// bsDialog: fixed size, no minimise or maximise box.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
// Files and folders dropped on a form from the desktop, in the order the desktop gives them.
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& FileNames)>;

class TForm : public TWinControl {
public:
    // Owned by the application and no main form yet: this form becomes the main form
    // before its creation handler runs.
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    int GetClientWidth() const { return FClientWidth; }
    int GetClientHeight() const { return FClientHeight; }
    void SetClientSize(int AWidth, int AHeight);
    TPosition GetPosition() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    TMainMenu* GetMenu() const { return FMenu; }
    void SetMenu(TMainMenu* Value) { FMenu = Value; }
    TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
    const TFont& GetFont() const override { return Font; }
    void SetFont(const TFont& Value) override;

    // A form shown modally closes by asking: Close answers mrCancel. Otherwise Close runs
    // OnClose; unless it answers caNone, closing the main form ends the application and any
    // other form hides.
    void Close();

    // Shows the form and returns once its modal result is set (a button with a modal result,
    // Close), through the runner a front end or a test installs; whatever leaves it unset
    // counts as mrCancel. The form is hidden again before the result is returned.
    TModalResult ShowModal();
    bool GetModal() const { return FModal; }
    TModalResult GetModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    using TModalRunner = std::function<void(TForm& Form)>;
    static void SetModalRunner(TModalRunner Runner);

    // Where the user put the window: its top-left corner and its client size (Right - Left,
    // Bottom - Top), once they moved or resized it. A view shows a form that has one there,
    // and reports the user's moves and resizes through UserPlaced, which runs OnUserPlaced.
    const std::optional<TRect>& GetUserPlacement() const { return FUserPlacement; }
    void SetUserPlacement(const std::optional<TRect>& Value) { FUserPlacement = Value; }
    void UserPlaced(const TRect& Placement);
    TNotifyEvent OnUserPlaced;

    TFont Font;
    TNotifyEvent OnCreate;
    TCloseEvent OnClose;
    // A form with this handler accepts files dropped on it; front ends run it inside the
    // application's error handling.
    TDropFilesEvent OnDropFiles;
    // Keys pressed while the form is active reach OnKeyDown before its controls (which do
    // not see a key the handler set to 0).
    void KeyDown(uint16_t& Key, TShiftState Shift);
    TKeyEvent OnKeyDown;

protected:
    // Derived forms call this at the end of their construction. A failure of OnCreate goes
    // to the application's error box and the form stays as far as it got.
    void DoCreate();

private:
    int FClientWidth = 0, FClientHeight = 0;
    TPosition FPosition = poDesigned;
    std::optional<TRect> FUserPlacement;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TMainMenu* FMenu = nullptr;
    bool FModal = false;
    TModalResult FModalResult = mrNone;
};

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TApplication"; }

    // Also starts a spare thread (see SpareThreads.h): the first picture's work handed off
    // then does not wait for one to start.
    void Initialize();
    const std::string& GetTitle() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }
    TForm* GetMainForm() const { return FMainForm; }
    // The running executable's path, unless another file was named in its place.
    std::string GetExeName() const;
    // Tests name a file whose version block and icon stand for the program's ("" undoes it).
    void SetExeName(const std::string& Value) { FExeName = Value; }

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        Reference = CreateComponent<T>("");
    }
    // Runs the front end's message loop (returns at once without one).
    void Run();
    // Handler runs inside RunHandler once the message loop is running and the main form is
    // shown; without a loop, Run runs it before it returns.
    void Post(std::function<void()> Handler);
    // The front end's loop calls this when it has started.
    void RunPosted();
    // Handler runs on the user-interface thread inside RunHandler, soon: Queue may be called
    // from any thread. The front end installs how (SetQueueRunner); without one the handlers
    // wait for ProcessQueued.
    void Queue(std::function<void()> Handler);
    void ProcessQueued();
    void SetQueueRunner(std::function<void(std::function<void()>)> Runner);
    void Terminate();
    bool GetTerminated() const { return FTerminated; }

    // Shows E's message in an error box captioned with the title.
    void HandleException(const std::exception& E);
    // Runs an event handler; any failure goes to HandleException and the caller goes on.
    void RunHandler(const std::function<void()>& Handler);

    using TErrorBoxRunner = std::function<void(const std::string& Caption, const std::string& Text)>;
    // Front ends and tests replace how the error box is shown (default: standard error).
    void SetErrorBoxRunner(TErrorBoxRunner Runner) { FErrorBox = std::move(Runner); }
    void SetMessageLoop(std::function<void()> Loop) { FMessageLoop = std::move(Loop); }
    void SetOnTerminate(std::function<void()> Handler) { FOnTerminate = std::move(Handler); }

private:
    friend class TForm;
    std::string FTitle;
    std::string FExeName;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    TErrorBoxRunner FErrorBox;
    std::function<void()> FMessageLoop;
    std::vector<std::function<void()>> FPosted;
    std::function<void()> FOnTerminate;
    std::mutex FQueueLock;
    std::vector<std::function<void()>> FQueued;
    std::function<void(std::function<void()>)> FQueueRunner;
};

extern TApplication* const Application;

}  // namespace zintaro
