extern "C" {
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <luabind/std_shared_ptr_converter.hpp>
#include <memory>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/script/script_api_registry.h"
#include "core/script/text_argument.h"
#include "core/sound/script_sound.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"

// The script classes "SoundManager" and "Sound", and the global "soundManager".
// A "Sound" holds its SoundScript shared, never the sound: each call finds
// the sound again through the script face, which the sound clears when it dies.

namespace {

// The object takes its own reference to the value, so popping the pushed nil leaves the Lua stack
// at the height it had.
luabind::object nil_object(lua_State* state) {
    lua_pushnil(state);
    luabind::object nil(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return nil;
}

// The script face as a shared "Sound"; nil for none.
luabind::object sound_object(lua_State* state, SoundScript* script) {
    // A null face must not reach shared_from_this(), so a lookup that finds no sound becomes nil
    // in the script.
    if (!script) return nil_object(state);
    // shared_from_this() joins the ownership that the sound's constructor set up with make_shared;
    // wrapping the raw pointer in a new shared_ptr would delete the face twice.
    return luabind::object(state, script->shared_from_this());
}

// ---- "SoundManager"

const char* manager_class(const ScriptSoundManager&) {
    return "SoundManager";
}

bool manager_test(ScriptSoundManager& self, int32_t channel, const char* name) {
    return self.test(channel, name);
}

luabind::object manager_get(ScriptSoundManager& self, int32_t channel, const char* name, lua_State* state) {
    return sound_object(state, self.get(channel, name));
}

// Both names come as luabind objects, which accept any Lua value, so what counts as a name is
// decided by text_argument and not by overload matching.
luabind::object manager_create(ScriptSoundManager& self, int32_t channel, const luabind::object& name,
                               const luabind::object& ogg_name, lua_State* state) {
    // The strings own their text in locals, which keeps the c_str() pointers valid until create
    // returns.
    const std::string name_text = text_argument(name);
    const std::string ogg_text = text_argument(ogg_name);
    return sound_object(state, self.create(channel, name_text.c_str(), ogg_text.c_str()));
}

// The three create overloads differ in how many arguments a script passes; left-out names go on as
// empty text, not as null pointers.
luabind::object manager_create_unnamed(ScriptSoundManager& self, int32_t channel, lua_State* state) {
    return sound_object(state, self.create(channel, "", ""));
}

luabind::object manager_create_without_ogg(ScriptSoundManager& self, int32_t channel,
                                           const luabind::object& name, lua_State* state) {
    const std::string name_text = text_argument(name);
    return sound_object(state, self.create(channel, name_text.c_str(), ""));
}

bool manager_delete(ScriptSoundManager& self, int32_t channel, const char* name) {
    return self.remove(channel, name);
}

int32_t manager_count(ScriptSoundManager& self, int32_t channel) {
    return self.get_count(channel);
}

// The index goes on as the script gave it, with no shift from Lua's habit of counting from 1 and
// no range check here.
luabind::object manager_at(ScriptSoundManager& self, int32_t channel, int32_t index, lua_State* state) {
    return sound_object(state, self.get_by_index(channel, index));
}

bool manager_g_test(ScriptSoundManager& self, int32_t channel, const char* name) {
    return self.g_test(channel, name);
}

luabind::object manager_g_get(ScriptSoundManager& self, int32_t channel, const char* name, lua_State* state) {
    return sound_object(state, self.g_get(channel, name));
}

luabind::object manager_g_create(ScriptSoundManager& self, int32_t channel, const char* name,
                                 const char* ogg_name, lua_State* state) {
    return sound_object(state, self.g_create(channel, name, ogg_name));
}

bool manager_g_delete(ScriptSoundManager& self, int32_t channel, const char* name) {
    return self.g_delete(channel, name);
}

luabind::object manager_g_play(ScriptSoundManager& self, int32_t channel, const char* name,
                               const char* ogg_name, lua_State* state) {
    return sound_object(state, self.g_play(channel, name, ogg_name));
}

void manager_set_volume(ScriptSoundManager& self, int32_t channel, float percent) {
    self.set_volume(channel, percent);
}

float manager_get_volume(ScriptSoundManager& self, int32_t channel) {
    return self.get_volume(channel);
}

// ---- "Sound"

const char* sound_class(const SoundScript&) {
    return "Sound";
}

// live_owner logs the call and yields null for a deleted sound, and the && turns that into false
// without touching the sound.
bool sound_set_event(SoundScript& self, int32_t event, const char* handler) {
    Sound* sound = self.live_owner("setEvent");
    return sound && sound->set_event(event, handler);
}

const char* sound_get_event(SoundScript& self, int32_t event) {
    // The handler table belongs to the face and can be read without the sound; the owner is tested
    // just to log the call and give empty text once the sound was deleted.
    if (!self.live_owner("getEvent")) return "";
    return self.events.get_event(event);
}

bool sound_play(SoundScript& self) {
    Sound* sound = self.live_owner("play");
    if (!sound) return false;
    // Sound::play takes the same guard again, so the lock has to be one its holder can enter
    // twice.
    SoundLockGuard guard;
    // An onPlay handler may delete the sound during this call, so the pointer must not be used
    // after it; play then returns false.
    return sound->play(false, false);
}

bool sound_stop(SoundScript& self) {
    Sound* sound = self.live_owner("stop");
    if (!sound) return false;
    SoundLockGuard guard;
    // False keeps the onStop handler from running for a stop asked by a script; simulate passes
    // true when a sound ends by itself.
    return sound->stop(false);
}

bool sound_volume(SoundScript& self, float percent) {
    Sound* sound = self.live_owner("volume");
    return sound && sound->set_volume(percent);
}

// Playback speed is not offered.
bool sound_freq(SoundScript&, float) {
    return false;
}

float sound_duration(SoundScript& self) {
    Sound* sound = self.live_owner("duration");
    return sound ? sound->duration() : 0.0f;
}

const char* sound_name(SoundScript& self) {
    Sound* sound = self.live_owner("name");
    return sound ? sound->own_name.c_str() : "";
}

}  // namespace

void SoundScript::push_script_object(lua_State* state) {
    luabind::object(state, shared_from_this()).push(state);
}

void register_sound_script(lua_State* state) {
    using luabind::value;
    // No constructor is bound for either class, so scripts get their instances from the engine.
    // The shared_ptr holder makes a "Sound" value a share of the face. blend is read with no
    // live_owner check: it belongs to the face and stays readable after the sound died.
    luabind::module(
        state)[luabind::class_<ScriptSoundManager>("SoundManager")
                   .enum_(
                       "channels")[value("Effect", kSoundEffect), value("Voice", kSoundVoice),
                                   value("Ambient", kSoundAmbient), value("AmbientLoop", kSoundAmbientLoop),
                                   value("Music", kSoundMusic), value("Master", kSoundMaster)]
                   .def("classof", &manager_class)
                   .def("test", &manager_test)
                   .def("get", &manager_get)
                   .def("create", &manager_create)
                   .def("create", &manager_create_without_ogg)
                   .def("create", &manager_create_unnamed)
                   .def("delete", &manager_delete)
                   .def("getCount", &manager_count)
                   .def("getByIndex", &manager_at)
                   .def("gTest", &manager_g_test)
                   .def("gGet", &manager_g_get)
                   .def("gCreate", &manager_g_create)
                   .def("gDelete", &manager_g_delete)
                   .def("gPlay", &manager_g_play)
                   .def("set_volume", &manager_set_volume)
                   .def("get_volume", &manager_get_volume),
               luabind::class_<SoundScript, std::shared_ptr<SoundScript>>("Sound")
                   .def("classof", &sound_class)
                   .def("setEvent", &sound_set_event)
                   .def("getEvent", &sound_get_event)
                   .def("play", &sound_play)
                   .def("stop", &sound_stop)
                   .def("volume", &sound_volume)
                   .def("freq", &sound_freq)
                   .def("duration", &sound_duration)
                   .def("name", &sound_name)
                   .def_readonly("blend", &SoundScript::blend)];

    // Without a device the two classes stay registered but the global is not set, so the device
    // has to exist before this runs.
    SoundDevice* device = SoundDevice::instance();
    if (!device) {
        log_error("Can't set the script global [soundManager]: no sound device");
        return;
    }
    // The class must be registered first for this pointer to convert. Lua does not own the
    // manager, so the device has to outlive its use by scripts.
    luabind::globals(state)["soundManager"] = &device->script_manager();
}

// Just hands over the function; the binding happens when it is called with a Lua state.
void add_sound_script_registration() {
    add_script_api_registration(kApiSound, &register_sound_script);
}
