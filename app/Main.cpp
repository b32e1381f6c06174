/*
 * Builds the main window in code, opens pictures into it and shows the about dialog. The
 * constructor makes the menu, controls and dialogs, then DoCreate fires OnCreate, and FormCreate
 * adds the hidden ImageCopy and reads the settings. A chosen file passes from miOpenClick through
 * OpenPicture to ShowPicture, which works out the alpha and converts the picture to a bitmap
 * before it replaces the one on view. ImageSrc, ImageCopy and AlphaCopy describe the same picture
 * and have to change together. FormClose undoes the links between them before it frees ImageCopy.
 */
#include "Main.h"

#include <memory>

#include "AboutBox.h"
#include "DecodedGraphic.h"
#include "GLDPNG.h"

namespace zintaro {

TFormMain* FormMain = nullptr;

namespace {
// The scroll box asks for a cursor number that has no cursor behind it, so the default shows.
constexpr TCursor crScrollBox = 15002;

// Alpha is kept in a 24-bit bitmap, the layout the resampling works in.
std::unique_ptr<TBitmap> NewAlpha(int Width, int Height)
{
    auto Alpha = std::make_unique<TBitmap>();
    Alpha->SetPixelFormat(pf24bit);
    Alpha->SetSize(Width, Height);
    return Alpha;
}

// A picture's mask (255 minus alpha, 8 bits) as alpha; null for a mask that does not cover
// the picture.
std::unique_ptr<TBitmap> AlphaOf(TBitmap* Mask)
{
    if (!Mask || Mask->GetEmpty() || Mask->GetPixelFormat() != pf8bit) return nullptr;
    // The open holds the picture's 24-bit bitmap, its mask and this alpha at once: together
    // they stay within the limit of one image, as a reader's buffers do.
    const int64_t Width = Mask->GetWidth(), Height = Mask->GetHeight();
    // The 24-bit size counts twice, for the picture and for the alpha made here, which comes to
    // about 7 bytes a pixel, or some 7 million for 1000 by 1000. The test stands before NewAlpha
    // so that an oversized picture is refused before the memory is taken.
    if (2 * CheckedImageSize(Width, Height, 24) + CheckedImageSize(Width, Height, 8) > MaxPixelBytes)
        throw EInvalidGraphic(Tr(SImageTooLarge));
    std::unique_ptr<TBitmap> Alpha = NewAlpha(Mask->GetWidth(), Mask->GetHeight());
    for (int y = 0; y < Mask->GetHeight(); ++y) {
        const auto* M = static_cast<const uint8_t*>(Mask->ScanLineToRead(y));
        auto* A = static_cast<uint8_t*>(Alpha->ScanLine(y));
        // Mask 0 becomes alpha 255, opaque, and mask 255 becomes 0. The three channels get the
        // same value, so any one of them can be read as the alpha.
        for (int x = 0; x < Mask->GetWidth(); ++x)
            A[3 * x] = A[3 * x + 1] = A[3 * x + 2] = uint8_t(255 - M[x]);
    }
    return Alpha;
}

// A picture's transparent colour (a PNG's one clear palette entry, or its colour key) as
// alpha: 0 where a pixel has that colour, 255 elsewhere, matched as the bitmap's
// transparent drawing matches it; null for a picture without one.
std::unique_ptr<TBitmap> AlphaOfTransparentColour(TBitmap* Picture)
{
    if (Picture->GetEmpty() || !Picture->GetTransparent()) return nullptr;
    const COLORREF Clear = Picture->GetTransparentRGB();
    TBitmap Colours;
    // The conversion to 24 bits is done on a copy, so the picture keeps its own pixel format. In
    // the copy, palette entries have become plain colours that can be compared byte by byte.
    Colours.Assign(Picture);
    Colours.SetPixelFormat(pf24bit);
    // A COLORREF holds red in its lowest byte, while the rows hold blue first. 0x00FF8000
    // therefore splits into B 255, G 128 and R 0.
    const uint8_t B = uint8_t(Clear >> 16), G = uint8_t(Clear >> 8), R = uint8_t(Clear);
    std::unique_ptr<TBitmap> Alpha = NewAlpha(Colours.GetWidth(), Colours.GetHeight());
    for (int y = 0; y < Colours.GetHeight(); ++y) {
        const auto* C = static_cast<const uint8_t*>(Colours.ScanLineToRead(y));
        auto* A = static_cast<uint8_t*>(Alpha->ScanLine(y));
        for (int x = 0; x < Colours.GetWidth(); ++x, C += 3, A += 3)
            A[0] = A[1] = A[2] = C[0] == B && C[1] == G && C[2] == R ? 0 : 255;
    }
    return Alpha;
}
}  // namespace

TFormMain::TFormMain(TComponent* AOwner) : TForm(AOwner)
{
    SetBounds(0, 0, 600, 400);
    SetClientSize(592, 354);
    SetCaption("Zintaro");
    SetColor(clBtnFace);
    SetPosition(poDesktopCenter);
    Font.Name = "ＭＳ Ｐゴシック";
    Font.Charset = SHIFTJIS_CHARSET;
    Font.Height = -12;
    Font.Color = clBlack;
    CreateMenu();
    CreateControls();
    CreateDialogs();
    // The handlers go in before DoCreate, because that call is what runs FormCreate.
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    OnDropFiles = [this](TObject* Sender, const std::vector<std::string>& FileNames) {
        FormDropFiles(Sender, FileNames);
    };
    DoCreate();
}

void TFormMain::CreateMenu()
{
    MainMenu1 = CreateComponent<TMainMenu>("MainMenu1");
    SetMenu(MainMenu1);
    // Each item is appended to its parent, so the order of the calls below is the order in the
    // menus.
    auto Item = [this](const char* Name, const char* Caption, TMenuItem* Parent) {
        TMenuItem* I = CreateComponent<TMenuItem>(Name);
        I->SetCaption(Caption);
        Parent->Add(I);
        return I;
    };
    TMenuItem* Bar = MainMenu1->GetItems();
    miFile = Item("miFile", Tr("ファイル(&F)"), Bar);
    miOpen = Item("miOpen", Tr("開く(&O)..."), miFile);
    miOpen->SetShortCut(ShortCut('O', ssCtrl));
    miSave = Item("miSave", Tr("保存(&S)..."), miFile);
    miSave->SetShortCut(ShortCut('S', ssCtrl));
    miSaveSizes = Item("miSaveSizes", Tr("マルチサイズ アイコンを保存(&M)..."), miFile);
    miExportIconSet = Item("miExportIconSet", Tr("アイコンセットを書き出す(&E)..."), miFile);
    miRecent = Item("miRecent", Tr("最近使ったファイル"), miFile);
    // The slots are created once, without caption and hidden. Their component names count from 1,
    // so miRecentFiles[0] is "miRecentFile1".
    for (int i = 0; i < MaxRecentFiles; ++i) {
        // The temporary string behind c_str() lives until the end of this statement, long enough
        // for the call but not for a pointer kept after it.
        miRecentFiles[i] = Item(("miRecentFile" + std::to_string(i + 1)).c_str(), "", miRecent);
        miRecentFiles[i]->SetVisible(false);
        miRecentFiles[i]->OnClick = [this](TObject* Sender) { miRecentFileClick(Sender); };
    }
    N3 = Item("N3", "-", miRecent);
    miClearRecent = Item("miClearRecent", Tr("履歴を消去"), miRecent);
    miClearRecent->OnClick = [this](TObject* Sender) { miClearRecentClick(Sender); };
    N1 = Item("N1", "-", miFile);
    miExit = Item("miExit", Tr("終了(&X)"), miFile);
    miEdit = Item("miEdit", Tr("編集(&E)"), Bar);
    miPaste = Item("miPaste", Tr("貼り付け(&P)"), miEdit);
    miPaste->SetShortCut(ShortCut('V', ssCtrl));
    miCopy = Item("miCopy", Tr("コピー(&C)"), miEdit);
    miCopy->SetShortCut(ShortCut('C', ssCtrl));
    miCopyPreview = Item("miCopyPreview", Tr("プレビューをコピー"), miEdit);
    miCopyPreview->SetShortCut(ShortCut('C', ssCtrl | ssShift));
    miEdit->OnClick = [this](TObject* Sender) { miEditClick(Sender); };
    miPaste->OnClick = [this](TObject* Sender) { miPasteClick(Sender); };
    miCopy->OnClick = [this](TObject* Sender) { miCopyClick(Sender); };
    miCopyPreview->OnClick = [this](TObject* Sender) { miCopyPreviewClick(Sender); };
    miOption = Item("miOption", Tr("オプション(&O)"), Bar);
    N5 = Item("N5", Tr("縮小方法"), miOption);
    miMethod1 = Item("miMethod1", Tr("普通"), N5);
    miMethod2 = Item("miMethod2", Tr("最近傍画素法"), N5);
    miMethod3 = Item("miMethod3", Tr("平均操作法"), N5);
    // Radio items that share a group index exclude one another, so checking one method clears the
    // other two.
    for (TMenuItem* Method : {miMethod1, miMethod2, miMethod3}) {
        Method->SetRadioItem(true);
        Method->SetGroupIndex(1);
    }
    miMethod3->SetChecked(true);
    miView = Item("miView", Tr("表示(&V)"), Bar);
    miZoomIn = Item("miZoomIn", Tr("拡大(&I)"), miView);
    miZoomIn->SetShortCut(ShortCut(VK_OEM_PLUS, ssCtrl));
    // The plus key of the numeric keypad has its own key code, so it needs a shortcut of its own;
    // the same goes for minus below.
    miZoomIn->SecondaryShortCuts = {ShortCut(VK_ADD, ssCtrl)};
    miZoomOut = Item("miZoomOut", Tr("縮小(&O)"), miView);
    miZoomOut->SetShortCut(ShortCut(VK_OEM_MINUS, ssCtrl));
    miZoomOut->SecondaryShortCuts = {ShortCut(VK_SUBTRACT, ssCtrl)};
    miActualSize = Item("miActualSize", Tr("実際のサイズ(&A)"), miView);
    miActualSize->SetShortCut(ShortCut('1', ssCtrl));
    miFitWindow = Item("miFitWindow", Tr("ウィンドウに合わせる(&W)"), miView);
    miFitWindow->SetShortCut(ShortCut('0', ssCtrl));
    miHelp = Item("miHelp", Tr("ヘルプ(&H)"), Bar);
    miAbout = Item("miAbout", Tr("バージョン情報(&A)..."), miHelp);

    miFile->OnClick = [this](TObject* Sender) { miFileClick(Sender); };
    miOpen->OnClick = [this](TObject* Sender) { miOpenClick(Sender); };
    miSave->OnClick = [this](TObject* Sender) { miSaveClick(Sender); };
    miSaveSizes->OnClick = [this](TObject* Sender) { miSaveSizesClick(Sender); };
    miExportIconSet->OnClick = [this](TObject* Sender) { miExportIconSetClick(Sender); };
    miExit->OnClick = [this](TObject* Sender) { miExitClick(Sender); };
    for (TMenuItem* Method : {miMethod1, miMethod2, miMethod3})
        Method->OnClick = [this](TObject* Sender) { DrawIcon(Sender); };
    miAbout->OnClick = [this](TObject* Sender) { miAboutClick(Sender); };
    miZoomIn->OnClick = [this](TObject* Sender) { miZoomInClick(Sender); };
    miZoomOut->OnClick = [this](TObject* Sender) { miZoomOutClick(Sender); };
    miActualSize->OnClick = [this](TObject* Sender) { miActualSizeClick(Sender); };
    miFitWindow->OnClick = [this](TObject* Sender) { miFitWindowClick(Sender); };
}

void TFormMain::CreateControls()
{
    CoolBar1 = CreateComponent<TCoolBar>("CoolBar1");
    CoolBar1->SetParent(this);
    CoolBar1->SetBounds(0, 0, 592, 43);
    CoolBar1->SetAlign(alTop);
    CoolBar1->AutoSize = true;
    CoolBar1->EdgeBorders = ebLeft | ebTop | ebRight;

    Panel1 = CreateComponent<TPanel>("Panel1");
    Panel1->SetParent(CoolBar1);
    Panel1->SetBounds(9, 0, 575, 41);
    Panel1->SetAlign(alTop);
    Panel1->BevelOuter = bvNone;
    CoolBar1->Bands.push_back(TCoolBand{Panel1, -1, 41, 588});

    Label1 = CreateComponent<TLabel>("Label1");
    Label1->SetParent(Panel1);
    Label1->SetBounds(8, 16, 53, 12);
    Label1->SetCaption(Tr("プレビュー"));

    Panel2 = CreateComponent<TPanel>("Panel2");
    Panel2->SetParent(Panel1);
    Panel2->SetBounds(66, 5, 34, 34);
    Panel2->AutoSize = true;
    Panel2->BevelOuter = bvLowered;

    ImageIcon = CreateComponent<TImage>("ImageIcon");
    ImageIcon->SetParent(Panel2);
    // The icon sits one pixel in from each edge of the 34 pixel panel, which leaves room for the
    // lowered bevel around it.
    ImageIcon->SetBounds(1, 1, 32, 32);

    ScrollBox = CreateComponent<TScrollBox>("ScrollBox");
    ScrollBox->SetParent(this);
    // These bounds fit the client height set in the constructor: 43 for the bar, 292 here and 19
    // for the status bar make 354. With alClient the box then takes whatever the two aligned bars
    // leave when the window is resized.
    ScrollBox->SetBounds(0, 43, 592, 292);
    ScrollBox->SetAlign(alClient);
    ScrollBox->SetCursor(crScrollBox);

    ImageSrc = CreateComponent<TImage>("ImageSrc");
    ImageSrc->SetParent(ScrollBox);
    ImageSrc->SetBounds(0, 0, 1, 1);
    // With automatic sizing the image follows its picture, so the 1 by 1 bounds hold just until
    // one is loaded.
    ImageSrc->SetAutoSize(true);
    ImageSrc->SetCursor(crCross);
    ImageSrc->OnMouseDown = [this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
        ImageSrcMouseDown(Sender, Button, Shift, X, Y);
    };
    ImageSrc->OnMouseMove = [this](TObject* Sender, TShiftState Shift, int X, int Y) {
        ImageSrcMouseMove(Sender, Shift, X, Y);
    };
    ImageSrc->OnMouseUp = [this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
        ImageSrcMouseUp(Sender, Button, Shift, X, Y);
    };
    ImageSrc->OnMouseLeave = [this](TObject* Sender) { ImageSrcMouseLeave(Sender); };
    ScrollBox->OnMouseWheel = [this](TObject* Sender, TShiftState Shift, int Delta, int X, int Y,
                                     bool& Handled) {
        ScrollBoxMouseWheel(Sender, Shift, Delta, X, Y, Handled);
    };
    ScrollBox->OnResize = [this](TObject* Sender) { ScrollBoxResize(Sender); };

    StatusBar1 = CreateComponent<TStatusBar>("StatusBar1");
    StatusBar1->SetParent(this);
    StatusBar1->SetBounds(0, 335, 592, 19);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->SimplePanel = false;

    AutoScrollTimer = CreateComponent<TTimer>("AutoScrollTimer");
    // The timer starts switched off. Once enabled, its 20 millisecond interval gives at most 50
    // ticks a second.
    AutoScrollTimer->SetEnabled(false);
    AutoScrollTimer->SetInterval(20);
    AutoScrollTimer->OnTimer = [this](TObject* Sender) { AutoScrollTimerTimer(Sender); };
    OnKeyDown = [this](TObject* Sender, uint16_t& Key, TShiftState Shift) {
        FormKeyDown(Sender, Key, Shift);
    };
}

void TFormMain::CreateDialogs()
{
    OpenDialog = CreateComponent<TCoolOpenPictureDialog>("OpenDialog");
    // The filter alternates a description with its patterns, separated by bars, and a translation
    // has to keep that pairing. The first pair covers png, jpg, jpeg and bmp; the remaining
    // formats appear under the later entries.
    OpenDialog->Filter =
        Tr("サポートファイル (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|PNG Format (*.png)|*.png|"
           "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ "
           "(*.bmp)|*.bmp|その他の画像 (*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.gif)|"
           "*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.gif|アイコン (*.ico;*.icns)|*.ico;*.icns");
    OpenDialog->ShowPlacesBar = true;

    SaveDialog = CreateComponent<TCoolSavePictureDialog>("SaveDialog");
    SaveDialog->DefaultExt = "*.ico";
    SaveDialog->Filter = Tr("アイコン (*.ico)|*.ico|ビットマップ (*.bmp)|*.bmp");
    SaveDialog->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
    SaveDialog->ShowPlacesBar = true;

    // This dialog offers .ico alone, as a .bmp file holds a single image and could not take
    // several sizes.
    SaveSizesDialog = CreateComponent<TCoolSavePictureDialog>("SaveSizesDialog");
    SaveSizesDialog->DefaultExt = "*.ico";
    SaveSizesDialog->Filter = Tr("アイコン (*.ico)|*.ico");
    SaveSizesDialog->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
    SaveSizesDialog->ShowPlacesBar = true;
}

void TFormMain::FormCreate(TObject*)
{
    Selecting = false;
    // ImageCopy is a component of the form but stays invisible; it serves as a store for the
    // picture. FormClose frees it, so the two methods belong together.
    ImageCopy = CreateComponent<TImage>("ImageCopy");
    ImageCopy->SetParent(this);
    ImageCopy->SetVisible(false);
    ImageCopy->SetAutoSize(true);
    ReadSettings();
}

void TFormMain::FormClose(TObject*, TCloseAction&)
{
    FPyramid.reset();
    // ShowPicture gave ImageSrc a pointer to the bitmap inside ImageCopy. It has to be withdrawn
    // before ImageCopy is freed, or ImageSrc would be left with a dangling pointer.
    ImageSrc->SetUnmarked(nullptr);
    ImageSrc->SetLevels({});
    FreeComponent(ImageCopy);
    // ShowPicture uses ImageCopy without a test for null, so it must not be called after this.
    ImageCopy = nullptr;
}

void TFormMain::miOpenClick(TObject*)
{
    if (!ExecuteDialog(OpenDialog, "Open")) return;
    OpenPicture(OpenDialog->FileName);
}

void TFormMain::OpenPicture(const std::string& FileName)
{
    // The file is loaded and turned into a bitmap aside, so that a failure at any step
    // leaves ImageSrc, ImageCopy and the selection as they were.
    auto Loaded = std::make_unique<TPicture>();
    Loaded->LoadFromFile(FileName);
    ShowPicture(Loaded.get(), FileName);
    // A file is added to the recent list after it has been shown, so one that fails to load or
    // convert is not recorded.
    AddRecentFile(FileName);
}

void TFormMain::ShowPicture(TPicture* Loaded, const std::string& Name)
{
    auto Bitmap = std::make_unique<TBitmap>();
    FPyramid.reset();  // the halves of the picture before: they will not be wanted
    std::unique_ptr<TBitmap> Alpha;
    // The alpha has to be read now, while Loaded still holds the decoded graphic; the conversion
    // below replaces that with a plain bitmap. A PNG without an alpha channel may still have a
    // transparent colour. For a plain bitmap Alpha stays null, which also drops the alpha of the
    // previous picture further down.
    if (auto* Png = dynamic_cast<TGLDPNG*>(Loaded->GetGraphic()))
        Alpha = Png->GetAlpha() ? AlphaOf(Png->GetAlphaBitmap()) : AlphaOfTransparentColour(Png->GetBitmap());
    else if (auto* Decoded = dynamic_cast<TDecodedGraphic*>(Loaded->GetGraphic());
             Decoded && Decoded->GetAlpha())
        Alpha = AlphaOf(Decoded->GetAlphaBitmap());
    // The pixels pass through a separate bitmap, because Loaded cannot take its new bitmap while
    // that is still being read from the graphic it replaces. A picture that is a bitmap already
    // skips this.
    if (!dynamic_cast<TBitmap*>(Loaded->GetGraphic())) {
        Bitmap->Assign(Loaded->GetGraphic());
        Loaded->GetBitmap()->Assign(Bitmap.get());
    }
    // From here on the state on view is replaced piece by piece. A new step that may raise an
    // exception because of the loaded data belongs above this line.
    CutIconSource();
    ImageSrc->GetPicture()->Assign(Loaded);
    // ImageCopy gets its own assignment rather than sharing the picture object with ImageSrc.
    ImageCopy->GetPicture()->Assign(ImageSrc->GetPicture());
    AlphaCopy = std::move(Alpha);
    PictureName = Name;
    HasSelection = false;
    // This follows the assignment to ImageCopy, so the pointer handed over is that of the new
    // picture's bitmap.
    ImageSrc->SetUnmarked(ImageCopy->GetPicture()->GetBitmap());
    StartPyramid();
    StatusBar1->SimplePanel = true;
    FPointer.reset();  // a point of the picture before
    // Fitting waits until the new picture is in place, as its size may differ from the last one's.
    if (miFitWindow->GetChecked()) ApplyFit();
    ShowSelection();
}

void TFormMain::miExitClick(TObject*)
{
    Close();
}

void TFormMain::miAboutClick(TObject*)
{
    FormAboutBox = CreateComponent<TFormAboutBox>("FormAboutBox");
    // A local guard frees the box and clears the global pointer both when ShowModal returns and
    // when it raises an exception. Without the clearing, FormAboutBox would point at a freed form.
    struct TFree {
        TFormMain* Owner;
        ~TFree()
        {
            Owner->FreeComponent(FormAboutBox);
            FormAboutBox = nullptr;
        }
    } Free{this};
    FormAboutBox->ShowModal();
}

}  // namespace zintaro
