#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/animation/anim_ctrl.h"
#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/grid_object.h"
#include "core/character/path_grid_data_manager.h"
#include "core/foundation/debug_flags.h"
#include "core/model/model_action_items.h"
#include "core/physics/physics_actor.h"
#include "core/physics/physics_model_services.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "grid_package/grid_package.h"
#include "platform/physics/physics_scene.h"
#include "support/physics_role_fixture.h"

namespace character_walk_test {

namespace {

using Texts = std::vector<std::string>;

// The scene the walk happens in, its blocking of the player's input recorded.
class WalkServices : public CharacterServices {
public:
    // Keeps a reference, so the scene must outlive this object.
    explicit WalkServices(Scene& scene) : scene_(scene) {}
    Scene* current_scene() override { return &scene_; }
    void set_block_control(bool block) override { blocks.push_back(block); }
    std::vector<bool> blocks;

private:
    Scene& scene_;
};

// Grid objects are built from the record found under the scene's own name; the requested name only
// labels the object. With no record the result is null.
class WalkerGrids : public SceneServices {
public:
    GameObject* new_grid(Scene& scene, const char* name) override {
        PathGridRecord* record = PathGridDataManager::instance()->get_grid(scene.get_name(), false);
        return record ? create_grid_object(*record, &scene, name, false) : nullptr;
    }
};

// Every ray reports its full length, whatever its other arguments.
class FlatGround : public ModelActionServices {
public:
    float raycast(const Vector3&, const Vector3&, float length, uint32_t) override { return length; }
};

// The main character "hero" with a physics character controller on a floor,
// in the scene "hall" whose flat path grid is 20 by 20 cells of 1 unit from
// the origin, and a waypoint "wp1" of the scene. Each frame runs as the game
// runs it: the walk animation's root motion (1.4 units a second forward while
// the control walks), the controller's update, the physics model's step that
// places the model, and the physics scene's step.
class CharacterWalkTest : public PhysicsRoleTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        install_path_grid_services();
        read_pathfind_settings();
        add(".grid", "grid_hall",
            grid_file_bytes(grid_from_map(std::vector<std::string>(20, std::string(20, '.')))));
        add_model("ground", writer_of({role::floor()}));
        add_model("hero", writer_of({role::controller("body", 2)}));
        ASSERT_TRUE(build());
        ASSERT_NE(make("ground"), nullptr);
        saved_flags_ = debug_flags();
        // entered_states() reads the transitions this flag makes the animator log. The flags are
        // global, so TearDown puts the saved value back.
        debug_flags() |= kDebugCharacterAnimatorLog;

        OwnerModel& model = owner_at("hero", 2.5f, 0, 3.5f);
        model.flags |= Model::kMainCharacter;
        model.scene = &hall;
        hero = &model;
        PhysicsModel* physics = make("hero", &model);
        ASSERT_NE(physics, nullptr);
        model.physics_model = static_cast<int32_t>(ObjectHandle(physics).value);
        // Built last, once the model has its flags, scene and physics handle.
        character = std::make_unique<Character>(model);
        // One simulated second for the controller to come to rest before any walk is ordered.
        for (int32_t i = 0; i < 50; ++i) frame(0.02);

        auto* waypoint = new X4Pose_Point;
        waypoint->name = "wp1";
        // The position is 12 units along x and 9 along z from the hero's start, a straight line of
        // 15 units. The x axis points along world z, which is the heading checked at the end.
        waypoint->pose = Matrix4x3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {14.5f, 0, 12.5f}};
        hall.dynamic_waypoints.append(waypoint);
    }
    void TearDown() override {
        character.reset();
        hall.release_dynamic_waypoints();
        debug_flags() = saved_flags_;
        PhysicsRoleTest::TearDown();
    }

    // Root motion has to be added before the update of the same frame. At dt 0.02 it is 0.028
    // units along x, the same for walking and running.
    void frame(double dt) {
        const AnimCtrl& control = character->anim_ctrl();
        if ((control.flags & AnimCtrl::kEnabled) &&
            (control.movement == AC_MOVEMENT::walk || control.movement == AC_MOVEMENT::run))
            character->add_root_motion({static_cast<float>(1.4 * dt), 0, 0}, Quaternion{0, 0, 0, 1});
        const CurrentTime time(dt);
        character->update(time);
        physics_model_services().step(*hero, time);
        step(dt);
    }

    // Returns the target state of each logged transition, in order. From a line ending in "(Walk
    // far)->(Walk near)" it skips the four characters of the arrow and drops the closing bracket,
    // leaving "Walk near".
    Texts entered_states() const {
        Texts states;
        const std::string prefix = "Character [hero] animator :  (";
        for (const std::string& line : log.texts()) {
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            const size_t arrow = line.find(")->(");
            states.push_back(line.substr(arrow + 4, line.size() - arrow - 5));
        }
        return states;
    }

    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    // Declared before services, which binds to it; members are constructed in this order and
    // destroyed in reverse.
    Scene hall{"hall"};
    WalkServices services{hall};
    ScopedInstance<CharacterServices> installed_services{&services};
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    WalkerGrids walker_grids;
    ScopedInstance<SceneServices> installed_walker_grids{&walker_grids};
    FlatGround ground;
    ScopedInstance<ModelActionServices> installed_ground{&ground};
    OwnerModel* hero = nullptr;
    std::unique_ptr<Character> character;

private:
    ScopedInstance<GridDataServices> restored_{nullptr};
    uint32_t saved_flags_ = 0;
};

TEST_F(CharacterWalkTest, TheMainCharacterWalksToTheWaypointAndIsToldItArrived) {
    ASSERT_TRUE(character->go_to_waypoint("wp1", false));
    ASSERT_TRUE(character->set_event("onMoveDone", "done"));
    EXPECT_EQ(services.blocks, std::vector<bool>{true});
    // The cap is 60 simulated seconds, while 15 units at 1.4 a second take about 11. A walk that
    // never finishes therefore ends the loop and fails on the state list below.
    for (int32_t i = 0; i < 3000 && character->animator().state() != CharacterAnimator::kStateSkipWalking;
         ++i)
        frame(0.02);
    frame(0.02);

    EXPECT_EQ(entered_states(), (Texts{"Begin walking", "Rotate 2 aim", "Walk far", "Walk near", "Walk close",
                                       "Aim position reached", "Rotate dest direction", "Execute action",
                                       "update Orientation", "Wait command", "Skip walking"}));
    // Must stop the test on failure, since the next check indexes the first entry.
    ASSERT_EQ(scripts.engine().queue().count(), 1);
    EXPECT_EQ(scripts.engine().queue()[0].label.str() + ": " + scripts.engine().queue()[0].text_form(),
              "CharacterAnimator.onFinished: done('onMoveDone', 'hero', 'wp1');");
    EXPECT_EQ(services.blocks, (std::vector<bool>{true, false}));
    const Vector3 at = hero->world_matrix.position;
    // The tolerance is roughly five frames of walking.
    EXPECT_LT(std::hypot(at.x - 14.5f, at.z - 12.5f), 0.15f) << at.x << ", " << at.z;
    // For a unit axis, z of at least 0.99 keeps the heading within about 8 degrees of the
    // waypoint's.
    EXPECT_NEAR(hero->world_matrix.x_axis.z, 1.0f, 0.01f);
}

}  // namespace

}  // namespace character_walk_test
