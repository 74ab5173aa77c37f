#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fuzz targets of the regular build, all in one program: each target's
// entry point and seeds under names made from its reader's.
struct SeedTarget {
    const char* reader;
    int (*test_one_input)(const uint8_t* data, size_t size);
    std::vector<std::string> (*seeds)();
};

extern const SeedTarget kSeedTargets[];
extern const size_t kSeedTargetCount;
