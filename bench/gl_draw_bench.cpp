// 10,000 small draws that change state each time (blending on and off, one
// texture then another every second draw) through the device on the OpenGL
// backend, against a bare loop of the GL calls those changes need at least,
// made directly on the same GL objects: the program, vertex array, buffer,
// textures, sampler and framebuffer the backend made for the same draws.
// Both run on the headless context (the software rasteriser without a GPU)
// and end with glFinish. The two loops run in turns inside one benchmark,
// 10,000 draws a batch, after a few batches of each, for at least six
// seconds (some hundred turns; the default half second made a dozen, whose
// ratio swung from 0.94 to 1.93): "ratio" is the device's
// wall time per draw over the bare loop's, "cpu_ratio" the same in the
// calling thread's CPU time, the backend's cost (the rasteriser's own threads
// do the pixels). Target: the device's draws cost at most 1.5 times the bare
// loop. The "allocations" counter reports the device's allocations per draw.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "draw_bench_run.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_provider.h"

using namespace platform;

namespace {

constexpr int kDraws = 10000;

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// A 2 x 2 pixel quad.
const ScreenVertex kQuad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x80FFFFFF, 0, 0},
                               {1.5f, -0.5f, 0.5f, 1, 0x80FFFFFF, 1, 0},
                               {-0.5f, 1.5f, 0.5f, 1, 0x80FFFFFF, 0, 1},
                               {1.5f, 1.5f, 0.5f, 1, 0x80FFFFFF, 1, 1}};

// A device on the OpenGL backend with what the draws use, kept for the
// whole run: both benchmarks draw on its context.
struct Scene {
    std::shared_ptr<BackendProvider> provider;
    GfxRef<GfxSystem> system;
    GfxRef<GfxDevice> device;
    GfxRef<Texture> textures[2];
    GfxRef<VertexBuffer> buffer;
    // The backend's GL names of the two textures.
    GLuint gl_textures[2] = {};
    std::string error;

    bool make() {
        gfx_environment().reset();
        gfx_environment().recorder().set_enabled(false);
        AdapterDescription adapter;
        provider = make_headless_opengl_provider(adapter, error);
        if (!provider) return false;
        system = GfxRef<GfxSystem>(new GfxSystem({adapter}, provider));
        PresentParameters params;
        params.back_buffer_width = 64;
        params.back_buffer_height = 64;
        params.back_buffer_format = kFormatX8R8G8B8;
        params.back_buffer_count = 1;
        params.swap_effect = kSwapEffectCopy;
        params.windowed = true;
        if (system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params,
                                  device) != kOk) {
            error = "no device";
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            device->create_texture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, textures[i]);
            LockedRect locked;
            textures[i]->lock_rect(0, locked, nullptr, 0);
            std::memset(locked.bits, i ? 0xC0 : 0x40, 4 * 4 * 4);
            textures[i]->unlock_rect(0);
        }
        device->create_vertex_buffer(sizeof(kQuad), 0, 0, kPoolManaged, buffer);
        void* data = nullptr;
        buffer->lock(0, 0, &data, 0);
        std::memcpy(data, kQuad, sizeof(kQuad));
        buffer->unlock();

        device->begin_scene();
        device->set_render_state(kRsLighting, 0);
        device->set_render_state(kRsZEnable, 0);
        device->set_render_state(kRsSrcBlend, kBlendSrcAlpha);
        device->set_render_state(kRsDestBlend, kBlendInvSrcAlpha);
        device->set_fvf(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
        device->set_stream_source(0, buffer.get(), 0, sizeof(ScreenVertex));
        // Programs, samplers and uploads are made by the first draws.
        for (int i = 0; i < 2; ++i) {
            device->set_texture(0, textures[i].get());
            device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
            GLint name = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
            gl_textures[i] = static_cast<GLuint>(name);
        }
        glFinish();
        return gl_textures[0] && gl_textures[1] && gl_textures[0] != gl_textures[1];
    }

    void device_draws() {
        for (int i = 0; i < kDraws; ++i) {
            device->set_render_state(kRsAlphaBlendEnable, i & 1);
            device->set_texture(0, textures[(i >> 1) & 1].get());
            device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
        }
        glFinish();
    }

    // The GL calls the same changes need; every other binding stays as the
    // backend left it.
    void bare_draws() {
        for (int i = 0; i < kDraws; ++i) {
            if (i & 1) {
                glEnable(GL_BLEND);
            } else {
                glDisable(GL_BLEND);
            }
            if ((i & 1) == 0) glBindTexture(GL_TEXTURE_2D, gl_textures[(i >> 1) & 1]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    }
};

Scene* scene() {
    static Scene* made = [] {
        auto* s = new Scene;
        if (!s->make() && s->error.empty()) s->error = "the backend bound no textures";
        return s;
    }();
    return made;
}

void BM_DeviceDrawsAgainstBareGl(benchmark::State& state) {
    run_paired_draw_bench(
        state, *scene(), kDraws, [](Scene& s) { s.device_draws(); }, [](Scene& s) { s.bare_draws(); });
}
BENCHMARK(BM_DeviceDrawsAgainstBareGl)->Unit(benchmark::kMillisecond)->Apply(turns_for_seconds<6>);

}  // namespace
