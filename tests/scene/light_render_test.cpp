/*
 * Checks what a light hands to the renderer: shader constants, texture stages and the
 * fixed-function light slot. A test loads a resource into the shared record, creates the light
 * from it, then calls apply_shader_light on the current vertex and pixel shaders or
 * apply_ffp_light on the state cache. The results are read back from the shaders' constants, from
 * a recording sampler cache, or from the device after a commit. The resource is filled in before
 * the light is made, because construction takes the pose from it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/render/frame/render_light_state.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/light.h"
#include "core/scene/x4_light.h"
#include "platform/gfx/gfx_records.h"
#include "support/shader_package_fixture.h"
#include "support/texture_doubles.h"

namespace light_render_test {

namespace {

// Only the translation differs from the identity, so mapping a point with the result just adds (x,
// y, z); the expected positions in the tests rest on that.
Matrix4x3 placed_at(float x, float y, float z) {
    Matrix4x3 m;
    matrix4x3_init_diagonal(m, 1);
    m.position = Vector3{x, y, z};
    return m;
}

// A point in object space through the texture matrix (rows, last column 0 0 0 1).
Vector3 through(const Matrix4& m, float x, float y, float z) {
    // Points are row vectors here: the translation sits in row 3 and is added once. There is no
    // division by a fourth component, so the result holds only while the last column is 0 0 0 1.
    return Vector3{x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

void expect_vector(const Vector3& v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// The model family's shaders of a complete synthetic package made current,
// and a light record whose resource the test loads.
class LightRenderTest : public ShaderPackageTest {
protected:
    // The order matters: the package has to exist and the state cache has to be set before the set
    // loads. A failed ASSERT here makes gtest skip the test body, so the tests may use the current
    // shaders without checking them.
    void SetUp() override {
        ShaderPackageTest::SetUp();
        write_complete_package();
        set.set_state_cache(&cache_);
        ASSERT_TRUE(set.load());
        set.set_shaders(set.dynamic20());
        ASSERT_NE(set.current_vertex(), nullptr);
        ASSERT_NE(set.current_pixel(), nullptr);
    }
    void TearDown() override {
        // The light goes first, while the record it was created from is still there.
        light.reset();
        ShaderPackageTest::TearDown();
    }

    // Kind must be the class that X4Light::create returns for the type; the static_cast does not
    // check it.
    template <class Kind>
    Kind& load(int32_t type) {
        record.entry.data = X4Light::create(type);
        // Marks the entry as loaded, so no resource file has to be read.
        record.entry.flags |= kResourceHeaderLoaded;
        auto& resource = static_cast<Kind&>(*record.entry.data);
        resource.color = {0.5f, 0.5f, 0.5f};
        return resource;
    }
    // The light belongs to no scene. reset gets its argument evaluated first, so the new light
    // exists before the previous one is destroyed, and for a moment both share the record.
    Light& make() {
        light.reset(Light::create(&record, nullptr, "lamp", false));
        return *light;
    }

    // Gives null both when the shader lacks the constant and when the constant is of another kind,
    // since dynamic_cast passes null through. The pointer leads into the shader's own constant, so
    // a later apply can change what it shows.
    const Vector4* vector(ShaderObject* shader, int32_t variable) {
        const auto* c = dynamic_cast<const VertexDataVector*>(shader->constant(variable));
        return c ? &c->value() : nullptr;
    }
    const Matrix4* matrix(ShaderObject* shader, int32_t variable) {
        const auto* c = dynamic_cast<const VertexDataMatrix*>(shader->constant(variable));
        return c ? &c->value() : nullptr;
    }

    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ShaderSet set;
    X4LightData record{"hall.lamp"};
    std::unique_ptr<Light> light;
    RenderLightState state;
};

// With an unrotated light, object space is reached by adding translations: the light at (0, 10, 0)
// plus the object's (1, 2, 3) gives (1, 12, 3).
TEST_F(LightRenderTest, ShaderLightSetsTheConstantsTheShadersHave) {
    auto& resource = load<X4Light_POINT>(X4Light::kPoint);
    resource.set_pose(placed_at(0.0f, 10.0f, 0.0f), 4.0f);
    Light& lamp = make();
    // Computes the inverse range and the light space that the constants checked below are built
    // from.
    lamp.update_derived();
    state.fill_color[0] = state.fill_color[1] = state.fill_color[2] = 0.1f;
    // World into object space: the drawn model stands at (-1, -2, -3).
    const Matrix4x3 object = placed_at(1.0f, 2.0f, 3.0f);

    ASSERT_TRUE(lamp.apply_shader_light(0, object, state, set));
    ShaderObject* vertex = set.current_vertex();
    ShaderObject* pixel = set.current_pixel();
    const Vector4* diffuse = vector(pixel, kVarColorLightDiffuse);
    ASSERT_NE(diffuse, nullptr);
    // The fill colour is taken off the diffuse one: 0.5 - 0.1 = 0.4. The specular colour keeps its
    // full 0.5.
    EXPECT_FLOAT_EQ(diffuse->x, 0.4f);
    EXPECT_FLOAT_EQ(vector(pixel, kVarColorLightSpecular)->z, 0.5f);
    const Vector4* position = vector(vertex, kVarObjectSpaceLightPos);
    ASSERT_NE(position, nullptr);
    expect_vector({position->x, position->y, position->z}, 1.0f, 12.0f, 3.0f, "light in object space");
    // The reciprocal of the radius: 1 / 4.
    EXPECT_FLOAT_EQ(vector(vertex, kVarInvLightRadius)->x, 0.25f);
    const Vector4* direction = vector(vertex, kVarLightDirection);
    // The constant points against the light's z axis, which is (0, 0, 1) here.
    expect_vector({direction->x, direction->y, direction->z}, 0.0f, 0.0f, -1.0f, "direction");
    // The texture matrix takes the light's range sphere to the unit sphere.
    const Matrix4* texture = matrix(vertex, kVarLightTransform);
    ASSERT_NE(texture, nullptr);
    expect_vector(through(*texture, 1.0f, 12.0f, 3.0f), 0.0f, 0.0f, 0.0f, "light centre");
    // This point lies 4 units from the centre along z, exactly at the range, so it lands at 4 x
    // 0.25 = 1.
    expect_vector(through(*texture, 1.0f, 12.0f, 7.0f), 0.0f, 0.0f, 1.0f, "range");
    EXPECT_EQ(texture->m[0][3], 0.0f);
    EXPECT_EQ(texture->m[3][3], 1.0f);
    // Where a shader has no such constant, nothing is made for it.
    EXPECT_EQ(pixel->constant(kVarObjectSpaceLightPos), nullptr);
}

// With radius 2 and distance 10, x and y from -2 to 2 map onto 0 to 1 (x / 4 + 0.5) and z from 0
// to 10 maps onto 0 to 1. So (0, 0, 5) becomes (0.5, 0.5, 0.5) and (2, 2, 0) becomes (1, 1, 0).
TEST_F(LightRenderTest, DirectionalTextureMatrixProjectsOntoTheLightBox) {
    auto& resource = load<X4Light_DIRECT>(X4Light::kDirect);
    resource.radius = 2.0f;
    resource.distance = 10.0f;
    resource.pose = placed_at(0.0f, 0.0f, 0.0f);
    Light& sun = make();
    sun.update_derived();
    ASSERT_TRUE(sun.apply_shader_light(0, placed_at(0.0f, 0.0f, 0.0f), state, set));
    const Matrix4* texture = matrix(set.current_vertex(), kVarLightTransform);
    ASSERT_NE(texture, nullptr);
    expect_vector(through(*texture, 0.0f, 0.0f, 5.0f), 0.5f, 0.5f, 0.5f, "box centre");
    expect_vector(through(*texture, 2.0f, 2.0f, 0.0f), 1.0f, 1.0f, 0.0f, "box corner");
}

TEST_F(LightRenderTest, LightTexturesBindToTheSamplersTheShaderHas) {
    // A manager holding "glow" must be installed before the cases run, or allocating the texture
    // would fail.
    InstalledTextureManager textures(cache_.device());
    textures.manager.set_allocated(true);
    textures.add("glow");
    RecordingSamplerCache stages;
    const SamplerFilterClass filters[] = {{{1, 1, 1}, {2, 2, 2}}};
    const uint32_t address_modes[] = {platform::kTaddressWrap};
    // The context keeps pointers to the local tables above, so they have to outlive each apply
    // that uses it.
    TextureBindContext bind;
    bind.cache = &stages;
    bind.filters = filters;
    bind.filter_count = 1;
    bind.address_modes = address_modes;
    bind.address_mode_count = 1;
    // The synthetic pixel shader reads the mask, attenuation and cube samplers on stages 4, 5 and 6.
    struct Case {
        int32_t type;
        int32_t texture;  // the one in use
        std::vector<int32_t> bound;
    };
    // The texture index picks the stage: index 1 of a directional light goes to stage 5 alone, and
    // with no texture in use nothing is bound.
    const Case cases[] = {
        {X4Light::kPoint, 0, {4, 5, 6}},  // a point light's one texture serves every index
        {X4Light::kDirect, 1, {5}},
        {X4Light::kDirect, -1, {}},
    };
    for (const Case& c : cases) {
        // The cast gives both branches the common type X4Light&; two sibling classes have none of
        // their own for the conditional operator.
        X4Light& resource = c.type == X4Light::kPoint ? static_cast<X4Light&>(load<X4Light_POINT>(c.type))
                                                      : load<X4Light_DIRECT>(c.type);
        if (c.texture >= 0) {
            TextureRef& texture = *resource.get_texture(c.texture);
            texture.set(0, "glow", 0, 0, 0);
            ASSERT_TRUE(texture.allocate(1, 0, 0, false));
        }
        Light& lamp = make();
        // Drops what the previous case recorded, so that only this apply is judged.
        stages.textures.clear();
        ASSERT_TRUE(lamp.apply_shader_light(0, placed_at(0.0f, 0.0f, 0.0f), state, set, &bind));
        // A stage that was set to null counts as unbound.
        std::vector<int32_t> bound;
        for (const auto& stage : stages.textures)
            if (stage.second) bound.push_back(stage.first);
        EXPECT_EQ(bound, c.bound) << c.type << " " << c.texture;
        // The textures are given back before the next case puts another resource into the record.
        resource.release_textures();
    }
}

// Both ways of applying a light must refuse it and leave their target untouched when the
// resource's material does not fit the pass.
TEST_F(LightRenderTest, InteriorLightIsSkippedInAnExteriorPass) {
    auto& resource = load<X4Light_POINT>(X4Light::kPoint);
    resource.material = X4Light::kInterior;
    Light& lamp = make();
    state.pass_environment = RenderLightState::kExterior;
    EXPECT_FALSE(lamp.apply_shader_light(0, placed_at(0.0f, 0.0f, 0.0f), state, set));
    // Still zero, as the refused call wrote no constant, although the resource's colour is 0.5.
    EXPECT_EQ(vector(set.current_pixel(), kVarColorLightDiffuse)->x, 0.0f);
    EXPECT_FALSE(lamp.apply_ffp_light(1, state, cache_));
    cache_.commit();
    // The slot was never set: the device knows no light there.
    bool enabled = false;
    cache_.device()->get_light_enable(1, enabled);
    EXPECT_FALSE(enabled);
}

// Green keeps the state's initial multiplier of 1, while red is doubled and blue halved, which
// shows that the channels are scaled separately.
TEST_F(LightRenderTest, FixedFunctionLightFillsItsSlot) {
    auto& resource = load<X4Light_POINT>(X4Light::kPoint);
    Matrix4x3 pose = placed_at(3.0f, 4.0f, 5.0f);
    // An axis of length 2 must come out as a unit direction, hence the 1 expected for direction.z.
    pose.z_axis = {0.0f, 0.0f, 2.0f};
    resource.set_pose(pose, 6.0f);
    Light& lamp = make();
    state.light_set_diffuse[0] = 2.0f;
    state.light_set_diffuse[2] = 0.5f;
    ASSERT_TRUE(lamp.apply_ffp_light(2, state, cache_));
    // The light is set in the state cache; the commit passes it on to the device, which is what
    // the reads below ask.
    cache_.commit();
    platform::Light applied;
    ASSERT_TRUE(platform::succeeded(cache_.device()->get_light(2, applied)));
    EXPECT_EQ(applied.type, platform::kLightPoint);
    // Each colour takes the light set's own multiplier: 1.5 x 0.5 x 0.5 x it.
    EXPECT_FLOAT_EQ(applied.diffuse.r, 0.75f);
    EXPECT_FLOAT_EQ(applied.diffuse.g, 0.375f);
    EXPECT_FLOAT_EQ(applied.diffuse.b, 0.1875f);
    EXPECT_EQ(applied.position.x, 3.0f);
    EXPECT_EQ(applied.position.z, 5.0f);
    EXPECT_EQ(applied.direction.z, 1.0f);
    bool enabled = false;
    ASSERT_TRUE(platform::succeeded(cache_.device()->get_light_enable(2, enabled)));
    EXPECT_TRUE(enabled);
}

}  // namespace

}  // namespace light_render_test
