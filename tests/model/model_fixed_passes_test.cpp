/*
 * Checks the draws that bypass the regular material passes: fixed-function drawing and its lights,
 * the rain occluder, the shadow casters and the binding of water textures. A fixture test sets the
 * shader set, pass state or state cache to values the call has to change, runs one pass function,
 * and compares the recorded draw calls and the state read back. States go from the pass function
 * into the cache and reach the device on commit, so the read helpers commit first. Two tests do
 * without the fixture: the one on the packed texture factor and the one on the order of the shadow
 * caster list.
 */
#include "core/model/model_fixed_passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/proc_render_target.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"
#include "core/scene/x4_light.h"
#include "shader_package/shader_package.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/texture_doubles.h"

namespace {

// The packed word is alpha FF followed by red, green and blue. Each channel is the mean of the two
// colours, times 255 with the fraction dropped: the first case's red is (0.2 + 0.4) / 2 = 0.3, so
// 76.5 becomes 4C, and the second's green is 0.5, so 127.5 becomes 7F. A mean of 2 packs as FF and
// a mean of -1 as 00. Both w values are 0 here, yet alpha stays FF.
TEST(FfpTextureFactor, PacksTheMeanOfMainAndGlobalHeldToOne) {
    struct Case {
        Vector4 main;
        Vector4 global;
        uint32_t packed;
    };
    const Case cases[] = {
        {{0.2f, 0.4f, 0.6f, 0.0f}, {0.4f, 0.4f, 0.6f, 0.0f}, 0xFF4C6699u},
        {{3.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 0xFFFF7F00u},
        {{-2.0f, 0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 4.0f, 0.0f}, 0xFF0000FFu},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0xFF000000u},
    };
    for (const Case& c : cases) {
        X4Material material;
        material.colors[4] = c.main;
        material.colors[5] = c.global;
        EXPECT_EQ(ffp_texture_factor(material), c.packed) << std::hex << c.packed;
    }
}

// The render core drawing on the recording device with its shaders loaded
// from a synthetic package, and models of a one-element record whose LOD 0
// mesh has two sub-meshes, each with an opaque material of full alpha.
class FixedPassTest : public MeshRuntimeTest {
protected:
    static constexpr int32_t kPlainFormat = 4;  // position, normal, uv0

    // The order matters: the executable folder is set and the package written before the shader
    // set loads, and the set has its state cache by then. The context borrows its pointers from
    // the core, so it is filled after the base set-up.
    void SetUp() override {
        MeshRuntimeTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        write_file("shaders.0050", package_with_model_rain_shader());
        shaders().set_state_cache(&core().state_cache());
        ASSERT_TRUE(shaders().load());
        context.shaders = &shaders();
        context.cache = &core().state_cache();
        context.lights = &core().light_state();
        context.bind = core().texture_bind_context();
        // As the running game's reset does: every known value goes to the device.
        core().state_cache().invalidate();

        auto built = std::make_unique<X4ModelDefault>();
        ASSERT_TRUE(built->elements.resize_exact(1));
        built->elements[0].name = "body";
        std::vector<std::unique_ptr<X4MeshStream>> streams;
        streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
        // One quad of two triangles. Sub-mesh 0 takes indices 0, 1, 2 and sub-mesh 1 takes 0, 2,
        // 3, both from stream 0. The draws expected in the tests follow from this: 3 vertices from
        // index 0 and 4 vertices from index 3, one triangle each.
        fill_mesh(built->elements[0].lods[0], std::move(streams), {0, 1, 2, 0, 2, 3},
                  {{0, 3, 0, 3}, {0, 4, 3, 3}});
        matrix4x3_init_diagonal(built->elements[0].lods[0].pivot_transform, 1);
        // Taken before the move below, which hands ownership to the record and leaves built empty.
        // From then on data is a borrowed pointer into the record.
        data = built.get();
        record.entry.data = std::move(built);
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
        // Drops what the set-up sent to the device, so that a test's recorded calls begin with its
        // own.
        recorder().clear();
    }
    // The models go first, while everything the base fixture provides still stands.
    void TearDown() override {
        models.clear();
        MeshRuntimeTest::TearDown();
    }

    ShaderSet& shaders() { return *core().shader_set(); }
    X4Mesh& lod_mesh() { return data->elements[0].lods[0]; }

    // Adds a model with the flags for being shown, in view and ready set, so that a test can
    // switch one condition off and watch the draw vanish. The returned reference stays valid when
    // further models are added: the vector holds pointers, and its growth does not move the
    // models.
    Model& make_model(const char* name, const Vector3& position) {
        models.push_back(std::make_unique<Model>(record, scene, name));
        Model& model = *models.back();
        model.create_elements();
        matrix4x3_init_diagonal(model.world_matrix, 1);
        model.world_matrix.position = position;
        model.flags |= Model::kShown;
        for (ModelElement& element : model.elements) {
            element.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
            element.current_lod = 0;
            element.shadow_caster = 1;
            ElementLod& lod = element.lods[0];
            // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this
            // function has to return a reference.
            EXPECT_TRUE(lod.meshes.resize_exact(2));
            for (ElementMesh& mesh : lod.meshes) {
                new (&mesh) ElementMesh();  // made in place, as a push makes them
                mesh.material = std::make_unique<X4Material>();
                // The w of row 0 is the material's alpha. At 0 the fixed-function draw leaves the
                // mesh out, so it starts at 1.
                mesh.material->colors[0].w = 1.0f;
            }
        }
        return model;
    }
    ModelElement& element_of(Model& model) { return model.elements[0]; }
    X4Material& material_of(Model& model, int32_t mesh) {
        return *model.elements[0].lods[0].meshes[mesh].material;
    }

    // What the device holds after the cache's commit.
    uint32_t device_state(platform::RenderStateType state) {
        // What is written to the cache waits there until a commit. Without this one the read would
        // give the device's earlier value; the same holds for the two helpers below.
        core().state_cache().commit();
        uint32_t value = 0;
        EXPECT_EQ(device().device()->get_render_state(state, value), platform::kOk);
        return value;
    }
    uint32_t device_stage(uint32_t stage, platform::TextureStageStateType type) {
        core().state_cache().commit();
        uint32_t value = 0;
        EXPECT_EQ(device().device()->get_texture_stage_state(stage, type, value), platform::kOk);
        return value;
    }
    bool device_light_enabled(uint32_t slot) {
        core().state_cache().commit();
        bool enabled = false;
        EXPECT_EQ(device().device()->get_light_enable(slot, enabled), platform::kOk);
        return enabled;
    }
    // Needs a current pixel shader. The result is null when that shader lacks the constant or
    // holds it as another type, so test it before reading.
    const VertexDataVector* pixel_vector(int32_t variable) {
        return dynamic_cast<const VertexDataVector*>(shaders().current_pixel()->constant(variable));
    }

    // Each scoped instance points at the member declared just above it. Members are destroyed in
    // reverse order, so the instance goes before the object it names; keep these declarations in
    // this order.
    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    ModelPassContext context;
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    Scene scene{"room"};
    X4ModelDefault* data = nullptr;
    std::vector<std::unique_ptr<Model>> models;
};

// The call is given the first sub-mesh's material but draws the whole LOD: both sub-meshes go out
// with that one material. Colour rows 4 and 5 hold the same colours as the first case of the
// factor test, which gives the same 0xFF4C6699.
TEST_F(FixedPassTest, FixedFunctionDrawUsesNoShadersTheFactorAndTheFourStages) {
    Model& model = make_model("crate_a", {0, 0, 0});
    X4Material& material = material_of(model, 0);
    material.colors[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    material.colors[5] = {0.4f, 0.4f, 0.6f, 1.0f};
    // Shaders are made current first, so the null checks after the draw show that the draw itself
    // removed them, from the shader set as well as from the cache.
    shaders().set_vertex_shader(2);
    shaders().set_pixel_shader(2);

    ElementMesh& first = element_of(model).lods[0].meshes[0];
    EXPECT_TRUE(draw_element_fixed_function(context, lod_mesh(), first, element_of(model)));

    EXPECT_EQ(shaders().current_vertex(), nullptr);
    EXPECT_EQ(shaders().current_pixel(), nullptr);
    EXPECT_EQ(core().state_cache().vertex_shader(), nullptr);
    EXPECT_EQ(core().state_cache().pixel_shader(), nullptr);
    EXPECT_EQ(draws(), (std::vector<std::string>{draw_call(3, 0, 1), draw_call(4, 3, 1)}));
    EXPECT_EQ(device_state(platform::kRsTextureFactor), 0xFF4C6699u);
    EXPECT_EQ(device_state(platform::kRsAmbient), 0u);
    EXPECT_EQ(device_state(platform::kRsColorVertex), 0u);
    EXPECT_EQ(device_state(platform::kRsFillMode), static_cast<uint32_t>(platform::kFillSolid));

    using namespace platform;
    struct Stage {
        uint32_t color_op, color_arg1, color_arg2, alpha_op, alpha_arg1, coordinates, result;
    };
    // Stage 0 multiplies its texture by the factor and keeps the product in the temp register,
    // stage 1 adds its texture to the diffuse colour, stage 2 multiplies the two results and
    // doubles them, and stage 3 ends the chain. The colour is thus 2 * (texture 0 * factor) *
    // (texture 1 + diffuse). Alpha starts from texture 0 and is carried over from temp by stage 1.
    // Coordinate index 1 means the second set.
    const Stage stages[] = {
        {kTopModulate, kTaTexture, kTaTFactor, kTopModulate, kTaTexture, 1, kTaTemp},
        {kTopAdd, kTaTexture, kTaDiffuse, kTopSelectArg1, kTaTemp, 1, kTaCurrent},
        {kTopModulate2x, kTaCurrent, kTaTemp, kTopDisable, kTaCurrent, 0, kTaCurrent},
        {kTopDisable, kTaCurrent, kTaCurrent, kTopDisable, kTaCurrent, 0, kTaCurrent},
    };
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(device_stage(s, kTssColorOp), stages[s].color_op);
        EXPECT_EQ(device_stage(s, kTssColorArg1), stages[s].color_arg1);
        EXPECT_EQ(device_stage(s, kTssColorArg2), stages[s].color_arg2);
        EXPECT_EQ(device_stage(s, kTssAlphaOp), stages[s].alpha_op);
        // A disabled alpha operation ignores its arguments, so the table's value for such a stage
        // is a filler and is not compared.
        if (stages[s].alpha_op != kTopDisable) {
            EXPECT_EQ(device_stage(s, kTssAlphaArg1), stages[s].alpha_arg1);
        }
        EXPECT_EQ(device_stage(s, kTssTexCoordIndex), stages[s].coordinates);
        EXPECT_EQ(device_stage(s, kTssResultArg), stages[s].result);
        EXPECT_EQ(device_stage(s, kTssTextureTransformFlags), static_cast<uint32_t>(kTtffDisable));
    }

    // A fully transparent material is not drawn.
    recorder().clear();
    // This is the same material object that first points to, so the change reaches the next call.
    material.colors[0].w = 0.0f;
    EXPECT_FALSE(draw_element_fixed_function(context, lod_mesh(), first, element_of(model)));
    EXPECT_TRUE(draws().empty());
}

TEST_F(FixedPassTest, SingleMeshElementDrawsEachStreamRunOnceWithTheFirstInstancesState) {
    Model& model = make_model("crate_a", {0, 0, 0});
    // Rows 4 and 5 of sub-mesh 0 average to white, so the factor has to be FFFFFFFF. The black
    // main colour of sub-mesh 1 sets the two materials apart.
    material_of(model, 0).colors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    material_of(model, 0).colors[5] = {1.0f, 1.0f, 1.0f, 1.0f};
    material_of(model, 1).colors[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // The two index ranges follow each other in one stream, so they merge into a single call: 4
    // vertices, start index 0, 6 indices or two triangles.
    EXPECT_TRUE(draw_single_mesh_element(context, element_of(model), lod_mesh()));

    // Both sub-meshes share stream 0: code -1 draws its run, code -2 names no stream.
    EXPECT_EQ(draws(), (std::vector<std::string>{draw_call(4, 0, 2)}));
    EXPECT_EQ(device_state(platform::kRsTextureFactor), 0xFFFFFFFFu);
}

// Lights that fill the slots they are given, except those told to fail.
class FakeFfpLights : public FfpLightList {
public:
    FakeFfpLights(int32_t count, std::vector<int32_t> failing)
        : count_(count), failing_(std::move(failing)) {}
    int32_t count() const override { return count_; }
    // A failing light leaves its slot untouched and is not recorded, so applied shows whether the
    // caller offers the same slot to the next light.
    bool apply(int32_t i, int32_t slot, RenderStateCache& cache) override {
        for (int32_t f : failing_)
            if (f == i) return false;
        platform::Light light;
        light.diffuse.r = static_cast<float>(i);
        cache.set_light(slot, light);
        cache.enable_light(slot, true);
        applied.push_back({i, slot});
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> applied;

private:
    int32_t count_;
    std::vector<int32_t> failing_;
};

// The limit counts filled slots, not lights tried. With 4 lights, a limit of 2 and light 1
// failing, light 0 takes slot 0, light 1 is refused, light 2 takes slot 1, and light 3 is not
// applied because the limit is reached. A limit of 20 with 10 lights ends at the eight slots, and
// a limit of -1 fills none.
TEST_F(FixedPassTest, FfpLightsStopAtTheSettingAndTheEightSlotsAndSwitchTheRestOff) {
    struct Case {
        int32_t lights;
        int32_t limit;
        std::vector<int32_t> failing;
        std::vector<std::pair<int32_t, int32_t>> applied;  // light, slot
    };
    const Case cases[] = {
        {3, 4, {}, {{0, 0}, {1, 1}, {2, 2}}},
        {6, 2, {}, {{0, 0}, {1, 1}}},
        {4, 2, {1}, {{0, 0}, {2, 1}}},
        {10, 20, {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {3, -1, {}, {}},
        {0, 4, {}, {}},
    };
    RenderStateCache& cache = core().state_cache();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lights << " lights, limit " << c.limit);
        // Every slot starts enabled, so a slot found off afterwards was switched off by the call.
        for (int32_t slot = 0; slot < RenderStateCache::kLightCount; ++slot) {
            cache.set_light(slot, platform::Light());
            cache.enable_light(slot, true);
        }
        // 7 is neither of the expected results, so the call has to write lighting in each case, be
        // it on or off.
        cache.set_render_state(kStateLighting, 7);
        FakeFfpLights lights(c.lights, c.failing);

        EXPECT_EQ(set_ffp_lights(cache, lights, c.limit), static_cast<int32_t>(c.applied.size()));

        EXPECT_EQ(lights.applied, c.applied);
        // Slots fill from 0 without gaps: slot n is on exactly when n is below the number of
        // applied lights.
        for (int32_t slot = 0; slot < RenderStateCache::kLightCount; ++slot)
            EXPECT_EQ(device_light_enabled(slot), slot < static_cast<int32_t>(c.applied.size())) << slot;
        EXPECT_EQ(device_state(platform::kRsLighting), c.applied.empty() ? 0u : 1u);
    }
}

TEST_F(FixedPassTest, AnElementWithoutLightsDrawsUnlitWithTheDefaultMaterial) {
    Model& model = make_model("crate_a", {2, 0, 0});
    // The element has no lights, so lighting and one slot are switched on beforehand; the call has
    // to switch both off itself.
    core().state_cache().set_render_state(kStateLighting, 1);
    core().state_cache().set_light(3, platform::Light());
    core().state_cache().enable_light(3, true);

    EXPECT_TRUE(set_element_ffp_constants(context, element_of(model), element_of(model).lods[0].meshes[0]));

    EXPECT_EQ(device_state(platform::kRsLighting), 0u);
    EXPECT_FALSE(device_light_enabled(3));
    platform::Material material;
    // This read and the transform below go straight to the device without a commit of their own.
    // The two checks above have already committed the cache.
    ASSERT_EQ(device().device()->get_material(material), platform::kOk);
    EXPECT_EQ(material.ambient.r, 1.0f);
    EXPECT_EQ(material.diffuse.g, 1.0f);
    // The world transform is the element's placement.
    platform::GfxMatrix world;
    ASSERT_EQ(device().device()->get_transform(platform::kTransformWorld, world), platform::kOk);
    // The translation sits in row 3 of the matrix, so the model's x of 2 appears at m[3][0].
    EXPECT_EQ(world.m[3][0], 2.0f);
    EXPECT_EQ(world.m[0][0], 1.0f);
}

// The four lamps stand at x = 0 to 3, so the position in a slot tells which lamp filled it. Lamp 0
// is black and lamp 2 is hidden, which leaves lamps 1 and 3. A setting of 4 puts them in slots 0
// and 1, a setting of 1 keeps lamp 1 alone, and 0 leaves the element unlit. A skipped lamp uses up
// neither a slot nor a part of the setting.
TEST_F(FixedPassTest, ElementLightsFillSlotsUpToTheSettingSkippingLightsThatAreOffOrExcluded) {
    // Declared before the lamps made from it, and so destroyed after them.
    X4LightData lamp_record{"hall.lamp"};
    lamp_record.entry.data = X4Light::create(X4Light::kPoint);
    lamp_record.entry.flags |= kResourceHeaderLoaded;
    std::vector<std::unique_ptr<Light>> lamps;
    Model& model = make_model("crate_a", {0, 0, 0});
    for (int32_t i = 0; i < 4; ++i) {
        lamps.emplace_back(Light::create(&lamp_record, nullptr, ("lamp" + std::to_string(i)).c_str(), false));
        lamps.back()->flags |= Light::kOn;
        lamps.back()->world.position = {static_cast<float>(i), 0.0f, 0.0f};
        // The element stores the lamp's handle as an integer and does not own the lamp; the lamps
        // vector keeps it alive.
        ASSERT_TRUE(
            element_of(model).lights.append(static_cast<int32_t>(ObjectHandle(lamps.back().get()).value)));
    }
    lamps[0]->flags |= Light::kBlack;  // excluded
    lamps[2]->flags &= ~Light::kShown;
    RenderStateCache& cache = core().state_cache();
    // The setting does not belong to the fixture, so its old value is put back once the cases are
    // done.
    const int32_t saved_limit = model_settings().model.max_ffp_model_lights;

    struct Case {
        int32_t setting;
        std::vector<float> slot_positions;  // the x of the light in each enabled slot
    };
    const Case cases[] = {{4, {1.0f, 3.0f}}, {1, {1.0f}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        model_settings().model.max_ffp_model_lights = c.setting;
        for (int32_t slot = 0; slot < RenderStateCache::kLightCount; ++slot) {
            cache.set_light(slot, platform::Light());
            cache.enable_light(slot, true);
        }
        EXPECT_TRUE(
            set_element_ffp_constants(context, element_of(model), element_of(model).lods[0].meshes[0]));
        for (int32_t slot = 0; slot < RenderStateCache::kLightCount; ++slot) {
            const bool used = slot < static_cast<int32_t>(c.slot_positions.size());
            EXPECT_EQ(device_light_enabled(slot), used) << slot;
            if (!used) continue;
            platform::Light light;
            ASSERT_EQ(device().device()->get_light(slot, light), platform::kOk);
            EXPECT_EQ(light.position.x, c.slot_positions[slot]) << slot;
        }
        EXPECT_EQ(device_state(platform::kRsLighting), c.slot_positions.empty() ? 0u : 1u);
    }
    model_settings().model.max_ffp_model_lights = saved_limit;
    // The model belongs to the fixture and outlasts the local lamps, so its handles to them are
    // dropped before they are destroyed.
    element_of(model).lights.free();
}

TEST_F(FixedPassTest, RainOccluderDrawsTheWholeLodWithTheRainShadersAndPlainStates) {
    Model& model = make_model("crate_a", {0, 0, 0});
    PassState& state = shaders().pass_state();
    // These modes and the fill mode below start at values other than the expected ones, so a match
    // at the end means that the draw wrote them.
    state.alpha_mode = PassState::kAlphaSharp;
    state.blend_mode = PassState::kBlendAlpha;
    state.cull_mode = PassState::kCullClockwise;
    state.fog_mode = PassState::kFogLinear;
    core().state_cache().set_render_state(kStateFillMode, platform::kFillWireframe);

    // Index 1 has to exist in the LOD but does not narrow the draw: both sub-meshes go out. With
    // two sub-meshes, index 2 is one past the last, and the later call returns false.
    EXPECT_TRUE(draw_rain_occluder_mesh(context, element_of(model), 1, lod_mesh()));

    EXPECT_STREQ(shaders().current_vertex()->name().c_str(), "VS_RAINMAP");
    EXPECT_STREQ(shaders().current_pixel()->name().c_str(), "PS_RAINMAP");
    EXPECT_EQ(state.alpha_mode, PassState::kAlphaOff);
    EXPECT_EQ(state.blend_mode, PassState::kBlendOpaque);
    EXPECT_EQ(state.cull_mode, PassState::kCullNone);
    EXPECT_EQ(state.fog_mode, PassState::kFogOff);
    EXPECT_EQ(state.depth_function, PassState::kDepthLessEqual);
    EXPECT_EQ(device_state(platform::kRsFillMode), static_cast<uint32_t>(platform::kFillSolid));
    EXPECT_EQ(device_state(platform::kRsCullMode), static_cast<uint32_t>(platform::kCullNone));
    const VertexDataVector* ambient = pixel_vector(kVarColorAmbient);
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(ambient->value().x, 1.0f);
    EXPECT_EQ(ambient->value().w, 1.0f);
    EXPECT_EQ(draws(), (std::vector<std::string>{draw_call(3, 0, 1), draw_call(4, 3, 1)}));

    // A sub-mesh the LOD does not have draws nothing.
    recorder().clear();
    EXPECT_FALSE(draw_rain_occluder_mesh(context, element_of(model), 2, lod_mesh()));
    EXPECT_TRUE(draws().empty());
}

class ShadowCasterTest : public FixedPassTest {
protected:
    // The shadow manager takes the model's handle, not the model. A failed ASSERT in a helper
    // leaves just the helper, so the test itself would go on.
    void add_caster(Model& model) {
        ASSERT_TRUE(scene.shadow_manager->add_caster(ObjectHandle(&model).value));
    }
};

// Each model has one opaque and one blended sub-mesh, so a model that casts adds one draw. In
// modes 0, 11 and 12 both cast, giving 2. In modes 1 and 2 the main character is left out, giving
// 1, and when it is unseen in mode 0 the crate again draws alone.
TEST_F(ShadowCasterTest, CastersSkipBlendedMeshesTheUnseenAndTheMainCharacterUpClose) {
    Model& crate = make_model("crate_a", {0, 0, 0});
    Model& hero = make_model("hero", {0, 0, 0});
    hero.flags |= Model::kMainCharacter;
    material_of(crate, 1).blend_state = 1;
    material_of(hero, 1).blend_state = 2;
    add_caster(crate);
    add_caster(hero);
    // The caster list is sorted by handle and not by the time of adding, so the index has to be
    // looked up.
    const int32_t hero_index = scene.shadow_manager->find_caster(ObjectHandle(&hero).value);
    ASSERT_GE(hero_index, 0);

    struct Case {
        int32_t camera_mode;
        bool hero_seen;
        int32_t drawn;
    };
    const Case cases[] = {
        {0, true, 2}, {1, true, 1}, {2, true, 1}, {12, true, 2}, {11, true, 2}, {0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.camera_mode << " seen " << c.hero_seen);
        cameras.mode = c.camera_mode;
        ShadowFrame& frame = core().shadow_frame();
        // The masks run parallel to the scene's caster list, one for each caster in the same
        // order, and are built anew for each case. A mask of 0 puts the caster in no split, so it
        // is not drawn.
        frame.caster_splits.free();
        for (int32_t k = 0; k < scene.shadow_manager->casters.count(); ++k)
            ASSERT_TRUE(frame.caster_splits.append(k != hero_index || c.hero_seen ? 0x0F : 0));
        recorder().clear();
        EXPECT_EQ(render_model_shadow_casters(context, scene), c.drawn);
        EXPECT_EQ(draws().size(), static_cast<size_t>(c.drawn));
    }

    // Without a camera nothing is drawn.
    cameras.has_camera = false;
    // The case before this drew one caster with the same masks, so the 0 comes from the missing
    // camera.
    EXPECT_EQ(render_model_shadow_casters(context, scene), 0);
}

TEST_F(ShadowCasterTest, CastersDrawTheDepthPermutationThroughTheSplitsViewProjection) {
    Model& crate = make_model("crate_a", {3, 0, 0});
    add_caster(crate);
    ShadowFrame& frame = core().shadow_frame();
    // The matrix below is changed for split 2 alone, so finding its values in the shader shows
    // that current_split picks the matrix.
    frame.current_split = 2;
    Matrix4& split = frame.splits[2].view_projection;
    split = ShadowSplit::kShadowIdentity;
    split.m[0][0] = 2.0f;
    split.m[3][1] = 5.0f;

    EXPECT_EQ(render_model_shadow_casters(context, scene), 2);

    EXPECT_STREQ(shaders().current_vertex()->name().c_str(), "vs-dyn20-[B]-DoF");
    EXPECT_NE(std::string(shaders().current_pixel()->name().c_str()).find("[B]"), std::string::npos);
    const auto* wvp =
        dynamic_cast<const VertexDataMatrix*>(shaders().current_vertex()->constant(kVarWorldViewProjection));
    ASSERT_NE(wvp, nullptr);
    // The element at x = 3, scaled by 2 along x and moved 5 up by the split.
    EXPECT_EQ(wvp->value().m[3][0], 6.0f);
    EXPECT_EQ(wvp->value().m[3][1], 5.0f);
    EXPECT_EQ(shaders().pass_state().cull_mode, PassState::kCullClockwise);
    EXPECT_EQ(device_state(platform::kRsCullMode), static_cast<uint32_t>(platform::kCullCw));

    // An element that does not cast draws nothing.
    crate.elements[0].shadow_caster = 0;
    EXPECT_EQ(render_model_shadow_casters(context, scene), 0);
}

namespace {

// Carries the arguments through the callback's void pointer and brings the draw count back. Both
// pointers are borrowed and have to stay valid until the split has been rendered.
struct SplitCasters {
    ModelPassContext* context;
    Scene* scene;
    int32_t drawn = 0;
};

// Returns true whatever the count is; the count goes back through drawn, where the test checks it.
bool draw_split_casters(void* user) {
    auto* casters = static_cast<SplitCasters*>(user);
    casters->drawn = render_model_shadow_casters(*casters->context, *casters->scene);
    return true;
}

}  // namespace

// The casters' draws reach the device into the atlas with its colour writes
// off (their depth is what the receivers read); the scene's colour writes are
// back on the device after the split, and every split draws so again.
TEST_F(ShadowCasterTest, CastersDrawIntoTheAtlasWithoutColourWrites) {
    Model& crate = make_model("crate_a", {0, 0, 0});
    add_caster(crate);
    core().set_shadow_target_size(64, 64);
    ASSERT_TRUE(core().allocate_shadow_targets());
    TextureRef& atlas = core().texture_set()[RenderTextureSet::kShadowSplitFirst];
    // The slot's handler has to be a render target for the split to be drawn into it, and the test
    // allocates it before the first draw.
    auto* target = dynamic_cast<ProcRenderTarget*>(atlas.handler);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->allocate());
    const std::string color_write_state = std::to_string(platform::kRsColorWriteEnable) + ", ";
    constexpr uint32_t kScene = kColorWriteRgb;
    // Split 0 comes round a second time, after another split has run.
    for (int32_t split : {0, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "split " << split);
        // The scene's value is sent before the record is cleared. The replay below therefore has
        // to start from this value, as the record no longer holds the call that set it.
        core().state_cache().set_render_state(kStateColorWriteEnable, kScene);
        core().state_cache().commit();
        recorder().clear();
        SplitCasters casters{&context, &scene};
        core().shadow_frame().current_split = split;
        ASSERT_TRUE(render_shadow_split(atlas, split, draw_split_casters, &casters));
        EXPECT_EQ(casters.drawn, 2);

        // The colour writes each draw saw, from the calls as the device took them.
        uint32_t writes = kScene;
        std::vector<uint32_t> at_draws;
        for (const platform::GfxCall& call : recorder().calls()) {
            // Searching backwards from position 0 tests for a prefix. The comma and space after
            // the number keep out states whose number merely begins with the same digits, and what
            // follows the prefix is the value.
            if (call.name == "set_render_state" && call.args.rfind(color_write_state, 0) == 0)
                writes = static_cast<uint32_t>(std::stoul(call.args.substr(color_write_state.size())));
            if (call.name == "draw_indexed_primitive") at_draws.push_back(writes);
        }
        EXPECT_EQ(at_draws, (std::vector<uint32_t>{0u, 0u}));
        // Checked before device_state commits again. The last recorded write already holds the
        // scene's value, so it went to the device during the split and was not left waiting in the
        // cache.
        EXPECT_EQ(writes, kScene);
        EXPECT_EQ(device_state(platform::kRsColorWriteEnable), kScene);
    }
}

TEST_F(FixedPassTest, WaterTexturesGoOnlyToTheSamplersTheShadersHave) {
    RenderTextureSet& set = core().texture_set();
    FakeTextureHandler wave("water20_wave", nullptr);
    FakeTextureHandler normal("water20_normal", nullptr);
    FakeTextureHandler mirror("procmirror", nullptr);
    // Width and height differ, so that swapping them in the shader constant would show.
    mirror.width = 256;
    mirror.height = 128;
    set[RenderTextureSet::kWaterWave].handler = &wave;
    set[RenderTextureSet::kWaterNormal].handler = &normal;
    set[RenderTextureSet::kMirror].handler = &mirror;
    RenderStateCache& cache = core().state_cache();
    // A stage is marked with a value that is no real filter. Binding a texture replaces the
    // filter, so a stage that still has the marker received nothing. The cache's desired value is
    // read, so no commit is needed.
    constexpr uint32_t kUntouched = 0xABCDu;
    auto mark_stages = [&cache] {
        for (int32_t stage = 0; stage < 5; ++stage)
            cache.set_sampler_state(stage, platform::kSampMagFilter, kUntouched);
    };
    auto bound = [&cache](int32_t stage) {
        return cache.desired_sampler_state(stage, platform::kSampMagFilter) != kUntouched;
    };

    struct Case {
        bool water_shaders;
        bool reflection;
        std::vector<bool> stages;  // 0 .. 4
        bool tt1;
    };
    // With the water shaders, the wave and normal textures go to stages 1 and 2, and the mirror to
    // stage 3 when reflection is on, along with its size in kVarTT1. With the other shaders
    // nothing is bound, yet the call still returns true.
    const Case cases[] = {
        {true, true, {false, true, true, true, false}, true},
        {true, false, {false, true, true, false, false}, false},
        {false, true, {false, false, false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.water_shaders << " " << c.reflection);
        if (c.water_shaders) {
            shaders().water20().setup.ambient = 1;
            shaders().set_shaders(shaders().water20());
        } else {
            shaders().set_vertex_shader(2);
            shaders().set_pixel_shader(0);
        }
        ASSERT_NE(shaders().current_vertex(), nullptr);
        ASSERT_NE(shaders().current_pixel(), nullptr);
        const auto* tt1 =
            dynamic_cast<const VertexDataVector*>(shaders().current_vertex()->constant(kVarTT1));
        // Set to zero before the call, so that the 256 of an earlier case cannot pass for a value
        // written by this one. The pointer is const, hence the cast.
        if (tt1) const_cast<VertexDataVector*>(tt1)->set_xyzw(0, 0, 0, 0);
        mark_stages();

        EXPECT_TRUE(bind_water_textures(context, c.reflection));

        for (int32_t stage = 0; stage < 5; ++stage) EXPECT_EQ(bound(stage), c.stages[stage]) << stage;
        if (c.tt1) {
            ASSERT_NE(tt1, nullptr);
            EXPECT_EQ(tt1->value().x, 256.0f);
            EXPECT_EQ(tt1->value().y, 128.0f);
        } else if (tt1) {
            EXPECT_EQ(tt1->value().x, 0.0f);
        }
    }

    // Without its frame handler the mirror is left alone.
    set[RenderTextureSet::kMirror].handler = nullptr;
    shaders().set_shaders(shaders().water20());
    mark_stages();
    EXPECT_TRUE(bind_water_textures(context, true));
    EXPECT_FALSE(bound(3));
    EXPECT_TRUE(bound(1));

    // The handlers are locals of this test, while the texture set belongs to the core and outlasts
    // them. No slot may keep pointing at them; the mirror's was emptied above.
    for (int32_t slot : {RenderTextureSet::kWaterWave, RenderTextureSet::kWaterNormal})
        set[slot].handler = nullptr;
}

// The sort key is the lower three bytes. The handles arrive with keys 3, 1, 2, 9 and are kept as
// 1, 2, 3, 9, so 0x7F000002 comes second although it is the largest number of the four.
TEST(ShadowManagerCasters, CastersKeepTheOrderOfTheirIndexBitsAndRefuseTwins) {
    LogCapture log;
    Scene scene("room");
    ShadowManager& shadows = *scene.shadow_manager;
    // The upper byte does not take part in the order.
    for (int32_t handle : {0x05000003, 0x00000001, 0x7F000002, 0x00000009})
        ASSERT_TRUE(shadows.add_caster(handle));
    EXPECT_FALSE(shadows.add_caster(0x7F000002));
    EXPECT_TRUE(
        log.contains("Shadow: Can't add shadow caster object [null] to scene [room]: Already registered"));

    auto handles = [&shadows] {
        std::vector<int32_t> out;
        for (const ShadowCaster& caster : shadows.casters) out.push_back(caster.handle);
        return out;
    };
    EXPECT_EQ(handles(), (std::vector<int32_t>{0x00000001, 0x7F000002, 0x05000003, 0x00000009}));
    EXPECT_EQ(shadows.find_caster(0x05000003), 2);
    // This handle has the sort key of 0x05000003 but another upper byte. It is not found, so the
    // search compares the whole handle.
    EXPECT_EQ(shadows.find_caster(0x00000003), -1);
    // Four casters make 0 to 3 the valid indices. Both 4, one past the end, and -1 give false.
    EXPECT_TRUE(shadows.caster_visible(3));
    EXPECT_FALSE(shadows.caster_visible(4));
    EXPECT_FALSE(shadows.caster_visible(-1));

    // The item goes to handle 9 at index 3. Removing the caster at index 1 shifts that one to
    // index 2, and its item has to move with it.
    ASSERT_TRUE(shadows.casters[3].items.append(ShadowItem{}));
    EXPECT_TRUE(shadows.remove_caster(0x7F000002));
    EXPECT_FALSE(shadows.remove_caster(0x7F000002));
    EXPECT_EQ(handles(), (std::vector<int32_t>{0x00000001, 0x05000003, 0x00000009}));
    EXPECT_EQ(shadows.casters[2].items.count(), 1);
}

}  // namespace
