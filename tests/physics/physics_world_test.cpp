// One physics world with every kind of body at once: a floor, the main
// character "hero" walking by its controller, the crate it pushes, the gate
// hanging on a revolute joint and the trigger box "door".

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/physics/physics_actor.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_joint.h"
#include "core/physics/physics_model_services.h"
#include "core/physics/physics_reports.h"
#include "core/physics/physics_trigger.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_joint.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/flat_grid_cells.h"
#include "support/physics_role_fixture.h"
#include "support/physics_trigger_doubles.h"

namespace physics_world_test {

namespace phys = platform::phys;

namespace {

using Texts = std::vector<std::string>;

const Matrix4x3 kDoorPose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-6, 1, 0}};

Matrix4x3 at(float x, float y, float z) {
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// The pivot of the gate in the frame of its post.
constexpr float kPivotX = 0.1f;

// A joint of the kind between two elements, turning about y at the anchor
// (x, 0, 0) of each side's frame.
PhysicsJointFixture joint_of(int32_t type, const char* name, int32_t first, int32_t second, float x) {
    PhysicsJointFixture joint;
    joint.type = type;
    joint.name = name;
    joint.actors[0].rigit = first;
    joint.actors[1].rigit = second;
    // Never breaks.
    joint.max_force = FLT_MAX;
    joint.max_torque = FLT_MAX;
    for (PhysicsJointFixture::Actor& side : joint.actors) side.frame = {x, 0, 0, 1, 0, 0, 0, 1, 0};
    joint.kind_bytes = std::string(PhysicsModelWriter::joint_kind_bytes(type).size(), '\0');
    return joint;
}

// The leaf swinging on its post, and two joints that cannot be built: one
// between the two posts, one naming an element past the last.
PhysicsModelWriter gate_writer() {
    PhysicsModelWriter w;
    w.rigits = {role::box("leaf", 0.5f, 1, 0.05f, 0, 1, 5, 0, 4, 5.0f),
                role::box("post", 0.05f, 1, 0.05f, -0.6f, 1, 5, role::kStatic, 0, 0),
                role::box("stop", 0.05f, 1, 0.05f, 0.6f, 1, 5, role::kStatic, 0, 0)};
    w.joints = {joint_of(kJointRevolute, "gate", 0, 1, kPivotX), joint_of(kJointRevolute, "bolt", 1, 2, 0),
                joint_of(kJointRevolute, "latch", 0, 3, 0)};
    return w;
}

class PhysicsWorldTest : public PhysicsRoleTest {
protected:
    void SetUp() override {
        PhysicsRoleTest::SetUp();
        add_model("ground", writer_of({role::floor()}));
        add_model("hero", writer_of({role::controller("body", 2)}));
        add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f, 0, 0.5f, 0, 0, 4, 20.0f)}));
        add_model("gate", gate_writer());
        ASSERT_TRUE(build());
        ASSERT_NE(make("ground"), nullptr);

        OwnerModel& hero_model = owner_at("hero", 0, 0, 0);
        hero_model.flags |= Model::kMainCharacter;
        hero = make("hero", &hero_model);
        ASSERT_NE(hero, nullptr);
        hero_model.physics_model = static_cast<int32_t>(ObjectHandle(hero).value);
        hero_owner = &hero_model;
        hero->main_actor()->pending_move = {0, 0, 0};
        crate = make("crate", &owner_at("crate", 3, 0, 0));
        ASSERT_NE(crate, nullptr);
        gate = make("gate", &owner_at("gate", 0, 0, 0));
        ASSERT_NE(gate, nullptr);

        sources.add(door, kDoorPose, Vector3{1, 1, 1});
        door_trigger = scene->create_trigger(door);
        ASSERT_TRUE(door_trigger->activate());
    }
    void TearDown() override {
        scene->release_trigger(door_trigger);
        PhysicsRoleTest::TearDown();
    }

    PhysicsActor& body() { return *hero->main_actor(); }
    phys::Controller& controller() { return *body().controller(); }
    Vector3 hero_at() {
        const phys::ExtendedVec3& p = controller().get_position();
        return {float(p.x), float(p.y), float(p.z)};
    }
    phys::Actor& crate_actor() { return *crate->slots[0].actor(); }

    // One update of the hero: the asked move, then a step of the scene.
    void update(const Vector3& move, double seconds = 0.02) {
        hero->move(move);
        body().update_controller(CurrentTime(seconds), *hero);
        step(seconds);
    }
    // Falls straight down onto what is below.
    void settle() {
        for (int i = 0; i < 100 && !body().has(PhysicsActor::kGrounded); ++i) update({0, 0, 0}, 0.1);
    }
    // Placed directly by its owner: held without gravity until it walks.
    void place(float x, float y, float z) { place_physics_model(*hero_owner, at(x, y, z)); }

    RecordingTriggerSources sources;
    ScopedInstance<PhysicsTriggerSources> installed_sources{&sources};
    TestObject door{"door", kObjectTrigger};
    OwnerModel* hero_owner = nullptr;
    PhysicsModel* hero = nullptr;
    PhysicsModel* crate = nullptr;
    PhysicsModel* gate = nullptr;
    PhysicsTrigger* door_trigger = nullptr;
};

TEST_F(PhysicsWorldTest, TheHeroFallsAtMostFivePerUpdateAndLandsGrounded) {
    ASSERT_TRUE(hero->set_pose(at(0, 30, 0)));
    update({0.02f, 0, 0});
    const float top = hero_at().y;
    // A whole second of gravity in one update is cut to five.
    update({0, 0, 0}, 1.0);
    EXPECT_NEAR(top - hero_at().y, 5.0f, 1e-3f);
    EXPECT_FALSE(body().has(PhysicsActor::kGrounded));
    settle();
    EXPECT_TRUE(body().has(PhysicsActor::kGrounded));
    const float standing = hero_at().y;
    update({0, 0, 0});
    EXPECT_NEAR(hero_at().y, standing, 1e-3f);
}

TEST_F(PhysicsWorldTest, APlacedHeroHangsUntilItsFirstHorizontalMove) {
    place(0, 10, 0);
    const float placed = hero_at().y;
    update({0, 0.5f, 0});
    EXPECT_NEAR(hero_at().y, placed + 0.5f, 0.01f);
    // 0.01 is not enough to count as walking.
    update({0.01f, 0, 0});
    EXPECT_NEAR(hero_at().y, placed + 0.5f, 0.01f);
    update({0.02f, 0, 0}, 0.1);
    EXPECT_LT(hero_at().y, placed + 0.5f - 0.05f);
}

TEST_F(PhysicsWorldTest, WalkingIntoTheCratePushesItByTheLengthAndLandingOnItDoesNot) {
    settle();
    // Up against the crate's face at x = 2.5: the first push.
    {
        phys::ScopedCallLog calls;
        for (int i = 0; i < 200 && phys::CallLog::instance().lines_of("add_force_at_local_pos").empty(); ++i)
            update({0.02f, 0, 0});
        ASSERT_FALSE(phys::CallLog::instance().lines_of("add_force_at_local_pos").empty());
    }
    struct Case {
        const char* what;
        Vector3 move;
        float coefficient;
    };
    const std::vector<Case> cases = {
        {"0.02 along the ground", {0.02f, 0, 0}, 2.0f},
        {"0.3 counts as 0.1, capped at 5", {0.3f, 0, 0}, 5.0f},
    };
    for (const Case& c : cases) {
        phys::ScopedCallLog calls;
        hero->move(c.move);
        body().update_controller(CurrentTime(0.02), *hero);
        const Texts pushes = phys::CallLog::instance().lines_of("add_force_at_local_pos");
        ASSERT_FALSE(pushes.empty()) << c.what;
        float fx = 0, fy = 0, fz = 0;
        unsigned link = 0;
        ASSERT_EQ(std::sscanf(pushes[0].c_str(), "add_force_at_local_pos %u %g %g %g", &link, &fx, &fy, &fz),
                  4);
        EXPECT_NEAR(std::sqrt(fx * fx + fy * fy + fz * fz), c.coefficient, 0.01f) << c.what;
        EXPECT_EQ(fy, 0.0f) << c.what;
        EXPECT_EQ(link, PhysicsActor::link_value(*crate, 0)) << c.what;
        step();
    }
    // Onto its top: the motion has a vertical part, so nothing is pushed.
    ASSERT_TRUE(hero->set_pose(at(crate_actor().get_global_position().x, 1.5f, 0)));
    phys::ScopedCallLog calls;
    update({0.02f, 0, 0});
    settle();
    EXPECT_GT(hero_at().y, 1.5f);
    EXPECT_TRUE(phys::CallLog::instance().lines_of("add_force_at_local_pos").empty());
}

TEST_F(PhysicsWorldTest, TheHeroWalkingThroughTheDoorEntersOnceAndLeavesOnce) {
    ASSERT_TRUE(hero->set_pose(at(-9, 0, 0)));
    settle();
    std::vector<bool> activated;
    sources.during_call = [&] { activated.push_back(door_trigger->activate()); };
    for (int i = 0; i < 70; ++i) update({0.1f, 0, 0});
    EXPECT_GT(hero_at().x, -3.0f);
    EXPECT_EQ(sources.calls, (Texts{"enter hero door", "leave hero door"}));
    // Inside the fetch the scene simulates: the handler may not make actors.
    EXPECT_EQ(activated, (std::vector<bool>{false, false}));
    EXPECT_TRUE(
        logged("PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event handler. "
               "use delayed creation instead"));
}

TEST_F(PhysicsWorldTest, AMovingPlatformTheHeroMeetsShovesItAtItsNextUpdate) {
    settle();
    // A kinematic platform just ahead of the hero, its face at x = 0.4.
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3{0.5f, 0.5f, 0.5f};
    box.group = 4;
    phys::BodyDesc body_desc;
    body_desc.mass = 10.0f;
    body_desc.flags |= phys::NX_BF_KINEMATIC;
    phys::ActorDesc desc;
    desc.add_shape(box);
    desc.body = &body_desc;
    desc.group = 4;
    desc.global_pose.t = phys::Vec3{0.9f, 0.5f, 0.0f};
    phys::Actor* platform = scene->sdk_scene()->create_actor(desc);
    ASSERT_NE(platform, nullptr);

    update({0.1f, 0, 0});
    // Half the 0.1 moved, along the platform's face normal, waits for the next update.
    EXPECT_NEAR(body().pending_move.x, -0.05f, 1e-3f);
    EXPECT_GE(body().pending_move.y, 0.0f);
    const float before = hero_at().x;
    update({0, 0, 0});
    EXPECT_NEAR(hero_at().x, before - 0.05f, 5e-3f);
    scene->sdk_scene()->release_actor(*platform);
}

TEST_F(PhysicsWorldTest, TheGateHangsOnTheWorldAndImpossibleJointsAreRefused) {
    ASSERT_EQ(gate->joints.count(), 3);
    phys::Joint* hinge = gate->joints[0];
    ASSERT_NE(hinge, nullptr);
    phys::Actor* leaf = nullptr;
    phys::Actor* post = nullptr;
    hinge->get_actors(&leaf, &post);
    EXPECT_EQ(leaf, gate->slots[0].actor());
    EXPECT_EQ(post, nullptr);
    // The post's frame carries the pivot into the world.
    const phys::Vec3 anchor = hinge->get_global_anchor();
    EXPECT_NEAR(anchor.x, -0.6f + kPivotX, 1e-4f);
    EXPECT_NEAR(anchor.y, 1.0f, 1e-4f);
    EXPECT_NEAR(anchor.z, 5.0f, 1e-4f);

    EXPECT_EQ(gate->joints[1], nullptr);
    EXPECT_TRUE(logged(" Both actors in joint [bolt] cant be STATIC"));
    EXPECT_EQ(gate->joints[2], nullptr);
    EXPECT_TRUE(logged(" Invalid joint actor[1] [latch] index = 3"));
}

TEST_F(PhysicsWorldTest, MarkingIntoAUnitGridBlocksTheCellsUnderTheCrate) {
    FlatGridCells grid;
    DynamicArray<uint32_t> blocked;
    // The hero's controller marks nothing and says so; the others mark what locks the grid.
    EXPECT_FALSE(scene->rasterize_into_grid(grid, blocked, nullptr));
    std::vector<uint32_t> cells(blocked.begin(), blocked.end());
    std::sort(cells.begin(), cells.end());
    // Under the crate and under the gate's leaf: loose bodies lock the grid,
    // the floor and the gate's posts do not.
    std::vector<uint32_t> under = {FlatGridCells::cell_at(2, -1), FlatGridCells::cell_at(2, 0),
                                   FlatGridCells::cell_at(3, -1), FlatGridCells::cell_at(3, 0),
                                   FlatGridCells::cell_at(-1, 4), FlatGridCells::cell_at(-1, 5),
                                   FlatGridCells::cell_at(0, 4),  FlatGridCells::cell_at(0, 5)};
    std::sort(under.begin(), under.end());
    EXPECT_EQ(cells, under);
}

size_t count_starting(const Texts& texts, const std::string& start) {
    size_t count = 0;
    for (const std::string& text : texts) count += text.compare(0, start.size(), start) == 0 ? 1 : 0;
    return count;
}

TEST_F(PhysicsWorldTest, ASavedWorldComesBackBoundToItsObjects) {
    settle();
    const Vector3 hero_before = hero_at();
    const phys::Vec3 crate_before = crate_actor().get_global_position();
    const phys::Vec3 anchor_before = gate->joints[0]->get_global_anchor();
    // A shape that lost its leave flag, and a body that belongs to nobody.
    door_trigger->actor()->get_shapes()[0]->set_flag(phys::NX_TRIGGER_ON_LEAVE, false);
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3{0.2f, 0.2f, 0.2f};
    phys::ActorDesc stray;
    stray.add_shape(box);
    stray.global_pose.t = phys::Vec3{0, 0.2f, -4};
    ASSERT_NE(scene->sdk_scene()->create_actor(stray), nullptr);
    const uint32_t actors_before = actor_count();

    // The world as a saved game holds it: the physics section and each object's record.
    std::vector<GameObject*> objects = {scene.get()};
    for (uint32_t handle : scene->models()) objects.push_back(object_from_handle(ObjectHandle(handle)));
    for (uint32_t handle : scene->triggers()) objects.push_back(object_from_handle(ObjectHandle(handle)));
    std::map<GameObject*, std::string> records;
    for (GameObject* object : objects) {
        ASSERT_NE(object, nullptr);
        MemoryStream record;
        ASSERT_GT(object->save(record), 0) << object->get_name();
        records[object] = stream_text(record);
    }
    MemoryStream section;
    ASSERT_GT(engine.save(section), 4);

    ASSERT_TRUE(engine.release());
    const size_t lines_before = log.texts().size();
    for (GameObject* object : objects) {
        MemoryStream record;
        record.write(records[object].data(), static_cast<int32_t>(records[object].size()));
        record.set_position(0);
        ASSERT_EQ(object->load(record), static_cast<int32_t>(records[object].size())) << object->get_name();
    }
    section.set_position(0);
    ASSERT_GT(engine.load(section), 4);
    const Texts all_lines = log.texts();
    const Texts restore_lines(all_lines.begin() + static_cast<std::ptrdiff_t>(lines_before), all_lines.end());

    ASSERT_NE(scene->sdk_scene(), nullptr);
    // The stray body is dropped; the hero's controller is built once again.
    EXPECT_EQ(actor_count(), actors_before - 1);
    EXPECT_EQ(count_starting(restore_lines, "Create controller"), 1u);
    ASSERT_NE(body().controller(), nullptr);
    EXPECT_NEAR(hero_at().x, hero_before.x, 0.01f);
    EXPECT_NEAR(hero_at().y, hero_before.y, 0.01f);
    ASSERT_NE(crate->slots[0].actor(), nullptr);
    const phys::Vec3 crate_after = crate_actor().get_global_position();
    EXPECT_NEAR(crate_after.x, crate_before.x, 0.01f);
    EXPECT_NEAR(crate_after.y, crate_before.y, 0.01f);
    ASSERT_NE(gate->joints[0], nullptr);
    EXPECT_NEAR(gate->joints[0]->get_global_anchor().x, anchor_before.x, 0.01f);
    ASSERT_NE(door_trigger->actor(), nullptr);
    EXPECT_EQ(door_trigger->actor()->get_shapes()[0]->get_flags(), PhysicsTrigger::kShapeFlags);
    EXPECT_TRUE(logged("Physics trigger [door] shapes flags is invalid. Restore valid flags"));

    // And it still works: the hero walks through the door.
    ASSERT_TRUE(hero->set_pose(at(-9, 0, 0)));
    settle();
    for (int i = 0; i < 70; ++i) update({0.1f, 0, 0});
    EXPECT_EQ(sources.calls, (Texts{"enter hero door", "leave hero door"}));
}

TEST_F(PhysicsWorldTest, AWorldSavedRightAfterItsLoadIsTheSaveItCameFrom) {
    // As in a running game: the scene pushed, the hero standing.
    ASSERT_TRUE(scene->push());
    settle();
    // The crate still sliding: any step after the load would move it.
    crate_actor().set_linear_velocity(phys::Vec3{1.5f, 0, 0});
    step(0.02);
    std::vector<GameObject*> objects = {scene.get()};
    for (uint32_t handle : scene->models()) objects.push_back(object_from_handle(ObjectHandle(handle)));
    for (uint32_t handle : scene->triggers()) objects.push_back(object_from_handle(ObjectHandle(handle)));
    auto save_world = [&objects, this](std::map<GameObject*, std::string>& records, std::string& state) {
        for (GameObject* object : objects) {
            MemoryStream record;
            ASSERT_GT(object->save(record), 0) << object->get_name();
            records[object] = stream_text(record);
        }
        MemoryStream section;
        ASSERT_GT(engine.save(section), 4);
        state = stream_text(section);
    };
    std::map<GameObject*, std::string> records;
    std::string state;
    save_world(records, state);
    ASSERT_TRUE(body().has(PhysicsActor::kGrounded));

    // As a load begins: the running world goes.
    ASSERT_TRUE(scene->pop());
    ASSERT_TRUE(engine.release());
    for (GameObject* object : objects) {
        MemoryStream record;
        record.write(records[object].data(), static_cast<int32_t>(records[object].size()));
        record.set_position(0);
        ASSERT_EQ(object->load(record), static_cast<int32_t>(records[object].size())) << object->get_name();
    }
    MemoryStream section;
    section.write(state.data(), static_cast<int32_t>(state.size()));
    section.set_position(0);
    ASSERT_GT(engine.load(section), 4);
    // As a load ends: the scene pushed with its models and triggers.
    ASSERT_TRUE(scene->push());

    std::map<GameObject*, std::string> again;
    std::string state_again;
    save_world(again, state_again);
    EXPECT_TRUE(state_again == state) << "the physics state differs";
    for (GameObject* object : objects)
        EXPECT_TRUE(again[object] == records[object]) << object->get_name() << "'s record differs";

    // A scene pushed once more settles as ever: the crate slides on.
    ASSERT_TRUE(scene->pop());
    const phys::Vec3 before = crate_actor().get_global_position();
    ASSERT_TRUE(scene->push());
    EXPECT_GT(crate_actor().get_global_position().x, before.x);
}

}  // namespace

}  // namespace physics_world_test
