/*
 * Defines the value structs that carry settings, descriptions and lock results between the
 * graphics device layer and its callers. Windows and locked memory are held as bare pointers, so a
 * record never keeps its target alive. Each field has a default, so a fresh record is fully
 * initialised, mostly to zeros. Some records are built by position, as in Rect{0, 0, width,
 * height}, which makes the order of their fields part of the contract.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gfx/gfx_constants.h"

// Plain records passed to and from the graphics device layer.
namespace platform {

// Right and bottom are exclusive: {0, 0, 4, 2} covers 8 pixels. The edges are signed because a
// rectangle may reach outside its surface; fills clip such a one, while locks refuse it.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// How the back buffer's overlay (GfxDevice::set_back_buffer_overlay) is
// blended: by its alpha (colour x alpha + screen x (1 - alpha)), or with its
// colour already multiplied by it (colour + screen x (1 - alpha)).
enum class BackBufferOverlayBlend { kAlpha, kPremultiplied };

// The depth range defaults to the full 0 to 1, but the size starts at 0 x 0, so a default viewport
// covers nothing until it is sized.
struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float min_z = 0.0f;
    float max_z = 1.0f;
};

// Row-vector convention: m[row][column], a point p becomes p x M.
struct GfxMatrix {
    // Starts as the identity. With row vectors a translation sits in the last row, m[3][0] to
    // m[3][2].
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Float channels in the order r, g, b, a, unlike the packed argb word Surface::fill() takes. The
// default is black with zero alpha.
struct ColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct GfxVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The defaults describe a directional light with black colours and a zero direction, so both have
// to be filled in before it can light anything.
struct Light {
    LightType type = kLightDirectional;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    GfxVector position;
    GfxVector direction;
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
};

// One 16-bit output for each of 256 input levels per channel. The default is all zeros, which maps
// every level to black; it is not the identity ramp.
struct GammaRamp {
    std::array<uint16_t, 256> red{};
    std::array<uint16_t, 256> green{};
    std::array<uint16_t, 256> blue{};
};

// One element of a vertex declaration; a list ends with end_element().
struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = kDeclTypeFloat3;
    uint8_t method = kDeclMethodDefault;
    uint8_t usage = kDeclUsagePosition;
    uint8_t usage_index = 0;

    // Fills all six fields, so two end markers also compare equal with operator==.
    static constexpr VertexElement end_element() {
        return VertexElement{kDeclEndStream, 0, kDeclTypeUnused, 0, 0, 0};
    }
    // Stream and type decide together; the other four fields are ignored, so a marker that differs
    // there still ends a list.
    constexpr bool is_end() const { return stream == kDeclEndStream && type == kDeclTypeUnused; }
};

// Compares field by field, so a field added to the struct has to be added here too, or elements
// that differ only in it would count as equal.
inline bool operator==(const VertexElement& a, const VertexElement& b) {
    return a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.method == b.method &&
           a.usage == b.usage && a.usage_index == b.usage_index;
}

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh_rate = 0;
    Format format = kFormatUnknown;
};

// Refresh rate and format count as well: the same size at 60 and at 75 makes two different modes.
inline bool operator==(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.refresh_rate == b.refresh_rate &&
           a.format == b.format;
}

// The device window is the engine's own handle, passed through untouched.
using WindowHandle = const void*;

// The defaults ask for full screen, as windowed is false, with zero sizes, unknown formats and no
// automatic depth buffer.
struct PresentParameters {
    uint32_t back_buffer_width = 0;
    uint32_t back_buffer_height = 0;
    Format back_buffer_format = kFormatUnknown;
    uint32_t back_buffer_count = 0;
    MultiSampleType multi_sample_type = kMultiSampleNone;
    uint32_t multi_sample_quality = 0;
    SwapEffect swap_effect = kSwapEffectDiscard;
    WindowHandle device_window = nullptr;
    bool windowed = false;
    bool enable_auto_depth_stencil = false;
    Format auto_depth_stencil_format = kFormatUnknown;
    uint32_t flags = 0;
    uint32_t full_screen_refresh_rate = 0;
    uint32_t presentation_interval = kPresentIntervalDefault;
};

struct CreationParameters {
    uint32_t adapter = 0;
    DeviceType device_type = kDeviceTypeHal;
    WindowHandle focus_window = nullptr;
    uint32_t behavior_flags = 0;
};

// The names are strings, so copying this record may allocate, unlike the purely numeric ones here.
struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::string device_name;
    uint64_t driver_version = 0;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    uint32_t sub_sys_id = 0;
    uint32_t revision = 0;
    std::array<uint8_t, 16> device_identifier{};
    uint32_t whql_level = 0;
};

// The capabilities of one device type of one adapter.
struct DeviceCaps {
    // The masks and limits below start at 0, so a record that was not filled in claims no
    // abilities.
    DeviceType device_type = kDeviceTypeHal;
    uint32_t adapter_ordinal = 0;
    uint32_t caps = 0;
    uint32_t caps2 = 0;
    uint32_t caps3 = 0;
    uint32_t presentation_intervals = 0;
    uint32_t cursor_caps = 0;
    uint32_t dev_caps = 0;
    uint32_t primitive_misc_caps = 0;
    uint32_t raster_caps = 0;
    uint32_t z_cmp_caps = 0;
    uint32_t src_blend_caps = 0;
    uint32_t dest_blend_caps = 0;
    uint32_t alpha_cmp_caps = 0;
    uint32_t shade_caps = 0;
    uint32_t texture_caps = 0;
    uint32_t texture_filter_caps = 0;
    uint32_t cube_texture_filter_caps = 0;
    uint32_t volume_texture_filter_caps = 0;
    uint32_t texture_address_caps = 0;
    uint32_t volume_texture_address_caps = 0;
    uint32_t line_caps = 0;
    uint32_t max_texture_width = 0;
    uint32_t max_texture_height = 0;
    uint32_t max_volume_extent = 0;
    uint32_t max_texture_repeat = 0;
    uint32_t max_texture_aspect_ratio = 0;
    uint32_t max_anisotropy = 0;
    float max_vertex_w = 0.0f;
    float guard_band_left = 0.0f;
    float guard_band_top = 0.0f;
    float guard_band_right = 0.0f;
    float guard_band_bottom = 0.0f;
    float extents_adjust = 0.0f;
    uint32_t stencil_caps = 0;
    uint32_t fvf_caps = 0;
    uint32_t texture_op_caps = 0;
    uint32_t max_texture_blend_stages = 0;
    uint32_t max_simultaneous_textures = 0;
    uint32_t vertex_processing_caps = 0;
    uint32_t max_active_lights = 0;
    uint32_t max_user_clip_planes = 0;
    uint32_t max_vertex_blend_matrices = 0;
    uint32_t max_vertex_blend_matrix_index = 0;
    float max_point_size = 0.0f;
    uint32_t max_primitive_count = 0;
    uint32_t max_vertex_index = 0;
    uint32_t max_streams = 0;
    uint32_t max_stream_stride = 0;
    uint32_t vertex_shader_version = 0;
    uint32_t max_vertex_shader_const = 0;
    uint32_t pixel_shader_version = 0;
    float pixel_shader_1x_max_value = 0.0f;
    uint32_t dev_caps2 = 0;
    float max_npatch_tessellation_level = 0.0f;
    uint32_t master_adapter_ordinal = 0;
    uint32_t adapter_ordinal_in_group = 0;
    uint32_t number_of_adapters_in_group = 0;
    uint32_t decl_types = 0;
    uint32_t num_simultaneous_rts = 0;
    uint32_t stretch_rect_filter_caps = 0;
    uint32_t vertex_texture_filter_caps = 0;
    uint32_t max_vshader_instructions_executed = 0;
    uint32_t max_pshader_instructions_executed = 0;
    uint32_t max_vertex_shader30_instruction_slots = 0;
    uint32_t max_pixel_shader30_instruction_slots = 0;
};

// Row y of the locked area starts at bits + y x pitch. Step by pitch and not by width times pixel
// size, as texture rows may carry padding; in a compressed format one step is a row of 4 x 4
// blocks. A failed lock leaves null bits and a zero pitch. The memory stays the surface's own, so
// the pointer must not be used after the unlock.
struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

// For a texture level, width and height are those of that level and not of the whole texture.
struct SurfaceDesc {
    Format format = kFormatUnknown;
    ResourceType type = kResourceSurface;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    MultiSampleType multi_sample_type = kMultiSampleNone;
    uint32_t multi_sample_quality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size is in bytes, not in vertices.
struct VertexBufferDesc {
    Format format = kFormatVertexData;
    ResourceType type = kResourceVertexBuffer;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

struct IndexBufferDesc {
    Format format = kFormatIndex16;
    ResourceType type = kResourceIndexBuffer;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t size = 0;
};

}  // namespace platform
