// The dynamic batch's uploads on the OpenGL backend over the headless context
// (the software rasteriser): a frame of overlay text as the tour shows it, six
// runs of quads from two sources in turn (each run flushes the one before,
// each run of several submissions appended). Per frame the benchmark reports
// the bytes sent to GL buffer objects ("uploaded_bytes"), the bytes the batch
// wrote ("written_bytes", the baseline), their ratio ("upload_ratio", 1 when
// no more than was written is sent), the bytes of buffer storage GL made
// ("allocated_bytes": 13.2 MB when each run discarded the buffer; once runs
// follow one another in it, its 2.2 MB once in about 14 frames) and the
// frame's time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_resources.h"

namespace {

constexpr int32_t kRuns = 6;
constexpr int32_t kSubmissionsPerRun = 4;
// A line of 25 glyphs, two triangles each.
constexpr int32_t kVerticesPerSubmission = 25 * 6;

struct World {
    World() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        TimeSystem::set_instance(&clocks);
        platform::gfx_environment().reset();
        platform::gfx_environment().recorder().set_enabled(false);
        platform::gfx_environment().set_renderer(platform::GfxRenderer::kOpenGl);
        // The device makes its graphics system as it is made: after the renderer is chosen.
        device = std::make_unique<RenderDevice>();
        RenderDevice::set_instance(device.get());
        device->set_create_retry_ms(0);
        device->initialize();
        device->current_mode().window_mode = true;
        device->current_mode().width = 800;
        device->current_mode().height = 600;
        ready = device->initialize_video_device() && device->system() &&
                std::string(device->system()->renderer_name()) == "opengl";
        if (!ready) return;
        core = std::make_unique<RenderCore>();
        RenderCore::set_instance(core.get());
        core->texture_manager().create_procedural_textures();
        core->init_device_objects();
        ready = core->declarations().create_declarations(device->device());
        positions.assign(kVerticesPerSubmission, Vector3{0.0f, 0.0f, 0.5f});
        for (int32_t i = 0; i < kVerticesPerSubmission; ++i) {
            positions[static_cast<size_t>(i)] = {static_cast<float>(i % 7) * 0.1f,
                                                 static_cast<float>(i % 3) * 0.1f, 0.5f};
        }
        sources[1].blended = false;
    }
    ~World() {
        core.reset();
        RenderCore::set_instance(nullptr);
        RenderDevice::set_instance(nullptr);
        device.reset();
        TimeSystem::set_instance(nullptr);
        platform::gfx_environment().reset();
    }

    // One frame; the bytes the batch wrote, or -1 when it refused them.
    int64_t frame() {
        platform::GfxDevice& gfx = *device->device();
        gfx.begin_scene();
        gfx.clear(0, nullptr, platform::kClearTarget | platform::kClearZBuffer, 0xFF000000u, 1.0f, 0);
        DynamicBatch& batch = core->dynamic_batch();
        int64_t written = 0;
        const uint32_t color = 0xFFFFFFFFu;
        for (int32_t run = 0; run < kRuns; ++run) {
            for (int32_t i = 0; i < kSubmissionsPerRun; ++i) {
                if (!batch.add_triangles(nullptr, nullptr, positions.data(), kVerticesPerSubmission, &color,
                                         1, nullptr, &sources[run % 2]))
                    return -1;
                written += kVerticesPerSubmission * DynamicBatch::kVertexStride;
            }
        }
        if (!batch.flush()) return -1;
        gfx.end_scene();
        gfx.present(nullptr, nullptr, nullptr);
        return written;
    }

    TimeSystem clocks;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCore> core;
    std::vector<Vector3> positions;
    BatchTextureState sources[2];
    bool ready = false;
};

void BM_OverlayTextFrameUploads(benchmark::State& state) {
    World world;
    if (!world.ready) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The buffer's first upload is of all of it.
    if (world.frame() < 0) {
        state.SkipWithError("the batch refuses the frame");
        return;
    }
    int64_t written = 0;
    const uint64_t uploaded_before = platform::gl_uploaded_buffer_bytes();
    const uint64_t allocated_before = platform::gl_allocated_buffer_bytes();
    for (auto _ : state) written += world.frame();
    const double frames = static_cast<double>(state.iterations());
    const double uploaded = static_cast<double>(platform::gl_uploaded_buffer_bytes() - uploaded_before);
    state.counters["uploaded_bytes"] = uploaded / frames;
    state.counters["written_bytes"] = static_cast<double>(written) / frames;
    state.counters["allocated_bytes"] =
        static_cast<double>(platform::gl_allocated_buffer_bytes() - allocated_before) / frames;
    if (written > 0) state.counters["upload_ratio"] = uploaded / static_cast<double>(written);
}
BENCHMARK(BM_OverlayTextFrameUploads)->Unit(benchmark::kMicrosecond);

}  // namespace
