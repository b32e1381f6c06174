// The main window: menu bar, tool bar with the 32x32 preview, the scrolling picture view
// and the status bar, with its fields and handlers.
#pragma once

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Menus.h"

namespace zintaro {

class TFormMain : public TForm {
public:
    explicit TFormMain(TComponent* AOwner);
    std::string ClassName() const override { return "TFormMain"; }

    TMainMenu* MainMenu1;
    TMenuItem* miFile;
    TMenuItem* miOpen;
    TMenuItem* miSave;
    TMenuItem* N1;
    TMenuItem* miExit;
    TMenuItem* miOption;
    TMenuItem* N5;
    TMenuItem* miMethod1;
    TMenuItem* miMethod2;
    TMenuItem* miMethod3;
    TMenuItem* miHelp;
    TMenuItem* miAbout;
    TCoolBar* CoolBar1;
    TPanel* Panel1;
    TLabel* Label1;
    TPanel* Panel2;
    TImage* ImageIcon;
    TScrollBox* ScrollBox;
    TImage* ImageSrc;
    TStatusBar* StatusBar1;
    TCoolOpenPictureDialog* OpenDialog;
    TCoolSavePictureDialog* SaveDialog;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void miOpenClick(TObject* Sender);
    // What Open does with the chosen file: shows it in ImageSrc (as a bitmap) with its hidden
    // copy, or fails leaving everything as it was. Also opens a picture named at start.
    void OpenPicture(const std::string& FileName);
    // Files dropped on the window: the first picture file among them opens through
    // OpenPicture, a folder standing for the files in it by name. Without a picture file the
    // first file is opened all the same, so the error box says why nothing opened.
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& FileNames);
    void miExitClick(TObject* Sender);
    // Save: enabled only while a preview exists; writes it as an icon or a bitmap file.
    void miFileClick(TObject* Sender);
    void miSaveClick(TObject* Sender);
    // The square selection (left drag) and drag scrolling (right drag) on the picture.
    void ImageSrcMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageSrcMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ImageSrcMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Makes the 32x32, 256-colour preview of the selection in ImageIcon by the checked
    // method. A menu item as Sender is checked first; the click handler of the method items.
    void DrawIcon(TObject* Sender);
    // Shows the About box modally; it is made for each showing and freed when it closes.
    void miAboutClick(TObject* Sender);

    // Hidden image with an unmarked copy of the opened picture; lives from FormCreate to
    // FormClose.
    TImage* ImageCopy = nullptr;
    TRect SelRect{};
    TPoint StartPoint{}, EndPoint{};
    bool Selecting = false;
    bool BandDrawn = false;
    bool HasSelection = false;
    TPoint ScrollOrigin{};

private:
    void CreateMenu();
    void CreateControls();
    void CreateDialogs();
};

extern TFormMain* FormMain;

}  // namespace zintaro
