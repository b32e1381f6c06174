/*
 * Styles a label as a link, recolours it as the mouse comes and goes, and passes its caption to
 * the shell on a click, so the caption must be the address itself.
 */
#include "HyperLabel.h"

#include "ShellApi.h"

namespace zintaro {

THyperLabel::THyperLabel(TComponent* AOwner) : TLabel(AOwner)
{
    TFont Font = GetFont();
    Font.Color = clBlue;
    Font.Style = fsUnderline;
    SetFont(Font);
    SetCursor(crHandPoint);
}

void THyperLabel::SetFontColor(TColor Color)
{
    TFont Font = GetFont();
    Font.Color = Color;
    SetFont(Font);
}

void THyperLabel::MouseEnter()
{
    SetFontColor(clRed);
}

void THyperLabel::MouseLeave()
{
    SetFontColor(clBlue);
}

void THyperLabel::Click()
{
    TLabel::Click();
    ShellExecute(0, "", GetCaption(), "", "", SW_SHOWNORMAL);
}

}  // namespace zintaro
