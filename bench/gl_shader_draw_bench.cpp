// 10,000 small draws through a vertex and pixel program pair on the OpenGL
// backend, each setting a vertex constant (a four-register matrix) and a
// pixel constant (a colour) first, against the same draws without constant
// changes and against a bare loop of the GL calls those changes need at
// least (two glUniform4fv and the draw) on the program the backend made.
// All run on the headless context (the software rasteriser without a GPU)
// and end with glFinish. Each comparison is one benchmark running its two
// loops in turns, 10,000 draws a batch, after a few batches of each: "ratio"
// is the device's draws with constant changes over the other side in wall time
// per draw, "cpu_ratio" the same in the calling thread's CPU time. The
// "allocations" counter reports the allocations per draw of the device's
// draws with constant changes.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw_bench_run.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_provider.h"
#include "support/shader_tokens_writer.h"

using namespace platform;
using namespace shader_tokens;

namespace {

constexpr int kDraws = 10000;

struct ClipVertex {
    float x, y, z;
};

// A small triangle strip quad in clip space.
const ClipVertex kQuad[4] = {{-1, 1, 0.5f}, {-0.9f, 1, 0.5f}, {-1, 0.9f, 0.5f}, {-0.9f, 0.9f, 0.5f}};

// m4x4 oPos, v0, c0.
std::vector<uint32_t> vertex_program() {
    Writer w(vs(2, 0));
    w.dcl(kUsagePosition, 0, dst(kRegInput, 0));
    w.op(kOpM4x4, {dst(kRegRastOut, 0), src(kRegInput, 0), src(kRegConst, 0)});
    w.end();
    return w.tokens();
}

// mov oC0, c0.
std::vector<uint32_t> pixel_program() {
    Writer w(ps(2, 0));
    w.op(kOpMov, {dst(kRegColorOut, 0), src(kRegConst, 0)});
    w.end();
    return w.tokens();
}

struct Scene {
    std::shared_ptr<BackendProvider> provider;
    GfxRef<GfxSystem> system;
    GfxRef<GfxDevice> device;
    GfxRef<VertexShader> vs;
    GfxRef<PixelShader> ps;
    GfxRef<VertexDeclaration> declaration;
    GfxRef<VertexBuffer> buffer;
    GLint vs_constants = -1;
    GLint ps_constants = -1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float color[4] = {1, 1, 1, 1};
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
        const std::vector<uint32_t> vs_tokens = vertex_program();
        const std::vector<uint32_t> ps_tokens = pixel_program();
        if (device->create_vertex_shader(vs_tokens.data(), static_cast<uint32_t>(vs_tokens.size() * 4), vs) !=
                kOk ||
            device->create_pixel_shader(ps_tokens.data(), static_cast<uint32_t>(ps_tokens.size() * 4), ps) !=
                kOk) {
            error = "shaders refused";
            return false;
        }
        const VertexElement elements[] = {{0, 0, kDeclTypeFloat3, kDeclMethodDefault, kDeclUsagePosition, 0},
                                          VertexElement::end_element()};
        device->create_vertex_declaration(elements, declaration);
        device->create_vertex_buffer(sizeof(kQuad), 0, 0, kPoolManaged, buffer);
        void* data = nullptr;
        buffer->lock(0, 0, &data, 0);
        std::memcpy(data, kQuad, sizeof(kQuad));
        buffer->unlock();

        device->begin_scene();
        device->set_render_state(kRsZEnable, 0);
        device->set_vertex_declaration(declaration.get());
        device->set_stream_source(0, buffer.get(), 0, sizeof(ClipVertex));
        device->set_vertex_shader(vs.get());
        device->set_pixel_shader(ps.get());
        device->set_vertex_shader_constant_f(0, matrix, 4);
        device->set_pixel_shader_constant_f(0, color, 1);
        // The program is linked by the first draw.
        device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        vs_constants = glGetUniformLocation(static_cast<GLuint>(program), "vs_c");
        ps_constants = glGetUniformLocation(static_cast<GLuint>(program), "ps_c");
        glFinish();
        if (vs_constants < 0 || ps_constants < 0) error = "the backend bound no shader program";
        return error.empty();
    }

    void change(int i) {
        matrix[3] = (i & 7) * 0.01f;
        color[0] = static_cast<float>(i & 1);
    }

    void device_draws_with_constants() {
        for (int i = 0; i < kDraws; ++i) {
            change(i);
            device->set_vertex_shader_constant_f(0, matrix, 4);
            device->set_pixel_shader_constant_f(0, color, 1);
            device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
        }
        glFinish();
    }

    void device_draws() {
        for (int i = 0; i < kDraws; ++i) device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
        glFinish();
    }

    // The GL calls the same changes need; every binding stays as the backend
    // left it.
    void bare_draws() {
        for (int i = 0; i < kDraws; ++i) {
            change(i);
            glUniform4fv(vs_constants, 4, matrix);
            glUniform4fv(ps_constants, 1, color);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    }
};

Scene* scene() {
    static Scene* made = [] {
        auto* s = new Scene;
        s->make();
        return s;
    }();
    return made;
}

// The device's draws with constant changes against the bare GL calls.
void BM_ConstantChangesAgainstBareGl(benchmark::State& state) {
    run_paired_draw_bench(
        state, *scene(), kDraws, [](Scene& s) { s.device_draws_with_constants(); },
        [](Scene& s) { s.bare_draws(); });
}
BENCHMARK(BM_ConstantChangesAgainstBareGl)->Unit(benchmark::kMillisecond);

// The same against the device's draws without constant changes: what the
// changes cost.
void BM_ConstantChangesAgainstUnchanged(benchmark::State& state) {
    run_paired_draw_bench(
        state, *scene(), kDraws, [](Scene& s) { s.device_draws_with_constants(); },
        [](Scene& s) { s.device_draws(); });
}
BENCHMARK(BM_ConstantChangesAgainstUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
