#include "core/script/timer_core.h"

void TimerCore::update(const CurrentTime& /*time*/) {}
