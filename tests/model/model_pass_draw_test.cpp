#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/model_passes.h"
#include "core/model/x4_material.h"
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
    bool set_constants(int32_t light) override {
        lights.push_back(light);
        return true;
    }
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
    EXPECT_FLOAT_EQ(tt0->value().x, 0.25f);
    EXPECT_FLOAT_EQ(tt0->value().w, 3.0f);
    const VertexDataVector* tt1 = pixel_vector(kVarTT1);
    ASSERT_NE(tt1, nullptr);
    EXPECT_FLOAT_EQ(tt1->value().x, 127.0f / 255.0f);
}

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
    ShaderSet empty;
    context.shaders = &empty;
    material.params.type = 5;
    material.envmap_kind = 3;
    selection.envmap_kind = 3;
    RecordingSteps steps(empty);
    EXPECT_FALSE(draw_dynamic_pass(context, material, selection, nullptr, -1, 0, 0, steps));
    EXPECT_TRUE(steps.draws.empty());
    EXPECT_TRUE(log.contains("Failed material [5]: [AMBIENT=0][ENVMAP=3][SPEC=0][TERRAIN=0][NMAP=0]"));
    EXPECT_EQ(material.params.type, X4Material::kFallbackType);
    EXPECT_EQ(choose_element_pass(material.params.type, 2, false), ElementPass::kKind62);
}

}  // namespace
