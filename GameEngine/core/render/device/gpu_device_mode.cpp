/*
 * Reads a device's creation flags and shader versions and turns them into one of the six kind
 * numbers. The flags separate software, mixed, hardware and pure; the shader test then splits the
 * last two.
 */
#include "core/render/device/gpu_device_mode.h"

#include "platform/gfx/gfx_device.h"

bool is_fixed_function_device(platform::GfxDevice& device) {
    platform::DeviceCaps caps;
    // A device that can't report its caps counts as programmable, not as fixed-function.
    if (platform::failed(device.get_device_caps(caps))) return false;
    return platform::shader_version_major(caps.vertex_shader_version) < 2 ||
           platform::shader_version_major(caps.pixel_shader_version) < 2;
}

int32_t vertex_processing_kind(platform::GfxDevice& device) {
    platform::CreationParameters creation;
    device.get_creation_parameters(creation);
    const uint32_t flags = creation.behavior_flags;
    if (flags & platform::kCreateSoftwareVertexProcessing) return kSoftwareProcessing;
    if (flags & platform::kCreateMixedVertexProcessing) return kMixedProcessing;
    const bool fixed = is_fixed_function_device(device);
    if (flags & platform::kCreatePureDevice) {
        return fixed ? kPureHardwareFixedFunctionProcessing : kPureHardwareProcessing;
    }
    return fixed ? kHardwareFixedFunctionProcessing : kHardwareProcessing;
}
