#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"

namespace platform {
class GfxSystem;
}

// How the device processes vertices; also the index into a combination's list.
enum VertexProcessing : int32_t {
    kVertexProcessingSoftware = 0,
    kVertexProcessingMixed = 1,
    kVertexProcessingHardware = 2,
    kVertexProcessingHardwareFixed = 3,
    kVertexProcessingPure = 4,
    kVertexProcessingPureFixed = 5,
};

// The adapter's identifier, in fixed fields so that adapter records move as bytes.
struct AdapterIdentity {
    Text512 driver;
    Text512 description;
    FixedText<32> device_name;
    uint64_t driver_version;
    uint32_t vendor_id;
    uint32_t device_id;
    uint32_t sub_sys_id;
    uint32_t revision;
    uint8_t device_identifier[16];
    uint32_t whql_level;
};

struct MultiSampleChoice {
    platform::MultiSampleType type;
    uint32_t quality_levels;
};

// One usable combination of display mode, back-buffer format and window mode
// of a device type, with the options it allows.
struct DeviceCombo {
    int32_t adapter_ordinal;
    platform::DisplayMode display_mode;
    platform::DeviceType device_type;
    platform::Format adapter_format;
    platform::Format back_buffer_format;
    bool windowed;
    DynamicArray<platform::Format> depth_stencil_formats;
    DynamicArray<MultiSampleChoice> multi_sample_types;
    DynamicArray<int32_t> vertex_processing_kinds;
    DynamicArray<uint32_t> present_intervals;
};
template <>
struct is_byte_movable<DeviceCombo> : std::true_type {};

struct DeviceTypeInfo {
    // -1 when the device type cannot be used.
    int32_t adapter_ordinal;
    platform::DeviceType device_type;
    platform::DeviceCaps caps;
    DynamicArray<DeviceCombo> combos;
};
template <>
struct is_byte_movable<DeviceTypeInfo> : std::true_type {};

struct AdapterInfo {
    static constexpr int32_t kDeviceTypeCount = 3;

    int32_t adapter_ordinal;
    AdapterIdentity identifier;
    // HAL, REF and SW, in that order.
    DeviceTypeInfo device_types[kDeviceTypeCount];
    DynamicArray<platform::DisplayMode> display_modes;
};
template <>
struct is_byte_movable<AdapterInfo> : std::true_type {};

// The display adapters, their modes and the device types each can run, as the
// graphics system reports them; the render device picks its device from here.
class AdapterEnumerator {
public:
    AdapterEnumerator() = default;
    AdapterEnumerator(const AdapterEnumerator&) = delete;
    AdapterEnumerator& operator=(const AdapterEnumerator&) = delete;

    void set_system(platform::GfxSystem* system) { system_ = system; }
    void set_min_depth_bits(uint32_t bits) { min_depth_bits_ = bits; }
    void set_uses_depth_buffer(bool uses) { uses_depth_buffer_ = uses; }
    void set_requires_windowed(bool required) { requires_windowed_ = required; }
    void set_requires_full_screen(bool required) { requires_full_screen_ = required; }

    // Rebuilds the adapter list; false (logged) when no adapter offers a
    // single usable combination.
    bool enumerate();

    int32_t adapter_count() const { return adapters_.count(); }
    const AdapterInfo& adapter(int32_t index) const { return adapters_[index]; }
    AdapterInfo& adapter(int32_t index) { return adapters_[index]; }
    // The adapter of that ordinal; null when none is listed.
    const AdapterInfo* find_adapter(int32_t ordinal) const;

private:
    void enumerate_device_types(AdapterInfo& adapter);
    void enumerate_combos(AdapterInfo& adapter, DeviceTypeInfo& type);
    void enumerate_combos_without_caps(AdapterInfo& adapter, DeviceTypeInfo& type);
    // False when the combination is to be dropped.
    bool fill_depth_formats(const DeviceTypeInfo& type, DeviceCombo& combo) const;
    bool fill_multi_sample_types(const DeviceTypeInfo& type, DeviceCombo& combo) const;
    void fill_present_intervals(const DeviceTypeInfo& type, DeviceCombo& combo) const;

    platform::GfxSystem* system_ = nullptr;
    DynamicArray<platform::Format> allowed_formats_;
    DynamicArray<AdapterInfo> adapters_;
    uint32_t min_full_screen_width_ = 640;
    uint32_t min_full_screen_height_ = 480;
    uint32_t min_color_bits_ = 5;
    uint32_t min_alpha_bits_ = 0;
    uint32_t min_depth_bits_ = 15;
    uint32_t min_stencil_bits_ = 0;
    bool uses_depth_buffer_ = false;
    bool requires_windowed_ = false;
    bool requires_full_screen_ = false;
};

// Bits per colour channel and alpha bits of a back-buffer or display format.
uint32_t color_channel_bits(platform::Format format);
uint32_t alpha_channel_bits(platform::Format format);
// "HAL", "REF", "SW", or "--unknown--".
const char* device_type_name(platform::DeviceType type);

// Index of a mode equal in all four fields in the adapter's list, else -1.
int32_t find_display_mode(const AdapterInfo& adapter, const platform::DisplayMode& mode);

// 0 (low end) to 2 from the adapter's description: 0 for a software
// rasteriser; 2 for a line later than the names of the digit reading (RTX,
// four-digit GTX, RX, R9, Radeon Pro, Intel's HD graphics onwards and others);
// otherwise by the model numbers of NVIDIA's and ATI's names, and 0 for the
// chipsets known by name to share system memory, which also sets
// name_suggests_low_memory.
int32_t classify_adapter_performance(const AdapterInfo& adapter, bool& name_suggests_low_memory);

// The adapter's total local video memory in megabytes, rounded up as the
// display-memory query reports it; -1 when it cannot be learnt.
int32_t query_video_memory_mb(const AdapterInfo& adapter);
