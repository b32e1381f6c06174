/*
 * Builds a small modal dialog in code and fills it from the running executable. The constructor
 * makes the controls with placeholder captions and a drawn picture, then DoCreate fires OnCreate,
 * which leads to FormCreate. FormCreate replaces the captions with values from the version block
 * and the picture with the executable's icon. The link keeps the address given in the constructor.
 */
#include "AboutBox.h"

#include "Icon.h"
#include "ShellApi.h"
#include "VersionInfo.h"

namespace zintaro {

TFormAboutBox* FormAboutBox = nullptr;

namespace {

// The picture the icon shows until the executable's own replaces it: a square marked out of
// a blue-to-teal picture, as the program does.
void DrawStoredIcon(TBitmap* Bitmap)
{
    // The 3 * x offsets below count on three bytes a pixel, stored blue, green, red.
    Bitmap->SetPixelFormat(pf24bit);
    Bitmap->SetSize(32, 32);
    for (int y = 0; y < 32; ++y) {
        auto* Row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
        for (int x = 0; x < 32; ++x) {
            const bool OnFrame =
                ((x == 8 || x == 27) && y >= 8 && y <= 27) || ((y == 8 || y == 27) && x >= 8 && x <= 27);
            // Taking the even sums alone gives a dotted outline: on row 8 the pixels 8, 10 up to
            // 26 are black and those between keep the background.
            const bool Frame = OnFrame && (x + y) % 2 == 0;
            // Over 32 rows blue falls from 255 to 131, and over 32 columns green rises from 64 to
            // 188, so neither leaves the range of a byte.
            Row[3 * x] = Frame ? 0 : uint8_t(255 - 4 * y);
            Row[3 * x + 1] = Frame ? 0 : uint8_t(64 + 4 * x);
            Row[3 * x + 2] = Frame ? 0 : uint8_t(32);
        }
    }
}

TFont PGothic(int Height, TColor Color, TFontStyles Style)
{
    return TFont{"ＭＳ Ｐゴシック", SHIFTJIS_CHARSET, Height, Color, Style};
}

}  // namespace

TFormAboutBox::TFormAboutBox(TComponent* AOwner) : TForm(AOwner)
{
    SetClientSize(270, 151);
    SetBorderStyle(bsDialog);
    SetCaption(Tr("バージョン情報"));
    SetColor(clBtnFace);
    Font = PGothic(-12, clBlack, 0);
    SetPosition(poScreenCenter);

    Panel1 = CreateComponent<TPanel>("Panel1");
    Panel1->SetParent(this);
    Panel1->SetBounds(8, 8, 257, 105);
    Panel1->BevelInner = bvRaised;
    Panel1->BevelOuter = bvLowered;

    ProgramIcon = CreateComponent<TImage>("ProgramIcon");
    ProgramIcon->SetParent(Panel1);
    ProgramIcon->SetBounds(216, 8, 32, 32);
    ProgramIcon->SetStretch(true);
    DrawStoredIcon(ProgramIcon->GetPicture()->GetBitmap());

    // Positions are relative to Panel1, the parent of these labels, not to the form.
    auto Label = [this](const char* Name, const char* Caption, int Left, int Top, int Width, int Height) {
        TLabel* L = CreateComponent<TLabel>(Name);
        L->SetParent(Panel1);
        L->SetBounds(Left, Top, Width, Height);
        L->SetCaption(Caption);
        return L;
    };
    ProductNameLabel = Label("ProductNameLabel", "Product Name", 8, 8, 109, 16);
    ProductNameLabel->SetFont(PGothic(-16, clTeal, fsBold | fsItalic));
    VersionLabel = Label("VersionLabel", "VersionLabel", 8, 32, 66, 12);
    CopyrightLabel = Label("CopyrightLabel", "CopyrightLabel", 8, 56, 241, 12);

    HyperLabel1 = CreateComponent<THyperLabel>("HyperLabel1");
    HyperLabel1->SetParent(Panel1);
    HyperLabel1->SetBounds(8, 80, 107, 12);
    HyperLabel1->SetCaption(MakerWebAddress);
    HyperLabel1->SetFont(PGothic(-12, clBlue, fsUnderline));

    OKButton = CreateComponent<TButton>("OKButton");
    OKButton->SetParent(this);
    OKButton->SetBounds(7, 124, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);

    // The handler has to be set before DoCreate, and the labels and icon must exist by then,
    // because FormCreate writes to them.
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    DoCreate();
}

void TFormAboutBox::FormCreate(TObject*)
{
    const std::string ExeName = Application->GetExeName();
    TVersionInfo Info(ExeName);
    ProductNameLabel->SetCaption(Info.GetProductName());
    CopyrightLabel->SetCaption(Info.GetLegalCopyright());
    // The parts are read in this order; no blank before the parenthesis.
    std::string Version = Info.GetMajorVersion() + ".";
    // Parts 1, 2, 3 and 45 come out as "1.2.3(build 45)".
    Version += Info.GetMinorVersion() + ".";
    Version += Info.GetReleaseNumber() + "(build ";
    Version += Info.GetBuildNumber() + ")";
    VersionLabel->SetCaption(Version);
    // The result is not looked at: without an icon the picture becomes an empty icon.
    SHFILEINFO FileInfo;
    SHGetFileInfo(ExeName, 0, FileInfo, SHGFI_ICON | SHGFI_LARGEICON);
    ProgramIcon->GetPicture()->GetIcon()->SetHandle(FileInfo.hIcon);
}

}  // namespace zintaro
