#include "core/physics/physics_restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_cloth.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/physics_trigger_doubles.h"
#include "support/test_objects.h"

namespace phys = platform::phys;

namespace {

using Texts = std::vector<std::string>;

// Writes down what the restore hands on, as "kind object link name".
class RecordingTargets : public PhysicsRestoreTargets {
public:
    // Like the other handlers here, it answers true, so the restore sees each hand-over as
    // accepted. The link is written down whole, including bits above the handle.
    bool relink_joint(GameObject& model, phys::Joint& joint, uint32_t link) override {
        calls.push_back(line("joint", model, link, joint.get_name()));
        return true;
    }
    bool relink_actor(GameObject& model, phys::Actor& actor, uint32_t link) override {
        calls.push_back(line("actor", model, link, actor.get_name()));
        // Kept so that a test can inspect the restored body itself. Trigger actors are not added,
        // so index 0 is the first model actor; the pointers are good only while the restored scene
        // lives.
        actors.push_back(&actor);
        return true;
    }
    bool relink_cloth(GameObject& model, phys::Cloth& cloth, uint32_t link) override {
        calls.push_back(line("cloth", model, link, cloth.get_name()));
        return true;
    }
    bool relink_trigger(GameObject& trigger, phys::Actor& actor, uint32_t link) override {
        calls.push_back(line("trigger", trigger, link, actor.get_name()));
        return true;
    }

    Texts calls;
    std::vector<phys::Actor*> actors;

private:
    // With handle 5 and 3 in the top byte the link prints as 50331653, giving "actor crate model
    // 50331653 crate". Names may hold spaces and are not quoted.
    static std::string line(const char* kind, GameObject& object, uint32_t link, const char* name) {
        return std::string(kind) + " " + object.get_name() + " " + std::to_string(link) + " " + name;
    }
};

uint32_t handle_of(const GameObject& object) {
    return ObjectHandle(&object).index_value();
}

// An engine over the real layer with a repository, a log and the recording
// targets; the game objects a save would bring back are made by the tests.
class PhysicsRestoreTest : public ::testing::Test {
protected:
    // The hall may be up or not, depending on how the test ended, so it is asked first. The engine
    // goes last because the hall's scene lives in its SDK.
    void TearDown() override {
        if (hall.created()) hall.release();
        engine.release();
    }

    // Only valid while the hall is created; the reference must be taken anew after a load, which
    // makes another SDK scene.
    phys::Scene& hall_scene() { return *hall.sdk_scene(); }

    // The link is set on the actor only, not on the shape. The name is the means by which a test
    // recognises the actor after the load.
    phys::Actor* add_box(phys::Scene& scene, const phys::Vec3& position, uint32_t link, const char* name,
                         bool dynamic) {
        phys::BoxShapeDesc shape;
        shape.dimensions = {0.5f, 0.5f, 0.5f};
        shape.group = 4;
        phys::BodyDesc body;
        body.mass = 20.0f;
        phys::ActorDesc desc;
        desc.add_shape(shape);
        desc.body = dynamic ? &body : nullptr;
        desc.group = 4;
        desc.user_data = link;
        desc.name = name;
        desc.global_pose.t = position;
        return scene.create_actor(desc);
    }

    // A scene of its own in the SDK, as the still-frame physics makes one.
    phys::Scene* add_sdk_scene(uint32_t user_data, float gravity) {
        phys::SceneDesc desc;
        desc.gravity = {0.0f, gravity, 0.0f};
        desc.user_data = user_data;
        return engine.get_sdk()->create_scene(desc);
    }

    // Saves, drops the SDK with every SDK object (the game objects stay, as
    // the save loader would have made them again), then loads.
    int32_t save_release_load() {
        MemoryStream saved;
        // More than 4 bytes means that an image follows the leading count; a save without an SDK
        // is exactly 4.
        EXPECT_GT(engine.save(saved), 4);
        EXPECT_TRUE(hall.release());
        EXPECT_TRUE(engine.release());
        // Writing left the position at the end, so without this the load would see an empty
        // section.
        saved.set_position(0);
        return engine.load(saved);
    }

    LogCapture log;
    MainStore store;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    RecordingTargets targets;
    ScopedInstance<PhysicsRestoreTargets> installed_targets{&targets};
    PhysicsScene hall{"hall"};
};

TEST_F(PhysicsRestoreTest, RestoredObjectsGoToTheObjectsTheirLinksName) {
    TestObject model("crate model", kObjectPhysicsModel);
    TestObject trigger("door", kObjectPhysicsTrigger);
    TestObject other("lamp", kObjectLight);
    uint32_t dead_handle = 0;
    {
        // Destroyed at the end of the block, which leaves a number that once named a model and now
        // names nothing.
        TestObject gone("gone", kObjectPhysicsModel);
        dead_handle = handle_of(gone);
    }
    ASSERT_TRUE(hall.create());
    // The top byte carries extra data. The object must be found without it, while the target must
    // receive it untouched.
    const uint32_t crate_link = handle_of(model) | (3u << 24);
    // First actor in the scene, which the pose lookup below relies on. The velocity is there to
    // show that motion survives the round trip as well as the pose.
    add_box(hall_scene(), {0.0f, 2.0f, 0.0f}, crate_link, "crate", true)
        ->set_linear_velocity({1.0f, 0.0f, 0.0f});
    add_box(hall_scene(), {4.0f, 1.0f, 0.0f}, handle_of(trigger), "door", false);
    add_box(hall_scene(), {8.0f, 1.0f, 0.0f}, 0, "unowned", false);
    add_box(hall_scene(), {9.0f, 1.0f, 0.0f}, dead_handle, "orphan", false);
    add_box(hall_scene(), {10.0f, 1.0f, 0.0f}, handle_of(other), "lamp", false);
    // Copied now, because the actor itself is gone once the SDK has been released.
    const phys::Mat34 crate_pose = hall_scene().get_actors()[0]->get_global_pose();

    EXPECT_GT(save_release_load(), 4);

    ASSERT_TRUE(hall.created());
    // The user data of a scene is the handle of its PhysicsScene, and that is how the hall got its
    // scene back.
    EXPECT_EQ(hall_scene().get_user_data(), handle_of(hall));
    EXPECT_EQ(targets.calls, (Texts{"actor crate model " + std::to_string(crate_link) + " crate",
                                    "trigger door " + std::to_string(handle_of(trigger)) + " door"}));
    // Five were saved. Link 0 costs the actor its life without a log line, while the dead link and
    // the lamp's are logged and their actors stay.
    EXPECT_EQ(hall_scene().get_nb_actors(), 4u) << "the actor without a link is released";
    const phys::Mat34 restored = targets.actors.at(0)->get_global_pose();
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(restored.m.m[axis][axis], crate_pose.m.m[axis][axis], 1e-4f);
    EXPECT_NEAR(restored.t.y, crate_pose.t.y, 1e-4f);
    EXPECT_NEAR(targets.actors.at(0)->get_linear_velocity().x, 1.0f, 1e-4f);
    // One line for the dead handle and one for the lamp, in the order in which the actors were
    // made.
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Expected game object for physics restore [" + std::to_string(dead_handle) + "]",
                     "Expected physics model when physics restored"}));
}

TEST_F(PhysicsRestoreTest, ASecondStillFrameSceneReleasesTheFirst) {
    ASSERT_TRUE(hall.create());
    // The different gravities serve as labels: -2 at the end shows that the later scene is the one
    // kept.
    add_sdk_scene(0, -1.0f);
    add_sdk_scene(0, -2.0f);

    EXPECT_GT(save_release_load(), 4);

    EXPECT_TRUE(log.contains("Can't restore SF physics scene: release old scene first"));
    ASSERT_NE(engine.still_frame_scene(), nullptr);
    EXPECT_EQ(engine.still_frame_scene()->get_gravity().y, -2.0f);
    EXPECT_EQ(engine.sdk()->get_nb_scenes(), 2u) << "the hall's scene and one still-frame scene";
}

TEST_F(PhysicsRestoreTest, ScenesNamingNoPhysicsSceneAreLoggedAndReleased) {
    TestObject model("crate model", kObjectPhysicsModel);
    // Of the physics scene's kind by its word only.
    TestObject impostor("impostor", kObjectPhysicsScene);
    uint32_t dead_handle = 0;
    {
        // Never created; it exists just long enough to give a handle.
        PhysicsScene gone("gone");
        dead_handle = handle_of(gone);
    }
    ASSERT_TRUE(hall.create());
    add_sdk_scene(dead_handle, -9.81f);
    // The box has a perfectly good model link. It must still not be handed on, because its scene
    // is refused.
    add_box(*add_sdk_scene(handle_of(model), -9.81f), {0.0f, 1.0f, 0.0f}, handle_of(model), "crate", true);
    add_sdk_scene(handle_of(impostor), -9.81f);

    EXPECT_GT(save_release_load(), 4);

    EXPECT_TRUE(
        log.contains("Expected game object for physics scene restore [" + std::to_string(dead_handle) + "]"));
    // Once for the scene naming the model and once for the impostor; the dead handle has its own
    // line above.
    EXPECT_EQ(log.count("Expected physics scene when physics scene restored"), 2u);
    ASSERT_EQ(engine.sdk()->get_nb_scenes(), 1u);
    EXPECT_EQ(engine.sdk()->get_scene(0), hall.sdk_scene());
    EXPECT_EQ(targets.calls, Texts{}) << "what goes with its scene is bound to nothing";
}

TEST_F(PhysicsRestoreTest, JointsNamingNoPhysicsModelAreLoggedAndReleased) {
    TestObject model("gate model", kObjectPhysicsModel);
    TestObject trigger("door", kObjectPhysicsTrigger);
    uint32_t dead_handle = 0;
    {
        TestObject gone("gone", kObjectPhysicsModel);
        dead_handle = handle_of(gone);
    }
    ASSERT_TRUE(hall.create());
    phys::Actor* leaf = add_box(hall_scene(), {0.0f, 1.0f, 0.0f}, handle_of(model), "leaf", true);
    const uint32_t hinge_link = handle_of(model) | (1u << 24);
    struct Link {
        uint32_t link;
        const char* name;
    };
    // One good link and three bad ones: empty, dead and of the wrong kind. Only the first actor is
    // set, so each joint ties the leaf to the world.
    for (const Link& joint : {Link{hinge_link, "hinge"}, Link{0, "loose"}, Link{dead_handle, "orphan"},
                              Link{handle_of(trigger), "misplaced"}}) {
        phys::RevoluteJointDesc desc;
        desc.actors[0] = leaf;
        desc.set_global_anchor({0.5f, 1.0f, 0.0f});
        desc.set_global_axis({0.0f, 1.0f, 0.0f});
        desc.user_data = joint.link;
        desc.name = joint.name;
        ASSERT_NE(hall_scene().create_joint(desc), nullptr) << joint.name;
    }

    EXPECT_GT(save_release_load(), 4);

    // The joint is handed on before the actor it holds.
    EXPECT_EQ(targets.calls, (Texts{"joint gate model " + std::to_string(hinge_link) + " hinge",
                                    "actor gate model " + std::to_string(handle_of(model)) + " leaf"}));
    // Unlike an actor with a bad link, which stays in its scene, a joint with one is released. The
    // empty link is again the silent case, so there are two errors for three lost joints.
    ASSERT_EQ(hall_scene().get_nb_joints(), 1u);
    EXPECT_STREQ(hall_scene().get_joints()[0]->get_name(), "hinge");
    EXPECT_EQ(log.texts_with(kSeverityError),
              (Texts{"Expected game object for physics joint restore [" + std::to_string(dead_handle) + "]",
                     "Expected physics model when physics joint restored"}));
}

TEST_F(PhysicsRestoreTest, ASaveWithoutSdkIsNoPhysicsStateAndTheScenesStartAfresh) {
    MemoryStream saved;
    // The hall is not created here, so nothing has opened the SDK yet.
    ASSERT_EQ(engine.sdk(), nullptr);
    EXPECT_EQ(engine.save(saved), 4);
    // Starts at 1 so that the check for 0 can only pass on the bytes copied from the stream.
    uint32_t n = 1;
    ASSERT_EQ(saved.size(), 4);
    std::memcpy(&n, saved.buffer(), 4);
    EXPECT_EQ(n, 0u);

    struct Case {
        const char* what;
        MemoryStream* stream;
        int32_t answer;
    };
    MemoryStream empty;
    // Both answers are the bytes taken: the count alone, or nothing at all. Neither is an error,
    // and in both cases the load creates the registered hall by itself.
    for (const Case& c : {Case{"n = 0", &saved, 4}, Case{"an empty section", &empty, 0}}) {
        c.stream->set_position(0);
        EXPECT_EQ(engine.load(*c.stream), c.answer) << c.what;
        EXPECT_TRUE(hall.created()) << c.what;
        // Released again so that the second case has to create it anew and cannot pass on the
        // first one's result.
        EXPECT_TRUE(hall.release());
    }
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{});
}

TEST_F(PhysicsRestoreTest, DamagedSectionsFailTheLoadWithTheirLines) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"n beyond the section", {16, 0, 0, 0, 1, 2, 3}, "Invalid physics stream size"},
        {"bytes that are no image", {4, 0, 0, 0, 1, 2, 3, 4}, "Failed load physics collection from RAM file"},
    };
    for (const Case& c : cases) {
        // A log of its own for each case, so that a line from the first cannot satisfy the second.
        LogCapture case_log;
        MemoryStream section;
        section.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        section.set_position(0);
        // -1 marks a failed load, as opposed to 0 for a section that is merely empty.
        EXPECT_EQ(engine.load(section), -1) << c.what;
        EXPECT_TRUE(case_log.contains(c.line)) << c.what;
    }
}

// Without a double: the engine's own targets hand a restored trigger box to
// the physics trigger whose handle it carries.
TEST(PhysicsRestore, ATriggerBoxComesBackBoundToItsPhysicsTrigger) {
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    RecordingTriggerSources sources;
    ScopedInstance<PhysicsTriggerSources> installed_sources{&sources};
    TestObject door("door", kObjectTrigger);
    sources.add(door, Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, 2}}, Vector3{1, 1, 1});
    PhysicsScene yard("yard");
    ASSERT_TRUE(yard.create());
    PhysicsTrigger* trigger = yard.create_trigger(door);
    ASSERT_NE(trigger, nullptr);
    ASSERT_TRUE(trigger->activate());
    MemoryStream saved;
    // Two streams, because the engine's save holds the SDK objects while the trigger writes its
    // own record.
    MemoryStream record;
    ASSERT_GT(engine.save(saved), 4);
    ASSERT_GT(trigger->save(record), 0);

    // The game's release: the SDK goes; the trigger is what its record makes it.
    EXPECT_TRUE(engine.release());
    record.set_position(0);
    // The trigger's record is loaded before the engine's state, so that the trigger is ready to
    // take the actor when the engine binds it.
    ASSERT_GT(trigger->load(record), 0);
    saved.set_position(0);
    EXPECT_GT(engine.load(saved), 4);

    ASSERT_NE(trigger->actor(), nullptr);
    // The actor must stand in the scene that the yard was given by the load, not in one of its
    // own.
    EXPECT_EQ(&trigger->actor()->get_scene(), yard.sdk_scene());
    const phys::Vec3 position = trigger->actor()->get_global_position();
    EXPECT_NEAR(position.x, 4.0f, 1e-4f);
    EXPECT_NEAR(position.y, 1.0f, 1e-4f);
    EXPECT_NEAR(position.z, 2.0f, 1e-4f);
    EXPECT_EQ(log.texts_with(kSeverityError), Texts{});
    // From the inside out again: trigger, scene, then the engine.
    EXPECT_TRUE(yard.release_trigger(trigger));
    EXPECT_TRUE(yard.release());
    engine.release();
}

}  // namespace
