/*
 * Exercises trigger volumes through a physics scene: creation and lookup by name, activation into
 * a static SDK actor, registration, relinking to restored actors, and saving. The fixture installs
 * a time system, an object repository, an engine and a recording source provider as current
 * instances, and a trigger takes its pose and half sizes from what that provider holds for its
 * source object. Activation is what creates the SDK actor, so a trigger starts without one.
 * Refusals are checked by return value and mostly by the captured log text as well.
 */
#include "core/physics/physics_trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/physics_trigger_doubles.h"
#include "support/test_objects.h"

namespace physics_trigger_test {

namespace phys = platform::phys;

namespace {

// A pose turned a quarter about y (x axis along -z), placed at (1, 2, 3).
const Matrix4x3 kDoorPose = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}};

// Member order matters: each ScopedInstance follows the object whose address it takes, so it is
// destroyed before that object. The scene is built in SetUp, once all the instances are installed.
class PhysicsTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = std::make_unique<PhysicsScene>("yard");
        ASSERT_TRUE(scene->create());
        sources.add(door, kDoorPose, Vector3{1, 2, 3});
    }
    void TearDown() override {
        // Triggers go first because they are released through the scene, which must still exist.
        // The pop is conditional, so a test may push the scene and leave it pushed.
        for (PhysicsTrigger* trigger : made) scene->release_trigger(trigger);
        if (scene->flags & PhysicsScene::kRegistered) scene->pop();
        scene->release();
        scene.reset();
        engine.release();
    }

    // The trigger is remembered for TearDown. A test that releases such a trigger itself must also
    // clear the list, or the same pointer would be released twice.
    PhysicsTrigger* make(GameObject& source) {
        made.push_back(scene->create_trigger(source));
        return made.back();
    }

    // Counts every actor in the SDK scene, so tests compare it before and after a step.
    uint32_t actor_count() { return scene->sdk_scene()->get_nb_actors(); }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    RecordingTriggerSources sources;
    ScopedInstance<PhysicsTriggerSources> installed_sources{&sources};
    TestObject door{"door", kObjectTrigger};
    std::unique_ptr<PhysicsScene> scene;
    std::vector<PhysicsTrigger*> made;
};

TEST_F(PhysicsTriggerTest, TheSceneFindsItsTriggersByNameAndForgetsReleasedOnes) {
    TestObject gate("gate", kObjectTrigger);
    PhysicsTrigger* door_trigger = make(door);
    // Created without make() because this test releases it itself.
    PhysicsTrigger* gate_trigger = scene->create_trigger(gate);
    // The result is the position in creation order, or -1 when no name matches; matching is case
    // sensitive.
    EXPECT_EQ(scene->find_trigger("door"), 0);
    EXPECT_EQ(scene->find_trigger("gate"), 1);
    EXPECT_EQ(scene->find_trigger("Door"), -1);
    EXPECT_EQ(door_trigger->get_type(), kObjectPhysicsTrigger);
    // Despite its name, this handle is the source object's, not the physics scene's.
    EXPECT_EQ(door_trigger->get_scene_handle(), ObjectHandle(GameObject::get_handle_word(&door)));

    EXPECT_TRUE(scene->release_trigger(gate_trigger));
    EXPECT_EQ(scene->find_trigger("gate"), -1);
    EXPECT_EQ(scene->triggers().count(), 1);
    // Gone already: the scene no longer lists it.
    PhysicsTrigger stray(door, *scene);
    // The stray shares its name with a trigger the scene does list, yet is refused: release looks
    // for the object itself, not for its name.
    EXPECT_FALSE(scene->release_trigger(&stray));
    EXPECT_TRUE(
        log.contains("Can't find physics trigger object [door] in physics scene [Unlinked physics scene]"));
}

TEST_F(PhysicsTriggerTest, ATriggerMadeInARegisteredSceneIsPushedAndPushPopRefuseRepeats) {
    // The push has to come before the creation, since it is the scene's registered state that
    // makes a new trigger registered at once.
    ASSERT_TRUE(scene->push());
    PhysicsTrigger* trigger = make(door);
    EXPECT_TRUE(trigger->registered());
    EXPECT_FALSE(trigger->push());
    EXPECT_TRUE(log.contains("Can't push physics trigger [door]: Already registered"));
    EXPECT_TRUE(trigger->pop());
    EXPECT_FALSE(trigger->pop());
    EXPECT_TRUE(log.contains("Can't pop physics trigger [door]: Push first"));
    // The scene's own pop passes over the unregistered trigger.
    EXPECT_TRUE(scene->pop());
}

TEST_F(PhysicsTriggerTest, ActivationMakesAStaticTriggerBoxAtTheSourcesPose) {
    PhysicsTrigger* trigger = make(door);
    ASSERT_TRUE(trigger->activate());
    phys::Actor* actor = trigger->actor();
    ASSERT_NE(actor, nullptr);
    EXPECT_FALSE(actor->is_dynamic());
    EXPECT_EQ(actor->get_group(), 6);
    // The user data carries the trigger's handle index, the same value that relink() expects as
    // its link.
    EXPECT_EQ(actor->get_user_data(), ObjectHandle(trigger).index_value());
    EXPECT_STREQ(actor->get_name(), "door");
    const phys::Mat34 pose = actor->get_global_pose();
    // The source's x axis row (0, 0, -1) is the SDK rotation's first column.
    EXPECT_NEAR(pose.m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(pose.m.m[2][0], -1.0f, 1e-6f);
    EXPECT_NEAR(pose.m.m[0][2], 1.0f, 1e-6f);
    EXPECT_NEAR(pose.t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(pose.t.z, 3.0f, 1e-6f);
    ASSERT_EQ(actor->get_nb_shapes(), 1u);
    phys::Shape* shape = actor->get_shapes()[0];
    EXPECT_EQ(shape->get_flags(), PhysicsTrigger::kShapeFlags);
    EXPECT_EQ(shape->get_group(), 6);
    EXPECT_EQ(shape->get_user_data(), ObjectHandle(trigger).index_value());
    // Half sizes (1, 2, 3) turned a quarter about y: 3 along world x, 1 along z.
    const phys::Bounds3 bounds = shape->get_world_bounds();
    EXPECT_NEAR(bounds.max.x - bounds.min.x, 6.0f, 0.05f);
    EXPECT_NEAR(bounds.max.y - bounds.min.y, 4.0f, 0.05f);
    EXPECT_NEAR(bounds.max.z - bounds.min.z, 2.0f, 0.05f);
}

TEST_F(PhysicsTriggerTest, ActivatingTwiceReplacesTheActorAndPopsTheTrigger) {
    ASSERT_TRUE(scene->push());
    PhysicsTrigger* trigger = make(door);
    ASSERT_TRUE(trigger->activate());
    // Taken after the first activation, so an equal count later means the old actor was released
    // when the new one was made.
    const uint32_t before = actor_count();
    ASSERT_TRUE(trigger->registered());
    ASSERT_TRUE(trigger->activate());
    EXPECT_EQ(actor_count(), before);
    EXPECT_FALSE(trigger->registered());
    // Releasing drops the actor only; the trigger object lives on and can still be queried.
    EXPECT_TRUE(trigger->release());
    EXPECT_EQ(actor_count(), before - 1);
    EXPECT_EQ(trigger->actor(), nullptr);
}

TEST_F(PhysicsTriggerTest, ExtentsMayBeZeroButNotNegativeOrInfinite) {
    struct Case {
        Vector3 extents;
        bool accepted;
        const char* line;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The cases share one trigger, so order counts: the first leaves an actor behind, and the
    // second must end with none. A refused size therefore still costs the trigger its old actor.
    // In the last message inf is padded to four characters, the width of 1.00.
    const std::vector<Case> cases = {
        {{2, 0, 1}, true, nullptr},
        {{2, -1, 1}, false, "Invalid shape size for trigger door (2.00,-1.00,1.00)"},
        {{inf, 1, 1}, false, "Invalid shape size for trigger door ( inf,1.00,1.00)"},
    };
    PhysicsTrigger* trigger = make(door);
    for (const Case& c : cases) {
        sources.add(door, kDoorPose, c.extents);
        EXPECT_EQ(trigger->activate(), c.accepted) << c.extents.y;
        EXPECT_EQ(trigger->actor() != nullptr, c.accepted) << c.extents.y;
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        }
    }
}

TEST_F(PhysicsTriggerTest, AnUnusablePoseIsAnInvalidDescriptor) {
    Matrix4x3 broken = kDoorPose;
    // The extents are valid here, so the size check passes and the refusal comes from the actor
    // descriptor.
    broken.position.x = std::nanf("");
    sources.add(door, broken, Vector3{1, 1, 1});
    PhysicsTrigger* trigger = make(door);
    EXPECT_FALSE(trigger->activate());
    EXPECT_TRUE(log.contains("Invalid [door] trigger actor descriptor"));
}

TEST_F(PhysicsTriggerTest, WhileTheSceneSimulatesActorsAreNeitherMadeNorReleased) {
    PhysicsTrigger* trigger = make(door);
    ASSERT_TRUE(trigger->activate());
    phys::Actor* actor = trigger->actor();
    // Set by hand to stand for a running simulation step, without stepping the scene.
    scene->flags |= PhysicsScene::kSimulating;
    EXPECT_FALSE(trigger->activate());
    EXPECT_TRUE(
        log.contains("PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event "
                     "handler. use delayed creation instead"));
    EXPECT_FALSE(trigger->release());
    EXPECT_TRUE(
        log.contains("PANIC: Try to release physics trigger(deactivate) from onEnter|Leave event "
                     "handler. use delayed releasing instead"));
    // The refusal comes before the old actor is touched, unlike the refusal of a bad size, which
    // loses it.
    EXPECT_EQ(trigger->actor(), actor);
    // Cleared so that TearDown can release the trigger and its actor.
    scene->flags &= ~PhysicsScene::kSimulating;
}

TEST_F(PhysicsTriggerTest, ATriggerWhoseSourceIsGoneIsBrokenAndCannotActivate) {
    auto gate = std::make_unique<TestObject>("gate", kObjectTrigger);
    PhysicsTrigger* trigger = make(*gate);
    EXPECT_STREQ(trigger->get_name(), "gate");
    // The trigger refers to its source by handle, so once the object is destroyed the name and
    // handle lookups fall back instead of reading a dead object.
    gate.reset();
    EXPECT_STREQ(trigger->get_name(), "Broken physic trigger");
    EXPECT_TRUE(trigger->get_scene_handle().empty());
    EXPECT_FALSE(trigger->activate());
    EXPECT_TRUE(log.contains(" Can't find trigger source to initialize"));
}

TEST_F(PhysicsTriggerTest, ASceneWithoutSdkSceneRefusesQuietly) {
    PhysicsTrigger* trigger = make(door);
    scene->release_trigger(trigger);
    made.clear();
    scene->release();
    trigger = make(door);
    // An unchanged line count shows that the refusal logs nothing.
    const size_t lines = log.texts().size();
    EXPECT_FALSE(trigger->activate());
    EXPECT_EQ(log.texts().size(), lines);
    ASSERT_TRUE(scene->release_trigger(trigger));
    made.clear();
    // Gives TearDown a created scene again, as SetUp left it.
    ASSERT_TRUE(scene->create());
}

TEST_F(PhysicsTriggerTest, RelinkBindsRestoredActorsAndMendsTheirShapes) {
    PhysicsTrigger* trigger = make(door);
    const uint32_t link = ObjectHandle(trigger).index_value();

    // A foreign link is refused, naming the link.
    char line[160];
    // The message prints the link as eight hex digits, and handles are only known at run time, so
    // the expected text is built here.
    std::snprintf(line, sizeof(line),
                  " Can't re-link physics trigger actor [door] with link [%08X]. Invalid pointers", link + 1);
    EXPECT_FALSE(trigger->relink(nullptr, link + 1));
    EXPECT_TRUE(log.contains(line));

    // Two shapes: bound all the same, but not a trigger.
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3{1, 1, 1};
    box.shape_flags = PhysicsTrigger::kShapeFlags;
    phys::ActorDesc two;
    two.add_shape(box);
    two.add_shape(box);
    two.name = "door";
    phys::Actor* twice = scene->sdk_scene()->create_actor(two);
    ASSERT_NE(twice, nullptr);
    // The extra high bits do not make the link foreign: the actor is bound, and the false result
    // comes from its two shapes.
    EXPECT_FALSE(trigger->relink(twice, link | 0x5000000));
    EXPECT_EQ(trigger->actor(), twice);
    EXPECT_TRUE(log.contains("Physics actor [door] is not trigger: too many shapes"));
    scene->sdk_scene()->release_actor(*twice);

    // The leave flag lost: both flags come back, and the relink says so.
    box.shape_flags = phys::NX_TRIGGER_ON_ENTER | phys::NX_SF_DISABLE_RAYCASTING;
    phys::ActorDesc one;
    one.add_shape(box);
    // Named differently from the trigger to show that the log line quotes the actor's name.
    one.name = "restored door";
    phys::Actor* restored = scene->sdk_scene()->create_actor(one);
    ASSERT_NE(restored, nullptr);
    // Returns false although the flags were repaired, so a caller cannot read false as "not
    // bound". The same call succeeds next time because the flags are now whole.
    EXPECT_FALSE(trigger->relink(restored, link));
    EXPECT_TRUE(log.contains("Physics trigger [restored door] shapes flags is invalid. Restore valid flags"));
    EXPECT_EQ(restored->get_shapes()[0]->get_flags(), PhysicsTrigger::kShapeFlags);
    EXPECT_TRUE(trigger->relink(restored, link));
    EXPECT_EQ(trigger->actor(), restored);
}

TEST_F(PhysicsTriggerTest, ASavedTriggerLoadsItsHandlesInactiveAndUnregistered) {
    ASSERT_TRUE(scene->push());
    PhysicsTrigger* trigger = make(door);
    ASSERT_TRUE(trigger->activate());
    MemoryStream stream;
    // Eight bytes hold the source and scene handles; neither the actor nor the registration
    // survives a load.
    EXPECT_EQ(trigger->save(stream), 8);

    register_physics_trigger_factory();
    GameObject* loaded = object_factory(kObjectPhysicsTrigger)("door", ObjectHandle(), 0);
    ASSERT_NE(loaded, nullptr);
    auto* copy = static_cast<PhysicsTrigger*>(loaded);
    EXPECT_TRUE(copy->source_handle().empty());
    // Saving left the position at the end of the record, so it is rewound before reading.
    stream.set_position(0);
    EXPECT_EQ(copy->load(stream), 8);
    EXPECT_EQ(copy->source_handle(), trigger->source_handle());
    EXPECT_EQ(copy->scene_handle(), trigger->scene_handle());
    EXPECT_EQ(copy->actor(), nullptr);
    EXPECT_FALSE(copy->registered());
    EXPECT_STREQ(copy->get_name(), "door");

    // A record cut short fails.
    MemoryStream cut;
    // Four bytes are enough for one handle but not two, so load() must report a negative result.
    write_value(cut, uint32_t{1});
    cut.set_position(0);
    EXPECT_LT(copy->load(cut), 0);
    // The factory's object was never listed by the scene, so the test deletes it. The factories
    // are shared beyond this test and are cleared too.
    delete copy;
    clear_object_factories();
}

}  // namespace

}  // namespace physics_trigger_test
