// The main window: a form model shown as a QMainWindow.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "Forms.h"
#include "MenuBinder.h"

namespace zintaro {

class MainWindow : public QMainWindow, public TModelView {
    Q_OBJECT
public:
    // Menu bar from the form's menu; children aligned to the top in order, the one
    // filling the client area, the status bar; other children at their bounds.
    explicit MainWindow(TForm* Form);
    ~MainWindow() override;
    TForm* Form() const { return FForm; }
    MenuBinder* Menus() const { return FMenus.get(); }
    void ModelChanged() override;
    void ModelDestroyed() override;

protected:
    // Closing runs the form's close handling; the window closes if that ends the application.
    void closeEvent(QCloseEvent* E) override;
    // Keys go to the form's key handling first.
    void keyPressEvent(QKeyEvent* E) override;
    // Local files dropped anywhere on the window go to the form's drop handler, when it has one.
    void dragEnterEvent(QDragEnterEvent* E) override;
    void dropEvent(QDropEvent* E) override;
    // The user's moves and resizes reach the form, once the window has settled after showing.
    void showEvent(QShowEvent* E) override;
    void moveEvent(QMoveEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;

private:
    TForm* FForm;
    std::unique_ptr<MenuBinder> FMenus;
    void NoteGeometry();
    QTimer* FPlacedTimer;
    bool FSettled = false;
    QRect FKnownGeometry;
};

}  // namespace zintaro
