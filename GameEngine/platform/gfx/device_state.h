#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/device_shared.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_resources.h"

// The state a device keeps by the runtime's rules: what the getters answer,
// what draws are checked against, and what a backend executes with. Shared
// among the graphics layer's own sources; nothing else includes this header.
namespace platform {

constexpr uint32_t kSamplerSlots = kPixelSamplerCount + 5;  // + displacement map + 4 vertex textures
constexpr uint32_t kMaxRenderTargets = 4;
constexpr uint32_t kMaxClipPlanes = 8;
constexpr uint32_t kIntRegisters = 16;
constexpr uint32_t kBoolRegisters = 16;

// A reference held by one of the device's bindings.
template <class T>
class Binding {
public:
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding() { set(nullptr); }

    void set(T* object) {
        if (object == object_) return;
        if (object) {
            object->add_ref();
            if constexpr (std::is_base_of<Resource, T>::value) DeviceShared::adjust_binding(object, 1);
        }
        T* old = object_;
        object_ = object;
        if (old) {
            if constexpr (std::is_base_of<Resource, T>::value) DeviceShared::adjust_binding(old, -1);
            old->release();
        }
    }
    T* get() const { return object_; }

private:
    T* object_ = nullptr;
};

enum class Health { kOperational, kLost, kNotReset };

class GfxBackend;

struct DeviceState {
    std::shared_ptr<DeviceShared> shared;
    // The shared object's backend.
    GfxBackend* backend = nullptr;
    CreationParameters creation;
    PresentParameters params;
    AdapterDescription adapter;
    DeviceCaps caps;
    DisplayMode display_mode;

    Health health = Health::kOperational;
    uint32_t lost_answers = 0;
    Result after_loss = kErrDeviceNotReset;
    bool in_scene = false;
    uint32_t presented_frames = 0;
    bool cursor_shown = false;

    std::vector<GfxRef<Surface>> back_buffers;
    GfxRef<Surface> auto_depth_stencil;

    Viewport viewport;
    // The areas of the last clear, kept so that a clear allocates nothing.
    std::vector<Rect> clear_areas;
    // Pixels outside it are not drawn while kRsScissorTestEnable is on.
    Rect scissor_rect;
    GammaRamp gamma;
    std::array<std::array<float, 4>, kMaxClipPlanes> clip_planes{};
    std::array<uint32_t, kRenderStateLimit> render_states{};
    std::array<std::array<uint32_t, kSamplerStateLimit>, kSamplerSlots> samplers{};
    std::array<std::array<uint32_t, kTextureStageStateLimit>, kTextureStageCount> stages{};
    std::map<uint32_t, GfxMatrix> transforms;
    std::map<uint32_t, Light> lights;
    std::map<uint32_t, bool> light_enables;
    Material material;
    std::vector<float> vs_float;
    std::vector<int32_t> vs_int;
    std::vector<int32_t> vs_bool;
    std::vector<float> ps_float;
    std::vector<int32_t> ps_int;
    std::vector<int32_t> ps_bool;
    // Bumped by every write to a stage's float, int or bool registers, so a
    // backend compares them only after a change.
    uint64_t vs_constants_version = 0;
    uint64_t ps_constants_version = 0;
    uint32_t fvf = 0;

    std::array<Binding<BaseTexture>, kSamplerSlots> textures;
    std::array<Binding<VertexBuffer>, kMaxStreams> streams;
    std::array<uint32_t, kMaxStreams> stream_offsets{};
    std::array<uint32_t, kMaxStreams> stream_strides{};
    Binding<IndexBuffer> indices;
    Binding<VertexShader> vertex_shader;
    Binding<PixelShader> pixel_shader;
    Binding<VertexDeclaration> declaration;
    std::array<Binding<Surface>, kMaxRenderTargets> render_targets;
    Binding<Surface> depth_stencil;
    // The back buffer's overlay while it is set (GfxDevice::set_back_buffer_overlay).
    Binding<BaseTexture> overlay;
    Rect overlay_rect;
    BackBufferOverlayBlend overlay_blend = BackBufferOverlayBlend::kAlpha;

    bool software_vertex_processing() const;
    uint32_t vertex_float_registers() const;
    uint32_t pixel_float_registers() const;
    uint32_t max_vertex_shader_version() const;
    void release_bindings();
    // Draws the back buffer's overlay there and drops it, when one is set
    // and the surface is the back buffer or the overlay's own image.
    void settle_overlay(const Surface* surface);
    void create_swap_chain();
    // The runtime's state after creation and after every reset.
    void reset_states();
    bool engine_holds_default_pool() const;
    // The streams a draw reads: those of the declaration, or stream 0 for a
    // flexible vertex format.
    std::vector<uint32_t> used_streams() const;
    Result check_draw_state(PrimitiveType type, uint32_t primitives) const;
    // Vertices first..first+count must lie inside every stream the draw reads.
    Result check_vertex_range(int64_t first, uint32_t count) const;
    Result check_texture(uint32_t& width, uint32_t& height, uint32_t& levels, uint32_t usage, Format format,
                         Pool pool, bool cube) const;
    Result check_memory(Pool pool, uint64_t bytes) const;
};

}  // namespace platform
