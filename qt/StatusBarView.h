// The status bar of a status bar model: shows its simple text.
#pragma once

#include <QLabel>
#include <QStatusBar>

#include "Controls.h"

namespace zintaro {

class StatusBarView : public QStatusBar, public TModelView {
    Q_OBJECT
public:
    StatusBarView(TStatusBar* Model, QWidget* Parent);
    ~StatusBarView() override;
    QString Text() const { return FText->text(); }
    void ModelChanged() override;
    void ModelDestroyed() override;

private:
    TStatusBar* FModel;
    QLabel* FText;
};

}  // namespace zintaro
