// A save the game refuses, loaded in the demo's room while the music plays,
// a still-frame item is shown and the console is open.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/save/save_file.h"
#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/game_object.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/stream_block.h"
#include "core/physics/physics_engine.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"
#include "demo_voices.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/system/paths.h"
#include "support/cut_save.h"
#include "support/demo_content.h"
#include "support/demo_room.h"
#include "support/engine_globals.h"

namespace {

// The loading of the cut save runs as a queued call, with loading allowed.
const std::string kRefusedLoadTail =
    std::string(kCutSaveScriptTail) +
    "function demo_walk_again()\n"
    "    local walker = world:object(\"walker01\")\n"
    "    log(\"Figure walks again: \", tostring(walker ~= nil and walker:sequence(\"[walk]\")))\n"
    "end\n"
    "function demo_walking()\n"
    "    log(\"Figure walking: \", tostring(world:object(\"walker01\"):anim_speed() ~= 0))\n"
    "end\n"
    "function demo_keep_timer()\n"
    "    kept_timer = timersAPI:getGlobal():create(\"kept.tick\", 50.0)\n"
    "    log(\"Timer kept: \", tostring(kept_timer ~= nil))\n"
    "end\n"
    "function demo_call_timer()\n"
    "    log(\"Timer answers: \", tostring(kept_timer:id()), \" \", tostring(kept_timer.period))\n"
    "end\n";

class DemoRefusedLoad : public DemoInProcessTest {};

// Takes raw pointers and an index to the music, overlay item, menu panel and box before the load,
// then compares them afterwards. Checking identity as well as presence means that a load which
// tore these down and built others in their place would not pass as having kept them.
TEST_F(DemoRefusedLoad, KeepsTheMusicTheItemsAndTheConsoleAndTheGameGoesOn) {
    const std::string content = pack(std::string(kStayInTheRoom) + "\n" + kRefusedLoadTail);
    // pack() hands back a string even when it records a failure, so the test stops here before it
    // starts a room on bad content.
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));

    // Music starts as its envelope rises, as the demo's own does.
    ASSERT_TRUE(
        DemoRoom::run_lua("local music = soundManager:gCreate(SoundManager.Music, 'kept', 'demo_tune')\n"
                          "music.blend:start(0, 0.1)\n"
                          "music.blend:run()\n"
                          "local item = stillframe:create('kept.item')\n"
                          "item.x, item.y, item.width, item.height = 10, 10, 100, 40\n"
                          "item.visible = true\n"
                          "input:set_event_handler(input.console)\n"
                          "demo_build_the_menu()\n"));
    // The envelope needs frames to rise in before the playing flag is asserted below.
    for (int i = 0; i < 20; ++i) room.frame();
    SoundDevice& sound = *SoundDevice::instance();
    auto* overlay = dynamic_cast<OverlayOwner*>(RenderOverlay::instance());
    ASSERT_NE(overlay, nullptr);
    // A negative index means no such sound. The index is kept too, so the later check covers both
    // the slot and the object in it.
    const int32_t music_index = sound.find_global_sound(kSoundMusic, "kept");
    ASSERT_GE(music_index, 0);
    Sound* music = sound.global_sounds(kSoundMusic)[static_cast<size_t>(music_index)];
    ASSERT_NE(music->flags & Sound::kPlaying, 0u);
    OverlayItem* item = overlay->find_item("kept.item");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(overlay->console.visible());
    // The demo's menu: a panel with its smoke and a box its physics drops.
    StillFrameScriptDataItem* panel = overlay->still_frames.find("menu");
    StillFrameScriptDataItem* box = overlay->still_frames.find("menu.box");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(panel->particle.particle, nullptr);
    ASSERT_TRUE(box->physics.enabled());
    ASSERT_TRUE(write_cut_save());

    // Counts given this mark look only at entries logged from here on, so messages from the room's
    // own start don't add to them.
    const int32_t mark = Logger::instance()->entry_count();
    // True here means the restoring call ran, not that the save loaded; the refusal itself shows
    // in the logged "Cut save restored: false".
    ASSERT_TRUE(restore_cut_save());

    EXPECT_EQ(DemoRoom::log_count_containing("Cut save restored: false", mark), 1);
    // Refused as its objects are read aside, before the room is let go.
    EXPECT_EQ(DemoRoom::log_count_containing("Can't load world: an object record is damaged", mark), 1);
    // Compares the two counts with each other, so no loading at all passes as well as a finished
    // one; only a start without its end fails.
    EXPECT_EQ(DemoRoom::log_count_containing("Loading starts", mark),
              DemoRoom::log_count_containing("Loading done", mark));
    EXPECT_FALSE(SaveGame::instance()->has_flag(SaveGame::kProgressActive));
    // Asserted rather than expected, because the next line indexes the sound list with it.
    ASSERT_EQ(sound.find_global_sound(kSoundMusic, "kept"), music_index);
    EXPECT_EQ(sound.global_sounds(kSoundMusic)[static_cast<size_t>(music_index)], music);
    EXPECT_NE(music->flags & Sound::kPlaying, 0u);
    EXPECT_EQ(overlay->find_item("kept.item"), item);
    EXPECT_TRUE(overlay->console.visible());
    EXPECT_NE(overlay->find_item("console_input"), nullptr);
    EXPECT_EQ(overlay->still_frames.find("menu"), panel);
    EXPECT_NE(panel->particle.particle, nullptr);
    EXPECT_EQ(overlay->still_frames.find("menu.box"), box);
    EXPECT_TRUE(box->physics.enabled());

    // The game goes on: the figure walks and the music plays.
    ASSERT_TRUE(DemoRoom::run_lua("demo_walk_again()"));
    // The walk is only asked for above; these frames let the animation get going before its speed
    // is read.
    for (int i = 0; i < 30; ++i) room.frame();
    ASSERT_TRUE(DemoRoom::run_lua("demo_walking()"));
    EXPECT_EQ(DemoRoom::log_count_containing("Figure walks again: true", mark), 1);
    EXPECT_EQ(DemoRoom::log_count_containing("Figure walking: true", mark), 1);
    EXPECT_NE(music->flags & Sound::kPlaying, 0u);
    EXPECT_EQ(DemoRoom::log_count_containing("Loading starts", mark),
              DemoRoom::log_count_containing("Loading done", mark));
}

// Where the physics state's collection image starts in the world bytes.
size_t collection_at(const std::string& world) {
    // Finds the image by saving the physics state alone and searching the world for the same
    // bytes. The physics must not have stepped since the world was saved, or the two would differ
    // and nothing would be found.
    MemoryStream physics;
    EXPECT_GT(PhysicsEngine::instance()->save(physics), 4);
    const size_t at = world.find(
        std::string(reinterpret_cast<const char*>(physics.buffer()), static_cast<size_t>(physics.size())));
    EXPECT_NE(at, std::string::npos);
    // A match at 1000 gives 1004, past the four bytes ahead of the image. A found image is never
    // below 4, so 0 is free to mean not found.
    return at == std::string::npos ? 0 : at + 4;
}

// Copies the bytes out, so the offset needs no alignment. A read that would pass the end gives 0:
// with 10 bytes, offset 6 is read and offset 7 is not.
uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
    return value;
}

// Where the first cooked cloth mesh lies in the image: after the magic, the
// version, the id and the cooked triangle meshes, and its own size.
size_t first_cloth_mesh_at(const std::string& world, size_t image) {
    // With the image at 100, the id's size is read at 108. A 6-byte id puts the mesh count at 118
    // and the first mesh's size at 122; two meshes of 20 and 30 bytes then lead to 180. There lies
    // the cloth count, and the result is 188, past that count and the first cloth's size.
    size_t at = image + 8;
    at += 4 + u32_at(world, at);
    const uint32_t triangle_meshes = u32_at(world, at);
    at += 4;
    for (uint32_t i = 0; i < triangle_meshes; ++i) at += 4 + u32_at(world, at);
    EXPECT_GT(u32_at(world, at), 0u) << "the room has no cloth";
    return at + 8;
}

// The first body of the room's physics that links an object.
platform::phys::Actor* linked_actor() {
    // User data of 0 means the body links nothing. Null comes back when there is no SDK or no
    // linked body, so callers must check.
    platform::phys::Sdk* sdk = PhysicsEngine::instance()->sdk();
    if (!sdk) return nullptr;
    for (uint32_t i = 0; i < sdk->get_nb_scenes(); ++i) {
        platform::phys::Scene& scene = *sdk->get_scene(i);
        for (uint32_t a = 0; a < scene.get_nb_actors(); ++a)
            if (scene.get_actors()[a]->get_user_data() != 0) return scene.get_actors()[a];
    }
    return nullptr;
}

// Makes five bad worlds from one running room, two by editing saved bytes and three by saving
// while a body's link is changed. No frame may run after the first save, since every later
// comparison is against those bytes.
TEST_F(DemoRefusedLoad, ADamagedPhysicsStateIsRefusedBeforeTheRoomIsLetGo) {
    const std::string content = pack(std::string(kStayInTheRoom));
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));
    for (int i = 0; i < 20; ++i) room.frame();

    const std::string world = world_bytes();
    const size_t image = collection_at(world);
    // An offset of 0 means the image was not found, and the edits below would then hit unrelated
    // bytes.
    ASSERT_GT(image, 0u);
    std::string other_version = world;
    // Flipping bits always gives a different value, whatever the version is: 0x02 becomes 0x7d.
    other_version[image + 4] ^= 0x7f;
    std::string damaged_cloth = world;
    // Four bytes replace four, so the world keeps its length and everything after the mesh stays
    // at its offset.
    damaged_cloth.replace(first_cloth_mesh_at(world, image), 4, "\xff\xff\xff\xff");
    // A body that links an object the saved table has no slot for.
    platform::phys::Actor* actor = linked_actor();
    ASSERT_NE(actor, nullptr);
    const uint32_t link = actor->get_user_data();
    // Keeps the top byte of the link and changes only the low 24 bits: 0x01000005 becomes
    // 0x01fffff0, far past the table's end.
    actor->set_user_data((link & 0xff000000u) | 0x00fffff0u);
    const std::string linked_outside = world_bytes();
    // A body that links a slot the saved table holds free: it names no saved object.
    const ObjectRepository& objects = *ObjectRepository::instance();
    int32_t free_slot = 0;
    while (free_slot < objects.slot_count() && objects.is_live(free_slot)) ++free_slot;
    ASSERT_LT(free_slot, objects.slot_count()) << "the room's object table has no free slot";
    // A link holds the slot plus one, as 0 stands for no link; free slot 7 is written as 8.
    actor->set_user_data((link & 0xff000000u) | static_cast<uint32_t>(free_slot + 1));
    const std::string linked_free = world_bytes();
    // A body that links a saved object of a kind no body binds to: a model.
    int32_t model_slot = 0;
    // The order of the tests matters: the bound comes first, then liveness, so only a live slot is
    // resolved and asked for its type.
    while (
        model_slot < objects.slot_count() &&
        !(objects.is_live(model_slot) &&
          objects.resolve(ObjectHandle(static_cast<uint32_t>(model_slot + 1)))->get_type() == kObjectModel))
        ++model_slot;
    ASSERT_LT(model_slot, objects.slot_count()) << "the room has no model";
    actor->set_user_data((link & 0xff000000u) | static_cast<uint32_t>(model_slot + 1));
    const std::string linked_model = world_bytes();
    actor->set_user_data(link);
    // Shows that the link is back as it was and that saving an unchanged room gives the same
    // bytes, which the comparisons in the loop rely on.
    ASSERT_TRUE(world_bytes() == world);

    struct Case {
        const char* what;
        // A reference, so the strings above must outlive the table; they do, being locals of the
        // same test.
        const std::string& bytes;
        const char* reason;
    };
    // Each reason is a piece of a different message, so a case refused on some other ground fails.
    const Case cases[] = {
        {"collection image of another version", other_version,
         "Failed load physics collection from RAM file"},
        {"cooked cloth mesh damaged", damaged_cloth, "Fail to instantiate physics stream collection"},
        {"body linking past the objects", linked_outside, "outside of the"},
        {"body linking a free slot", linked_free, "a free slot of the saved objects"},
        {"body linking a model", linked_model, "which is no physics object it can bind"},
    };
    SaveGame& save = *SaveGame::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_save("damaged", c.bytes));
        const int32_t mark = Logger::instance()->entry_count();
        // Loading is allowed only around this one call and is switched off again before the
        // checks.
        save.set_flag(SaveGame::kLoadingAllowed, true);
        EXPECT_FALSE(save.load_game("damaged"));
        save.set_flag(SaveGame::kLoadingAllowed, false);

        // Also vouches for the next case, which needs the same untouched room to start from.
        EXPECT_TRUE(world_bytes() == world) << "the running room changed";
        EXPECT_EQ(DemoRoom::log_count_containing(c.reason, mark), 1);
        EXPECT_EQ(DemoRoom::log_count_containing("Can't load world: the physics state is damaged", mark), 1);
        EXPECT_EQ(DemoRoom::log_count_containing("Failed load: restoring", mark), 0);
        EXPECT_EQ(DemoRoom::log_count_containing("OUT OF OBJECT ACCESS", mark), 0);
    }
}

// The script keeps the timer in a Lua global, so the reference made before the refusal is the very
// one used after it, in a separate run of Lua.
TEST_F(DemoRefusedLoad, AGlobalTimerKeptByAScriptAnswersAfterARefusalInTheObjects) {
    const std::string content = pack(std::string(kStayInTheRoom) + "\n" + kRefusedLoadTail);
    ASSERT_FALSE(HasFailure());
    DemoRoom room(content);
    ASSERT_TRUE(room.start());
    ASSERT_TRUE(room.frames_until_logged("The demo stays in its room", 3000));
    ASSERT_TRUE(DemoRoom::run_lua("demo_keep_timer()"));
    ASSERT_EQ(DemoRoom::log_count_containing("Timer kept: true"), 1);
    ASSERT_TRUE(write_cut_save());

    const int32_t mark = Logger::instance()->entry_count();
    ASSERT_TRUE(restore_cut_save());
    ASSERT_EQ(DemoRoom::log_count_containing("Cut save restored: false", mark), 1);
    // Refused as the objects are read aside: the room is never let go.
    ASSERT_EQ(DemoRoom::log_count_containing("Can't load world: an object record is damaged", mark), 1);
    EXPECT_EQ(DemoRoom::log_count_containing("Failed load: restoring", mark), 0);
    // Runs a frame first, so that work put off until the next frame is done before the timer is
    // asked.
    room.frame();

    ASSERT_TRUE(DemoRoom::run_lua("demo_call_timer()"));
    // The text is the timer's id, a space and its period, both read through the kept reference.
    // Matching part of the line accepts the period as 50 or 50.0.
    EXPECT_EQ(DemoRoom::log_count_containing("Timer answers: kept.tick 50", mark), 1);
    EXPECT_EQ(DemoRoom::log_count_containing("the object is gone", mark), 0);
}

}  // namespace
