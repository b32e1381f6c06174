// The clock of a timer model: a QTimer that ticks the model while it is enabled.
#pragma once

#include <QTimer>

#include "Timers.h"

namespace zintaro {

class TimerView : public QTimer, public TModelView {
    Q_OBJECT
public:
    TimerView(TTimer* Model, QObject* Parent);
    ~TimerView() override;
    void ModelChanged() override;
    void ModelDestroyed() override;

private:
    TTimer* FModel;
};

}  // namespace zintaro
