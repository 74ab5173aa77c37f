/*
 * Exercises saving and loading through real files: a test saves the fixture's world, changes the
 * running game or the file's bytes, then loads and compares objects, globals, clocks and logged
 * errors. A save is a picture followed by the world data and a footer, so several tests find their
 * way into it backwards from the file's end. Engine doubles append what they are asked to do to
 * the shared `calls` list, which shows the order of steps as well as the results. A successful
 * save uses up the prepared picture, so a test that saves twice must prepare another or have a
 * render device to capture from. Tests clear `calls` or the log just before the step under test,
 * since both also collect what the setup did.
 */
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "app/startup/game_options.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/system/paths.h"
#include "support/loaded_scene.h"
#include "support/save_file_rewrite.h"
#include "support/save_game_fixture.h"
#include "support/saved_world_fixture.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// Adds a filtered view of the call record to the saved-world fixture, so that a test can check the
// render order of a load without listing the sound, script and other calls around it.
class SaveGameIoTest : public SavedWorldTest {
protected:
    // The render core's steps of a load, with its allocation of the new data.
    Texts render_steps() const {
        // Keeps the matching entries in the order they were made, repeats included. A step that
        // runs twice therefore appears twice, which the load-order test relies on.
        Texts result;
        for (const std::string& call : calls) {
            if (call == "render clear effects" || call == "render reset for load" ||
                call == "render release unreferenced" || call == "render data")
                result.push_back(call);
        }
        return result;
    }
};

}  // namespace

// Walks the file layout from the end, where S is the file size: the picture's length n is at S-8,
// the footer tag at S-16, the name's character count at S-20, and the UTF-16 name directly before
// that count. The marker at offset n shows that the picture ends exactly where the save data
// begins.
TEST_F(SaveGameIoTest, SaveWritesAPictureWithTheFooterInThePerUserFolder) {
    ASSERT_TRUE(save().save_game("slot1"));

    const std::string path = save_os_path("slot1");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next check takes the last 20 characters because "/Game/save/slot1.jpg" is 20 long.
    EXPECT_EQ(path.rfind(folder(), 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 20), "/Game/save/slot1.jpg");
    const std::string bytes = file_bytes(path);
    // Must stop the test when it fails: the offsets below are subtracted from an unsigned size,
    // which would wrap around for a very short file.
    ASSERT_GT(bytes.size(), 1024u);
    const uint32_t n = value_at<uint32_t>(bytes, bytes.size() - 8);
    ImageBuffer picture;
    // Only the first n bytes go to the decoder, so the picture has to be complete without the save
    // data behind it.
    ASSERT_TRUE(picture.load_from_memory(bytes.data(), static_cast<int32_t>(n), false));
    EXPECT_EQ(picture.width(), 320);
    EXPECT_EQ(picture.height(), 240);
    EXPECT_EQ(value_at<uint32_t>(bytes, n), kSaveMarker);
    EXPECT_EQ(value_at<uint32_t>(bytes, bytes.size() - 16), kSaveFooterTag);
    // "slot1" has 5 characters, which take 10 bytes in UTF-16, so the name starts at S-20-10 =
    // S-30.
    EXPECT_EQ(value_at<uint32_t>(bytes, bytes.size() - 20), 5u);
    // The explicit length 10 is needed because the text holds zero bytes, where a plain C string
    // would end. The literal is split before the "1" because "\01" would be read as one octal
    // escape instead of a zero followed by a digit.
    EXPECT_EQ(bytes.substr(bytes.size() - 30, 10), std::string("s\0l\0o\0t\0"
                                                               "1\0",
                                                               10));
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// The file name and the display name are separate: the list entry is found under "slot2" while its
// header carries the given text. The Cyrillic letter shows that the text survives as wide
// characters.
TEST_F(SaveGameIoTest, DisplayNameComesFromTheVariableWhenGiven) {
    ScriptVariable name;
    name.set_wide_string(u"Chapter \u0414");

    ASSERT_TRUE(save().save_game("slot2", &name));
    save().build_save_list();

    ASSERT_EQ(save().save_list().count(), 1);
    EXPECT_EQ(save().save_list().at(0)->name, "slot2");
    EXPECT_EQ(save().save_list().at(0)->header.display_name, u"Chapter \u0414");
}

// Pins the limit from both sides: 512 characters are refused before the earlier file is touched,
// and 511 are saved and read back in full.
TEST_F(SaveGameIoTest, DisplayNameTheListCannotReadIsRefusedAndTheEarlierSaveStays) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string before = file_bytes(save_os_path("slot1"));
    ScriptVariable name;
    name.set_wide_string(std::u16string(512, u'n'));
    // Leaves only the refused save's messages for the exact comparison below.
    log().logger().clear();

    EXPECT_FALSE(save().save_game("slot1", &name));

    EXPECT_EQ(errors(),
              (Texts{"Can't save game [slot1]: its display name of 512 characters is longer than 511"}));
    // Comparing the whole content, not just the file's existence, shows that the refused save
    // wrote nothing over the old one.
    EXPECT_EQ(file_bytes(save_os_path("slot1")), before);
    EXPECT_FALSE(std::filesystem::exists(save_os_path("slot1") + ".tmp"));

    // The longest name the list reads is saved, and read back whole.
    name.set_wide_string(std::u16string(511, u'n'));
    // The first save used up the fixture's picture, and without a device a save cannot capture a
    // new one.
    ASSERT_TRUE(prepare_picture());
    ASSERT_TRUE(save().save_game("slot1", &name));
    save().build_save_list();
    ASSERT_EQ(save().save_list().count(), 1);
    EXPECT_EQ(save().save_list().at(0)->header.display_name, std::u16string(511, u'n'));
    EXPECT_TRUE(save().load_game("slot1"));
}

// Saves a known state, changes each part of it, then loads. Handles are taken before the save
// because the load has to bring the objects back under the same handles, even though the old hero
// has been deleted and its pointer can no longer be used.
TEST_F(SaveGameIoTest, RestoreBringsBackObjectsUnderTheirHandlesAndTheWorldState) {
    const ObjectHandle hero_handle(hero);
    const ObjectHandle spark_handle(spark);
    const ObjectHandle town_handle(save().get_current_scene());
    game_core().camera_mask.assign(std::string(127, 'm').c_str());
    TimeSystem::instance()->game_clock.time = 42.5;
    save().on_progress = "saved_progress";
    global("score").set_float(5.0f);
    // Only a variable marked as saved goes into the file. "score" is marked and comes back as 5,
    // while "moves" is not and falls back to its initial 1 rather than keeping the 9 set later.
    global("score").set_saved(true);
    ASSERT_TRUE(save().save_game("slot1"));

    // The game goes on and changes before the load.
    delete hero;
    // Each value set here differs from the saved one, so a load that skipped a field would leave
    // the wrong value visible below.
    game_core().camera_mask.assign("other");
    TimeSystem::instance()->game_clock.time = 1.0;
    global("score").set_float(9.0f);
    global("moves").set_float(9.0f);
    calls.clear();

    ASSERT_TRUE(save().load_game("slot1"));

    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    const auto* hero_again = dynamic_cast<TestObject*>(object_from_handle(hero_handle));
    const auto* spark_again = dynamic_cast<TestObject*>(object_from_handle(spark_handle));
    // These two stop the test when the lookup or the cast gives null, because the lines after them
    // dereference the pointers.
    ASSERT_NE(hero_again, nullptr);
    ASSERT_NE(spark_again, nullptr);
    EXPECT_STREQ(hero_again->get_name(), "hero");
    EXPECT_EQ(hero_again->payload, 7u);
    EXPECT_EQ(spark_again->payload, 9u);
    EXPECT_EQ(ObjectHandle(save().get_current_scene()), town_handle);
    EXPECT_STREQ(save().get_current_scene()->get_name(), "town");
    EXPECT_EQ(game_core().camera_mask.c_str(), std::string(127, 'm'));
    EXPECT_EQ(TimeSystem::instance()->game_clock.time, 42.5);
    EXPECT_EQ(save().on_progress, "saved_progress");
    EXPECT_EQ(global("score").get_float(), 5.0f);
    // Globals never saved are back at their initial values.
    EXPECT_EQ(global("moves").get_float(), 1.0f);
    // The sound system has to follow to the restored scene; otherwise it would still refer to the
    // scene that the load replaced.
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_TRUE(log().contains(
        "----------------------------------- SUCCESS LOADED GAME [slot1] ---------------------------------------------"));
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(log().texts());
}

// The order matters for memory: the old scene's render resources are released before the new
// scene's are allocated, so the two sets are not held together. The release step runs twice, and
// both runs come before "render data".
TEST_F(SaveGameIoTest, LoadReleasesTheOldScenesRenderDataBeforeAllocatingTheNew) {
    ASSERT_TRUE(save().save_game("slot1"));
    // Drops what the save recorded, so the list below belongs to the load alone.
    calls.clear();

    ASSERT_TRUE(save().load_game("slot1"));

    EXPECT_EQ(render_steps(),
              (Texts{"render clear effects", "render reset for load", "render release unreferenced",
                     "render release unreferenced", "render data"}));
}

// Loading accepts either a bare save name or the path that the game's path table gives for it. The
// save just made has left that path current, so it can be read back from the table.
TEST_F(SaveGameIoTest, LoadTakesAFullPathToo) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string path = GamePaths::instance()->get(GamePaths::kSaveFile);

    EXPECT_TRUE(save().load_game(path.c_str()));
}

// Damages the packed world while the picture, marker and footer stay intact, so the header still
// reads well and the failure comes only when the world data is unpacked.
TEST_F(SaveGameIoTest, DamagedWorldDataLeavesTheGameRunning) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string path = save_os_path("slot1");
    std::string bytes = file_bytes(path);
    // The save data starts right behind the picture, at n. The packed world begins 21 bytes
    // further on, and the loop overwrites its first 8 bytes, n+21 to n+28.
    const uint32_t n = value_at<uint32_t>(bytes, bytes.size() - 8);
    // The compressed world's first bytes become garbage.
    for (size_t i = n + 21; i < n + 29; ++i) bytes[i] = '\x55';
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the load opens the file. Opening it for writing also empties the old content first.
    std::ofstream(path, std::ios::binary) << bytes;
    // A plain pointer is compared afterwards because the scene must be the same live object, not
    // one rebuilt from data.
    Scene* running = save().get_current_scene();
    calls.clear();

    EXPECT_FALSE(save().load_game("slot1"));

    EXPECT_TRUE(log().contains("Can't read save data"));
    // The load gave up before "render clear effects" and "render reset for load", so the running
    // scene's render data was not reset.
    EXPECT_EQ(render_steps(), Texts{"render release unreferenced"});
    EXPECT_EQ(save().get_current_scene(), running);
    EXPECT_EQ(sound.current_scene(), running);
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

// Here the file unpacks properly but the object records inside end too early. The load must find
// this out while the running game is still in place, so nothing needs to be restored.
TEST_F(SaveGameIoTest, DamagedWorldStreamKeepsTheRunningGame) {
    // The file holds 7.0 and the running game is later set to 2.5. Finding 2.5 after the failed
    // load shows that the file's value did not leak into the running game.
    save().save_core_value = 7.0;
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string path = GamePaths::instance()->get(GamePaths::kSaveFile);
    // The objects at the world's end are cut short.
    ASSERT_TRUE(rewrite_save_world(save_os_path("slot1"),
                                   [](std::string& world) { world.resize(world.size() - 3); }));
    const ObjectHandle town(save().get_current_scene());
    const ObjectHandle hero_handle(hero);
    save().save_core_value = 2.5;
    global("score").set_float(5.0f);
    global("score").set_saved(true);
    log().logger().clear();

    EXPECT_FALSE(save().load_game("slot1"));

    // Refused as the objects are read aside, before the running game is let go.
    EXPECT_TRUE(log().contains("Can't load object [model] [hero]: save file data is broken"));
    // The restore message belongs to a later kind of failure, in which the running game has
    // already been let go. Its absence shows which of the two paths was taken.
    EXPECT_FALSE(log().contains("Failed load: restoring the game that was running"));
    EXPECT_EQ(errors(), (Texts{"Can't load world: an object record is damaged or cut short",
                               "Fail to load game from file [" + path + "]"}));
    ASSERT_NE(save().get_current_scene(), nullptr);
    // Scene, hero, core value and global are checked together, because a load that stopped
    // half-way could have replaced some of them and not others.
    EXPECT_EQ(ObjectHandle(save().get_current_scene()), town);
    EXPECT_NE(object_from_handle(hero_handle), nullptr);
    EXPECT_EQ(save().save_core_value, 2.5);
    EXPECT_EQ(global("score").get_float(), 5.0f);
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_FALSE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

// The worst outcome of a load: the running game has been let go, the new world fails, and the
// attempt to restore the old one fails as well. The game must then end in a plain empty state,
// without a half-built scene and with loading switched off and scripts enabled.
TEST_F(SaveGameIoTest, WorldThatFailsToLoadAndRunningGameThatCannotComeBackLeaveNoScene) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string path = GamePaths::instance()->get(GamePaths::kSaveFile);
    // The saved scene and the running one are the same: both refuse.
    g_script.fail_push.insert("town");
    calls.clear();

    EXPECT_FALSE(save().load_game("slot1"));

    // The push error appears twice, once for the saved scene and once for the restored one. The
    // order of the four messages follows the order of the attempts.
    EXPECT_EQ(errors(), (Texts{"Fail to push loaded scene", "Fail to push loaded scene",
                               "Failed load: can't restore the game that was running, no scene is current",
                               "Fail to load game from file [" + path + "]"}));
    // The scene list, the current scene and the script side's count of live objects must all agree
    // that nothing is left.
    EXPECT_EQ(save().scene_count(), 0);
    EXPECT_EQ(save().get_current_scene(), nullptr);
    EXPECT_EQ(g_script.alive, 0);
    EXPECT_EQ(render_steps().back(), "render release unreferenced");
    EXPECT_FALSE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

// Covers a file whose end is missing and a name with no file at all. The two give different
// messages, each with the path the load tried.
TEST_F(SaveGameIoTest, BrokenOrMissingFilesAreRefusedWithTheirMessages) {
    ASSERT_TRUE(save().save_game("whole"));
    const std::string bytes = file_bytes(save_os_path("whole"));
    // Losing 3 bytes at the end moves every footer field away from the place where the reader
    // looks for it, since those places are counted from the file's end.
    std::ofstream(save_os_path("cut"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    // The path table answers for the name it was last given, so the path for "cut" has to be read
    // here, before the name changes to "missing".
    const std::string cut_path = GamePaths::instance()->get(GamePaths::kSaveFile);
    // The comma operator runs the set first and then yields the path, so the path is built from
    // the new name within a single initializer.
    const std::string missing_path = (GamePaths::instance()->set(GamePaths::kSaveName, "missing"),
                                      std::string(GamePaths::instance()->get(GamePaths::kSaveFile)));
    Scene* running = save().get_current_scene();
    log().logger().clear();

    EXPECT_FALSE(save().load_game("cut"));
    EXPECT_FALSE(save().load_game("missing"));

    EXPECT_EQ(errors(), (Texts{"Can't load game header [" + cut_path + "]: Save file is broken",
                               "Fail to open save file [" + missing_path + "]"}));
    EXPECT_EQ(sound.current_scene(), running);
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

// A save that cannot get its picture returns false and leaves the earlier file under the same name
// exactly as it was.
TEST_F(SaveGameIoTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string before = file_bytes(save_os_path("slot1"));
    // Without a prepared picture the capture needs a device, and there is none.
    save().prepared_screenshot.release();

    EXPECT_FALSE(save().save_game("slot1"));

    EXPECT_EQ(file_bytes(save_os_path("slot1")), before);
}

// Covers both kinds of slash, a parent folder, a drive prefix and the empty name. Saving and
// deleting must both refuse each of them, which makes two errors per name.
TEST_F(SaveGameIoTest, SaveNamesAreNamesNotPaths) {
    for (const char* name : {"..\\up", "a\\b", "a/b", "..", "Z:\\x", ""}) {
        SCOPED_TRACE(name);
        // Cleared in each round, since the count of two is per name.
        log().logger().clear();
        EXPECT_FALSE(save().save_game(name));
        EXPECT_FALSE(save().delete_save(name));
        EXPECT_EQ(errors().size(), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder() + "/Game/up.jpg"));
}

// While the flag is off, a load is turned down before it changes anything, because replacing the
// scene would pull it away from under the handler that asked.
TEST_F(SaveGameIoTest, LoadFromAnEventHandlerIsRefused) {
    ASSERT_TRUE(save().save_game("slot1"));
    save().set_flag(SaveGame::kLoadingAllowed, false);
    Scene* running = save().get_current_scene();

    EXPECT_FALSE(save().load_game("slot1"));

    EXPECT_EQ(
        errors(),
        (Texts{
            "Load SAVED GAME NOT enabled from this execution point (called from SCENE object event handler), use delayed call instead)"}));
    EXPECT_EQ(save().get_current_scene(), running);
}

// Tries a scene load, a game load and a game over, noting each answer.
int lua_load_inside(lua_State* state) {
    // A plain Lua C function has no access to the fixture, so it reaches the game through the
    // global instance and records through the fixture's global pointer.
    SaveGame* game = SaveGame::instance();
    // The elements of a braced list are evaluated from left to right, and all of them before the
    // loop body first runs. The three calls are therefore made in this order, and their answers
    // are noted afterwards.
    for (bool done : {game->load_scene("field"), game->load_game("slot1"), game->game_over()})
        save_game_fixture::g_calls->push_back(done ? "inner true" : "inner false");
    return 0;
}

// The load runs the onInitialize event, whose Lua handler tries to start more loads. All three
// inner attempts must fail with their own message, and the outer load must still finish as if
// nothing had happened.
TEST_F(SaveGameIoTest, LoadInsideARunningLoadIsRefusedAndTheOuterLoadSucceeds) {
    ASSERT_TRUE(save().save_game("slot1"));
    const ObjectHandle hero_handle(hero);
    lua_register(scripts().state(), "load_inside", lua_load_inside);
    // Lua code calls the C function through a named Lua function because events are given by
    // function name. The result 0 means the chunk ran without an error.
    ASSERT_EQ(luaL_dostring(scripts().state(), "function nested() load_inside() end"), 0);
    save().on_initialize = "nested";
    calls.clear();
    log().logger().clear();

    EXPECT_TRUE(save().load_game("slot1"));

    EXPECT_EQ(count("inner false"), 3);
    EXPECT_EQ(count("inner true"), 0);
    // Each refusal has to appear exactly once; counting them separately leaves the test
    // independent of their order and of other messages.
    const Texts logged = errors();
    for (const char* refusal :
         {"Can't load scene [field]: another load is running",
          "Can't load game [slot1]: another load is running", "Can't end the game: a load is running"})
        EXPECT_EQ(std::count(logged.begin(), logged.end(), refusal), 1) << refusal;
    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    EXPECT_STREQ(save().get_current_scene()->get_name(), "town");
    EXPECT_NE(object_from_handle(hero_handle), nullptr);
    // The mark of a running load has to be dropped at the end, otherwise every later load would be
    // refused.
    EXPECT_FALSE(save().load_running());

    // Once the load is over, the next one runs.
    save().on_initialize.clear();
    EXPECT_TRUE(save().load_game("slot1"));
}

// The first delete succeeds and the second finds no file and logs it. The test never builds the
// save list itself, so the single entry found below comes from the deletion.
TEST_F(SaveGameIoTest, DeleteRemovesTheFileAndRebuildsTheList) {
    ASSERT_TRUE(save().save_game("keep"));
    // The save before this one used up the prepared picture.
    ASSERT_TRUE(prepare_picture());
    ASSERT_TRUE(save().save_game("drop"));

    EXPECT_TRUE(save().delete_save("drop"));
    EXPECT_FALSE(save().delete_save("drop"));

    EXPECT_FALSE(std::filesystem::exists(save_os_path("drop")));
    ASSERT_EQ(save().save_list().count(), 1);
    EXPECT_EQ(save().save_list().at(0)->name, "keep");
    // The path in the table is still the one for "drop", the last name used, so it matches the
    // path in the message.
    EXPECT_EQ(errors(), (Texts{"Can't find save file [" +
                               std::string(GamePaths::instance()->get(GamePaths::kSaveFile)) + "]"}));
}

// A file in the save folder that cannot be read as a save is left out of the list, and its path is
// handed to a script function. The good save beside it must still be listed.
TEST_F(SaveGameIoTest, BrokenSaveInTheFolderIsReportedToTheScripts) {
    ASSERT_TRUE(scripts().execute_code("function game_broken_save_file(path) record('broken ' .. path) end"));
    ASSERT_TRUE(save().save_game("good"));
    // Sets the name first and then reads the path made from it; the script is expected to receive
    // exactly this text.
    const std::string broken_path = (GamePaths::instance()->set(GamePaths::kSaveName, "photo"),
                                     std::string(GamePaths::instance()->get(GamePaths::kSaveFile)));
    std::ofstream(save_os_path("photo"), std::ios::binary) << std::string(1500, '\xff');
    calls.clear();

    save().build_save_list();

    ASSERT_EQ(save().save_list().count(), 1);
    EXPECT_EQ(save().save_list().at(0)->name, "good");
    EXPECT_EQ(calls, (Texts{"broken " + broken_path}));
}

// No procedural textures are created in this test, so slot 3 has no texture to import into. The
// failure must still free the decoded picture, or each failed attempt would hold on to its pixels.
TEST_F(SaveGameIoTest, ScreenshotImportWithoutItsTextureIsRefusedAndFreesThePicture) {
    ASSERT_TRUE(save().save_game("slot1"));
    save().build_save_list();
    ASSERT_EQ(save().save_list().count(), 1);
    SaveListEntry& entry = *save().save_list().at(0);

    EXPECT_FALSE(load_save_header(entry, 3));

    EXPECT_EQ(errors().back(), "Can't initialize save image texture 3");
    // The header stays for the next call; the pixels do not.
    EXPECT_EQ(entry.header.screenshot.pixels(), nullptr);
    // The stored size stays set while the pixels are gone, so the entry still knows that its file
    // has a picture.
    EXPECT_GT(entry.header.screenshot_size, 0u);
}

// The save list shows each save's picture through its slot's import target.
TEST_F(SaveGameIoTest, SavePictureIsImportedIntoTheSlotTarget) {
    // Importing needs a real device and the procedural textures, which include the per-slot
    // targets. The device has to exist before the textures can be created on it.
    RenderDevice& render_device = *RenderDevice::instance();
    render_device.set_create_retry_ms(0);
    ASSERT_TRUE(render_device.initialize());
    ASSERT_TRUE(render_device.create_device());
    RenderCore& render_core = *RenderCore::instance();
    render_core.texture_manager().create_procedural_textures();
    // The lower half of the fixture's 0x204080 picture becomes 0xC08040.
    ImageBuffer& picture = save().prepared_screenshot;
    // The offset of a pixel is y * row_size + x * pixel_size. Using the row size rather than width
    // times pixel size keeps this right when rows are padded.
    const int32_t pixel_size = picture.bytes_per_pixel();
    for (int32_t y = picture.height() / 2; y < picture.height(); ++y) {
        for (int32_t x = 0; x < picture.width(); ++x) {
            uint8_t* bgr = picture.pixels() + y * picture.row_size() + x * pixel_size;
            // Bytes are stored blue, green, red, so 0xC08040 is written as 0x40, 0x80, 0xC0.
            bgr[0] = 0x40;
            bgr[1] = 0x80;
            bgr[2] = 0xC0;
        }
    }
    ASSERT_TRUE(save().save_game("slot1"));
    save().build_save_list();
    ASSERT_EQ(save().save_list().count(), 1);

    ASSERT_TRUE(load_save_header(*save().save_list().at(0), 2));

    // The slot number 2 passed above ends up in the texture's name.
    DXTextureHandler* slot = render_core.texture_manager().get_handler("procsavescreenshot2",
                                                                       DXTextureManager::kKindAnyFile, false);
    ASSERT_NE(slot, nullptr);
    auto* texture = static_cast<platform::Texture*>(slot->texture());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->level(0)->width(), 320u);
    ASSERT_EQ(texture->level(0)->height(), 240u);
    // Top rows stay on top (a lossy file keeps the colours near).
    const struct {
        // The picture is 240 rows high and the colour changes at row 120. Rows 0 and 100 must show
        // the original colour, rows 140 and 239 the new one; an import that turned the picture
        // upside down would swap them.
        uint32_t x, y, color;
    } samples[] = {{0, 0, 0x204080}, {319, 100, 0x204080}, {0, 239, 0xC08040}, {160, 140, 0xC08040}};
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.y);
        const uint32_t pixel = texture->level(0)->read_pixel(sample.x, sample.y);
        // Compares red, green and blue separately, each within 6 steps. On the packed number, a
        // small difference in red would look huge, since red is worth 65536 times as much as blue.
        for (int32_t shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF),
                        static_cast<int>((sample.color >> shift) & 0xFF), 6);
    }
    // The pixels are freed after a successful import too; from then on the texture holds the
    // picture.
    EXPECT_EQ(save().save_list().at(0)->header.screenshot.pixels(), nullptr);
}

// With no prepared picture but a working device, the save renders its own. The result is checked
// by decoding it from the finished file.
TEST_F(SaveGameIoTest, SaveWithoutAPreparedPictureCapturesTheView) {
    RenderDevice& render_device = *RenderDevice::instance();
    render_device.set_create_retry_ms(0);
    ASSERT_TRUE(render_device.initialize());
    ASSERT_TRUE(render_device.create_device());
    RenderCore& render_core = *RenderCore::instance();
    render_core.texture_manager().create_procedural_textures();
    // The size is set before the render objects are allocated, and the saved picture must come out
    // at this same size.
    render_core.set_screenshot_size(game_options().screenshot_width, game_options().screenshot_height);
    render_core.allocate_render_objects();
    DXTextureHandler* target = render_core.texture_set()[RenderTextureSet::kSaveScreenshot].handler;
    ASSERT_NE(target, nullptr);
    // The capture needs its render target's texture to exist, so the target is allocated before
    // the save.
    ASSERT_TRUE(target->allocate());
    save().prepared_screenshot.release();

    ASSERT_TRUE(save().save_game("captured"));

    const std::string bytes = file_bytes(save_os_path("captured"));
    ASSERT_GT(bytes.size(), 1024u);
    ImageBuffer picture;
    ASSERT_TRUE(picture.load_from_memory(
        bytes.data(), static_cast<int32_t>(value_at<uint32_t>(bytes, bytes.size() - 8)), false));
    EXPECT_EQ(picture.width(), game_options().screenshot_width);
    EXPECT_EQ(picture.height(), game_options().screenshot_height);
}

// A picture prepared for a save shows that save's moment: the save after it
// captures its own view.
TEST_F(SaveGameIoTest, APreparedPictureServesOneSave) {
    RenderDevice& render_device = *RenderDevice::instance();
    render_device.set_create_retry_ms(0);
    ASSERT_TRUE(render_device.initialize());
    ASSERT_TRUE(render_device.create_device());
    RenderCore& render_core = *RenderCore::instance();
    render_core.texture_manager().create_procedural_textures();
    render_core.set_screenshot_size(game_options().screenshot_width, game_options().screenshot_height);
    render_core.allocate_render_objects();
    DXTextureHandler* target = render_core.texture_set()[RenderTextureSet::kSaveScreenshot].handler;
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->allocate());

    ASSERT_TRUE(save().save_game("prepared"));
    // An empty picture is what makes the next save capture the view for itself.
    EXPECT_EQ(save().prepared_screenshot.pixels(), nullptr);
    ASSERT_TRUE(save().save_game("later"));

    // Reads the middle pixel of a save's picture as one red-green-blue number. It uses EXPECT
    // because gtest's ASSERT macros return without a value, which does not work in a function that
    // returns one.
    auto centre_of = [this](const char* name) {
        const std::string bytes = file_bytes(save_os_path(name));
        ImageBuffer picture;
        EXPECT_TRUE(picture.load_from_memory(
            bytes.data(), static_cast<int32_t>(value_at<uint32_t>(bytes, bytes.size() - 8)), false));
        // The 0u matters: a lambda without a stated return type needs the same type from every
        // return, and the packed colour below is unsigned.
        if (!picture.pixels()) return 0u;
        // Goes down half the rows and then along half a row. For a 320 by 240 picture this is row
        // 120, column 160.
        const uint8_t* bgr = picture.pixels() + picture.height() / 2 * picture.row_size() +
                             picture.width() / 2 * picture.bytes_per_pixel();
        // Turns the stored blue, green, red order around: the bytes 0x80, 0x40, 0x20 become
        // 0x204080.
        return static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
    };
    const uint32_t prepared = centre_of("prepared");
    const uint32_t later = centre_of("later");
    // The fixture's picture is 0x204080, so blue is near 0x80 and red near 0x20; the margin of 6
    // allows for the lossy file format.
    EXPECT_NEAR(static_cast<int>(prepared & 0xFF), 0x80, 6);
    EXPECT_NEAR(static_cast<int>((prepared >> 16) & 0xFF), 0x20, 6);
    EXPECT_NE(later, prepared);
}
