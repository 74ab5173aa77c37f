/*
 * Saves a world that holds a trigger, loads it back and checks that the trigger, its place in the
 * scene's list and the script handler names return. The fixture adds the trigger to the town of
 * the saved world and registers the factory that loading uses to make triggers. The second test
 * calls that factory directly, with arguments it must refuse and with a set it accepts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/save/scene_loading.h"
#include "app/startup/game_core.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/script/script_system.h"
#include "game/scene_triggers.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "support/saved_world_fixture.h"

namespace trigger_loading_test {

using Texts = std::vector<std::string>;

// Unit axes with the position 2, 0, -3 in the last row: moved, but neither turned nor scaled.
const Matrix4x3 kPlace = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, -3}};

// The town of the saved world with the trigger "gate" in it, the game's
// trigger factory and the handler names the start-up gave the scripts.
class TriggerLoadingTest : public SavedWorldTest {
protected:
    // The base fixture loads the town first, since the trigger takes its scene by reference and is
    // entered in that scene's list.
    void SetUp() override {
        SavedWorldTest::SetUp();
        register_object_factory(kObjectTrigger, &create_trigger_for_loading);
        Scene* town = save().get_current_scene();
        ASSERT_NE(town, nullptr);
        gate = new TriggerStatic(Vector3{1, 2, 1}, kPlace, *town, "gate");
        gate->inside_count = 2;
        ASSERT_NE(town->triggers(), nullptr);
        town->triggers()->triggers.append(ObjectHandle(gate));
        log().logger().clear();
    }

    // Copies the bytes out of the stream, so that a saved world can be kept and compared after the
    // stream is gone.
    std::string saved_world() {
        MemoryStream stream;
        EXPECT_GT(game_core().save_world(stream), 0);
        return std::string(reinterpret_cast<const char*>(stream.buffer()),
                           static_cast<size_t>(stream.size()));
    }

    TriggerStatic* gate = nullptr;
};

TEST_F(TriggerLoadingTest, TriggersAndTheHandlerNamesSurviveASavedGame) {
    SceneTriggers* names = SceneTriggers::installed();
    ASSERT_NE(names, nullptr);
    names->on_enter = "onE";
    // An empty handler name has to come back empty too.
    names->on_leave = "";
    // The load recreates objects under their handles, so the trigger is looked up by handle
    // afterwards and not through gate.
    const ObjectHandle handle(gate);
    const std::string first = saved_world();
    // Changed after the save, so "onE" can only come from the loaded data.
    names->on_enter = "changed";

    MemoryStream stream;
    stream.wrap(first.data(), static_cast<int32_t>(first.size()));
    // The result is the number of bytes read. Equality with the full size means that no part of
    // the world was left unread.
    ASSERT_EQ(game_core().load_world(stream), static_cast<int32_t>(first.size()));
    EXPECT_EQ(names->on_enter, "onE");
    EXPECT_EQ(names->on_leave, "");
    auto* loaded = dynamic_cast<TriggerStatic*>(object_from_handle(handle));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->get_name(), "gate");
    EXPECT_STREQ(loaded->name().c_str(), "town.gate");
    EXPECT_EQ(loaded->inside_count, 2);
    EXPECT_EQ(loaded->size.y, 2.0f);
    Scene* town = save().get_current_scene();
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(loaded->scene, ObjectHandle(town));
    EXPECT_EQ(town->triggers()->find_index("gate"), 0);

    const std::string second = saved_world();
    // Only the lengths are compared: a field lost or added in the round trip would change them.
    ASSERT_EQ(second.size(), first.size());
}

TEST_F(TriggerLoadingTest, TheFactoryRefusesOtherKindsAndMissingScenes) {
    const ObjectHandle town(save().get_current_scene());
    struct Case {
        const char* what;
        ObjectHandle scene;
        int32_t subtype;
        const char* line;
    };
    // Each row spoils one argument of the call that succeeds below. The hero's handle is valid but
    // names a model, so the factory has to check the kind of object too.
    const std::vector<Case> cases = {
        {"subtype 1", town, 1, "Invalid trigger type [town.gate] for loading"},
        {"no scene", ObjectHandle(), 0, "Can't find parent scene for trigger [town.gate] for loading"},
        {"a model for a scene", ObjectHandle(hero), 0,
         "Can't find parent scene for trigger [town.gate] for loading"},
    };
    for (const Case& c : cases) {
        log().logger().clear();
        EXPECT_EQ(create_trigger_for_loading("town.gate", c.scene, c.subtype), nullptr) << c.what;
        EXPECT_EQ(log().texts_with(kSeveritySystemError), Texts{c.line}) << c.what;
        EXPECT_EQ(errors(), Texts{}) << c.what;
    }
    GameObject* made = create_trigger_for_loading("town.gate", town, 0);
    ASSERT_NE(made, nullptr);
    // The new trigger is called "load", not "town.gate": the factory does not apply the name it is
    // given.
    EXPECT_STREQ(made->get_name(), "load");
    EXPECT_EQ(made->get_scene_handle(), town);
    // The trigger was made outside a load, so the test deletes it itself.
    delete made;
}

}  // namespace trigger_loading_test
