/*
 * Applies pass states to a state cache and checks which render states, textures and shader
 * constants they ask for. Blend, depth, culling and alpha test have applied flags: apply sends a
 * group whose flag is clear and then normally sets it, so a changed field has no effect until its
 * flag is cleared. Fog is different and goes out on every apply. Texture stages have a flag each,
 * which stays clear until a device is there to bind on. Apart from the texture stages, the results
 * are read from the cache or the shader constants, without a device.
 */
#include "core/render/frame/pass_render_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/render/device/render_state_cache.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "support/gfx_device_fixture.h"

namespace {

// Float render states are stored as the raw bits of the float in a 32-bit value. Copying the bytes
// reads them back without the aliasing trouble of a pointer cast and without converting the
// number.
float as_float(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A pass state applied to a state cache without a device: what it asks for
// is read back from the cache's desired values.
class PassStateTest : public ::testing::Test {
protected:
    // The alpha settings are global and one test overwrites them, so they are put back after each
    // test to keep the tests independent of their order.
    void SetUp() override { saved_alpha_ = render_settings().alpha; }
    void TearDown() override { render_settings().alpha = saved_alpha_; }

    uint32_t state(CachedRenderState s) const { return cache.desired_render_state(s); }

    RenderStateCache cache;
    PassState pass;

private:
    AlphaSettings saved_alpha_;
};

TEST_F(PassStateTest, BlendModesSetTheirRowOfStates) {
    struct Case {
        int32_t mode;
        uint32_t z_write, blend_enable, source, dest;
    };
    const Case cases[] = {
        {0, 1, 0, platform::kBlendOne, platform::kBlendZero},
        {1, 0, 0, platform::kBlendOne, platform::kBlendZero},
        {3, 1, 1, platform::kBlendSrcAlpha, platform::kBlendInvSrcAlpha},
        {5, 0, 1, platform::kBlendZero, platform::kBlendInvSrcAlpha},
        {10, 0, 1, platform::kBlendSrcAlpha, platform::kBlendInvDestColor},
        {12, 1, 1, platform::kBlendInvSrcAlpha, platform::kBlendSrcAlpha},
        {14, 1, 1, platform::kBlendOne, platform::kBlendZero},
    };
    for (const Case& c : cases) {
        // A new cache and pass for each row: a state that this mode failed to set cannot be hidden
        // by the value an earlier row left behind.
        RenderStateCache fresh;
        PassState p;
        p.blend_mode = c.mode;
        p.apply(fresh, nullptr);
        EXPECT_EQ(fresh.desired_render_state(kStateZWriteEnable), c.z_write) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateAlphaBlendEnable), c.blend_enable) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateSrcBlend), c.source) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateDestBlend), c.dest) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateBlendOp), platform::kBlendOpAdd) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateSeparateAlphaBlendEnable), 0u) << c.mode;
        EXPECT_TRUE(p.blend_applied) << c.mode;
    }
}

TEST_F(PassStateTest, BlendModeSixLeavesThePreviousBlendInPlace) {
    // Mode 8 sets both factors to one, which differs from the opaque one and zero, so a keep mode
    // that fell back to opaque would be noticed.
    pass.blend_mode = 8;
    pass.apply(cache, nullptr);
    pass.blend_mode = PassState::kBlendKeep;
    pass.blend_applied = 0;
    // The other modes reset this state to 0. Setting it to 1 by hand shows that the keep mode
    // skips the whole group, not just the two factors, even with the applied flag cleared.
    cache.set_render_state(kStateSeparateAlphaBlendEnable, 1);
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateSrcBlend), platform::kBlendOne);
    EXPECT_EQ(state(kStateDestBlend), platform::kBlendOne);
    EXPECT_EQ(state(kStateSeparateAlphaBlendEnable), 1u);
}

TEST_F(PassStateTest, AppliedGroupsAreNotSentAgainUntilTheirFlagIsCleared) {
    pass.cull_mode = PassState::kCullClockwise;
    pass.depth_function = PassState::kDepthGreater;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateCullMode), platform::kCullCw);
    EXPECT_EQ(state(kStateZFunc), platform::kCmpGreater);

    // The flags are set from the first apply, so these new values stay in the pass and the cache
    // keeps clockwise and greater until the flags are cleared below.
    pass.cull_mode = PassState::kCullCounterClockwise;
    pass.depth_function = PassState::kDepthEqual;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateCullMode), platform::kCullCw);
    EXPECT_EQ(state(kStateZFunc), platform::kCmpGreater);

    pass.cull_applied = 0;
    pass.depth_applied = 0;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateCullMode), platform::kCullCcw);
    EXPECT_EQ(state(kStateZFunc), platform::kCmpEqual);
    EXPECT_TRUE(pass.fog_applied);
}

TEST_F(PassStateTest, DepthFunctionsOutsideTheTableChangeNothing) {
    for (int32_t function : {0, 8, -1}) {
        RenderStateCache fresh;
        PassState p;
        p.depth_function = function;
        p.apply(fresh, nullptr);
        EXPECT_EQ(fresh.desired_render_state(kStateZFunc), RenderStateCache::kUndetermined) << function;
        // The group counts as applied although nothing was sent, so a value without an entry is
        // not tried again on the next apply.
        EXPECT_TRUE(p.depth_applied);
    }
    pass.depth_function = PassState::kDepthLessEqual;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateZFunc), platform::kCmpLessEqual);
}

TEST_F(PassStateTest, AlphaTestReferencesComeFromTheSettingsTruncated) {
    render_settings().alpha = AlphaSettings();
    // The float setting is cut off to an integer reference: 1.9 becomes 1, where rounding would
    // give 2. The other two rows use the default settings.
    render_settings().alpha.alpha_smooth = 1.9f;
    struct Case {
        int32_t mode;
        uint32_t reference, function;
    };
    const Case cases[] = {
        {PassState::kAlphaSharp, 127, platform::kCmpGreaterEqual},
        {PassState::kAlphaSmooth, 1, platform::kCmpGreaterEqual},
        {PassState::kAlphaMask, 254, platform::kCmpLessEqual},
    };
    for (const Case& c : cases) {
        RenderStateCache fresh;
        PassState p;
        p.alpha_mode = c.mode;
        p.apply(fresh, nullptr);
        EXPECT_EQ(fresh.desired_render_state(kStateAlphaTestEnable), 1u) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateAlphaRef), c.reference) << c.mode;
        EXPECT_EQ(fresh.desired_render_state(kStateAlphaFunc), c.function) << c.mode;
    }
    pass.alpha_mode = PassState::kAlphaOff;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateAlphaTestEnable), 0u);
    // Switching the alpha test off sends the enable state alone; the reference was not touched and
    // is still undetermined.
    EXPECT_EQ(state(kStateAlphaRef), RenderStateCache::kUndetermined);
}

TEST_F(PassStateTest, SmoothAlphaOnAnOpaquePassBlendsAndResendsItsBlendNextTime) {
    pass.alpha_mode = PassState::kAlphaSmooth;
    pass.blend_mode = PassState::kBlendOpaque;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateAlphaBlendEnable), 1u);
    EXPECT_EQ(state(kStateSrcBlend), platform::kBlendSrcAlpha);
    EXPECT_EQ(state(kStateDestBlend), platform::kBlendInvSrcAlpha);
    EXPECT_EQ(state(kStateZWriteEnable), 1u);
    // The blend now in the cache is the smooth alpha's and not the pass's own opaque one. Leaving
    // the flag clear makes the next apply send the pass's blend again.
    EXPECT_FALSE(pass.blend_applied);

    // The pass turns sharp: its own opaque blend goes out again.
    pass.alpha_mode = PassState::kAlphaSharp;
    // Clearing the alpha flag is enough here. The blend flag is still clear from the apply above,
    // and without that the opaque pass would go on blending with the source alpha.
    pass.alpha_applied = 0;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateAlphaBlendEnable), 0u);
    EXPECT_EQ(state(kStateSrcBlend), platform::kBlendOne);
    EXPECT_EQ(state(kStateDestBlend), platform::kBlendZero);
    EXPECT_TRUE(pass.blend_applied);
}

TEST_F(PassStateTest, FogModesSetTheirStatesOnEveryApply) {
    pass.fog_color = {1.0f, 0.5f, 0.0f};
    pass.fog_mode = PassState::kFogLinear;
    pass.fog_start = 10.0f;
    pass.fog_end = 30.0f;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateFogEnable), 1u);
    EXPECT_EQ(state(kStateRangeFogEnable), 0u);
    EXPECT_EQ(state(kStateFogVertexMode), platform::kFogNone);
    EXPECT_EQ(state(kStateFogTableMode), platform::kFogLinear);
    EXPECT_EQ(as_float(state(kStateFogStart)), 10.0f);
    EXPECT_EQ(as_float(state(kStateFogEnd)), 30.0f);
    // The components are scaled by 255 and truncated: 1.0 gives FF, 0.5 gives 127.5 and so 7F, 0.0
    // gives 00. The top byte stays zero.
    EXPECT_EQ(state(kStateFogColor), 0x00FF7F00u);

    // Exponential fog takes its density from the start field.
    pass.fog_mode = PassState::kFogExp;
    pass.fog_start = 0.25f;
    // No flag is cleared before this apply or the following ones, and the new fog mode still
    // reaches the cache.
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateFogTableMode), platform::kFogExp);
    EXPECT_EQ(as_float(state(kStateFogDensity)), 0.25f);
    pass.fog_mode = PassState::kFogExp2;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateFogTableMode), platform::kFogExp2);

    pass.fog_mode = PassState::kFogOff;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateFogEnable), 0u);
}

TEST_F(PassStateTest, AdditiveBlendsFogTowardsBlack) {
    pass.fog_color = {1.0f, 1.0f, 1.0f};
    pass.fog_mode = PassState::kFogLinear;
    pass.fog_end = 1.0f;
    // An additive layer adds its colour to what is already drawn, so fading it to white would
    // brighten the picture with distance. Fading to black makes it vanish, and the shader constant
    // has to agree with the render state.
    for (int32_t mode : {4, 7, 8}) {
        pass.blend_mode = mode;
        pass.apply(cache, nullptr);
        EXPECT_EQ(state(kStateFogColor), 0u) << mode;
        EXPECT_FLOAT_EQ(pass.fog_constant_color().x, 0.0f) << mode;
    }
    pass.blend_mode = PassState::kBlendAlpha;
    pass.apply(cache, nullptr);
    EXPECT_EQ(state(kStateFogColor), 0x00FFFFFFu);
}

TEST_F(PassStateTest, FogBoundariesStayFinite) {
    struct Case {
        int32_t mode;
        float start, end;
        float a, b;
    };
    // For the linear pair x is end / (end - start) and y is 1 / (end - start): 10 and 30 give 30 /
    // 20 = 1.5 and 1 / 20 = 0.05, so x - y * distance is 1 at the start and 0 at the end. The row
    // with start -0.5 and end 0 gives 2 and 0, where the linear pair would give 0 and 2, so
    // kFogExp2 is worked out differently.
    const Case cases[] = {
        {PassState::kFogOff, 10, 30, 1, 0},
        {PassState::kFogLinear, 10, 30, 1.5f, 0.05f},
        // Exponential fog uses the linear pair, density or not.
        {PassState::kFogExp, 10, 30, 1.5f, 0.05f},
        {PassState::kFogExp2, -0.5f, 0, 2, 0},
        // A fog of no range or no density covers nothing.
        {PassState::kFogLinear, 20, 20, 1, 0},
        {PassState::kFogExp, 0, 0, 1, 0},
        {PassState::kFogExp2, 0, 5, 1, 0},
        {PassState::kFogExp2, 1e-30f, 5, 1, 0},
    };
    for (const Case& c : cases) {
        PassState p;
        p.fog_mode = c.mode;
        p.fog_start = c.start;
        p.fog_end = c.end;
        const Vector3 boundaries = p.fog_boundaries();
        EXPECT_TRUE(std::isfinite(boundaries.x) && std::isfinite(boundaries.y)) << c.mode << " " << c.start;
        EXPECT_FLOAT_EQ(boundaries.x, c.a) << c.mode << " " << c.start;
        EXPECT_FLOAT_EQ(boundaries.y, c.b) << c.mode << " " << c.start;
    }
}

TEST_F(PassStateTest, FogConstantsGoToTheCurrentShaders) {
    ShaderSet set;
    ShaderObject* vertex = set.vertex_shader(0);
    ShaderObject* pixel = set.pixel_shader(0);
    vertex->bind_constant("vFogBoundaries", platform::ParameterClass::vector,
                          platform::ParameterType::floating, 1, 3, platform::ConstantHandle::none);
    pixel->bind_constant("vColorFog", platform::ParameterClass::vector, platform::ParameterType::floating, 1,
                         0, platform::ConstantHandle::none);
    ASSERT_NE(vertex->constant(kVarFogBoundaries), nullptr);
    ASSERT_NE(pixel->constant(kVarColorFog), nullptr);
    // A recognisable w is stored beforehand, so that an apply which wrote all four components
    // would be caught below.
    pixel->constant(kVarColorFog)->set_xyzw(0, 0, 0, 0.75f);
    // The constants are written to whichever shaders are current in the set, so both must be
    // selected before apply.
    set.set_vertex_shader(0);
    set.set_pixel_shader(0);

    pass.fog_mode = PassState::kFogLinear;
    pass.fog_start = 10.0f;
    pass.fog_end = 30.0f;
    pass.fog_color = {0.25f, 0.5f, 1.0f};
    pass.apply(cache, &set);

    const auto* boundaries = dynamic_cast<VertexDataVector*>(vertex->constant(kVarFogBoundaries));
    const auto* color = dynamic_cast<VertexDataVector*>(pixel->constant(kVarColorFog));
    ASSERT_NE(boundaries, nullptr);
    ASSERT_NE(color, nullptr);
    EXPECT_FLOAT_EQ(boundaries->value().x, 1.5f);
    EXPECT_FLOAT_EQ(boundaries->value().y, 0.05f);
    EXPECT_FLOAT_EQ(boundaries->value().z, 0.0f);
    EXPECT_FLOAT_EQ(color->value().x, 0.25f);
    EXPECT_FLOAT_EQ(color->value().z, 1.0f);
    // Only x, y and z of the colour are set.
    EXPECT_FLOAT_EQ(color->value().w, 0.75f);
}

class PassStateTextureTest : public GfxDeviceTest {};

TEST_F(PassStateTextureTest, SetStagesAreBoundOnceOnTheDevice) {
    platform::GfxRef<platform::GfxDevice> device = make_device();
    ASSERT_TRUE(device);
    platform::GfxRef<platform::Texture> texture;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, platform::kFormatA8R8G8B8, platform::kPoolManaged, texture),
              platform::kOk);
    RenderStateCache cache;
    PassState pass;

    // Without a device nothing is bound and the stage waits.
    pass.set_texture(2, texture.get());
    pass.apply(cache, nullptr);
    EXPECT_FALSE(pass.texture_applied[2]);

    cache.set_device(device.get());
    // The texture is put on stage 5 behind the pass's back. Otherwise the stage would be empty
    // anyway and binding null could not be told from doing nothing.
    device->set_texture(5, texture.get());
    pass.set_texture(5, nullptr);
    // Drops the direct call above from the count. What remains is stage 2, which was waiting for
    // the device, and stage 5 with its null texture.
    recorder().clear();
    pass.apply(cache, nullptr);
    EXPECT_EQ(recorder().count("set_texture"), 2u);
    platform::GfxRef<platform::BaseTexture> bound;
    device->get_texture(2, bound);
    EXPECT_EQ(bound.get(), texture.get());
    // A stage set with no texture binds none.
    device->get_texture(5, bound);
    EXPECT_EQ(bound.get(), nullptr);

    recorder().clear();
    pass.apply(cache, nullptr);
    EXPECT_EQ(recorder().count("set_texture"), 0u);
}

}  // namespace
