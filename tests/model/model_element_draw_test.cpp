#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/model_context.h"
#include "core/model/model_element.h"
#include "core/model/model_passes.h"
#include "core/model/model_settings.h"
#include "core/model/model_update.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh_instance.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/proc_render_target.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_members.h"
#include "core/scene/scene_settings.h"
#include "core/scene/x4_light.h"
#include "shader_package/shader_package.h"
#include "support/log_capture.h"
#include "support/mesh_fixture.h"
#include "support/texture_doubles.h"

namespace {

constexpr int32_t kPlainFormat = 4;  // position, normal, uv0
constexpr int32_t kDynamicKind = 3;

// The depth of field the game would report.
class FixedFrameServices : public ModelFrameServices {
public:
    DepthOfFieldParams depth_of_field() override { return dof; }
    DepthOfFieldParams dof;
};

// A model of one element whose LOD 0 is a one-triangle mesh with one lit,
// opaque material of the dynamic kind, drawn by the render core with the
// synthetic shader packages, and lights of its element's list made from a
// point-light resource that lights both environments.
class ElementDrawTest : public MeshRuntimeTest {
protected:
    void SetUp() override {
        MeshRuntimeTest::SetUp();
        paths_.set(GamePaths::kExecutableFolder, engine_path().c_str());
        if (with_shader_package_) {
            write_file("shaders.0050", shader_package_bytes(complete_shader_package_keys()));
            ASSERT_TRUE(shaders().load());
        }

        auto built = std::make_unique<X4ModelDefault>();
        ASSERT_TRUE(built->elements.resize_exact(1));
        built->elements[0].name = "body";
        X4Mesh& mesh_data = built->elements[0].lods[0];
        std::vector<std::unique_ptr<X4MeshStream>> streams;
        streams.push_back(make_positions_stream(kPlainFormat, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
        fill_mesh(mesh_data, std::move(streams), {0, 1, 2}, {{0, 3, 0, 3}});
        matrix4x3_init_diagonal(mesh_data.pivot_transform, 1);
        mesh = &mesh_data;
        record.entry.data = std::move(built);
        record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;

        model = make_model("crate_1");
        ASSERT_TRUE(model);

        light_record.entry.data = X4Light::create(X4Light::kPoint);
        light_record.entry.flags = kResourceHeaderLoaded | kResourceAllocated;
        resource().color = {0.4f, 0.2f, 0.0f};

        context = model_pass_context(&scene);
        context.video_details = 2;
        recorder().clear();
    }

    void TearDown() override {
        lights.clear();
        model.reset();
        MeshRuntimeTest::TearDown();
    }

    // A model of the record whose element is shown, in view and ready, its
    // LOD 0 mesh instance lit, opaque and of the dynamic kind; null when its
    // mesh instance cannot be had.
    std::unique_ptr<Model> make_model(const char* name) {
        auto made = std::make_unique<Model>(record, scene, name);
        made->create_elements();
        ModelElement& e = made->elements[0];
        e.flags |= ModelElement::kShown | ModelElement::kInView | ModelElement::kLodsReady;
        e.current_lod = 0;
        if (!e.lods[0].meshes.resize_exact(1)) return nullptr;
        new (&e.lods[0].meshes[0]) ElementMesh();
        e.lods[0].meshes[0].material = std::make_unique<X4Material>();
        X4Material& m = *e.lods[0].meshes[0].material;
        m.params.type = kDynamicKind;
        m.ambient_kind = 1;
        m.flags |= X4Material::kCaps80;
        m.colors[0] = {0.25f, 0.25f, 0.25f, 1.0f};
        return made;
    }

    ShaderSet& shaders() { return *core().shader_set(); }
    ModelElement& element() { return model->elements[0]; }
    X4Material& material() { return *element().lods[0].meshes[0].material; }
    X4Light& resource() { return static_cast<X4Light&>(*light_record.entry.data); }

    // A light of the element's list with these flags (switched on, lighting
    // exterior objects, unless the flags say otherwise).
    Light& add_light(uint32_t flags) {
        lights.push_back(std::make_unique<Light>(&light_record, &scene, "lamp"));
        Light& light = *lights.back();
        light.flags = flags;
        EXPECT_TRUE(element().lights.append(static_cast<int32_t>(GameObject::get_handle_word(&light))));
        return light;
    }

    bool draw(float distance_squared) {
        return draw_element_mesh(context, element(), distance_squared, *mesh, 0, -1);
    }

    std::string vertex_name() {
        return shaders().current_vertex() ? shaders().current_vertex()->name().c_str() : "";
    }
    Vector4 pixel_vector(int32_t variable) { return vector_of(shaders().current_pixel(), variable); }
    Vector4 vertex_vector(int32_t variable) { return vector_of(shaders().current_vertex(), variable); }
    static Vector4 vector_of(ShaderObject* shader, int32_t variable) {
        const auto* c = dynamic_cast<const VertexDataVector*>(shader->constant(variable));
        EXPECT_NE(c, nullptr) << variable;
        return c ? c->value() : Vector4{-1.0f, -1.0f, -1.0f, -1.0f};
    }

    static constexpr uint32_t kLit = Light::kOn | Light::kLightsExterior | Light::kPoint;

    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    GamePaths paths_;
    ScopedInstance<GamePaths> installed_paths_{&paths_};
    bool with_shader_package_ = true;
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    X4LightData light_record{"lamp"};
    Scene scene{"room"};
    std::unique_ptr<Model> model;
    X4Mesh* mesh = nullptr;
    std::vector<std::unique_ptr<Light>> lights;
    ModelPassContext context;
};

TEST_F(ElementDrawTest, PerLightPassesDrawOncePerPassTheLaterOnesAdditiveWithoutAmbient) {
    struct Case {
        std::vector<uint32_t> lights;
        int32_t limit;
        size_t draws;
        int32_t pass_count;
        const char* last_vertex;
        int32_t last_blend;
    };
    const Case cases[] = {
        // No light: the base pass without one.
        {{}, 3, 1, 0, "vs-dyn20-[B]", 0},
        // The first light pass keeps the ambient and the material's blending.
        {{kLit}, 3, 1, 1, "vs-dyn20-+P[B]", 0},
        // A later pass draws additively without the ambient.
        {{kLit, kLit}, 3, 2, 2, "vs-dyn20-+P", kAdditiveBlendMode},
        // A hollywood light counts three passes.
        {{kLit | Light::kHollywood}, 3, 3, 3, "vs-dyn20-+P", kAdditiveBlendMode},
        // Passes stop at the scene's limit for the LOD.
        {{kLit | Light::kHollywood, kLit}, 2, 2, 4, "vs-dyn20-+P", kAdditiveBlendMode},
        {{kLit, kLit, kLit, kLit}, 3, 3, 4, "vs-dyn20-+P", kAdditiveBlendMode},
        // Lights that are off, shadow-only or of the interior draw no pass.
        {{Light::kEnabled | Light::kLightsExterior, kLit | Light::kShadow,
          Light::kOn | Light::kLightsInterior},
         3,
         1,
         0,
         "vs-dyn20-[B]",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lights.size());
        lights.clear();
        element().lights.free();
        for (uint32_t flags : c.lights) add_light(flags);
        scene.light_limits[0] = c.limit;
        shaders().pass_state().blend_mode = 0;
        recorder().clear();
        EXPECT_TRUE(draw(1.0f));
        EXPECT_EQ(draws(), std::vector<std::string>(c.draws, draw_call(3, 0, 1)));
        EXPECT_EQ(element().light_pass_count, c.pass_count);
        EXPECT_EQ(vertex_name(), c.last_vertex);
        EXPECT_EQ(shaders().pass_state().blend_mode, c.last_blend);
    }
}

TEST_F(ElementDrawTest, MaterialNotLitPerLightDrawsTheBasePassOnly) {
    add_light(kLit);
    add_light(kLit);
    material().flags &= ~X4Material::kCaps80;
    EXPECT_TRUE(draw(1.0f));
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(3, 0, 1)});
    EXPECT_EQ(vertex_name(), "vs-dyn20-[B]");
    EXPECT_EQ(element().light_pass_count, 2);
}

TEST_F(ElementDrawTest, LightWithoutResourceForTheEnvironmentFailsItsPassAndTheBasePassDraws) {
    // The flags claim the exterior, but the resource lights interiors only.
    resource().material = X4Light::kInterior;
    add_light(kLit);
    EXPECT_TRUE(draw(1.0f));
    EXPECT_EQ(element().light_pass_count, 1);
    EXPECT_EQ(draws(), std::vector<std::string>{draw_call(3, 0, 1)});
    EXPECT_EQ(vertex_name(), "vs-dyn20-[B]");
}

TEST_F(ElementDrawTest, LightPassPlacesTheLightInTheElementsObjectSpace) {
    // The model stands at x = 10 turned a quarter about y; the light is 3 units beyond it along x.
    model->world_matrix.x_axis = {0.0f, 0.0f, -1.0f};
    model->world_matrix.z_axis = {1.0f, 0.0f, 0.0f};
    model->world_matrix.position = {10.0f, 0.0f, 0.0f};
    Light& lamp = add_light(kLit);
    matrix4x3_init_diagonal(lamp.world, 1);
    lamp.world.position = {13.0f, 2.0f, 0.0f};
    EXPECT_TRUE(draw(1.0f));
    const auto* position =
        dynamic_cast<const VertexDataVector*>(shaders().current_vertex()->constant(kVarObjectSpaceLightPos));
    ASSERT_NE(position, nullptr);
    EXPECT_NEAR(position->value().x, 0.0f, 1e-5f);
    EXPECT_NEAR(position->value().y, 2.0f, 1e-5f);
    EXPECT_NEAR(position->value().z, 3.0f, 1e-5f);
}

TEST_F(ElementDrawTest, LightsBeyondTheirRangesFoldIntoTheAmbientColour) {
    record.lod_ranges[X4ModelData::kFillLight] = 50.0f;
    record.lod_ranges[X4ModelData::kNoLight] = 100.0f;
    const float fill = scene_settings().light_debug.fill_color_diffuse_mult;
    struct Case {
        float distance_squared;
        int32_t details;
        size_t draws;
        float ambient_red;  // the ambient colour's red plus the folded lights' red
    };
    // Two lights: a fill light and a plain one, red 0.4 each.
    const Case cases[] = {
        {40.0f, 0, 2, 0.25f},
        // Beyond "fill_light" the fill light folds in.
        {60.0f, 0, 1, 0.25f + 0.4f * fill},
        // Beyond "no_light" below details "high" every light folds in and the mesh draws once.
        {101.0f, 0, 1, 0.25f + 0.8f * fill},
        {101.0f, 1, 1, 0.25f + 0.8f * fill},
        // At "high" the plain light keeps its pass.
        {101.0f, 2, 1, 0.25f + 0.4f * fill},
    };
    add_light(kLit | Light::kFill);
    add_light(kLit);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance_squared << " details " << c.details);
        context.video_details = c.details;
        recorder().clear();
        EXPECT_TRUE(draw(c.distance_squared));
        EXPECT_EQ(draws().size(), c.draws);
        if (c.details == 2 && c.distance_squared > 100.0f) {
            EXPECT_EQ(vertex_name(), "vs-dyn20-+P[B]");
        }
        EXPECT_FLOAT_EQ(pixel_vector(kVarColorAmbient).x, c.ambient_red);
    }
}

// The same element on a machine whose shader package is missing.
class ElementDrawWithoutShadersTest : public ElementDrawTest {
protected:
    ElementDrawWithoutShadersTest() { with_shader_package_ = false; }
};

TEST_F(ElementDrawWithoutShadersTest, TheMeshDrawsThroughTheFixedFunctionPipeline) {
    EXPECT_FALSE(shaders().load());
    ASSERT_FALSE(shaders().loaded());
    recorder().clear();
    EXPECT_TRUE(draw(1.0f));
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(shaders().current_vertex(), nullptr);
    // A material the fixed-function pass does not draw stays undrawn.
    material().colors[0].w = 0.0f;
    recorder().clear();
    EXPECT_FALSE(draw(1.0f));
    EXPECT_TRUE(draws().empty());
}

TEST_F(ElementDrawTest, UnreadyElementIsHiddenWithOneLineAndNegativeSubMeshDrawsNothing) {
    element().flags =
        ModelElement::kPvsVisible | ModelElement::kInView | ModelElement::kShown | ModelElement::kLodChanged;
    EXPECT_FALSE(draw(1.0f));
    EXPECT_TRUE(log.contains("Can't render model [crate_1] element [body]. Allocate data first"));
    EXPECT_EQ(element().flags, ModelElement::kLodChanged);

    element().flags = ModelElement::kLodsReady;
    EXPECT_TRUE(draw_element_mesh(context, element(), 1.0f, *mesh, -1, -1));
    // A model outside the visible-set system without receiving elements draws nothing.
    model->flags |= Model::kShadowReceiver;
    EXPECT_TRUE(draw(1.0f));
    EXPECT_TRUE(draws().empty());
}

// A pass steps double: no constants, draws nothing.
class NoSteps : public ElementPassSteps {
public:
    bool set_constants(int32_t) override { return true; }
    bool draw() override { return true; }
};

TEST_F(ElementDrawTest, FinalDynamicDrawTakesTheShadowConstantsOfTheShadowLight) {
    Light& sun = add_light(kLit);
    sun.shadow_value = 0.25f;
    sun.world.z_axis = {0.0f, -1.0f, 0.0f};
    ShadowManager& shadows = *scene.shadow_manager;
    ShadowFrame& frame = core().shadow_frame();
    frame.world_to_light.position = {1.0f, 2.0f, 3.0f};
    frame.splits[0].light_to_tile = {2.0f, -3.0f, 0.25f, 0.75f};
    frame.splits[0].normal_offset = 0.04f;
    frame.depth_scale = 0.5f;
    frame.depth_offset = -0.1f;
    frame.split_depth_bias[0] = 0.0001f;
    frame.splits[1].light_to_tile = {4.0f, -5.0f, 0.5f, 0.25f};
    frame.splits[1].normal_offset = 0.08f;
    frame.split_depth_bias[1] = 0.0002f;
    // The mesh drawn stands 10 metres along x.
    context.mesh_world.position = {10.0f, 0.0f, 0.0f};
    // Two splits, the first with a target: an atlas with its depth texture.
    struct AtlasTarget : ProcRenderTarget {
        AtlasTarget() : ProcRenderTarget("procshadow1") {}
        bool allocate() override { return create_target(); }
    } shadow_map;
    shadow_map.usage = platform::kUsageRenderTarget;
    shadow_map.format = platform::kFormatR32F;
    shadow_map.mip_levels = 1;
    shadow_map.width = 512;
    shadow_map.height = 256;
    ASSERT_TRUE(shadow_map.create_target());
    ASSERT_NE(shadow_map.depth_texture(), nullptr);
    TextureRef target;
    target.in_use = 1;
    target.handler = &shadow_map;
    frame.split_targets[0] = &target;
    frame.split_count = 2;
    RenderStateCache& cache = core().state_cache();
    constexpr uint32_t kUntouched = 0xABCDu;
    auto bound = [&cache](int32_t stage) {
        return cache.desired_sampler_state(stage, platform::kSampMagFilter) != kUntouched;
    };
    struct Case {
        int32_t video_shadows;
        bool scene_light;    // the scene's own pointer
        bool manager_light;  // the shadow manager's, checked by its handle
        Vector4 params;
    };
    const Case cases[] = {
        {1, true, true, {0.75f, 0.0f, 1.0f, 2.0f}},
        {0, true, true, {0.0f, 0.0f, 1.0f, 0.0f}},
        {1, false, false, {0.0f, 0.0f, 1.0f, 0.0f}},
        // The scene's pointer alone may outlive its light: it is not taken.
        {1, true, false, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.video_shadows << " " << c.scene_light << " " << c.manager_light);
        context.video_shadows = c.video_shadows;
        scene.shadow_light = c.scene_light ? &sun : nullptr;
        shadows.set_light(c.manager_light ? &sun : nullptr);
        for (int32_t stage : {12, 13}) cache.set_sampler_state(stage, platform::kSampMagFilter, kUntouched);
        NoSteps steps;
        PassMaterial selection;
        EXPECT_TRUE(draw_dynamic_pass(context, material(), selection, nullptr, -1, 0, 0, steps));
        EXPECT_EQ(bound(12), c.params.w != 0.0f);
        EXPECT_FALSE(bound(13));
        if (c.params.w != 0.0f) {
            // The receivers read the atlas's depth texture, whose reads
            // compare: filtered linearly, the four texels' results blend.
            for (platform::SamplerStateType state : {platform::kSampMagFilter, platform::kSampMinFilter})
                EXPECT_EQ(cache.desired_sampler_state(12, state), platform::kTexfLinear);
            EXPECT_EQ(cache.desired_sampler_state(12, platform::kSampMipFilter), platform::kTexfNone);
            cache.commit();
            platform::GfxRef<platform::BaseTexture> read;
            ASSERT_EQ(platform::kOk, device().device()->get_texture(12, read));
            EXPECT_EQ(read.get(), shadow_map.depth_texture());
        }
        const Vector4 params = pixel_vector(kVarShadowParams);
        EXPECT_FLOAT_EQ(params.x, c.params.x);
        EXPECT_FLOAT_EQ(params.z, c.params.z);
        EXPECT_FLOAT_EQ(params.w, c.params.w);
        if (c.params.w == 0.0f) continue;
        const Vector4 depths = pixel_vector(kVarShadowSplitDepths);
        EXPECT_FLOAT_EQ(depths.x, 2.5f);
        EXPECT_FLOAT_EQ(depths.w, 50.0f);
        EXPECT_FLOAT_EQ(pixel_vector(kVarShadowLightDirection).y, 1.0f);
        // The vertex program's light space: from the mesh's object space,
        // its world matrix and then the shadows' world-to-light transform.
        const auto* light_space =
            dynamic_cast<const VertexDataMatrix*>(shaders().current_vertex()->constant(kVarShadow));
        ASSERT_NE(light_space, nullptr);
        EXPECT_FLOAT_EQ(light_space->value().m[3][0], 11.0f);
        EXPECT_FLOAT_EQ(light_space->value().m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(light_space->value().m[1][1], 1.0f);
        // The splits' places and normal offsets (vertex) and depth offsets
        // less the biases with the depth scale (pixel), a split a row; the
        // third and fourth, past the count, 0.
        const auto* places = dynamic_cast<const VertexDataMatrix*>(
            shaders().current_vertex()->constant(kVarWorldToShadowSplit0));
        const auto* split_depths = dynamic_cast<const VertexDataMatrix*>(
            shaders().current_pixel()->constant(kVarWorldToShadowSplit2));
        ASSERT_NE(places, nullptr);
        ASSERT_NE(split_depths, nullptr);
        const float expected_places[4][4] = {{2.0f, -3.0f, 0.25f, 0.75f}, {4.0f, -5.0f, 0.5f, 0.25f}, {}, {}};
        const float expected_depths[4][2] = {{-0.1001f, 0.5f}, {-0.1002f, 0.0f}, {}, {}};
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t column = 0; column < 4; ++column)
                EXPECT_FLOAT_EQ(places->value().m[row][column], expected_places[row][column])
                    << row << ", " << column;
            for (int32_t column = 0; column < 2; ++column)
                EXPECT_FLOAT_EQ(split_depths->value().m[row][column], expected_depths[row][column])
                    << row << ", " << column;
        }
        const Vector4 offsets = vertex_vector(kVarWorldToShadowSplit1);
        EXPECT_FLOAT_EQ(offsets.x, 0.04f);
        EXPECT_FLOAT_EQ(offsets.y, 0.08f);
        EXPECT_FLOAT_EQ(offsets.z, 0.0f);
    }
    target.handler = nullptr;
    frame.split_targets[0] = nullptr;
    shadows.set_light(nullptr);
    scene.shadow_light = nullptr;
}

TEST_F(ElementDrawTest, SplitBaseDrawSendsTheMainColourAgain) {
    const uint32_t light = PassLightFlags::kPoint;
    PassMaterial selection;
    selection.ambient_kind = 1;
    selection.terrain_kind = 1;
    struct Case {
        bool height_map;
        bool sent;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        selection.height_map = c.height_map;
        recorder().clear();
        NoSteps steps;
        EXPECT_TRUE(draw_dynamic_pass(context, material(), selection, &light, 0, 0, 0, steps));
        // The steps set no constant, so only the split draw's resend reaches the device.
        bool sent = false;
        for (const std::string& call : recorder_texts("set_pixel_shader_constant_f"))
            sent = sent || call.rfind("set_pixel_shader_constant_f(1,", 0) == 0;
        EXPECT_EQ(sent, c.sent) << c.height_map;
    }
}

TEST_F(ElementDrawTest, PassContextReadsTheRunningGame) {
    VideoSettings& mode = device().current_mode();
    mode.details = 1;
    mode.water = 1;
    mode.water_reflection = 0;
    mode.shadows = 0;
    core().set_reflection_pass(true);
    FixedFrameServices frame;
    frame.dof = {1.0f, 4.0f, 9.0f, 0.5f};
    ScopedInstance<ModelFrameServices> installed(&frame);
    const float saved_clip = render_settings().core.hdr_depth_alpha_clip;
    render_settings().core.hdr_depth_alpha_clip = 200.0f / 255.0f;

    const ModelPassContext made = model_pass_context(&scene);
    render_settings().core.hdr_depth_alpha_clip = saved_clip;
    core().set_reflection_pass(false);
    EXPECT_EQ(made.shaders, core().shader_set());
    EXPECT_EQ(made.cache, &core().state_cache());
    EXPECT_EQ(made.lights, &core().light_state());
    EXPECT_EQ(made.scene, &scene);
    EXPECT_EQ(made.video_details, 1);
    EXPECT_EQ(made.video_water, 1);
    EXPECT_EQ(made.video_water_reflection, 0);
    EXPECT_EQ(made.video_shadows, 0);
    EXPECT_TRUE(made.drawing_water_reflection);
    EXPECT_FLOAT_EQ(made.dof_focus, 4.0f);
    EXPECT_FLOAT_EQ(made.dof_far, 9.0f);
    EXPECT_FLOAT_EQ(made.dof_scale, 0.5f);
    EXPECT_EQ(made.hdr_depth_alpha_clip, 200);
}

TEST_F(ElementDrawTest, InstanceGroupDrawsEveryMemberPlacedByItsOwnMatrix) {
    // Two models of the mesh, the second standing at x = 10 turned a quarter about z.
    std::unique_ptr<Model> second = make_model("crate_2");
    ASSERT_TRUE(second);
    second->world_matrix.x_axis = {0.0f, 1.0f, 0.0f};
    second->world_matrix.y_axis = {-1.0f, 0.0f, 0.0f};
    second->world_matrix.position = {10.0f, 0.0f, 0.0f};
    model_settings().min_instances_per_group = 2;
    mesh->request_instance(*model, 0);
    mesh->request_instance(*second, 0);
    ASSERT_EQ(mesh->instance_groups.count(), 1);
    const X4MeshInstance& group = *mesh->instance_groups[0];

    // The mesh's triangle (0, 0, 0), (1, 0, 0), (1, 1, 0) where each model puts it.
    const std::vector<Vector3> first_placed = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<Vector3> second_placed = {{10, 0, 0}, {10, 1, 0}, {9, 1, 0}};
    // What reaches the device for the group, drawn as the model context does:
    // through its first member's element with the group's index.
    auto expect_every_member_drawn = [&](const char* when, bool depth) {
        SCOPED_TRACE(when);
        ASSERT_EQ(group.members.count(), 2);
        recorder().clear();
        ModelElement& through = group.members[0]->elements[0];
        if (depth) {
            draw_element_depth_all(context, through, *mesh, 0);
        } else {
            EXPECT_TRUE(draw_element_mesh(context, through, 0.0f, *mesh, 0, 0));
        }
        EXPECT_EQ(draws(), std::vector<std::string>{draw_call(6, 0, 2)});
        ASSERT_EQ(group.streams.count(), 1);
        EXPECT_EQ(core().state_cache().vertex_buffer(), group.streams[0]->vertex_buffer.vertex_buffer());
        for (int32_t m = 0; m < 2; ++m) {
            const std::vector<Vector3>& expected =
                group.members[m] == model.get() ? first_placed : second_placed;
            for (int32_t v = 0; v < 3; ++v) {
                Vector3 position;
                group.streams[0]->get_position(3 * m + v, position);
                EXPECT_NEAR(position.x, expected[v].x, 1e-5f) << m << " " << v;
                EXPECT_NEAR(position.y, expected[v].y, 1e-5f) << m << " " << v;
                EXPECT_NEAR(position.z, expected[v].z, 1e-5f) << m << " " << v;
            }
        }
        // The copies are placed already: no member's matrix moves them again, and their
        // reversed triangles are kept by the mirrored cull.
        const auto* world =
            dynamic_cast<const VertexDataMatrix*>(shaders().current_vertex()->constant(kVarWorld));
        ASSERT_NE(world, nullptr);
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(world->value().m[r][c], r == c ? 1.0f : 0.0f);
        }
        EXPECT_EQ(shaders().pass_state().cull_mode, PassState::kCullClockwise);
    };
    expect_every_member_drawn("formed", false);
    expect_every_member_drawn("formed, depth pass", true);

    // Hidden and shown again: the element leaves the group and joins it anew.
    mesh->leave_instance(*second, 0);
    EXPECT_EQ(group.members.count(), 1);
    mesh->request_instance(*second, 0);
    ASSERT_EQ(mesh->instance_groups.count(), 1);
    EXPECT_EQ(mesh->instance_groups[0], &group);
    expect_every_member_drawn("rejoined", false);
    expect_every_member_drawn("rejoined, depth pass", true);

    mesh->leave_instance(*second, 0);
    mesh->leave_instance(*model, 0);
    EXPECT_TRUE(mesh->instance_groups.empty());
}

TEST_F(ElementDrawTest, InstalledDrawingChoosesTheWaterFamilyByTheVideoPreset) {
    material().params.type = 26;
    struct Case {
        int32_t water;
        int32_t reflection;
        const char* vertex;
    };
    const Case cases[] = {
        {1, 1, "vs-waternorm20-lake-[B]"},
        {0, 1, "vs-waternorm20-lake-[S]"},
        {2, 1, "vs-water20-lake-[B]"},
        {2, 0, "vs-water20-lake-[S]"},
    };
    for (const Case& c : cases) {
        device().current_mode().water = c.water;
        device().current_mode().water_reflection = c.reflection;
        recorder().clear();
        model_element_drawing().draw_element_mesh(element(), 1.0f, *mesh, 0, -1);
        EXPECT_EQ(vertex_name(), c.vertex) << c.water << " " << c.reflection;
        EXPECT_EQ(draws().size(), 1u) << c.water;
    }
    // Water is not drawn into the water reflection.
    core().set_reflection_pass(true);
    recorder().clear();
    model_element_drawing().draw_element_mesh(element(), 1.0f, *mesh, 0, -1);
    core().set_reflection_pass(false);
    EXPECT_TRUE(draws().empty());
}

}  // namespace
