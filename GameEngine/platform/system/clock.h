#pragma once

#include <cstdint>

namespace platform {

// Calendar time of the local time zone, field for field as the engine keeps it.
struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day_of_week = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

LocalTime local_time();
// The same from the clock the system keeps per tick: a few milliseconds
// behind at most, and several times cheaper to read (the log dates every entry).
LocalTime local_time_coarse();

// A monotonic counter and its ticks per second.
int64_t performance_counter();
int64_t performance_frequency();

// Milliseconds of the monotonic clock.
uint32_t tick_count_ms();

void sleep_ms(int milliseconds);

}  // namespace platform
