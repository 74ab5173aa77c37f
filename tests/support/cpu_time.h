#pragma once

#include <time.h>

// CPU seconds this thread has used: a measure of the work done that the
// waiting of a loaded machine does not lengthen.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
