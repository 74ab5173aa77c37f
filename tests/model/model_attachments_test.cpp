/*
 * Follows what a model brings into its scene besides its own elements: lights, particles, shadow
 * registrations and a physics model. Setup makes the attachments, push switches the lights on and
 * registers shadows, pop undoes that, and release takes the attachments out of the scene. The
 * model keeps the handles of its lights and particles, while the scene finds them under the
 * instance's name, a dot and their own name. The tests look at both sides, and at the log, to see
 * that the two agree. Physics calls reach RecordingPhysics only while a ScopedInstance installs
 * it.
 */
#include "core/model/model_attachments.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/shadow_manager.h"
#include "effect_package/effect_package.h"
#include "model_package/model_package.h"
#include "support/animation_doubles.h"
#include "support/crate_scene_fixture.h"
#include "support/image_fixtures.h"
#include "support/light_records.h"
#include "support/process_memory.h"
#include "support/texture_handler_fixture.h"

namespace model_attachments_test {

namespace {

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// Physics models the test describes by their flags, and what was asked of them.
class RecordingPhysics : public ModelPhysicsServices {
public:
    int32_t create_model_for(PhysicsScene&, const char* resource, Model&) override {
        calls.push_back(std::string("create ") + resource);
        // The test picks the handle; 0 stands for no physics model, as in the model's own
        // physics_model field.
        return made_handle;
    }
    uint32_t model_flags(int32_t) override { return flags; }
    void set_visible(int32_t handle, bool visible) override {
        calls.push_back("visible " + std::to_string(handle) + (visible ? " on" : " off"));
    }
    void pop(int32_t handle) override { calls.push_back("pop " + std::to_string(handle)); }
    void release_model(PhysicsScene&, int32_t handle) override {
        calls.push_back("release " + std::to_string(handle));
    }

    int32_t made_handle = 0;
    uint32_t flags = 0;
    std::vector<std::string> calls;
};

ModelFileElement element_named(const std::string& name, uint32_t flags) {
    // Starts from an element of the crate so that everything but the name and flags is valid. In
    // the shadow table below, flag 0x10 makes the element a caster, 0x40 makes it a receiver, and
    // 0x20 makes the whole model one.
    ModelFileElement element = crate_model().elements[0];
    element.name = name;
    element.flags = 0x80 | flags;
    return element;
}

class ModelAttachmentsTest : public CrateSceneTest {};

TEST_F(ModelAttachmentsTest, PlacementBringsTheDataLightsLinkedToTheModel) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    GameObject* lamp = scene.find_light("crate_1.lamp");
    ASSERT_NE(lamp, nullptr);
    // The scene finds the lamp under the instance's name, crate_1, while its own name still
    // carries the resource's, crate.
    EXPECT_EQ(lamp->name(), "crate.lamp");
    ASSERT_EQ(crate->lights.count(), 1);
    EXPECT_EQ(crate->lights[0], handle_of(lamp));
    // The lamp's bone is the resource's name: linked to the model itself.
    EXPECT_EQ(lamp->link().target().value, static_cast<uint32_t>(handle_of(crate)));
    EXPECT_TRUE(lamp->link().bone().empty());
    EXPECT_FLOAT_EQ(lamp->link().offset().position.x, 0.5f);
}

TEST_F(ModelAttachmentsTest, ParticlesArePausedUnlessTheirNameBeginsWithBg) {
    // The axes have length 2, so the model's scale is 2 and the scales 4, 6 and 8 expected below
    // are 2, 3 and 4 doubled.
    const Matrix4x3 pose = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 2, 3}};
    Model* crate = placed("crate_1", "crate", pose);
    ASSERT_NE(crate, nullptr);
    Particle* smoke = scene.find_particle("crate_1.smoke");
    Particle* glow = scene.find_particle("crate_1.bg_glow");
    ASSERT_NE(smoke, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_TRUE(smoke->flags & Particle::kPaused);
    EXPECT_FALSE(glow->flags & Particle::kPaused);
    EXPECT_EQ(count_lines("Pause particle [crate_1.smoke] (smoke)"), 1);
    EXPECT_EQ(count_lines("Pause particle [crate_1.bg_glow]"), 0);
    // Scaled by the model's scale, component by component; linked with the local matrix.
    ASSERT_EQ(scene_services_.scales.size(), 2u);
    EXPECT_FLOAT_EQ(scene_services_.scales[0].x, 4.0f);
    EXPECT_FLOAT_EQ(scene_services_.scales[0].y, 6.0f);
    EXPECT_FLOAT_EQ(scene_services_.scales[0].z, 8.0f);
    EXPECT_EQ(smoke->link().target().value, static_cast<uint32_t>(handle_of(crate)));
    EXPECT_TRUE(smoke->link().bone().empty());
    // The offset is the particle's own local one: y stays 1, neither doubled by the model's scale
    // nor moved by its position.
    EXPECT_FLOAT_EQ(smoke->link().offset().position.y, 1.0f);
    ASSERT_EQ(crate->particles.count(), 2);
    EXPECT_EQ(crate->particles[0], handle_of(smoke));
    EXPECT_EQ(crate->particles[1], handle_of(glow));
}

TEST_F(ModelAttachmentsTest, CreatingParticlesTwiceReusesTheSceneParticles) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    const int32_t smoke = crate->particles[0];
    const int32_t glow = crate->particles[1];
    // Unpaused by hand, so that a second creation which paused it again would show.
    scene.find_particle("crate_1.smoke")->set_paused(false, true);
    // Placement has already created the particles once. This second call must find them in the
    // scene by name and hand back the same handles instead of adding two more.
    ASSERT_TRUE(crate->create_particles(kIdentity));
    ASSERT_EQ(crate->particles.count(), 2);
    EXPECT_EQ(crate->particles[0], smoke);
    EXPECT_EQ(crate->particles[1], glow);
    EXPECT_EQ(scene.particles.count(), 2);
    // A reused particle keeps its state: it is not paused again.
    EXPECT_FALSE(scene.find_particle("crate_1.smoke")->flags & Particle::kPaused);
    EXPECT_EQ(count_lines("Pause particle [crate_1.smoke]"), 1);
}

TEST_F(ModelAttachmentsTest, RemovingAndReleasingTakeTheAttachmentsOutOfTheScene) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    const int32_t glow = crate->particles[1];
    // Takes the data's name; the model puts its instance name in front to find the particle in the
    // scene.
    EXPECT_TRUE(crate->remove_particle("smoke"));
    EXPECT_EQ(scene.find_particle("crate_1.smoke"), nullptr);
    // The list closes up after a removal, so the glow moves from index 1 to 0 with its handle
    // unchanged.
    ASSERT_EQ(crate->particles.count(), 1);
    EXPECT_EQ(crate->particles[0], glow);
    // Removing a particle the model does not have counts as success and leaves the list alone.
    EXPECT_TRUE(crate->remove_particle("missing"));

    // Release takes out what is left, the glow and the lamp, and empties both handle lists.
    crate->release();
    EXPECT_EQ(scene.find_particle("crate_1.bg_glow"), nullptr);
    EXPECT_EQ(scene.find_light("crate_1.lamp"), nullptr);
    EXPECT_TRUE(crate->particles.empty());
    EXPECT_TRUE(crate->lights.empty());
}

TEST_F(ModelAttachmentsTest, WithoutLoadedDataNothingIsCreated) {
    Model* crate = create("crate_1");
    ASSERT_NE(crate, nullptr);
    record("crate").entry.flags |= kResourceUnavailable;
    // The data goes after the model is made, so the model still has its resource but finds no data
    // in it. Both calls must refuse and name the model in the log.
    record("crate").entry.data.reset();
    EXPECT_FALSE(crate->create_lights(kIdentity));
    EXPECT_FALSE(crate->create_particles(kIdentity));
    EXPECT_TRUE(log.contains("Can't create model [crate_1] lights: Allocate model data first"));
    EXPECT_TRUE(log.contains("Can't create model [crate_1] particles: Allocate model data first"));
}

// More data lights than the handle list can take: in a child process whose
// room is too small for the list, no light is made and nothing is written.
TEST_F(ModelAttachmentsTest, ALightListThatCannotGrowMakesNoLights) {
    Model* crate = create("crate_1");
    ASSERT_NE(crate, nullptr);
    X4ModelDefault* data = crate->default_data();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->lights.count(), 1);
    // The first data light is the lamp; the rest are empty.
    constexpr int32_t kLights = 32 << 20;
    // Grown here in the parent, where there is room, so that the handle list is the allocation
    // that fails in the child.
    ASSERT_TRUE(data->lights.resize_exact(kLights));

    EXPECT_TRUE(runs_within_address_space(int64_t{16} << 20, [this, crate]() {
        // The list has to get its room before the first light is made; otherwise the lamp would
        // already be in the scene when the failure shows.
        return !crate->create_lights(kIdentity) && crate->lights.empty() &&
               scene.find_light("crate_1.lamp") == nullptr &&
               log.contains("Can't create model [crate_1] lights: no room for 33554432 light handles");
    }));
    // The large array belongs to this process and not to the child, so it is cut back here to its
    // one real light.
    data->lights.resize_exact(1);
}

TEST_F(ModelAttachmentsTest, PushActivatesTheModelLightsAndPopDeactivatesThem) {
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    Light* lamp = static_cast<Light*>(scene.find_light("crate_1.lamp"));
    ASSERT_NE(lamp, nullptr);
    // Disabled by hand first, so that the enabled bit seen after the push must come from the push.
    lamp->flags &= ~Light::kEnabled;
    ASSERT_TRUE(crate->push());
    EXPECT_TRUE(lamp->flags & Light::kEnabled);
    crate->pop(false);
    EXPECT_FALSE(lamp->flags & Light::kEnabled);
}

TEST_F(ModelAttachmentsTest, ShadowRegistrationFollowsTheElementsOnPushAndEndsOnPop) {
    struct Case {
        const char* label;
        std::string instance;
        std::vector<ModelFileElement> elements;
        std::vector<std::string> bones;
        bool casts;
        // One entry for each element. The bool before it tells whether the model as a whole is
        // flagged and registered.
        std::vector<uint8_t> casters;
        bool receives;
        std::vector<bool> receivers;
        // Set only when an element asks to receive shadows for itself, not when the whole model
        // receives them.
        bool receiver_element;
    };
    // A caster flag or a castshadow_ name marks just that element, while a body or bip01 bone
    // makes every element cast. In the same way 0x40 marks one receiving element, while 0x20 on
    // any one element, or an instance name that begins with shadow, makes all of them receive.
    const std::vector<Case> cases = {
        {"plain",
         "box",
         {element_named("a", 0), element_named("b", 0)},
         {},
         false,
         {0, 0},
         false,
         {false, false},
         false},
        {"data caster",
         "box",
         {element_named("a", 0x10), element_named("b", 0)},
         {},
         true,
         {1, 0},
         false,
         {false, false},
         false},
        {"named caster",
         "box",
         {element_named("a", 0), element_named("castshadow_b", 0)},
         {},
         true,
         {0, 1},
         false,
         {false, false},
         false},
        {"body bone",
         "box",
         {element_named("a", 0), element_named("b", 0)},
         {"body"},
         true,
         {1, 1},
         false,
         {false, false},
         false},
        {"main bone",
         "box",
         {element_named("a", 0), element_named("b", 0)},
         {"bip01"},
         true,
         {1, 1},
         false,
         {false, false},
         false},
        {"element receiver",
         "box",
         {element_named("a", 0), element_named("b", 0x40)},
         {},
         false,
         {0, 0},
         true,
         {false, true},
         true},
        {"model receiver",
         "box",
         {element_named("a", 0x20), element_named("b", 0)},
         {},
         false,
         {0, 0},
         true,
         {true, true},
         false},
        {"shadow name",
         "shadow_box",
         {element_named("a", 0), element_named("b", 0)},
         {},
         false,
         {0, 0},
         true,
         {true, true},
         false},
    };
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a resource name of its own, shadowed0, shadowed1 and so on, so that no
        // case picks up the elements of the one before.
        const std::string resource = "shadowed" + std::to_string(number++);
        ModelFile file = crate_model();
        file.elements = c.elements;
        add_model(resource, file);
        ASSERT_TRUE(build());
        Model* model = create(c.instance.c_str(), resource.c_str());
        ASSERT_NE(model, nullptr);
        // The bones go to the animator made last, which is this model's, so this has to come after
        // create and before the setup and push whose outcome they decide.
        for (const std::string& bone : c.bones) animation.last->bones.push_back({bone, kIdentity});
        ASSERT_TRUE(model->setup(kIdentity, 0));
        model->push();
        const int32_t handle = handle_of(model);
        ShadowManager& shadows = *scene.shadow_manager;
        EXPECT_EQ((model->flags & Model::kShadowCaster) != 0, c.casts);
        // find_caster gives an index in the caster list, or a negative number when the model is
        // not in it.
        EXPECT_EQ(shadows.find_caster(handle) >= 0, c.casts);
        EXPECT_EQ((model->flags & Model::kShadowReceiver) != 0, c.receives);
        bool listed = false;
        for (int32_t r : shadows.receivers) listed = listed || r == handle;
        EXPECT_EQ(listed, c.receives);
        EXPECT_EQ((model->flags & Model::kHasReceiverElement) != 0, c.receiver_element);
        ASSERT_EQ(model->elements.count(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(model->elements[i].shadow_caster, c.casters[i]) << i;
            EXPECT_EQ((model->elements[i].flags & ModelElement::kShadowReceiver) != 0, c.receivers[i]) << i;
        }
        model->pop(false);
        EXPECT_FALSE(model->flags & (Model::kShadowCaster | Model::kShadowReceiver));
        EXPECT_LT(shadows.find_caster(handle), 0);
        // Only this case's model is in the scene, so its pop must leave the list wholly empty.
        EXPECT_TRUE(shadows.receivers.empty());
        // Without the release the model would still be in the scene when the next case makes its
        // own.
        model->release();
    }
}

TEST_F(ModelAttachmentsTest, AnUnchangedShadowStateIsNeitherLoggedNorRegisteredAgain) {
    // Registrations are logged only while this flag is set, so it has to be on before the model is
    // placed.
    debug_flags() |= kDebugResourceLog;
    // The instance name begins with shadow, so placing it already registers it as a receiver. The
    // two updates that follow find nothing changed, which leaves one log line and one list entry.
    Model* shadow = placed("shadow_floor");
    ASSERT_NE(shadow, nullptr);
    shadow->update_shadow_receiver();
    shadow->update_shadow_receiver();
    EXPECT_EQ(count_lines("Register shadows receiver [shadow_floor] (crate)"), 1);
    EXPECT_EQ(scene.shadow_manager->receivers.count(), 1);
    shadow->set_shadow_receiver(false);
    shadow->set_shadow_receiver(false);
    EXPECT_EQ(count_lines("Unregister shadows receiver [shadow_floor] (crate)"), 1);
    EXPECT_TRUE(scene.shadow_manager->receivers.empty());

    // The flag is shared by the whole process; clearing it also puts it back for later tests. The
    // caster below is still registered, at index 0, only without a log line.
    debug_flags() &= ~kDebugResourceLog;
    shadow->set_shadow_caster(true);
    EXPECT_EQ(count_lines("shadows caster"), 0);
    EXPECT_EQ(scene.shadow_manager->find_caster(handle_of(shadow)), 0);
}

TEST_F(ModelAttachmentsTest, ASceneWithoutPhysicsLeavesTheModelUsable) {
    RecordingPhysics physics;
    ScopedInstance<ModelPhysicsServices> installed(&physics);
    // A handle is ready to be given, so a physics_model of 0 shows that the services were never
    // asked for one.
    physics.made_handle = 77;
    Model* crate = placed("crate_1");
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(log.contains("Cant attach physics: Physics Scene not defined in object [crate_1]"));
    EXPECT_EQ(crate->physics_model, 0);
    EXPECT_TRUE(physics.calls.empty());
}

TEST_F(ModelAttachmentsTest, PhysicsModelsAreAttachedOnceAndRemovedWithTheirBits) {
    RecordingPhysics physics;
    ScopedInstance<ModelPhysicsServices> installed(&physics);
    // Set before the model is set up, because that is when the physics model is attached.
    scene.with_physics = true;
    physics.made_handle = 77;
    // The margin bit must turn up in the model's own flags, and the pushed bit describes a physics
    // model that has to be popped before it is released.
    physics.flags = ModelPhysicsServices::kMargin | ModelPhysicsServices::kPushed;
    Model* crate = create("crate_1");
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(crate->setup(kIdentity, Model::kSetupHidden));
    EXPECT_EQ(crate->physics_model, 77);
    EXPECT_TRUE(crate->flags & Model::kPhysicsMargin);
    // A hidden model's physics actors are hidden at once.
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"create crate", "visible 77 off"}));

    // A second attach refuses instead of replacing: taking a new handle would lose 77, which
    // nothing could release afterwards.
    EXPECT_FALSE(crate->attach_physics());
    EXPECT_TRUE(log.contains("Can't attach physics model to object [crate_1]: release previous model first"));

    // Nothing in this test sets these two bits, so they are set by hand to show that removal
    // clears them along with the margin bit.
    crate->flags |= Model::kHasSkeleton | Model::kPhysicsController;
    physics.calls.clear();
    crate->remove_physics();
    // The pop comes first, while the handle is still valid; the release ends it.
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"pop 77", "release 77"}));
    EXPECT_EQ(crate->physics_model, 0);
    EXPECT_FALSE(crate->flags & (Model::kHasSkeleton | Model::kPhysicsController | Model::kPhysicsMargin));
}

}  // namespace

}  // namespace model_attachments_test
