/*
 * Drives the render state cache against a recording device and checks which setter calls reach it.
 * A test sets the states it wants on the cache, clears the recorder, commits, and compares the
 * calls in order, so both the selection and the sequence of a commit are fixed here. Clearing
 * after the setup matters: reset itself sends the defaults, and they would otherwise be counted.
 * What the cache believes it has sent is read through committed_render_state, and what the device
 * really holds through its getters; tests on refused calls need both views to agree.
 */
#include "core/render/device/render_state_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/vertex_declaration_table.h"
#include "support/gpu_device_test.h"
#include "support/log_capture.h"

using namespace platform;

namespace {

// The filter for sent(). A setter that is recorded under a name not listed here goes unnoticed by
// the tests that expect an empty list, so a new kind of state sent by the cache needs its name
// added.
const char* const kSetterNames[] = {
    "set_render_state",
    "set_sampler_state",
    "set_texture_stage_state",
    "set_transform",
    "set_light",
    "light_enable",
    "set_material",
    "set_vertex_shader",
    "set_pixel_shader",
    "set_vertex_declaration",
    "set_stream_source",
    "set_indices",
    "set_texture",
};

class RenderStateCacheTest : public GpuDeviceTest {
protected:
    void SetUp() override {
        device_ = make_device();
        ASSERT_TRUE(device_);
        cache_.set_device(device_.get());
    }

    // Every state-setting call recorded since the recorder was last cleared.
    std::vector<std::string> sent() {
        std::vector<std::string> texts;
        for (const GfxCall& call : recorder().calls()) {
            // The names in the list differ, so a recorded call is taken at most once, and the
            // outer loop keeps the order in which the device received the calls. Getters such as
            // get_render_state match no name, so a test may read the device between commits.
            for (const char* name : kSetterNames) {
                if (call.name == name) texts.push_back(call.text());
            }
        }
        return texts;
    }

    // Asks the device, not the cache, so it shows what has really arrived. The result starts at 0
    // and the status is ignored: a getter that fails without writing a value reads as 0.
    uint32_t render_state(RenderStateType state) {
        uint32_t value = 0;
        device_->get_render_state(state, value);
        return value;
    }

    GfxRef<VertexShader> make_vertex_shader() {
        const uint32_t bytecode[] = {vertex_shader_version(2, 0), 0x0000FFFF};
        GfxRef<VertexShader> shader;
        // EXPECT and not ASSERT, because the fatal form returns from the function without a value
        // and compiles only in functions returning void. A failed creation is reported, and the
        // caller gets whatever the reference then holds.
        EXPECT_EQ(device_->create_vertex_shader(bytecode, sizeof(bytecode), shader), kOk);
        return shader;
    }

    // Declared before the cache, which is given the bare pointer: members are destroyed in reverse
    // order, so the cache goes first and the device is still there when it does.
    GfxRef<GfxDevice> device_;
    RenderStateCache cache_;
};

// Render states travel as 32-bit words, and the fog distances are floats stored by their bit
// pattern: 100.0f is expected as 0x42C80000, not as the integer 100. Copying the bytes avoids
// reading a float through a pointer to another type.
uint32_t bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

}  // namespace

TEST_F(RenderStateCacheTest, ResetEstablishesTheEngineDefaults) {
    // Reset has to commit as well as set its values, since the checks below read them back from
    // the device without a commit in between.
    ASSERT_TRUE(cache_.reset(false));
    const struct {
        RenderStateType state;
        uint32_t value;
    } expected[] = {
        {kRsLocalViewer, 1},
        {kRsZEnable, kZbTrue},
        {kRsFillMode, kFillSolid},
        {kRsShadeMode, kShadeGouraud},
        {kRsSrcBlend, kBlendOne},
        {kRsDestBlend, kBlendOne},
        {kRsCullMode, kCullCcw},
        {kRsZFunc, kCmpLessEqual},
        {kRsAlphaFunc, kCmpAlways},
        {kRsClipping, 1},
        {kRsLighting, 0},
        {kRsFogStart, bits(100.0f)},
        {kRsFogEnd, bits(100.0f)},
        {kRsColorWriteEnable, 15},
        {kRsBlendOp, kBlendOpAdd},
        {kRsAmbientMaterialSource, kMcsColor1},
        {kRsDiffuseMaterialSource, kMcsMaterial},
        {kRsLastPixel, 1},
        {kRsDitherEnable, 1},
        {kRsMultiSampleAntialias, 0},
        {kRsDepthBias, 0},
        {kRsClipPlaneEnable, 0},
    };
    for (const auto& e : expected) EXPECT_EQ(render_state(e.state), e.value) << e.state;

    for (uint32_t sampler = 0; sampler < 8; ++sampler) {
        uint32_t value = 0;
        device_->get_sampler_state(sampler, kSampMinFilter, value);
        EXPECT_EQ(value, kTexfLinear);
        device_->get_sampler_state(sampler, kSampDMapOffset, value);
        EXPECT_EQ(value, 256u);
        device_->get_texture_stage_state(sampler, kTssColorArg0, value);
        EXPECT_EQ(value, kTaDiffuse);
        device_->get_texture_stage_state(sampler, kTssResultArg, value);
        EXPECT_EQ(value, kTaCurrent);
        device_->get_texture_stage_state(sampler, kTssColorOp, value);
        EXPECT_EQ(value, kTopDisable);
    }
    Material material;
    device_->get_material(material);
    EXPECT_EQ(material.diffuse.a, 1.0f);
    EXPECT_EQ(material.ambient.r, 1.0f);
    EXPECT_EQ(material.specular.r, 0.0f);

    // The reset leaves the stencil states alone. The cache must admit that it does not know their
    // value instead of assuming one, and none of the recorded calls may name them.
    EXPECT_EQ(cache_.committed_render_state(kStateStencilFunc), RenderStateCache::kUndetermined);
    for (const std::string& text : recorder().texts("set_render_state")) {
        for (RenderStateType stencil : {kRsStencilFunc, kRsStencilRef, kRsStencilMask, kRsStencilWriteMask,
                                        kRsStencilFail, kRsStencilPass, kRsStencilZFail}) {
            // rfind with position 0 tests for a prefix only. The comma in the prefix closes the
            // number, so that looking for state 5 would not also hit a call for state 52.
            EXPECT_NE(text.rfind("set_render_state(" + std::to_string(stencil) + ",", 0), 0u) << text;
        }
    }

    // The argument of reset ends up in the multisample state: false gave 0 in the table above,
    // true gives 1 here.
    cache_.reset(true);
    EXPECT_EQ(render_state(kRsMultiSampleAntialias), 1u);
}

TEST_F(RenderStateCacheTest, SecondCommitSendsNothing) {
    cache_.reset(false);
    // Drops the calls made by the reset, leaving only those of the explicit commit.
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

// Three kinds of set must cost nothing: a value equal to the committed one, a matrix equal to the
// one on the device, and a repeat before the commit. Sampler 3 is set twice and sent once. The
// expected list also fixes the order within a commit: samplers, texture stages, render states,
// then transforms.
TEST_F(RenderStateCacheTest, CommitSendsOnlyWhatChanged) {
    cache_.reset(false);
    recorder().clear();
    cache_.set_render_state(kStateZFunc, kCmpAlways);
    cache_.set_render_state(kStateCullMode, kCullCcw);  // as it is
    cache_.set_sampler_state(3, kSampAddressU, kTaddressClamp);
    cache_.set_sampler_state(3, kSampAddressU, kTaddressClamp);
    cache_.set_texture_stage_state(1, kTssColorOp, kTopModulate);
    cache_.set_transform(kTransformWorld, GfxMatrix());  // as it is
    GfxMatrix view;
    // Row 3, column 2 is element 3 * 4 + 2 = 14 counted from zero, which is why the 5 is the
    // fifteenth number of the recorded matrix.
    view.m[3][2] = 5.0f;
    cache_.set_transform(kTransformView, view);
    cache_.set_clip_plane_enabled(true);
    cache_.commit();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "set_sampler_state(3, 1, 3)",
                          "set_texture_stage_state(1, 1, 4)",
                          "set_render_state(23, 8)",
                          "set_render_state(152, 1)",
                          "set_transform(2, [1 0 0 0 0 1 0 0 0 0 1 0 0 0 5 1])",
                      }));
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});

    // Enabling clip planes sent state 152 as 1 above; switching them off must send the 0 too, and
    // nothing else.
    cache_.set_clip_plane_enabled(false);
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{"set_render_state(152, 0)"});
}

TEST_F(RenderStateCacheTest, RefusedStatesAreSentAgainAtTheNextCommit) {
    cache_.reset(false);
    cache_.set_sampler_state(3, kSampAddressU, kTaddressClamp);
    cache_.set_texture_stage_state(1, kTssColorOp, kTopModulate);
    cache_.set_render_state(kStateZFunc, kCmpAlways);
    const std::vector<std::string> expected = {
        "set_sampler_state(3, 1, 3)",
        "set_texture_stage_state(1, 1, 4)",
        "set_render_state(23, 8)",
    };
    // Armed after the reset, whose own state calls would otherwise use up the three failures. The
    // recorder keeps refused calls too, so the first commit still shows all three attempts.
    gfx_environment().fail_next(GfxFailKind::kState, 3, kErrInvalidCall);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), expected);
    // A refused value must not be noted as committed. The cache stays at less-equal, like the
    // device, and that difference from the wanted value is what makes the next commit send it
    // again.
    EXPECT_EQ(cache_.committed_render_state(kStateZFunc), static_cast<uint32_t>(kCmpLessEqual));
    EXPECT_EQ(render_state(kRsZFunc), static_cast<uint32_t>(kCmpLessEqual));

    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(render_state(kRsZFunc), static_cast<uint32_t>(kCmpAlways));

    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

// While a vertex shader is bound, stage 2 sends its own number as the coordinate index instead of
// the 5 asked for, and 0 as the transform flags, though the flags are not set again here. The
// texcoord override brings back the 5 and the 2 with the shader still bound. The wanted values
// therefore have to survive in the cache while others are on the device.
TEST_F(RenderStateCacheTest, StagesSendTheirOwnCoordinatesWhileAShaderIsBound) {
    cache_.reset(false);
    cache_.set_texture_stage_state(2, kTssTexCoordIndex, 5);
    cache_.set_texture_stage_state(2, kTssTextureTransformFlags, kTtffCount2);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), (std::vector<std::string>{"set_texture_stage_state(2, 11, 5)",
                                                "set_texture_stage_state(2, 24, 2)"}));

    GfxRef<VertexShader> shader = make_vertex_shader();
    cache_.set_vertex_shader(shader.get());
    cache_.set_texture_stage_state(2, kTssTexCoordIndex, 5);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "set_vertex_shader(vertex_shader#" + std::to_string(shader->id()) + ")",
                          "set_texture_stage_state(2, 11, 2)", "set_texture_stage_state(2, 24, 0)"}));

    cache_.set_texcoord_override(true);
    cache_.set_texture_stage_state(2, kTssTexCoordIndex, 5);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), (std::vector<std::string>{"set_texture_stage_state(2, 11, 5)",
                                                "set_texture_stage_state(2, 24, 2)"}));
    // Unbinds the shader before the local reference to it is released at the end of the test,
    // because the cache outlives that reference.
    cache_.set_vertex_shader(nullptr);
    cache_.commit();
}

TEST_F(RenderStateCacheTest, InvalidateResendsEverythingKnown) {
    cache_.reset(false);
    // Forgets what the device holds but keeps what is wanted, so the next commit sends the states
    // even though none was changed. The samplers account for 16 * 10 = 160 calls and the stages
    // for 8 * 12 = 96.
    cache_.invalidate();
    recorder().clear();
    cache_.commit();
    // The opaque-white blend factor has the bits of "undetermined" and the
    // stencil states were never set: 37 of the 46 render states are known.
    EXPECT_EQ(count("set_render_state"), 37u);
    EXPECT_EQ(count("set_sampler_state"), 16u * 10u);
    EXPECT_EQ(count("set_texture_stage_state"), 8u * 12u);
    EXPECT_EQ(count("set_transform"), 0u);  // the identities are on the device already

    // Transforms are the exception, since an invalidated cache does not resend identities already
    // in place. Here the device holds a projection that is not the identity, so going back to the
    // identity must go out once, even after invalidate; the unchanged world and view matrices add
    // no calls.
    GfxMatrix projection;
    projection.m[0][0] = 2.0f;
    cache_.set_transform(kTransformProjection, projection);
    cache_.commit();
    cache_.invalidate();
    cache_.set_transform(kTransformProjection, GfxMatrix());
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(count("set_transform"), 1u);
}

// A light's switch depends on its parameters: as long as the device refuses set_light,
// light_enable must not be sent, yet the request to enable must not be lost. Each commit tries the
// light again. Once the type is valid, one commit sends the parameters and the waiting switch, and
// the one after it is silent.
TEST_F(RenderStateCacheTest, RefusedLightIsSentAgainAndItsSwitchWaits) {
    cache_.reset(false);
    Light light;
    light.type = static_cast<LightType>(9);  // the device refuses this light
    light.diffuse = {1, 0, 0, 1};
    cache_.set_light(2, light);
    cache_.enable_light(2, true);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(count("set_light"), 1u);
    EXPECT_EQ(count("light_enable"), 0u);

    recorder().clear();
    cache_.commit();
    EXPECT_EQ(count("set_light"), 1u);

    light.type = kLightPoint;
    cache_.set_light(2, light);
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(count("set_light"), 1u);
    EXPECT_EQ(recorder().texts("light_enable"), std::vector<std::string>{"light_enable(2, 1)"});
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(RenderStateCacheTest, PendingStreamGoesOutWithItsDeclaration) {
    VertexDeclarationTable declarations;
    ASSERT_TRUE(declarations.create_declarations(device_.get()));
    cache_.set_declarations(&declarations);
    cache_.reset(false);
    GpuBuffer vertices;
    // The 44 and the 18 come back in the expected calls, as the stride of the stream source and as
    // the entry looked up in the declaration table. The declaration goes out ahead of the stream,
    // and the indices last.
    ASSERT_TRUE(vertices.allocate_vertex_buffer(4, *device_, 44, 18, 0));
    GpuBuffer indices;
    ASSERT_TRUE(indices.allocate_index_buffer(6, *device_));
    ASSERT_TRUE(cache_.set_vertex_stream(vertices));
    ASSERT_TRUE(cache_.set_indices(indices));
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "set_vertex_declaration(vertex_declaration#" +
                              std::to_string(declarations.declaration(18)->id()) + ")",
                          "set_stream_source(0, vertex_buffer#" +
                              std::to_string(vertices.vertex_buffer()->id()) + ", 0, 44)",
                          "set_indices(index_buffer#" + std::to_string(indices.index_buffer()->id()) + ")",
                      }));
    recorder().clear();
    cache_.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(RenderStateCacheTest, WithoutADeviceNothingIsSent) {
    // A separate cache, since the one in the fixture already has a device. With none set, a commit
    // sends nothing and must not count the wanted value as committed.
    RenderStateCache cache;
    EXPECT_FALSE(cache.reset(false));
    cache.set_render_state(kStateZFunc, kCmpNever);
    recorder().clear();
    cache.commit();
    EXPECT_EQ(recorder().calls().size(), 0u);
    EXPECT_EQ(cache.committed_render_state(kStateZFunc), RenderStateCache::kUndetermined);
}

TEST_F(RenderStateCacheTest, BuffersNotAllocatedAreRefused) {
    RenderStateCache cache;
    GpuBuffer buffer;
    LogCapture log;
    EXPECT_FALSE(cache.set_vertex_stream(buffer));
    EXPECT_EQ(log.texts(), std::vector<std::string>{" DX Vertex stream not allocated"});
    // Both calls refuse the buffer, but only the vertex stream logs it: the log still has one line
    // after the index buffer is turned down.
    EXPECT_FALSE(cache.set_indices(buffer));
    EXPECT_EQ(log.texts().size(), 1u);
}
