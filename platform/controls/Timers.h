// A timer component: runs OnTimer every Interval milliseconds while enabled. The front end
// gives it its clock; without one it never fires by itself, and Timer() runs it by hand.
#pragma once

#include <cstdint>

#include "Controls.h"

namespace zintaro {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TTimer"; }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    uint32_t GetInterval() const { return FInterval; }
    void SetInterval(uint32_t Value);
    // One tick: runs OnTimer if the timer is enabled.
    void Timer();
    TNotifyEvent OnTimer;

private:
    bool FEnabled = true;
    uint32_t FInterval = 1000;
};

}  // namespace zintaro
