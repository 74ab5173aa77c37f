#pragma once

#include <cstdint>

#include "core/render/device/render_device.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"

// Installs the render device and starts it on the in-memory graphics layer
// with one windowed mode of this size, the call recorder off; false when the
// video device can't be made.
inline bool start_memory_video_device(RenderDevice& device, uint32_t width, uint32_t height) {
    platform::AdapterDescription adapter = platform::default_adapter_description("Bench Adapter");
    adapter.display_modes.push_back({width, height, 60, platform::kFormatX8R8G8B8});
    platform::gfx_environment().set_adapters({adapter});
    platform::gfx_environment().recorder().set_enabled(false);
    RenderDevice::set_instance(&device);
    device.set_create_retry_ms(0);
    device.initialize();
    device.current_mode().window_mode = true;
    device.current_mode().width = width;
    device.current_mode().height = height;
    return device.initialize_video_device();
}
