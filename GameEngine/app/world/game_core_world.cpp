// The root's world operations on cameras, the main character and script events.

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/animation/anim_ctrl.h"
#include "core/character/camera/camera_controllers.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/sprite.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_event.h"

namespace {

// The array has one slot more than there are modes, so camera_mode_name also has a name for the
// number just past the range that set_camera_mode accepts.
const char* const kCameraModeNames[kCameraModeCount + 1] = {
    "Observer", "Game",      "Dialog", "DialogCursor", "Fixed", "Movie",  "Stillframe",
    "Editor",   "EditorFly", "2d",     "3d",           "GTA",   "Player", "morning"};

// What entering a mode does to kCameraModeFlag1. With kKeep the flag is inherited: going from mode
// 1 to mode 2 leaves it set, going from mode 9 to mode 2 leaves it clear.
enum ModeFlagChange : uint8_t { kClear, kSet, kKeep };

// Per camera mode 0..12.
constexpr uint8_t kResetOnLeaving[kCameraModeCount] = {1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1};
constexpr ModeFlagChange kFlag1OnEntering[kCameraModeCount] = {
    kClear, kSet, kKeep, kKeep, kSet, kClear, kKeep, kClear, kClear, kClear, kClear, kSet, kClear};
// A 1 settles the question for apply_camera_mode whatever camera is active; for a 0 it goes on to
// the camera's kind, apart from the still-frame case.
constexpr uint8_t kScreenCameraByMode[kCameraModeCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

// A mode stored from outside the checked setter reads as mode 0 in the tables.
int32_t table_index(int32_t mode) {
    // Keeps a stray value such as -1 or 13 from indexing outside the tables; both give 0.
    return mode >= 0 && mode < kCameraModeCount ? mode : 0;
}

// True when a sprite of the scene is in the renderer: the still-frame mode
// takes them out only when entered from "2d", and a game loaded into it
// pushed them with its scene.
bool scene_sprites_pushed(Scene& scene) {
    for (int32_t i = 0; i < scene.sprites.count(); ++i) {
        const auto* sprite = dynamic_cast<const Sprite*>(object_from_handle(scene.sprites[i]));
        // One pushed sprite is enough. A handle that resolves to nothing or to another type casts
        // to null and is skipped.
        if (sprite && sprite->pushed()) return true;
    }
    return false;
}

// A quiet lookup: having no scene simply gives null, while GameCore::get_main_character may log an
// error for it.
Model* main_character_model() {
    Scene* scene = current_scene();
    return scene ? model_from_handle(scene->main_character()) : nullptr;
}

ModelController* main_character_controller() {
    Model* model = main_character_model();
    return model ? model->controller : nullptr;
}

// The character's animation control settles into its stance for the 3D mode.
void enter_3d_mode() {
    ModelController* controller = main_character_controller();
    Character* character = controller ? controller->character() : nullptr;
    if (!character) return;
    AnimCtrl* control = &character->anim_ctrl();
    {
        control->enable(true);
        const int32_t stance = character->get_stance();
        // A stance past the last one is reported and not written, so kAcStance keeps its former
        // value while the three attributes below are still zeroed.
        if (stance >= AC_STANCE::count) {
            log_error("invalid animation state AC_STANCE value");
        } else {
            control->set_value(kAcStance, stance);
        }
        for (int32_t attribute : {kAcMovement, kAcDirection, kAcAction}) control->set_value(attribute, 0);
    }
    character->animator().set_state(CharacterAnimator::kStateUpdateOrientation);
    // Runs last so that the update works from the attributes and animator state just set.
    control->update();
}

}  // namespace

const char* GameCore::camera_mode_name(int32_t mode) {
    // The upper bound itself is accepted because of the extra name: with 13 modes, 13 gives
    // "morning" and 14 gives an empty string.
    if (mode < 0 || mode > kCameraModeCount) return "";
    return kCameraModeNames[mode];
}

// Stores the mode, updates the flag and the sprites that depend on the change, then lets
// apply_camera_mode bring the camera in line. Asking for the mode already stored returns true at
// once, so it can't be used to force a camera reset.
bool GameCore::set_camera_mode(int32_t mode, int32_t reset_rule, const CurrentTime& time) {
    if (mode == camera_mode) return true;
    if (mode < 0 || mode >= kCameraModeCount)
        return log_error("Can't set game camera mode to invalid value [%i]. Valid range is 0..%i", mode,
                         kCameraModeCount - 1);

    // Kept before the overwrite, because the reset table and the sprite handling below depend on
    // the mode being left.
    const int32_t previous = camera_mode;
    camera_mode = mode;
    // A rule other than kResetByTable and kResetNever leaves this true and so forces a reset. By
    // table, leaving mode 0 resets and leaving mode 1 doesn't.
    bool reset = true;
    if (reset_rule == kResetByTable) reset = kResetOnLeaving[table_index(previous)] != 0;
    if (reset_rule == kResetNever) reset = false;

    if (kFlag1OnEntering[mode] == kSet) state_flags |= kCameraModeFlag1;
    if (kFlag1OnEntering[mode] == kClear) state_flags &= ~kCameraModeFlag1;

    Scene* scene = current_scene();
    if (previous == kCameraMode2d && mode == kCameraModeStillframe) {
        if (scene) scene->pop_sprites();
    } else {
        // Pushes only when no sprite is in the renderer yet, so a scene that was loaded in
        // still-frame mode doesn't get its sprites pushed a second time.
        if (previous == kCameraModeStillframe && scene && !scene_sprites_pushed(*scene))
            scene->push_sprites();
        if (mode == kCameraMode3d) enter_3d_mode();
    }
    // Has to come after camera_mode is stored, since the method reads the member and takes no mode
    // argument.
    apply_camera_mode(reset, time);
    return true;
}

// Activates the current camera for the mode in force and works out kCameraModeFlag2 again. It
// doesn't change camera_mode, so it can be run again for an unchanged mode.
bool GameCore::apply_camera_mode(bool reset, const CurrentTime& time) {
    camera_controllers.sync_fly_camera();
    const bool stack_plays = has_state_flag(kCameraStackPlaying);
    // A playing camera stack overrides the stored mode without replacing it, so the stored one
    // counts again once the flag is cleared.
    const int32_t effective_mode = stack_plays ? kCameraStackMode : camera_mode;
    if (debug_flag(kDebugCameraLog))
        log_script("Set camera mode to [%s]. Now camera in [%s]", camera_mode_name(camera_mode),
                   camera_mode_name(effective_mode));

    if (ModelController* controller = main_character_controller()) controller->reset_input();

    // Stays false when there is no current camera, as during a save game load, and the flag is
    // then cleared below.
    bool screen_camera = false;
    if (SceneCamera* camera = get_current_camera()) {
        camera->activate(reset, time);
        // Models listed for the camera mode take their scale at activation.
        if (Scene* scene = current_scene()) scene->apply_model_scales();
        const int32_t index = table_index(effective_mode);
        screen_camera = kScreenCameraByMode[index] != 0;
        // The still-frame mode keeps its own screens.
        if (!screen_camera && !(camera_mode == kCameraModeStillframe && !stack_plays)) {
            // A camera of the follow-mode kind has no fixed kind of its own here; it takes the one
            // that belongs to the effective mode.
            const int32_t kind =
                camera->kind == CAMERA_KIND_FOLLOW_MODE ? camera_kind_of_mode(index) : camera->kind;
            screen_camera = kind == CAMERA_KIND_SCREEN;
        }
    }
    // Written on both outcomes, so the flag can't linger from an earlier mode.
    state_flags = screen_camera ? (state_flags | kCameraModeFlag2) : (state_flags & ~kCameraModeFlag2);

    // This block only reports the screen sprite; a missing one is logged and the method still
    // returns true.
    if (camera_mode == kCameraMode2d && !stack_plays) {
        GameObject* sprite = object_from_handle(find_sprite());
        if (!sprite) {
            log_error("Fail assign camera position to NULL screen");
        } else if (debug_flag(kDebugCameraLog)) {
            log_script("Assign camera position to screen [%s]", sprite->get_name());
        }
    }
    return true;
}

bool GameCore::set_camera_mask(const char* name) {
    const char* text = text_or_empty(name);
    // An unchanged mask returns before the assignment and the log line.
    if (camera_mask == text) return true;
    camera_mask.assign(text);
    if (debug_flag(kDebugCameraLog)) log_script("Set camera mask to [%s]", camera_mask.c_str());
    return true;
}

SceneCamera* GameCore::get_current_camera() {
    SaveGame* save_game = SaveGame::instance();
    // While a save game is loading the answer is null even if a scene exists, so callers must be
    // ready for null at that time too.
    if (save_game && save_game->loading()) return nullptr;
    Scene* scene = current_scene();
    if (!scene) return nullptr;
    const int32_t index = scene->active_camera_index();
    // A negative index means that no camera is active.
    return index < 0 ? nullptr : scene->camera(index);
}

bool GameCore::play_camera_stack(CameraStack& stack, const CurrentTime& time) {
    SceneCamera* camera = get_current_camera();
    // Only a camera that has a stack blender can play a stack; otherwise the result is false and
    // the stack is left untouched.
    if (!camera || !camera->stack_blender) return false;
    return camera->stack_blender->play(stack, time);
}

bool GameCore::play_camera_commands(const char* commands, const CurrentTime& time) {
    CameraStack stack;
    if (!stack.parse(commands)) return false;
    const bool played = play_camera_stack(stack, time);
    stack.clear();
    return played;
}

bool GameCore::set_fixed_camera_pose(const char* waypoint_name, float distance) {
    X4Pose* waypoint = find_waypoint(X4Pose::kCamera, waypoint_name, true);
    if (!waypoint)
        return log_error("Can't setup fixed camera position to camera waypoint [%s]: Waypoint not found",
                         text_or_empty(waypoint_name));
    // Reached only with a waypoint found, so a wrong name leaves the earlier pose and distance in
    // place. The camera mode isn't switched here.
    const CurrentTime now;
    camera_controllers.fixed_camera.set_pose(waypoint->pose, now);
    camera_controllers.fixed_camera.distance = distance;
    return true;
}

ObjectHandle GameCore::get_main_character() {
    Scene* scene = current_scene();
    if (scene) return scene->main_character();
    // The observer and still-frame modes run without a scene.
    const bool expected =
        (camera_mode == 0 || camera_mode == kCameraModeStillframe) && !has_state_flag(kCameraStackPlaying);
    // The empty handle is returned either way; only the log differs. A stack playing over mode 0
    // makes the lack of a scene an error again.
    if (!expected) log_error("Can't get main character: load scene first");
    return ObjectHandle();
}

ModelController* GameCore::get_main_controller() {
    GameObject* object = object_from_handle(get_main_character());
    if (!object) {
        log_error("Can't get main controller: Set main character first");
        return nullptr;
    }
    // The type test is what makes the static_cast below valid. An object of another type gives
    // null without a log line.
    if (object->get_type() != kObjectModel) return nullptr;
    return static_cast<Model*>(object)->controller;
}

bool GameCore::set_main_character(ObjectHandle handle) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't set main character: load scene first");
    return scene->set_main_character(handle);
}

bool GameCore::set_main_character_by_name(const char* name) {
    const ObjectHandle handle = find_object(name, true);
    if (handle.empty())
        return log_error("Can't set main character to object [%s]: Object NOT found", text_or_empty(name));
    return set_main_character(handle);
}

// Takes no handle and finds the model through the scene, so the scene must still name the old
// character when this runs. Having no character counts as success.
bool GameCore::signal_main_character_unselected() {
    Model* model = main_character_model();
    if (!model) return true;
    model->flags &= ~Model::kMainCharacter;
    if (model->controller) model->controller->stop_running();
    return true;
}

// The counterpart for the new character, which the scene must already name. It marks the model,
// halts its movement and then rebuilds the eye camera around it.
bool GameCore::signal_main_character_selected(const CurrentTime& time) {
    Model* model = main_character_model();
    if (!model) return true;

    model->flags |= Model::kMainCharacter;
    log_message("Select main character [%s]", model->get_name());
    ModelController* controller = model->controller;
    if (controller) controller->stop_running();
    // A main character can't also be in follow mode, so a positive distance is overwritten with -1
    // and reported as a script error.
    if (model->walk_distance > 0) {
        model->walk_distance = -1;
        log_script_error(
            "Disable follow mode for object [%s] before set to main character! (model.walk_distance = -1;)",
            model->get_name());
    }
    if (controller) controller->stay();

    Matrix4x3 facing;
    // Gives the matrix defined contents before it is handed to get_model_facing_pose.
    matrix4x3_init_diagonal(facing, 1);
    get_model_facing_pose(*model, facing);
    FollowCameraState& eye_camera = camera_controllers.eye_camera;
    eye_camera.restart(time);
    if (is_scene_loaded()) set_eye_height_from_controller(eye_camera, controller);
    eye_camera.reset_to_pose(facing, time);
    camera_controllers.reset_for_main_character(time);

    // By now the model is marked and the cameras are reset, so a model without a controller misses
    // only the steps below.
    if (!controller) return log_error("Main character without controller: Attach conroller first");
    controller->stop_running();
    // Repeats the restart and the eye height after reset_for_main_character, so that these are the
    // last changes made to the eye camera here.
    eye_camera.restart(time);
    if (is_scene_loaded()) set_eye_height_from_controller(eye_camera, controller);
    return true;
}

bool GameCore::add_script_event(ScriptEvent& event, const char* sender) {
    const char* label = text_or_empty(sender);
    log_message("%s: Add script event %s", label, event.text_form().c_str());
    return post_script_event(label, event);
}

// Changes nothing: it checks that a scene exists and logs the screen the scene already reports as
// current.
bool GameCore::signal_screen_switched() {
    Scene* scene = current_scene();
    if (!scene) return log_error("Invalid screen switch signal");
    log_message("Switch current screen to [%s]", scene->current_screen_name());
    return true;
}
