/*
 * Describes a graphics buffer by its lock state, pool, usage and sizes; the struct never frees its
 * raw pointer.
 */
#pragma once

#include <cstdint>

namespace platform {
class GfxDevice;
}

constexpr uint32_t kUsageWriteOnly = 8;

struct GpuBuffer {
    bool locked = false;
    int32_t pool = 0;
    uint32_t usage = 0;
    void* buffer = nullptr;
    int32_t bytes = 0;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t count = 0;
    bool release() { return false; }
};
