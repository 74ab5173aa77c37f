/*
 * Checks that waypoints make, find again and release their scene objects when the game's own
 * services do the work. The fixture builds a small resource package with a crate model and a smoke
 * effect, adds a light resource in memory, and makes the scene "room" current. A test fills in a
 * waypoint, calls create() and compares the object in the scene with the handle the waypoint
 * keeps; release() has to undo both. Further tests drive a whole waypoint set through the scene
 * services, release a trigger, and follow the quest table a new model brings with it.
 */
#include "app/services/game_pose_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/services/game_scene_services.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/pose_object_services.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_light.h"
#include "effect_package/effect_package.h"
#include "game/quest_logic.h"
#include "game/triggers_core.h"
#include "model_package/model_package.h"
#include "support/animation_doubles.h"
#include "support/image_fixtures.h"
#include "support/test_objects.h"
#include "support/texture_handler_fixture.h"

namespace game_pose_services_test {

namespace {

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// The current scene "room" over the game's scene and waypoint services, with
// the crate model, the smoke effect and the light resource "lamp".
class GamePoseServicesTest : public TextureHandlerTest {
protected:
    void SetUp() override {
        TextureHandlerTest::SetUp();
        // The device is made before the render core that is built next.
        make_device();
        core_ = std::make_unique<RenderCore>();
        // The installers sit in optionals because they can be filled only now, once the render
        // core exists.
        installed_core_.emplace(core_.get());
        installed_scene_services_.emplace(&game_scene_services());
        installed_pose_services_.emplace(&game_pose_services());
        // Header and data are written from the same crate description, so the two files agree.
        add(".mh4", "crate", model_header_bytes(crate_model()));
        add(".mx4", "crate", model_data_bytes(crate_model()));
        add(".effect", "smoke", effect_file_bytes(smoke_effect()));
        // The 48 bytes are three for each of the 4 * 4 pixels, all 0x80. The crate and the smoke
        // each get a texture under their own name.
        add_texture(".png", "crate", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        add_texture(".png", "smoke", encode_png(4, 4, 2, std::vector<uint8_t>(4 * 4 * 3, 0x80)));
        // Packs the files added so far, so each add has to come before it.
        ASSERT_TRUE(build());
        X4LightData* lamp = core_->light_data().find_or_create("lamp");
        lamp->entry.data = X4Light::create(0);
        // No file stands behind the lamp: its data is set directly, and the flags are changed from
        // unavailable to loaded to match.
        lamp->entry.flags = (lamp->entry.flags & ~kResourceUnavailable) | kResourceHeaderLoaded;
        scene = std::make_unique<Scene>("room");
        save_game_.set_current_scene(scene.get());
    }
    void TearDown() override {
        save_game_.forget_scenes();
        // A test's waypoint set is a local. If the test stopped early, the scene still points at
        // it, and releasing the scene would follow a dead pointer.
        scene->waypoint_set = nullptr;
        scene->release();
        scene.reset();
        // What the scene and the repository hold goes first, then the resource data, then the
        // services, and the render core last, uninstalled before it is destroyed.
        repository_.release_all();
        core_->model_data().clear();
        core_->particle_data().clear();
        core_->light_data().clear();
        installed_pose_services_.reset();
        installed_scene_services_.reset();
        installed_core_.reset();
        core_.reset();
        TextureHandlerTest::TearDown();
    }

    // Only describes a crate; nothing appears in the scene until create() is called on the result.
    std::unique_ptr<X4Pose_Model> crate_waypoint(const char* name, const Matrix4x3& pose) {
        auto waypoint = std::make_unique<X4Pose_Model>();
        waypoint->name.assign(name);
        waypoint->model_name.assign("crate");
        waypoint->pose = pose;
        return waypoint;
    }

    std::unique_ptr<Scene> scene;

private:
    // Members are destroyed in reverse order, so each installer declared after its object is
    // undone while that object still exists.
    ObjectRepository repository_;
    ScopedInstance<ObjectRepository> installed_repository_{&repository_};
    SaveGame save_game_;
    ScopedInstance<SaveGame> installed_save_game_{&save_game_};
    ScopedInstance<ModelDataReader> installed_model_reader_{&model_data_reader()};
    ScopedInstance<ParticleDataReader> installed_particle_reader_{&particle_data_reader()};
    std::unique_ptr<RenderCore> core_;
    std::optional<ScopedInstance<RenderCore>> installed_core_;
    std::optional<ScopedInstance<SceneServices>> installed_scene_services_;
    std::optional<ScopedInstance<PoseObjectServices>> installed_pose_services_;
};

TEST_F(GamePoseServicesTest, AModelWaypointPlacesARealModelAndKeepsItsLastPoseOnRelease) {
    auto waypoint = crate_waypoint("crate_1", at(1, 0, 2));
    waypoint->scale = {2, 2, 2};
    waypoint->texture_set = 1;

    ASSERT_TRUE(waypoint->create());
    Model* model = scene->find_model("crate_1");
    ASSERT_NE(model, nullptr);
    // The waypoint keeps the object's handle as a signed number, hence the cast before comparing.
    EXPECT_EQ(static_cast<int32_t>(ObjectHandle(model).value), waypoint->instance_handle);
    EXPECT_STREQ(model->resource_name(), "crate");
    EXPECT_EQ(model->scale.y, 2.0f);
    EXPECT_EQ(model->world_matrix.position.z, 2.0f);

    // Moves the model away from the waypoint's own pose, so the two can be told apart after the
    // release.
    model->set_world_matrix(at(6, 0, -3));
    waypoint->release();
    EXPECT_EQ(waypoint->instance_handle, 0);
    EXPECT_EQ(scene->find_model("crate_1"), nullptr);
    EXPECT_EQ(waypoint->current_transform.position.x, 6.0f);

    ASSERT_TRUE(waypoint->create());
    model = scene->find_model("crate_1");
    ASSERT_NE(model, nullptr);
    // The second model stands at x = 6, where the first one was left, and not at the waypoint's
    // original x = 1: release() saved the matrix and create() took it up.
    EXPECT_EQ(model->world_matrix.position.x, 6.0f);
    EXPECT_EQ(model->world_matrix.position.z, -3.0f);
    waypoint->release();
}

TEST_F(GamePoseServicesTest, ARandomisedModelWaypointWithoutVariantMakesNothing) {
    auto waypoint = crate_waypoint("npc_1", at(0, 0, 0));
    waypoint->model_name.assign("$town");
    // Making nothing is not a failure here: create() returns true, the handle stays 0 and the
    // scene gets no model.
    EXPECT_TRUE(waypoint->create());
    EXPECT_EQ(waypoint->instance_handle, 0);
    EXPECT_TRUE(scene->models.empty());
}

TEST_F(GamePoseServicesTest, AParticleWaypointLinksTheEffectToABoneOfTheNamedModel) {
    // Has to exist before the crate is created, so that the model's animation is the fake one
    // reached through last.
    FakeAnimationServices animation;
    auto crate = crate_waypoint("door", at(3, 0, 0));
    ASSERT_TRUE(crate->create());
    ASSERT_NE(animation.last, nullptr);
    // The link looks its bone up by name, so the model needs a "hinge" before the effect is
    // created.
    animation.last->bones = {{"hinge", at(0, 1, 0)}};
    X4Pose_Particle waypoint;
    // The name has three parts: "fx" is the effect's name in the scene, "door" the model to link
    // to and "hinge" the bone.
    waypoint.name.assign("fx--door.hinge");
    // The leading "-" is not part of the resource name: the effect found below is "smoke", and it
    // is not shown after creation.
    waypoint.resource_name.assign("-smoke");
    waypoint.pose = at(0, 1, 0);

    ASSERT_TRUE(waypoint.create());
    Particle* effect = scene->find_particle("fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(static_cast<int32_t>(ObjectHandle(effect).value), waypoint.handle);
    EXPECT_STREQ(effect->name().c_str(), "smoke");
    EXPECT_EQ(effect->link().target(), ObjectHandle(scene->find_model("door")));
    EXPECT_STREQ(effect->link().bone().c_str(), "hinge");
    EXPECT_EQ(effect->flags & Particle::kShown, 0u);

    // A bone the model does not have fails the link.
    waypoint.name.assign("fx--door.lid");
    // Applies the changed name to the effect that already exists. The model is still found but has
    // no bone "lid", and the failure is logged with both the short and the full name.
    waypoint.apply(false);
    EXPECT_TRUE(log.contains("Fail load particle [fx] (fx--door.lid)"));

    waypoint.release();
    EXPECT_EQ(scene->find_particle("fx"), nullptr);
    crate->release();
}

TEST_F(GamePoseServicesTest, ALightWaypointTakesOverTheSceneLightOfItsName) {
    Light* scene_light = scene->add_light("lamp", "lamp_1", at(0, 3, 0));
    ASSERT_NE(scene_light, nullptr);
    // No resource name is given: the waypoint takes "lamp" over from the light it finds.
    X4Pose_Light waypoint;
    waypoint.name.assign("lamp_1");
    waypoint.pose = at(5, 3, 5);

    ASSERT_TRUE(waypoint.create());
    EXPECT_EQ(waypoint.handle, static_cast<int32_t>(ObjectHandle(scene_light).value));
    EXPECT_STREQ(waypoint.get_resource_name(), "lamp");
    // The existing light is moved from x = 0 to the waypoint's 5, and the equal handles above show
    // that no second light was made.
    EXPECT_EQ(scene_light->world.position.x, 5.0f);
    EXPECT_TRUE(log.contains("Import scene light [lamp_1] to waypoint light"));

    waypoint.release();
    // Once taken over, the light belongs to the waypoint and leaves the scene with it, although
    // the scene had added it.
    EXPECT_EQ(scene->find_light("lamp_1"), nullptr);
}

TEST_F(GamePoseServicesTest, TheScenesWaypointSetMakesItsObjectsOnLoadAndReleasesThemWithTheScene) {
    WaypointDataManager manager;
    ScopedInstance<WaypointDataManager> installed_manager(&manager);
    auto list = std::make_unique<WaypointData>();
    list->insert(crate_waypoint("crate_1", at(1, 0, 0)));
    list->insert(crate_waypoint("crate_2", at(2, 0, 0)));
    auto light = std::make_unique<X4Pose_Light>();
    light->name.assign("lamp_2");
    light->resource_name.assign("lamp");
    list->insert(std::move(light));
    // The list is handed to the record below; this reference stays valid because only the
    // ownership moves, not the list itself.
    const WaypointData& waypoints = *list;
    // The record carries the name of the scene, and the set ties the two together.
    WaypointDataInstance* record = manager.find_or_create_instance("room");
    record->set_data(std::move(list));
    WaypointSet set(record, scene.get());
    scene->waypoint_set = &set;

    ASSERT_TRUE(game_scene_services().load_waypoints(set));
    EXPECT_NE(scene->find_model("crate_1"), nullptr);
    EXPECT_NE(scene->find_model("crate_2"), nullptr);
    EXPECT_NE(scene->find_light("lamp_2"), nullptr);

    // Handles forgotten (as by a saved game) are found again by name.
    for (auto& pose : waypoints.poses()) pose->forget();
    // The objects themselves were never released, so each waypoint only has to find its own again
    // by name and take its handle.
    ASSERT_TRUE(game_scene_services().push_waypoints(set));
    for (auto& pose : waypoints.poses()) EXPECT_TRUE(pose->is_created()) << pose->name.c_str();

    scene->release();
    for (auto& pose : waypoints.poses()) EXPECT_FALSE(pose->is_created()) << pose->name.c_str();
    EXPECT_TRUE(scene->models.empty());
    // Popping the set after the scene has already released its objects still succeeds.
    EXPECT_TRUE(game_scene_services().pop_waypoints(set));
    // The set is a local, so the scene lets go of it before the test ends.
    scene->waypoint_set = nullptr;
    manager.release();
}

TEST_F(GamePoseServicesTest, ATriggerWaypointReleasesItsTriggerFromItsScenesSet) {
    TriggersCore* triggers = scene->triggers();
    ASSERT_NE(triggers, nullptr);
    const ObjectHandle room(scene.get());
    std::vector<std::string> deleted;
    // Resets the static hook even when an assertion ends the test early; otherwise it would keep a
    // reference to the local list of names.
    struct ClearHook {
        ~ClearHook() { TestObject::on_destroy = nullptr; }
    } clear_hook;
    TestObject::on_destroy = [&deleted](const TestObject& object) { deleted.push_back(object.get_name()); };
    for (const char* name : {"gate", "door", "well"})
        triggers->triggers.append(ObjectHandle(new TestObject(name, kObjectTrigger, room)));
    X4Pose_Trigger waypoint;
    waypoint.name.assign("door");

    // The triggers were appended in order, so index 1 is "door", between two others that must
    // stay.
    waypoint.trigger_handle = static_cast<int32_t>(triggers->triggers[1].value);
    waypoint.release();
    EXPECT_EQ(waypoint.trigger_handle, 0);
    ASSERT_EQ(triggers->triggers.count(), 2);
    EXPECT_STREQ(object_from_handle(triggers->triggers[0])->get_name(), "gate");
    EXPECT_STREQ(object_from_handle(triggers->triggers[1])->get_name(), "well");
    // The release destroys the trigger as well as taking it out of the set, and touches no other.
    EXPECT_EQ(deleted, std::vector<std::string>{"door"});

    // A trigger the set does not hold is refused.
    TestObject stray("stray", kObjectTrigger, room);
    waypoint.trigger_handle = static_cast<int32_t>(ObjectHandle(&stray).value);
    waypoint.release();
    // The message names the waypoint, still "door", and not the stray trigger its handle leads to.
    EXPECT_TRUE(log.contains("Fail to release trigger door"));
    EXPECT_EQ(triggers->triggers.count(), 2);
}

TEST_F(GamePoseServicesTest, ANewModelMakesTheQuestTableOfTheCurrentNameInByteOrder) {
    QuestRuntime quests;
    ScopedInstance<QuestRuntime> installed{&quests};
    // Already in byte order, where capitals sort before small letters: "Z" is 0x5A and "a" is
    // 0x61.
    quests.object_tables = {QuestObjectTable("Zeta"), QuestObjectTable("alpha"), QuestObjectTable("beta")};
    struct Case {
        const char* current;
        std::vector<std::string> tables;
    };
    // The cases build on each other, since tables made in one round remain for the next. "alpha"
    // exists and adds nothing; "Alpha" differs in case, so it gets a table of its own ahead of
    // "Zeta"; "alpha2" follows "alpha", which is its prefix.
    const std::vector<Case> cases = {
        {"alpha", {"Zeta", "alpha", "beta"}},
        {"Alpha", {"Alpha", "Zeta", "alpha", "beta"}},
        {"alpha2", {"Alpha", "Zeta", "alpha", "alpha2", "beta"}},
        {"", {"", "Alpha", "Zeta", "alpha", "alpha2", "beta"}},
    };
    for (const Case& c : cases) {
        quests.data.name.assign(c.current);
        auto waypoint = crate_waypoint("crate_1", at(0, 0, 0));
        ASSERT_TRUE(waypoint->create());
        std::vector<std::string> names;
        for (const QuestObjectTable& table : quests.object_tables) names.push_back(table.name.str());
        EXPECT_EQ(names, c.tables) << c.current;
        // Removes the crate so that the next round makes a new model, which is what brings the
        // table in, and does not meet the old one of the same name.
        waypoint->release();
    }
}

}  // namespace

}  // namespace game_pose_services_test
