/*
 * Binds the world object and its clock to Lua through luabind and puts the world into the global
 * "world". Script calls run straight into ScriptWorld, except where small adapters supply a class
 * name, a fixed answer or a wrapped object. The work has two stages: the program first hands over
 * a callback for the world step, and that callback binds the event globals and then the classes in
 * the Lua state it is given. Scene objects reach Lua as a ScriptObjectRef, while the world itself
 * is passed by address because it is a static object.
 */
#include <exception>
#include <luabind/luabind.hpp>

#include "app/world/script_world.h"
#include "core/foundation/logger.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/scene/light.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_event_table.h"
#include "core/script/script_object_ref.h"
#include "core/script/script_system.h"

// The script classes "World" and "Time" and the global "world".

namespace {

// Takes the world as its first parameter because luabind passes the script's object there when a
// free function is bound as a method.
const char* world_class(const ScriptWorld&) {
    return "World";
}

const char* time_class(const ScriptTime&) {
    return "Time";
}

// Returns a reference so that world.time in a script stands for the world's own member and not a
// copy. Lua can receive it only because "Time" is registered as a class too.
ScriptTime& time_of(ScriptWorld& world) {
    return world.time;
}

// picker_enable reads false whatever a script has written to it.
bool picker_enabled(const ScriptWorld&) {
    return false;
}

// Takes the write and drops it. Without a setter the property would be read-only, and a script
// that assigns to it would stop with an error.
void ignore_picker(ScriptWorld&, bool) {}

// Bound as isFrozen. The freeze calls do no work, so a script that waits for this to become true
// goes on at once.
bool always_true(ScriptWorld&) {
    return true;
}

// Stands behind startLoadingScreen and the three freezeScene names. They have to exist even though
// nothing happens, since calling a missing method is an error in Lua.
void nothing(ScriptWorld&) {}

// A hold on the object under the scripts' class for its kind, or nil. The
// classes of the scene's objects belong to their own subsystems; while one is
// not registered the object cannot reach Lua and the answer is nil.
template <class T>
luabind::object script_object(lua_State* state, T* object, const char* class_name) {
    // A missing object is answered before a hold is built, so scripts can test the result for nil.
    if (!object) return luabind::object();
    // The exception is caught here so that it does not travel into the Lua call that asked for the
    // object; the script goes on with nil and the log names the object.
    try {
        return luabind::object(state, ScriptObjectRef<T>(object, class_name));
    } catch (const std::exception&) {
        log_script_error("Can't pass object [%s] to the scripts: its script class is not registered",
                         object->get_name());
        return luabind::object();
    }
}

// luabind fills in the Lua state by itself, so a script passes just the name, as in
// world:object("door"). The three finders below work the same way.
luabind::object find_object(lua_State* state, const ScriptWorld& world, const char* name) {
    return script_object(state, world.object(name), "Object");
}

luabind::object find_light(lua_State* state, const ScriptWorld& world, const char* name) {
    return script_object(state, world.light_object(name), "Light");
}

luabind::object find_particle(lua_State* state, const ScriptWorld& world, const char* name) {
    return script_object(state, world.particle(name), "Particle");
}

// The type ScriptObjectRef<Sprite> and the name "Sprite" are the ones the sprite registration uses
// for its class. Until that registration has run in this Lua state, the answer is nil.
luabind::object find_sprite(lua_State* state, const ScriptWorld& world, const char* name) {
    return script_object(state, world.sprite(name), "Sprite");
}

// The quoted names are what scripts call, so changing one breaks scripts while the C++ code still
// builds. In a property the getter comes first and the setter second; one without a setter, such
// as time, is read-only. Several names can share a member: locales and getLocalisation both reach
// ScriptWorld::locales. The two alignAim entries are overloads told apart by their arguments: two
// names reach align_aim, and a third, for the bone, leads to align_aim_to_bone.
void register_world(lua_State* state) {
    using luabind::class_;
    using luabind::value;
    // The constants share one table but belong to separate number ranges: object kinds, camera
    // modes, weather and time of day. OBJ_PARTICLE, Observer, Clear and Morning are all 0, so a
    // number has meaning only together with the member it is given to. Clear and Day must agree
    // with kWeatherClear and kTimeOfDayDay in ScriptWorld.
    luabind::module(state)
        [class_<ScriptWorld>("World")
             .enum_("constants")[value("OBJ_PARTICLE", 0), value("OBJ_OBJECT", 1), value("OBJ_LIGHT", 9),
                                 value("OBJ_SPRITE", 11), value("OBJ_WAYPOINT", 14), value("Observer", 0),
                                 value("Game", 1), value("Dialog", 2), value("DialogCursor", 3),
                                 value("Fixed", 4), value("Movie", 5), value("Stillframe", 6),
                                 value("Editor", 7), value("Sprite", 9), value("Auto", 10), value("GTA", 11),
                                 value("Clear", 0), value("Clouds", 1), value("Rain", 2), value("Fog", 3),
                                 value("Morning", 0), value("Day", 1), value("Evening", 2), value("Night", 3)]
             .def("classof", &world_class)
             .property("time", &time_of)
             .property("sky", &ScriptWorld::sky, &ScriptWorld::set_sky)
             .property("light", &ScriptWorld::light, &ScriptWorld::set_light)
             .property("weather", &ScriptWorld::weather, &ScriptWorld::set_weather)
             .property("camera", &ScriptWorld::camera, &ScriptWorld::set_camera)
             .property("camera_mask", &ScriptWorld::camera_mask, &ScriptWorld::set_camera_mask)
             .def("cameraWithReset", &ScriptWorld::camera_with_reset)
             .property("pause", &ScriptWorld::pause, &ScriptWorld::set_pause)
             .property("picker_enable", &picker_enabled, &ignore_picker)
             .def("quitGame", &ScriptWorld::quit_game)
             .def("restartGame", &ScriptWorld::restart_game)
             .def("ApplyStAfReset", &ScriptWorld::block_settings_load)
             .def("setEvent", &ScriptWorld::set_event)
             .def("getEvent", &ScriptWorld::get_event)
             .def("locales", &ScriptWorld::locales)
             .def("setCameraPose", &ScriptWorld::set_camera_pose)
             .def("set_fps_pose", &ScriptWorld::set_fps_pose)
             .def("set_fps_offset", &ScriptWorld::set_fps_offset)
             .def("setLightSet", &ScriptWorld::set_light_set)
             .def("setTriggerLightSet", &ScriptWorld::set_trigger_light_set)
             .def("getActionModel", &ScriptWorld::action_model)
             .def("getParsedModelThirdPerson", &ScriptWorld::parsed_model_third_person)
             .def("getSelectedActionModelThirdPerson", &ScriptWorld::selected_model_third_person)
             .def("setSelectedActionModelThirdPerson", &ScriptWorld::select_model_third_person)
             .def("getIdCurrentModelThirdPerson", &ScriptWorld::current_model_third_person_id)
             .def("getNbObjectsNearMainCharacter", &ScriptWorld::objects_near_main_character)
             .def("getActionName", &ScriptWorld::action_name)
             .def("getParsedNameThirdPerson", &ScriptWorld::parsed_name_third_person)
             .def("getActionNameThirdPerson", &ScriptWorld::action_name_third_person)
             .def("setUpdateIconToShow", &ScriptWorld::set_update_icon_shown)
             .def("resetActionList", &ScriptWorld::reset_action_list)
             .def("isSelectionMode", &ScriptWorld::is_selection_mode)
             .def("isShineIconAllowed", &ScriptWorld::is_shine_icon_allowed)
             .def("getHelpIcoVisibleOrHide", &ScriptWorld::help_icon_visible)
             .def("getEffectSizeIcoLua", &ScriptWorld::icon_effect_size)
             .def("getRefreshTextureIcoLua", &ScriptWorld::refresh_icon_texture)
             .def("setZoomerMode", &ScriptWorld::set_zoomer_mode)
             .def("IsPassedByLogo", &ScriptWorld::passed_by_logo)
             .def("setPassedByLogo", &ScriptWorld::set_passed_by_logo)
             .def("WaitScreenIsInit", &ScriptWorld::wait_screen_initialized)
             .def("WaitScreenSetInit", &ScriptWorld::set_wait_screen_initialized)
             .def("getLocalisation", &ScriptWorld::locales)
             .def("startLoadingScreen", &nothing)
             .def("freezeSceneSetup", &nothing)
             .def("freezeSceneNewGame", &nothing)
             .def("freezeSceneLoadLevel", &nothing)
             .def("isFrozen", &always_true)
             .def("importExternalTexture", &ScriptWorld::import_external_texture)
             .def("getCursorInCurrentArea", &ScriptWorld::cursor_in_current_area)
             .def("getActionLayer", &ScriptWorld::action_layer)
             .def("setMainCharacter", &ScriptWorld::set_main_character)
             .def("enum_obj", &ScriptWorld::enum_obj)
             .def("enum_obj_name", &ScriptWorld::enum_obj_name)
             .def("enum_obj_find", &ScriptWorld::enum_obj_find)
             .def("object", &find_object)
             .def("get_light", &find_light)
             .def("particle", &find_particle)
             .def("sprite", &find_sprite)
             .def("collision", &ScriptWorld::collision)
             .def("testObjectAim", &ScriptWorld::test_object_aim)
             .def("camera_effect", &ScriptWorld::camera_effect)
             .def("rain", &ScriptWorld::rain)
             .def("build_rain", &ScriptWorld::build_rain)
             .def("catchAim", &ScriptWorld::catch_aim)
             .def("alignAim", &ScriptWorld::align_aim)
             .def("alignAim", &ScriptWorld::align_aim_to_bone)
             .def("setGroupVisibility", &ScriptWorld::set_group_visibility)
             .def("link_objects", &ScriptWorld::link_objects)
             .def("unlink_object", &ScriptWorld::unlink_object)
             .def("distance2object", &ScriptWorld::distance_to_object)
             .property("clipboard", &ScriptWorld::clipboard, &ScriptWorld::set_clipboard),
         class_<ScriptTime>("Time")
             .def("classof", &time_class)
             .property("pause", &ScriptTime::paused, &ScriptTime::set_paused)];
    // Has to follow the class registration, because luabind cannot pass a pointer to a class it
    // does not know. A plain pointer gives Lua no ownership, so garbage collection leaves the
    // world alone.
    luabind::globals(state)["world"] = &script_world();
}

// Joins both parts in one callback, so the event globals and the world classes end up in the same
// Lua state.
void register_world_api(lua_State* state) {
    register_script_event_globals(state);
    register_world(state);
}

}  // namespace

// Leaves one value on the Lua stack, the world by pointer, for the caller to use or pop.
// register_world must have run in this state first.
void ScriptWorld::push_script_object(lua_State* state) {
    luabind::object(state, this).push(state);
}

void add_world_script_registration() {
    // A fresh script system starts with no world handlers, and saves the
    // world's with the game.
    script_world().events.clear();
    // The script system gets the address of the table, not a copy, so handlers set later are
    // visible to it. Without a script system this link is skipped, which is why that system has to
    // exist before this function is called.
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->set_world_events(&script_world().events);
    // Only hands over the callback; no class is bound until register_world_api is called with a
    // Lua state.
    add_script_api_registration(kApiWorld, &register_world_api);
}
