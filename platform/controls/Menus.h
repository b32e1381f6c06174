// Menu models: items with captions, shortcuts, check marks and radio groups, and the main
// menu that runs shortcuts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

namespace zintaro {

// Virtual-key code in the low byte, modifiers above.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
// Keys beside letters, digits and function keys: the keypad's + and -, and the main
// keyboard's + (with =) and - keys.
inline constexpr uint8_t VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD;
inline constexpr TShortCut ShortCut(uint8_t Key, TShiftState Shift)
{
    return TShortCut(Key | ((Shift & ssShift) ? scShift : 0) | ((Shift & ssCtrl) ? scCtrl : 0) |
                     ((Shift & ssAlt) ? scAlt : 0));
}
// "Ctrl+O", "Shift+F1", ...; empty for scNone.
std::string ShortCutToText(TShortCut Value);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    // A separator's caption is "-".
    bool IsLine() const { return FCaption == "-"; }
    TShortCut GetShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value);
    // More keys that run the item; the menu shows only ShortCut.
    std::vector<TShortCut> SecondaryShortCuts;
    bool GetChecked() const { return FChecked; }
    // Checking a radio item unchecks the other radio items of its group under the same parent.
    void SetChecked(bool Value);
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // A hidden item is not shown and its shortcut does nothing.
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool Value);
    bool GetRadioItem() const { return FRadioItem; }
    void SetRadioItem(bool Value);
    uint8_t GetGroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(uint8_t Value);

    // Children (not owned: items belong to their owner component).
    void Add(TMenuItem* Item);
    void Remove(TMenuItem* Item);
    int GetCount() const { return int(FItems.size()); }
    TMenuItem* GetItem(int Index) const { return FItems.at(Index); }
    TMenuItem* GetParent() const { return FParent; }
    // Depth-first search below this item.
    TMenuItem* FindShortCut(TShortCut Value);

    // Runs OnClick if the item is enabled.
    virtual void Click();
    TNotifyEvent OnClick;

private:
    std::string FCaption;
    TShortCut FShortCut = scNone;
    bool FChecked = false, FEnabled = true, FRadioItem = false, FVisible = true;
    uint8_t FGroupIndex = 0;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    std::string ClassName() const override { return "TMainMenu"; }
    // The invisible root whose children are the menu bar's items.
    TMenuItem* GetItems() { return FItems.get(); }
    // Runs a shortcut as the menu does: clicks every parent of its item, from the top,
    // then the item itself if it is (by then) enabled. False if no item has the shortcut.
    bool DispatchShortCut(TShortCut Value);

private:
    std::unique_ptr<TMenuItem> FItems;
};

}  // namespace zintaro
