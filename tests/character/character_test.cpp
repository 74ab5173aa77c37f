/*
 * Exercises Character as a whole: key, stick and action input, steering, walking commands, script
 * events, root motion, and saving and loading. The fixture installs the services a character
 * relies on as scoped instances, with doubles for the cameras and the character services, then
 * makes a character on a model that has physics. Tests feed input or commands in, call update
 * where a frame is needed, and read the outcome through get_state, the animator's state, the
 * model's pose or the captured log. Table tests make a new character for each case, while the
 * model, cameras and log last for the whole test.
 */
#include "core/character/character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_core.h"
#include "core/animation/animation_rules.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/character_animator.h"
#include "core/character/character_services.h"
#include "core/character/controller_target.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/physics/physics_model.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "support/log_capture.h"
#include "support/stream_bytes.h"

namespace {

class WalkerModel : public Model {
public:
    // The model holds only a pointer to the scene, so the scene must be constructed before it and
    // outlive it.
    WalkerModel(Scene& owner, const char* name) : Model(name) { scene = &owner; }
};

// Gives tests a hold on both camera paths: the current camera, whose kind picks the steering, and
// the shared controllers, whose smoothers a test can preset and read back. The current camera is
// null until the fixture points it at its own.
class CameraDouble : public CameraControllerServices {
public:
    SceneCamera* current_camera() override { return camera; }
    CameraControllers* controllers() override { return &shared; }

    SceneCamera* camera = nullptr;
    CameraControllers shared;
};

class CharacterServicesDouble : public CharacterServices {
public:
    explicit CharacterServicesDouble(Scene& current) : scene(current) {}
    Scene* current_scene() override { return &scene; }
    // Records the request instead of acting on it, so a test can check how many came and with what
    // value.
    void set_block_control(bool block) override { blocks.push_back(block); }

    Scene& scene;
    std::vector<bool> blocks;
};

// The player's bound actions: the pressed ones and the toggled ones.
class ActionsDouble : public PlayerActions {
public:
    // Names are matched exactly, case included, and an action missing from the set reads as not
    // pressed.
    bool is_action_pressed(const char* action) override { return pressed.count(action) != 0; }
    bool get_action_toggle(const char* action) override { return toggled.count(action) != 0; }

    std::set<std::string> pressed;
    std::set<std::string> toggled;
};

// Uses only the three axis rows and drops the position. The rows have to be unit length and at
// right angles to stand for a rotation, as those of pose_facing are.
Quaternion quaternion_of(const Matrix4x3& pose) {
    const Matrix3x3 m = {{{pose.x_axis.x, pose.x_axis.y, pose.x_axis.z},
                          {pose.y_axis.x, pose.y_axis.y, pose.y_axis.z},
                          {pose.z_axis.x, pose.z_axis.y, pose.z_axis.z}}};
    Quaternion q;
    matrix3_to_quaternion(m, q);
    return q;
}

// A pose turned about y so that its first row points at the angle (0 faces -z).
Matrix4x3 pose_facing(float degrees, const Vector3& position) {
    const float a = degrees * 3.14159265f / 180.0f;
    // At 90 degrees the first row is (1, 0, 0) and the third (0, 0, 1); at 0 they are (0, 0, -1)
    // and (1, 0, 0). The third row is the cross product of the first two, which keeps the pose a
    // pure rotation.
    const Vector3 x = {std::sin(a), 0, -std::cos(a)};
    return Matrix4x3{x, {0, 1, 0}, {-x.z, 0, x.x}, position};
}

// Compares by component with a tolerance, since the expected values often pass through float sines
// and cosines. The checks are not fatal, so one call can report all three components.
void expect_near(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Member order carries the setup: each object is declared before the scoped instance that installs
// it, and the scene before the model. The constructor body runs after all of them, so the
// character is made with everything in place, and the destructor body drops it before any of them
// goes.
class CharacterTest : public ::testing::Test {
protected:
    CharacterTest() {
        // The model's rules map is there, though empty: the control made for
        // each character finds it and logs nothing.
        X4ResourceEntry& rules =
            animation.rules().find_or_create("hero", X4ResourceItem::MissingFile::kSilent)->entry;
        rules.flags = (rules.flags & ~kResourceUnavailable) | kResourceHeaderLoaded;
        physics.flags |= PhysicsModel::kCharacterController;
        // The model refers to its physics by handle value, not by pointer. A value of 0 means no
        // physics, which a test below relies on.
        model.physics_model = static_cast<int32_t>(ObjectHandle(&physics).value);
        cameras.camera = &camera;
        make_character();
    }
    ~CharacterTest() override { character.reset(); }

    // The old character is destroyed inside this call, after the new one is built. Log lines or
    // block requests from its destructor therefore land here, and tests that count such things
    // take their baseline afterwards.
    void make_character() { character = std::make_unique<Character>(model); }
    // The flag sits on the model, so it stays set for characters made later in the same test.
    void make_main() { model.flags |= Model::kMainCharacter; }
    void use_camera(int32_t kind) { camera.kind = kind; }
    std::string state(const char* attribute) { return character->get_state(attribute); }
    int32_t animator_state() { return character->animator().state(); }

    LogCapture log;
    AnimationCore animation;
    ScopedInstance<AnimationCore> installed_animation{&animation};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    Scene scene{"room"};
    WalkerModel model{scene, "hero"};
    PhysicsModel physics{"hero physics"};
    SceneCamera camera;
    CameraDouble cameras;
    ScopedInstance<CameraControllerServices> installed_cameras{&cameras};
    CharacterServicesDouble services{scene};
    ScopedInstance<CharacterServices> installed_services{&services};
    std::unique_ptr<Character> character;
    // A small step for tests that do not care about its length; those that do pass their own.
    CurrentTime frame{0.04};
};

TEST_F(CharacterTest, RunFlipsWithTheToggleAndSetRunTakesTheForwardKeyAsInput) {
    enum Op { kSetOn, kSetOff, kFlip };
    struct Case {
        std::vector<Op> ops;
        bool run;
    };
    // The answer behaves as the set value exclusive-or the toggle. Set on and then flipped gives
    // false, and so does flipped and then set on, because set_run leaves the toggle standing. Set
    // on and flipped twice is true again.
    const std::vector<Case> cases = {
        {{}, false},
        {{kSetOn}, true},
        {{kSetOn, kFlip}, false},
        {{kFlip}, true},
        {{kFlip, kFlip}, false},
        {{kSetOn, kFlip, kFlip}, true},
        {{kSetOn, kSetOff}, false},
        {{kFlip, kSetOn}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        make_character();
        for (Op op : cases[i].ops) {
            if (op == kFlip)
                character->flip_run();
            else
                character->set_run(op == kSetOn);
        }
        EXPECT_EQ(character->is_run(), cases[i].run) << "case " << i;
    }

    // Input bit "forward" follows the forward key on every run change.
    make_character();
    // The bit is planted while the key is up, so set_run must clear it.
    character->input |= Character::kInputForward;
    character->set_run(true);
    EXPECT_EQ(character->input & Character::kInputForward, 0u);
    character->set_forward_key(true);
    // Now the reverse: the key is held and the bit removed by hand, so flip_run must bring it
    // back.
    character->input &= ~Character::kInputForward;
    character->flip_run();
    EXPECT_NE(character->input & Character::kInputForward, 0u);
}

TEST_F(CharacterTest, StanceFollowsItemThenCrouch) {
    enum Op { kCrouchOn, kCrouchOff, kItemOn, kItemOff, kFlipCrouch, kFlipItem };
    struct Case {
        std::vector<Op> ops;
        const char* stance;
        int32_t code;
    };
    // An item outranks crouching whichever came first, yet the crouch setting is kept underneath:
    // crouch on, item on, item off ends in "crouch", not "stand".
    const std::vector<Case> cases = {
        {{}, "stand", 1},
        {{kCrouchOn}, "crouch", 0},
        {{kItemOn}, "stand_item", 2},
        {{kCrouchOn, kItemOn}, "stand_item", 2},
        {{kItemOn, kCrouchOn}, "stand_item", 2},
        {{kCrouchOn, kItemOn, kItemOff}, "crouch", 0},
        {{kFlipCrouch, kFlipCrouch}, "stand", 1},
        {{kFlipItem, kCrouchOn, kFlipItem}, "crouch", 0},
        {{kCrouchOn, kCrouchOff}, "stand", 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        make_character();
        for (Op op : cases[i].ops) {
            switch (op) {
                case kCrouchOn:
                case kCrouchOff:
                    character->set_crouch(op == kCrouchOn);
                    break;
                case kItemOn:
                case kItemOff:
                    character->set_item(op == kItemOn);
                    break;
                case kFlipCrouch:
                    character->flip_crouch();
                    break;
                case kFlipItem:
                    character->flip_item();
                    break;
            }
        }
        EXPECT_EQ(state("stance"), cases[i].stance) << "case " << i;
        EXPECT_EQ(character->get_stance(), cases[i].code) << "case " << i;
    }
}

TEST_F(CharacterTest, KeysGiveTheInputDirectionUnderTheGtaCamera) {
    struct Case {
        bool f, b, l, r;
        int32_t turn_mode;
        const char* direction;
    };
    // Opposite keys cancel: forward with left and right gives "fw", and forward, back and left
    // leave just the left. What a lone sideways key means depends on turn_mode: 0 gives "left", 1
    // and 3 give the turn on the spot, and 7 gives nothing.
    const Case cases[] = {
        {true, false, false, false, 0, "fw"},       {true, false, true, false, 0, "fw+left"},
        {false, true, false, true, 0, "bk+right"},  {true, false, true, true, 0, "fw"},
        {false, false, true, false, 0, "left"},     {false, false, false, true, 1, "rturn-stay"},
        {true, true, true, false, 3, "lturn-stay"}, {false, false, true, true, 0, "none"},
        {false, false, false, true, 7, "none"},
    };
    use_camera(CAMERA_KIND_GTA);
    for (const Case& c : cases) {
        make_character();
        character->set_forward_key(c.f);
        character->set_back_key(c.b);
        character->set_left_key(c.l);
        character->set_right_key(c.r);
        character->turn_mode = c.turn_mode;
        // A stance change recomputes the direction.
        character->set_crouch(true);
        EXPECT_EQ(state("direction"), c.direction) << c.f << c.b << c.l << c.r << " mode " << c.turn_mode;
        // The moving bit follows the resulting direction and not the raw keys: left and right
        // together are both down, yet the character does not count as moving.
        EXPECT_EQ((character->attributes & Character::kMovingByInput) != 0,
                  std::string(c.direction) != "none");
    }

    // Another camera kind leaves the animation control alone.
    use_camera(CAMERA_KIND_EYE);
    make_character();
    character->set_forward_key(true);
    character->set_crouch(true);
    EXPECT_EQ(state("direction"), "none");
    // The keys still count as movement; it is only the control that stays unwritten under this
    // camera.
    EXPECT_NE(character->attributes & Character::kMovingByInput, 0u);
}

// The stick's move at the angle (0 right, 90 forward).
Vector3 stick_at(double degrees) {
    // Converts in double and rounds to float once, which keeps angles such as 67.5 close to the
    // border they are meant to hit.
    const float r = static_cast<float>(degrees * 3.14159265358979 / 180.0);
    return Vector3{std::cos(r), std::sin(r), 0};
}

TEST_F(CharacterTest, FirstPersonStickPicksTheDirectionBandAndKeepsItOnABorder) {
    struct Case {
        Vector3 before;
        Vector3 move;
        const char* direction;
    };
    // Eight directions share the circle in bands of 45 degrees. A stick at (0.5, -1) is about 63
    // degrees below right and gives "bk+right"; at (0.3, -1) it is about 73 degrees and has
    // crossed the border at 67.5 into "bk". On a border the previous direction stays, even one
    // that does not adjoin it: at 67.5 a character that was going "right" still does.
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, "fw"},          {{0, 0, 0}, {0, -1, 0}, "bk"},
        {{0, 0, 0}, {1, 0, 0}, "right"},       {{0, 0, 0}, {-1, 0, 0}, "left"},
        {{0, 0, 0}, {1, 1, 0}, "fw+right"},    {{0, 0, 0}, {-1, 1, 0}, "fw+left"},
        {{0, 0, 0}, {-1, -1, 0}, "bk+left"},   {{0, 0, 0}, {0.5f, -1, 0}, "bk+right"},
        {{0, 0, 0}, {0.3f, -1, 0}, "bk"},      {{0, 1, 0}, stick_at(67.5), "fw"},
        {{1, 0, 0}, stick_at(67.5), "right"},  {{0, -1, 0}, stick_at(-67.5), "bk"},
        {{-1, 0, 0}, stick_at(157.5), "left"}, {{1, 1, 0}, stick_at(157.5), "fw+right"},
    };
    make_main();
    use_camera(CAMERA_KIND_EYE);
    for (const Case& c : cases) {
        make_character();
        // Cases with an earlier move spend one full frame on it, so there is a direction to keep;
        // the others start from a fresh character.
        if (c.before.x != 0 || c.before.y != 0) {
            character->steer_first_person(c.before, frame);
            character->update(frame);
        }
        character->steer_first_person(c.move, frame);
        character->update(frame);
        EXPECT_EQ(state("direction"), c.direction) << c.move.x << "," << c.move.y;
        EXPECT_EQ(state("stance"), "fps");
        EXPECT_EQ(state("movement"), "walk");
    }
    // The log is shared by all the cases, so a line from any of them, destructors included, fails
    // here.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(CharacterTest, FirstPersonKeysGiveTheDirectionAndNothingWaitsForACommand) {
    struct Case {
        std::set<std::string> pressed;
        std::set<std::string> toggled;
        const char* direction;
        const char* movement;
    };
    // The left mouse button counts as forward. Unlike the held keys of the GTA camera, left and
    // right together do not cancel here: left wins. "run" and "always_run" undo each other, so
    // either alone runs and both together walk.
    const Case cases[] = {
        {{"move_forward", "strafe_left"}, {}, "fw+left", "walk"},
        {{"btn_mouse_left", "strafe_right"}, {}, "fw+right", "walk"},
        {{"move_back", "strafe_left", "strafe_right"}, {}, "bk+left", "walk"},
        {{"strafe_right"}, {}, "right", "walk"},
        {{"move_forward", "run"}, {}, "fw", "run"},
        {{"move_forward"}, {"always_run"}, "fw", "run"},
        {{"move_forward", "run"}, {"always_run"}, "fw", "walk"},
        {{}, {}, "none", "idle"},
    };
    make_main();
    use_camera(CAMERA_KIND_EYE);
    for (const Case& c : cases) {
        make_character();
        ActionsDouble actions;
        actions.pressed = c.pressed;
        actions.toggled = c.toggled;
        // Held for two frames: the frame that starts running takes the
        // forward input from the forward key, which the actions leave alone.
        for (int frame_index = 0; frame_index < 2; ++frame_index) {
            character->read_player_actions(actions);
            character->update(frame);
        }
        const std::string label = std::to_string(c.pressed.size()) + " pressed, " + c.direction;
        EXPECT_EQ(state("direction"), c.direction) << label;
        EXPECT_EQ(state("movement"), c.movement) << label;
        if (std::string(c.direction) == "none") {
            EXPECT_EQ(animator_state(), CharacterAnimator::kStateWaitCommand);
        }
    }

    // Blocked input leaves the control as it was.
    make_character();
    character->set_input_blocked(true);
    character->set_forward_key(true);
    character->update(frame);
    // A frame of first-person walking would have set the stance to "fps", so "stand" shows that
    // the whole step was skipped.
    EXPECT_EQ(state("stance"), "stand");
    EXPECT_EQ(state("direction"), "none");
}

TEST_F(CharacterTest, FirstPersonFacingIsTheEyeCamerasViewAndTurnsTheModel) {
    make_main();
    use_camera(CAMERA_KIND_EYE);
    // The eye camera looks along its -z row: towards +x here.
    cameras.shared.eye_camera.rotation_smoother.reset(quaternion_of(pose_facing(0, {0, 0, 0})), 0);
    // The third row is (-1, 0, 0), and its negative (1, 0, 0) is the facing expected below.
    const Matrix4x3 turned = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}};
    // Replaces the value of the first reset, so only the turned view can produce the expected
    // facing.
    cameras.shared.eye_camera.rotation_smoother.reset(quaternion_of(turned), 0);

    character->steer_first_person({0, 1, 0}, frame);
    expect_near(character->facing, {1, 0, 0}, "facing");
    character->update(frame);
    // The two rows match pose_facing(90): the update turns the whole model, not just its first
    // row.
    expect_near(model.world_matrix.x_axis, {1, 0, 0}, "forward");
    expect_near(model.world_matrix.z_axis, {0, 0, 1}, "third row");
}

// Relative steering: the model faces +x, the GTA camera sits straight behind
// it, so a stick at angle a (positive to the right) points a away from the
// facing.
TEST_F(CharacterTest, RelativeSteeringWalksOnOrTurnsInPlaceByTheStickAngle) {
    struct Case {
        double degrees;
        bool turning;
        int32_t turn_mode;
        const char* direction;
        const char* movement;
    };
    const Case cases[] = {
        {0, false, 0, "fw", "walk"},
        {10, false, 0, "fw", "walk"},
        {60, true, 0, "right", "rotate"},
        {-60, true, 0, "left", "rotate"},
        {120, true, 1, "rturn-stay", "rotate"},
        {-120, true, 1, "lturn-stay", "rotate"},
    };
    use_camera(CAMERA_KIND_GTA);
    for (const Case& c : cases) {
        make_character();
        const float r = static_cast<float>(c.degrees * 3.14159265358979 / 180.0);
        // In this call the stick's x is ahead and its y is to the right, while the first-person
        // move has y ahead. At 10 degrees the stick is about (0.98, 0.17), and since the model
        // faces +x the facing comes out as (0.98, 0, 0.17).
        character->steer_relative({std::cos(r), std::sin(r)}, frame, false);
        EXPECT_EQ(character->turning != 0, c.turning) << c.degrees;
        EXPECT_EQ(character->turn_mode, c.turn_mode) << c.degrees;
        EXPECT_EQ(state("direction"), c.direction) << c.degrees;
        EXPECT_EQ(state("movement"), c.movement) << c.degrees;
        // Only a walk takes the stick's direction as its facing at once, so a turn is not checked
        // for it.
        if (!c.turning) {
            expect_near(character->facing, {std::cos(r), 0, std::sin(r)}, "facing");
            EXPECT_NE(character->input & Character::kInputForward, 0u);
        }
    }

    // Walking on, the wide threshold lets a 60 degree stick steer without a turn.
    make_character();
    character->steer_relative({1, 0}, frame, false);
    const float r = 60 * 3.14159265f / 180;
    character->steer_relative({std::cos(r), std::sin(r)}, frame, true);
    EXPECT_EQ(character->turning, 0);
    // At 120 degrees a turn does start. The character is already walking by now, which the turn
    // mode has to reflect.
    const float wider = 120 * 3.14159265f / 180;
    character->steer_relative({std::cos(wider), std::sin(wider)}, frame, false);
    EXPECT_EQ(character->turning, 1);
    EXPECT_EQ(character->turn_mode, Character::kTurnWhileWalking);
}

// The third-person listener steers every frame, also with nothing held.
TEST_F(CharacterTest, RelativeSteeringWithNothingHeldLeavesAWalkOnCommandAlone) {
    use_camera(CAMERA_KIND_GTA);
    // The state is forced with no key or stick behind it, as for a walk begun by a command. A
    // centred stick must not be taken for a request to stop it.
    character->animator().set_state(CharacterAnimator::kStateExecuteAction);
    character->steer_relative({0, 0}, frame, true);
    EXPECT_EQ(animator_state(), CharacterAnimator::kStateExecuteAction);
    EXPECT_EQ(character->input & Character::kInputForward, 0u);

    // Once keys steered, letting go stops the walk they began.
    character->steer_relative({1, 0}, frame, true);
    ASSERT_NE(character->input & Character::kInputForward, 0u);
    character->steer_relative({0, 0}, frame, true);
    EXPECT_EQ(character->input & Character::kInputForward, 0u);
}

TEST_F(CharacterTest, ATurnInPlaceEndsWhenTheBodySlotHasPlayed) {
    use_camera(CAMERA_KIND_GTA);
    const float r = 120 * 3.14159265f / 180;
    const Vector2 stick = {std::cos(r), std::sin(r)};
    character->steer_relative(stick, frame, false);
    ASSERT_EQ(character->turning, 1);
    // The length is written by hand and compared with elapsed: at 0.3 the turn goes on, at 0.6 it
    // is past 0.5 and ends.
    character->anim_ctrl().slot_length[AnimCtrl::kBodySlot] = 0.5f;

    character->elapsed = 0.3;
    character->steer_relative(stick, frame, false);
    EXPECT_EQ(character->turning, 1);
    EXPECT_EQ(state("direction"), "rturn-stay");

    character->elapsed = 0.6;
    character->steer_relative(stick, frame, false);
    EXPECT_EQ(character->turning, 0);
    EXPECT_EQ(character->turn_mode, Character::kStrafe);
    // Ending the turn restarts the clock and drops the sideways input and the direction. The
    // movement still reads "rotate" after this call, so a check for "idle" here would be wrong.
    EXPECT_EQ(character->elapsed, 0.0);
    EXPECT_EQ(character->input & (Character::kInputLeft | Character::kInputRight), 0u);
    EXPECT_EQ(state("direction"), "none");
    EXPECT_EQ(state("movement"), "rotate");
    // Without a pelvis bone the model's rows give the settled facing.
    expect_near(character->facing, {1, 0, -1}, "facing");
}

// A target that always has an opinion on running.
class RunningTarget : public ControllerTarget_WORLD {
public:
    explicit RunningTarget(bool wanted) : wanted_(wanted) {}
    // Returning true says that run was filled in. The pose is ignored, so the answer is the same
    // wherever the model stands.
    bool update_run(const Matrix4x3& /*model_pose*/, bool& run) override {
        run = wanted_;
        return true;
    }

private:
    bool wanted_;
};

TEST_F(CharacterTest, FollowSteeringWalksTheFacingAndLetsTheTargetSetTheRun) {
    struct Case {
        int32_t camera;
        bool forward;
        int32_t target;  // -1 none, else the run it asks for
        const char* movement;
        bool is_run_after;
    };
    // The movement and is_run are checked apart because they can differ: a target that asks for no
    // run gives "walk" while is_run reports true. The fixed camera does not steer, so forward
    // input leaves the control idle there even with a target.
    const Case cases[] = {
        {CAMERA_KIND_GTA, true, -1, "walk", false},
        {CAMERA_KIND_AUTO, true, -1, "walk", false},
        {CAMERA_KIND_GTA, false, -1, "idle", false},
        // The toggle is set, not flipped: asking to run reports not running.
        {CAMERA_KIND_GTA, true, 1, "run", false},
        {CAMERA_KIND_AUTO, true, 0, "walk", true},
        {CAMERA_KIND_FIXED, true, 1, "idle", false},
    };
    make_main();
    for (const Case& c : cases) {
        use_camera(c.camera);
        make_character();
        model.world_matrix = pose_facing(90, {0, 0, 0});
        // Length 2 on purpose: the model must take only the direction, and its first row has to
        // come out as the unit vector (0, 0, -1).
        character->facing = {0, 0, -2};
        // The animator takes ownership of the target. With -1 the character has none, and the run
        // setting stays as it was.
        if (c.target >= 0)
            character->animator().replace_target(std::make_unique<RunningTarget>(c.target == 1));
        // Sets the input bit directly, without the forward key, since this bit is what the update
        // walks on.
        if (c.forward) character->input |= Character::kInputForward;
        character->update(frame);
        EXPECT_EQ(state("movement"), c.movement) << "camera " << c.camera << " target " << c.target;
        EXPECT_EQ(character->is_run(), c.is_run_after) << "camera " << c.camera << " target " << c.target;
        const bool steered = std::string(c.movement) != "idle";
        expect_near(model.world_matrix.x_axis, steered ? Vector3{0, 0, -1} : Vector3{1, 0, 0}, "forward");
    }
}

TEST_F(CharacterTest, SmallPassThroughsReachTheSceneAndTheControl) {
    // The two aim values become x and y of the selection direction, with z at 0.
    character->set_scene_aim(0.5f, -1);
    expect_near(scene.action_zones.selection_direction, {0.5f, -1, 0}, "aim");

    character->set_item(true);
    // Written straight into the control, while the stance comes from set_item, so the copy is
    // checked for both kinds of value.
    character->anim_ctrl().direction = AC_DIRECTION::bk;
    AnimCtrl copy;
    character->copy_animation_state(copy);
    EXPECT_NE(copy.flags & AnimCtrl::kEnabled, 0u);
    EXPECT_EQ(copy.stance, AC_STANCE::stand_item);
    EXPECT_EQ(copy.direction, AC_DIRECTION::bk);

    // Zeroed as a baseline; each update then adds its own step, 0.25 + 0.5 = 0.75, values a double
    // holds exactly.
    character->elapsed = 0;
    character->update(CurrentTime(0.25));
    character->update(CurrentTime(0.5));
    EXPECT_DOUBLE_EQ(character->elapsed, 0.75);
}

TEST_F(CharacterTest, SetEventTakesTheThreeNamesInAnyCase) {
    struct Case {
        const char* event;
        bool taken;
        int32_t slot;
    };
    const Case cases[] = {
        {"onMoveDone", true, Character::kOnMoveDone},
        {"ONBEFOREMOVEDONE", true, Character::kOnBeforeMoveDone},
        {"onactiondone", true, Character::kOnActionDone},
        {"onJump", false, -1},
        {"", false, -1},
    };
    for (const Case& c : cases) {
        make_character();
        EXPECT_EQ(character->set_event(c.event, "done"), c.taken) << c.event;
        // A name that is taken fills its own slot and leaves the others empty. A refused one has
        // slot -1, which matches none, so all must stay empty.
        for (int32_t slot = 0; slot < Character::kHandlerCount; ++slot)
            EXPECT_EQ(std::string(character->handler(slot)), slot == c.slot ? "done" : "") << c.event;
    }
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Controller not support event with name [onJump]",
                                                     "Controller not support event with name []"}));

    // A slot keeps 127 characters. A longer name is cut and the call still succeeds, while load
    // refuses a record with such a name.
    const std::string long_name(200, 'h');
    EXPECT_TRUE(character->set_event("onMoveDone", long_name.c_str()));
    EXPECT_EQ(std::string(character->handler(Character::kOnMoveDone)), std::string(127, 'h'));
}

TEST_F(CharacterTest, EveryWalkingCommandDropsTheHandlersSetBeforeIt) {
    // Both forms of go_to_waypoint are listed, since the flag selects a different kind of walk and
    // each must clear the slots.
    const std::vector<std::pair<const char*, std::function<bool(Character&)>>> commands = {
        {"stay", [](Character& c) { return c.stay(); }},
        {"waypoint", [](Character& c) { return c.go_to_waypoint("wp1", false); }},
        {"direct waypoint", [](Character& c) { return c.go_to_waypoint("wp1", true); }},
        {"follow", [](Character& c) { return c.follow_model("kate", 1, 5); }},
        {"trajectory", [](Character& c) { return c.go_trajectory("path", false); }},
    };
    for (const auto& command : commands) {
        make_character();
        for (const char* event : {"onMoveDone", "onBeforeMoveDone", "onActionDone"})
            ASSERT_TRUE(character->set_event(event, "done"));
        EXPECT_TRUE(command.second(*character)) << command.first;
        for (int32_t slot = 0; slot < Character::kHandlerCount; ++slot)
            EXPECT_STREQ(character->handler(slot), "") << command.first;
        // This is the order a caller has to keep: the command first, then its handlers. Handlers
        // set before the command are lost.
        EXPECT_TRUE(character->set_event("onMoveDone", "after"));
        EXPECT_STREQ(character->handler(Character::kOnMoveDone), "after");
    }
}

TEST_F(CharacterTest, FollowAndTrajectoryBlockTheMainCharactersInputAndBeginWalking) {
    struct Case {
        bool main;
        bool trajectory;
    };
    // Makes the animator log the "go to" lines counted at the end. The flags are shared by the
    // whole program, so the bit is taken out again after the loop.
    debug_flags() |= kDebugCharacterAnimatorLog;
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        // The model outlives each case, so the flag has to be cleared as well as set.
        model.flags = c.main ? (model.flags | Model::kMainCharacter) : (model.flags & ~Model::kMainCharacter);
        make_character();
        // Cleared after make_character, so requests from replacing the previous character are not
        // counted.
        services.blocks.clear();
        if (c.trajectory)
            character->go_trajectory("path", true);
        else
            character->follow_model("kate", 2, 6);
        // The main character asks for one block and never an unblock at this point; other
        // characters must not touch the player's control at all.
        EXPECT_EQ(services.blocks, c.main ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(animator_state(), CharacterAnimator::kStateBeginWalking);
        ControllerTarget* target = character->animator().target();
        ASSERT_NE(target, nullptr);
        if (c.trajectory) {
            // Fatal on purpose: the cast that follows is valid only for a target of this type. The
            // follow branch does the same.
            ASSERT_EQ(target->get_type(), ControllerTarget::kTypeTrajectory);
            EXPECT_NE(static_cast<ControllerTarget_TRAJECTORY*>(target)->flags &
                          ControllerTarget_TRAJECTORY::kRandomStart,
                      0u);
        } else {
            ASSERT_EQ(target->get_type(), ControllerTarget::kTypeFollow);
            EXPECT_EQ(static_cast<ControllerTarget_FOLLOW*>(target)->distance, 2.0f);
            EXPECT_EQ(static_cast<ControllerTarget_FOLLOW*>(target)->range, 6.0f);
        }
        EXPECT_TRUE(character->has_target());
        EXPECT_FALSE(character->is_idle());
    }
    debug_flags() &= ~kDebugCharacterAnimatorLog;
    // Two of the four cases follow and two take the trajectory; the line does not depend on being
    // the main character.
    EXPECT_EQ(log.count("Controller[hero]: go to [kate]"), 2u);
    EXPECT_EQ(log.count("Controller[hero]: go to [path]"), 2u);
}

TEST_F(CharacterTest, GetStateNamesTheControlsValues) {
    struct Case {
        const char* attribute;
        const char* answer;
    };
    // Attribute names are matched in any case, and these are the values of a fresh character.
    const Case cases[] = {
        {"Stance", "stand"}, {"MOVEMENT", "idle"}, {"direction", "none"},
        {"action", "none"},  {"look", "middle"},
    };
    for (const Case& c : cases) EXPECT_EQ(state(c.attribute), c.answer) << c.attribute;
    EXPECT_TRUE(log.texts().empty());

    // A value outside the known directions is named "unknown" and logs nothing, as the exact list
    // of lines below confirms.
    character->anim_ctrl().direction = 40;
    EXPECT_EQ(state("direction"), "unknown");

    const std::string unsupported =
        "Unsupported character controller state value. Possible values is: [action, stance, movement, direction "
        "and look]";
    EXPECT_EQ(state("speed"), "");
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Invalid CONTROLLER_ATTRIBUTES map name [speed]", unsupported}));
    // The empty name skips the line about the invalid map name and logs only the list of possible
    // values. That makes two of those and three lines in all.
    EXPECT_EQ(state(""), "");
    EXPECT_EQ(log.count(unsupported), 2u);
    EXPECT_EQ(log.texts().size(), 3u);
}

TEST_F(CharacterTest, ActionDoneIsTakenOnlyWhileExecutingTheAction) {
    struct Case {
        int32_t state;
        const char* action;
        bool taken;
        bool logged;
    };
    // The state alone decides whether the call is taken. The action name is looked up in any case:
    // "dance" is logged even while skipping a walk, and during an action it is logged yet still
    // taken. An empty name is accepted without a line.
    const Case cases[] = {
        {CharacterAnimator::kStateExecuteAction, "Open", true, false},
        {CharacterAnimator::kStateExecuteAction, "dance", true, true},
        {CharacterAnimator::kStateExecuteAction, "", true, false},
        {CharacterAnimator::kStateWaitCommand, "open", false, false},
        {CharacterAnimator::kStateSkipWalking, "dance", false, true},
        {CharacterAnimator::kStateDone, "open", false, false},
        {CharacterAnimator::kStateWalkFar, "open", false, false},
    };
    for (const Case& c : cases) {
        make_character();
        character->animator().set_state(c.state);
        // Read after the character is made and its state set, so only lines from action_done
        // itself are counted.
        const size_t before = log.texts().size();
        EXPECT_EQ(character->action_done(c.action), c.taken) << c.action << " in " << c.state;
        EXPECT_EQ(animator_state(), c.taken ? CharacterAnimator::kStateDone : c.state);
        EXPECT_EQ(log.texts().size() - before, c.logged ? 1u : 0u) << c.action;
    }
    EXPECT_EQ(log.count("Invalid AC_ACTION map name [dance]"), 2u);
}

TEST_F(CharacterTest, ActionDoneFiresTheActionDoneHandler) {
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    // The command comes before set_event because it empties the handler slots.
    character->follow_model("kate", 1, 5);
    ASSERT_TRUE(character->set_event("onActionDone", "acted"));
    character->animator().set_state(CharacterAnimator::kStateExecuteAction);

    ASSERT_TRUE(character->action_done("open"));

    // The handler is not run within the call; it waits in the engine's queue, where the test reads
    // it.
    const ScriptEventQueue queue = scripts.engine().queue();
    ASSERT_EQ(queue.count(), 1);
    EXPECT_EQ(queue[0].label.str(), "CharacterAnimator.onBeforeFinish");
    // The text calls the handler with the event's name and the model's name, followed by two
    // values that are "none" here.
    EXPECT_EQ(queue[0].text_form(), "acted('onActionDone', 'hero', 'none', 'none');");
}

TEST_F(CharacterTest, TheEncoderMovesThePhysicsModelByTheTurnedScaledRootMotion) {
    model.world_matrix = pose_facing(90, {5, 0, 5});  // first row +x, third row +z
    // The scale is applied along the model's rows: (1, 0, 0) becomes (2, 0, 0) and (0, 0, 1)
    // becomes (0, 0, 3). Both arrive before an update, so they add up to (2, 0, 3).
    model.scale = {2, 1, 3};
    character->add_root_motion({1, 0, 0}, {0, 0, 0, 1});
    character->add_root_motion({0, 0, 1}, {0, 0, 0, 1});
    expect_near(character->encoder().displacement, {2, 0, 3}, "collected");

    EXPECT_TRUE(character->update(frame));
    // A pending of 0 marks the motion as applied. It also makes the next add start afresh, which
    // is why the result below is (0, 0, 3) and not (2, 0, 6).
    EXPECT_EQ(character->encoder().pending, 0);
    EXPECT_FALSE(character->release_requested);
    // Applied, not cleared: the next root motion replaces it.
    expect_near(character->encoder().displacement, {2, 0, 3}, "kept");
    character->add_root_motion({0, 0, 1}, {0, 0, 0, 1});
    expect_near(character->encoder().displacement, {0, 0, 3}, "replaced");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(CharacterTest, WithoutPhysicsTheEncoderFailsOnceAndAsksToBeReleased) {
    model.physics_model = 0;
    const std::string failure = " Try to walk model [hero] without physics: Movement encoder failed";
    character->update(frame);
    EXPECT_TRUE(character->release_requested);
    // The second update shows that the failure is logged once and not every frame.
    character->update(frame);
    EXPECT_EQ(log.count(failure), 1u);
    EXPECT_EQ(log.texts().size(), 1u);

    // A linked model is moved by its link: the encoder is not applied.
    WalkerModel parent(scene, "horse");
    // The physics handle is still 0, so it is the link alone that keeps the failure from coming
    // up. The identity offset adds no movement of its own.
    model.link().set(&parent, Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, nullptr);
    make_character();
    character->update(frame);
    EXPECT_FALSE(character->release_requested);
    EXPECT_EQ(log.count(failure), 1u);
}

TEST_F(CharacterTest, PlacingTheMainCharacterTurnsTheFollowCamerasToIt) {
    const Matrix4x3 placed = pose_facing(0, {1, 0, 2});
    for (bool main : {false, true}) {
        model.flags = main ? (model.flags | Model::kMainCharacter) : (model.flags & ~Model::kMainCharacter);
        make_character();
        model.world_matrix = placed;
        // Both cameras start from the identity, so for a character that is not the main one an
        // untouched camera still reads exactly that.
        cameras.shared.gta_camera.rotation_smoother.reset({0, 0, 0, 1}, 0);
        cameras.shared.eye_camera.rotation_smoother.reset({0, 0, 0, 1}, 0);
        character->set_pose(placed, frame);

        const Matrix3x3 rows = character->get_orientation();
        // The placed pose has the first row (0, 0, -1) and the third (1, 0, 0), so these two
        // entries identify the turn.
        EXPECT_NEAR(rows.m[0][2], -1, 1e-5f);
        EXPECT_NEAR(rows.m[2][0], 1, 1e-5f);
        Matrix4x3 facing;
        ASSERT_TRUE(get_model_facing_pose(model, facing));
        const Quaternion expected = main ? quaternion_of(facing) : Quaternion{0, 0, 0, 1};
        for (const FollowCameraState* follow : {&cameras.shared.gta_camera, &cameras.shared.eye_camera}) {
            const Quaternion& q = follow->rotation_smoother.value;
            // A quaternion and its negative stand for the same rotation, so the absolute dot
            // product is compared: it is 1 when both agree.
            const float dot = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w;
            EXPECT_NEAR(std::fabs(dot), 1, 1e-4f) << "main " << main;
        }
    }
}

TEST_F(CharacterTest, SaveLoadSaveIsByteIdentical) {
    // Values are moved away from a fresh character's, since a field that load dropped could not
    // show up if it held its default.
    character->set_run(true);
    character->flip_run();
    character->set_item(true);
    character->set_crouch(true);
    character->set_extra_key(true);
    character->head_height = 1.7f;
    character->set_pose(pose_facing(30, {0, 0, 0}), frame);
    character->add_root_motion({0.5f, 0, 0.25f}, {0, 0, 0, 1});
    character->speeds[3] = 9.5f;
    character->set_event("onMoveDone", "arrived");
    character->set_event("onActionDone", "acted");

    MemoryStream first;
    const int32_t written = character->save(first);
    ASSERT_GT(written, 0);
    ASSERT_EQ(written, first.size());

    // Loading into a model with another name shows that the saved bytes do not depend on whose
    // character it is.
    WalkerModel other(scene, "copy");
    Character loaded(other);
    // Saving leaves the stream at its end, so it must be rewound before it is read. Both save and
    // load return the number of bytes.
    first.set_position(0);
    ASSERT_EQ(loaded.load(first), written);
    EXPECT_STREQ(loaded.handler(Character::kOnMoveDone), "arrived");
    EXPECT_STREQ(loaded.handler(Character::kOnBeforeMoveDone), "");
    EXPECT_STREQ(loaded.handler(Character::kOnActionDone), "acted");
    EXPECT_EQ(loaded.speeds[3], 9.5f);
    EXPECT_TRUE(loaded.is_item());
    EXPECT_FALSE(loaded.is_run());

    MemoryStream second;
    ASSERT_EQ(loaded.save(second), written);
    // Comparing the bytes covers each saved field at once, including those without a check of
    // their own above.
    EXPECT_EQ(bytes_of(second), bytes_of(first));
}

TEST_F(CharacterTest, LoadingLetsGoOfHeldKeys) {
    character->set_forward_key(true);
    character->set_left_key(true);
    character->set_extra_key(true);
    character->set_crouch(true);
    MemoryStream stream;
    ASSERT_GT(character->save(stream), 0);

    make_character();
    stream.set_position(0);
    ASSERT_GT(character->load(stream), 0);
    // Exact equality, so the forward and left bits must be gone. The extra key's input and the
    // crouch setting survive: they are settings, while a movement key may no longer be down after
    // a load.
    EXPECT_EQ(character->input, Character::kInputExtra);
    EXPECT_EQ(character->attributes, Character::kCrouch);
}

TEST_F(CharacterTest, LoadRefusesAHandlerNameLongerThanItsSlot) {
    MemoryStream saved;
    ASSERT_GT(character->save(saved), 0);
    // The record ends with the three handler lengths, all 0 here.
    const std::string head = bytes_of(saved).substr(0, static_cast<size_t>(saved.size()) - 6);
    // 127 is the longest name a slot takes and 128 the first that is too long; 4000 is far beyond
    // it.
    for (uint16_t length : {uint16_t{127}, uint16_t{128}, uint16_t{4000}}) {
        std::string bytes = head;
        const uint16_t zero = 0;
        // Each name is stored as a two-byte length followed by its characters. An empty first
        // name, the long one and an empty third put the long name in the middle slot,
        // onBeforeMoveDone.
        bytes.append(reinterpret_cast<const char*>(&zero), 2);
        bytes.append(reinterpret_cast<const char*>(&length), 2);
        bytes.append(length, 'x');
        bytes.append(reinterpret_cast<const char*>(&zero), 2);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.set_position(0);

        make_character();
        const int32_t result = character->load(stream);
        if (length <= 127) {
            EXPECT_EQ(result, static_cast<int32_t>(bytes.size()));
            EXPECT_EQ(std::string(character->handler(Character::kOnBeforeMoveDone)), std::string(127, 'x'));
        } else {
            // A refusal is a negative result, and nothing of the long name may reach the slot.
            EXPECT_LT(result, 0) << length;
            EXPECT_STREQ(character->handler(Character::kOnBeforeMoveDone), "") << length;
        }
    }
    // One line for each refused length, 128 and 4000.
    EXPECT_EQ(log.texts().size(), 2u);

    // A record cut short anywhere is refused.
    const std::string whole = bytes_of(saved);
    // The cuts run from an empty stream to one that lacks only its last byte.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{30}, whole.size() - 1}) {
        MemoryStream stream;
        stream.write(whole.data(), static_cast<int32_t>(cut));
        stream.set_position(0);
        make_character();
        EXPECT_LT(character->load(stream), 0) << cut;
    }
}

TEST_F(CharacterTest, ResetInputClearsKeysAndTheTurnButKeepsRunAndStance) {
    character->set_run(true);
    character->set_crouch(true);
    character->set_forward_key(true);
    character->set_right_key(true);
    character->set_extra_key(true);
    // Planted by hand, since the run input has to go while the run setting stays.
    character->input |= Character::kInputRun;
    character->turning = 1;
    character->turn_mode = Character::kTurnWhileRunning;
    character->anim_ctrl().enable(true);

    character->reset_input();
    // The comparisons are exact, so any further bit that survived would fail. The extra key is
    // kept, as after a load, and the control ends up switched off.
    EXPECT_EQ(character->input, Character::kInputExtra);
    EXPECT_EQ(character->attributes, Character::kRun | Character::kCrouch);
    EXPECT_EQ(character->turning, 0);
    EXPECT_EQ(character->turn_mode, Character::kStrafe);
    EXPECT_EQ(character->anim_ctrl().flags & AnimCtrl::kEnabled, 0u);
}

TEST_F(CharacterTest, SelectionModeAndFirstPersonStanceClearTheMotion) {
    AnimCtrl& control = character->anim_ctrl();
    // The motion is written directly, so there is something for selection mode to clear.
    control.movement = AC_MOVEMENT::walk;
    control.direction = AC_DIRECTION::fw;
    control.action = AC_ACTION::open;
    character->set_selection_mode(true);
    EXPECT_TRUE(character->is_selection_mode());
    EXPECT_EQ(state("movement"), "idle");
    EXPECT_EQ(state("direction"), "none");
    EXPECT_EQ(state("action"), "none");
    EXPECT_EQ(animator_state(), CharacterAnimator::kStateWaitCommand);
    character->set_selection_mode(false);
    EXPECT_FALSE(character->is_selection_mode());

    make_character();
    character->anim_ctrl().movement = AC_MOVEMENT::run;
    // Unlike reset_input, this leaves the control switched on, ready for first-person input, with
    // the animator waiting.
    character->enter_first_person_stance();
    EXPECT_EQ(state("stance"), "fps");
    EXPECT_EQ(state("movement"), "idle");
    EXPECT_NE(character->anim_ctrl().flags & AnimCtrl::kEnabled, 0u);
    EXPECT_EQ(animator_state(), CharacterAnimator::kStateWaitCommand);
}

TEST_F(CharacterTest, EyePoseLooksOneUnitAheadOnlyWhileWalkingToATarget) {
    model.world_matrix = pose_facing(90, {3, 0, 4});
    Matrix4x3 out = {};
    EXPECT_FALSE(character->get_eye_pose(out));
    // A target alone is not enough: the movement also has to be other than idle before there is a
    // pose to give.
    character->follow_model("kate", 1, 5);
    EXPECT_FALSE(character->get_eye_pose(out));  // movement idle
    character->anim_ctrl().movement = AC_MOVEMENT::walk;
    ASSERT_TRUE(character->get_eye_pose(out));
    // The model stands at (3, 0, 4) with its first row along +x, so one unit ahead is (4, 0, 4).
    expect_near(out.position, {4, 0, 4}, "eye pose");
    // Stopping ends the walk to the target, and with it the pose.
    character->stop_and_disable();
    EXPECT_FALSE(character->get_eye_pose(out));
}

TEST_F(CharacterTest, HeadPointWithoutHeadBonesIsTheModelsPosition) {
    model.world_matrix.position = {1, 2, 3};
    // The position is returned as it is, without the 0.1 by which a bone's point is raised.
    expect_near(character->get_head_point(), {1, 2, 3}, "head point");
    // Starts at the origin, so the result is the model's position itself.
    Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    character->add_model_position(pose);
    expect_near(pose.position, {1, 2, 3}, "model position");
}

TEST_F(CharacterTest, DestroyingAWalkingCharacterStopsItFirst) {
    const std::string line = "Stop character [hero] target before destructor call";
    for (int32_t state : {CharacterAnimator::kStateWalkFar, CharacterAnimator::kStateSkipWalking,
                          CharacterAnimator::kStateWaitCommand, CharacterAnimator::kStateExecuteAction}) {
        make_character();
        character->animator().set_state(state);
        // Taken after make_character has dealt with the previous character, so the difference
        // belongs to the reset below.
        const size_t before = log.count(line);
        character.reset();
        // Relies on the numeric order of the states: those from kStateBeginWalking on count as a
        // walk, with kStateSkipWalking taken out by name. A state added to that order changes what
        // is expected here.
        const bool walking =
            state != CharacterAnimator::kStateSkipWalking && state >= CharacterAnimator::kStateBeginWalking;
        EXPECT_EQ(log.count(line) - before, walking ? 1u : 0u) << state;
    }
}

TEST_F(CharacterTest, AutoForwardOffLeavesTheAnimatorWaitingForACommand) {
    // Switching it on acts like a held forward key, setting both the key's attribute and the input
    // bit. Switching it off must also settle the animator, so that it is ready for the next
    // command.
    character->set_auto_forward(true);
    EXPECT_NE(character->input & Character::kInputForward, 0u);
    EXPECT_NE(character->attributes & Character::kForwardKey, 0u);
    character->set_auto_forward(false);
    EXPECT_EQ(animator_state(), CharacterAnimator::kStateWaitCommand);
}

}  // namespace
