#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/singleton.h"
#include "core/render/frame/render_sky_hook.h"
#include "core/render/resources/gpu_buffer.h"

class TextureRef;
class X4MeshStream;
struct SkyPass;
struct SkySettings;

// The dome every scene's sky is drawn on: rows of vertices from the horizon
// band up to the top, centred on the eye. Built once at start-up; its
// buffers are made on first draw and released with the render objects.
class Sky : public RenderSkyHook, public EngineSingleton<Sky> {
public:
    using EngineSingleton<Sky>::instance;
    using EngineSingleton<Sky>::set_instance;

    Sky();
    virtual ~Sky();
    Sky(const Sky&) = delete;
    Sky& operator=(const Sky&) = delete;

    // Builds the vertices from the settings; false (logged, nothing built)
    // when the rows or columns can't make a dome of 16-bit indices.
    bool build(const SkySettings& settings);
    // The triangle list of a grid of rows x columns vertices, three indices a triangle.
    static std::vector<uint32_t> grid_indices(int32_t rows, int32_t columns);

    // Builds from the scene settings' "sky" section.
    bool initialize() override;
    bool allocate_buffers() override;
    void release_buffers() override;
    // Releases the buffers and the vertices; build() makes them again.
    void release() override;
    // Whether the "render-cache" settings keep the dome's buffers. Those are
    // read above the scene code: the installer answers from them or sets it.
    bool buffers_cached() const override { return buffers_cached_; }
    void set_buffers_cached(bool cached) { buffers_cached_ = cached; }
    // Draws the built dome with the states already set; false without a device or buffers.
    bool draw();

    const X4MeshStream* stream() const { return stream_.get(); }
    int32_t vertex_count = 0;
    int32_t triangle_count = 0;
    bool buffers_ready = false;
    double last_use = 0.0;

private:
    std::unique_ptr<X4MeshStream> stream_;
    GpuBuffer index_buffer_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    bool buffers_cached_ = true;
};
