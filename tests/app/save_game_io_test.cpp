/*
 * Writes saved games to real files and reads them back, whole, damaged or missing. A save is a
 * picture followed by the packed world and a footer, so the tests find its parts by counting from
 * the end of the file. Each test starts with a loaded town, two objects and a prepared screenshot.
 * After a successful load the objects are found by handle; after a refused one the running scene
 * must still be the same object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/game_core.h"
#include "app/save_game.h"
#include "app/scene_loading.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/image_buffer.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "platform/system/paths.h"
#include "support/loaded_scene.h"
#include "support/save_game_fixture.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// Makes the scene when a saved game is loaded, with the same function that serves ordinary loads.
// The handle and the subtype are not needed.
GameObject* load_scene_for_test(const char* name, ObjectHandle, int32_t) {
    return make_scene(name);
}

// A game with a loaded scene "town" holding two objects, a prepared
// screenshot and the loading events named.
class SaveGameIoTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        scene_storage.reset();
        g_script = SceneScript();
        g_script.calls = &calls;
        // The creator has to be in place before load_scene below, and the factories before a test
        // loads a save.
        set_scene_creator(&make_scene);
        register_test_object_factories();
        register_object_factory(kObjectScene, &load_scene_for_test);
        ASSERT_TRUE(ScriptVariableStore::instance()->globals().initialize());
        save().set_flag(SaveGame::kLoadingAllowed, true);
        name_events();
        save().load_scene("town");
        ASSERT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
        const ObjectHandle town(save().get_current_scene());
        hero = new TestObject("hero", kObjectModel, town);
        // The payloads differ, so a load that mixed up the two objects would be noticed.
        hero->payload = 7;
        spark = new TestObject("spark", kObjectParticle, town);
        spark->payload = 9;
        // The height comes before the width: the first test reads this picture back as 320 wide
        // and 240 high.
        ASSERT_TRUE(save().prepared_screenshot.set_size(false, 240, 320));
        save().prepared_screenshot.fill(0x204080);
        log().logger().clear();
    }
    void TearDown() override {
        // Scenes are released while their creator is still installed. The creator and the
        // factories are global, so they are then cleared for the next test.
        save().release_scenes(false);
        clear_object_factories();
        set_scene_creator(nullptr);
        SaveGameTest::TearDown();
    }

    // Has a side effect the tests rely on: the save name stays set, so GamePaths gives this save's
    // path as kSaveFile afterwards.
    std::string save_os_path(const char* name) {
        GamePaths::instance()->set(GamePaths::kSaveName, name);
        return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFile));
    }

    // Reads in binary mode, so no byte is translated. A file that cannot be opened gives an empty
    // string.
    static std::string file_bytes(const std::string& os_path) {
        std::ifstream in(os_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Texts errors() { return log().texts_with(kSeverityError); }

    // These pointers are good until the object is deleted or a save is loaded; after that the
    // tests go through handles.
    TestObject* hero = nullptr;
    TestObject* spark = nullptr;
};

}  // namespace

TEST_F(SaveGameIoTest, SaveWritesAPictureWithTheFooterInThePerUserFolder) {
    ASSERT_TRUE(save().save_game("slot1"));

    const std::string path = save_os_path("slot1");
    EXPECT_EQ(path.rfind(folder(), 0), 0u);
    // The expected ending is 20 characters long: 5 for "/Game", 5 for "/save" and 10 for
    // "/slot1.jpg".
    EXPECT_EQ(path.substr(path.size() - 20), "/Game/save/slot1.jpg");
    const std::string bytes = file_bytes(path);
    ASSERT_GT(bytes.size(), 1024u);
    // The length of the picture, kept 8 bytes before the end. The picture fills the first n bytes
    // and the save data starts at offset n with its marker.
    const uint32_t n = value_at<uint32_t>(bytes, bytes.size() - 8);
    ImageBuffer picture;
    ASSERT_TRUE(picture.load_from_memory(bytes.data(), static_cast<int32_t>(n), false));
    EXPECT_EQ(picture.width(), 320);
    EXPECT_EQ(picture.height(), 240);
    EXPECT_EQ(value_at<uint32_t>(bytes, n), kSaveMarker);
    EXPECT_EQ(value_at<uint32_t>(bytes, bytes.size() - 16), kSaveFooterTag);
    // The display name's length in characters. Without a variable the name is that of the save,
    // and "slot1" has 5.
    EXPECT_EQ(value_at<uint32_t>(bytes, bytes.size() - 20), 5u);
    // Five characters of two bytes each make 10 bytes, which end where the length begins: 20 + 10
    // = 30 from the end. The literal is split because "\0" followed by "1" would be read as one
    // octal escape, and the size is given because the text holds zeros.
    EXPECT_EQ(bytes.substr(bytes.size() - 30, 10), std::string("s\0l\0o\0t\0" "1\0", 10));
    // No temporary file is left beside a finished save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SaveGameIoTest, DisplayNameComesFromTheVariableWhenGiven) {
    ScriptVariable name;
    name.set_wide_string(u"Chapter \u0414");

    ASSERT_TRUE(save().save_game("slot2", &name));
    save().build_save_list();

    ASSERT_EQ(save().save_list().count(), 1);
    // The variable changes the name shown to the player; the file and its entry in the list still
    // go by "slot2".
    EXPECT_EQ(save().save_list().at(0)->name, "slot2");
    EXPECT_EQ(save().save_list().at(0)->header.display_name, u"Chapter \u0414");
}

TEST_F(SaveGameIoTest, RestoreBringsBackObjectsUnderTheirHandlesAndTheWorldState) {
    // Handles are taken before the objects go, as the load has to bring each object back under the
    // same one.
    const ObjectHandle hero_handle(hero);
    const ObjectHandle spark_handle(spark);
    const ObjectHandle town_handle(save().get_current_scene());
    // A long text checks that the mask is restored in full, and the shorter "other" set later that
    // nothing of it remains.
    game_core().camera_mask.assign(std::string(127, 'm').c_str());
    TimeSystem::instance()->game_clock.time = 42.5;
    save().on_progress = "saved_progress";
    ASSERT_TRUE(save().save_game("slot1"));

    // The game goes on and changes before the load.
    delete hero;
    game_core().camera_mask.assign("other");
    TimeSystem::instance()->game_clock.time = 1.0;
    calls.clear();

    ASSERT_TRUE(save().load_game("slot1"));

    EXPECT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
    // The cast gives null both for a handle without an object and for an object of another type,
    // so one check covers the two.
    const auto* hero_again = dynamic_cast<TestObject*>(object_from_handle(hero_handle));
    const auto* spark_again = dynamic_cast<TestObject*>(object_from_handle(spark_handle));
    ASSERT_NE(hero_again, nullptr);
    ASSERT_NE(spark_again, nullptr);
    EXPECT_STREQ(hero_again->get_name(), "hero");
    EXPECT_EQ(hero_again->payload, 7u);
    EXPECT_EQ(spark_again->payload, 9u);
    EXPECT_EQ(ObjectHandle(save().get_current_scene()), town_handle);
    EXPECT_STREQ(save().get_current_scene()->get_name(), "town");
    EXPECT_EQ(game_core().camera_mask.c_str(), std::string(127, 'm'));
    // 42.5 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ(TimeSystem::instance()->game_clock.time, 42.5);
    EXPECT_EQ(save().on_progress, "saved_progress");
    EXPECT_EQ(sound.current_scene(), save().get_current_scene());
    EXPECT_TRUE(log().contains(
        "----------------------------------- SUCCESS LOADED GAME [slot1] "
        "---------------------------------------------"));
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(log().texts());
}

TEST_F(SaveGameIoTest, LoadTakesAFullPathToo) {
    ASSERT_TRUE(save().save_game("slot1"));
    // Saving has left the save name at "slot1". This is the game's own form of the path, not the
    // system's that save_os_path returns.
    const std::string path = GamePaths::instance()->get(GamePaths::kSaveFile);

    EXPECT_TRUE(save().load_game(path.c_str()));
}

TEST_F(SaveGameIoTest, DamagedWorldDataLeavesTheGameRunning) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string path = save_os_path("slot1");
    std::string bytes = file_bytes(path);
    const uint32_t n = value_at<uint32_t>(bytes, bytes.size() - 8);
    // The compressed world's first bytes become garbage.
    for (size_t i = n + 21; i < n + 29; ++i) bytes[i] = '\x55';
    // The temporary stream is closed at the end of this statement, so the damaged bytes are on
    // disk before the load reads them.
    std::ofstream(path, std::ios::binary) << bytes;
    Scene* running = save().get_current_scene();

    EXPECT_FALSE(save().load_game("slot1"));

    EXPECT_TRUE(log().contains("Can't read save data"));
    // The same object, not a new scene of that name: the data is found unreadable before the
    // running scene is given up.
    EXPECT_EQ(save().get_current_scene(), running);
    EXPECT_EQ(sound.current_scene(), running);
    EXPECT_FALSE(save().loading());
    EXPECT_FALSE(scripts_disabled());
}

TEST_F(SaveGameIoTest, BrokenOrMissingFilesAreRefusedWithTheirMessages) {
    ASSERT_TRUE(save().save_game("whole"));
    const std::string bytes = file_bytes(save_os_path("whole"));
    // The footer lies at the end, so cutting 3 bytes spoils it while the picture stays whole.
    std::ofstream(save_os_path("cut"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    // Has to be read before the name changes to "missing", since the path follows the current save
    // name.
    const std::string cut_path = GamePaths::instance()->get(GamePaths::kSaveFile);
    // The comma operator sets the name first and then copies the path made from it.
    const std::string missing_path = (GamePaths::instance()->set(GamePaths::kSaveName, "missing"),
                                      std::string(GamePaths::instance()->get(GamePaths::kSaveFile)));
    Scene* running = save().get_current_scene();
    log().logger().clear();

    EXPECT_FALSE(save().load_game("cut"));
    EXPECT_FALSE(save().load_game("missing"));

    EXPECT_EQ(errors(), (Texts{"Can't load game header [" + cut_path + "]: Save file is broken",
                               "Fail to open save file [" + missing_path + "]"}));
    EXPECT_EQ(sound.current_scene(), running);
}

TEST_F(SaveGameIoTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(save().save_game("slot1"));
    const std::string before = file_bytes(save_os_path("slot1"));
    // Without a prepared picture the capture needs a device, and there is none.
    save().prepared_screenshot.release();

    EXPECT_FALSE(save().save_game("slot1"));

    // The old file has to keep its exact bytes, so a failed save may not have begun to overwrite
    // it.
    EXPECT_EQ(file_bytes(save_os_path("slot1")), before);
}

TEST_F(SaveGameIoTest, SaveNamesAreNamesNotPaths) {
    for (const char* name : {"..\\up", "a\\b", "a/b", "..", "Z:\\x", ""}) {
        SCOPED_TRACE(name);
        log().logger().clear();
        EXPECT_FALSE(save().save_game(name));
        EXPECT_FALSE(save().delete_save(name));
        // One line from the refused save and one from the refused delete.
        EXPECT_EQ(errors().size(), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder() + "/Game/up.jpg"));
}

TEST_F(SaveGameIoTest, LoadFromAnEventHandlerIsRefused) {
    ASSERT_TRUE(save().save_game("slot1"));
    save().set_flag(SaveGame::kLoadingAllowed, false);
    Scene* running = save().get_current_scene();

    EXPECT_FALSE(save().load_game("slot1"));

    EXPECT_EQ(errors(), (Texts{"Load SAVED GAME NOT enabled from this execution point (called from SCENE object "
                               "event handler), use delayed call instead)"}));
    // The refusal comes before the running scene is touched.
    EXPECT_EQ(save().get_current_scene(), running);
}

TEST_F(SaveGameIoTest, DeleteRemovesTheFileAndRebuildsTheList) {
    ASSERT_TRUE(save().save_game("keep"));
    ASSERT_TRUE(save().save_game("drop"));

    EXPECT_TRUE(save().delete_save("drop"));
    // The second delete finds no file, returns false and logs the one error expected below.
    EXPECT_FALSE(save().delete_save("drop"));

    // This call also leaves the save name at "drop", so the path in the last expectation is that
    // of the deleted file.
    EXPECT_FALSE(std::filesystem::exists(save_os_path("drop")));
    // The list is read without building it here, so the delete must have rebuilt it.
    ASSERT_EQ(save().save_list().count(), 1);
    EXPECT_EQ(save().save_list().at(0)->name, "keep");
    EXPECT_EQ(errors(), (Texts{"Can't find save file [" +
                               std::string(GamePaths::instance()->get(GamePaths::kSaveFile)) + "]"}));
}
