/*
 * Reports the adapters and their video memory from the list in gfx_environment(), without asking a
 * live driver. A caller takes a device from the enumeration and hands it back to the memory query,
 * which finds the adapter again by identity. Both check that the query is available before they
 * read the list, and both pass their outcome through record_call().
 */
#include "platform/gfx/display_memory.h"

#include "platform/gfx/device_shared.h"
#include "platform/gfx/gfx_environment.h"

namespace platform {

namespace {

const AdapterDescription* find_adapter(const DisplayMemoryDevice& device) {
    for (const AdapterDescription& adapter : gfx_environment().adapters()) {
        if (!adapter.listed_for_display_memory) continue;
        // Both fields must match, while the driver name is not compared; of several equal
        // adapters, the first listed one wins.
        if (adapter.identifier.device_identifier == device.guid &&
            adapter.identifier.description == device.description) {
            return &adapter;
        }
    }
    return nullptr;
}

}  // namespace

bool display_memory_query_available() {
    return gfx_environment().display_memory_available();
}

std::vector<DisplayMemoryDevice> enumerate_display_memory_devices() {
    std::vector<DisplayMemoryDevice> devices;
    if (display_memory_query_available()) {
        for (const AdapterDescription& adapter : gfx_environment().adapters()) {
            if (!adapter.listed_for_display_memory) continue;
            DisplayMemoryDevice device;
            device.guid = adapter.identifier.device_identifier;
            device.driver = adapter.identifier.driver;
            device.description = adapter.identifier.description;
            devices.push_back(device);
        }
    }
    record_call(kOk, "enumerate_display_memory_devices", static_cast<uint64_t>(devices.size()));
    return devices;
}

Result get_available_video_memory(const DisplayMemoryDevice& device, uint32_t caps, uint32_t& total,
                                  uint32_t& free) {
    total = 0;
    free = 0;
    const AdapterDescription* adapter = display_memory_query_available() ? find_adapter(device) : nullptr;
    if (!adapter) return record_call(kErrNotFound, "get_available_video_memory", device.description, caps);
    // With the non-local bit set, both totals stay 0 and the call still succeeds.
    if (!(caps & kDdsCapsNonLocalVidMem)) {
        // A negative byte count falls back to the megabyte figure, widened first because 4096 MB
        // is 4294967296 bytes and would wrap to 0 in 32 bits.
        uint64_t bytes = adapter->display_memory_bytes >= 0
                             ? static_cast<uint64_t>(adapter->display_memory_bytes)
                             : static_cast<uint64_t>(adapter->video_memory_mb) * 1024 * 1024;
        // That same 4096 MB is reported as 4294967295.
        total = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
        free = total;
    }
    return record_call(kOk, "get_available_video_memory", device.description, caps);
}

}  // namespace platform
