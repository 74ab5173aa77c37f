// What a script does to the objects of the demo's room while the player is
// in its copy "hall": the room keeps it, and entering the room again applies
// it at the first try; a save made while the room is away keeps the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/startup/game_core.h"
#include "core/foundation/game_object.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/vector_math.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "demo_view_point.h"
#include "demo_voices.h"
#include "demo_window_room.h"
#include "support/demo_room.h"
#include "support/gl_picture.h"

namespace demo_away_room_test {

// Puts a room through script changes while another scene is entered, then checks that each one
// holds once the room is entered again. A table row carries Lua for before leaving, Lua for while
// away, and C++ checks for after the return. `walk` takes the rows one by one in a single game,
// restoring a base save first, so that no row starts from the changes of another. Lua globals
// carry the held objects from step to step, and script results reach C++ as log lines. A second
// fixture compares rendered pictures instead of flags.
const char* const kAwayTail =
    "function aw_answer(value) log('Away answer: ', tostring(value)) end\n"
    "function aw_enter(name) log('Away entered [', name, ']: ', tostring(game:load(name))) end\n"
    "function aw_save(name) log('Away saved [', name, ']: ', tostring(game:save(name))) end\n"
    "function aw_restore(name) log('Away restored [', name, ']: ', tostring(game:restore(name))) end\n"
    // Holds on the room's objects, kept while the room is away.
    "function aw_hold()\n"
    "    aw_crate01 = world:object('crate01')\n"
    "    aw_crate02 = world:object('crate02')\n"
    "    aw_walker = world:object('walker01')\n"
    "    aw_smoke = world:particle('crate02.smoke')\n"
    "    aw_lamp = world:get_light('crate01.lamp')\n"
    "    aw_screen = world:sprite('screen01')\n"
    "    aw_element = aw_crate02:element_name(0)\n"
    "end\n";

const char* const kOtherScene = "hall";

// A sound of the room, made by the script.
const char* const kMakeSound =
    "aw_sound = soundManager:create(SoundManager.Effect, 'aw_sound', 'demo_box_open')";

// Log texts of a push that failed.
const char* const kPushFailures[] = {"Can't PUSH", "Cannot push", "Can't push"};

// The loaded scene of the name, on stack or away; null when there is none.
Scene* scene_named(const char* name) {
    const ObjectRepository& objects = *ObjectRepository::instance();
    for (int32_t index = 0; index < objects.slot_count(); ++index) {
        if (!objects.is_live(index)) continue;
        // Handles count from 1, so slot 0 is handle 1. The cast drops live objects that are not
        // scenes.
        auto* scene = dynamic_cast<Scene*>(objects.resolve(ObjectHandle(index + 1)));
        if (scene && std::string(scene->get_name()) == name) return scene;
    }
    return nullptr;
}

// Looked up by name on every call, so the checks reach the model of the scene loaded now, even
// after a restore. Null when the room is not loaded.
Model* room_model(const char* name) {
    Scene* room = scene_named("demo_room");
    return room ? room->find_model(name) : nullptr;
}

Particle* room_smoke() {
    Scene* room = scene_named("demo_room");
    return room ? room->find_particle("crate02.smoke") : nullptr;
}

// The checks read the engine's objects directly and, for some states, also ask the script through
// `lua_true`, so that the flags and what Lua reports have to agree.
class DemoAwayRoom : public DemoStayingRoomTest {
protected:
    // The fields stand in the order they are used. Either Lua string may be empty, for a row that
    // needs no preparation in the room.
    struct Row {
        const char* name;
        // Lua run in the room before it is left; the holds exist.
        std::string in_room;
        // Lua run on the holds while the room is away.
        std::string away;
        // EXPECTs in the room entered again.
        std::function<void(DemoAwayRoom&)> holds;
    };

    void SetUp() override {
        DemoStayingRoomTest::SetUp();
        // The tour is skipped as Escape skips it: the room is handed over at once.
        start_staying(std::string(kAwayTail) + "demo_tour_skipped = true\n", {kOtherScene});
        // A fatal failure inside a helper returns from that helper only, so it has to be asked for
        // here before going on.
        ASSERT_FALSE(HasFailure());
        frames(20);
        // The text is a function of kAwayTail and its argument, each quoted for Lua. This save is
        // the starting point of every row, so nothing may change the room before it.
        queued("'aw_save', 'aw_base'");
        ASSERT_EQ(logged("Away saved [aw_base]: true", 0), 1);
    }

    // Only entries from index `from` on are counted, so the same text logged by an earlier row
    // does not satisfy a later check.
    static int logged(const std::string& text, int32_t from) {
        return DemoRoom::log_count_containing(text.c_str(), from);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) room_->frame();
    }
    // The answer travels through the log: `aw_answer` writes tostring(value), so only a real true
    // passes. A nil, a false or a number fails. The expression becomes a call argument and must be
    // a single one; "not world:particle('crate02.smoke').visible" logs true when the particle is
    // not visible.
    static testing::AssertionResult lua_true(const std::string& expression) {
        const int32_t from = mark();
        if (!DemoRoom::run_lua(("aw_answer(" + expression + ")").c_str()))
            return testing::AssertionFailure() << "Lua error in " << expression;
        if (logged("Away answer: true", from) == 1) return testing::AssertionSuccess();
        return testing::AssertionFailure() << expression << " is not true";
    }

    static Sprite* room_screen() {
        Scene* room = scene_named("demo_room");
        return room ? room->find_sprite("screen01") : nullptr;
    }
    static Sound* room_sound() {
        Scene* room = scene_named("demo_room");
        // The index belongs to the list of one sound kind, so the search and `sound_at` must name
        // the same kind. A negative index means there is no such sound.
        const int32_t index = room ? room->find_sound(kSoundEffect, "aw_sound") : -1;
        return index >= 0 ? room->sound_at(kSoundEffect, index) : nullptr;
    }
    // Playing and connected are expected to go together: both set for a sound that is heard, both
    // clear for one that was stopped.
    static void expect_sound_playing(bool playing) {
        const Sound* sound = room_sound();
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ((sound->flags & Sound::kPlaying) != 0, playing);
        EXPECT_EQ((sound->flags & Sound::kConnected) != 0, playing);
    }
    static Light* room_lamp() {
        Scene* room = scene_named("demo_room");
        return room ? as_light(room->find_light("crate01.lamp")) : nullptr;
    }

    static bool registered(const Model& model) { return (model.flags & Model::kRegistered) != 0; }
    // True also for an element without LODs, as is `no_lod_pushed`.
    static bool lods_pushed(const Model& model, int32_t element) {
        for (const ElementLod& lod : model.elements[element].lods)
            if (!(lod.flags & ElementLod::kPushed)) return false;
        return true;
    }
    // Not the opposite of `lods_pushed`: with one LOD of three pushed, both return false. A
    // half-pushed element is therefore caught only by asking both.
    static bool no_lod_pushed(const Model& model, int32_t element) {
        for (const ElementLod& lod : model.elements[element].lods)
            if (lod.flags & ElementLod::kPushed) return false;
        return true;
    }
    // A model the room shows: registered, each shown element with its LODs.
    static void expect_shown(const char* name) {
        const Model* model = room_model(name);
        ASSERT_NE(model, nullptr) << name;
        EXPECT_FALSE(model->is_hidden()) << name;
        EXPECT_TRUE(registered(*model)) << name;
        EXPECT_TRUE(model->flags & Model::kPushComplete) << name;
        // Elements hidden on their own are skipped, so a shown model may still have hidden ones.
        for (int32_t i = 0; i < model->elements.count(); ++i)
            if (model->element_visible(i)) EXPECT_TRUE(lods_pushed(*model, i)) << name << " element " << i;
    }
    // Works on element 0 of crate02, the one `aw_element` names. The model must be registered in
    // both cases: hiding an element takes away its LODs, not the model.
    static void expect_element(bool shown) {
        const Model* crate = room_model("crate02");
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(crate->element_visible(0), shown);
        EXPECT_TRUE(
            lua_true(std::string(shown ? "" : "not ") +
                     "world:object('crate02'):element_visible(world:object('crate02'):element_name(0))"));
        EXPECT_TRUE(registered(*crate));
        EXPECT_EQ(lods_pushed(*crate, 0), shown);
        EXPECT_EQ(no_lod_pushed(*crate, 0), !shown);
    }
    // Being pushed follows visibility and not the pause: a paused particle is still expected to be
    // pushed. In the base save the smoke is shown and paused, which is why a row that touches
    // neither expects (true, true).
    static void expect_smoke(bool shown, bool paused) {
        Particle* smoke = room_smoke();
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke->pushed(), shown);
        EXPECT_TRUE(lua_true(std::string(shown ? "" : "not ") + "world:particle('crate02.smoke').visible"));
        EXPECT_TRUE(lua_true(std::string(paused ? "" : "not ") + "world:particle('crate02.smoke').pause"));
    }

    void enter(const char* scene) {
        const int32_t from = mark();
        queued(std::string("'aw_enter', '") + scene + "'");
        // Exactly one line must say true. A load that returns anything else logs another word and
        // leaves the count at 0.
        ASSERT_EQ(logged(std::string("Away entered [") + scene + "]: true", from), 1)
            << scene << " is not entered at the first try";
    }

    // Each row from the room as handed over: its change made while the room
    // is away, saved and loaded there when `through_a_save`, and the room
    // entered again.
    void walk(bool through_a_save) {
        for (const Row& row : rows()) {
            // Rows share the same check helpers, so the row's name is needed to tell which one a
            // failure belongs to.
            SCOPED_TRACE(row.name);
            int32_t from = mark();
            queued("'aw_restore', 'aw_base'");
            ASSERT_EQ(logged("Away restored [aw_base]: true", from), 1);
            frames(5);
            // The holds are taken anew after the restore and before `in_room`, since the Lua of
            // both steps works on them. They must also be taken before leaving, while `world`
            // finds the room's objects.
            lua("aw_hold()");
            lua(row.in_room);
            frames(5);
            enter(kOtherScene);
            frames(2);
            // This mark stays in use to the end of the row, so push failures and errors are
            // counted over the change, the save and the return alike. The save and restore lines
            // can share it because their texts differ from each other and from those of aw_base.
            from = mark();
            lua(row.away);
            frames(5);
            // Nothing of the room is pushed while it is away.
            if (Particle* smoke = room_smoke()) EXPECT_FALSE(smoke->pushed());
            // The guards pass over objects that do not exist; aw_sound, for one, is there only in
            // rows that ran kMakeSound.
            if (Sprite* screen = room_screen()) EXPECT_FALSE(screen->pushed());
            // Nor is any of its sounds heard in the other room.
            if (Sound* sound = room_sound()) EXPECT_FALSE(sound->flags & Sound::kConnected);
            // Both crates are checked whatever the row did: a `show` made while the room is away
            // must not register the model before the room is entered.
            for (const char* name : {"crate01", "crate02"})
                if (Model* model = room_model(name)) EXPECT_FALSE(registered(*model)) << name;
            if (through_a_save) {
                queued("'aw_save', 'aw_away'");
                ASSERT_EQ(logged("Away saved [aw_away]: true", from), 1);
                queued("'aw_restore', 'aw_away'");
                ASSERT_EQ(logged("Away restored [aw_away]: true", from), 1);
                frames(2);
            }
            enter("demo_room");
            for (const char* failure : kPushFailures) EXPECT_EQ(logged(failure, from), 0) << failure;
            frames(10);
            // The checks find their objects by name, through the C++ lookups or `world`, and not
            // through the Lua holds, so they work the same after a save was loaded.
            row.holds(*this);
            EXPECT_EQ(errors_since(from), std::vector<std::string>());
        }
    }

    static const std::vector<Row>& rows();
};

using Self = DemoAwayRoom;

// Being a member lets the lambdas call the protected static checks without qualification. The
// table is built on the first call and lives on, so the returned reference stays valid.
const std::vector<DemoAwayRoom::Row>& DemoAwayRoom::rows() {
    static const std::vector<Row> table = {
        {"element hidden and shown again", "",
         "aw_crate02:element_hide(aw_element, 0) aw_crate02:element_show(aw_element, 0)",
         [](Self&) { expect_element(true); }},
        {"element hidden", "", "aw_crate02:element_hide(aw_element, 0)",
         [](Self&) { expect_element(false); }},
        {"element hidden in the room, shown", "aw_crate02:element_hide(aw_element, 0)",
         "aw_crate02:element_show(aw_element, 0)", [](Self&) { expect_element(true); }},
        {"model hidden in the room, shown", "aw_crate01:hide(0)", "aw_crate01:show(0)",
         [](Self&) { expect_shown("crate01"); }},
        {"model hidden and shown again", "", "aw_crate01:hide(0) aw_crate01:show(0)",
         [](Self&) { expect_shown("crate01"); }},
        {"model hidden", "", "aw_crate01:hide(0)",
         [](Self&) {
             const Model* crate = room_model("crate01");
             ASSERT_NE(crate, nullptr);
             EXPECT_TRUE(crate->is_hidden());
             EXPECT_FALSE(registered(*crate));
             // Hiding one crate must leave the other as it was.
             expect_shown("crate02");
         }},
        {"model hidden, its element hidden and the model shown", "",
         "aw_crate02:hide(0) aw_crate02:element_hide(aw_element, 0) aw_crate02:show(0)",
         [](Self&) { expect_element(false); }},
        {"particle hidden in the room, shown", "aw_smoke.pause = false aw_smoke.visible = false",
         "aw_smoke.visible = true", [](Self&) { expect_smoke(true, false); }},
        {"particle hidden", "aw_smoke.pause = false", "aw_smoke.visible = false",
         [](Self&) { expect_smoke(false, false); }},
        {"particle played", "", "aw_smoke.pause = false", [](Self&) { expect_smoke(true, false); }},
        {"particle played in the room, paused", "aw_smoke.pause = false", "aw_smoke.pause = true",
         [](Self&) { expect_smoke(true, true); }},
        {"particle unlinked and teleported", "", "aw_smoke:unlink() aw_smoke:teleport('wp1', 0)",
         [](Self&) {
             Particle* smoke = room_smoke();
             ASSERT_NE(smoke, nullptr);
             EXPECT_TRUE(smoke->link().target().empty());
             Matrix4x3 waypoint = {};
             ASSERT_TRUE(get_pose("wp1", waypoint, nullptr, 0));
             // The teleport is measured against the waypoint's own pose, and the empty link target
             // above shows that the smoke no longer follows its crate.
             EXPECT_LT(vec3_length(vec3_sub(smoke->world.position, waypoint.position)), 0.01f);
             expect_smoke(true, true);
         }},
        {"lamp hidden", "", "aw_lamp:hide(0)",
         [](Self&) {
             const Light* lamp = room_lamp();
             ASSERT_NE(lamp, nullptr);
             EXPECT_FALSE(lamp->flags & Light::kShown);
         }},
        {"lamp hidden in the room, shown", "aw_lamp:hide(0)", "aw_lamp:show(0)",
         [](Self&) {
             const Light* lamp = room_lamp();
             ASSERT_NE(lamp, nullptr);
             // Compared with the whole mask, so every bit of kOn has to be set; a plain test for
             // non-zero would pass with only some of them.
             EXPECT_EQ(lamp->flags & Light::kOn, Light::kOn);
         }},
        {"sound played at half volume", kMakeSound, "aw_sound:play() aw_sound:volume(50)",
         [](Self&) {
             expect_sound_playing(true);
             const Sound* sound = room_sound();
             // Asked again although `expect_sound_playing` asserts it too, because a fatal failure
             // there ends only that helper.
             ASSERT_NE(sound, nullptr);
             EXPECT_FLOAT_EQ(sound->requested_volume, 50.0f);
         }},
        {"sound played in the room, stopped", std::string(kMakeSound) + " aw_sound:play()", "aw_sound:stop()",
         [](Self&) { expect_sound_playing(false); }},
        {"model teleported", "", "aw_crate01:teleport('wp1', 0)",
         [](Self&) {
             EXPECT_TRUE(lua_true("world:distance2object('crate01', 'wp1') < 0.6"));
             expect_shown("crate01");
         }},
        {"model hidden in the room, shown and teleported", "aw_crate01:hide(0)",
         "aw_crate01:show(0) aw_crate01:teleport('wp1', 0)",
         [](Self&) {
             EXPECT_TRUE(lua_true("world:distance2object('crate01', 'wp1') < 0.6"));
             expect_shown("crate01");
         }},
        {"model unlinked", "world:link_objects('crate01', 'walker01', '')", "aw_crate01:unlink()",
         [](Self&) {
             const Model* crate = room_model("crate01");
             ASSERT_NE(crate, nullptr);
             // The link to walker01 was made in the room before leaving; an empty target is how a
             // model without a link reads.
             EXPECT_TRUE(crate->link().target().empty());
             expect_shown("crate01");
         }},
        {"element texture set", "", "aw_crate02:set_element_texture(aw_element, 1)",
         [](Self&) {
             const Model* crate = room_model("crate02");
             ASSERT_NE(crate, nullptr);
             EXPECT_EQ(crate->elements[0].texture_set(), 1);
             expect_element(true);
         }},
        // The screen starts hidden.
        {"screen shown with its sign", "", "aw_screen:show(0) aw_screen:element_show('sign', 0)",
         [](Self&) {
             Sprite* screen = room_screen();
             ASSERT_NE(screen, nullptr);
             EXPECT_TRUE(screen->shown());
             EXPECT_TRUE(screen->pushed());
             const int32_t sign = screen->find_element("sign");
             // `find_element` gives an index, which must not be negative before it is used. The
             // sprite being pushed does not say that its sign is, so the element's own flag is
             // checked as well.
             ASSERT_GE(sign, 0);
             EXPECT_TRUE(screen->element(sign).flags & SpriteElement::kRegistered);
         }},
        {"sequence played", "", "aw_walker:sequence('[walk]')",
         [](Self&) {
             // Asks only that the walker is being animated, not which sequence it plays.
             EXPECT_TRUE(lua_true("world:object('walker01'):anim_speed() ~= 0"));
             expect_shown("walker01");
         }},
    };
    return table;
}

// The changes are kept by the loaded room alone, with no save between making them and the return.
TEST_F(DemoAwayRoom, EachChangeMadeWhileTheRoomIsAwayHoldsWhenItIsEnteredAgain) {
    walk(false);
}

// The same rows, but each change must also pass through a save written and loaded in the other
// scene. Every row writes aw_away anew.
TEST_F(DemoAwayRoom, EachChangeMadeWhileTheRoomIsAwayHoldsAfterASaveMadeThereIsLoaded) {
    walk(true);
}

// Where the player looks, on OpenGL (headless, the software rasteriser): the
// room's first crate and smoke, hidden in the room and shown (the crate moved)
// while it is away, are not drawn in the hall, and the room entered again
// draws the crate where it was moved to.
class DemoAwayRoomPicture : public DemoWindowRoomTest {
protected:
    // Starts the game itself, with the script tail and the second scene. The small picture size
    // matters to the test below, whose radius and pixel count are measured in its pixels.
    void SetUp() override {
        DemoInProcessTest::SetUp();
        start_in_window(kAwayTail, "res_width = 320\nres_height = 240\n", 20, {kOtherScene});
    }

    static void lua(const std::string& code) { ASSERT_TRUE(DemoRoom::run_lua(code.c_str())) << code; }
    void enter(const char* scene) {
        const int32_t from = Logger::instance()->entry_count();
        lua(std::string("sendEvent('aw_enter', '") + scene + "')");
        // The event is processed here and now, without running a frame, so the log line can be
        // checked right after.
        ScriptSystem::instance()->engine().process_events();
        const std::string entered = std::string("Away entered [") + scene + "]: true";
        ASSERT_EQ(DemoRoom::log_count_containing(entered.c_str(), from), 1);
    }
    // The fixed camera above the floor, over the crates to the far wall.
    void look_at_the_crates() {
        // Needed after each entry and used in both scenes, so the pose name has to be known in
        // each. The frames let the new camera take effect before a picture is taken.
        lua("world.camera = World.Fixed world:setCameraPose('room.save', 0)");
        room_->window_frames(5);
    }
    // One frame of the moment the game is at, drawn and read back before it is presented.
    static Picture draw_now() {
        RenderCore* core = RenderCore::instance();
        RenderDevice* device = RenderDevice::instance();
        // An empty picture is not passed over silently: `changed` reports it as a failure.
        if (!core || !device) return {};
        core->set_post_processing(device->post_processing());
        EXPECT_TRUE(core->render_frame());
        Picture picture = back_buffer("demo_away");
        device->end_frame();
        return picture;
    }
    // Sums the differences of the three low bytes and ignores the fourth. The casts come before
    // the subtraction because unsigned values would wrap. For 0x102030 and 0x0A2838 the sum is 8 +
    // 8 + 6 = 22, which `changed` still takes as equal.
    static int channel_distance(uint32_t p, uint32_t q) {
        int total = 0;
        for (int shift : {0, 8, 16})
            total += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
        return total;
    }
    // The pixels of the two pictures that differ by more than a little,
    // within `radius` of where the point lands (the whole picture for a
    // radius of 0).
    static int changed(const Picture& a, const Picture& b, const Vector3& point = {}, int radius = 0) {
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a.width(), b.width());
        EXPECT_EQ(a.height(), b.height());
        // The 0 returned here would satisfy a caller that expects no change, so it is the EXPECTs
        // above that make the test fail.
        if (a.empty() || a.width() != b.width() || a.height() != b.height()) return 0;
        int left = 0, top = 0, right = a.width(), bottom = a.height();
        if (radius > 0) {
            float x = 0.0f, y = 0.0f;
            EXPECT_TRUE(view_point_on_picture(point, a.width(), a.height(), x, y));
            EXPECT_TRUE(x >= 0 && x < a.width() && y >= 0 && y < a.height()) << "out of the picture";
            // The square is clipped to the picture, and its right and bottom edges are left out.
            // With a width of 320, a radius of 30 and x at 310, the columns run from 280 to 319.
            left = std::max(0, static_cast<int>(x) - radius);
            top = std::max(0, static_cast<int>(y) - radius);
            right = std::min(a.width(), static_cast<int>(x) + radius);
            bottom = std::min(a.height(), static_cast<int>(y) + radius);
        }
        // The limit itself counts as equal: a distance of 24 is no change, 25 is.
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (channel_distance(a.at(x, y), b.at(x, y)) > 24) ++count;
        return count;
    }
    // Raises the object's position along the second axis, to aim at the body of what stands there
    // and not at its origin.
    static Vector3 above(const char* object, float height) {
        Matrix4x3 pose = {};
        EXPECT_TRUE(get_pose(object, pose, nullptr, 0)) << object;
        return vec3_add(pose.position, Vector3{0.0f, height, 0.0f});
    }
};

TEST_F(DemoAwayRoomPicture, WhatIsShownWhileTheRoomIsAwayIsDrawnOnlyInTheRoom) {
    // The smoke is set going before it is hidden, so that it has something to draw once it is made
    // visible again.
    lua("aw_hold() aw_smoke.pause = false");
    room_->window_frames(5);
    lua("aw_crate01:hide(0) aw_smoke.visible = false");

    // Moved to where the hall has no crate, the room's crate would show there.
    enter(kOtherScene);
    look_at_the_crates();
    const Picture hall = draw_now();
    lua("aw_crate01:show(0) aw_crate01:teleport('wp1', 0) aw_smoke.visible = true");
    // No game frames run between the two pictures, so any difference would come from the Lua line
    // above.
    EXPECT_EQ(changed(hall, draw_now()), 0) << "the room that is away draws in the hall";

    enter("demo_room");
    look_at_the_crates();
    const Picture shown = draw_now();
    EXPECT_TRUE(room_smoke()->active());
    // The hold taken before the room was left is used again here, after the return. Only the crate
    // changes between the two pictures, so the smoke cannot account for the difference.
    lua("aw_crate01:hide(0)");
    const Picture hidden = draw_now();
    // More than 50 of the at most 60 x 60 pixels around the waypoint must differ, which ties the
    // crate to the place it was moved to and not just to somewhere in view.
    EXPECT_GT(changed(shown, hidden, above("wp1", 0.5f), 30), 50) << "no crate where it was moved to";
}

}  // namespace demo_away_room_test
