#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/call_recorder.h"
#include "platform/gfx/gfx_constants.h"

// The settings the in-memory graphics layer answers from, and its controls
// for tests: the call recorder, failure injection, device loss and a cap on
// video memory. One per process; main thread only.
namespace platform {

class GfxDevice;

// What an injected failure applies to.
enum class GfxFailKind {
    kDevice,  // GfxSystem::create_device
    kReset,   // GfxDevice::reset
    kVertexBuffer,
    kIndexBuffer,
    kTexture,
    kCubeTexture,
    kRenderTarget,      // create_render_target
    kDepthStencil,      // create_depth_stencil_surface
    kOffscreenSurface,  // create_offscreen_plain_surface
    kVertexShader,
    kPixelShader,
    kVertexDeclaration,
    kLock,          // buffer and surface locks
    kState,         // render, sampler and texture-stage state setters
    kStretchRect,   // stretch_rect
    kSurfaceLevel,  // Texture::get_surface_level
};

// Which backend new graphics systems use: OpenGL when a context can be made
// (auto), OpenGL asked for by name, or the in-memory device.
enum class GfxRenderer { kAuto, kOpenGl, kMemory };

// "auto", "opengl" or "memory" (any case); false for another text.
bool parse_gfx_renderer(const std::string& text, GfxRenderer& renderer);

// A failure that applies to resources of every pool.
constexpr int32_t kAnyPool = -1;

class GfxEnvironment {
public:
    static GfxEnvironment& instance();

    // Back to the state a test starts from: one default adapter, the runtime,
    // OpenGL and the display-memory query present, no injections, no cap, the
    // recorder cleared and on, headless presents unpaced. Live devices stay as
    // they are. Until the first reset the recorder is off, as the game and the
    // tools run.
    void reset();

    // Adapters the next graphics system is made with, and the display-memory
    // query answers from.
    void set_adapters(std::vector<AdapterDescription> adapters);
    const std::vector<AdapterDescription>& adapters() const { return adapters_; }
    std::vector<AdapterDescription>& adapters() { return adapters_; }

    // The backend of the next graphics system; reset() chooses memory, the
    // game its setting.
    void set_renderer(GfxRenderer renderer) { renderer_ = renderer; }
    GfxRenderer renderer() const { return renderer_; }

    // False refuses every OpenGL context, as a machine without OpenGL would.
    void set_gl_available(bool available) { gl_available_ = available; }
    bool gl_available() const { return gl_available_; }

    void set_runtime_available(bool available) { runtime_available_ = available; }
    bool runtime_available() const { return runtime_available_; }
    void set_display_memory_available(bool available) { display_memory_available_ = available; }
    bool display_memory_available() const { return display_memory_available_; }

    CallRecorder& recorder() { return recorder_; }

    // Whether presents of a headless OpenGL context wait for the refresh
    // target as a window's do. On until the first reset, as the game and
    // the tools run; reset() turns it off, so tests draw without waiting.
    void set_headless_pacing(bool on) { headless_pacing_ = on; }
    bool headless_pacing() const { return headless_pacing_; }

    // The next `count` operations of the kind (in the pool, for resources)
    // fail with `result` and change nothing.
    void fail_next(GfxFailKind kind, uint32_t count, Result result, int32_t pool = kAnyPool);
    // Used by the layer: the injected result for this operation (consuming
    // one), or kOk.
    Result take_failure(GfxFailKind kind, int32_t pool);

    // Loses every live device: each answers device-lost to `lost_answers`
    // cooperative-level tests, then `after`, until it is reset.
    void lose_devices(uint32_t lost_answers = 1, Result after = kErrDeviceNotReset);

    // Caps the default-pool memory of every device (bytes; 0 for no cap).
    void set_video_memory_cap(uint64_t bytes) { video_memory_cap_ = bytes; }
    uint64_t video_memory_cap() const { return video_memory_cap_; }

    // Levels of uncompressed textures made from now on have a pitch of their
    // row size plus this many bytes, as drivers may pad rows.
    void set_texture_row_padding(uint32_t bytes) { texture_row_padding_ = bytes; }
    uint32_t texture_row_padding() const { return texture_row_padding_; }

    // Live devices, oldest first; the last one is the engine's current device
    // in every test that made one.
    const std::vector<GfxDevice*>& devices() const { return devices_; }
    GfxDevice* last_device() const { return devices_.empty() ? nullptr : devices_.back(); }
    void add_device(GfxDevice* device);
    void remove_device(GfxDevice* device);

private:
    GfxEnvironment();

    struct Injection {
        GfxFailKind kind;
        uint32_t count;
        Result result;
        int32_t pool;
    };

    std::vector<AdapterDescription> adapters_;
    GfxRenderer renderer_ = GfxRenderer::kMemory;
    bool runtime_available_ = true;
    bool gl_available_ = true;
    bool display_memory_available_ = true;
    bool headless_pacing_ = false;
    CallRecorder recorder_;
    std::vector<Injection> injections_;
    uint64_t video_memory_cap_ = 0;
    uint32_t texture_row_padding_ = 0;
    std::vector<GfxDevice*> devices_;
};

inline GfxEnvironment& gfx_environment() {
    return GfxEnvironment::instance();
}

// Resets the environment when made and when gone, around one test.
class ScopedGfxEnvironment {
public:
    ScopedGfxEnvironment() { gfx_environment().reset(); }
    ~ScopedGfxEnvironment() { gfx_environment().reset(); }
    ScopedGfxEnvironment(const ScopedGfxEnvironment&) = delete;
    ScopedGfxEnvironment& operator=(const ScopedGfxEnvironment&) = delete;
};

}  // namespace platform
