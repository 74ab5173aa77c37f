/*
 * Checks the set that holds a scene's triggers as a list of handles. The first fixture fills the
 * list by hand with plain test objects, to see which handles survive filtering and which objects a
 * release deletes. The second lets the set make real triggers from waypoints and follows them
 * through lookup, deletion, release and saving. A set has to be emptied before it is destroyed, by
 * release, which deletes the triggers, or by freeing the list, which only forgets them.
 */
#include "game/triggers_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"
#include "support/test_objects.h"
#include "support/trigger_world.h"

namespace {

using Texts = std::vector<std::string>;

// A scene with its own trigger set and, beside it, another scene.
class TriggersCoreTest : public ObjectRepositoryFixture {
protected:
    void TearDown() override {
        // Forgets the handles without deleting their objects, so the set's destructor finds an
        // empty list and logs no error.
        set.triggers.free();
        room.reset();
        yard.reset();
        ObjectRepositoryFixture::TearDown();
    }

    Texts errors() const { return log.texts_with(kSeverityError); }
    // Gives the handle as a decimal number, the form in which the log lines show it.
    std::string text_of(ObjectHandle handle) const { return std::to_string(handle.value); }

    std::unique_ptr<Scene> room = std::make_unique<Scene>("room");
    std::unique_ptr<Scene> yard = std::make_unique<Scene>("yard");
    // Has to be declared after room, whose handle it takes while it is being built.
    TriggersCore set{ObjectHandle(room.get())};
};

// Loading takes the list over as it was saved; the filtering is a separate step,
// drop_foreign_handles, which keeps a handle only if it names a living trigger of this scene not
// met earlier in the list.
TEST_F(TriggersCoreTest, ALoadedSetKeepsOnlyLiveTriggersOfItsSceneOnceEach) {
    auto* gate = new TestObject("gate", kObjectTrigger, ObjectHandle(room.get()));
    auto* crate = new TestObject("crate", kObjectModel, ObjectHandle(room.get()));
    auto* fence = new TestObject("fence", kObjectTrigger, ObjectHandle(yard.get()));
    auto* gone = new TestObject("gone", kObjectTrigger, ObjectHandle(room.get()));
    // Taken while the object is alive; afterwards the value remains but no longer leads to an
    // object.
    const ObjectHandle dead(gone);
    delete gone;
    struct Case {
        const char* what;
        ObjectHandle handle;
        bool kept;
    };
    // The order counts for the two gate entries: the first is kept and the second dropped as a
    // repeat.
    const Case cases[] = {
        {"the scene itself", ObjectHandle(room.get()), false},
        {"a model of the scene", ObjectHandle(crate), false},
        {"a trigger of another scene", ObjectHandle(fence), false},
        {"a trigger that is gone", dead, false},
        {"a trigger of the scene", ObjectHandle(gate), true},
        {"the same trigger again", ObjectHandle(gate), false},
        {"no object", ObjectHandle(0x7777u), false},
    };
    for (const Case& c : cases) set.triggers.append(c.handle);
    MemoryStream stream;
    set.save(stream);
    stream.set_position(0);
    ASSERT_EQ(set.load(stream), stream.size());
    // Separates the lines of the filtering from anything logged by saving or loading.
    log.logger().clear();

    set.drop_foreign_handles();

    Texts kept;
    Texts lines;
    // The expected lines are built in list order, so the test also fixes the order in which the
    // drops are logged: six lines for seven handles.
    for (const Case& c : cases) {
        if (c.kept)
            kept.push_back(text_of(c.handle));
        else
            lines.push_back("Trigger set of scene [room] drops handle [" + text_of(c.handle) +
                            "]: no trigger of the scene, or listed twice");
    }
    Texts left;
    for (ObjectHandle handle : set.triggers) left.push_back(text_of(handle));
    EXPECT_EQ(left, kept);
    EXPECT_EQ(errors(), lines);
}

// Release checks the kind of each object before deleting it. A wrong handle in the list costs a
// log line, not the scene or the model it names.
TEST_F(TriggersCoreTest, ReleaseDeletesOnlyTriggersNeverTheSceneOrAnotherKind) {
    auto* gate = new TestObject("gate", kObjectTrigger, ObjectHandle(room.get()));
    auto* crate = new TestObject("crate", kObjectModel, ObjectHandle(room.get()));
    const ObjectHandle crate_handle(crate);
    for (const GameObject* object :
         {static_cast<const GameObject*>(room.get()), static_cast<const GameObject*>(crate),
          static_cast<const GameObject*>(gate)})
        set.triggers.append(ObjectHandle(object));
    // Scenes are not counted here. Of the listed objects crate and gate are, so a drop by exactly
    // one means that only the gate went.
    const int before = TestObject::instances;

    set.release();

    // The list ends up empty even though two of its objects were refused.
    EXPECT_TRUE(set.triggers.empty());
    EXPECT_EQ(TestObject::instances, before - 1);
    EXPECT_EQ(object_from_handle(crate_handle), crate);
    EXPECT_EQ(errors(), (Texts{"Trigger set releasing: [room] is a scene, not a trigger: not released",
                               "Trigger set releasing: [crate] is a model, not a trigger: not released"}));
}

}  // namespace

namespace triggers_core_test {

using Texts = std::vector<std::string>;

// The room's trigger set, made from waypoints of the waypoint writer.
class TriggerSetTest : public ::testing::Test {
protected:
    GameObject* add(const WaypointFileEntry& entry, bool model) {
        // The waypoint is destroyed on return, so later checks see only what the trigger took from
        // it. A null result means that the waypoint could not be written or that the set refused
        // it.
        std::unique_ptr<X4Pose> waypoint = written_waypoint(entry);
        if (!waypoint) return nullptr;
        return model ? set().add_model_trigger(*waypoint) : set().add_trigger(*waypoint);
    }
    TriggersCore& set() { return world.room->set; }
    Texts names() {
        Texts texts;
        // Looks up each handle without a null check, so it may be called only while all the listed
        // triggers are alive.
        for (ObjectHandle handle : set().triggers) texts.push_back(object_from_handle(handle)->get_name());
        return texts;
    }

    LogCapture log;
    TriggerWorld world;
};

// Plain triggers start disabled and have no actor yet; action triggers are enabled at once and
// have theirs. A refused waypoint gives null and one error line.
TEST_F(TriggerSetTest, WaypointsMakeDisabledTriggersAndEnabledActionTriggersOncePerName) {
    auto* door = dynamic_cast<TriggerStatic*>(add(trigger_waypoint("door", 0, 3, 0), false));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->enabled, 0);
    EXPECT_NE(door->find_physics_trigger(), nullptr);
    EXPECT_EQ(door->size.x, 1.0f);
    EXPECT_EQ(door->pose.position.y, 3.0f);
    auto* post = dynamic_cast<TriggerStatic*>(add(action_waypoint("post", "^chr_guard", 0), true));
    ASSERT_NE(post, nullptr);
    EXPECT_STREQ(post->get_name(), "^post");
    EXPECT_EQ(post->enabled, 1);
    ASSERT_NE(post->find_physics_trigger(), nullptr);
    EXPECT_NE(post->find_physics_trigger()->actor(), nullptr);

    struct Case {
        const char* what;
        WaypointFileEntry entry;
        bool model;
        const char* line;
    };
    // The second case shows that the bare waypoint name is compared as well: its trigger would be
    // called "^door", yet the existing "door" blocks it. In the third the target lacks the leading
    // "^", so the waypoint is not in action mode.
    const std::vector<Case> cases = {
        {"a second door", trigger_waypoint("door", 1, 1, 1), false,
         "Can't add new trigger with name [door]: this name already used"},
        {"a model waypoint named like the door", action_waypoint("door", "^chr_guard", 0), true,
         "Can't add new model trigger with name [door]: this name already used"},
        {"a model waypoint not in action mode", action_waypoint("stool", "chr_guard", 0), true,
         "Can't create model trigger: Expected action mode"},
    };
    for (const Case& c : cases) {
        log.logger().clear();
        EXPECT_EQ(add(c.entry, c.model), nullptr) << c.what;
        EXPECT_EQ(log.texts_with(kSeverityError), Texts{c.line}) << c.what;
    }
    // The refused waypoints left nothing behind in the list.
    EXPECT_EQ(names(), (Texts{"door", "^post"}));

    // Lookup wants the exact name, with the mark and in the same case; otherwise it gives -1.
    EXPECT_EQ(set().find_index("^post"), 1);
    EXPECT_EQ(set().find_index("post"), -1);
    EXPECT_EQ(set().find_index("Door"), -1);
    EXPECT_EQ(set().handle_at(1), ObjectHandle(post));
    // With two triggers the valid indices are 0 and 1. One past the end and a negative index give
    // an empty handle, not an error.
    EXPECT_TRUE(set().handle_at(2).empty());
    EXPECT_TRUE(set().handle_at(-1).empty());
}

// The mark would make 128 characters, one more than fits. Adding it fails with a log line, but the
// trigger is still made, under the name without the mark.
TEST_F(TriggerSetTest, AModelWaypointOf127CharactersKeepsItsBareName) {
    const std::string longest(127, 'p');
    GameObject* post = add(action_waypoint(longest, "^chr_guard", 0), true);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->get_name(), longest);
    EXPECT_TRUE(log.contains("Can't add string to start : Out of pre-allocated buffer size"));
}

// The last trigger moves into the gap instead of the rest shifting down: first, second, third
// becomes third, second. An index kept from before a deletion may therefore name another trigger.
TEST_F(TriggerSetTest, DeletingTheFirstOfThreeLeavesTheThirdThenTheSecond) {
    GameObject* first = add(trigger_waypoint("first", 0, 0, 0), false);
    ASSERT_NE(add(trigger_waypoint("second", 0, 0, 0), false), nullptr);
    ASSERT_NE(add(trigger_waypoint("third", 0, 0, 0), false), nullptr);
    ASSERT_NE(first, nullptr);
    const ObjectHandle gone(first);
    ASSERT_TRUE(set().delete_trigger(*first));
    EXPECT_EQ(names(), (Texts{"third", "second"}));
    EXPECT_EQ(object_from_handle(gone), nullptr);
    EXPECT_EQ(world.physics->find_trigger("first"), -1);

    // Right kind and right scene, but not in the list, so the set refuses it. The object lives on
    // the stack and must not be deleted by the set.
    TestObject stranger("stranger", kObjectTrigger, ObjectHandle(world.room.get()));
    EXPECT_FALSE(set().delete_trigger(stranger));
    EXPECT_TRUE(log.contains("Can't find trigger to delete"));
    EXPECT_EQ(names(), (Texts{"third", "second"}));
}

// After a release neither the handles nor the physics scene's trigger list lead to the old
// triggers.
TEST_F(TriggerSetTest, ReleaseDeletesEveryTriggerAndASetDeletedUnreleasedSaysSo) {
    const ObjectHandle door(add(trigger_waypoint("door", 0, 0, 0), false));
    const ObjectHandle post(add(action_waypoint("post", "^chr_guard", 0), true));
    EXPECT_TRUE(set().push_all());
    EXPECT_TRUE(set().pop_all());
    set().release();
    EXPECT_TRUE(set().triggers.empty());
    EXPECT_EQ(object_from_handle(door), nullptr);
    EXPECT_EQ(object_from_handle(post), nullptr);
    EXPECT_TRUE(world.physics->triggers().empty());
    EXPECT_TRUE(log.texts_with(kSeverityError).empty());

    auto left = std::make_unique<TriggersCore>(ObjectHandle(world.room.get()));
    // The destructor complains about anything left in the list, so a handle without an object is
    // enough here.
    left->triggers.append(ObjectHandle(0x31u));
    left.reset();
    EXPECT_EQ(
        log.texts_with(kSeverityError),
        Texts{" Triggers core for scene [room] contain triggers. Required release call before descrutor"});
}

// Both calls return the number of bytes, 12 for a set of two triggers. The record holds the
// handles and not the triggers, so the loaded set finds "^post" through the object that already
// exists.
TEST_F(TriggerSetTest, TheSetRecordSavesLoadsAndSavesAgainTheSame) {
    add(trigger_waypoint("door", 0, 0, 0), false);
    add(action_waypoint("post", "^chr_guard", 0), true);
    MemoryStream first;
    ASSERT_EQ(set().save(first), 12);
    TriggersCore read(ObjectHandle(world.room.get()));
    first.set_position(0);
    ASSERT_EQ(read.load(first), 12);
    EXPECT_EQ(read.find_index("^post"), 1);
    MemoryStream again;
    read.save(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.buffer()), 12),
              std::string(reinterpret_cast<const char*>(first.buffer()), 12));
    // The triggers still belong to the room's set. Freeing this list forgets the shared handles
    // without deleting anything and keeps the destructor of read from logging an error.
    read.triggers.free();
}

}  // namespace triggers_core_test
