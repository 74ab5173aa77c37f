#pragma once

#include <cstdint>

namespace platform {

// The system's memory figures, in bytes.
struct MemoryStatus {
    // Share of physical memory in use, 0 to 100.
    uint32_t load_percent = 0;
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    // The process's address space: its limit and what is not yet mapped.
    uint64_t total_virtual = 0;
    uint64_t available_virtual = 0;
};

// Reads the figures without allocating, so a fault report can ask for them.
// A figure that cannot be read stays 0.
MemoryStatus memory_status();

}  // namespace platform
