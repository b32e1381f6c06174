/*
 * Holds a timer's settings, notifies the view only of real changes, and ignores ticks while
 * disabled.
 */
#include "Timers.h"

namespace zintaro {

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    NotifyView();
}

void TTimer::SetInterval(uint32_t Value)
{
    if (Value == FInterval) return;
    FInterval = Value;
    NotifyView();
}

void TTimer::Timer()
{
    if (FEnabled && OnTimer) OnTimer(this);
}

}  // namespace zintaro
