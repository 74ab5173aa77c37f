/*
 * Checks when a particle and its layers count as visible, and what they then hand to the renderer.
 * The fixture supplies the scene, a fake game hook (`services`) and particles built from named
 * effects; each test sets the hook's switches, makes the call and reads flags, sort keys, material
 * slots or the vertices in the shared dynamic batch. The visibility tests set the result flags
 * beforehand, so a refusal must be seen to clear them. A test that links, pushes or registers
 * something with the fixture undoes it at its end, because the fixture's objects outlive the
 * test's locals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/particle_layer.h"
#include "core/scene/pvs_system.h"
#include "support/particle_render_fixture.h"

namespace {

using ParticleDrawTest = ParticleRenderTest;

// Widens each point's flag to an int, so the whole list compares with a row's expected list in one
// check and a failure prints numbers.
std::vector<int> visible_bytes(const ParticleEmitter& emitter) {
    std::vector<int> bytes;
    for (const ParticlePoint& point : emitter.points) bytes.push_back(point.visible);
    return bytes;
}

TEST_F(ParticleDrawTest, LayerVisibilityFollowsViewModeCameraAndPvs) {
    // A point of radius 3 (width + height) and one of radius 1; the camera
    // sees spheres above radius 2.
    const std::vector<ParticlePoint> points = {drawn_point({0.0f, 0.0f, 1.0f}, false, 1.0f, 2.0f),
                                               drawn_point({0.0f, 0.0f, 9.0f}, true)};
    // `kNoWalkYet` builds the same record as `kPartHidden` but leaves the scene without a camera
    // walk; the layer must then be shown, since a record that no walk has filled says nothing.
    enum class Pvs { kNone, kPartHidden, kPartShown, kNoWalkYet };
    struct Case {
        const char* name;
        bool three_d;
        bool has_camera;
        bool box_seen;
        bool always_visible;
        Pvs pvs;
        bool result;
        bool in_view;
        std::vector<int> visible;
        std::vector<float> spheres;
    };
    // The points start as {0, 1}. A layer refused as a whole by its box or the PVS leaves them so,
    // a missing camera clears both, and an always visible layer sets both without testing a
    // sphere. Otherwise the radii 3 and 1 are tested against 2, which gives {1, 0}. In 3D the box
    // decides: the second row is refused although its PVS part is shown.
    const std::vector<Case> cases = {
        {"3D, box seen", true, true, true, false, Pvs::kNone, true, true, {1, 0}, {3.0f, 1.0f}},
        {"3D, box unseen", true, true, false, false, Pvs::kPartShown, false, false, {0, 1}, {}},
        {"3D, no camera", true, false, false, false, Pvs::kPartHidden, false, true, {0, 0}, {}},
        {"3D, always visible", true, false, false, true, Pvs::kNone, true, true, {1, 1}, {}},
        {"PVS hides the layer", false, true, true, false, Pvs::kPartHidden, false, false, {0, 1}, {}},
        {"PVS shows the layer", false, true, false, false, Pvs::kPartShown, true, true, {1, 0}, {3.0f, 1.0f}},
        {"PVS not walked yet", false, true, false, false, Pvs::kNoWalkYet, true, true, {1, 0}, {3.0f, 1.0f}},
        {"no PVS record", false, true, false, false, Pvs::kNone, true, true, {1, 0}, {3.0f, 1.0f}},
    };
    services.sees_sphere = [](const Vector3&, float radius) { return radius > 2.0f; };
    PvsWalk walk;
    for (const Case& c : cases) {
        Particle& made = particle(c.name, {0.0f, 0.0f, 0.0f}, "fire", points);
        // The second layer: its part in the PVS record is the second.
        ParticleEmitter& emitter = *made.emitters[1];
        if (c.always_visible) emitter.flags |= ParticleEmitter::kAlwaysVisible;
        // Set beforehand, so that the rows expecting a refusal prove the flag is cleared and not
        // merely left unset.
        emitter.flags |= ParticleEmitter::kVisible;
        services.three_d = c.three_d;
        services.has_camera = c.has_camera;
        services.box_seen = c.box_seen;
        services.spheres.clear();
        scene.visibility.objects.clear();
        scene.visibility.camera_walk = c.pvs == Pvs::kNoWalkYet ? nullptr : &walk;
        if (c.pvs != Pvs::kNone) {
            auto record = std::make_unique<PvsObject>();
            record->parts.resize(2);
            // The first part is shown in each record, so code that read the wrong part would
            // wrongly show the layer in the `kPartHidden` row.
            record->parts[0].visible = 1;
            record->parts[1].visible = c.pvs == Pvs::kPartShown ? 1 : 0;
            scene.visibility.objects.push_back(std::move(record));
            // The record list was emptied for this case, so the one just added is at index 0.
            made.pvs_index = 0;
        }

        EXPECT_EQ(emitter.update_visibility(), c.result) << c.name;
        EXPECT_EQ((emitter.flags & ParticleEmitter::kInView) != 0, c.in_view) << c.name;
        EXPECT_EQ((emitter.flags & ParticleEmitter::kVisible) != 0, c.result) << c.name;
        EXPECT_EQ(visible_bytes(emitter), c.visible) << c.name;
        EXPECT_EQ(services.spheres, c.spheres) << c.name;
        // The next case empties the record list, and this particle must not keep an index into it.
        made.pvs_index = -1;
    }
    // `walk` is a local of this test while the scene belongs to the fixture, so the pointer must
    // be dropped before the test returns.
    scene.visibility.objects.clear();
    scene.visibility.camera_walk = nullptr;
}

TEST_F(ParticleDrawTest, ParticleVisibilityNeedsActiveCameraAndScreen) {
    const ParticlePoint seen = drawn_point({0.0f, 0.0f, 0.0f}, false);
    struct Case {
        const char* name;
        bool pushed;
        bool three_d;
        bool has_camera;
        bool hidden_by_screen;
        bool screen;
        bool result;
        int32_t sort_key;
    };
    // The particle stands 2 from the camera; a key it already had shows where none is computed.
    const std::vector<Case> cases = {
        {"not pushed", false, true, true, false, false, false, 7},
        {"no camera", true, true, false, false, false, false, 7},
        {"3D view", true, true, true, false, false, true, 100000000 - 20000},
        {"hidden by the screen", true, true, true, true, false, false, 100000000 - 20000},
        {"no 3D view", true, false, true, false, false, true, 0},
        {"screen particle without camera", true, true, false, false, true, true, 7},
    };
    for (const Case& c : cases) {
        Particle& made = particle(c.name, {0.0f, 2.0f, 0.0f}, "fire", {seen});
        // Both flags start set, so the rows expecting false show that the update clears them.
        made.flags |= Particle::kInView | Particle::kVisible;
        if (c.pushed) made.set_pushed(true);
        if (c.screen) {
            made.flags |= Particle::kScreen;
            // The layers have to pass without a camera as well, which an always visible layer
            // does.
            for (auto& emitter : made.emitters) emitter->flags |= ParticleEmitter::kAlwaysVisible;
        }
        made.sort_key = 7;
        services.three_d = c.three_d;
        services.has_camera = c.has_camera;
        services.hidden = c.hidden_by_screen ? &made : nullptr;

        EXPECT_EQ(made.update_visibility(), c.result) << c.name;
        EXPECT_EQ((made.flags & Particle::kVisible) != 0, c.result) << c.name;
        EXPECT_EQ((made.flags & Particle::kInView) != 0, c.result) << c.name;
        EXPECT_EQ(made.sort_key, c.sort_key) << c.name;
        made.set_pushed(false);
    }
}

// Here the two flags part: with the linked model out of the visible sets `kVisible` is cleared but
// `kInView` stays, whereas a particle refused for its own reasons in the test above loses both.
TEST_F(ParticleDrawTest, LinkedParticleIsHiddenWhileItsModelIsOutOfTheVisibleSets) {
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed(&repository);
    Model crate(*core().model_data().find_or_create("crate"), scene, "crate");
    Particle& made = particle("steam", {0.0f, 2.0f, 0.0f}, "fire", {drawn_point({}, false)});
    made.set_pushed(true);
    ASSERT_TRUE(made.link().set(&crate, Matrix4x3(), ""));

    crate.flags |= Model::kPvsVisible;
    EXPECT_TRUE(made.update_visibility());
    crate.flags &= ~Model::kPvsVisible;
    EXPECT_FALSE(made.update_visibility());
    EXPECT_EQ(made.flags & Particle::kVisible, 0u);
    EXPECT_NE(made.flags & Particle::kInView, 0u);
    // The link refers to `crate`, a local, while the particle belongs to the fixture; it is undone
    // before the model is destroyed.
    made.link().clear();
    made.set_pushed(false);
}

TEST_F(ParticleDrawTest, MaterialTakesTheLayerRenderValuesAndANeutralColour) {
    Particle& made = particle("lit", {0.0f, 0.0f, 0.0f}, "fire", {drawn_point({0.0f, 0.0f, 0.0f}, true)});
    ParticleEmitter& emitter = *made.emitters[0];
    // A stale count that the setup must bring back to 0, while the one stored point stays.
    emitter.live = 5;
    const ParticleLayer& layer = made.block()->layers[0];

    ASSERT_TRUE(emitter.setup_material(layer));
    EXPECT_EQ(emitter.live, 0);
    EXPECT_EQ(emitter.points.count(), 1);
    EXPECT_EQ(emitter.flags & ParticleEmitter::kSourceTexture, 0u);
    EXPECT_EQ(emitter.material.blend_mode, 2);
    EXPECT_EQ(emitter.material.blend_state, 5);
    EXPECT_EQ(emitter.material.stage_mode, 6);
    const BatchMaterial& drawn = emitter.material;
    const Vector3 colour = drawn.color();
    EXPECT_EQ(colour.x, 0.5f);
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(colour.z, 0.5f);
    EXPECT_EQ(drawn.alpha(), 1.0f);

    ASSERT_TRUE(emitter.ensure_material());
    EXPECT_TRUE(emitter.material.allocated);
    EXPECT_NE(emitter.material.slots[X4Material::kDiffuse].handler, nullptr);
    EXPECT_EQ(emitter.material.flags & X4Material::kLoadAtOnce, 0u);
    // Releasing undoes both effects of `ensure_material`: the allocated mark and the texture
    // handler in the diffuse slot.
    emitter.release_material(false);
    EXPECT_FALSE(emitter.material.allocated);
    EXPECT_EQ(emitter.material.slots[X4Material::kDiffuse].handler, nullptr);
}

TEST_F(ParticleDrawTest, SourceMaterialTakesTheParticlesSourceTexture) {
    Particle& made = particle("framed", {0.0f, 0.0f, 0.0f}, "source");
    ParticleEmitter& emitter = *made.emitters[0];
    ASSERT_TRUE(emitter.setup_material(made.block()->layers[0]));
    EXPECT_NE(emitter.flags & ParticleEmitter::kSourceTexture, 0u);

    // Without a source texture the stored name is looked up, and there is none.
    EXPECT_FALSE(emitter.ensure_material());
    EXPECT_FALSE(emitter.material.allocated);

    made.source_texture_name = "smoke";
    // With the layer always visible the material must ask for its texture at once; the fire layer
    // in the test above, without this flag, leaves `kLoadAtOnce` clear.
    emitter.flags |= ParticleEmitter::kAlwaysVisible;
    ASSERT_TRUE(emitter.ensure_material());
    EXPECT_STREQ(emitter.material.slots[X4Material::kDiffuse].name.c_str(), "smoke");
    EXPECT_NE(emitter.material.slots[X4Material::kDiffuse].handler, nullptr);
    EXPECT_NE(emitter.material.flags & X4Material::kLoadAtOnce, 0u);
    emitter.release_material(false);
}

// The parts of a batch vertex these tests read, not its layout in the buffer: bytes 12 to 23 are
// left out, so the struct cannot be laid over the raw bytes.
struct BatchVertex {
    Vector3 position;
    uint32_t color;
    Vector2 uv0;
};

// Copies each field from its byte offset (position 0, colour 24, texture coordinates 28) in the
// vertex that starts at index times stride. The index is not checked against the buffer size.
BatchVertex batch_vertex(const DynamicBatch& batch, int32_t index) {
    const std::vector<uint8_t>& bytes = batch.vertex_buffer.buffer->bytes();
    const uint8_t* at = bytes.data() + static_cast<size_t>(index) * DynamicBatch::kVertexStride;
    BatchVertex vertex;
    std::memcpy(&vertex.position, at, 12);
    std::memcpy(&vertex.color, at + 24, 4);
    std::memcpy(&vertex.uv0, at + 28, 8);
    return vertex;
}

TEST_F(ParticleDrawTest, ScreenParticleDrawsItsEnabledLayersInScreenUnits) {
    ParticlePoint point = drawn_point({1.0f, 2.0f, 0.0f}, true, 0.25f, 0.5f);
    point.rotation = {0.0f, 1.0f, 0.0f};
    point.u_size = 0.5f;
    point.v_size = 0.25f;
    point.u_offset = 0.25f;
    point.v_offset = 0.5f;
    point.color[1] = 0.5f;
    point.color[2] = 0.0f;
    point.color[3] = 0.5f;
    Particle& made = particle("title", {0.0f, 0.0f, 0.0f}, "fire", {point, drawn_point({}, false)});
    made.flags |= Particle::kScreen;
    made.set_pushed(true);
    for (auto& emitter : made.emitters) emitter->flags |= ParticleEmitter::kAlwaysVisible;
    made.emitters[1]->flags &= ~ParticleEmitter::kEnabled;
    DynamicBatch& batch = core().dynamic_batch();

    made.draw_layers();
    // One quad is two triangles, so six vertices: the second point is not visible and the second
    // layer is disabled.
    ASSERT_EQ(batch.end - batch.start, 6);
    EXPECT_NE(batch.flags & DynamicBatch::k2dMode, 0u);
    // The first corner: the centre less the half length along the direction
    // and plus the half width across it, in hundredths of the screen, y up.
    const BatchVertex first = batch_vertex(batch, 0);
    // x is 1 + 0.25 = 1.25, which is 125 hundredths; y is 2 - 0.5 = 1.5, so 150, measured up from
    // the bottom of a 768 high screen. The texture coordinates are offset plus size: 0.25 + 0.5
    // and 0.5 + 0.25.
    EXPECT_FLOAT_EQ(first.position.x, 125.0f);
    EXPECT_FLOAT_EQ(first.position.y, 768.0f - 150.0f);
    EXPECT_FLOAT_EQ(first.uv0.x, 0.75f);
    EXPECT_FLOAT_EQ(first.uv0.y, 0.75f);
    // Packed as alpha, red, green, blue. A half gives 0.5 x 255 = 127.5, cut to 0x7F, for alpha
    // and green; blue is 0.
    EXPECT_EQ(first.color, 0x7FFF7F00u);

    made.flags &= ~Particle::kShown;
    made.draw_layers();
    EXPECT_EQ(batch.end - batch.start, 6);
    made.set_pushed(false);
}

TEST_F(ParticleDrawTest, LayerWithoutPointsOrWithAFailedMaterialDrawsNothing) {
    Particle& empty = particle("empty", {0.0f, 0.0f, 0.0f}, "fire");
    Particle& framed = particle("framed", {0.0f, 0.0f, 0.0f}, "source", {drawn_point({}, true)});
    ASSERT_TRUE(framed.emitters[0]->setup_material(framed.block()->layers[0]));
    DynamicBatch& batch = core().dynamic_batch();

    // The first call has no points to draw, the second a visible point but no source texture for
    // its material, and the third asks for layer 5. The batch's end stays at 0 through the three
    // of them.
    empty.draw_layer(0);
    framed.draw_layer(0);
    empty.draw_layer(5);
    EXPECT_EQ(batch.end, 0);
}

}  // namespace
