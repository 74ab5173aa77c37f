/*
 * Drives a Character through its command calls and checks which state its animator lands in and
 * what the animation control then reports. The fixture installs an animation core, a repository,
 * clocks and camera services as scoped instances, then makes a character on a model that belongs
 * to a scene. The table tests force a start state with start_in, make one call and compare the
 * state that results.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_core.h"
#include "core/animation/animation_rules.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "support/log_capture.h"

namespace character_input_commands_test {
namespace {

class SceneModel : public Model {
public:
    // Sets the base's scene pointer directly, so the scene has to exist first; the fixture
    // declares it ahead of the model.
    SceneModel(Scene& owner, const char* name) : Model(name) { scene = &owner; }
};

class CurrentCamera : public CameraControllerServices {
public:
    SceneCamera* current_camera() override { return &camera; }
    SceneCamera camera;
};

// A character in a scene, under a GTA camera, with its model's (empty)
// rules map in place.
class CharacterCommands : public ::testing::Test {
protected:
    CharacterCommands() {
        X4ResourceEntry& rules =
            animation.rules().find_or_create("hero", X4ResourceItem::MissingFile::kSilent)->entry;
        // Marks the entry as available with its header loaded, though no file stands behind it.
        rules.flags = (rules.flags & ~kResourceUnavailable) | kResourceHeaderLoaded;
        cameras.camera.kind = CAMERA_KIND_GTA;
        make_character();
    }
    // Drops the character while the model and the installed instances still exist.
    ~CharacterCommands() override { character.reset(); }

    // The new character is built before the assignment destroys the old one, so for a moment two
    // share the model.
    void make_character() { character = std::make_unique<Character>(model); }
    // A fresh character whose animator is in the state.
    void start_in(int32_t state) {
        // A fresh character keeps key bits and control values of the previous case out of this
        // one. The assertion below ends only this helper, not the test that calls it.
        make_character();
        character->animator().set_state(state);
        ASSERT_EQ(animator_state(), state);
    }
    int32_t animator_state() { return character->animator().state(); }
    std::string state(const char* attribute) { return character->get_state(attribute); }

    LogCapture log;
    AnimationCore animation;
    ScopedInstance<AnimationCore> installed_animation{&animation};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    CurrentCamera cameras;
    ScopedInstance<CameraControllerServices> installed_cameras{&cameras};
    Scene scene{"room"};
    SceneModel model{scene, "hero"};
    std::unique_ptr<Character> character;
};

TEST_F(CharacterCommands, LeavingCommandModeWaitsForACommandUnlessAWalkIsUnderWay) {
    const struct Case {
        int32_t from;
        int32_t to;
    } cases[] = {
        {CharacterAnimator::kStateDisabled, CharacterAnimator::kStateWaitCommand},
        {CharacterAnimator::kStateWaitCommand, CharacterAnimator::kStateWaitCommand},
        {CharacterAnimator::kStateSkipWalking, CharacterAnimator::kStateWaitCommand},
        {CharacterAnimator::kStateWalkFar, CharacterAnimator::kStateWalkFar},
        {CharacterAnimator::kStateExecuteAction, CharacterAnimator::kStateExecuteAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CharacterAnimator::state_name(c.from));
        start_in(c.from);
        character->set_command_mode(false);
        EXPECT_EQ(animator_state(), c.to);
        // Ends the walk before the next start_in destroys this character, since a character
        // destroyed while walking has to be stopped by its destructor.
        character->animator().stop(CharacterAnimator::kStateWaitCommand);
    }
}

// The fixture's GTA camera matters here: under it the held forward key reaches the control's
// direction.
TEST_F(CharacterCommands, CommandModeHoldsTheForwardMovementAndRefreshesTheDirection) {
    character->set_command_mode(true);
    EXPECT_NE(character->attributes & Character::kForwardKey, 0u);
    EXPECT_NE(character->input & Character::kInputForward, 0u);
    EXPECT_NE(character->attributes & Character::kMovingByInput, 0u);
    EXPECT_EQ(state("direction"), "fw");
}

TEST_F(CharacterCommands, CancelBreaksOffOnlyAWalkThatMayBeBroken) {
    const struct Case {
        int32_t from;
        bool cancelled;
    } cases[] = {
        {CharacterAnimator::kStateDisabled, false},         {CharacterAnimator::kStateFreeMove, false},
        {CharacterAnimator::kStateWaitCommand, false},      {CharacterAnimator::kStateSkipWalking, false},
        {CharacterAnimator::kStateBeginWalking, true},      {CharacterAnimator::kStateWalkFar, true},
        {CharacterAnimator::kStateExecuteAction, true},     {CharacterAnimator::kStateDone, true},
        {CharacterAnimator::kStateUpdateOrientation, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CharacterAnimator::state_name(c.from));
        start_in(c.from);
        character->cancel_command();
        // A refused cancel must leave the state untouched, so the start state is itself the
        // expected value: kStateFreeMove stays as it is, while kStateWalkFar becomes
        // kStateWaitCommand.
        EXPECT_EQ(animator_state(), c.cancelled ? CharacterAnimator::kStateWaitCommand : c.from);
        character->animator().stop(CharacterAnimator::kStateWaitCommand);
    }
}

TEST_F(CharacterCommands, StandingStillResetsTheControlToTheCharactersOwnStanceAndWaits) {
    const struct Case {
        bool crouch;
        const char* stance;
    } cases[] = {{false, "stand"}, {true, "crouch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stance);
        start_in(CharacterAnimator::kStateWalkFar);
        // Crouch is set before the control is spoiled, because a stance change writes the
        // control's stance itself.
        character->set_crouch(c.crouch);
        AnimCtrl& control = character->anim_ctrl();
        // Every value starts away from its resting one and the control is switched off, so the
        // checks pass only if stand_still rewrites them. The stance fps matches neither case,
        // which shows that the result comes from the crouch setting and not from the control's
        // last stance.
        control.stance = AC_STANCE::fps;
        control.movement = AC_MOVEMENT::run;
        control.direction = AC_DIRECTION::fw;
        control.action = AC_ACTION::open;
        control.enable(false);

        character->stand_still();
        EXPECT_EQ(state("stance"), c.stance);
        EXPECT_EQ(state("movement"), "idle");
        EXPECT_EQ(state("direction"), "none");
        EXPECT_EQ(state("action"), "none");
        EXPECT_NE(control.flags & AnimCtrl::kEnabled, 0u);
        EXPECT_EQ(animator_state(), CharacterAnimator::kStateWaitCommand);
    }
}

}  // namespace
}  // namespace character_input_commands_test
