#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"

// What the in-memory graphics system reports about a display adapter: its
// identifier, display modes, device types with their caps, the formats and
// multisampling each device type accepts, and its video memory. Tests describe
// the adapter they need; the default is a sane modern one.
namespace platform {

struct MultiSampleSupport {
    MultiSampleType type = kMultiSampleNone;
    uint32_t quality_levels = 1;
};

struct DeviceTypeSupport {
    // What the caps query answers; a failing type is unusable: its checks
    // answer kErrNotAvailable and no device of it can be made.
    Result caps_result = kOk;
    DeviceCaps caps;
    // Formats a back buffer may have (each with a matching display format).
    std::vector<Format> back_buffer_formats;
    std::vector<Format> render_target_formats;
    std::vector<Format> depth_stencil_formats;
    std::vector<Format> texture_formats;
    std::vector<Format> cube_texture_formats;
    // Multisample types other than none (which is always there, with one
    // quality level), for windowed and full-screen alike.
    std::vector<MultiSampleSupport> multi_samples;
};

struct AdapterDescription {
    AdapterIdentifier identifier;
    // Every display mode, of every display format.
    std::vector<DisplayMode> display_modes;
    // The mode the desktop runs in.
    DisplayMode desktop_mode;
    // HAL, REF and SW, in that order.
    std::array<DeviceTypeSupport, 3> device_types;
    // Local video memory: the budget of the default pool and the answer of the
    // display-memory query.
    uint32_t video_memory_mb = 512;
    // What the display-memory query reports when it differs from the figure
    // above (for instance all bits set); negative for none.
    int64_t display_memory_bytes = -1;
    // Whether the display-memory query lists this adapter at all.
    bool listed_for_display_memory = true;

    DeviceTypeSupport& device_type(DeviceType type);
    const DeviceTypeSupport& device_type(DeviceType type) const;
};

// One adapter of the given description: a HAL device with shader model 3 caps
// and the usual formats, REF and SW unavailable, the usual display modes of
// X8R8G8B8 and R5G6B5 from 640 x 480 to 1920 x 1080 at 60 and 75 Hz, a
// 1920 x 1080 desktop at 60 Hz and 512 MB.
AdapterDescription default_adapter_description(const std::string& description = "In-Memory Graphics Adapter");

// Caps of a shader model 3 hardware device, and of a device without shaders
// and without hardware vertex processing.
DeviceCaps shader_model3_caps(DeviceType type, uint32_t adapter_ordinal);
DeviceCaps fixed_function_caps(DeviceType type, uint32_t adapter_ordinal);

}  // namespace platform
