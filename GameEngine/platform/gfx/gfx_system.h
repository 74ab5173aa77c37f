#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"

namespace platform {

// The graphics system object: adapter enumeration, the creation checks and
// device creation, all answered from the adapter descriptions it was made with.
class GfxSystem : public GfxObject {
public:
    // Devices are made on the provider's backend, in memory without one.
    explicit GfxSystem(std::vector<AdapterDescription> adapters,
                       std::shared_ptr<BackendProvider> provider = nullptr);
    const char* kind_name() const override;

    uint32_t get_adapter_count() const;
    Result get_adapter_identifier(uint32_t adapter, uint32_t flags, AdapterIdentifier& identifier) const;
    uint32_t get_adapter_mode_count(uint32_t adapter, Format format) const;
    Result enum_adapter_modes(uint32_t adapter, Format format, uint32_t mode,
                              DisplayMode& display_mode) const;
    Result get_adapter_display_mode(uint32_t adapter, DisplayMode& display_mode) const;
    Result get_device_caps(uint32_t adapter, DeviceType type, DeviceCaps& caps) const;

    Result check_device_type(uint32_t adapter, DeviceType type, Format adapter_format,
                             Format back_buffer_format, bool windowed) const;
    Result check_device_format(uint32_t adapter, DeviceType type, Format adapter_format, uint32_t usage,
                               ResourceType resource_type, Format check_format) const;
    Result check_depth_stencil_match(uint32_t adapter, DeviceType type, Format adapter_format,
                                     Format render_target_format, Format depth_stencil_format) const;
    // quality_levels may be null.
    Result check_device_multi_sample_type(uint32_t adapter, DeviceType type, Format surface_format,
                                          bool windowed, MultiSampleType multi_sample,
                                          uint32_t* quality_levels) const;

    // A windowed back buffer of width or height 0 takes the desktop's; a
    // back-buffer format unknown in windowed mode takes the desktop's format.
    // Both are written back into params, as the runtime does.
    Result create_device(uint32_t adapter, DeviceType type, WindowHandle focus_window,
                         uint32_t behavior_flags, PresentParameters& params, GfxRef<GfxDevice>& device);

    const std::vector<AdapterDescription>& adapters() const { return adapters_; }
    // "memory" or the provider's name.
    const char* renderer_name() const;

private:
    const DeviceTypeSupport* usable_type(uint32_t adapter, DeviceType type) const;

    std::vector<AdapterDescription> adapters_;
    std::shared_ptr<BackendProvider> provider_;
};

// In place of loading the runtime library and calling its creation function:
// null when the environment says the runtime is missing, or for another SDK
// version than kSdkVersion. The system takes the environment's adapters.
GfxRef<GfxSystem> create_gfx_system(uint32_t sdk_version);

}  // namespace platform
