/*
 * Drives CharacterAnimator through whole walks, frame by frame, and checks the states entered, the
 * final pose, script events, input blocking and saved records. The fixture installs recording
 * doubles and a small path grid, then links a Character to the model. A walk typically starts with
 * walk_to, which issues a go command and swaps in a ScriptedTarget, and advances with frame or
 * run_until, which supply root motion around the animator's update. The log, the script queue and
 * the recorded input calls collect until fresh_walker starts them anew.
 */
#include "core/character/character_animator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/animation/anim_ctrl.h"
#include "core/character/character.h"
#include "core/character/character_services.h"
#include "core/character/character_settings.h"
#include "core/character/controller_target.h"
#include "core/character/grid_object.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/teleport_points.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_action_items.h"
#include "core/model/model_commands.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_engine.h"
#include "core/script/script_event.h"
#include "core/script/script_system.h"
#include "grid_package/grid_package.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;
using State = CharacterAnimator::State;

// The x axis carries the direction of travel, the one frame() moves the model along. The forward
// vector has to be of unit length and level, or the three axes would not be perpendicular unit
// vectors.
Matrix4x3 pose_facing(const Vector3& position, const Vector3& forward) {
    const Vector3 up = {0, 1, 0};
    return Matrix4x3{forward, up, vec3_cross(forward, up), position};
}

// Height is left out, so the tolerances in the tests limit the error on the ground plane alone.
float flat_distance(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Keeps the calls in order, so a test can tell a block followed by a release, {true, false}, from
// a release that came twice.
class RecordingCharacterServices : public CharacterServices {
public:
    void set_block_control(bool block) override { blocks.push_back(block); }
    std::vector<bool> blocks;
};

// The model is a character; the direct lookup of a waypoint is what playing
// a model waypoint's sequence does first.
class RecordingCommandServices : public ModelCommandServices {
public:
    int32_t controller_kind(ModelController& /*controller*/) override { return kControllerCharacter; }
    // No waypoint is handed back, so the recorded name is the trace by which a test sees that the
    // sequence was asked for.
    X4Pose* find_waypoint_by_name(Model& /*model*/, const char* name) override {
        looked_up.push_back(name);
        return nullptr;
    }
    Texts looked_up;
};

// A target answering one aim, then none; pending until it answered.
class ScriptedTarget : public ControllerTarget {
public:
    int32_t save(DataStream& /*stream*/) override { return 0; }
    int32_t load(DataStream& /*stream*/) override { return 0; }
    bool compute_aim(const CurrentTime& /*time*/, Matrix4x3& out, const Matrix4x3& /*model_pose*/,
                     const Matrix4x3& /*path_end*/, bool /*recompute*/) override {
        // The aim is handed out once: due drops so later calls return false, and pending drops
        // with it so that is_pending agrees. A test that clears both beforehand gets a target that
        // never gives an aim here.
        if (!due) return false;
        due = false;
        pending = false;
        out = aim;
        return true;
    }
    const char* get_name() override { return name.c_str(); }
    const char* get_display_name() override { return name.c_str(); }
    int32_t get_action() override { return action; }
    int32_t get_type() override { return type; }
    // Replaces only the x axis of the path's end pose and leaves its position and other axes as
    // the animator passed them. The request is used up by the call, so one turn follows from
    // setting face once.
    bool face_target(Matrix4x3& path_end, const Matrix4x3& /*model_pose*/, bool /*force*/) override {
        if (!face) return false;
        face = false;
        path_end.x_axis = facing;
        return true;
    }
    bool is_pending() override { return pending; }
    bool build_path(DynamicArray<Vector3>& points, const Matrix4x3& /*model_pose*/, const Vector3& /*unused*/,
                    Matrix4x3& out, int32_t /*point_count*/, int32_t /*point_index*/) override {
        // An empty segment means there is no path to give. A filled one is appended to the
        // caller's points and then cleared, so the next call returns false; the aim goes out with
        // it as the end pose.
        if (segment.empty()) return false;
        for (const Vector3& point : segment) points.append(point);
        segment.clear();
        out = aim;
        return true;
    }

    Matrix4x3 aim = {};
    // A path handed over once, as a trajectory hands its segments.
    std::vector<Vector3> segment;
    // Tests change these fields through the reference walk_to returns, before the first frame, to
    // choose which of the target's answers the walk gets.
    bool due = true;
    bool pending = true;
    int32_t action = 0;
    // Asks once to face this direction.
    bool face = false;
    Vector3 facing = {0, 0, 1};
    int32_t type = kTypeWaypoint;
    std::string name = "wp1";
};

// The walkers' grids on the scene's own path grid record.
class WalkerGrids : public SceneServices {
public:
    // A scene without a path grid record gets no grid. The abandoned walk in "cellar" depends on
    // this, as SetUp adds grid data for "hall" alone.
    GameObject* new_grid(Scene& scene, const char* name) override {
        PathGridRecord* record = PathGridDataManager::instance()->get_grid(scene.get_name(), false);
        return record ? create_grid_object(*record, &scene, name, false) : nullptr;
    }
    void* path_grid_record(const char* scene, bool /*reload*/) override {
        return PathGridDataManager::instance()->get_grid(scene, false);
    }
    // Every position is walkable ground; the probes are kept.
    bool probe_ground_point(void* /*grid_record*/, Vector3& position) override {
        probed.push_back(position);
        return true;
    }
    std::vector<Vector3> probed;
};

class GroundBelow : public ModelActionServices {
public:
    // The answer is the ray's own length, capped at 100: a length of 30 gives 30 and one of 250
    // gives 100, wherever the ray starts or points.
    float raycast(const Vector3&, const Vector3&, float length, uint32_t) override {
        return length < 100.0f ? length : 100.0f;
    }
};

class HeroModel : public Model {
public:
    // Keeps a plain pointer to the scene, so the scene must outlive the model. The main character
    // flag is needed for the input checks, because a walk blocks the input for the main character
    // only. The name "hero" reappears in log lines, event texts and the name of the walk's grid.
    explicit HeroModel(Scene& owner) : Model("hero") {
        scene = &owner;
        flags |= kMainCharacter;
    }
};

// The main character "hero" in the scene "hall", whose path grid is 20 by 3
// cells of 1 unit from the origin along x and z, floor at 0. Frames move the
// model as the root motion of its walk would: forward at 1.5 units a second
// while the control plays walking, and by the animator's own displacement.
class CharacterAnimatorTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        install_path_grid_services();
        read_pathfind_settings();
        // Twenty characters in each of three equal rows give the 20 by 3 cells, all of the same
        // kind, so no cell differs from another.
        const std::string row(20, '.');
        add(".grid", "grid_hall", grid_file_bytes(grid_from_map({row, row, row})));
        ASSERT_TRUE(build());
        // The state changes reach the log only while this flag is set, and entered_states() reads
        // them from there. The old flags are kept because they are shared beyond this fixture and
        // go back in TearDown.
        saved_flags_ = debug_flags();
        debug_flags() |= kDebugCharacterAnimatorLog;
        hero.world_matrix = pose_facing({1.5f, 0, 1.5f}, {1, 0, 0});
        character = std::make_unique<Character>(hero);
        // The model only borrows the character; the fixture's unique_ptr owns it. The link has to
        // be renewed whenever the character is replaced.
        hero.controller = character.get();
    }
    void TearDown() override {
        // The model's pointer is cleared before the character is destroyed, so the model never
        // refers to a dead controller. The services are members of the fixture and still exist at
        // this point.
        hero.controller = nullptr;
        character.reset();
        debug_flags() = saved_flags_;
    }

    // Fetched anew on each call because fresh_walker() replaces the character; a reference kept
    // across that call would dangle.
    CharacterAnimator& animator() { return character->animator(); }

    // A new character on the model back at its start; the log, the input
    // calls and the events so far are forgotten.
    void fresh_walker() {
        // The old character is unlinked and destroyed before the model is moved back, so the new
        // one is built on a model that already stands at the start pose.
        hero.controller = nullptr;
        character.reset();
        hero.world_matrix = pose_facing({1.5f, 0, 1.5f}, {1, 0, 0});
        character = std::make_unique<Character>(hero);
        hero.controller = character.get();
        log.logger().clear();
        services.blocks.clear();
        // The script queue itself is not emptied. Its present length becomes the index from which
        // queued() starts reading, so events of earlier table cases stay out of the next
        // comparison.
        events_seen_ = scripts.engine().queue().count();
    }

    // A go to "wp1" whose target is then replaced by one answering the aim.
    ScriptedTarget& walk_to(const Matrix4x3& aim, int32_t action = 0) {
        auto made = std::make_unique<ScriptedTarget>();
        made->aim = aim;
        made->action = action;
        // The reference is taken before the move, after which the unique_ptr is empty. The
        // animator owns the target from then on, so the reference is good only until the animator
        // drops or replaces it.
        ScriptedTarget& target = *made;
        // The command has to come first, since go() makes a target of its own; a scripted one put
        // in earlier would be lost to it.
        EXPECT_TRUE(animator().go(CharacterAnimator::kGoWaypoint, "wp1", 0, 0, false));
        animator().replace_target(std::move(made));
        return target;
    }

    void frame(double dt = 0.02) {
        MovementEncoder& encoder = character->encoder();
        const int32_t movement = animator().control().movement;
        // Root motion exists only while the control is switched on and plays a walk or a run. Both
        // move at the same 1.5 units a second, so a default frame of 0.02 covers 0.03 units and
        // one of 0.2 covers 0.3.
        const bool walking = (animator().control().flags & AnimCtrl::kEnabled) &&
                             (movement == AC_MOVEMENT::walk || movement == AC_MOVEMENT::run);
        // The displacement is set before the update and read after it, so what the animator writes
        // in between is what moves the model. Outside a walk it starts at zero, and no root motion
        // is left over from the frame before.
        encoder.displacement =
            walking ? vec3_scaled(hero.world_matrix.x_axis, static_cast<float>(1.5 * dt)) : Vector3{0, 0, 0};
        encoder.pending = walking ? 1 : 0;
        // A failed assertion here leaves only frame(), not the test that called it, so loops in
        // the callers go on.
        ASSERT_TRUE(animator().update(CurrentTime(dt)));
        // A frame without walking can still move the model if the update marked a displacement as
        // pending; the slide onto the aim relies on that. The height is pinned to the floor at 0.
        if (encoder.pending || walking) {
            Vector3 moved = vec3_add(hero.world_matrix.position, encoder.displacement);
            moved.y = 0;
            hero.world_matrix.position = moved;
        }
    }
    // Frames until the state is reached; false after the limit.
    bool run_until(int32_t state, int32_t limit = 2000, double dt = 0.02) {
        // The state is tested before each frame, so no frame runs if it is already reached, and
        // the run stops in the first frame that ends in it. The default limit stands for 40
        // seconds, enough for about 60 units of walking.
        for (int32_t i = 0; i < limit && animator().state() != state; ++i) frame(dt);
        return animator().state() == state;
    }

    // The states the log shows the walk entering, in order.
    Texts entered_states() const {
        Texts states;
        const std::string prefix = "Character [hero] animator :  (";
        for (const std::string& line : log.texts()) {
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            // The arrow is four characters long, and the last character of the line is the closing
            // parenthesis. From "(Walk far)->(Walk near)" this cuts "Walk near"; a state without a
            // name gives an empty string. It needs log lines with the prefix to keep this shape.
            const size_t arrow = line.find(")->(");
            states.push_back(line.substr(arrow + 4, line.size() - arrow - 5));
        }
        return states;
    }
    // Joins the label of each event with its call text, as in "CharacterAnimator.onBeforeFinish:
    // near('hero');", which is the form the expected lists are written in.
    Texts queued() {
        Texts texts;
        const ScriptEventQueue queue = scripts.engine().queue();
        for (int32_t i = events_seen_; i < queue.count(); ++i)
            texts.push_back(queue[i].label.str() + ": " + queue[i].text_form());
        return texts;
    }

    // Members are destroyed in reverse order, so each ScopedInstance goes before the object it
    // points to, and the character, the model and the scene go before any of the services. Keep
    // that order when adding a member.
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    RecordingCharacterServices services;
    ScopedInstance<CharacterServices> installed_services{&services};
    RecordingCommandServices commands;
    ScopedInstance<ModelCommandServices> installed_commands{&commands};
    PathGridDataManager grids;
    ScopedInstance<PathGridDataManager> installed_grids{&grids};
    WalkerGrids walker_grids;
    ScopedInstance<SceneServices> installed_walker_grids{&walker_grids};
    GroundBelow ground;
    ScopedInstance<ModelActionServices> installed_ground{&ground};
    Scene hall{"hall"};
    HeroModel hero{hall};
    std::unique_ptr<Character> character;

private:
    // Being a member, it is constructed before SetUp runs and destroyed after TearDown, so its
    // lifetime spans the call to install_path_grid_services().
    ScopedInstance<GridDataServices> restored_{nullptr};
    uint32_t saved_flags_ = 0;
    int32_t events_seen_ = 0;
};

// The control exists before any command is given, but it is switched off, which is why frame()
// supplies no root motion until a walk turns it on.
TEST_F(CharacterAnimatorTest, StartsDisabledWithItsControlMadeForTheModelAndSwitchedOff) {
    EXPECT_EQ(animator().state(), State::kStateDisabled);
    EXPECT_EQ(animator().target(), nullptr);
    EXPECT_EQ(animator().grid(), nullptr);
    EXPECT_EQ(animator().control().owner, &hero);
    EXPECT_EQ(animator().control().flags & AnimCtrl::kEnabled, 0u);
}

// A request is not always the state that results. Begin walking turns a near walk back into a far
// one but does not interrupt the first rotation; facing a target and free movement are refused in
// the middle of a walk; asking for the final rotation while far away leads to the reached aim.
TEST_F(CharacterAnimatorTest, StateRequestsFollowTheirRules) {
    struct Case {
        int32_t from;
        int32_t request;
        int32_t expected;
    };
    const Case cases[] = {
        {State::kStateWalkNear, State::kStateBeginWalking, State::kStateWalkFar},
        {State::kStateWalkFar, State::kStateBeginWalking, State::kStateWalkFar},
        {State::kStateRotateToAim, State::kStateBeginWalking, State::kStateRotateToAim},
        {State::kStateSkipWalking, State::kStateBeginWalking, State::kStateBeginWalking},
        {State::kStateWalkFar, State::kStateFaceTarget, State::kStateWalkFar},
        {State::kStateSkipWalking, State::kStateFaceTarget, State::kStateFacingTarget},
        {State::kStateWalkFar, State::kStateRotateFaceAim, State::kStateAimReached},
        {State::kStateWalkFar, State::kStateFreeMove, State::kStateWalkFar},
        {State::kStateSkipWalking, State::kStateFreeMove, State::kStateFreeMove},
        {State::kStateDisabled, State::kStateFreeMove, State::kStateFreeMove},
        {State::kStateFreeMove, State::kStateWalkFar, State::kStateWalkFar},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset animator, because the state left by the case before could
        // redirect the request for c.from. The assertion after it makes sure the starting state
        // was really entered before the request is judged.
        animator().reset();
        animator().set_state(c.from);
        ASSERT_EQ(animator().state(), c.from) << c.from << " -> " << c.request;
        animator().set_state(c.request);
        EXPECT_EQ(animator().state(), c.expected) << c.from << " -> " << c.request;
    }
}

TEST_F(CharacterAnimatorTest, TheStatesAreLoggedByNameAndTheFacingOnesWithoutOne) {
    animator().set_state(State::kStateSkipWalking);
    // This request ends in the facing state, which has no name in the log. It therefore shows up
    // as "()", first as the state entered and then as the state left.
    animator().set_state(State::kStateFaceTarget);
    animator().set_state(State::kStateWalkFar);
    EXPECT_TRUE(log.contains("Character [hero] animator :  (Skip walking)->()"));
    EXPECT_TRUE(log.contains("Character [hero] animator :  ()->(Walk far)"));

    log.logger().clear();
    // With the flag off, a real change of state must leave no line. The log was cleared just
    // before, so the earlier changes cannot hide a mistake.
    debug_flags() &= ~kDebugCharacterAnimatorLog;
    animator().set_state(State::kStateWalkNear);
    EXPECT_TRUE(entered_states().empty());
}

TEST_F(CharacterAnimatorTest, TheRequestOfTheCurrentStateIsSilentAndKeepsTheTime) {
    walk_to(pose_facing({18.5f, 0, 1.5f}, {1, 0, 0}));
    ASSERT_TRUE(run_until(State::kStateWalkFar));
    // Two frames in the state bring its time above zero; otherwise a restarted clock would look
    // the same as one that was kept.
    frame();
    frame();
    const double time = animator().time_in_state();
    ASSERT_GT(time, 0.0);
    log.logger().clear();
    animator().set_state(State::kStateWalkFar);
    // From a far walk, this request leads to the far walk again, so it counts as a request for the
    // current state although it names another one.
    animator().set_state(State::kStateBeginWalking);
    EXPECT_EQ(animator().time_in_state(), time);
    EXPECT_TRUE(entered_states().empty());
}

TEST_F(CharacterAnimatorTest, TheCloseSlideEndsOnTheAimWhenTheBodyBlendHasRun) {
    // Root motion carries the walker into the close range; the slide then takes
    // as long as the body slot's blend, also in frames longer than a slide step.
    for (const double dt : {1.0 / 128, 0.2}) {
        SCOPED_TRACE(dt);
        fresh_walker();
        walk_to(pose_facing({2.5f, 0, 1.5f}, {1, 0, 0}));
        int32_t close_frames = 0;
        for (int32_t i = 0; i < 1000 && animator().state() != State::kStateAimReached; ++i) {
            // The blend is put back to 0.5 seconds before every frame, so the time the slide is
            // measured against does not depend on what the update does to the slot.
            animator().control().slot_blend[AnimCtrl::kBodySlot] = 0.5f;
            frame(dt);
            if (animator().state() == State::kStateWalkClose) ++close_frames;
        }
        ASSERT_EQ(animator().state(), State::kStateAimReached);
        // At 1/128 of a second this asks for at least 64 frames of sliding, and at 0.2 for at
        // least 3, because two would cover only 0.4 seconds.
        EXPECT_GE(close_frames * dt, 0.5);
        EXPECT_LT(flat_distance(hero.world_matrix.position, {2.5f, 0, 1.5f}), 0.01f);
    }
}

TEST_F(CharacterAnimatorTest, TheWaypointSequenceActionPlaysItAndWaits) {
    ScriptedTarget& target =
        walk_to(pose_facing({1.55f, 0, 1.5f}, {1, 0, 0}), ControllerTarget::kActionWaypointSequence);
    // The name is changed after the command was given as "wp1", so finding "wp9" in the lookup
    // shows that the action asks the target for its name when it runs.
    target.name = "wp9";
    // The aim is 0.05 units from the start, so ten frames are plenty. The wait lasts until the
    // next update, which is why the state is caught here and has moved on one frame later.
    ASSERT_TRUE(run_until(State::kStateWaitCommand, 10));
    EXPECT_EQ(commands.looked_up, Texts{"wp9"});
    frame();
    EXPECT_EQ(animator().state(), State::kStateSkipWalking);
}

TEST_F(CharacterAnimatorTest, AWalkAlongTheGridEndsOnTheAimWithItsEventsAndInputGivenBack) {
    struct Case {
        const char* what;
        bool handlers;
        Texts events;
    };
    const Case cases[] = {
        {"without handlers", false, {}},
        {"with handlers",
         true,
         {"CharacterAnimator.onBeforeFinish: near('hero');",
          "CharacterAnimator.onFinished: done('onMoveDone', 'hero', 'wp1');"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_walker();
        if (c.handlers) {
            // The handlers are set under onMoveDone and onBeforeMoveDone, while the queue labels
            // them onFinished and onBeforeFinish. Only the move done handler gets the event, model
            // and target names as arguments.
            ASSERT_TRUE(character->set_event("onMoveDone", "done"));
            ASSERT_TRUE(character->set_event("onBeforeMoveDone", "near"));
        }
        // The aim lies about 14 units away and faces along z, whereas the walker starts out facing
        // along x. The walk so has to cross the grid and also make a final quarter turn; at 1.5
        // units a second it takes some 470 frames.
        const Matrix4x3 aim = pose_facing({15.5f, 0, 2.5f}, {0, 0, 1});
        walk_to(aim);
        ASSERT_TRUE(run_until(State::kStateSkipWalking));
        EXPECT_EQ(animator().grid(), nullptr);
        // One more frame after the end shows that the finished walk stays finished: it must not
        // enter another state, queue an event again or release the input twice.
        frame();
        EXPECT_EQ(entered_states(),
                  (Texts{"Begin walking", "Rotate 2 aim", "Walk far", "Walk near", "Walk close",
                         "Aim position reached", "Rotate dest direction", "Execute action",
                         "update Orientation", "Wait command", "Skip walking"}));
        EXPECT_LT(flat_distance(hero.world_matrix.position, aim.position), 0.15f);
        EXPECT_NEAR(hero.world_matrix.x_axis.z, 1.0f, 0.01f);
        EXPECT_EQ(queued(), c.events);
        EXPECT_EQ(services.blocks, (std::vector<bool>{true, false}));
        EXPECT_EQ(animator().state(), State::kStateSkipWalking);
        EXPECT_EQ(animator().control().movement, AC_MOVEMENT::idle);
    }
}

// The grid covers x from 0 to 20, so the aim at 32.5 cannot be reached through cells and the path
// is a straight line. Those 31 units take about 1,030 frames, still inside the default limit.
TEST_F(CharacterAnimatorTest, AWalkEndsOnItsAimWhetherTheGridTheLineOrTheTargetGaveThePath) {
    struct Case {
        const char* what;
        Vector3 aim;
        bool aim_from_target;
        std::vector<Vector3> segment;
    };
    const Case cases[] = {
        {"a path through the grid", {12.5f, 0, 0.5f}, true, {}},
        {"a straight line to an aim far off the grid", {32.5f, 0, 1.5f}, true, {}},
        {"a segment the target built",
         {6.5f, 0, 2.5f},
         false,
         {{1.5f, 0, 1.5f}, {4.5f, 0, 1.5f}, {6.5f, 0, 2.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_walker();
        ScriptedTarget& target = walk_to(pose_facing(c.aim, {1, 0, 0}));
        // Clearing both fields for the third case makes compute_aim return false, so the path can
        // only come from build_path. This must happen before the first frame, while the target has
        // not been asked yet.
        target.due = c.aim_from_target;
        target.pending = c.aim_from_target;
        target.segment = c.segment;
        ASSERT_TRUE(run_until(State::kStateSkipWalking));
        EXPECT_LT(flat_distance(hero.world_matrix.position, c.aim), 0.15f);
        EXPECT_NE(std::find(entered_states().begin(), entered_states().end(), "Walk close"),
                  entered_states().end());
    }
}

TEST_F(CharacterAnimatorTest, AnAimWithinSkipDistanceIsReachedAtOnceWithOneBeforeFinishEvent) {
    ASSERT_TRUE(character->set_event("onBeforeMoveDone", "near"));
    walk_to(pose_facing({1.6f, 0, 1.5f}, {1, 0, 0}));
    frame();
    // A second frame gives the event a chance to be queued again; the list compared below has it
    // once.
    frame();
    const Texts states = entered_states();
    ASSERT_GE(states.size(), 3u);
    // Index 0 is the begin walking state that go() enters. Finding the reached aim right behind it
    // shows that neither a rotation nor a walking state came between.
    EXPECT_EQ(states[1], "Aim position reached");
    EXPECT_EQ(queued(), (Texts{"CharacterAnimator.onBeforeFinish: near('hero');"}));
}

TEST_F(CharacterAnimatorTest, GoingNowhereWhileWalkingWaitsThenIdlesWithoutTheEndEvent) {
    ASSERT_TRUE(character->set_event("onMoveDone", "done"));
    walk_to(pose_facing({18.5f, 0, 1.5f}, {1, 0, 0}));
    ASSERT_TRUE(run_until(State::kStateWalkFar));
    frame();
    ASSERT_EQ(animator().control().movement, AC_MOVEMENT::walk);

    // A command of this kind takes no name and acts at once: target, grid and walking animation
    // are gone before the next update. The handler set above stays silent, because the walk was
    // broken off and did not arrive.
    EXPECT_TRUE(animator().go(CharacterAnimator::kGoNone, nullptr, 0, 0, false));
    EXPECT_EQ(animator().state(), State::kStateWaitCommand);
    EXPECT_EQ(animator().control().movement, AC_MOVEMENT::idle);
    EXPECT_EQ(animator().target(), nullptr);
    EXPECT_EQ(animator().grid(), nullptr);
    EXPECT_TRUE(log.contains("Controller[hero]: go to [none]"));
    frame();
    EXPECT_EQ(animator().state(), State::kStateSkipWalking);
    EXPECT_TRUE(queued().empty());
}

TEST_F(CharacterAnimatorTest, AnActionWaitsForItsBodyAnimationAndReportsItsName) {
    ASSERT_TRUE(character->set_event("onActionDone", "acted"));
    walk_to(pose_facing({1.55f, 0, 1.5f}, {1, 0, 0}), AC_ACTION::knock);
    ASSERT_TRUE(run_until(State::kStateExecuteAction, 10));
    EXPECT_EQ(animator().control().action, AC_ACTION::knock);
    // A body animation of 0.1 seconds lasts about five frames of 0.02, which fits the limit of
    // ten. The length is set only now because the animator has to have started the action first.
    animator().control().slot_length[AnimCtrl::kBodySlot] = 0.1f;
    ASSERT_TRUE(run_until(State::kStateDone, 10));
    // The end of an action is reported under the onBeforeFinish label but calls the onActionDone
    // handler, with the action's name as the fourth argument.
    EXPECT_EQ(queued(),
              (Texts{"CharacterAnimator.onBeforeFinish: acted('onActionDone', 'hero', 'wp1', 'knock');"}));
    ASSERT_TRUE(run_until(State::kStateSkipWalking, 10));
    // Given back once the action is done, and again as the walk ends.
    EXPECT_EQ(services.blocks, (std::vector<bool>{true, false, false}));
}

TEST_F(CharacterAnimatorTest, AnAbandonedWalkGivesTheInputBackWithoutAnEvent) {
    struct Case {
        const char* what;
        const char* scene;
        Vector3 start;
    };
    // The first start lies outside the 20 by 3 cells, and the second scene has no grid data. In
    // both the command itself succeeds, and the walk is given up only during the updates.
    const Case cases[] = {
        {"the walker stands off the grid", "hall", {40, 0, 40}},
        {"the scene has no path grid", "cellar", {1.5f, 0, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.scene);
        HeroModel model(scene);
        model.world_matrix = pose_facing(c.start, {1, 0, 0});
        Character walker(model);
        ASSERT_TRUE(walker.set_event("onMoveDone", "done"));
        services.blocks.clear();
        EXPECT_TRUE(walker.animator().go(CharacterAnimator::kGoWaypoint, "wp1", 0, 0, false));
        auto target = std::make_unique<ScriptedTarget>();
        target->aim = pose_facing({10.5f, 0, 1.5f}, {1, 0, 0});
        walker.animator().replace_target(std::move(target));
        // The updates are called directly because frame() works on the fixture's own hero. This
        // model therefore gets no root motion and stays where it was put.
        for (int32_t i = 0; i < 3; ++i) walker.animator().update(CurrentTime(0.02));
        EXPECT_EQ(walker.animator().state(), State::kStateSkipWalking);
        EXPECT_EQ(services.blocks, (std::vector<bool>{true, false}));
        EXPECT_TRUE(queued().empty());
    }
}

TEST_F(CharacterAnimatorTest, AnIdleCharacterTurnsToFaceItsTargetThenIdlesAgain) {
    ScriptedTarget& target = walk_to(pose_facing({1.55f, 0, 1.5f}, {1, 0, 0}));
    ASSERT_TRUE(run_until(State::kStateSkipWalking, 10));
    log.logger().clear();
    // The walk is over, yet the animator still holds its target and asks it while idle whether to
    // turn. The reference from walk_to is valid here for that reason.
    target.face = true;
    frame();
    EXPECT_EQ(animator().state(), State::kStateFacingTarget);
    ASSERT_TRUE(run_until(State::kStateSkipWalking, 200));
    // The first entry is empty because the facing state has no name. The turn then runs through
    // the closing steps of a walk, from the action to the idle state, without reaching an aim
    // again.
    EXPECT_EQ(entered_states(),
              (Texts{"", "Execute action", "update Orientation", "Wait command", "Skip walking"}));
    EXPECT_NEAR(hero.world_matrix.x_axis.z, 1.0f, 0.001f);
    EXPECT_NEAR(hero.world_matrix.position.x, 1.5f, 0.1f);
}

// The walk's grid is made during the first update, so a frame has to run before there is anything
// to keep or drop.
TEST_F(CharacterAnimatorTest, ANewCommandDropsTheWalksGridButAFollowerKeepsIt) {
    struct Case {
        int32_t kind;
        bool grid_kept;
    };
    const Case cases[] = {
        {CharacterAnimator::kGoFollow, true},      {CharacterAnimator::kGoWaypoint, false},
        {CharacterAnimator::kGoTrajectory, false}, {CharacterAnimator::kGoDirectWaypoint, false},
        {CharacterAnimator::kGoNone, false},
    };
    for (const Case& c : cases) {
        fresh_walker();
        walk_to(pose_facing({18.5f, 0, 1.5f}, {1, 0, 0}));
        frame();
        Grid* walk_grid = animator().grid();
        ASSERT_NE(walk_grid, nullptr) << c.kind;
        EXPECT_TRUE(animator().go(c.kind, "guard", 2.0f, 6.0f, false)) << c.kind;
        EXPECT_EQ(animator().grid(), c.grid_kept ? walk_grid : nullptr) << c.kind;
        // The scene lists the grid under the model's name. Checking there as well shows that a
        // dropped grid is gone from the scene and not just forgotten by the animator.
        EXPECT_EQ(hall.find_grid("hero") != nullptr, c.grid_kept) << c.kind;
    }
}

TEST_F(CharacterAnimatorTest, AFollowerLeavesACompanionTeleportPointAtItsAimCell) {
    struct Case {
        int32_t type;
        std::vector<Vector3> points;
    };
    const Case cases[] = {
        {ControllerTarget::kTypeFollow, {{10.5f, 0, 1.5f}}},
        {ControllerTarget::kTypeWaypoint, {}},
    };
    for (const Case& c : cases) {
        fresh_walker();
        TeleportPointList points;
        hall.teleport_points = &points;
        walker_grids.probed.clear();
        // With cells of 1 unit from the origin, the aim at 10.3 and 1.2 lies in the cell from 10
        // to 11 and from 1 to 2. The expected point is the middle of that cell, 10.5 and 1.5, not
        // the aim itself.
        ScriptedTarget& target = walk_to(pose_facing({10.3f, 0, 1.2f}, {1, 0, 0}));
        // A scripted target calls itself a waypoint by default, so the follow type has to be set
        // before the frame in which the point would be placed.
        target.type = c.type;
        frame();
        ASSERT_EQ(points.count(), static_cast<int32_t>(c.points.size())) << c.type;
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(points.points[static_cast<int32_t>(i)].pose.position.x, c.points[i].x);
            EXPECT_EQ(points.points[static_cast<int32_t>(i)].pose.position.z, c.points[i].z);
        }
        // The list is local to this pass of the loop while the scene lives on, so the scene must
        // let go of it before it is destroyed.
        hall.teleport_points = nullptr;
    }
}

TEST_F(CharacterAnimatorTest, EventTextsAreCutTo127Characters) {
    ASSERT_TRUE(character->set_event("onMoveDone", "done"));
    ScriptedTarget& target = walk_to(pose_facing({1.55f, 0, 1.5f}, {1, 0, 0}));
    target.name = std::string(300, 'w');
    ASSERT_TRUE(run_until(State::kStateSkipWalking, 10));
    const ScriptEventQueue queue = scripts.engine().queue();
    ASSERT_EQ(queue.count(), 1);
    // The four texts are the handler, the event, the model and the target name, so the long name
    // is the last of them, at index 3.
    ASSERT_EQ(queue[0].text_count(), 4);
    EXPECT_EQ(queue[0].texts[3].str(), std::string(127, 'w'));
}

// The refusal comes before anything is changed: the state stays disabled and the input is never
// touched. The log is not cleared between the two kinds, so the count rises from 1 to 2.
TEST_F(CharacterAnimatorTest, GoKindsTwoAndThreeAreRefused) {
    for (int32_t kind : {2, 3}) {
        EXPECT_FALSE(animator().go(kind, "wp1", 0, 0, false)) << kind;
        EXPECT_EQ(log.count("Invalid character animation go() function call."), kind == 2 ? 1u : 2u);
    }
    EXPECT_EQ(animator().state(), State::kStateDisabled);
    EXPECT_TRUE(services.blocks.empty());
}

TEST_F(CharacterAnimatorTest, OnlyTheMainCharacterHasItsInputBlockedByAWalk) {
    hero.flags &= ~Model::kMainCharacter;
    EXPECT_TRUE(animator().go(CharacterAnimator::kGoWaypoint, "wp1", 0, 0, false));
    EXPECT_TRUE(services.blocks.empty());
    hero.flags |= Model::kMainCharacter;
    // The same command is given twice, with the flag as the only difference. No frame runs in
    // between, so the block comes from go() itself and not from a later update.
    EXPECT_TRUE(animator().go(CharacterAnimator::kGoWaypoint, "wp1", 0, 0, false));
    EXPECT_EQ(services.blocks, std::vector<bool>{true});
    EXPECT_EQ(animator().state(), State::kStateBeginWalking);
    ASSERT_NE(animator().target(), nullptr);
    EXPECT_EQ(animator().target()->get_type(), ControllerTarget::kTypeWaypoint);
}

// The returned value is the whole signed angle still to turn, while the output direction is turned
// by at most speed times delta, here 1.0 times 0.5. A quarter turn thus returns about 1.57 but
// moves only 0.5.
TEST(CharacterAnimatorTurning, TurnsByAtMostSpeedTimesDeltaTheShortWay) {
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed{&clocks};
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        Vector3 target;
        Vector3 current;
        float speed;
        float result;
        float out_angle;  // of the new direction; 0 faces -z
    };
    // An angle a stands for the direction (sin a, 0, -cos a). Going from 3.0 to -3.0 is a
    // difference of -6.0, but the short way across the back is 6.283 - 6.0 = 0.283, which is below
    // 0.5 and so completes in one step. The second case has a height of 5 in its target, which
    // must not affect the turn.
    const Case cases[] = {
        {"a quarter turn right, one step", {1, 0, 0}, {0, 0, -1}, 1.0f, 1.57075f, 0.5f},
        {"a quarter turn left, one step", {-1, 5, 0}, {0, 0, -1}, 1.0f, -1.57075f, -0.5f},
        {"a small turn completes", {std::sin(0.2f), 0, -std::cos(0.2f)}, {0, 0, -1}, 1.0f, 0.2f, 0.2f},
        {"across the back the short way",
         {std::sin(-3.0f), 0, -std::cos(-3.0f)},
         {std::sin(3.0f), 0, -std::cos(3.0f)},
         1.0f,
         6.2831855f - 6.0f,
         -3.0f},
        {"a target with a NaN keeps the direction", {nan, 0, 1}, {0, 0, -1}, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Starts from values no direction could have, so the NaN case also proves that the current
        // direction is written to the output and not merely left there.
        Vector3 out = {9, 9, 9};
        const float result =
            CharacterAnimator::rotate_towards(c.target, c.current, out, c.speed, CurrentTime(0.5));
        EXPECT_NEAR(result, c.result, 1e-3f) << c.what;
        EXPECT_NEAR(out.x, std::sin(c.out_angle), 1e-3f) << c.what;
        EXPECT_NEAR(out.y, 0.0f, 1e-6f) << c.what;
        EXPECT_NEAR(out.z, -std::cos(c.out_angle), 1e-3f) << c.what;
    }
}

TEST_F(CharacterAnimatorTest, SaveThenLoadThenSaveGivesTheSameRecordForEveryTarget) {
    struct Case {
        int32_t kind;
        const char* name;
        int32_t type;  // 0: no target
    };
    const Case cases[] = {
        {CharacterAnimator::kGoNone, nullptr, 0},
        {CharacterAnimator::kGoWaypoint, "{door==open}", ControllerTarget::kTypeWaypoint},
        {CharacterAnimator::kGoFollow, "guard", ControllerTarget::kTypeFollow},
        {CharacterAnimator::kGoTrajectory, "round", ControllerTarget::kTypeTrajectory},
        {CharacterAnimator::kGoDirectWaypoint, "bench", ControllerTarget::kTypeDirectWaypoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "none");
        fresh_walker();
        ASSERT_TRUE(animator().go(c.kind, c.name, 2.0f, 6.0f, true));
        // Moves away from the state the command left behind, so that a copy which merely repeated
        // the command's own state would not pass.
        animator().set_state(State::kStateWalkNear);
        MemoryStream first;
        const int32_t written = animator().save(first);
        ASSERT_GT(written, 0);

        // The record is loaded into a separate scene, model and character, so nothing found
        // afterwards can stem from the original. The scene has the same name as the first one,
        // hence the same path grid.
        Scene other_scene("hall");
        HeroModel other(other_scene);
        Character copy(other);
        first.set_position(0);
        // Loading must report exactly as many bytes as saving did; a difference would mean that
        // the two disagree about the layout. The second save then compares the content byte by
        // byte.
        EXPECT_EQ(copy.animator().load(first), written);
        EXPECT_EQ(copy.animator().state(), State::kStateWalkNear);
        EXPECT_EQ(copy.animator().target() ? copy.animator().target()->get_type() : 0, c.type);
        MemoryStream second;
        EXPECT_EQ(copy.animator().save(second), written);
        EXPECT_EQ(stream_text(second), stream_text(first));
    }
}

TEST_F(CharacterAnimatorTest, DamagedRecordsAreRefusedAndLeaveNoWalk) {
    MemoryStream good;
    animator().set_state(State::kStateWalkFar);
    ASSERT_GT(animator().save(good), 0);
    const std::string bytes = stream_text(good);
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    std::string bad_state = bytes;
    // The record opens with the state as a little-endian number, so changing its lowest byte is
    // enough to make it 99.
    bad_state[0] = 99;
    // Keeps the four bytes of the state, replaces the next four and inserts a target type of 0x63,
    // which is 99. The lengths are passed explicitly because a string built from the bare literal
    // would end at its first zero byte.
    std::string unknown_target = bytes.substr(0, 4) + std::string("\x00\x04\x00\x00", 4) +
                                 std::string("\x63\x00\x00\x00", 4) + bytes.substr(8);
    const Case cases[] = {
        {"a state beyond the walk's", bad_state,
         "Character [hero] animator: saved state 99 is not a walk state"},
        {"a target of no kind", unknown_target, "Character [hero] animator: can't load target of type 99"},
        {"cut short", bytes.substr(0, 10), nullptr},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        // Writing leaves the position at the end of the stream, so it has to go back to the start
        // before the record can be read.
        stream.set_position(0);
        EXPECT_LT(animator().load(stream), 0) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
        // The animator was in the far walk when the first damaged record came in, so being
        // disabled now shows that a failed load ends the old walk as well and does not return to
        // it.
        EXPECT_EQ(animator().state(), State::kStateDisabled) << c.what;
        EXPECT_EQ(animator().target(), nullptr) << c.what;
        EXPECT_EQ(animator().grid(), nullptr) << c.what;
    }
}

}  // namespace
