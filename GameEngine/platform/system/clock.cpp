/*
 * Reads the system's clocks for two purposes. Calendar time comes from the real-time clock,
 * precise or coarse, and both variants pass through calendar_time(), which splits seconds into
 * local fields. Counters and ticks come from the steady clock, so setting the system time does not
 * disturb measured intervals.
 */
#include "platform/system/clock.h"

#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {

LocalTime calendar_time(std::time_t seconds, int64_t microseconds) {
    // The calendar fields change once a second; the log asks for them per line.
    thread_local std::time_t cached_seconds = -1;
    // Per thread, so the cached fields need no lock and no thread sees another's half-filled
    // values.
    thread_local std::tm parts{};
    if (seconds != cached_seconds) {
        ::localtime_r(&seconds, &parts);
        cached_seconds = seconds;
    }
    LocalTime t;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and January as 1.
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.day_of_week = static_cast<uint16_t>(parts.tm_wday);
    t.day = static_cast<uint16_t>(parts.tm_mday);
    t.hour = static_cast<uint16_t>(parts.tm_hour);
    t.minute = static_cast<uint16_t>(parts.tm_min);
    t.second = static_cast<uint16_t>(parts.tm_sec);
    t.milliseconds = static_cast<uint16_t>(microseconds / 1000);
    return t;
}

}  // namespace

LocalTime local_time() {
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    return calendar_time(now.tv_sec, now.tv_usec);
}

LocalTime local_time_coarse() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Nanoseconds become the microseconds calendar_time() expects: 250000000 gives 250000, then
    // 250 milliseconds.
    return calendar_time(now.tv_sec, now.tv_nsec / 1000);
}

int64_t performance_counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t performance_frequency() {
    // Must match the nanosecond unit of performance_counter().
    return 1000000000;
}

uint32_t tick_count_ms() {
    // The cast wraps to 0 after 2^32 milliseconds, about 49.7 days; unsigned subtraction of two
    // ticks stays right across one wrap.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
}

}  // namespace platform
