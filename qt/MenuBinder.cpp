/*
 * Mirrors a menu model in a Qt menu bar and brings clicks and keys back to it. AddItems walks the
 * item tree and gives each item a QAction and an ItemView, which copies the item's state into the
 * action whenever the model changes. AddShortCuts walks the tree again and puts the keys on a
 * separate widget as QShortcut objects, since the actions show them as text only. After a click or
 * key has run its handler, SyncAll copies back whatever the model decided.
 */
#include "MenuBinder.h"

#include <QActionGroup>
#include <QMenu>
#include <QShortcut>
#include <map>
#include <utility>

#include "Forms.h"

namespace zintaro {

// Ties one item to one action and owns neither. FItem becomes null when the item is destroyed
// first, so the destructor detaches only from an item that still exists.
class MenuBinder::ItemView : public TModelView {
public:
    ItemView(TMenuItem* Item, QAction* Action) : FItem(Item), FAction(Action)
    {
        FItem->SetView(this);
        Sync();
    }
    ~ItemView() override
    {
        if (FItem) FItem->SetView(nullptr);
    }
    void Sync()
    {
        if (!FItem) return;
        FAction->setVisible(FItem->GetVisible());
        // A separator has no state to copy beyond its visibility.
        if (FItem->IsLine()) return;
        QString Text = QString::fromStdString(FItem->GetCaption());
        // Shown in the menu's shortcut column; the key itself is routed by the binder.
        if (FItem->GetShortCut() != scNone)
            Text += '\t' + QString::fromStdString(ShortCutToText(FItem->GetShortCut()));
        FAction->setText(Text);
        FAction->setEnabled(FItem->GetEnabled());
        // A plain item is checkable only while it is checked, so an unchecked one shows no empty
        // box; a radio item stays checkable. This comes before setChecked because a check shows
        // only on a checkable action.
        FAction->setCheckable(FItem->GetRadioItem() || FItem->GetChecked());
        FAction->setChecked(FItem->GetChecked());
    }
    void ModelChanged() override { Sync(); }
    void ModelDestroyed() override
    {
        FItem = nullptr;
        // The action stays in its menu, so it is hidden rather than left there with nothing behind
        // it.
        FAction->setVisible(false);
    }
    TMenuItem* Item() const { return FItem; }
    QAction* Action() const { return FAction; }

private:
    TMenuItem* FItem;
    QAction* FAction;
};

QKeySequence ShortCutToKeySequence(TShortCut Value)
{
    // The low byte is the key and the higher bits are the modifiers: scCtrl with 'S' becomes
    // Ctrl+S. In the function key range 0x74 is four past 0x70 and gives F5. A key outside the
    // cases below gives an empty sequence, which ShortCutToKeySequences drops.
    int Key = Value & 0xFF;
    Qt::Key QKey;
    if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z'))
        QKey = Qt::Key(Key);  // Qt's codes for letters and digits are the virtual keys
    else if (Key >= 0x70 && Key <= 0x87)
        QKey = Qt::Key(Qt::Key_F1 + (Key - 0x70));
    else if (Key == VK_OEM_PLUS || Key == VK_ADD)
        QKey = Qt::Key_Plus;
    else if (Key == VK_OEM_MINUS || Key == VK_SUBTRACT)
        QKey = Qt::Key_Minus;
    else
        return QKeySequence();
    Qt::KeyboardModifiers Mods;
    // Both plus keys map to Key_Plus and both minus keys to Key_Minus; this modifier keeps the
    // keypad's apart.
    if (Key == VK_ADD || Key == VK_SUBTRACT) Mods |= Qt::KeypadModifier;
    if (Value & scShift) Mods |= Qt::ShiftModifier;
    if (Value & scCtrl) Mods |= Qt::ControlModifier;
    if (Value & scAlt) Mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(Mods, QKey));
}

// Gives no sequence for a key that cannot be mapped, and two for the main plus key: with scCtrl,
// Ctrl and + as well as Ctrl and =.
QList<QKeySequence> ShortCutToKeySequences(TShortCut Value)
{
    QList<QKeySequence> All;
    if (QKeySequence Keys = ShortCutToKeySequence(Value); !Keys.isEmpty()) All.push_back(Keys);
    // The + key is the = key without Shift.
    if ((Value & 0xFF) == VK_OEM_PLUS && !All.isEmpty())
        All.push_back(QKeySequence(QKeyCombination(All.front()[0].keyboardModifiers(), Qt::Key_Equal)));
    return All;
}

MenuBinder::MenuBinder(TMainMenu* Menu, QMenuBar* Bar, QWidget* Scope) : FMenu(Menu)
{
    if (!FMenu) return;
    AddItems(FMenu->GetItems(), Bar, nullptr);
    AddShortCuts(FMenu->GetItems(), Scope);
}

// Defined here because destroying the views in FViews needs the complete ItemView, which only this
// file has.
MenuBinder::~MenuBinder() = default;

// Bar is used at the top level, where Menu is null; the recursion for submenus passes a null Bar
// and the submenu instead.
void MenuBinder::AddItems(TMenuItem* Parent, QMenuBar* Bar, QMenu* Menu)
{
    std::map<int, QActionGroup*> Groups;
    for (int i = 0; i < Parent->GetCount(); ++i) {
        TMenuItem* Item = Parent->GetItem(i);
        QAction* Action;
        if (Item->IsLine()) {
            Action = Menu ? Menu->addSeparator() : Bar->addSeparator();
        } else if (Item->GetCount() > 0) {
            QString Caption = QString::fromStdString(Item->GetCaption());
            QMenu* Sub = Menu ? Menu->addMenu(Caption) : Bar->addMenu(Caption);
            Sub->setObjectName(QString::fromStdString(Item->GetName()));
            // Popups take the theme's menu font otherwise, which may lack the Japanese glyphs.
            Sub->setFont(Menu ? Menu->font() : Bar->font());
            // Opening a menu clicks its item, so the item's handler can prepare the entries.
            QObject::connect(Sub, &QMenu::aboutToShow, Sub, [this, Item] {
                // aboutToShow comes before the popup appears, so what the handler changes in the
                // entries is already visible when it opens.
                Application->RunHandler([Item] { Item->Click(); });
                SyncAll();
            });
            Action = Sub->menuAction();
            AddItems(Item, nullptr, Sub);
        } else {
            Action = Menu ? Menu->addAction(QString()) : Bar->addAction(QString());
            QObject::connect(Action, &QAction::triggered, Action, [this, Item] {
                Application->RunHandler([Item] { Item->Click(); });
                // Qt toggles a checkable action by itself; the model decides.
                SyncAll();
            });
        }
        Action->setObjectName(QString::fromStdString(Item->GetName()));
        if (Item->GetRadioItem()) {
            // Radio items with the same group index share an exclusive group, made when the first
            // of them is met. Groups is local to this call, so the same index in another submenu
            // makes a separate group.
            QActionGroup*& Group = Groups[Item->GetGroupIndex()];
            if (!Group) Group = new QActionGroup(Menu ? static_cast<QObject*>(Menu) : Bar);
            Group->addAction(Action);
        }
        FViews.push_back(std::make_unique<ItemView>(Item, Action));
    }
}

void MenuBinder::AddShortCuts(TMenuItem* Parent, QWidget* Scope)
{
    for (int i = 0; i < Parent->GetCount(); ++i) {
        TMenuItem* Item = Parent->GetItem(i);
        std::vector<TShortCut> Values{Item->GetShortCut()};
        Values.insert(Values.end(), Item->SecondaryShortCuts.begin(), Item->SecondaryShortCuts.end());
        QList<QKeySequence> All;
        for (TShortCut Value : Values)
            if (Value != scNone) All += ShortCutToKeySequences(Value);
        if (!All.isEmpty()) {
            auto* Short = new QShortcut(Scope);
            // One QShortcut carries the item's main and secondary keys together, leaving out
            // scNone and keys that cannot be mapped.
            Short->setKeys(All);
            Short->setObjectName(QString::fromStdString(Item->GetName()) + "ShortCut");
            TShortCut Value = Item->GetShortCut();
            QObject::connect(Short, &QShortcut::activated, Short, [this, Value] {
                Application->RunHandler([this, Value] { FMenu->DispatchShortCut(Value); });
                SyncAll();
            });
        }
        AddShortCuts(Item, Scope);
    }
}

// Returns null for an item without a view, which includes one that has been destroyed, as its view
// has dropped the pointer.
QAction* MenuBinder::ActionFor(const TMenuItem* Item) const
{
    for (const auto& V : FViews)
        if (V->Item() == Item) return V->Action();
    return nullptr;
}

// Goes through all the views because a handler may have changed other items than the one clicked.
void MenuBinder::SyncAll()
{
    for (const auto& V : FViews) V->Sync();
}

}  // namespace zintaro
