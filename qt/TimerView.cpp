/*
 * Runs a model's timer on Qt's event loop: model changes set the interval and start or stop it,
 * and a timeout calls the model through Application.
 */
#include "TimerView.h"

#include "Forms.h"

namespace zintaro {

TimerView::TimerView(TTimer* Model, QObject* Parent) : QTimer(Parent), FModel(Model)
{
    setObjectName(QString::fromStdString(Model->GetName()));
    connect(this, &QTimer::timeout, this, [this] {
        if (FModel) Application->RunHandler([this] { FModel->Timer(); });
    });
    FModel->SetView(this);
    ModelChanged();
}

TimerView::~TimerView()
{
    if (FModel) FModel->SetView(nullptr);
}

void TimerView::ModelChanged()
{
    if (!FModel) return;
    setInterval(int(FModel->GetInterval()));
    if (FModel->GetEnabled() && !isActive())
        start();
    else if (!FModel->GetEnabled())
        stop();
}

void TimerView::ModelDestroyed()
{
    // With the pointer cleared, the destructor and the timeout handler leave the destroyed model
    // alone.
    FModel = nullptr;
    stop();
}

}  // namespace zintaro
