/*
 * Builds the menu tree and finds and runs its items. Parent and child links are kept in step by
 * Add, Remove and the destructor, and property setters notify the view. A shortcut travels from
 * DispatchShortCut through the depth-first search to Click.
 */
#include "Menus.h"

#include <algorithm>

namespace zintaro {

// 0x6074 gives "Shift+Ctrl+F5": the low byte 0x74 less 0x6F is 5. A key without a name gives an
// empty text, whatever its modifiers.
std::string ShortCutToText(TShortCut Value)
{
    uint8_t Key = Value & 0xFF;
    std::string Name;
    if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z'))
        Name = std::string(1, char(Key));
    else if (Key >= 0x70 && Key <= 0x87)  // F1..F24
        Name = "F" + std::to_string(Key - 0x6F);
    else if (Key == VK_OEM_PLUS || Key == VK_OEM_MINUS)
        Name = Key == VK_OEM_PLUS ? "+" : "-";
    else if (Key == VK_ADD || Key == VK_SUBTRACT)
        Name = Key == VK_ADD ? "Num +" : "Num -";
    else
        return "";
    std::string Text;
    if (Value & scShift) Text += "Shift+";
    if (Value & scCtrl) Text += "Ctrl+";
    if (Value & scAlt) Text += "Alt+";
    return Text + Name;
}

// Unlinks both ways, so parent and children may be destroyed in either order.
TMenuItem::~TMenuItem()
{
    if (FParent) std::erase(FParent->FItems, this);
    for (TMenuItem* Item : FItems) Item->FParent = nullptr;
}

void TMenuItem::SetCaption(const std::string& Value)
{
    FCaption = Value;
    NotifyView();
}

void TMenuItem::SetShortCut(TShortCut Value)
{
    FShortCut = Value;
    NotifyView();
}

void TMenuItem::SetChecked(bool Value)
{
    if (Value == FChecked) return;
    FChecked = Value;
    NotifyView();
    // Unchecking a sibling passes false, so it does not come back through this branch.
    if (Value && FRadioItem && FParent) {
        for (TMenuItem* Sibling : FParent->FItems)
            if (Sibling != this && Sibling->FRadioItem && Sibling->FGroupIndex == FGroupIndex)
                Sibling->SetChecked(false);
    }
}

void TMenuItem::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    NotifyView();
}

void TMenuItem::SetVisible(bool Value)
{
    if (Value == FVisible) return;
    FVisible = Value;
    NotifyView();
}

void TMenuItem::SetRadioItem(bool Value)
{
    FRadioItem = Value;
    NotifyView();
}

void TMenuItem::SetGroupIndex(uint8_t Value)
{
    FGroupIndex = Value;
    NotifyView();
}

void TMenuItem::Add(TMenuItem* Item)
{
    // An item has one parent at most; adding it again to the same one moves it to the end.
    if (Item->FParent) Item->FParent->Remove(Item);
    Item->FParent = this;
    FItems.push_back(Item);
    NotifyView();
}

void TMenuItem::Remove(TMenuItem* Item)
{
    if (Item->FParent != this) return;
    std::erase(FItems, Item);
    Item->FParent = nullptr;
    NotifyView();
}

TMenuItem* TMenuItem::FindShortCut(TShortCut Value)
{
    for (TMenuItem* Item : FItems) {
        if (Item->FShortCut == Value ||
            std::ranges::find(Item->SecondaryShortCuts, Value) != Item->SecondaryShortCuts.end())
            return Item;
        if (TMenuItem* Found = Item->FindShortCut(Value)) return Found;
    }
    return nullptr;
}

void TMenuItem::Click()
{
    if (FEnabled && OnClick) OnClick(this);
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(this)) {}

bool TMainMenu::DispatchShortCut(TShortCut Value)
{
    // scNone is also the value of items without a shortcut, so the search would match the first of
    // those.
    if (Value == scNone) return false;
    TMenuItem* Item = FItems->FindShortCut(Value);
    if (!Item) return false;
    // Collected from the item upwards, then clicked in reverse. A parent's OnClick may enable or
    // disable the item, so its state is read only afterwards. These handlers must not destroy the
    // item or its parents.
    std::vector<TMenuItem*> Parents;
    for (TMenuItem* P = Item->GetParent(); P && P != FItems.get(); P = P->GetParent()) Parents.push_back(P);
    for (auto It = Parents.rbegin(); It != Parents.rend(); ++It) (*It)->Click();
    if (Item->GetEnabled() && Item->GetVisible()) Item->Click();
    return true;
}

}  // namespace zintaro
