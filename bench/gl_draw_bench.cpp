// 10,000 small draws that change state each time (blending on and off, one
// texture then another) through the device on the OpenGL backend, against a
// bare loop of the same GL calls made directly: same kind of program, same
// buffer, same state changes. Both run on the headless context (the software
// rasteriser without a GPU) and end with glFinish. Target: the device's draws
// cost at most 1.5 times the bare loop. The "allocations" counter reports the
// allocations per draw of the timed loops.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_context.h"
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

void BM_DeviceDraws(benchmark::State& state) {
    gfx_environment().reset();
    gfx_environment().recorder().set_enabled(false);
    AdapterDescription adapter;
    std::string error;
    std::shared_ptr<BackendProvider> provider = make_headless_opengl_provider(adapter, error);
    if (!provider) {
        state.SkipWithError(("no headless OpenGL context: " + error).c_str());
        return;
    }
    GfxRef<GfxSystem> system(new GfxSystem({adapter}, provider));
    PresentParameters params;
    params.back_buffer_width = 256;
    params.back_buffer_height = 256;
    params.back_buffer_format = kFormatX8R8G8B8;
    params.back_buffer_count = 1;
    params.swap_effect = kSwapEffectCopy;
    params.windowed = true;
    GfxRef<GfxDevice> device;
    if (system->create_device(0, kDeviceTypeHal, nullptr, kCreateHardwareVertexProcessing, params, device) !=
        kOk) {
        state.SkipWithError("no device");
        return;
    }
    GfxRef<Texture> textures[2];
    for (int i = 0; i < 2; ++i) {
        device->create_texture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, textures[i]);
        LockedRect locked;
        textures[i]->lock_rect(0, locked, nullptr, 0);
        std::memset(locked.bits, i ? 0xC0 : 0x40, 4 * 4 * 4);
        textures[i]->unlock_rect(0);
    }
    GfxRef<VertexBuffer> buffer;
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
    auto draws = [&] {
        for (int i = 0; i < kDraws; ++i) {
            device->set_render_state(kRsAlphaBlendEnable, i & 1);
            device->set_texture(0, textures[(i >> 1) & 1].get());
            device->draw_primitive(kPrimitiveTriangleStrip, 0, 2);
        }
        glFinish();
    };
    draws();  // programs, samplers and uploads made
    int64_t draws_done = 0;
    const int64_t before = allocation_count();
    for (auto _ : state) {
        draws();
        draws_done += kDraws;
    }
    state.counters["allocations"] =
        draws_done ? static_cast<double>(allocation_count() - before) / static_cast<double>(draws_done) : 0.0;
    state.SetItemsProcessed(draws_done);
    device->end_scene();
}
BENCHMARK(BM_DeviceDraws)->Unit(benchmark::kMillisecond);

GLuint compile(GLenum kind, const char* text) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same draws with the GL calls the backend needs at least: one blend
// switch, one texture binding and one draw each.
void BM_BareGlDraws(benchmark::State& state) {
    std::string error;
    std::unique_ptr<GlContext> context = create_headless_gl_context(error);
    if (!context) {
        state.SkipWithError(("no headless OpenGL context: " + error).c_str());
        return;
    }
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, 256, 256);

    const char* vertex =
        "#version 330 core\n"
        "layout(location = 0) in vec4 a_position;\n"
        "layout(location = 5) in vec4 a_diffuse;\n"
        "layout(location = 7) in vec2 a_texcoord;\n"
        "out vec4 v_diffuse;\nout vec2 v_texcoord;\n"
        "uniform vec4 viewport;\n"
        "void main() {\n"
        "    vec2 ndc = (a_position.xy + 0.5) * viewport.xy - 1.0;\n"
        "    gl_Position = vec4(ndc, 2.0 * a_position.z - 1.0, 1.0);\n"
        "    v_diffuse = a_diffuse;\n    v_texcoord = a_texcoord;\n"
        "}\n";
    const char* fragment =
        "#version 330 core\n"
        "in vec4 v_diffuse;\nin vec2 v_texcoord;\nuniform sampler2D s_texture0;\nout vec4 o_color;\n"
        "void main() { o_color = texture(s_texture0, v_texcoord) * v_diffuse; }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "viewport"), 2.0f / 256, 2.0f / 256, 0, 0);

    GLuint textures[2];
    glGenTextures(2, textures);
    for (int i = 0; i < 2; ++i) {
        uint8_t texels[64];
        std::memset(texels, i ? 0xC0 : 0x40, sizeof(texels));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindSampler(0, sampler);

    GLuint vertex_array = 0;
    glGenVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex), nullptr);
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ScreenVertex),
                          reinterpret_cast<const void*>(16));
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex), reinterpret_cast<const void*>(20));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(5);
    glEnableVertexAttribArray(7);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    auto draws = [&] {
        for (int i = 0; i < kDraws; ++i) {
            if (i & 1) {
                glEnable(GL_BLEND);
            } else {
                glDisable(GL_BLEND);
            }
            if ((i & 1) == 0) glBindTexture(GL_TEXTURE_2D, textures[(i >> 1) & 1]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    };
    draws();
    int64_t draws_done = 0;
    const int64_t before = allocation_count();
    for (auto _ : state) {
        draws();
        draws_done += kDraws;
    }
    state.counters["allocations"] =
        draws_done ? static_cast<double>(allocation_count() - before) / static_cast<double>(draws_done) : 0.0;
    state.SetItemsProcessed(draws_done);

    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertex_array);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
}
BENCHMARK(BM_BareGlDraws)->Unit(benchmark::kMillisecond);

}  // namespace
