/*
 * Checks that models and particles made through a Scene with the game's scene services are real,
 * fully set up objects. A subclass adds its files to the package, the base fixture builds the
 * package and then makes the scene "room", and the tests create objects by resource name. What
 * they get back is examined twice, on the object itself and through the SceneServices interface
 * that the scene works with. The render core holds the shared model and particle records, so it
 * has to be installed before the scene and emptied after it.
 */
#include "app/services/game_scene_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "effect_package/effect_package.h"
#include "model_package/model_package.h"
#include "support/image_fixtures.h"
#include "support/test_objects.h"
#include "support/texture_handler_fixture.h"

namespace game_scene_services_test {

namespace {

// Three axis rows followed by the position row, so a copy with a new position is a pure move
// without turning or scaling.
constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// A scene made by name, with the game's scene services, over a package the
// subclass fills.
class GameSceneContentTest : public TextureHandlerTest {
protected:
    // The order matters: the device and the render core exist before content is added, and the
    // scene comes last because it works with the installed core, services and built package.
    void SetUp() override {
        TextureHandlerTest::SetUp();
        make_device();
        core_ = std::make_unique<RenderCore>();
        installed_core_.emplace(core_.get());
        installed_services_.emplace(&game_scene_services());
        add_content();
        ASSERT_TRUE(build());
        scene = std::make_unique<Scene>("room");
    }
    // Takes things down from user to used: the scene, the repository's objects, the shared
    // records, then the services and the core. The installed pointer to the core is withdrawn
    // before the core is destroyed, so it is not left dangling.
    void TearDown() override {
        scene->release();
        scene.reset();
        repository_.release_all();
        clear_records(*core_);
        installed_services_.reset();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    // The package's files.
    virtual void add_content() = 0;
    // Empties the record store that the subclass's resources went into. It runs after the scene
    // and the repository's objects are gone, while the core that owns the store still exists.
    virtual void clear_records(RenderCore& core) = 0;

    SceneServices& services() { return game_scene_services(); }
    RenderCore& core() { return *core_; }

    std::unique_ptr<Scene> scene;

private:
    ObjectRepository repository_;
    // Takes the address of repository_, so it has to be declared after it; destruction in reverse
    // order then withdraws the pointer first.
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    std::unique_ptr<RenderCore> core_;
    // Optional, because the core it points to is made in SetUp and not in the constructor.
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::optional<ScopedInstance<SceneServices>> installed_services_;
};

// The crate model and its texture.
class GameSceneModelsTest : public GameSceneContentTest {
protected:
    void add_content() override {
        add(".mh4", "crate", model_header_bytes(crate_model()));
        add(".mx4", "crate", model_data_bytes(crate_model()));
        // The pixel data is 4 * 4 * 3 = 48 bytes, three per pixel, each 0x80.
        add_texture(".png", "crate", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
    }
    void clear_records(RenderCore& core) override { core.model_data().clear(); }

    // Looks the record up by name, so it reads the count on the shared record that a model's push
    // raises and its pop lowers.
    int32_t references() { return core().model_data().find_or_create("crate")->references.count(); }

private:
    // Installed while the fixture is constructed, which is before SetUp makes the scene and before
    // any test asks for a model.
    ScopedInstance<ModelDataReader> installed_reader_{&model_data_reader()};
};

TEST_F(GameSceneModelsTest, SceneCreationMakesAndPlacesARealModel) {
    Matrix4x3 pose = kIdentity;
    pose.position = {4, 0, 1};
    Model* shown = scene->create_model("crate", "crate_1", pose, nullptr, 0);
    // Hiding does not stop creation: the call still returns a model, which is then reported as not
    // visible.
    Model* hidden = scene->create_model("crate", "crate_2", kIdentity, nullptr, Scene::kCreateHidden);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);

    EXPECT_EQ(scene->find_model("crate_1"), shown);
    EXPECT_STREQ(shown->resource_name(), "crate");
    EXPECT_EQ(shown->elements.count(), 1);
    EXPECT_EQ(shown->world_matrix.position.x, 4.0f);
    EXPECT_TRUE(services().model_visible(*shown));
    EXPECT_FALSE(services().model_visible(*hidden));
    EXPECT_TRUE(hidden->is_hidden());
    EXPECT_EQ(services().model_object(shown), shown);
}

// Follows one push and pop from three sides: bit 0x2000 in the flags, the reference count of the
// shared record (1, then 0) and the meshes of the element's levels, which are empty after the pop.
TEST_F(GameSceneModelsTest, ThePushedBitIsTheModelsRegistration) {
    Model* model = scene->create_model("crate", "crate_1", kIdentity, nullptr, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->push());
    EXPECT_EQ(services().model_flags(*model) & 0x2000, 0x2000u);
    EXPECT_EQ(references(), 1);

    EXPECT_TRUE(services().pop_model(*model, true));
    EXPECT_EQ(services().model_flags(*model) & 0x2000, 0u);
    EXPECT_EQ(references(), 0);
    for (const ElementLod& lod : model->elements[0].lods) EXPECT_TRUE(lod.meshes.empty());
}

// Both crates have the same box, so the scene's bounds can be worked out from one of them. The
// second is moved by +10 in x and -20 in z, hence the near crate supplies min.x and max.z, and the
// far one supplies max.x (+10) and min.z (-20).
TEST_F(GameSceneModelsTest, ModelBoundsAreTheBoxesOfThePlacedModels) {
    Matrix4x3 pose = kIdentity;
    pose.position = {10, 0, -20};
    Model* near = scene->create_model("crate", "crate_1", kIdentity, nullptr, 0);
    Model* far = scene->create_model("crate", "crate_2", pose, nullptr, 0);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    Vector3 min, max;
    ASSERT_TRUE(services().model_bounds(*near, min, max));
    // Copies are kept because min and max are used again for the bounds of the whole scene.
    const Vector3 one_min = min, one_max = max;
    EXPECT_LT(one_min.x, one_max.x);

    scene->get_models_bounds(min, max);
    EXPECT_EQ(min.x, one_min.x);
    EXPECT_EQ(max.z, one_max.z);
    EXPECT_FLOAT_EQ(max.x, one_max.x + 10.0f);
    EXPECT_FLOAT_EQ(min.z, one_min.z - 20.0f);
    // An object that is not a model has no model bounds, and the service answers false for it.
    TestObject lamp("lamp", kObjectLight);
    EXPECT_FALSE(services().model_bounds(lamp, min, max));
}

// The smoke effect and its texture.
class GameSceneParticlesTest : public GameSceneContentTest {
protected:
    void add_content() override {
        add(".effect", "smoke", effect_file_bytes(smoke_effect()));
        add_texture(".png", "smoke", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
    }
    void clear_records(RenderCore& core) override { core.particle_data().clear(); }

private:
    // In place before SetUp runs, so the reader is there when the first effect is created.
    ScopedInstance<ParticleDataReader> installed_reader_{&particle_data_reader()};
};

TEST_F(GameSceneParticlesTest, SceneCreationMakesAndSetsUpARealParticle) {
    Matrix4x3 pose = kIdentity;
    pose.position = {4, 0, 1};
    // The three scale factors differ so that a mixed-up axis would show: the emitter's y scale has
    // to be 3, the middle value.
    Particle* fire = scene->create_particle("smoke", "fire", Vector3{2, 3, 4}, pose);
    Particle* plain = scene->create_particle("smoke", "plain", Vector3{1, 1, 1}, kIdentity);
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(plain, nullptr);

    EXPECT_EQ(scene->find_particle("fire"), fire);
    EXPECT_EQ(services().particle_object(fire), fire);
    ASSERT_EQ(fire->emitters.size(), 1u);
    EXPECT_EQ(fire->emitters[0]->scale.y, 3.0f);
    EXPECT_EQ(plain->emitters[0]->scale.y, 1.0f);
    EXPECT_EQ(fire->world.position.x, 4.0f);
    EXPECT_EQ(fire->get_scene_handle().value, ObjectHandle(scene.get()).value);
    EXPECT_NE(services().particle_flags(*fire) & 0x1, 0u);

    // A null name is allowed and yields a generated one. Searching backwards from position 0 can
    // match just at the start, so a result of 0 means the name begins with the prefix.
    Particle* unnamed = scene->create_particle("smoke", nullptr, Vector3{1, 1, 1}, kIdentity);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(std::string(unnamed->get_name()).rfind("auto_particle_", 0), 0u);
}

TEST_F(GameSceneParticlesTest, FlagsCarryThePushAndTheScenesRestartMarksAPreSimulation) {
    Particle* fire = scene->create_particle("smoke", "fire", Vector3{1, 1, 1}, kIdentity);
    ASSERT_NE(fire, nullptr);
    fire->push();
    EXPECT_EQ(services().particle_flags(*fire) & 0x2000, 0x2000u);
    EXPECT_TRUE(services().pop_particle(*fire, true));
    EXPECT_EQ(services().particle_flags(*fire) & 0x2000, 0u);

    EXPECT_EQ(fire->flags & Particle::kPresimulate, 0u);
    // A restart through the services sets kPresimulate on the particle, which was clear until
    // then.
    services().restart_particle(*fire);
    EXPECT_EQ(fire->flags & Particle::kPresimulate, Particle::kPresimulate);
}

TEST_F(GameSceneParticlesTest, TheSceneRemovesAnEmptiedSelfReleasingEffectOnly) {
    Particle* burst = scene->create_particle("smoke", "burst", Vector3{1, 1, 1}, kIdentity);
    Particle* idle = scene->create_particle("smoke", "idle", Vector3{1, 1, 1}, kIdentity);
    ASSERT_NE(burst, nullptr);
    ASSERT_NE(idle, nullptr);
    burst->flags |= Particle::kSelfReleasing;
    idle->flags |= Particle::kSelfReleasing;
    const CurrentTime frame(0.01);

    // The point is added by hand, so the effect counts as having had one without depending on its
    // emission.
    burst->emitters[0]->points.append(ParticlePoint());
    scene->update_frame(frame, 0);
    scene->simulate_late(frame, 0);
    EXPECT_EQ(scene->find_particle("burst"), burst);
    burst->emitters[0]->free_points();
    // Removal takes two steps: update_frame marks the emptied effect with 0x2000000 but leaves it
    // in the scene, and simulate_late then removes it. The flag must be read between the two,
    // since burst is not to be used after the second.
    scene->update_frame(frame, 0);
    EXPECT_NE(services().particle_flags(*burst) & 0x2000000, 0u);
    scene->simulate_late(frame, 0);
    EXPECT_EQ(scene->find_particle("burst"), nullptr);
    // An effect that never had a point is never finished.
    EXPECT_EQ(scene->find_particle("idle"), idle);
    EXPECT_EQ(services().particle_flags(*idle) & 0x2000000, 0u);
}

}  // namespace

}  // namespace game_scene_services_test
