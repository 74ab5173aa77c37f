/*
 * Saves the running world to memory, edits or cuts the bytes and loads them back, to check what a
 * load refuses, what it repairs and what it leaves of the game that was running. The helpers write
 * single sections again from the live game to learn their sizes, so an offset fits a saved world
 * only while the state behind it is unchanged. The refusal tests keep two worlds: one saved
 * earlier, to be loaded, and the running one, whose bytes are compared before and after. Logs,
 * recorded calls and script refusals outlive a load, so the cases that use them clear them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/services/game_debug_services.h"
#include "app/startup/game_core.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/time_system.h"
#include "core/input/debug_services.h"
#include "core/physics/physics_engine.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core_settings.h"
#include "core/scene/scene.h"
#include "core/script/script_system.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "game/quest_logic.h"
#include "game/triggers_core.h"
#include "support/saved_world_fixture.h"
#include "support/stream_bytes.h"

namespace {

using Texts = std::vector<std::string>;

class SaveGameWorldTest : public SavedWorldTest {
protected:
    // The expectation does not stop the test: after a failed save the bytes are still returned,
    // and the checks that follow report on them too.
    std::string saved_world() {
        MemoryStream stream;
        EXPECT_GT(game_core().save_world(stream), 0);
        return bytes_of(stream);
    }

    // The clocks' section, and what follows it: the saved variables, the
    // physics state and the objects.
    static size_t clocks_size() {
        // Measured by writing the section again, so it gives the size for the clocks as they are
        // now, not for an earlier saved world.
        MemoryStream stream;
        TimeSystem::instance()->save(stream);
        return static_cast<size_t>(stream.size());
    }
    static size_t after_clocks_size() {
        MemoryStream stream;
        ScriptVariableStore::instance()->globals().save_variables(stream);
        // Stands for the physics section of a world whose engine has nothing to save: a four-byte
        // size of zero and no data. With physics data in the world the result would be too small,
        // and an offset counted back from the end would land too late.
        const uint32_t no_physics = 0;
        write_value(stream, no_physics);
        ObjectRepository::instance()->save(stream);
        return static_cast<size_t>(stream.size());
    }

    // The world once every scene has had its first frame and grid access,
    // which take away the marks a load gives a scene.
    std::string settled_world() {
        // This changes the live scenes, not a copy, so calling it is part of the state the test
        // goes on with. Comparing two worlds needs it on both sides, since a load in between sets
        // the marks again.
        ObjectRepository& repository = *ObjectRepository::instance();
        for (int32_t i = 0; i < repository.slot_count(); ++i) {
            if (!repository.is_live(i)) continue;
            // Handles count from one while slots count from zero: slot 0 is reached by handle 1.
            // Objects that are not scenes fail the cast and are passed over.
            auto* scene =
                dynamic_cast<Scene*>(repository.resolve(ObjectHandle(static_cast<uint32_t>(i + 1))));
            if (scene) scene->scene_flags &= ~(Scene::kReleased | Scene::kFullUpdate);
        }
        return saved_world();
    }

    // One part of the saved stream. The sizes added up in order give each part's offset, and the
    // name only labels a case or a failure.
    struct Section {
        const char* name;
        size_t size;
    };
    // The world's sections as they stand, in their order, each with its size.
    static std::vector<Section> sections() {
        std::vector<Section> result;
        // Each writer gets a stream of its own, so the size is that part's alone. The order of the
        // calls below must be the order in the saved world, or every offset summed from the sizes
        // is wrong.
        auto add = [&result](const char* name, auto write) {
            MemoryStream stream;
            write(stream);
            result.push_back({name, static_cast<size_t>(stream.size())});
        };
        add("root flags", [](MemoryStream& s) { write_value(s, game_core().state_flags); });
        add("camera mask", [](MemoryStream& s) {
            // The text goes out as a two-byte length and its characters without a closing zero:
            // "auto" takes 2 + 4 = 6 bytes.
            write_value(s, static_cast<uint16_t>(std::strlen(game_core().camera_mask.c_str())));
            s.write(game_core().camera_mask.c_str(),
                    static_cast<int32_t>(std::strlen(game_core().camera_mask.c_str())));
        });
        add("save core", [](MemoryStream& s) { SaveGame::instance()->write_core_section(s); });
        // Without a quest runtime this part has size zero, which the test that cuts every section
        // short does not accept.
        add("quests", [](MemoryStream& s) {
            if (QuestRuntime* quests = QuestRuntime::instance()) QuestLogic::save(*quests, s);
        });
        add("scripts", [](MemoryStream& s) { ScriptSystem::instance()->save(s); });
        add("clocks", [](MemoryStream& s) { TimeSystem::instance()->save(s); });
        add("saved variables",
            [](MemoryStream& s) { ScriptVariableStore::instance()->globals().save_variables(s); });
        add("physics", [](MemoryStream& s) {
            // Physics is written aside first because its size goes in front of its data. Without
            // an engine the section is just the four bytes of a zero size.
            MemoryStream physics;
            if (PhysicsEngine* engine = PhysicsEngine::instance()) engine->save(physics);
            write_value(s, static_cast<uint32_t>(physics.size()));
            if (physics.size() > 0) s.write(physics.buffer(), physics.size());
        });
        add("objects", [](MemoryStream& s) { ObjectRepository::instance()->save(s); });
        return result;
    }

    int32_t load_world(const std::string& bytes) {
        MemoryStream stream;
        // The stream is laid over the caller's bytes, so the string has to outlive the load. The
        // result is the number of bytes read, or a negative number when the world is refused.
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        return game_core().load_world(stream);
    }

    // Where the save core's count of scene handles lies: after the four texts.
    size_t scene_count_at() {
        // The current scene's index lies at 18 only while the camera mask has four characters: 4
        // bytes of flags, 2 of length, 4 of mask and 8 of the save core's value. The index takes 4
        // more, and each text takes its four-byte length and its characters, so "town" adds 8. The
        // texts are those of the live save core and must still have the lengths they had when the
        // world was saved.
        return 18 + 4 + (4 + save().scene.size()) + (4 + save().on_progress.size()) +
               (4 + save().on_start_progress.size()) + (4 + save().on_finish_progress.size());
    }

    // The world with the save core's scene list and current index replaced.
    std::string with_scene_list(const std::string& world, const std::vector<uint32_t>& handles,
                                int32_t current) {
        const size_t count_at = scene_count_at();
        // The old list ends after its count and four bytes for each handle: one handle makes 8
        // bytes to cut out. The new list may be longer or shorter, and what follows it moves
        // along.
        const size_t end = count_at + 4 + 4 * size_t{value_at<uint32_t>(world, count_at)};
        MemoryStream list;
        write_value(list, static_cast<uint32_t>(handles.size()));
        for (uint32_t handle : handles) write_value(list, handle);
        std::string bytes = world.substr(0, count_at) + bytes_of(list) + world.substr(end);
        // The index lies before the list, so its offset holds whatever the new list's length.
        std::memcpy(&bytes[18], &current, sizeof(current));
        return bytes;
    }
};

}  // namespace

TEST_F(SaveGameWorldTest, StreamStartsWithFlagsMaskAndSaveCore) {
    game_core().state_flags = 0x44;
    game_core().camera_mask.assign("mask");
    // A known value, so that the eight bytes at offset 10 can be checked; the index follows them
    // at 18.
    save().save_core_value = 0.0;

    const std::string bytes = saved_world();

    EXPECT_EQ(value_at<uint32_t>(bytes, 0), 0x44u);
    EXPECT_EQ(value_at<uint16_t>(bytes, 4), 4u);
    EXPECT_EQ(bytes.substr(6, 4), "mask");
    EXPECT_EQ(value_at<double>(bytes, 10), 0.0);
    EXPECT_EQ(value_at<int32_t>(bytes, 18), 0);  // the current scene's index
    // The scene's name comes first of the save core's texts, its length at 22 and its characters
    // from 26.
    EXPECT_EQ(value_at<uint32_t>(bytes, 22), 4u);
    EXPECT_EQ(bytes.substr(26, 4), "town");
}

TEST_F(SaveGameWorldTest, WriteReadWriteIsByteIdenticalButForTheClocks) {
    save().on_start_progress = "on_start";
    game_core().camera_mask.assign("auto");
    const std::string first = saved_world();
    // The loading screen moves the clocks while the world loads: their
    // section is left out of the comparison.
    const size_t clocks_at = first.size() - after_clocks_size();

    // A full read matters as much as success: a smaller result would mean that a section was read
    // short.
    ASSERT_EQ(load_world(first), static_cast<int32_t>(first.size()));
    // A loaded scene asks for a full update and a fresh grid; its first frame
    // and grid access take those marks away again.
    Scene* scene = save().get_current_scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->scene_flags & (Scene::kReleased | Scene::kFullUpdate),
              Scene::kReleased | Scene::kFullUpdate);
    scene->scene_flags &= ~(Scene::kReleased | Scene::kFullUpdate);

    const std::string second = saved_world();
    // The offsets come from the first world and are used on the second, so equal sizes have to be
    // certain before the parts are compared.
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(second.substr(0, clocks_at - clocks_size()), first.substr(0, clocks_at - clocks_size()));
    EXPECT_EQ(second.substr(clocks_at), first.substr(clocks_at));
}

TEST_F(SaveGameWorldTest, DamagedSectionsAreRefusedBeforeAnythingIsSized) {
    const std::string good = saved_world();
    const size_t count_at = scene_count_at();
    // Proves that the computed offset really is the count's, since the cases below overwrite the
    // bytes there.
    ASSERT_EQ(value_at<uint32_t>(good, count_at), 1u);
    struct Case {
        const char* what;
        size_t offset;
        // Holds the widest value; a case with width 2 copies only its two low bytes, which come
        // first in memory on a little-endian machine.
        uint32_t value;
        size_t width;
    };
    // Each value is one a reader must not use as a size or an index. 0x40000000 handles of four
    // bytes make 4294967296 bytes, which is zero in 32-bit arithmetic, so a check on the product
    // alone could let it through. Index 7 is far outside a list of one scene.
    const Case cases[] = {
        {"camera mask of 128 characters", 4, 128, 2},
        {"scene text longer than its buffer", 22, 5000, 4},
        {"scene handles beyond the stream", count_at, 0x40000000u, 4},
        {"current scene outside the list", 18, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the good bytes, so only one field is wrong at a time.
        std::string bytes = good;
        std::memcpy(&bytes[c.offset], &c.value, c.width);

        EXPECT_LT(load_world(bytes), 0);
    }
}

TEST_F(SaveGameWorldTest, FailedLoadWithNoSceneRunningLeavesNoneAndLoadingStartsAfresh) {
    // The scene stays in the save core's list but is no longer the current one, so the saved world
    // names none either, and there is none to return to after the refusal.
    save().set_current_scene(nullptr);
    const std::string without_current = saved_world();
    log().logger().clear();

    EXPECT_LT(load_world(without_current), 0);

    EXPECT_EQ(errors(), (Texts{"Current scene not selected"}));
    EXPECT_EQ(save().get_current_scene(), nullptr);
    // Clears what the refused load left, so that the count of one below comes from the new load
    // alone.
    save().release_scenes(false);
    save().load_scene("town");
    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_EQ(save().scene_count(), 1);
}

TEST_F(SaveGameWorldTest, ALoadedSceneKeepsOnlyLiveMembersOfEachListsKindAndLogsTheOthers) {
    save().load_scene("field");
    Scene* field = save().get_current_scene();
    save().load_scene("town");
    Scene* town = save().get_current_scene();
    ASSERT_NE(town, field);
    ASSERT_NE(town->triggers(), nullptr);
    // The three objects give one wrong owner, one proper trigger and one handle whose object is
    // gone.
    auto* stray = new TestObject("stray", kObjectModel, ObjectHandle(field));
    auto* gate = new TestObject("gate", kObjectTrigger, ObjectHandle(town));
    auto* gone = new TestObject("gone", kObjectModel, ObjectHandle(town));
    // The handle has to be taken while the object lives; afterwards it names nothing.
    const ObjectHandle dead(gone);
    delete gone;
    const ObjectHandle own(town);
    const ObjectHandle model(hero);
    const ObjectHandle trigger(gate);
    struct Case {
        const char* what;
        ObjectHandle handle;
        bool kept;
    };
    // The order matters: the hero's first entry is kept and the second is then a repeat. The
    // expected log lines are built from this array in the same order.
    const Case models[] = {
        {"the scene itself", own, false},
        {"a particle of the scene", ObjectHandle(spark), false},
        {"a model of another scene", ObjectHandle(stray), false},
        {"a model that is gone", dead, false},
        {"a model of the scene", model, true},
        {"the same model again", model, false},
    };
    for (const Case& c : models) town->models.append(c.handle);
    town->physics_scene_handle = own;
    // A scene is no trigger, so this entry is dropped, while the gate after it must survive.
    town->triggers()->triggers.append(own);
    town->triggers()->triggers.append(trigger);
    const std::string bytes = saved_world();
    // The lists built here are not the scene's to release: the load replaces them.
    town->models.free();
    town->physics_scene_handle = ObjectHandle();
    town->triggers()->triggers.free();

    ASSERT_EQ(load_world(bytes), static_cast<int32_t>(bytes.size()));

    // The load makes new objects, so the scene is fetched again instead of using the old pointer.
    // Handles keep their values across a load, which is why those taken before it can be compared
    // below.
    Scene* loaded = save().get_current_scene();
    ASSERT_NE(loaded, nullptr);
    // The lines are expected in the order in which the load checks the lists: models, physics
    // scene, triggers.
    Texts expected;
    for (const Case& c : models)
        if (!c.kept)
            expected.push_back("Scene [town] drops handle [" + std::to_string(c.handle.value) +
                               "] of its models: no model of the scene, or listed twice");
    expected.push_back("Scene [town] drops handle [" + std::to_string(own.value) +
                       "] of its physics scene: no physicsScene of the scene");
    expected.push_back("Trigger set of scene [town] drops handle [" + std::to_string(own.value) +
                       "]: no trigger of the scene, or listed twice");
    Texts dropped;
    // Other errors may be logged as well; only the lines about dropped handles are compared.
    for (const std::string& line : errors())
        if (line.find(" drops handle ") != std::string::npos) dropped.push_back(line);
    EXPECT_EQ(dropped, expected);
    ASSERT_EQ(loaded->models.count(), 1);
    EXPECT_EQ(loaded->models[0], model);
    EXPECT_TRUE(loaded->physics_scene_handle.empty());
    ASSERT_EQ(loaded->triggers()->triggers.count(), 1);
    EXPECT_EQ(loaded->triggers()->triggers[0], trigger);
}

TEST_F(SaveGameWorldTest, TheSaveCoreListsEveryLoadedSceneOnceAndNothingElse) {
    const std::string world = saved_world();
    // The first handle follows directly on the four-byte count.
    const uint32_t town = value_at<uint32_t>(world, scene_count_at() + 4);
    const uint32_t model = ObjectHandle(hero).value;
    const uint32_t nothing = 0x7777;
    const std::string drop = "Save core drops scene handle [";
    const std::string why = "]: no live scene, or listed twice";
    const std::string missing = "Save core lists loaded scene [town] it was missing";
    struct Case {
        const char* what;
        std::vector<uint32_t> listed;
        int32_t current;
        bool loads;
        Texts lines;
    };
    // The index counts entries of the list as saved, dropped ones included. In {nothing, town}
    // index 1 still means the town, though it ends up at index 0 once the first entry is gone. A
    // dead handle is fatal only where the index points at it.
    const Case cases[] = {
        {"a model in place of the scene", {model}, 0, false, {drop + std::to_string(model) + why, missing}},
        // Refused before anything is released: no slot of the saved objects holds it.
        {"no object in place of the scene", {nothing}, 0, false, {}},
        {"the scene twice", {town, town}, 0, true, {drop + std::to_string(town) + why}},
        {"the scene after no object", {nothing, town}, 1, true, {drop + std::to_string(nothing) + why}},
        {"the scene alone", {town}, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list's offset is worked out from the live save core each time, so the loads before
        // must have left its four texts at their saved lengths.
        const std::string bytes = with_scene_list(world, c.listed, c.current);
        log().logger().clear();

        EXPECT_EQ(load_world(bytes) >= 0, c.loads);

        Texts lines;
        // Matches only at the start of the line, which leaves out messages of other parts of the
        // load.
        for (const std::string& line : errors())
            if (line.rfind("Save core ", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(save().scene_count(), 1);
        EXPECT_EQ(save().find_scene_index("town"), 0);
        // A world refused leaves the one running before it.
        EXPECT_NE(save().get_current_scene(), nullptr);
    }
}

TEST_F(SaveGameWorldTest, AFailedLoadLeavesTheRunningGameAsItWas) {
    // The game to load: in the field, with a guard and other values.
    save().load_scene("field");
    const ObjectHandle field(save().get_current_scene());
    const ObjectHandle guard(new TestObject("guard", kObjectModel, field));
    game_core().camera_mask.assign("elsewhere");
    global("score").set_float(3.0f);
    global("score").set_saved(true);
    TimeSystem::instance()->game_clock.time = 99.0;
    const std::string other = settled_world();
    // Has to follow the save at once: the sizes fit those bytes only until the game is changed
    // below.
    const std::vector<Section> parts = sections();
    // The current scene's index follows the flags, the mask and the save core's value.
    std::string nowhere = other;
    const int32_t no_scene = -1;
    // With the mask "elsewhere" the index is not at 18 but at 4 + 11 + 8 = 23, the mask taking 2
    // bytes of length and 9 characters.
    std::memcpy(&nowhere[parts[0].size + parts[1].size + 8], &no_scene, sizeof(no_scene));

    // The running game: back in town, changed everywhere a load reaches.
    delete object_from_handle(guard);
    save().load_scene("town");
    // Kept as a handle because a refusal that comes late rebuilds the scene, and a pointer would
    // not outlast that.
    const ObjectHandle town(save().get_current_scene());
    const ObjectHandle hero_handle(hero);
    hero->payload = 11;
    game_core().camera_mask.assign("auto");
    game_core().camera_mode = kCameraModeGame;
    global("score").set_float(5.0f);
    global("moves").set_float(4.0f);  // changed without the scripts' mark
    TimerItem* tick = TimerCore::instance()->create("tick", 2.0, "", false);
    ASSERT_NE(tick, nullptr);
    // What a script's handle to the timer holds.
    const std::shared_ptr<TimerItem*> tick_face = tick->script_face();
    save().model = "hero_model";
    TimeSystem::instance()->game_clock.time = 42.5;
    const std::string before = settled_world();

    struct Case {
        std::string what;
        std::string bytes;
        const char* refused_push;
        // Refused by the check before the running game is released.
        bool checked;
    };
    std::vector<Case> cases;
    size_t at = 0;
    for (const Section& part : parts) {
        ASSERT_GT(part.size, 0u) << part.name;
        // The objects' records too are read aside before anything is released.
        cases.push_back(
            {std::string(part.name) + " cut short", other.substr(0, at + (part.size + 1) / 2), "", true});
        at += part.size;
    }
    // Shows that the parts cover the whole world with no gap; otherwise the cuts would fall in
    // other sections than their names say.
    ASSERT_EQ(at, other.size());
    cases.push_back({"no current scene", nowhere, "", true});
    // The bytes are sound here. The script turns the scene away during the load itself, when the
    // running game is already released, so this case takes the path that has to restore it.
    cases.push_back({"the loaded scene refuses its push", other, "field", false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refused_push) g_script.fail_push.insert(c.refused_push);
        log().logger().clear();
        // The checks on calls and log lines below must see this load only.
        calls.clear();

        EXPECT_LT(load_world(c.bytes), 0);

        // Left in place, the refusal would strike the loads of later cases too.
        g_script.fail_push.clear();
        EXPECT_EQ(settled_world(), before);
        ASSERT_NE(save().get_current_scene(), nullptr);
        EXPECT_EQ(ObjectHandle(save().get_current_scene()), town);
        EXPECT_EQ(save().scene_count(), 2);
        const auto* hero_now = dynamic_cast<TestObject*>(object_from_handle(hero_handle));
        ASSERT_NE(hero_now, nullptr);
        EXPECT_EQ(hero_now->payload, 11u);
        EXPECT_EQ(object_from_handle(guard), nullptr);
        EXPECT_EQ(global("score").get_float(), 5.0f);
        EXPECT_EQ(global("moves").get_float(), 4.0f);
        EXPECT_EQ(game_core().camera_mode, kCameraModeGame);
        EXPECT_NE(TimerCore::instance()->find("tick"), nullptr);
        // The script's handle points to a place that holds the timer's address. That place has to
        // name the present timer even if the restore made a new one.
        EXPECT_EQ(*tick_face, TimerCore::instance()->find("tick"));
        EXPECT_EQ(save().model, "hero_model");
        // The refusal says why before the game comes back; a checked one
        // comes before anything is released.
        const Texts lines = log().texts();
        // The first error is taken as the reason for the refusal, then looked up among all lines
        // to compare its place with that of the restore.
        const Texts refusals = errors();
        ASSERT_FALSE(refusals.empty());
        const auto why = std::find(lines.begin(), lines.end(), refusals.front());
        const auto restoring =
            std::find(lines.begin(), lines.end(), "Failed load: restoring the game that was running");
        if (c.checked) {
            // Neither the message nor the release may appear: a checked refusal never gets as far
            // as touching the running game.
            EXPECT_EQ(restoring, lines.end());
            EXPECT_EQ(count("sound globals released"), 0);
            EXPECT_EQ(count_prefix("start"), 0);
        } else {
            EXPECT_LT(why, restoring);
            EXPECT_TRUE(log().contains("Failed load: the game that was running is restored"));
        }
    }
}

// What the world never holds comes back too: the global sounds, the still-frame
// items and the open console. Each loading progress started is finished, and
// none is drawn while the running game is read back.
TEST_F(SaveGameWorldTest, ARefusedLoadKeepsTheSoundsTheItemsAndTheConsoleAndEndsItsProgress) {
    save().load_scene("field");
    const std::string other = settled_world();
    const std::vector<Section> parts = sections();
    save().load_scene("town");

    // The real clock steps at every look, so every report is due a frame.
    class SteppingCounter : public ManualCounter {
    public:
        int64_t counter() override { return ticks += 100000; }
    } stepping;
    TimeSystem::instance()->set_counter(&stepping);
    // At 1000 frames a second a frame falls due every millisecond, so the limit does not hide a
    // frame drawn at the wrong time.
    render_settings().core.progress_max_fps = 1000.0f;
    // This handle setting is meant for the sound alone, so it is put back to zero right after the
    // sound is made.
    ObjectRepository::instance()->set_next_handle(static_cast<uint32_t>(-1));
    Sound* tune = new Sound(nullptr, "tune", true, false);
    ObjectRepository::instance()->set_next_handle(0);
    ASSERT_TRUE(sound.append_global_sound(kSoundMusic, tune));
    StillFrameScriptDataItem* menu = overlay.still_frames.create("menu");
    ASSERT_NE(menu, nullptr);
    overlay.console.open();
    ASSERT_TRUE(overlay.console.visible());
    const std::string before = settled_world();

    struct Case {
        std::string what;
        std::string bytes;
        const char* refused_push;
        bool no_running_game;
    };
    // The objects are the last section, so their start is the whole size less theirs.
    const size_t objects_at = other.size() - parts.back().size;
    // The first case ends 4 bytes into the save core, in the middle of its eight-byte value. The
    // case without a running game has to come last, because it releases the game that the others
    // compare with.
    const std::vector<Case> cases = {
        {"save core cut short", other.substr(0, parts[0].size + parts[1].size + 4), "", false},
        {"objects cut short", other.substr(0, objects_at + parts.back().size / 2), "", false},
        {"the loaded scene refuses its push", other, "field", false},
        {"objects cut short, no game running", other.substr(0, objects_at + parts.back().size / 2), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.no_running_game) {
            // The release takes the items and the console too: they come again.
            save().release_scenes(false);
            // The old item went with the release, so the pointer compared below must be that of
            // the new one.
            menu = overlay.still_frames.create("menu");
            overlay.console.open();
        }
        if (*c.refused_push) g_script.fail_push.insert(c.refused_push);
        calls.clear();

        EXPECT_LT(load_world(c.bytes), 0);

        g_script.fail_push.clear();
        EXPECT_EQ(count_prefix("start"), count("finish"));
        EXPECT_FALSE(save().has_flag(SaveGame::kProgressActive));
        EXPECT_EQ(count("initialize"), 0);
        // The running game is read back after the load's scenes are released.
        const auto read_back = std::find(calls.rbegin(), calls.rend(), "sound globals released");
        EXPECT_EQ(std::find(calls.rbegin(), read_back, "progress frame"), read_back);
        // Compares pointers: the very same sound has to be there, not another of its name.
        EXPECT_EQ(sound.global_sounds(kSoundMusic), std::vector<Sound*>{tune});
        EXPECT_EQ(overlay.find_item("menu"), menu);
        EXPECT_TRUE(overlay.console.visible());
        // With no game running beforehand there is nothing that the earlier bytes could match.
        if (!c.no_running_game) {
            EXPECT_EQ(settled_world(), before);
        }
    }

    // A load that succeeds lets them go; the console stays open.
    ASSERT_GT(load_world(other), 0);
    EXPECT_TRUE(sound.global_sounds(kSoundMusic).empty());
    EXPECT_EQ(overlay.find_item("menu"), nullptr);
    EXPECT_TRUE(overlay.console.visible());
    EXPECT_EQ(count_prefix("start"), count("finish"));
    // The stepping counter is local to this test, so the clock must let go of it before it is
    // destroyed.
    TimeSystem::instance()->set_counter(&counter);
}

TEST_F(SaveGameWorldTest, TheSoundGridShownAtALoadGoesWithItOrStaysWithARefusalAndItsKeyStillWorks) {
    save().load_scene("field");
    const std::string other = settled_world();
    save().load_scene("town");
    InputSystem::DebugServices& key = game_debug_services();
    // The number of still-frame items that one toggle adds or removes, as the counts below check.
    const int32_t grid = 90;

    struct Case {
        const char* what;
        std::string bytes;
        const char* refused_push;
        bool loads;
    };
    // The successful load comes last: it replaces the town that the two refusals have to leave
    // running.
    const std::vector<Case> cases = {
        {"refused before the running game is let go", other.substr(0, other.size() / 2), "", false},
        {"refused after it", other, "field", false},
        {"loaded", other, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t others = overlay.still_frames.count();
        key.toggle_sound_overlay();
        ASSERT_EQ(overlay.still_frames.count(), others + grid);
        if (*c.refused_push) g_script.fail_push.insert(c.refused_push);
        log().logger().clear();

        EXPECT_EQ(load_world(c.bytes) > 0, c.loads);
        g_script.fail_push.clear();

        for (const std::string& text : log().texts())
            EXPECT_EQ(text.find("Object not found"), std::string::npos) << text;
        const int32_t after = overlay.still_frames.count();
        if (c.loads) {
            // A load hides the grid.
            EXPECT_FALSE(sound.debug_overlay.active);
            // A load also lets other items go, so their number beforehand gives no exact count;
            // fewer than a whole grid proves that it is gone.
            EXPECT_LT(after, grid);
        } else {
            // A refusal leaves the game as it was, the grid shown.
            EXPECT_TRUE(sound.debug_overlay.active);
            EXPECT_EQ(after, others + grid);
            // Switching the grid off again brings every case to the same state for the check of
            // the key.
            key.toggle_sound_overlay();
            EXPECT_EQ(overlay.still_frames.count(), others);
        }
        // Counted anew, since a load may have changed the other items. On and off again shows that
        // the key and the overlay agree on whether the grid is shown.
        const int32_t hidden = overlay.still_frames.count();
        key.toggle_sound_overlay();
        EXPECT_EQ(overlay.still_frames.count(), hidden + grid);
        key.toggle_sound_overlay();
        EXPECT_EQ(overlay.still_frames.count(), hidden);
    }
}
