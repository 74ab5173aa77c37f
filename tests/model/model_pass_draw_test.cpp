/*
 * Checks which shaders, pass states and shader constants the shader-driven model passes choose.
 * The fixture loads a shader package it has written, a test fills in a material and a pass
 * selection, and the pass function calls back into a recorder that notes the shader names and
 * states current at each draw. Constants are read after the call from the shaders still current,
 * so they belong to the last draw. The tests at the end need no shaders and cover the mirror check
 * and the cull values of one-sided and two-sided draws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/model_passes.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_variables.h"
#include "support/log_capture.h"
#include "support/shader_package_fixture.h"

namespace {

// Records the shaders and pass state each draw finds current.
class RecordingSteps : public ElementPassSteps {
public:
    struct Draw {
        std::string vertex;
        std::string pixel;
        int32_t blend_mode;
        int32_t alpha_mode;
        int32_t depth_function;
    };
    explicit RecordingSteps(ShaderSet& set) : set_(set) {}
    // Returns true so that the pass goes on to its draw, and keeps the light index it was given.
    bool set_constants(int32_t light) override {
        lights.push_back(light);
        return true;
    }
    // Copies the names and states at once, because a pass with several draws changes them before
    // the next one. Both a vertex and a pixel shader have to be current.
    bool draw() override {
        const PassState& state = set_.pass_state();
        draws.push_back({set_.current_vertex()->name().c_str(), set_.current_pixel()->name().c_str(),
                         state.blend_mode, state.alpha_mode, state.depth_function});
        return true;
    }
    std::vector<Draw> draws;
    std::vector<int32_t> lights;

private:
    ShaderSet& set_;
};

class ModelPassDrawTest : public ShaderPackageTest {
protected:
    // The set gets its state cache before it loads. Full alpha matters: with w at 0 the dynamic
    // and simple passes draw nothing, and the tests below would find no draws to check.
    void SetUp() override {
        ShaderPackageTest::SetUp();
        write_complete_package();
        set.set_state_cache(&cache_);
        ASSERT_TRUE(set.load());
        context.shaders = &set;
        context.cache = &cache_;
        material.colors[0].w = 1.0f;
        set.pass_state().blend_mode = PassState::kBlendOpaque;
    }

    const VertexDataVector* pixel_vector(int32_t variable) {
        return dynamic_cast<const VertexDataVector*>(set.current_pixel()->constant(variable));
    }

    LogCapture log;
    ShaderSet set;
    ModelPassContext context;
    X4Material material;
    PassMaterial selection;
};

// One call gives two draws: the plain shaders with opaque blending first, then the environment
// shaders blended additively on top. The null light and the index -1 stand for a pass without a
// light.
TEST_F(ModelPassDrawTest, EnvironmentWithBlendTwoDrawsPlainThenAdditiveEnvironment) {
    selection.envmap_kind = 1;
    selection.blend_mode = 2;
    selection.ambient_kind = 1;
    RecordingSteps steps(set);
    EXPECT_TRUE(draw_dynamic_pass(context, material, selection, nullptr, -1, 0, 0, steps));
    ASSERT_EQ(steps.draws.size(), 2u);
    EXPECT_EQ(steps.draws[0].vertex, "vs-dyn20-[B]");
    EXPECT_EQ(steps.draws[0].blend_mode, PassState::kBlendOpaque);
    EXPECT_EQ(steps.draws[0].depth_function, PassState::kDepthLessEqual);
    EXPECT_EQ(steps.draws[1].vertex, "vs-dyn20-VE");
    EXPECT_EQ(steps.draws[1].pixel, "ps-dyn20VE");
    EXPECT_EQ(steps.draws[1].blend_mode, kAdditiveBlendMode);
    // "vTT0" of the vertex shader is the plain texture transform.
    const auto* tt0 = dynamic_cast<const VertexDataVector*>(set.current_vertex()->constant(kVarTT0));
    ASSERT_NE(tt0, nullptr);
    EXPECT_EQ(tt0->value().x, 1.0f);
    EXPECT_EQ(tt0->value().z, 0.0f);
}

// The selection asks for ambient, but the pass number is 1 and not 0, so the shader name has the
// light part +P without the [B] of a first pass. The light's index 2 is handed to set_constants
// unchanged.
TEST_F(ModelPassDrawTest, LaterLightPassDrawsAdditivelyWithoutAmbient) {
    selection.ambient_kind = 1;
    const uint32_t light = PassLightFlags::kPoint;
    RecordingSteps steps(set);
    EXPECT_TRUE(draw_dynamic_pass(context, material, selection, &light, 2, 1, 0, steps));
    ASSERT_EQ(steps.draws.size(), 1u);
    EXPECT_EQ(steps.draws[0].vertex, "vs-dyn20-+P");
    EXPECT_EQ(steps.draws[0].blend_mode, kAdditiveBlendMode);
    EXPECT_EQ(steps.lights, std::vector<int32_t>{2});
    const VertexDataVector* shadow = pixel_vector(kVarShadowParams);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->value().z, 1.0f);
}

TEST_F(ModelPassDrawTest, DepthPassSelectsDepthOfFieldWithItsStates) {
    selection.dynamic_stream = 2;
    context.dof_near = 1.0f;
    context.dof_focus = 5.0f;
    context.dof_far = 9.0f;
    context.dof_scale = 3.0f;
    RecordingSteps steps(set);
    EXPECT_TRUE(draw_depth_pass(context, material, selection, steps));
    ASSERT_EQ(steps.draws.size(), 1u);
    EXPECT_EQ(steps.draws[0].vertex, "vs-dyn20-2-DoF");
    EXPECT_EQ(steps.draws[0].pixel, "ps-dyn20-DoF");
    EXPECT_EQ(steps.draws[0].blend_mode, kDepthPassBlendMode);
    EXPECT_EQ(steps.draws[0].alpha_mode, kDepthPassAlphaTest);
    const VertexDataVector* tt0 = pixel_vector(kVarTT0);
    ASSERT_NE(tt0, nullptr);
    // 0.25 is 1 / 4. The distance is 4 both from near to focus (5 - 1) and from focus to far (9 -
    // 5), so this check does not tell the two apart. The scale goes into w as it is.
    EXPECT_FLOAT_EQ(tt0->value().x, 0.25f);
    EXPECT_FLOAT_EQ(tt0->value().w, 3.0f);
    const VertexDataVector* tt1 = pixel_vector(kVarTT1);
    ASSERT_NE(tt1, nullptr);
    EXPECT_FLOAT_EQ(tt1->value().x, 127.0f / 255.0f);
}

// The dynamic and simple passes return false at alpha 0 before any draw. The kind 62 pass ignores
// alpha and draws with the plain shaders and an ambient of 1, so a material that has fallen back
// stays visible.
TEST_F(ModelPassDrawTest, ZeroAlphaDrawsNothingButTheFallbackPass) {
    material.colors[0].w = 0.0f;
    RecordingSteps steps(set);
    EXPECT_FALSE(draw_dynamic_pass(context, material, selection, nullptr, -1, 0, 0, steps));
    EXPECT_FALSE(draw_simple_pass(context, material, selection, -1, steps));
    EXPECT_TRUE(steps.draws.empty());
    EXPECT_TRUE(draw_kind62_pass(context, material, selection, -1, steps));
    ASSERT_EQ(steps.draws.size(), 1u);
    EXPECT_EQ(steps.draws[0].vertex, "vs-dyn20-[B]");
    const VertexDataVector* ambient = pixel_vector(kVarColorAmbient);
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(ambient->value().y, 1.0f);
}

TEST_F(ModelPassDrawTest, MissingShaderFallsTheMaterialBack) {
    // This set is not loaded, so the pass finds no shader in it. The context points to it for the
    // rest of the test.
    ShaderSet empty;
    context.shaders = &empty;
    material.params.type = 5;
    material.envmap_kind = 3;
    selection.envmap_kind = 3;
    RecordingSteps steps(empty);
    EXPECT_FALSE(draw_dynamic_pass(context, material, selection, nullptr, -1, 0, 0, steps));
    EXPECT_TRUE(steps.draws.empty());
    EXPECT_TRUE(log.contains("Failed material [5]: [AMBIENT=0][ENVMAP=3][SPEC=0][TERRAIN=0][NMAP=0]"));
    // The failure is stored in the material itself: its type changes from 5 to the fallback type,
    // and the next choice of a pass leads to kKind62 rather than to the same failing shader.
    EXPECT_EQ(material.params.type, X4Material::kFallbackType);
    EXPECT_EQ(choose_element_pass(material.params.type, 2, false), ElementPass::kKind62);
}

// Pass 0 with reflection and a light draws twice, first the [B] base without blending and then the
// light with blend mode 7. Without reflection there is a single [S] draw. The last case returns
// false although it has drawn, so the result does not say whether a draw took place.
TEST_F(ModelPassDrawTest, WaterPassesByReflectionKindAndPassNumber) {
    selection.shader_kind = 28;
    const uint32_t light = PassLightFlags::kPoint;
    const uint32_t attenuated = PassLightFlags::kPoint | PassLightFlags::kLmodeOn;
    struct Case {
        bool normal;
        bool reflection;
        const uint32_t* light;
        int32_t pass;
        bool result;
        std::vector<std::string> vertex;
        std::vector<int32_t> blend;
    };
    const Case cases[] = {
        {false, true, &light, 0, true, {"vs-water20-ocean-[B]", "vs-water20-ocean-+PS"}, {0, 7}},
        {false, false, nullptr, -1, true, {"vs-water20-ocean-[S]"}, {0}},
        // The normal-water family always draws its light as directional.
        {true, true, &attenuated, 1, true, {"vs-waternorm20-ocean-+D+A"}, {7}},
        {true, false, nullptr, 0, false, {"vs-waternorm20-ocean-[S]"}, {0}},
    };
    for (const Case& c : cases) {
        // The pass state lives in the shader set and carries over between calls, so it is put back
        // before each case; otherwise the blend mode 7 of one case could show up in the next.
        set.pass_state().blend_mode = PassState::kBlendOpaque;
        RecordingSteps steps(set);
        EXPECT_EQ(
            draw_water_pass(context, material, selection, c.normal, c.reflection, c.light, 0, c.pass, steps),
            c.result);
        std::vector<std::string> vertex;
        std::vector<int32_t> blend;
        for (const RecordingSteps::Draw& d : steps.draws) {
            vertex.push_back(d.vertex);
            blend.push_back(d.blend_mode);
        }
        EXPECT_EQ(vertex, c.vertex) << c.normal << " " << c.pass;
        EXPECT_EQ(blend, c.blend) << c.normal << " " << c.pass;
    }
}

// Both draw calls get the same arguments except the pass kind. The refusal therefore follows from
// what choose_element_pass returns when its last argument is true. Shader kind 26 leads to the
// lake shaders, where 28 in the test above leads to the ocean ones.
TEST_F(ModelPassDrawTest, ReflectionDrawSkipsWater) {
    selection.shader_kind = 26;
    RecordingSteps steps(set);
    const ElementPass kind = choose_element_pass(selection.shader_kind, 2, true);
    EXPECT_FALSE(draw_element_pass(context, kind, material, selection, true, nullptr, -1, -1, 0, steps));
    EXPECT_TRUE(steps.draws.empty());
    EXPECT_TRUE(draw_element_pass(context, choose_element_pass(26, 2, false), material, selection, true,
                                  nullptr, -1, -1, 0, steps));
    ASSERT_EQ(steps.draws.size(), 1u);
    EXPECT_EQ(steps.draws[0].vertex, "vs-water20-lake-[B]");
}

TEST_F(ModelPassDrawTest, MeshConstantsReachTheCurrentShaders) {
    set.set_shaders(set.dynamic20());
    ASSERT_NE(set.current_vertex(), nullptr);
    MeshConstants mesh;
    mesh.world.x_axis = {2.0f, 0.0f, 0.0f};
    mesh.world.y_axis = {0.0f, 2.0f, 0.0f};
    mesh.world.z_axis = {0.0f, 0.0f, 2.0f};
    mesh.world.position = {10.0f, 20.0f, 30.0f};
    mesh.color_offset = {0.25f, 0.0f, 0.0f, 0.0f};
    mesh.opacity = 0.5f;
    const Vector3 eye = {12.0f, 20.0f, 30.0f};
    // The constants hold pointers to eye, bones and palette, which are locals here and have to
    // stay alive until set_mesh_constants has run.
    mesh.eye = &eye;
    DynamicArray<X4MeshBone> bones;
    DynamicArray<Matrix4x3> palette;
    ASSERT_TRUE(bones.resize_exact(2));
    ASSERT_TRUE(palette.resize_exact(2));
    bones[0].word = 2;  // slot 1
    bones[1].word = 6;  // slot 5: past the shader's two matrices
    palette[0] = mesh.world;
    palette[1] = mesh.world;
    mesh.bones = &bones;
    mesh.palette = &palette;
    material.colors[0] = {0.5f, 0.5f, 0.5f, 0.8f};
    material.colors[4] = {0.1f, 0.2f, 0.3f, 0.4f};

    // The expected numbers follow from the inputs. The eye minus the position is (2, 0, 0), and
    // divided by the scale of 2 it is (1, 0, 0) in object space. Ambient red is 0.5 plus the
    // offset 0.25, or 0.75, and its alpha is 0.8 times the opacity 0.5, or 0.4. The main colour
    // takes neither the offset nor the opacity.
    set_mesh_constants(set, material, mesh, false);
    ShaderObject* vertex = set.current_vertex();
    const auto* world = dynamic_cast<const VertexDataMatrix*>(vertex->constant(kVarWorld));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->value().m[0][0], 2.0f);
    EXPECT_EQ(world->value().m[3][1], 20.0f);
    // The 4x3 world matrix is widened to 4x4 with a last column of 0, 0, 0, 1.
    EXPECT_EQ(world->value().m[3][3], 1.0f);
    EXPECT_EQ(world->value().m[0][3], 0.0f);
    ASSERT_NE(vertex->constant(kVarWorldViewProjection), nullptr);
    const auto* eye_constant = dynamic_cast<const VertexDataVector*>(vertex->constant(kVarObjectSpaceEyePos));
    ASSERT_NE(eye_constant, nullptr);
    EXPECT_FLOAT_EQ(eye_constant->value().x, 1.0f);
    EXPECT_FLOAT_EQ(eye_constant->value().y, 0.0f);
    const auto* bone_constant = dynamic_cast<const VertexDataMatrixArray*>(vertex->constant(kVarBones));
    ASSERT_NE(bone_constant, nullptr);
    // The count stays at the shader's two matrices although one bone names slot 5. Slot 1 holds
    // the first bone's matrix, whose z translation is 30.
    EXPECT_EQ(bone_constant->count(), 2);
    EXPECT_EQ(bone_constant->value(1).m[3][2], 30.0f);

    const VertexDataVector* ambient = pixel_vector(kVarColorAmbient);
    ASSERT_NE(ambient, nullptr);
    EXPECT_FLOAT_EQ(ambient->value().x, 0.75f);
    EXPECT_FLOAT_EQ(ambient->value().y, 0.5f);
    EXPECT_FLOAT_EQ(ambient->value().w, 0.4f);
    EXPECT_FLOAT_EQ(pixel_vector(kVarColorMain)->value().z, 0.3f);
}

// Each colour constant of a pass without light takes its own row of the
// material: the rows a light set fills with its ambient, diffuse, specular,
// environment, main and global colours.
TEST_F(ModelPassDrawTest, MaterialColourRowsReachTheirPixelConstants) {
    set.set_shaders(set.dynamic20());
    ASSERT_NE(set.current_pixel(), nullptr);
    for (int32_t row = 0; row < 6; ++row) {
        // No two rows share a value, and x and z differ within a row: diffuse, from row 1, is 0.2,
        // 0.21, 0.22. A constant filled from the wrong row or component would therefore fail.
        const float v = 0.1f * static_cast<float>(row + 1);
        material.colors[row] = {v, v + 0.01f, v + 0.02f, 1.0f};
    }
    MeshConstants mesh;
    set_mesh_constants(set, material, mesh, false);
    const struct {
        const char* name;
        int32_t variable;
        int32_t row;
    } cases[] = {
        {"diffuse", kVarColorDiffuse, 1},         {"specular", kVarColorSpecular, 2},
        {"environment", kVarColorEnvironment, 3}, {"main", kVarColorMain, 4},
        {"global", kVarColorGlobal, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VertexDataVector* constant = pixel_vector(c.variable);
        ASSERT_NE(constant, nullptr);
        EXPECT_FLOAT_EQ(constant->value().x, material.colors[c.row].x);
        EXPECT_FLOAT_EQ(constant->value().z, material.colors[c.row].z);
    }
}

// The sign of the determinant decides, not the number of negative entries. One negated axis gives
// -1 and mirrors, two give +1 and do not, and swapping x and y with a z scale of 3 gives -3 and
// mirrors without any negative entry.
TEST(ModelPassMirror, NegativeDeterminantMirrors) {
    struct Case {
        Vector3 x;
        Vector3 y;
        Vector3 z;
        bool mirrored;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false},
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, false},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 3}, true},
    };
    for (const Case& c : cases) {
        Matrix4x3 m{};
        m.x_axis = c.x;
        m.y_axis = c.y;
        m.z_axis = c.z;
        EXPECT_EQ(world_mirrored(m), c.mirrored) << c.x.x << " " << c.y.x << " " << c.z.z;
    }
}

// Counts draws and the cull mode each one finds.
class CullRecorder : public CulledMeshDraw {
public:
    // Holds the state by reference, so each draw sees the value that draw_cull_passes has just
    // written.
    explicit CullRecorder(const PassState& state) : state_(state) {}
    bool draw_mesh() override {
        culls.push_back(state_.cull_mode);
        applied.push_back(state_.cull_applied);
        return result;
    }
    std::vector<int32_t> culls;
    std::vector<uint8_t> applied;
    bool result = true;

private:
    const PassState& state_;
};

// Kind 2 draws once with each cull value, and mirroring swaps their order. Kind 0 draws once with
// 2, or with 1 when mirrored, and kind 1 uses 0 even when mirrored. With no_state set there is one
// draw, and the state keeps its 5, a value none of the other cases writes.
TEST(ModelPassCull, TwoSidedMeshesDrawTwiceWithBothCullValues) {
    struct Case {
        int32_t kind;
        bool mirrored;
        bool no_state;
        std::vector<int32_t> culls;
    };
    const Case cases[] = {
        {2, false, false, {1, 2}}, {2, true, false, {2, 1}}, {0, false, false, {2}},
        {0, true, false, {1}},     {1, true, false, {0}},    {2, false, true, {5}},
    };
    for (const Case& c : cases) {
        PassState state;
        state.cull_mode = 5;
        CullRecorder mesh(state);
        EXPECT_TRUE(draw_cull_passes(state, c.kind, c.mirrored, c.no_state, mesh));
        EXPECT_EQ(mesh.culls, c.culls) << c.kind << " " << c.mirrored << " " << c.no_state;
    }
    PassState state;
    CullRecorder failing(state);
    failing.result = false;
    EXPECT_FALSE(draw_cull_passes(state, 2, false, false, failing));
    // A failed first draw does not stop the second; the failure shows in the returned value.
    EXPECT_EQ(failing.culls.size(), 2u);
}

// A cull value that changes goes out with the next apply, even after a draw
// (the sky's) has had its own applied; one that stays is not sent again.
TEST(ModelPassCull, ChangedCullValueIsSentAgain) {
    struct Case {
        int32_t before;
        int32_t kind;
        std::vector<uint8_t> applied;
    } cases[] = {
        {PassState::kCullNone, 0, {0}},
        {PassState::kCullCounterClockwise, 0, {1}},
        {PassState::kCullNone, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.kind);
        PassState state;
        state.cull_mode = c.before;
        state.cull_applied = 1;
        CullRecorder mesh(state);
        EXPECT_TRUE(draw_cull_passes(state, c.kind, false, false, mesh));
        EXPECT_EQ(mesh.applied, c.applied);
    }
}

}  // namespace
