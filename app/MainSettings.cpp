// The choices the main window keeps between runs, and its recent files.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Main.h"
#include "Settings.h"

namespace zintaro {

namespace {

namespace fs = std::filesystem;

// The methods as the settings (and zintaro-cli) name them, in menu order.
constexpr const char* MethodNames[] = {"normal", "nearest", "average"};

// A name in a menu caption: "&" would mark an access key.
std::string MenuText(const std::string& Text)
{
    // Doubles each "&", so "R&D.png" is shown as it is written instead of losing the character to
    // an access key.
    std::string Out;
    for (char C : Text) Out += C == '&' ? std::string("&&") : std::string(1, C);
    return Out;
}

}  // namespace

// Brings menu items, zoom, dialog folders, recent files and placement back from the settings. A
// stored value that matches no choice is passed over, and that control stays as it was.
void TFormMain::ReadSettings()
{
    TSettings& S = Settings();
    TMenuItem* Methods[] = {miMethod1, miMethod2, miMethod3};
    const std::string Method = S.GetString("Method");
    for (int i = 0; i < 3; ++i)
        if (Method == MethodNames[i]) Methods[i]->SetChecked(true);

    const std::string Zoom = S.GetString("View/Zoom");
    // The text must equal a step exactly: "1/2" finds a step with Num 1 and Den 2, while "2/4"
    // does not. A fitted zoom kept by KeepZoom may be no step at all and then sets nothing here.
    for (const TZoom& Z : ZoomSteps)
        if (Zoom == std::to_string(Z.Num) + "/" + std::to_string(Z.Den)) ImageSrc->SetZoom(Z);
    miFitWindow->SetChecked(S.GetInt("View/Fit", 0, 0, 1) == 1);

    OpenDialog->InitialDir = S.GetString("Folders/Open");
    SaveDialog->InitialDir = SaveSizesDialog->InitialDir = S.GetString("Folders/Save");

    std::vector<std::string> Files;
    // The first of several equal names keeps its place, so every name is in the list once.
    for (const std::string& F : S.GetList("RecentFiles"))
        if (!F.empty() && std::find(Files.begin(), Files.end(), F) == Files.end()) Files.push_back(F);
    SetRecentFiles(std::move(Files));

    // Sizes a screen could show; anything else is a damaged value and the window centres.
    const int Width = S.GetInt("Window/Width", 0, 100, 32767),
              Height = S.GetInt("Window/Height", 0, 100, 32767);
    // Zero and negative positions are valid, so "no value" needs a number just below the accepted
    // range. For the sizes 0 does that, being under the minimum of 100.
    const int Left = S.GetInt("Window/Left", -32768, -32767, 32767),
              Top = S.GetInt("Window/Top", -32768, -32767, 32767);
    if (Width && Height && Left != -32768 && Top != -32768)
        SetUserPlacement(Rect(Left, Top, Left + Width, Top + Height));
    // Set after the stored placement is applied, so FormUserPlaced is not yet attached while that
    // happens.
    OnUserPlaced = [this](TObject* Sender) { FormUserPlaced(Sender); };
    IconSetChoices = ReadIconSetChoices(S);
}

void TFormMain::KeepMethod()
{
    // The same order as MethodNames, so the index of the checked item picks its name.
    TMenuItem* Methods[] = {miMethod1, miMethod2, miMethod3};
    for (int i = 0; i < 3; ++i)
        if (Methods[i]->GetChecked()) Settings().SetString("Method", MethodNames[i]);
}

void TFormMain::KeepZoom()
{
    const TZoom Z = ImageSrc->GetZoom();
    Settings().SetString("View/Zoom", std::to_string(Z.Num) + "/" + std::to_string(Z.Den));
    Settings().SetInt("View/Fit", miFitWindow->GetChecked() ? 1 : 0);
}

// Needs a placement to exist, since the result is dereferenced at once. The size is kept instead
// of the far corner: Left 100 and Right 900 give Width 800, which ReadSettings adds to Left again.
void TFormMain::FormUserPlaced(TObject*)
{
    const TRect R = *GetUserPlacement();
    Settings().SetInt("Window/Left", R.Left);
    Settings().SetInt("Window/Top", R.Top);
    Settings().SetInt("Window/Width", R.Right - R.Left);
    Settings().SetInt("Window/Height", R.Bottom - R.Top);
}

// Runs the dialog and remembers the folder of the chosen file under "Folders/" plus Folder, the
// keys ReadSettings reads. A cancelled dialog returns false and changes nothing.
bool TFormMain::ExecuteDialog(TOpenDialog* Dialog, const char* Folder)
{
    if (!Dialog->Execute()) return false;
    const std::string Parent = fs::path(Dialog->FileName).parent_path().string();
    if (!Parent.empty()) {
        std::error_code Error;
        const fs::path Absolute = fs::absolute(Parent, Error);
        // Made absolute so the folder still holds when a later run starts elsewhere; "/a/b/../c"
        // becomes "/a/c". If that fails, the folder is kept as given.
        Dialog->InitialDir = Error ? Parent : Absolute.lexically_normal().string();
        Settings().SetString(std::string("Folders/") + Folder, Dialog->InitialDir);
    }
    return true;
}

void TFormMain::AddRecentFile(const std::string& FileName)
{
    std::error_code Error;
    // An absolute, normalised name lets different spellings of one path compare equal below.
    const fs::path Absolute = fs::absolute(FileName, Error);
    const std::string Name = Error ? FileName : Absolute.lexically_normal().string();
    // The new name goes first and its older entry is left out: adding c to a, b, c gives c, a, b.
    std::vector<std::string> Files{Name};
    for (const std::string& F : RecentFiles)
        if (F != Name) Files.push_back(F);
    SetRecentFiles(std::move(Files));
}

// Updates the list, the menu and the store together, so slot i shows RecentFiles[i]. Names beyond
// MaxRecentFiles fall off the end.
void TFormMain::SetRecentFiles(std::vector<std::string> Files)
{
    if (Files.size() > size_t(MaxRecentFiles)) Files.resize(MaxRecentFiles);
    RecentFiles = std::move(Files);
    for (int i = 0; i < MaxRecentFiles; ++i) {
        const bool Used = size_t(i) < RecentFiles.size();
        miRecentFiles[i]->SetVisible(Used);
        // The number is the access key: the first slot reads "&1 " and then the name.
        miRecentFiles[i]->SetCaption(Used ? "&" + std::to_string(i + 1) + " " + MenuText(RecentFiles[i])
                                          : "");
    }
    miRecent->SetEnabled(!RecentFiles.empty());
    Settings().SetList("RecentFiles", RecentFiles);
}

void TFormMain::miRecentFileClick(TObject* Sender)
{
    // A Sender that is none of the slots gives the index MaxRecentFiles, which the range check
    // turns away because the list is never longer.
    const auto* Slot = std::find(std::begin(miRecentFiles), std::end(miRecentFiles), Sender);
    const size_t Index = size_t(Slot - std::begin(miRecentFiles));
    if (Index >= RecentFiles.size()) return;
    // A copy stays valid if the list is replaced while the picture opens, and the handler below
    // still needs the name.
    const std::string Name = RecentFiles[Index];
    try {
        OpenPicture(Name);
    } catch (...) {
        // A file that is gone leaves the list; the error still tells why it did not open.
        std::error_code Error;
        // A check that itself fails, for instance for lack of permission, proves nothing about the
        // file, so the entry stays.
        if (!fs::exists(Name, Error) && !Error) {
            std::vector<std::string> Files = RecentFiles;
            Files.erase(std::find(Files.begin(), Files.end(), Name));
            SetRecentFiles(std::move(Files));
        }
        throw;
    }
}

void TFormMain::miClearRecentClick(TObject*)
{
    SetRecentFiles({});
}

}  // namespace zintaro
