/*
 * Drives action zones from a scene's records through to the Lua handlers of the world's events.
 * The first fixture writes zone records straight into the scene, so the events can be checked
 * without any model geometry. The second asks the zone services about a single model, with no
 * scene update. The last runs the whole path: the crate's items offer themselves, the scene's late
 * pass gives them icons, and the handlers note what they read. In the script fixtures a scene
 * becomes current at the end of SetUp and is forgotten before it is destroyed, because SaveGame is
 * handed a plain pointer.
 */
#include "app/services/game_action_zone_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/model_settings.h"
#include "core/model/x4_model.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"
#include "core/scene/scene_action_zones.h"
#include "game/quest_logic.h"
#include "support/engine_script.h"
#include "support/log_capture.h"
#include "support/world_doubles.h"

namespace {

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// The engine's scripts with handlers of the world's action events that note
// what the getters answer, over a current scene seen through a GTA camera
// with the main character "hero" and a model "crate".
class GameActionZonesScript : public EngineScriptTest {
protected:
    void SetUp() override {
        EngineScriptTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        camera = std::make_unique<RecordingCamera>(calls);
        camera->kind = CAMERA_KIND_GTA;
        scene->cameras.push_back(camera.get());
        // An index into the scene's cameras, so the camera must have been pushed first.
        scene->active_camera = 0;
        RecordingModel& hero = scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        scene->main_character_handle = ObjectHandle(&hero);
        crate = &scene->add(std::make_unique<RecordingModel>("crate", calls), kObjectModel);
        // The note is built while the event is being handled, so it records what the getters
        // answer at that moment: for the second of three zones, "over crate 2 of 3". The
        // pre-update function just counts its calls.
        ASSERT_TRUE(start(
            "seen = {}\n"
            "pre_updates = 0\n"
            "function quest_action_az_pre_update() pre_updates = pre_updates + 1 end\n"
            "local function note(kind)\n"
            "  seen[#seen + 1] = kind .. ' ' .. world:getParsedModelThirdPerson() .. ' ' ..\n"
            "    world:getIdCurrentModelThirdPerson() .. ' of ' .. world:getNbObjectsNearMainCharacter()\n"
            "end\n"
            "function on_over() note('over') end\n"
            "function on_out() note('out') end\n"));
        // Handlers are bound by name, after the chunk that defines them has run.
        ASSERT_TRUE(run("world:setEvent(onActionOver, 'on_over'); world:setEvent(onActionOut, 'on_out')"));
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // SaveGame has to let go of the scene before it is destroyed. The camera outlives the
        // scene that points at it, since the fixture owns it separately.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineScriptTest::TearDown();
    }

    // The crate's items 0..count-1 are current this frame, with icons 1..count.
    void offer_items(int32_t count) {
        for (int32_t item = 0; item < count; ++item) {
            // The item's index is put in the bits from 24 up, over the crate's handle, so item 2
            // adds 0x02000000. Keys stay distinct as long as the handle leaves those bits clear
            // and the index is below 256.
            const uint32_t key = ObjectHandle(crate).value | (static_cast<uint32_t>(item) << 24);
            ActionZoneRecord record;
            record.key = key;
            // Icons count from one, which leaves 0 free as the answer when no zone is being
            // handled.
            record.icon = item + 1;
            scene->action_zones.current[key] = record;
            scene->action_zones.icons[item + 1] = 1;
        }
    }
    // Returns the events noted since the last call and empties the list, so one check can't see
    // the events of an earlier one. No events give an empty string.
    std::string seen() {
        const std::string text = eval("table.concat(seen, ', ')");
        run("seen = {}");
        return text;
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    RecordingModel* crate = nullptr;
};

TEST_F(GameActionZonesScript, TheWorldHearsZonesComeAndGoAndReadsThemWhileItsHandlerRuns) {
    offer_items(3);
    scene->update_action_zones();
    EXPECT_EQ(seen(), "over crate 1 of 3, over crate 2 of 3, over crate 3 of 3");
    EXPECT_EQ(eval("pre_updates"), "1");
    // Outside a handler there is no current zone, so the getter that answered 1 to 3 during the
    // events is back at 0.
    EXPECT_EQ(eval("world:getIdCurrentModelThirdPerson()"), "0");

    // The scripts ask for every current zone again.
    ASSERT_TRUE(run("world:setUpdateIconToShow(true)"));
    // The same three zones are offered for the second frame, so the repeated "over" events come
    // from the script's request and not from zones that are new.
    offer_items(3);
    scene->update_action_zones();
    EXPECT_EQ(seen(), "over crate 1 of 3, over crate 2 of 3, over crate 3 of 3");

    ASSERT_TRUE(run("world:resetActionList()"));
    // The count still reads 3 in each "out" event and is 0 afterwards, so handlers can rely on the
    // full list while a reset is being announced.
    EXPECT_EQ(seen(), "out crate 1 of 3, out crate 2 of 3, out crate 3 of 3");
    EXPECT_EQ(eval("world:getNbObjectsNearMainCharacter()"), "0");
}

// The scripts may define the function at any time; until then the late pass
// reports it missing at most once and goes on.
TEST_F(GameActionZonesScript, ThePreUpdateFunctionRunsOnceTheScriptsDefineIt) {
    // SetUp has defined the function, so it must be removed to get the undefined case.
    ASSERT_TRUE(run("quest_action_az_pre_update = nil"));
    LogCapture log;
    for (int32_t frame = 0; frame < 3; ++frame) scene->update_action_zones();
    // No report passes as well as one; what is ruled out is a report for each of the three frames.
    EXPECT_LE(log.count("Can't call undefined script function [quest_action_az_pre_update]"), 1u);

    ASSERT_TRUE(run("function quest_action_az_pre_update() pre_updates = pre_updates + 1 end"));
    scene->update_action_zones();
    scene->update_action_zones();
    // The frames without the function left the counter at 0, so the two updates after the
    // definition make exactly 2.
    EXPECT_EQ(eval("pre_updates"), "2");
}

TEST_F(GameActionZonesScript, ScriptsSelectANearZoneAndSwitchTheActionMode) {
    offer_items(2);
    scene->update_action_zones();
    // Throws away the "over" events of the first update, so that the later check for an empty list
    // speaks for the second update alone.
    seen();

    EXPECT_EQ(eval("world:setSelectedActionModelThirdPerson('crate')"), "true");
    // A name that matches no near zone answers false and leaves the earlier selection in place, as
    // the next check shows.
    EXPECT_EQ(eval("world:setSelectedActionModelThirdPerson('barrel')"), "false");
    EXPECT_EQ(scene->selected_third_person().value, ObjectHandle(crate).value);

    // The action mode needs a main character with a controller.
    RecordingCharacter character{calls};
    static_cast<Model*>(object_from_handle(scene->main_character_handle))->controller = &character;
    ASSERT_TRUE(run("world:setZoomerMode(true)"));
    EXPECT_TRUE(scene->zoomer_mode());
    // The stack camera updates only outside the action mode.
    camera->kind = CAMERA_KIND_STACK;
    // A zone is offered on purpose: if the late pass ran, it would call the pre-update function
    // again. The counter stays at the 1 from the first update and no event is noted.
    offer_items(1);
    scene->update_action_zones();
    EXPECT_EQ(eval("pre_updates"), "1");
    EXPECT_EQ(seen(), "");
    // The character lives on this test's stack while the hero lasts until TearDown, so the pointer
    // is dropped before the character goes.
    static_cast<Model*>(object_from_handle(scene->main_character_handle))->controller = nullptr;
}

// A model of a record whose data holds two action zones, placed at (1, 0, 2).
class GameActionZoneModelTest : public EngineGlobalsTest {
protected:
    // Builds the model's resource in memory instead of reading one. The items must be synced with
    // the two zones before they can be placed, and the world matrix must be set before placing,
    // because the positions depend on it.
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        auto built = std::make_unique<X4ModelDefault>();
        ASSERT_TRUE(built->action_zones.resize_exact(2));
        for (X4ActionZone& zone : built->action_zones) {
            zone.action2parent = kIdentity;
            zone.size = {0.5f, 0.5f, 0.5f};
            zone.spot2action = {0, 0, 0};
        }
        built->action_zones[0].name.assign("lid");
        built->action_zones[0].action2parent.position = {0, 1, 0};
        built->action_zones[1].name.assign("lock");
        record.entry.data = std::move(built);
        record.entry.flags = kResourceHeaderLoaded;
        // A quarter turn about y: the model's first axis points along -z in the world. The same
        // row gives the character's forward direction in the test below.
        model.world_matrix = Matrix4x3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 2}};
        ASSERT_TRUE(model.action_items.sync());
        for (int32_t i = 0; i < model.action_items.count(); ++i) ASSERT_TRUE(model.action_items.place(i));
        // Gives the second item a range of its own, to tell it apart from the default that is used
        // outside the items.
        model.action_items.items[1].ranges[ModelActionItemData_max_range_3d] = 4.0f;
    }

    ActionZoneServices& services() { return *ActionZoneServices::instance(); }

    // The order of these members matters: the record is built from the registry, and the model
    // from the record and the scene, so they must also be destroyed in reverse.
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    Scene scene{"room"};
    Model model{record, scene, "crate_1"};
};

TEST_F(GameActionZoneModelTest, TheModelsItemsAnswerAndTheDefaultRangeStandsOutsideThem) {
    ASSERT_EQ(&services(), &game_action_zone_services());
    EXPECT_EQ(services().action_item_count(model), 2);
    // The lid sits at (0, 1, 0) in the model. The turn about y leaves that unchanged, and adding
    // the model's position (1, 0, 2) gives (1, 1, 2).
    const Vector3 lid = services().action_item_position(model, 0);
    EXPECT_FLOAT_EQ(lid.x, 1.0f);
    EXPECT_FLOAT_EQ(lid.y, 1.0f);
    EXPECT_FLOAT_EQ(lid.z, 2.0f);
    EXPECT_EQ(services().action_item_range(model, 1), 4.0f);
    model_settings().action.ranges[ModelActionItemData_max_range_3d] = 2.5f;
    // With two items the valid indices are 0 and 1. Index 2, just past the end, and -1 both fall
    // back to the range in the model settings.
    EXPECT_EQ(services().action_item_range(model, 2), 2.5f);
    EXPECT_EQ(services().action_item_range(model, -1), 2.5f);
    // Outside the items nothing is available and nothing projects.
    float x = 0, y = 0;
    EXPECT_FALSE(services().action_item_available(model, 2, false));
    EXPECT_FALSE(services().project_action_item(model, 5, x, y));

    // The character looks along its first axis from its head.
    Vector3 position, forward;
    ASSERT_TRUE(services().character_view(model, position, forward));
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    // The model stands at y 0, so the view's height is the head height itself.
    EXPECT_FLOAT_EQ(position.y, model.get_head_height(false));
    EXPECT_FLOAT_EQ(forward.z, -1.0f);
    EXPECT_FALSE(services().selection_mode(model));
    EXPECT_EQ(services().quest_object_state(model), -1);
    // The settings don't belong to the fixture, so the changed range is put back to its default.
    model_settings().action = ModelActionSettings();
}

TEST_F(GameActionZoneModelTest, TheQuestStateIsTheCurrentQuestsActionValueOfTheModel) {
    QuestRuntime quests;
    // Declared after the runtime, so it is destroyed first and the runtime is no longer installed
    // when it goes.
    ScopedInstance<QuestRuntime> installed(&quests);
    quests.data.name = "q1";
    EXPECT_EQ(services().quest_object_state(model), -1);
    // Reading makes nothing.
    EXPECT_TRUE(quests.object_tables.empty());
    // Getting a table adds it when it is missing, unlike finding one. The state for "crate_1" is
    // put under another quest first, and its value 5 must not be answered while "q1" is current.
    get_quest_object_table(quests.object_tables, "q2")->states.emplace_back("crate_1");
    quests.object_tables.back().states.back().action = 5;
    EXPECT_EQ(services().quest_object_state(model), -1);
    get_quest_object_table(quests.object_tables, "q1")->states.emplace_back("crate_1");
    find_quest_object_table(quests.object_tables, "q1")->states.back().action = 3;
    EXPECT_EQ(services().quest_object_state(model), 3);
}

}  // namespace

namespace {

// The whole path in a current scene "room": the crate's three action items
// (0.5 apart along x at height 1) offer themselves as it updates, the
// main character "hero" stands 1.5 in front of them, and a GTA camera 5 back
// looks at them along -z with a 90-degree view.
class GameActionZonesPath : public EngineScriptTest {
protected:
    // Sets up by hand what a running game would have prepared: a loaded resource, a visible crate,
    // enabled items, a main character that is ready and a camera with a projection. The handlers
    // are bound before the scene becomes current.
    void SetUp() override {
        EngineScriptTest::SetUp();
        // Made once the object repository lives, so that its handle names it.
        scene = std::make_unique<Scene>("room");
        // Measured from the hero's origin, the outer items are sqrt(0.25 + 1 + 2.25), about 1.87,
        // away, so a range of 3 takes in all three.
        model_settings().action.ranges[ModelActionItemData_max_range_3d] = 3.0f;
        auto built = std::make_unique<X4ModelDefault>();
        ASSERT_TRUE(built->action_zones.resize_exact(3));
        const char* const names[] = {"left", "middle", "right"};
        for (int32_t i = 0; i < 3; ++i) {
            X4ActionZone& zone = built->action_zones[i];
            zone.name.assign(names[i]);
            zone.action2parent = kIdentity;
            // Indices 0, 1 and 2 give x = -0.5, 0 and 0.5, so the names match the side on which
            // the camera sees them.
            zone.action2parent.position = {0.5f * static_cast<float>(i - 1), 1, 0};
            zone.size = {0.1f, 0.1f, 0.1f};
            zone.spot2action = {0, 0, 0};
        }
        record.entry.data = std::move(built);
        record.entry.flags = kResourceHeaderLoaded;
        crate = std::make_unique<Model>(record, *scene, "crate_1");
        crate->flags |= Model::kInView | Model::kShown | Model::kQualityVisible;
        ASSERT_TRUE(crate->action_items.sync());
        // The items exist only once sync has made them, so they are enabled after it.
        for (ModelActionItem& item : crate->action_items.items) item.flags |= ModelActionItem::kEnabled;

        hero = std::make_unique<RecordingModel>("hero", calls);
        hero->world_matrix.position = {0, 0, 1.5f};
        scene->main_character_handle = ObjectHandle(hero.get());
        scene->action_zones.main_character_ready = 1;

        auto* camera = new SceneCamera(scene.get(), "main");
        camera->kind = CAMERA_KIND_GTA;
        camera->pose = kIdentity;
        camera->pose.position = {0, 1, 5};
        const float near_distance = 0.1f, far_distance = 100.0f;
        camera->projection = Matrix4{};
        // A scale of 1 is the cotangent of 45 degrees, half the view angle. The left item is 5 in
        // front of the camera at x = -0.5, so it projects to -0.5 / 5 = -0.1, well inside the
        // picture.
        camera->projection.m[0][0] = 1.0f;
        camera->projection.m[1][1] = 1.0f;
        // Maps depth to 0 at the near distance and 1 at the far one, for a camera looking along
        // -z. At z = -100 the result is about 100.1 - 0.1 = 100, and dividing by w = 100 gives 1.
        camera->projection.m[2][2] = far_distance / (near_distance - far_distance);
        camera->projection.m[2][3] = -1.0f;
        camera->projection.m[3][2] = near_distance * far_distance / (near_distance - far_distance);
        scene->cameras.append(camera);
        scene->current_camera = 0;

        ASSERT_TRUE(start(
            "seen = {}\n"
            "function on_over() seen[#seen + 1] = 'over ' .. world:getParsedModelThirdPerson() .. ' ' ..\n"
            "  world:getParsedNameThirdPerson() .. ' ' .. world:getIdCurrentModelThirdPerson() end\n"
            "function on_out() seen[#seen + 1] = 'out ' .. world:getParsedNameThirdPerson() .. ' ' ..\n"
            "  world:getIdCurrentModelThirdPerson() end\n"
            "function quest_action_az_pre_update() end\n"));
        ASSERT_TRUE(run("world:setEvent(onActionOver, 'on_over'); world:setEvent(onActionOut, 'on_out')"));
        SaveGame::instance()->set_current_scene(scene.get());
    }
    // The crate was built on the scene, so it goes first. The scene is released and destroyed
    // before the base class takes the engine's globals down, and the changed range is put back.
    void TearDown() override {
        SaveGame::instance()->forget_scenes();
        crate.reset();
        scene->release();
        scene.reset();
        model_settings().action = ModelActionSettings();
        EngineScriptTest::TearDown();
    }

    std::string seen() {
        const std::string text = eval("table.concat(seen, ', ')");
        run("seen = {}");
        return text;
    }

    CallList calls;
    RenderObjectRegistry registry;
    X4ModelData record{"crate", registry};
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Model> crate;
    std::unique_ptr<RecordingModel> hero;
};

TEST_F(GameActionZonesPath, ThreeItemsNearTheMainCharacterGetIconsOneToThreeUntilTheListIsReset) {
    // The items must offer themselves before the scene's pass, which works on what was offered.
    crate->action_items.update();
    scene->update_action_zones();
    EXPECT_EQ(seen(), "over crate_1 left 1, over crate_1 middle 2, over crate_1 right 3");
    EXPECT_EQ(eval("world:getNbObjectsNearMainCharacter()"), "3");

    crate->action_items.update();
    scene->update_action_zones();
    // The same zones offered again keep their icons and raise no new event; "over" is sent when a
    // zone appears, not on each frame.
    EXPECT_EQ(seen(), "");

    ASSERT_TRUE(run("world:resetActionList()"));
    EXPECT_EQ(seen(), "out left 1, out middle 2, out right 3");
    EXPECT_EQ(eval("world:getNbObjectsNearMainCharacter()"), "0");
}

}  // namespace
