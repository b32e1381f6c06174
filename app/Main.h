// The main window: menu bar, tool bar with the 32x32 preview, the scrolling picture view
// and the status bar, with its fields and handlers.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "IconSetExport.h"
#include "Menus.h"
#include "MultiSizeIcon.h"
#include "StretchPyramid.h"
#include "Timers.h"

namespace zintaro {

class TFormMain : public TForm {
public:
    explicit TFormMain(TComponent* AOwner);
    std::string ClassName() const override { return "TFormMain"; }

    TMainMenu* MainMenu1;
    TMenuItem* miFile;
    TMenuItem* miOpen;
    TMenuItem* miSave;
    TMenuItem* miSaveSizes;
    TMenuItem* miExportIconSet;
    // Recent files: the last pictures opened, newest first, in slots shown while they hold
    // one, then "履歴を消去".
    TMenuItem* miRecent;
    static constexpr int MaxRecentFiles = 8;
    TMenuItem* miRecentFiles[MaxRecentFiles];
    TMenuItem* N3;
    TMenuItem* miClearRecent;
    TMenuItem* N1;
    TMenuItem* miExit;
    // Edit: a picture pasted from the clipboard opens as Open opens a file; the square (at
    // full resolution, with its alpha) or the preview copied as PNG and as a DIB.
    TMenuItem* miEdit;
    TMenuItem* miPaste;
    TMenuItem* miCopy;
    TMenuItem* miCopyPreview;
    TMenuItem* miOption;
    TMenuItem* N5;
    TMenuItem* miMethod1;
    TMenuItem* miMethod2;
    TMenuItem* miMethod3;
    TMenuItem* miView;
    TMenuItem* miZoomIn;
    TMenuItem* miZoomOut;
    TMenuItem* miActualSize;
    TMenuItem* miFitWindow;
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
    TCoolSavePictureDialog* SaveSizesDialog;
    // Scrolls the view while a selection drag is held outside it.
    TTimer* AutoScrollTimer;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void miOpenClick(TObject* Sender);
    // What Open does with the chosen file: shows it in ImageSrc (as a bitmap) with its hidden
    // copy, or fails leaving everything as it was. Also opens a picture named at start.
    void OpenPicture(const std::string& FileName);
    // What Open does once the picture is loaded: Loaded (any graphic) shown in ImageSrc as a
    // bitmap, with its hidden copy; Name is the file it came from ("" for none).
    void ShowPicture(TPicture* Loaded, const std::string& Name);
    // Files dropped on the window: the first picture file among them opens through
    // OpenPicture, a folder standing for the files in it by name. Without a picture file the
    // first file is opened all the same, so the error box says why nothing opened.
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& FileNames);
    void miExitClick(TObject* Sender);
    // Paste is enabled while the clipboard holds a PNG, BMP or JPEG picture or a local file;
    // the copies with Save.
    void miEditClick(TObject* Sender);
    void miPasteClick(TObject* Sender);
    void miCopyClick(TObject* Sender);
    void miCopyPreviewClick(TObject* Sender);
    // A recent file opens as File > Open opens it; one that no longer exists leaves the list
    // once its open has failed. Clearing empties the list.
    void miRecentFileClick(TObject* Sender);
    void miClearRecentClick(TObject* Sender);
    // The files of the recent-files menu, newest first (absolute names).
    std::vector<std::string> RecentFiles;
    // Save: enabled only while a preview exists; writes it as an icon or a bitmap file.
    void miFileClick(TObject* Sender);
    void miSaveClick(TObject* Sender);
    // Save as a multi-size icon: enabled with Save; writes the square the preview was made
    // from, at full resolution, in each of IconSizes (32 bits with the picture's alpha).
    void miSaveSizesClick(TObject* Sender);
    void SaveMultiSizeIcon(const std::string& FileName);
    // Export an icon set: enabled with Save; the export dialog (TIconSetExport) over the same
    // full-resolution square, its choices kept for the next time.
    void miExportIconSetClick(TObject* Sender);
    // The square selection (left drag) and drag scrolling (right drag) on the picture.
    void ImageSrcMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ImageSrcMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ImageSrcMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Makes the 32x32, 256-colour preview of the selection in ImageIcon by the checked
    // method. A menu item as Sender is checked first; the click handler of the method items.
    void DrawIcon(TObject* Sender);
    // Shows the About box modally; it is made for each showing and freed when it closes.
    void miAboutClick(TObject* Sender);

    // The view: zoom by ZoomSteps, 1:1, and fitting the whole picture in the window (a
    // mode that follows the window's size until another zoom is chosen). The zoom stays
    // for the next picture.
    void miZoomInClick(TObject* Sender);
    void miZoomOutClick(TObject* Sender);
    void miActualSizeClick(TObject* Sender);
    void miFitWindowClick(TObject* Sender);
    // Wheel: scrolls up and down, with Shift sideways, with Ctrl zooms about the pointer.
    void ScrollBoxMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y, bool& Handled);
    void ScrollBoxResize(TObject* Sender);
    // Shows the picture at Zoom, the picture point under view point (X, Y) of the scroll box
    // kept where it is.
    void ZoomAt(TZoom Zoom, int X, int Y);
    // Arrow keys move a standing square by a picture pixel (Shift: ten) and remake the preview.
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void ImageSrcMouseLeave(TObject* Sender);
    void AutoScrollTimerTimer(TObject* Sender);
    // "5640 x 3172 | 12.5% | (2048, 1024) | 選択 (1000, 100) 3000 x 3000": the picture's size,
    // the zoom, the picture point under the pointer and the square; empty with no picture.
    std::string StatusText() const;

    static constexpr TZoom ZoomSteps[] = {{1, 64}, {1, 32}, {1, 16}, {1, 8},  {1, 4}, {1, 3}, {1, 2},
                                          {2, 3},  {1, 1},  {3, 2},  {2, 1},  {3, 1}, {4, 1}, {6, 1},
                                          {8, 1},  {12, 1}, {16, 1}, {24, 1}, {32, 1}};

    // Hidden image with an unmarked copy of the opened picture; lives from FormCreate to
    // FormClose.
    TImage* ImageCopy = nullptr;
    // The opened picture's alpha in the blue channel of a 24-bit bitmap of its size; null
    // for a picture without alpha.
    std::unique_ptr<TBitmap> AlphaCopy;
    // What the preview was last made from, for the multi-size icon's full-resolution square:
    // the picture and its alpha (null when opaque) as they were then, sharing their images
    // with ImageCopy and AlphaCopy rather than copying them, and the selection (Area in drag
    // order, copied to Width x Height). Opening another picture cuts the square out at once,
    // so the old picture is not kept for it.
    struct TIconSource {
        std::unique_ptr<TBitmap> Picture, Alpha;
        TRect Area{};
        int Width = 0, Height = 0;
    } IconSource;
    // The file the shown picture came from ("" before the first).
    std::string PictureName;
    // What the icon set export dialog chose last (kept in the settings too).
    TIconSetChoices IconSetChoices;
    // The sizes a multi-size icon is written in.
    std::vector<int> IconSizes{std::begin(MultiSizeIconSizes), std::end(MultiSizeIconSizes)};
    TRect SelRect{};
    TPoint StartPoint{}, EndPoint{};
    bool Selecting = false;
    bool BandDrawn = false;
    bool HasSelection = false;
    TPoint ScrollOrigin{};

private:
    // The kept choices: read when the form is made, written as they change.
    void ReadSettings();
    void KeepMethod();
    void KeepZoom();
    void FormUserPlaced(TObject* Sender);
    // Runs Dialog; once confirmed, the folder of its file is where it opens next time, in
    // this run and the next ones (the setting Folders/<Folder>).
    bool ExecuteDialog(TOpenDialog* Dialog, const char* Folder);
    void AddRecentFile(const std::string& FileName);
    // Picture (alpha in Alpha's blue channel, or none) onto the clipboard.
    void CopyPicture(TBitmap* Picture, TBitmap* Alpha);
    void SetRecentFiles(std::vector<std::string> Files);
    // The square and the status bar as the selection fields and the pointer now stand.
    void ShowSelection();
    void ApplyFit();
    // Starts making the halves the picture is shown small from, for a picture that is shown.
    void StartPyramid();
    std::unique_ptr<TPyramidBuilder> FPyramid;
    std::shared_ptr<char> FPyramidToken;  // levels of an earlier picture find it gone
    // Starts or stops the auto-scroll by where the pointer of a held drag now is.
    void CheckAutoScroll();
    std::optional<TPoint> FPointer;  // picture point under the pointer, while over the picture
    TPoint FScrollOriginView{};      // where the right button went down, in view pixels
    TShiftState FDragShift = 0;      // the keys and buttons of the last move of a drag
    int FWheelZoom = 0;              // Ctrl+wheel turns not yet a whole notch

    void CreateMenu();
    void CreateControls();
    void CreateDialogs();
    // Area of Source (ImageCopy's picture or its alpha) in drag order, as a 24-bit bitmap of
    // Width x Height (white where Area reaches past Source).
    std::unique_ptr<TBitmap> CopySelection(TCanvas* Source, const TRect& Area, int Width, int Height);
    // The square IconSource names at full resolution (white past the picture) and its alpha,
    // 0 past the picture; null alpha for a square wholly inside an opaque picture. A square
    // of no size gives one white pixel without alpha, as its preview is white.
    void IconSquare(std::unique_ptr<TBitmap>& Square, std::unique_ptr<TBitmap>& Alpha);
    std::unique_ptr<TBitmap> SquareAlpha();
    // Replaces IconSource's picture and alpha by the square and its alpha cut out of them.
    void CutIconSource();
};

extern TFormMain* FormMain;

}  // namespace zintaro
