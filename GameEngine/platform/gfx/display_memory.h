#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx_constants.h"

// The older display interface's view of the adapters, used only to learn
// their total video memory.
namespace platform {

struct DisplayMemoryDevice {
    std::array<uint8_t, 16> guid{};
    std::string driver;
    std::string description;
};

// In place of loading the library and finding its entry points: false when
// the environment says it is missing.
bool display_memory_query_available();

// The devices the query lists, in adapter order.
std::vector<DisplayMemoryDevice> enumerate_display_memory_devices();

// Total and free bytes of the memory kind caps names (kDdsCaps* bits); an
// unknown device answers kErrNotFound and leaves both 0.
Result get_available_video_memory(const DisplayMemoryDevice& device, uint32_t caps, uint32_t& total,
                                  uint32_t& free);

}  // namespace platform
