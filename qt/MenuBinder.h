// The menu bar of a main menu model: one QAction per item, kept in step with the item,
// and the items' shortcuts routed through the menu's shortcut rule.
#pragma once

#include <QKeySequence>
#include <QMenuBar>
#include <memory>
#include <vector>

#include "Menus.h"

namespace zintaro {

class MenuBinder {
public:
    // Shortcuts work while Scope's window is active.
    MenuBinder(TMainMenu* Menu, QMenuBar* Bar, QWidget* Scope);
    ~MenuBinder();
    MenuBinder(const MenuBinder&) = delete;
    MenuBinder& operator=(const MenuBinder&) = delete;

    // The action showing Item (for an item with children, its menu's action); null if none.
    QAction* ActionFor(const TMenuItem* Item) const;
    // Brings every action in line with its item.
    void SyncAll();

private:
    class ItemView;
    void AddItems(TMenuItem* Parent, QMenuBar* Bar, QMenu* Menu);
    void AddShortCuts(TMenuItem* Parent, QWidget* Scope);
    TMainMenu* FMenu;
    std::vector<std::unique_ptr<ItemView>> FViews;
};

// Ctrl+O and the like; an empty sequence for keys Qt cannot name.
QKeySequence ShortCutToKeySequence(TShortCut Value);
// Every key sequence that gives the shortcut: Ctrl++ is also Ctrl+= (the same key).
QList<QKeySequence> ShortCutToKeySequences(TShortCut Value);

}  // namespace zintaro
