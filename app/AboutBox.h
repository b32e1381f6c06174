// The About box: product name, version and legal notice from the executable's version block,
// its icon, and a link to the maker's web site.
#pragma once

#include "Controls.h"
#include "Forms.h"
#include "HyperLabel.h"
#include "StdCtrls.h"

namespace zintaro {

// The maker's web address the About box links to.
inline constexpr const char* MakerWebAddress = ZINTARO_HOMEPAGE;

class TFormAboutBox : public TForm {
public:
    explicit TFormAboutBox(TComponent* AOwner);
    std::string ClassName() const override { return "TFormAboutBox"; }

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductNameLabel;
    TLabel* VersionLabel;
    TLabel* CopyrightLabel;
    THyperLabel* HyperLabel1;
    TButton* OKButton;

    // Fills the captions from the executable's version block and shows its icon. Without a
    // readable block this stops at the first value it cannot read (EVersionInfo), leaving the
    // rest as stored.
    void FormCreate(TObject* Sender);
};

extern TFormAboutBox* FormAboutBox;

}  // namespace zintaro
