/*
 * Drives the PhysicsActor slots of a PhysicsModel in a small scene: moving bodies, refusing work
 * while the scene simulates, walking and dropping the character controller, and saving a slot. A
 * test describes its models with add_model, calls build() once and then make() for each instance;
 * a failure at any of these ends the test, since the rest needs the slots. For a controller,
 * pending_move carries the request into update_controller, which uses it up, and shoves received
 * during the move are left there for the next call. Log texts and recorded SDK calls serve as
 * evidence alongside the poses.
 */
#include "core/physics/physics_actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_controller.h"
#include "support/physics_role_fixture.h"

namespace phys = platform::phys;

namespace {

// A pose without rotation: three unit axes, then the position.
Matrix4x3 at(float x, float y, float z) {
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// Reads the SDK actor rather than the slot, so it shows whether a move really reached the body.
Vector3 position_of(const phys::Actor& actor) {
    const phys::Vec3 p = actor.get_global_pose().t;
    return {p.x, p.y, p.z};
}

class PhysicsActorTest : public PhysicsRoleTest {
protected:
    // A floor whose top is at 0 and the hero controller model.
    PhysicsModel* hero_on_floor(OwnerModel& owner, std::vector<PhysicsRigitFixture> extra = {}) {
        // The extra bodies join the floor in the one ground model, ahead of it. The list is taken
        // by value, so the caller's copy does not change.
        extra.push_back(role::floor());
        add_model("ground", writer_of(extra));
        add_model("hero", writer_of({role::controller("body")}));
        // Every failure comes back as null, which the tests assert on before they touch a slot.
        if (!build()) return nullptr;
        if (!make("ground")) return nullptr;
        PhysicsModel* hero = make("hero", &owner);
        // Starts from an empty request, so the first update does only what the test asks for.
        if (hero) hero->main_actor()->pending_move = {0, 0, 0};
        return hero;
    }

    // Where the last move left the controller (its filtered position follows at the fetch).
    Vector3 controller_at(PhysicsModel& hero) {
        const phys::ExtendedVec3& p = hero.main_actor()->controller()->get_position();
        return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    }
};

TEST_F(PhysicsActorTest, MoveToRefusesNanAndFarPosesWithoutAWord) {
    add_model("crate", writer_of({role::box("crate", 0.5f, 0.5f, 0.5f, 0, 0, 0, role::kStatic, 0, 0)}));
    ASSERT_TRUE(build());
    PhysicsModel* crate = make("crate", &owner_at("crate", 0, 0, 0));
    ASSERT_NE(crate, nullptr);
    PhysicsActor& slot = crate->slots[0];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4x3 nan_axis = at(1, 1, 1);
    // A single bad axis component with a valid position, which shows that the rotation is checked
    // as well.
    nan_axis.y_axis.x = nan;
    struct Case {
        const char* what;
        Matrix4x3 pose;
        bool moved;
    };
    // The limit is 1000 either way and is itself allowed: 1000.01 is refused, while 1000 and -1000
    // pass.
    const Case cases[] = {
        {"just above 1000", at(1000.01f, 0, 0), false},   {"just below -1000", at(0, 0, -1000.01f), false},
        {"nan position", at(0, nan, 0), false},           {"nan axis", nan_axis, false},
        {"at the limit", at(1000.0f, 0, -1000.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t lines = log.texts().size();
        // Back to the origin before each case, so that a refused pose must leave x at 0.
        ASSERT_TRUE(slot.move_to(at(0, 0, 0), *crate));
        EXPECT_EQ(slot.move_to(c.pose, *crate), c.moved);
        EXPECT_EQ(log.texts().size(), lines);
        EXPECT_EQ(position_of(*slot.actor()).x, c.moved ? c.pose.position.x : 0.0f);
    }
}

TEST_F(PhysicsActorTest, EverySdkCallIsRefusedWhileTheSceneSimulates) {
    OwnerModel& owner = owner_at("hero", 0, 1, 0);
    PhysicsModel* hero = hero_on_floor(owner);
    ASSERT_NE(hero, nullptr);
    PhysicsActor& slot = *hero->main_actor();
    // A copy to compare with after each call: a refusal may change neither the flags nor the
    // object.
    const PhysicsActor before = slot;
    Matrix4x3 pose;
    const CurrentTime time(0.02);
    struct Case {
        std::string line;
        std::function<bool()> call;
    };
    // The texts must match the log to the letter, including the double space in the last one.
    const std::vector<Case> cases = {
        {"PANIC: Try to create physics actor while physics in progress. use delayed actions instead",
         [&] { return slot.create(*hero, 0, false); }},
        {"PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead",
         [&] { return slot.move_to(at(1, 1, 1), *hero); }},
        {"PANIC: Try to get position physics actor while physics simulation in progress. use delayed actions "
         "instead",
         [&] { return slot.get_pose(*hero, pose); }},
        {"PANIC: Try to get controller physics actor while physics simulation in progress. use delayed actions "
         "instead",
         [&] { return slot.get_actor(*hero) != nullptr; }},
        {"PANIC: Try to release physics actor while physics simulation in progress. use delayed actions instead",
         [&] { return slot.release(*hero, 0); }},
        {"PANIC: Try to report scene changes for physics actor while physics simulation in progress. use "
         "delayed actions instead",
         [&] { return slot.report_scene_changed(*hero); }},
        {"PANIC: Try to update physics  physics actor controller while physics simulation in progress. use "
         "delayed actions instead",
         [&] {
             // A nonzero request, so the refusal cannot be mistaken for an update with nothing to
             // do.
             slot.pending_move = {1, 0, 0};
             return slot.update_controller(time, *hero);
         }},
    };
    // Set by hand; no simulation is running. The flag alone makes the calls refuse.
    scene->flags |= PhysicsScene::kSimulating;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(slot.flags, before.flags);
        EXPECT_EQ(slot.object, before.object);
    }
    // While the flag is up, releasing an actor is refused as well, so it has to be cleared before
    // the models can be taken down.
    scene->flags &= ~PhysicsScene::kSimulating;
    slot.pending_move = {0, 0, 0};
}

TEST_F(PhysicsActorTest, StaticRigitWithMassMovesAsAKinematicTarget) {
    add_model("rig", writer_of({role::bone_part("heavy", "hand", true, 2.0f),
                                role::bone_part("light", "hand", true, 0.0f)}));
    ASSERT_TRUE(build());
    PhysicsModel* rig = make("rig", &owner_at("rig", 0, 0, 0));
    ASSERT_NE(rig, nullptr);
    EXPECT_TRUE(rig->slots[0].has(PhysicsActor::kKinematicWithMass));
    EXPECT_FALSE(rig->slots[1].has(PhysicsActor::kKinematicWithMass));
    // Recording starts after the actors are made, so the lists below hold nothing but the two
    // moves.
    phys::ScopedCallLog calls;
    ASSERT_TRUE(rig->slots[0].move_to(at(3, 0, 0), *rig));
    ASSERT_TRUE(rig->slots[1].move_to(at(3, 0, 0), *rig));
    // The number by which the call log names an actor, needed to tell the two moves apart.
    const uint32_t heavy = PhysicsActor::link_value(*rig, 0);
    const uint32_t light = PhysicsActor::link_value(*rig, 1);
    // The part with mass is given a target to travel to in the next simulation step, whereas the
    // one without is placed at its new pose at once.
    EXPECT_EQ(phys::CallLog::instance().lines_of("move_global_pose"),
              std::vector<std::string>{"move_global_pose " + std::to_string(heavy) + " 3 0 0"});
    EXPECT_EQ(phys::CallLog::instance().lines_of("set_global_pose"),
              std::vector<std::string>{"set_global_pose " + std::to_string(light) + " 3 0 0"});
}

TEST_F(PhysicsActorTest, FallingControllerMovesAtMostFivePerUpdateAndLandsGrounded) {
    OwnerModel& owner = owner_at("hero", 0, 20, 0);
    PhysicsModel* hero = hero_on_floor(owner);
    ASSERT_NE(hero, nullptr);
    PhysicsActor& slot = *hero->main_actor();
    // At 9.81 per second, two seconds ask for a fall of 19.62, far above the cap of 5, so the cap
    // is what decides each step.
    const CurrentTime long_frame(2.0);
    float previous = controller_at(*hero).y;
    int updates = 0;
    // The bound of 20 ends the loop if the controller never lands; the check after it then fails.
    while (!slot.has(PhysicsActor::kGrounded) && updates < 20) {
        ASSERT_TRUE(slot.update_controller(long_frame, *hero));
        const float now = controller_at(*hero).y;
        EXPECT_LE(previous - now, 5.0f + 1e-3f);
        previous = now;
        ++updates;
    }
    EXPECT_TRUE(slot.has(PhysicsActor::kGrounded));
    // A drop of about 19 in steps of at most 5 takes no fewer than 4 updates.
    EXPECT_GE(updates, 4);
    // Standing on the floor: the capsule's foot at about 0.
    EXPECT_NEAR(previous, 0.8f, 0.1f);
}

TEST_F(PhysicsActorTest, HoldKeepsGravityOffUntilAHorizontalMoveAboveOneHundredth) {
    OwnerModel& owner = owner_at("hero", 0, 5, 0);
    PhysicsModel* hero = hero_on_floor(owner);
    ASSERT_NE(hero, nullptr);
    PhysicsActor& slot = *hero->main_actor();
    const CurrentTime frame(0.1);
    struct Case {
        Vector3 request;
        bool held;
    };
    // A purely vertical request keeps the hold, and so does (0.005, 0.005), whose horizontal
    // length is about 0.007. The last one, at 0.02, exceeds 0.01 and ends it.
    const Case cases[] = {
        {{0, 0.5f, 0}, true},
        {{0.005f, 0, 0.005f}, true},
        {{0, 0, 0.02f}, false},
    };
    // Set once before the loop, so the order of the cases matters: the one that ends the hold has
    // to come last.
    hero->flags |= PhysicsModel::kHold;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.z);
        const Vector3 before = controller_at(*hero);
        slot.pending_move = c.request;
        ASSERT_TRUE(slot.update_controller(frame, *hero));
        EXPECT_EQ((hero->flags & PhysicsModel::kHold) != 0, c.held);
        // 9.81 times the frame of 0.1 seconds. The first case therefore rises by its full 0.5 and
        // the last sinks by 0.981.
        const float fall = c.held ? 0.0f : 0.981f;
        EXPECT_NEAR(controller_at(*hero).y - before.y, c.request.y - fall, 0.01f);
    }
}

TEST_F(PhysicsActorTest, OnlyTheMainCharacterMeetsTheInvisibleGroups) {
    OwnerModel& main = owner_at("main", 0, 0, 0);
    main.flags |= Model::kMainCharacter;
    OwnerModel& npc = owner_at("npc", 0, 0, 10);
    // Invisible walls across both paths.
    PhysicsModel* hero =
        hero_on_floor(main, {role::box("wall", 0.5f, 2, 20, 2.5f, 2, 0, role::kStatic, 1, 0)});
    ASSERT_NE(hero, nullptr);
    // A second instance of the model that hero_on_floor registered; only its owner's flags set it
    // apart from the first.
    PhysicsModel* other = make("hero", &npc);
    ASSERT_NE(other, nullptr);
    for (PhysicsModel* walker : {hero, other}) {
        walker->main_actor()->pending_move = {4, 0, 0};
        // A frame of zero length adds no gravity, so the request of 4 along x is the whole move.
        // The main character is stopped short of 2 by the wall, while the other one covers the
        // full distance.
        ASSERT_TRUE(walker->main_actor()->update_controller(CurrentTime(0.0), *walker));
    }
    EXPECT_LT(controller_at(*hero).x, 2.0f);
    EXPECT_NEAR(controller_at(*other).x, 4.0f, 0.05f);
}

TEST_F(PhysicsActorTest, EnablingThatFailsStillMarksCreatedAndDisablingReportsNoActor) {
    add_model("pair", writer_of({role::box("a", 0.1f, 0.1f, 0.1f), role::box("b", 0.1f, 0.1f, 0.1f, 1)}));
    ASSERT_TRUE(build());
    PhysicsModel* pair = make("pair", &owner_at("pair", 0, 0, 0));
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(pair->set_visible("b", false));
    // Kept so that the handle can be put back at the end; the empty one in between is what makes
    // creating the actor fail.
    const ObjectHandle physics = pair->physics_scene;
    pair->physics_scene = ObjectHandle();
    EXPECT_TRUE(pair->set_visible("b", true));
    EXPECT_TRUE(logged("Can't create physics actor: Model physics scene not initialized"));
    // The mark records that the slot was switched on, not that an actor exists, so it can be set
    // while the object is null.
    EXPECT_TRUE(pair->slots[1].created());
    EXPECT_EQ(pair->slots[1].object, nullptr);
    // Finds no actor to release and logs that, yet still takes the mark away.
    EXPECT_TRUE(pair->set_visible("b", false));
    EXPECT_TRUE(logged(" Can't release physics actor: Actor ptr=NULL"));
    EXPECT_FALSE(pair->slots[1].created());
    pair->physics_scene = physics;
}

TEST_F(PhysicsActorTest, GridLockFollowsTheBodyUnlessTheRigitOverwritesIt) {
    add_model("mix",
              writer_of({role::box("crate", 0.1f, 0.1f, 0.1f),
                         role::box("post", 0.1f, 0.1f, 0.1f, 1, 0, 0, role::kStatic, 0, 0),
                         role::box("ghost", 0.1f, 0.1f, 0.1f, 2, 0, 0, role::kOverwritePathfind),
                         role::box("fence", 0.1f, 0.1f, 0.1f, 3, 0, 0,
                                   role::kStatic | role::kOverwritePathfind | role::kLockPathfind, 0, 0)}));
    ASSERT_TRUE(build());
    PhysicsModel* mix = make("mix");
    ASSERT_NE(mix, nullptr);
    // A dynamic body locks the grid and a static one does not. With the overwrite flag the lock
    // flag decides instead: the dynamic ghost lacks it and stays open, the static fence has it and
    // locks.
    const bool locks[] = {true, false, false, true};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(mix->slots[i].has(PhysicsActor::kLocksGrid), locks[i]) << i;
}

TEST_F(PhysicsActorTest, SavedControllerSlotCarriesItsPosition) {
    // Three different coordinates, so that swapped components would show up.
    OwnerModel& owner = owner_at("hero", 1, 2, 3);
    PhysicsModel* hero = hero_on_floor(owner);
    ASSERT_NE(hero, nullptr);
    PhysicsActor& slot = *hero->main_actor();
    const Vector3 position = controller_at(*hero);
    MemoryStream stream;
    ASSERT_EQ(slot.save(stream), PhysicsActor::kSavedSize);
    const std::string bytes = stream_text(stream);
    uint32_t flags = 0;
    float pose[12];
    // The slot begins with 4 bytes of flags followed by twelve floats. Copying avoids reading
    // numbers from a text buffer that may not be aligned for them.
    std::memcpy(&flags, bytes.data(), 4);
    std::memcpy(pose, bytes.data() + 4, sizeof(pose));
    EXPECT_EQ(flags, slot.flags);
    // Elements 0, 4 and 8 are the diagonal of the three axes, here an unrotated pose; 9 to 11 are
    // the position.
    EXPECT_EQ(pose[0], 1.0f);
    EXPECT_EQ(pose[4], 1.0f);
    EXPECT_EQ(pose[8], 1.0f);
    EXPECT_NEAR(pose[9], position.x, 1e-5f);
    EXPECT_NEAR(pose[10], position.y, 1e-5f);
    EXPECT_NEAR(pose[11], position.z, 1e-5f);
}

}  // namespace

namespace {

// A moving platform that the controller runs into shoves it through the hit
// report while it moves; the shove waits for the next update.
TEST_F(PhysicsActorTest, ShoveAddedWhileMovingActsAtTheNextUpdate) {
    add_model(
        "lift",
        writer_of({role::box("deck", 0.5f, 1, 2, 0, 0, 0, role::kStatic | role::kModelLink, 4, 20.0f)}));
    OwnerModel& owner = owner_at("hero", 0, 0, 0);
    PhysicsModel* hero = hero_on_floor(owner);
    ASSERT_NE(hero, nullptr);
    PhysicsModel* lift = make("lift", &owner_at("lift", 1.5f, 1, 0));
    ASSERT_NE(lift, nullptr);
    PhysicsActor& deck = lift->slots[0];
    // The mass of 20 matters: only with it does move_to set a target that the deck travels
    // towards, instead of placing it there at once.
    ASSERT_TRUE(deck.has(PhysicsActor::kKinematicWithMass));
    PhysicsActor& slot = *hero->main_actor();
    ASSERT_TRUE(slot.update_controller(CurrentTime(0.0), *hero));
    // The platform on its way towards the hero.
    ASSERT_TRUE(deck.move_to(at(1.45f, 1, 0), *lift));
    // The target takes effect only when the scene steps, which leaves the deck awake and moving
    // for the collision.
    step();
    ASSERT_FALSE(deck.actor()->is_sleeping());
    // Towards positive x, straight into the deck that is coming the other way.
    slot.pending_move = {2, 0, 0};
    ASSERT_TRUE(slot.update_controller(CurrentTime(0.0), *hero));
    // The request of 2 has been used up, so what is left is the shove: negative, away from the
    // deck, and waiting for the next update.
    EXPECT_LT(slot.pending_move.x, 0.0f);
}

}  // namespace
