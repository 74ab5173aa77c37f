/*
 * Checks how triggers answer to models entering and leaving them. The fixture builds a small world
 * with one trigger, "door", and one model, "hero"; reports come in through the physics report
 * object, a simulated fall or direct calls to Trigger::on_enter and Trigger::on_leave. Plain
 * triggers turn them into script events, read back from the engine's queue, while action triggers
 * turn them into walks recorded in world.commands. Both kinds keep inside_count, which most tests
 * compare after each move. The last tests send the saved record through memory streams, whole and
 * damaged.
 */
#include "game/trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/random.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_reports.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "game/scene_triggers.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/log_capture.h"
#include "support/pose_object_doubles.h"
#include "support/trigger_world.h"

namespace trigger_test {

namespace phys = platform::phys;

using Texts = std::vector<std::string>;

// Unrotated axes followed by the position 4, 1, -2, for the triggers a test constructs directly
// instead of from a waypoint.
const Matrix4x3 kPlace = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, -2}};

// Sets only the translation; the rotation stays as the default constructor of Mat34 leaves it.
phys::Mat34 placed(float x, float y, float z) {
    phys::Mat34 pose;
    pose.t = phys::Vec3{x, y, z};
    return pose;
}

// Copies by size and not up to a terminator, so zero bytes inside a record survive. The copy does
// not depend on the stream's read position or on its later life.
std::string bytes_of(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

// The room with the trigger "door" (a unit box around y = 3, disabled), the
// model "hero" of resource "chr_guard" with a physics model, and the script
// system holding the trigger handler names onE and onL.
class TriggerTest : public ::testing::Test {
protected:
    // A failed ASSERT here also keeps the test body from running, so tests may use door without
    // checking it. The physics model comes last because it is built from handles of the physics
    // scene and the hero.
    void SetUp() override {
        names.on_enter = "onE";
        names.on_leave = "onL";
        auto waypoint = written_waypoint(trigger_waypoint("door", 0, 3, 0));
        ASSERT_NE(waypoint, nullptr);
        door = dynamic_cast<TriggerStatic*>(world.room->set.add_trigger(*waypoint));
        ASSERT_NE(door, nullptr);
        hero_physics = std::make_unique<PhysicsModel>("hero", nullptr, ObjectHandle(world.physics.get()),
                                                      ObjectHandle(&hero));
    }
    // The physics model goes while the world and the hero named by its handles still exist. A
    // derived fixture with its own TearDown has to call this one.
    void TearDown() override { hero_physics.reset(); }

    // Reads the queue without emptying it, so a second call in the same test lists the earlier
    // events again, oldest first.
    Texts queued() {
        Texts texts;
        for (const ScriptEvent& event : scripts.engine().queue()) texts.push_back(event.text_form());
        return texts;
    }

    // A body of the hero's physics model: a small box, static unless it has a mass.
    phys::Shape& hero_body(float x, float y, float z, float mass = 0.0f) {
        phys::BoxShapeDesc shape;
        shape.dimensions = phys::Vec3{0.25f, 0.25f, 0.25f};
        shape.group = 4;
        // Shape and actor both carry the handle index of hero_physics as a plain number. It is the
        // link from a physics body back to the model whose name the script events show.
        const uint32_t link = ObjectHandle(hero_physics.get()).index_value();
        shape.user_data = link;
        phys::BodyDesc body;
        body.mass = mass;
        phys::ActorDesc actor;
        actor.add_shape(shape);
        // The descriptor only points at body, which therefore has to stay alive until create_actor
        // has returned.
        actor.body = mass > 0.0f ? &body : nullptr;
        actor.group = 4;
        actor.global_pose = placed(x, y, z);
        actor.user_data = link;
        return *world.physics->sdk_scene()->create_actor(actor)->get_shapes()[0];
    }

    // Works only while the door is enabled: a disabled trigger has a null actor, and this
    // dereferences it.
    phys::Shape& door_shape() { return *door->find_physics_trigger()->actor()->get_shapes()[0]; }

    // One report of the physics scene's trigger report, as its fetch gives it.
    void report(phys::Shape& other, uint32_t status) {
        // Calls the report object directly, with no simulation step, so a test chooses the order
        // and status of the reports itself.
        trigger_report.on_trigger(door_shape(), other, status);
    }

    // Declared first so that it is built before the other members and destroyed after them, and
    // can catch what they log at both ends.
    LogCapture log;
    ScriptSystem scripts;
    // Has to follow scripts: it points at that object and, as the later member, is undone before
    // scripts is destroyed.
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    SceneTriggers& names = install_scene_triggers(scripts);
    TriggerWorld world;
    // The first text is the name shown in script calls, the second the resource that an action
    // trigger's target is compared with.
    ActorModel hero{"hero", "chr_guard"};
    std::unique_ptr<PhysicsModel> hero_physics;
    // Not owned here. The room's trigger set deletes the object, so a test that removes the door
    // also clears this pointer.
    TriggerStatic* door = nullptr;
    PhysicsReportsTrigger trigger_report;
};

// The count is per shape, not per model: two shapes of the same hero take it 0, 1, 2 and back 1,
// 0, and each report queues its own call. The heights 3.2 and 2.8 both lie inside the box.
TEST_F(TriggerTest, EnterAndLeaveReportsQueueTheHandlersObjectFirstAndCountEachShape) {
    ASSERT_TRUE(door->enable(true));
    phys::Shape& head = hero_body(0, 3.2f, 0);
    phys::Shape& feet = hero_body(0, 2.8f, 0);
    report(head, phys::NX_TRIGGER_ON_ENTER);
    report(feet, phys::NX_TRIGGER_ON_ENTER);
    EXPECT_EQ(door->inside_count, 2);
    report(head, phys::NX_TRIGGER_ON_LEAVE);
    EXPECT_EQ(door->inside_count, 1);
    report(feet, phys::NX_TRIGGER_ON_LEAVE);
    EXPECT_EQ(door->inside_count, 0);
    EXPECT_EQ(queued(), (Texts{"onE('hero', 'door');", "onE('hero', 'door');", "onL('hero', 'door');",
                               "onL('hero', 'door');"}));
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// The handler name is read at the time of the report, and an event already queued keeps the name
// it was made with.
TEST_F(TriggerTest, ANewHandlerNameAppliesToTheNextReport) {
    Trigger::on_enter(hero, *door);
    names.on_enter = "onDoor";
    Trigger::on_enter(hero, *door);
    EXPECT_EQ(queued(), (Texts{"onE('hero', 'door');", "onDoor('hero', 'door');"}));
}

// Counting does not depend on the script call getting through. The entry with an empty handler
// name takes the count to 1, and the blocked leave takes it back to 0.
TEST_F(TriggerTest, AnEmptyOrRefusedCallStillMovesTheCount) {
    names.on_enter.clear();
    Trigger::on_enter(hero, *door);
    ASSERT_EQ(scripts.engine().queue().count(), 1);
    const ScriptEvent& call = scripts.engine().queue()[0];
    EXPECT_STREQ(call.function_name(), "");
    // The function name takes a place among the texts even when it is empty, so the two arguments
    // sit at 1 and 2.
    ASSERT_EQ(call.text_count(), 3);
    EXPECT_STREQ(call.texts[1].c_str(), "hero");
    EXPECT_STREQ(call.texts[2].c_str(), "door");

    // A disabled script system drops the event and logs it; nothing is kept for later, so the
    // queue still holds one event after enabling again.
    scripts.set_disabled(true);
    Trigger::on_leave(hero, *door);
    scripts.set_disabled(false);
    EXPECT_EQ(scripts.engine().queue().count(), 1);
    EXPECT_TRUE(
        log.contains("SCRIPT: event [onL('hero', 'door');] blocked: disabled by engine at this time"));
    EXPECT_EQ(door->inside_count, 0);
}

// The one test where the physics scene itself produces the reports. The mass makes the body
// movable, and 100 steps of 0.02 give it 2.0 of simulated time to fall from y = 6 through the box
// between 4 and 2. It has one shape, hence one entry and one leave.
TEST_F(TriggerTest, ABodyFallingThroughTheEnabledBoxEntersThenLeaves) {
    ASSERT_TRUE(door->enable(true));
    hero_body(0, 6, 0, 20.0f);
    for (int step = 0; step < 100; ++step) {
        world.physics->simulate(CurrentTime(0.02));
        world.physics->fetch_results();
    }
    EXPECT_EQ(queued(), (Texts{"onE('hero', 'door');", "onL('hero', 'door');"}));
    EXPECT_EQ(door->inside_count, 0);
}

// enable returns true only when it changes the state, so a repeated call returns false and leaves
// the box alone.
TEST_F(TriggerTest, EnablingMakesTheBoxOnlyWhenTheStateChanges) {
    ASSERT_TRUE(world.physics->push());
    world.room->set_pushed(true);
    // The PhysicsTrigger object exists as long as the trigger has one assigned; only its actor
    // comes and goes with enabling.
    PhysicsTrigger* body = door->find_physics_trigger();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(door->enabled, 0);
    EXPECT_EQ(body->actor(), nullptr);

    ASSERT_TRUE(door->enable(true));
    EXPECT_FALSE(door->enable(true));
    EXPECT_EQ(door->enabled, 1);
    ASSERT_NE(body->actor(), nullptr);
    EXPECT_TRUE(body->registered());
    const phys::Bounds3 bounds = body->actor()->get_shapes()[0]->get_world_bounds();
    // The trigger's size is measured from the centre to each side: size 1 at y = 3 gives 2 to 4, a
    // box two units high.
    EXPECT_NEAR(bounds.min.y, 2.0f, 0.05f);
    EXPECT_NEAR(bounds.max.y, 4.0f, 0.05f);

    // Starts after the door was enabled, so the log holds only the calls made by disabling.
    phys::ScopedCallLog calls;
    const uint32_t link = ObjectHandle(body).index_value();
    ASSERT_TRUE(door->enable(false));
    EXPECT_FALSE(door->enable(false));
    EXPECT_EQ(door->enabled, 0);
    EXPECT_EQ(body->actor(), nullptr);
    EXPECT_FALSE(body->registered());
    // Two calls of enable(false) release one actor, named by the handle index of the
    // PhysicsTrigger.
    EXPECT_EQ(phys::CallLog::instance().lines_of("release_actor"),
              (Texts{"release_actor " + std::to_string(link)}));
    // The count is the trigger's own: switching never resets it.
    Trigger::on_enter(hero, *door);
    ASSERT_TRUE(door->enable(true));
    // The entry was reported while the door was disabled and still raised the count from 0 to 1;
    // enabling then left it at 1.
    EXPECT_EQ(door->inside_count, 1);
}

// A trigger without a box is still a usable object with its names. Its physics_trigger is 0, and
// enable fails with a log line instead of making a box later.
TEST_F(TriggerTest, WithoutPhysicsSceneOrWithATakenNameTheTriggerHasNoBox) {
    // The physics scene already holds a trigger "door", the fixture's own, so the twin gets none.
    // It does not take over the existing one.
    TriggerStatic twin(Vector3{1, 1, 1}, kPlace, *world.room, "door");
    EXPECT_EQ(twin.physics_trigger, 0);
    EXPECT_TRUE(log.contains("Physics trigger with name [door] already exist"));
    EXPECT_FALSE(twin.enable(true));
    EXPECT_TRUE(log.contains(" Can't find assigned physics trigger object for trigger [door]"));

    world.room->physics = nullptr;
    TriggerStatic gate(Vector3{1, 1, 1}, kPlace, *world.room, "gate");
    EXPECT_TRUE(log.contains(" Cannot create static trigger [gate]: physics scene not found"));
    EXPECT_EQ(gate.physics_trigger, 0);
    // get_name gives the bare name, name() the one qualified by the room.
    EXPECT_STREQ(gate.get_name(), "gate");
    EXPECT_STREQ(gate.name().c_str(), "room.gate");
    // Put back before gate, twin and the world are destroyed at the end of the test.
    world.room->physics = world.physics.get();
}

TEST_F(TriggerTest, DeletingATriggerHandsItsBoxBack) {
    ASSERT_TRUE(door->enable(true));
    // The 0 is an index, the first place in the list; a name that is not found gives -1.
    EXPECT_EQ(world.physics->find_trigger("door"), 0);
    ASSERT_TRUE(world.room->set.delete_trigger(*door));
    door = nullptr;
    EXPECT_TRUE(world.physics->triggers().empty());
}

// Each call overwrites the text of the one before, so a caller has to use or copy a name before
// making the next. That is why "^post" is checked before the second call.
TEST_F(TriggerTest, NamesAreMadeInOneSharedBuffer) {
    const char* action = make_action_trigger_name("post");
    EXPECT_STREQ(action, "^post");
    const char* object = make_trigger_object_name(world.room.get(), "door");
    EXPECT_STREQ(object, "room.door");
    EXPECT_EQ(action, object);
    const std::string long_name(600, 'n');
    // Overlong names are cut, not refused: the mark and 510 characters make 511, which with the
    // closing zero fill 512 bytes.
    EXPECT_EQ(std::string(make_action_trigger_name(long_name.c_str())), "^" + std::string(510, 'n'));
}

// --- Action triggers ---------------------------------------------------------

class ActionTriggerTest : public TriggerTest {
protected:
    // The action trigger "^post" on the model waypoint "post" of that target and texture set.
    Trigger* action_trigger(const std::string& target, int32_t texture_set) {
        auto waypoint = written_waypoint(action_waypoint("post", target, texture_set));
        if (!waypoint) return nullptr;
        auto* made = dynamic_cast<Trigger*>(world.room->set.add_model_trigger(*waypoint));
        // A report looks the waypoint up under "post" when it arrives, so the waypoint has to be
        // stored here before the first one. It replaces that of an earlier call.
        world.services.waypoints["post"] = std::move(waypoint);
        return made;
    }

    // The draw the next action makes after seeding.
    static int32_t next_draw(uint32_t seed) {
        // Seeds twice: once to learn the draw, then again to rewind the generator so that the
        // tested code gets the same number. The remainder keeps the draw within 0 to 99.
        random_int15_seed(seed);
        const int32_t draw = random_int15() % 100;
        random_int15_seed(seed);
        return draw;
    }

    void TearDown() override {
        // The generator is shared state; a fixed seed keeps one test's draws from reaching the
        // next.
        random_int15_seed(1);
        TriggerTest::TearDown();
    }
};

// The texture set acts as a threshold: the action plays when the draw is at least that number. So
// 0 lets every draw through, 100 none, and a draw d plays with d but not with d + 1. Whether it
// plays and whether the entry counts are separate results.
TEST_F(ActionTriggerTest, APushedMatchingModelPlaysWhenTheDrawReachesTheTextureSet) {
    constexpr uint32_t kSeed = 77;
    const int32_t draw = next_draw(kSeed);
    struct Case {
        const char* what;
        std::string target;
        int32_t texture_set;
        bool pushed;
        bool allows;
        Texts walks;
        int32_t count;
    };
    const std::vector<Case> cases = {
        {"set 0 always plays", "^chr_guard", 0, true, true, {"go post"}, 1},
        {"set 100 never plays", "^chr_guard", 100, true, true, {}, 1},
        {"the draw itself plays", "^chr_guard", draw, true, true, {"go post"}, 1},
        {"one above the draw does not", "^chr_guard", draw + 1, true, true, {}, 1},
        {"a model not pushed counts only", "^chr_guard", 0, false, true, {}, 1},
        {"a controller refusing changes nothing", "^chr_guard", 0, true, false, {}, 0},
        {"another resource changes nothing", "^chr_cook", 0, true, true, {}, 0},
    };
    for (const Case& c : cases) {
        Trigger* post = action_trigger(c.target, c.texture_set);
        ASSERT_NE(post, nullptr) << c.what;
        EXPECT_EQ(post->enabled, 1) << c.what;
        // The hero outlives the single case, so both of its switches are set anew each time.
        hero.set_pushed(c.pushed);
        hero.gate.allows = c.allows;
        world.commands.walks.clear();
        // An earlier case may have used up a draw; seeding again makes the known draw the next
        // one.
        random_int15_seed(kSeed);
        Trigger::on_enter(hero, *post);
        EXPECT_EQ(world.commands.walks, c.walks) << c.what;
        EXPECT_EQ(post->inside_count, c.count) << c.what;
        Trigger::on_leave(hero, *post);
        // Holds also for the two cases whose entry was not counted: their leave must not take the
        // count below 0.
        EXPECT_EQ(post->inside_count, 0) << c.what;
        // Frees the name "^post", which the next case uses again.
        ASSERT_TRUE(world.room->set.delete_trigger(*post)) << c.what;
    }
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());
}

// The second guard enters at count 1 and stays silent. After both have left, the count is 0 again
// and the next entry plays, which makes two walks for three entries.
TEST_F(ActionTriggerTest, OnlyTheEntryThatFindsTheCountAtZeroPlays) {
    Trigger* post = action_trigger("^chr_guard", 0);
    ASSERT_NE(post, nullptr);
    ActorModel second("guard02", "chr_guard");
    hero.set_pushed(true);
    second.set_pushed(true);
    Trigger::on_enter(hero, *post);
    Trigger::on_enter(second, *post);
    EXPECT_EQ(post->inside_count, 2);
    Trigger::on_leave(hero, *post);
    Trigger::on_leave(second, *post);
    Trigger::on_enter(second, *post);
    EXPECT_EQ(world.commands.walks, (Texts{"go post", "go post"}));
    EXPECT_EQ(post->inside_count, 1);
}

// The waypoint is looked up on each report. One of the wrong kind, used for the entry, and none at
// all, used for the leave, end alike: a log line and an unchanged count.
TEST_F(ActionTriggerTest, AVanishedWaypointLogsOnEveryReportAndCountsNothing) {
    Trigger* post = action_trigger("^chr_guard", 0);
    ASSERT_NE(post, nullptr);
    hero.set_pushed(true);
    world.services.waypoints["post"] = written_waypoint(trigger_waypoint("post", 0, 0, 0));
    Trigger::on_enter(hero, *post);
    world.services.waypoints.clear();
    Trigger::on_leave(hero, *post);
    EXPECT_EQ(log.count("Expected action trigger for [^post]"), 2u);
    EXPECT_EQ(post->inside_count, 0);
    EXPECT_TRUE(world.commands.walks.empty());
    EXPECT_TRUE(queued().empty());
}

// The group matches as long as the pose services offer a variant for the model. The entry at count
// 0 also writes the variant's animations into the waypoint; the second entry is only a test of the
// match, marked so in the recorded call.
TEST_F(ActionTriggerTest, AGroupTargetMatchesThroughTheRandomiserAndTheFirstEntryTakesItsAnimations) {
    RecordingPoseServices poses;
    ScopedInstance<PoseObjectServices> installed_poses{&poses};
    NpcVariant variant;
    variant.body.assign("guard_idle");
    variant.face.assign("guard_blink");
    poses.variant = variant;
    Trigger* post = action_trigger("^$guards", 0);
    ASSERT_NE(post, nullptr);
    ActorModel second("guard02", "chr_guard");
    hero.set_pushed(true);
    Trigger::on_enter(hero, *post);
    Trigger::on_enter(second, *post);
    auto& waypoint = static_cast<X4Pose_Model&>(*world.services.waypoints["post"]);
    EXPECT_STREQ(waypoint.animation.c_str(), "guard_idle");
    EXPECT_STREQ(waypoint.face_animation.c_str(), "guard_blink");
    EXPECT_EQ(poses.calls, (Texts{"pick for model guards hero", "pick for model guards guard02 test"}));
    EXPECT_EQ(world.commands.walks, (Texts{"go post"}));
    EXPECT_EQ(post->inside_count, 2);

    // Without a variant the hero no longer matches the group, so his leave is ignored and the
    // count stays at 2.
    poses.variant.reset();
    Trigger::on_leave(hero, *post);
    EXPECT_EQ(post->inside_count, 2);
}

// --- The trigger record ------------------------------------------------------

TEST_F(TriggerTest, TheRecordLoadsIntoALoadingTriggerAndSavesAgainTheSame) {
    const std::string longest(127, 'w');
    for (const std::string& name : {std::string("gate"), longest, std::string("^post")}) {
        auto waypoint = written_waypoint(trigger_waypoint(name, 1, 2, 3));
        auto* trigger = dynamic_cast<TriggerStatic*>(world.room->set.add_trigger(*waypoint));
        ASSERT_NE(trigger, nullptr) << name;
        ASSERT_TRUE(trigger->enable(true));
        // Set by hand to a value no fresh trigger has, so that the loaded count can only come from
        // the record.
        trigger->inside_count = 3;
        MemoryStream first;
        ASSERT_EQ(trigger->save(first), Trigger::kRecordSize + static_cast<int32_t>(name.size())) << name;
        const std::string bytes = bytes_of(first);
        // The name's length is one byte at offset 69 and the name follows at 70 without a
        // terminator, so "gate" makes a record of 74 bytes. The cast matters where char is signed.
        EXPECT_EQ(static_cast<uint8_t>(bytes[69]), name.size()) << name;
        EXPECT_EQ(bytes.substr(70), name);

        std::unique_ptr<TriggerStatic> loaded(TriggerStatic::create_for_load(*world.room));
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(loaded->get_name(), "load");
        // Saving left the position at the end of the stream.
        first.set_position(0);
        ASSERT_EQ(loaded->load(first), first.size()) << name;
        EXPECT_EQ(loaded->get_name(), name);
        // The qualified name is cut at 127 characters: "room." takes 5 and leaves 122. The bare
        // name keeps all 127.
        EXPECT_EQ(loaded->name().str(), "room." + name.substr(0, 122));
        EXPECT_EQ(loaded->enabled, 1);
        EXPECT_EQ(loaded->inside_count, 3);
        EXPECT_EQ(loaded->physics_trigger, trigger->physics_trigger);
        EXPECT_EQ(loaded->pose.position.z, 3.0f);
        EXPECT_EQ(loaded->size.y, 1.0f);
        MemoryStream again;
        loaded->save(again);
        EXPECT_EQ(bytes_of(again), bytes) << name;
        // The copy names the original's box: it must not hand it back.
        loaded->physics_trigger = 0;
        ASSERT_TRUE(world.room->set.delete_trigger(*trigger));
    }
}

TEST_F(TriggerTest, ARecordWithAnOverlongOrCutNameIsRefused) {
    MemoryStream whole;
    door->save(whole);
    // The fixed part of a record, up to but without the length byte, so that each case can add its
    // own length and name.
    const std::string record = bytes_of(whole).substr(0, 69);
    const std::string cut = "Can't read trigger [load]: record cut short";
    auto overlong_line = [](unsigned length) {
        return "Can't read trigger [load]: name of " + std::to_string(length) +
               " characters is longer than 127 or than the record";
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    };
    // The first two lengths break the limit of 127 although all the characters are there; the
    // third is allowed but promises 10 characters where 3 follow. The last two end before any
    // length can be read.
    const std::vector<Case> cases = {
        {"128 characters", record + std::string(1, char(128)) + std::string(128, 'x'), overlong_line(128)},
        {"255 characters", record + std::string(1, char(255)) + std::string(255, 'x'), overlong_line(255)},
        {"past the end", record + std::string(1, char(10)) + "abc", overlong_line(10)},
        {"no name length", record, cut},
        {"cut in the pose", record.substr(0, 30), cut},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TriggerStatic> loaded(TriggerStatic::create_for_load(*world.room));
        MemoryStream stream;
        stream.wrap(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // Leaves only the lines of this load to compare.
        log.logger().clear();
        EXPECT_LT(loaded->load(stream), 0) << c.what;
        EXPECT_STREQ(loaded->get_name(), "load") << c.what;
        EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.line}) << c.what;
        // The records come from the door, so a load that failed late may already have taken over
        // the handle of the door's box. Clearing it keeps this trigger from handing that box back.
        loaded->physics_trigger = 0;
    }
}

}  // namespace trigger_test
