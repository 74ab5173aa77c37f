#pragma once

#include "core/foundation/singleton.h"

class CurrentTime;

// The script timers, updated once per frame.
class TimerCore : public EngineSingleton<TimerCore> {
public:
    TimerCore() = default;
    virtual ~TimerCore() = default;
    TimerCore(const TimerCore&) = delete;
    TimerCore& operator=(const TimerCore&) = delete;

    virtual void update(const CurrentTime& time);
};
