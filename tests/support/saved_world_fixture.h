#pragma once

// Header only, as the save-core fixture it builds on.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "platform/system/paths.h"
#include "support/loaded_scene.h"
#include "support/save_game_fixture.h"
#include "support/test_objects.h"
#include "support/variable_records.h"

inline GameObject* load_scene_for_test(const char* name, ObjectHandle, int32_t) {
    return make_scene(name);
}

// A game with a loaded scene "town" holding two objects, a prepared
// screenshot and the loading events named.
class SavedWorldTest : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        scene_storage.reset();
        g_script = SceneScript();
        g_script.calls = &calls;
        register_test_object_factories();
        register_object_factory(kObjectScene, &load_scene_for_test);
        ASSERT_TRUE(ScriptVariableStore::instance()->globals().initialize());
        save().set_flag(SaveGame::kLoadingAllowed, true);
        name_events();
        save().load_scene("town");
        ASSERT_TRUE(save().has_flag(SaveGame::kLoadSucceeded));
        const ObjectHandle town(save().get_current_scene());
        hero = new TestObject("hero", kObjectModel, town);
        hero->payload = 7;
        spark = new TestObject("spark", kObjectParticle, town);
        spark->payload = 9;
        ASSERT_TRUE(prepare_picture());
        log().logger().clear();
    }
    void TearDown() override {
        save().release_scenes(false);
        clear_object_factories();
        SaveGameTest::TearDown();
    }

    // A global the game saves, and one it never marks.
    VariableRecord globals_tree() const override {
        return VariableRecord::array("root", {VariableRecord::number_value("score", 1.0f),
                                              VariableRecord::number_value("moves", 1.0f)});
    }

    // The picture of the next save, as "buildScreenShot" prepares one: a save
    // takes it, and the fixture has no device to capture another.
    bool prepare_picture() {
        if (!save().prepared_screenshot.set_size(false, 240, 320)) return false;
        save().prepared_screenshot.fill(0x204080);
        return true;
    }

    ScriptVariable& global(const char* path) {
        return *ScriptVariableStore::instance()->globals().tree()->find(path);
    }

    std::string save_os_path(const char* name) {
        GamePaths::instance()->set(GamePaths::kSaveName, name);
        return platform::to_os_path(GamePaths::instance()->get(GamePaths::kSaveFile));
    }

    static std::string file_bytes(const std::string& os_path) {
        std::ifstream in(os_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> errors() { return log().texts_with(kSeverityError); }

    TestObject* hero = nullptr;
    TestObject* spark = nullptr;

private:
    LoadedSceneCreator creator_;
    ScopedInstance<SceneCreator> installed_creator_{&creator_};
};
