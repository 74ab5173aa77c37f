#pragma once

#include <cstdlib>
#include <cstring>

// Whether the program runs as the tests' smoke run (BENCH_SMOKE set and not
// "0"): one short pass that shows the benchmark still works, its figures not
// judged. A benchmark whose content takes long to make makes less of it then.
inline bool bench_smoke_run() {
    const char* value = std::getenv("BENCH_SMOKE");
    return value && *value && std::strcmp(value, "0") != 0;
}
