/*
 * Carries out the scripts' world queries and commands by passing them to the game core, the
 * current scene or the camera in use. Scene, camera and controller are looked up afresh on each
 * call, so no pointer to them is kept across a scene change. An action travels as one 32-bit
 * handle, with the object in the low 24 bits and the action number in the top 8, and two helpers
 * turn it into a model name or an action name. Objects asked for by name come back from the core
 * as handles, which are turned into typed pointers before use.
 */
#include "app/world/script_world.h"

#include <cmath>

#include "app/loop/main_loop.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/model_controller.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/singleton.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "game/screen_action_state.h"

namespace {

constexpr size_t kClipboardLimit = 1000;
// Given by the model and layer queries when there is nothing to name. The action queries give an
// empty text instead, so the two answers must not be swapped: scripts can tell them apart.
const char* const kNone = "none";

// The shared ending of quit and restart. It asks the main loop to stop and then returns to its
// caller, so code after the call still runs. The flush comes last so that the "Exit" line is part
// of what is written out.
void leave_game() {
    game_core().exit_code = 2;
    if (ThisMainLoop* main_loop = ThisMainLoop::instance()) main_loop->stop();
    log_system("Exit");
    if (Logger* logger = Logger::instance()) logger->flush();
}

// The object part of an action handle: its low 24 bits.
GameObject* handle_object(uint32_t handle) {
    // The mask drops the action number: 0x05000012 leads to the same object as 0x00000012.
    return object_from_handle(ObjectHandle(handle & ObjectHandle::kIndexMask));
}

// The name is copied into the returned string, so the answer stays valid after the object is gone.
std::string model_answer(uint32_t handle) {
    GameObject* object = handle_object(handle);
    return object ? object->get_name() : kNone;
}

// The action the top 8 bits number in the designated model's action list.
std::string action_answer(uint32_t handle) {
    GameObject* object = handle_object(handle);
    // The type has to be tested before the static_cast below, which makes no check of its own. A
    // missing object and one that is not a model both give the empty text.
    if (!object || object->get_type() != kObjectModel) return "";
    // The handle is unsigned, so the shift brings in zeros and the number lies between 0 and 255:
    // 0x05000012 gives action 5. The name passes through text_or_empty because a std::string must
    // not be built from null.
    const char* name = static_cast<Model*>(object)->action_name(static_cast<int32_t>(handle >> 24));
    return text_or_empty(name);
}

// Walks from the scene to its main character to that model's controller and stops with null at the
// first missing link, so callers need a single check.
ModelController* main_controller_quietly() {
    Scene* scene = current_scene();
    Model* model = scene ? model_from_handle(scene->main_character()) : nullptr;
    return model ? model->controller : nullptr;
}

// The third-person selection counts only while the main controller allows it.
bool selection_allowed() {
    // Without a main controller the selection does not count, and the queries that ask here answer
    // as if nothing were selected.
    ModelController* controller = game_core().get_main_controller();
    return controller && (controller->is_selection_mode() || controller->is_idle());
}

// Gives the position part of the named object's pose. A name without a pose is logged and stands
// at the origin, so the caller still gets a usable vector; "which" only labels the argument in
// that message.
Vector3 position_of(const char* name, const char* which) {
    Matrix4x3 pose = {};
    if (!get_pose(name, pose, nullptr, 0)) {
        log_script_error("Invalid %s [%s]: enter correct value", which, text_or_empty(name));
        return {0, 0, 0};
    }
    return pose.position;
}

}  // namespace

// The world is built on the first call, and later calls hand out the same object. That fixed
// address is what lets the Lua global point at it and the script system hold its event table. The
// callback given to ListedRecord empties the record by dropping the handlers while the object
// itself stays.
ScriptWorld& script_world() {
    static ListedRecord<ScriptWorld> world([](ScriptWorld& record) { record.events.clear(); });
    return world.get();
}

// Without a time system the clock counts as running.
bool ScriptTime::paused() const {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks && clocks->game_clock.paused;
}

// Without a time system the request is dropped, not kept for later.
void ScriptTime::set_paused(bool on) {
    if (TimeSystem* clocks = TimeSystem::instance()) clocks->game_clock.paused = on;
}

bool ScriptWorld::sky() const {
    return game_core().is_sky_enabled();
}

// Goes straight to the sky of the current scene, while the getter asks the game core. Without a
// scene the request is dropped.
void ScriptWorld::set_sky(bool on) {
    if (Scene* scene = current_scene()) scene->sky().set_visible(on);
}

// Without a scene the answer is day, which is 1; a plain 0 would mean morning in the script
// constants.
int32_t ScriptWorld::light() const {
    Scene* scene = current_scene();
    return scene ? scene->sky().time_of_day : kTimeOfDayDay;
}

void ScriptWorld::set_light(int32_t mode) {
    game_core().set_sky_light_mode(mode);
}

int32_t ScriptWorld::weather() const {
    Scene* scene = current_scene();
    return scene ? scene->sky().weather : kWeatherClear;
}

void ScriptWorld::set_weather(int32_t weather) {
    game_core().set_sky_weather(weather);
}

int32_t ScriptWorld::camera() const {
    return game_core().camera_mode;
}

// Leaves the decision about a reset to the core. The time is taken once here and handed over, so
// the whole change of mode works from one moment.
void ScriptWorld::set_camera(int32_t mode) {
    const CurrentTime now;
    game_core().set_camera_mode(mode, GameCore::kResetByTable, now);
}

// Here the script decides about the reset in place of the table: true asks for one in any case,
// false rules it out.
void ScriptWorld::camera_with_reset(int32_t mode, bool reset) {
    const CurrentTime now;
    game_core().set_camera_mode(mode, reset ? GameCore::kResetAlways : GameCore::kResetNever, now);
}

// Returns a copy, so a later change of the mask does not alter a text already handed out.
std::string ScriptWorld::camera_mask() const {
    return game_core().camera_mask.c_str();
}

void ScriptWorld::set_camera_mask(const char* mask) {
    game_core().set_camera_mask(mask);
}

bool ScriptWorld::pause() const {
    return game_core().has_state_flag(GameCore::kGamePause);
}

void ScriptWorld::set_pause(bool on) {
    game_core().set_pause(on);
}

void ScriptWorld::quit_game() {
    log_message("Called exit from script");
    leave_game();
}

void ScriptWorld::restart_game() {
    log_message("Called restart from script");
    // Must be set before leave_game. It is what sets a restart apart from a quit, since both stop
    // the loop with exit code 2.
    game_core().relaunch_requested = true;
    leave_game();
}

void ScriptWorld::block_settings_load() {
    game_core().settings_load_blocked = true;
}

bool ScriptWorld::set_event(int32_t event, const char* handler) {
    return events.set_event("struct ScriptWorld", *this, event, handler);
}

const char* ScriptWorld::get_event(int32_t event) const {
    return events.get_event(event);
}

// The pointer comes straight from GamePaths without a copy; until GamePaths exists the answer is
// the empty text.
const char* ScriptWorld::locales() const {
    GamePaths* paths = GamePaths::instance();
    return paths ? paths->get(GamePaths::kLanguage) : "";
}

bool ScriptWorld::set_camera_pose(const char* waypoint, float distance) {
    return game_core().set_fixed_camera_pose(waypoint, distance);
}

// Replaces all three parts of the eye camera's offset. The forward offset is a separate field with
// its own setter and stays as it was.
void ScriptWorld::set_fps_pose(float x, float y, float z) {
    game_core().camera_controllers.eye_camera.offset = {x, y, z};
}

void ScriptWorld::set_fps_offset(float value) {
    game_core().camera_controllers.eye_camera.forward_offset = value;
}

bool ScriptWorld::set_light_set(const char* name, int32_t mode) {
    Scene* scene = current_scene();
    // The light set belongs to a scene, so one has to be current first. log_error also supplies
    // the return value.
    if (!scene) return log_error("Can't set scene lightset: Create scene first");
    return scene->set_default_light_set(name, mode);
}

// The flag is accepted and ignored. It stays in the signature because luabind matches calls by
// their arguments, so scripts that pass three values would no longer find the method without it.
bool ScriptWorld::set_trigger_light_set(const char* name, bool /*flag*/, int32_t mode) {
    return game_core().set_scene_light_set(name, mode, nullptr);
}

// The target comes from the current camera, whereas the third-person queries read theirs from the
// scene.
std::string ScriptWorld::action_model() const {
    SceneCamera* camera = game_core().get_current_camera();
    return camera ? model_answer(camera->announced_target) : kNone;
}

std::string ScriptWorld::parsed_model_third_person() const {
    Scene* scene = current_scene();
    return scene ? model_answer(scene->parsed_third_person().value) : kNone;
}

// Passes two gates: a scene must be current, and the main controller must be idle or in selection
// mode. In another controller state the answer is "none" even if the scene still holds a
// selection; the parsed query above has no such gate.
std::string ScriptWorld::selected_model_third_person() const {
    Scene* scene = current_scene();
    if (!scene || !selection_allowed()) return kNone;
    return model_answer(scene->selected_third_person().value);
}

// Setting a selection does not ask selection_allowed, so a successful call here can still be
// followed by "none" from the getter until the controller permits it.
bool ScriptWorld::select_model_third_person(const char* name) {
    Scene* scene = current_scene();
    return scene && scene->select_action_model(name);
}

uint32_t ScriptWorld::current_model_third_person_id() const {
    Scene* scene = current_scene();
    return scene ? scene->current_third_person_id() : 0;
}

uint32_t ScriptWorld::objects_near_main_character() const {
    Scene* scene = current_scene();
    return scene ? scene->objects_near_main_character() : 0;
}

// Reads the same handle as action_model, this time with its top 8 bits. The two answers belong
// together only while the camera's announced target stays the same between the calls.
std::string ScriptWorld::action_name() const {
    SceneCamera* camera = game_core().get_current_camera();
    return camera ? action_answer(camera->announced_target) : "";
}

std::string ScriptWorld::parsed_name_third_person() const {
    Scene* scene = current_scene();
    return scene ? action_answer(scene->parsed_third_person().value) : "";
}

// Has the same gates as selected_model_third_person, so the model name and the action name
// disappear together.
std::string ScriptWorld::action_name_third_person() const {
    Scene* scene = current_scene();
    if (!scene || !selection_allowed()) return "";
    return action_answer(scene->selected_third_person().value);
}

void ScriptWorld::set_update_icon_shown(bool on) {
    if (Scene* scene = current_scene()) scene->action_zones.reannounce = on ? 1 : 0;
}

void ScriptWorld::reset_action_list() {
    if (Scene* scene = current_scene()) scene->reset_action_list();
}

bool ScriptWorld::is_selection_mode() const {
    ModelController* controller = main_controller_quietly();
    return controller && controller->is_selection_mode();
}

// With 0 or 1 object near the main character the icon is allowed outright; from 2 upwards
// selection mode decides. With 3 objects and no selection mode the answer is false. A missing
// scene or controller refuses before the count is read.
bool ScriptWorld::is_shine_icon_allowed() const {
    Scene* scene = current_scene();
    ModelController* controller = main_controller_quietly();
    if (!scene || !controller) return false;
    if (scene->objects_near_main_character() < 2) return true;
    return controller->is_selection_mode();
}

bool ScriptWorld::help_icon_visible() const {
    Scene* scene = current_scene();
    return scene && scene->help_icon_visible;
}

int32_t ScriptWorld::icon_effect_size() const {
    Scene* scene = current_scene();
    return scene ? scene->icon_effect_size : 0;
}

bool ScriptWorld::refresh_icon_texture() const {
    Scene* scene = current_scene();
    return scene && scene->refresh_icon_texture;
}

// The scene is told only if its main character has a controller; otherwise the request is dropped
// without a message.
void ScriptWorld::set_zoomer_mode(bool on) {
    Scene* scene = current_scene();
    if (scene && main_controller_quietly()) scene->set_zoomer_mode(on);
}

// Slot 0 of start_screen marks the passed logo and slot 1 the initialised wait screen. Any value
// but 0 reads as set, and the setters write 1 or 0.
bool ScriptWorld::passed_by_logo() const {
    return game_core().start_screen[0] != 0;
}

void ScriptWorld::set_passed_by_logo(bool on) {
    game_core().start_screen[0] = on ? 1 : 0;
}

bool ScriptWorld::import_external_texture(const char* relative_path) {
    DXTextureManager* textures = DXTextureManager::instance();
    if (!textures)
        return log_error("Can't import external texture [%s]: no texture manager",
                         relative_path ? relative_path : "");
    return textures->register_external_texture(relative_path);
}

bool ScriptWorld::wait_screen_initialized() const {
    return game_core().start_screen[1] != 0;
}

void ScriptWorld::set_wait_screen_initialized(bool on) {
    game_core().start_screen[1] = on ? 1 : 0;
}

bool ScriptWorld::cursor_in_current_area() const {
    SceneCamera* camera = game_core().get_current_camera();
    return camera && camera->cursor_in_current_area();
}

std::string ScriptWorld::action_layer() const {
    GameCore& core = game_core();
    SceneCamera* camera = core.get_current_camera();
    // A negative number means there is no layer to name, so action_name is asked only with 0 or
    // more.
    if (!camera || camera->action_screen < 0) return kNone;
    ScreenActionScreen* screen = core.get_current_actions_screen();
    const char* name = screen ? screen->action_name(camera->action_screen) : nullptr;
    // A missing screen and a layer without a name both arrive here as null, which must not reach
    // the std::string.
    return name ? name : kNone;
}

bool ScriptWorld::set_main_character(const char* name) {
    return game_core().set_main_character_by_name(name);
}

// A kind without a list counts as 0, so a script loop from 1 to the count simply does not run.
int32_t ScriptWorld::enum_obj(int32_t kind) const {
    const DynamicArray<GameObject*>* list = game_core().get_object_list(kind);
    return list ? list->count() : 0;
}

// Turns the scripts' 1-based number into the core's 0-based index: 1 becomes 0 and 5 becomes 4,
// while 0 and -3 both become -1. Testing before subtracting also keeps the lowest int32_t from
// overflowing.
std::string ScriptWorld::enum_obj_name(int32_t kind, int32_t number) const {
    // A number of 0 or below reaches the lookup as a negative index, which it refuses.
    const int32_t index = number > 0 ? number - 1 : -1;
    return game_core().get_object_name(kind, index);
}

// Adding 1 turns the core's 0-based index into the scripts' number and its -1 for an absent name
// into 0. A result above 0 fits enum_obj_name with the same kind for as long as the list is
// unchanged.
int32_t ScriptWorld::enum_obj_find(int32_t kind, const char* name) const {
    return game_core().find_object_index(name, kind) + 1;
}

// The pointer is borrowed, not owned. The script binding wraps it in a ScriptObjectRef before it
// reaches Lua, and C++ callers should not store it.
Model* ScriptWorld::object(const char* name) const {
    return model_from_handle(game_core().find_object(name, true));
}

Light* ScriptWorld::light_object(const char* name) const {
    return as_light(object_from_handle(game_core().find_light(name, true)));
}

// dynamic_cast gives null for a null pointer as well as for an object of another class, so one
// check covers both cases.
Particle* ScriptWorld::particle(const char* name) const {
    return dynamic_cast<Particle*>(object_from_handle(game_core().find_particle(name, true)));
}

Sprite* ScriptWorld::sprite(const char* name) const {
    return dynamic_cast<Sprite*>(object_from_handle(game_core().find_sprite(text_or_empty(name))));
}

bool ScriptWorld::collision(const char* name, bool visible) {
    return game_core().set_physics_elements_visible(name, visible);
}

// Tells whether a waypoint exists whose name is "aim_" plus the given name: "Door" is looked up as
// "aim_door".
bool ScriptWorld::test_object_aim(const char* name) const {
    Name128 aim;
    aim.format("aim_%s", text_or_empty(name));
    // Lower-casing comes after formatting, so the lookup gets one lower-case name whatever
    // spelling the script used.
    lower_ascii_in_place(aim.data());
    const Vector3 origin = {0, 0, 0};
    // The lookup ranks waypoints by distance, but only found or not found matters here, so the
    // origin will do as the reference point.
    return game_core().find_nearest_waypoint(aim.c_str(), origin) != nullptr;
}

bool ScriptWorld::camera_effect(const char* name) {
    SceneCamera* camera = game_core().get_current_camera();
    if (!camera)
        return log_error("Can't set effect [%s] to camera [%s]: Effect NOT found", text_or_empty(name), "");
    return camera->set_effect(name);
}

// Both branches end in true, so a missing scene shows in the log and not in the answer.
bool ScriptWorld::rain(bool visible) {
    if (Scene* scene = current_scene()) {
        scene->show_rain(visible);
    } else {
        log_error("Can't change rain visibility: load scene first");
    }
    return true;
}

bool ScriptWorld::build_rain() {
    game_core().generate_rain_map();
    return true;
}

bool ScriptWorld::catch_aim(const char* name) {
    return game_core().update_aim_point(name);
}

bool ScriptWorld::align_aim(const char* name, const char* target) {
    return game_core().align_aim_point(name, target);
}

bool ScriptWorld::align_aim_to_bone(const char* name, const char* target, const char* bone) {
    return game_core().move_aim_point(name, target, bone);
}

bool ScriptWorld::set_group_visibility(int32_t kind, const char* name_part, bool visible) {
    return game_core().set_group_visibility(kind, name_part, visible);
}

// Only the model to be attached is looked up here. The target and the bone go on as names, for
// link_object to resolve.
bool ScriptWorld::link_objects(const char* name, const char* target, const char* bone) {
    Model* model = model_from_handle(game_core().find_object(name, true));
    if (!model)
        return log_error("Failed attach model [%s] to [%s->%s]", text_or_empty(name), text_or_empty(target),
                         text_or_empty(bone));
    return model->link_object(target, bone);
}

bool ScriptWorld::unlink_object(const char* name) {
    Model* model = model_from_handle(game_core().find_object(name, true));
    if (!model) return log_error("Failed deattach model [%s]", text_or_empty(name));
    return model->unlink();
}

// Straight-line distance between the two positions: (1, 2, 3) and (4, 6, 3) differ by -3, -4 and
// 0, which gives 5. A name without a pose has been logged by position_of and enters as the origin,
// so the result is then the other object's distance from there.
float ScriptWorld::distance_to_object(const char* first, const char* second) const {
    const Vector3 a = position_of(first, "arg1");
    const Vector3 b = position_of(second, "arg2");
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string ScriptWorld::clipboard() const {
    std::string text;
    // A failed read gives the same empty text as an empty clipboard.
    if (!get_clipboard_text(text)) return "";
    // Longer texts keep their beginning: 1500 characters are cut to the first 1000, while exactly
    // 1000 pass whole.
    if (text.size() > kClipboardLimit) text.resize(kClipboardLimit);
    return text;
}

void ScriptWorld::set_clipboard(const char* text) {
    set_clipboard_text(text_or_empty(text));
}
