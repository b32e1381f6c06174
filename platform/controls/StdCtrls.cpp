/*
 * Passes a button's modal result to the nearest form above it before the ordinary click, so
 * OnClick already finds it set there.
 */
#include "StdCtrls.h"

#include "Forms.h"

namespace zintaro {

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool Value)
{
    FDefault = Value;
    NotifyView();
}

void TButton::Click()
{
    if (FModalResult != mrNone) {
        TWinControl* P = GetParent();
        while (P && !dynamic_cast<TForm*>(P)) P = P->GetParent();
        if (P) static_cast<TForm*>(P)->SetModalResult(FModalResult);
    }
    TWinControl::Click();
}

}  // namespace zintaro
