#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"

// What executes the device's work. The device keeps the rules (states and
// their defaults, validation, pools, loss and reset, scenes, call records)
// and hands every checked operation to its backend: the in-memory one writes
// into surface bytes and draws nothing; the OpenGL one executes on a context.
namespace platform {

struct DeviceState;
class Resource;
class ShaderObjectBase;
class Surface;

// One checked draw. Buffer draws read the bound streams and indices; draws
// from memory carry their own pointers (valid for the call only).
struct DrawCall {
    PrimitiveType type = kPrimitiveTriangleList;
    uint32_t primitive_count = 0;
    // The vertices (or indices, for indexed draws) the primitives use.
    uint32_t element_count = 0;
    bool indexed = false;
    uint32_t start_vertex = 0;  // non-indexed buffer draws
    int32_t base_vertex_index = 0;
    uint32_t min_vertex_index = 0;
    uint32_t num_vertices = 0;
    uint32_t start_index = 0;
    // Draws from memory: null for buffer draws.
    const void* vertices = nullptr;
    uint32_t stride = 0;
    const void* indices = nullptr;
    Format index_format = kFormatIndex16;
};

// What a backend keeps for one resource (its GL objects); freed with the
// resource, while the backend lives.
class BackendResource {
public:
    virtual ~BackendResource() = default;
};

class GfxBackend {
public:
    virtual ~GfxBackend() = default;
    // "memory" or "opengl".
    virtual const char* name() const = 0;

    // The swap chain (back buffers, automatic depth surface) was made or made
    // again by a reset; the state holds the new one, with default states.
    virtual void swap_chain_created(DeviceState& state) = 0;
    // The device made a shader from checked bytecode: the backend prepares
    // what its draws need (by default the translation, kept on the shader).
    // False, with one reason in error, refuses the shader.
    virtual bool shader_created(ShaderObjectBase& shader, std::string& error);
    // Clears the areas (already clipped to the viewport) of the bound render
    // targets and depth-stencil surface.
    virtual void clear(DeviceState& state, const std::vector<Rect>& areas, uint32_t flags, uint32_t color,
                       float z, uint32_t stencil) = 0;
    virtual void draw(DeviceState& state, const DrawCall& call) = 0;
    // Rectangles are checked: inside both surfaces, formats compatible.
    virtual void stretch_rect(Surface& source, const Rect& source_rect, Surface& dest, const Rect& dest_rect,
                              TextureFilterType filter) = 0;
    // Fills dest's bytes with the render target's pixels (same shape and format).
    virtual void read_render_target(Surface& render_target, Surface& dest) = 0;
    // Before the CPU reads a surface through a lock: makes its bytes current
    // when the backend may have drawn into it.
    virtual void before_cpu_read(Surface& surface) = 0;
    // True when render targets and depth surfaces live in the backend: their
    // surfaces then hold a CPU copy only while it is needed (a lock, until
    // what it wrote is sent).
    virtual bool holds_target_pixels() const { return false; }
    // Shows the first back buffer (the device has checked the call), with
    // the state's overlay over it when one is set.
    virtual Result present(DeviceState& state, const Rect* source, const Rect* dest) = 0;
    // Draws the state's overlay into the first back buffer (the device drops
    // it after). The in-memory backend draws nothing, as for every draw.
    virtual void draw_back_buffer_overlay(DeviceState& /*state*/) {}
    // Default-pool memory free as the driver reports it, in bytes; negative
    // when the backend cannot tell.
    virtual int64_t available_video_memory() const = 0;
};

// Makes the backend of each device a graphics system creates.
class BackendProvider {
public:
    virtual ~BackendProvider() = default;
    virtual const char* name() const = 0;
    // The backend of a device that shows its frames in the window; null when
    // it cannot (the device then keeps its work in memory).
    virtual std::shared_ptr<GfxBackend> make_backend(WindowHandle window) = 0;
};

// The in-memory backend: clears and copies write into surface bytes, draws
// are only recorded by the device, present shows nothing.
std::shared_ptr<GfxBackend> make_memory_backend();

}  // namespace platform
