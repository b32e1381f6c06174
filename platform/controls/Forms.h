// Forms and the application object: title, main form, the error box every handler's
// failure ends in, and the message loop a front end provides.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "Controls.h"
#include "Menus.h"

namespace zintaro {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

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

    // Runs OnClose; unless it answers caNone, closing the main form ends the application
    // and any other form hides.
    void Close();

    TFont Font;
    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

protected:
    // Derived forms call this at the end of their construction.
    void DoCreate();

private:
    int FClientWidth = 0, FClientHeight = 0;
    TPosition FPosition = poDesigned;
    TMainMenu* FMenu = nullptr;
};

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TApplication"; }

    void Initialize() { FTerminated = false; }
    const std::string& GetTitle() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }
    TForm* GetMainForm() const { return FMainForm; }
    // The running executable's path.
    std::string GetExeName() const;

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        Reference = CreateComponent<T>("");
    }
    // Runs the front end's message loop (returns at once without one).
    void Run();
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
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    TErrorBoxRunner FErrorBox;
    std::function<void()> FMessageLoop;
    std::function<void()> FOnTerminate;
};

extern TApplication* const Application;

}  // namespace zintaro
