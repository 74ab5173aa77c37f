// The root's world operations on the current scene's objects, sounds,
// screens, physics and sky. Each resolves the current scene first.

#include <cstring>

#include "app/startup/game_core.h"
#include "app/world/current_scene.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/singleton.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "game/dialog.h"
#include "game/screen_action_state.h"
#include "game/trigger.h"
#include "game/triggers_core.h"

namespace {

// Names are looked up in lower case, at most 127 characters.
Name128 lowered(const char* text) {
    // Works on a copy, so the caller's text keeps its capitals.
    Name128 result(text);
    lower_ascii_in_place(result.data());
    return result;
}

// The upper bound is exclusive: a group equal to kSoundGroupCount is refused, as is a negative
// one.
bool valid_sound_group(int32_t group) {
    return group >= 0 && group < GameCore::kSoundGroupCount;
}

// Resolves the scene's dialog handle on each call, so a handle that no longer leads to an object
// gives null. The type test has to come before the static_cast, which checks nothing itself.
Dialog* main_dialog(Scene& scene) {
    GameObject* object = object_from_handle(scene.main_dialog());
    if (!object || object->get_type() != kObjectDialog) return nullptr;
    return static_cast<Dialog*>(object);
}

// The shared answer of the object commands to a type they cannot serve. It hands on log_error's
// result, which the command returns as its own failure.
bool refuse_command(const GameObject& object, const char* command) {
    return log_error("Object type [%s] (%s) not support %s command", game_object_type_name(object.get_type()),
                     object.get_name(), command);
}

// Shows or hides one element of a model. The model logs the change and marks
// its own refresh; its registration bit belongs to the resource's push alone.
bool customize_model_element(Model& model, const char* element, bool visible) {
    const int32_t index = model.find_element(element);
    if (index < 0)
        return log_error("Can't find element with name [%s] in model [%s] object [%s]", element,
                         model.resource_name(), model.get_name());
    // An element already in the wanted state counts as success and never reaches the setter, so
    // repeated calls cause no log line and no refresh.
    if (model.element_visible(index) == visible) return true;
    return model.set_element_visible(index, visible);
}

// Global sound creation flags: a 3D sound; more than one of a name.
constexpr uint32_t kGlobalSound3D = 0x1;
constexpr uint32_t kGlobalSoundDuplicates = 0x8;

// Numbers the names of automatic sounds.
uint32_t& auto_sound_number() {
    // Constructed on the first call and kept from then on. The reference lets create_auto_sound
    // raise the one shared count in place.
    static ListedRecord<uint32_t> number;
    return number.get();
}

}  // namespace

// Lookup and listing.

ObjectHandle GameCore::find_object(const char* name, bool log) {
    // A missing scene and an unknown name end the same way: an empty handle, with the error logged
    // only when log asks for it.
    Scene* scene = current_scene();
    Model* model = scene ? scene->find_model(name) : nullptr;
    if (model) return ObjectHandle(model);
    if (log) log_error("Can't find game object with name [%s]", text_or_empty(name));
    return ObjectHandle();
}

ObjectHandle GameCore::find_particle(const char* name, bool log) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("%s", "");
        return ObjectHandle();
    }
    if (Particle* particle = scene->find_particle(name)) return ObjectHandle(particle);
    if (log) log_error("Can't find particle with name [%s]", text_or_empty(name));
    return ObjectHandle();
}

ObjectHandle GameCore::find_light(const char* name, bool log) {
    Scene* scene = current_scene();
    GameObject* light = scene ? scene->find_light(name) : nullptr;
    if (light) return ObjectHandle(light);
    if (log) log_error("Can't find game light with name [%s]", text_or_empty(name));
    return ObjectHandle();
}

ObjectHandle GameCore::find_sprite(const char* name) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't find game sprite with name [%s]", text_or_empty(name));
        return ObjectHandle();
    }
    // A null name stands for the current screen's own sprite. An empty name does not: it falls to
    // the next test and gives an empty handle without an error.
    const char* wanted = name ? name : scene->current_screen_name();
    if (!wanted || !*wanted) return ObjectHandle();
    if (Sprite* sprite = scene->find_sprite(wanted)) return ObjectHandle(sprite);
    log_error("Can't find game sprite with name [%s]", wanted);
    return ObjectHandle();
}

ObjectHandle GameCore::find_trigger(const char* name) {
    Scene* scene = current_scene();
    TriggersCore* triggers = scene ? scene->triggers() : nullptr;
    if (!triggers) return ObjectHandle();
    // The trigger core searches by index, and a negative index means no such trigger. The miss is
    // not logged here.
    const int32_t index = triggers->find_index(name);
    return index < 0 ? ObjectHandle() : triggers->handle_at(index);
}

Name128 GameCore::make_model_trigger_name(const char* name) {
    Name128 result;
    // Without a scene the result stays as constructed, and no error is logged.
    if (current_scene()) result.assign(make_action_trigger_name(text_or_empty(name)));
    return result;
}

GameObject* GameCore::create_trigger(X4Pose& waypoint) {
    Scene* scene = current_scene();
    TriggersCore* triggers = scene ? scene->triggers() : nullptr;
    return triggers ? triggers->add_trigger(waypoint) : nullptr;
}

GameObject* GameCore::create_model_trigger(X4Pose& waypoint) {
    Scene* scene = current_scene();
    TriggersCore* triggers = scene ? scene->triggers() : nullptr;
    return triggers ? triggers->add_model_trigger(waypoint) : nullptr;
}

const DynamicArray<GameObject*>* GameCore::get_object_list(int32_t kind) {
    Scene* scene = current_scene();
    if (!scene) return nullptr;
    // Only these three kinds have a list to give. The index, name and group operations below all
    // take the null as their failure, so a new kind has to be admitted here first.
    if (kind != kObjectParticle && kind != kObjectModel && kind != kObjectSprite) return nullptr;
    return scene->object_list(kind);
}

int32_t GameCore::find_object_index(const char* name, int32_t kind) {
    Scene* scene = current_scene();
    if (!scene) return -1;
    // Only the wanted name is lowered; the objects' names are compared as they are stored.
    const Name128 wanted = lowered(name);
    // Waypoints are not in the object lists, so 0 here only says that the waypoint exists. It is
    // not a position to pass to get_object_name.
    if (kind == kWaypointKind) return scene->find_waypoint(wanted.c_str()) ? 0 : -1;
    const DynamicArray<GameObject*>* list = get_object_list(kind);
    if (!list) return -1;
    for (int32_t i = 0; i < list->count(); ++i) {
        const GameObject* object = (*list)[i];
        // Empty slots are skipped but still counted: in a list of an empty slot followed by
        // "door", "door" has index 1. With duplicate names the first one wins.
        if (object && wanted == object->get_name()) return i;
    }
    return -1;
}

// Gives readable text in place of a null pointer on failure: "INVALID" for a missing scene, list
// or index, and "NULL" for an empty slot in a valid place.
const char* GameCore::get_object_name(int32_t kind, int32_t index) {
    if (!current_scene()) {
        log_error("Can't enum  obj name for index [%i]", index);
        return "INVALID";
    }
    const DynamicArray<GameObject*>* list = get_object_list(kind);
    // With three objects the indices 0 to 2 pass and 3 is refused. The list is tested first
    // because count() is called through it.
    if (!list || index < 0 || index >= list->count()) {
        log_error("Can't enum  obj name for index [%i]: INDEX IS INVALID", index);
        return "INVALID";
    }
    const GameObject* object = (*list)[index];
    return object ? object->get_name() : "NULL";
}

// The log flag covers only the search itself; a missing scene is logged whatever its value.
X4Pose* GameCore::find_waypoint(int32_t kind, const char* name, bool log) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search waypoints: Create scene first");
        return nullptr;
    }
    return scene->find_waypoint_of_kind(kind, name, log);
}

X4Pose* GameCore::find_waypoint_by_name(const char* name) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search waypoints: Create scene first");
        return nullptr;
    }
    return scene->find_waypoint(name);
}

X4Pose* GameCore::find_nearest_waypoint(const char* name, const Vector3& position) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search nearest waypoints: Create scene first");
        return nullptr;
    }
    return scene->find_nearest_waypoint(name, position);
}

WaypointData* GameCore::get_scene_waypoints() {
    Scene* scene = current_scene();
    // The scene only says which waypoint set it uses; the data for that set comes from the
    // waypoint data manager.
    return scene ? WaypointDataManager::get_set_data(scene->get_waypoint_set()) : nullptr;
}

const char* GameCore::get_current_screen_name() {
    Scene* scene = current_scene();
    // Empty text and not null when there is no scene, so the result can be read as a string
    // without a test.
    return scene ? scene->current_screen_name() : "";
}

bool GameCore::is_scene_loaded() {
    // True as soon as the save core has a current scene. Nothing here looks at how far that
    // scene's own loading has come.
    return current_scene() != nullptr;
}

PhysicsScene* GameCore::get_physics_scene() {
    Scene* scene = current_scene();
    return scene ? scene->physics_scene() : nullptr;
}

TimerCore* GameCore::get_scene_timers() {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't get timers interface: Create scene first");
        return nullptr;
    }
    return scene->timer_core();
}

bool GameCore::is_dialog_running() {
    Scene* scene = current_scene();
    Dialog* dialog = scene ? main_dialog(*scene) : nullptr;
    // A negative phrase index means that the dialog exists but is not being played; phrase 0
    // already counts as running. get_pose relies on this to choose how it reads names.
    return dialog && dialog->current_phrase_index >= 0;
}

// Object commands.

bool GameCore::teleport_object(const char* place, ObjectHandle handle, float value) {
    GameObject* object = object_from_handle(handle);
    if (!object) return log_error("Can't teleport zero object");
    // The type decides the cast, so each case must name exactly the class that its type stands
    // for.
    switch (object->get_type()) {
        case kObjectParticle:
            return static_cast<Particle*>(object)->teleport(place, value);
        case kObjectModel:
            return static_cast<Model*>(object)->teleport(place, value);
        // A sound takes only the place; the value argument has no effect on it.
        case kObjectSound:
            return static_cast<Sound*>(object)->teleport(place);
        default:
            return refuse_command(*object, "teleport");
    }
}

bool GameCore::customize_object(ObjectHandle handle, bool visible, const char* element) {
    GameObject* object = object_from_handle(handle);
    if (!object) return log_error("Can't customize zero object");
    switch (object->get_type()) {
        // Particles and sprites are shown or hidden as a whole, and the element argument is
        // ignored for them.
        case kObjectParticle:
            static_cast<Particle*>(object)->set_visible(visible);
            return true;
        case kObjectSprite:
            static_cast<Sprite*>(object)->set_visible(visible);
            return true;
        case kObjectModel: {
            Model* model = static_cast<Model*>(object);
            // Only a non-empty element name narrows the command to one part of the model. Null or
            // empty text changes the visibility of the whole model.
            if (element && *element) return customize_model_element(*model, element, visible);
            model->set_visible(visible);
            return true;
        }
        default:
            return refuse_command(*object, "customize");
    }
}

bool GameCore::set_group_visibility(int32_t kind, const char* name_part, bool visible) {
    const DynamicArray<GameObject*>* list = get_object_list(kind);
    if (!list) return false;
    // A null part becomes empty text, and strstr finds empty text in every name, so null or empty
    // input reaches the whole list of that kind.
    const char* part = text_or_empty(name_part);
    for (int32_t i = 0; i < list->count(); ++i) {
        GameObject* object = (*list)[i];
        // The match is a plain, case-sensitive substring: "lamp" takes in "hall_lamp_2" but not
        // "Lamp_2". The result of each command is dropped, so the function's true means that the
        // list was walked, not that a name matched.
        if (object && std::strstr(object->get_name(), part)) customize_object(ObjectHandle(object), visible);
    }
    return true;
}

bool GameCore::reset_object(ObjectHandle handle) {
    GameObject* object = object_from_handle(handle);
    if (!object) return log_error("Can't reset zero object");
    // Only particles can be restarted; other types are logged and refused.
    if (object->get_type() != kObjectParticle) return refuse_command(*object, "reset");
    static_cast<Particle*>(object)->restart(CurrentTime());
    return true;
}

bool GameCore::set_object_play(ObjectHandle handle, bool play) {
    GameObject* object = object_from_handle(handle);
    if (!object) return log_error("Can't change play for zero object");
    if (object->get_type() != kObjectParticle) return refuse_command(*object, "customize");
    // The particle stores the opposite sense, paused, so the flag is inverted on the way in.
    static_cast<Particle*>(object)->set_paused(!play, false);
    return true;
}

bool GameCore::link_objects(ObjectHandle slave, ObjectHandle master) {
    GameObject* slave_object = object_from_handle(slave);
    // The slave is checked before the master, so when both handles are empty the call fails with
    // an error and is not taken for an unlink.
    if (!slave_object) return log_error("Can't link game objects: set slave model first");
    GameObject* master_object = object_from_handle(master);
    // An empty master handle is the way to unlink, and it succeeds. A handle whose object is gone
    // resolves to null as well, so it also clears the link.
    if (!master_object) {
        slave_object->link().clear();
        return true;
    }
    Matrix4x3 offset;
    // Ones on the diagonal and zeros elsewhere give the identity, so the link adds no shift or
    // turn of its own.
    matrix4x3_init_diagonal(offset, 1);
    return slave_object->link().set(master_object, offset, nullptr);
}

bool object_voice(ObjectHandle model, const char* voice) {
    Model* object = model_from_handle(model);
    // The error also covers a handle to an object of another kind, since model_from_handle gives
    // null for that too.
    if (!object) return log_error("object_voice: Can't find model link [%08X] object", model.value);
    // The model answers with a number, and only a positive one counts as a started voice; zero and
    // negative values become false.
    return object->voice(voice) > 0;
}

bool test_voice(ObjectHandle model) {
    Model* object = model_from_handle(model);
    if (!object) return log_error("test_voice: Can't find model link [%08X] object", model.value);
    return object->test_voice();
}

bool stop_voice(ObjectHandle model) {
    Model* object = model_from_handle(model);
    if (!object) return log_error("stop_voice: Can't find model link [%08X] object", model.value);
    object->stop_voice();
    // True says that the model was found and told to stop, whether or not it was speaking.
    return true;
}

// Particles and sounds.

bool GameCore::play_particle_3d(const char* name, const Matrix4x3& pose) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't play 3d particle [%s]: scene not loaded", text_or_empty(name));
    // Created without an instance name and not returned to the caller, so nothing outside can be
    // expected to release it. The kSelfReleasing flag set below leaves that to the particle.
    Particle* particle = scene->create_particle(name, nullptr, Vector3{1, 1, 1}, pose);
    if (!particle) return false;
    particle->flags |= Particle::kSelfReleasing;
    return true;
}

Particle* GameCore::create_particle(const char* data_name, const char* instance_name,
                                    const Matrix4x3& placement) {
    Scene* scene = current_scene();
    // Unlike play_particle_3d, a missing scene gives a silent null here, and the particle is
    // returned without the self-releasing flag.
    return scene ? scene->create_particle(data_name, instance_name, Vector3{1, 1, 1}, placement) : nullptr;
}

Model* GameCore::create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                              bool hidden) {
    Scene* scene = current_scene();
    // The hidden state goes in as a creation flag, so the caller needs no set_visible call
    // afterwards to keep the model from showing.
    return scene ? scene->create_model(data_name, instance_name, placement, nullptr,
                                       hidden ? Scene::kCreateHidden : 0)
                 : nullptr;
}

Light* GameCore::add_light(const char* resource_name, const char* name, const Matrix4x3& pose) {
    Scene* scene = current_scene();
    return scene ? scene->add_light(resource_name, name, pose) : nullptr;
}

// Finds the alias, creates its sound, gives it a unique name and adds it to the global list of the
// alias's channel. The caller gets only success or failure, so the sound is flagged to release
// itself.
bool GameCore::create_auto_sound(const char* alias_text, float fade_time) {
    SoundDevice* device = SoundDevice::instance();
    if (!device) return false;
    // Held until the function returns, so it also covers the fade and the flag set after the
    // second lock has been left.
    SoundLockGuard sound_lock_guard;
    int32_t channel = 0;
    // Fills in the channel as well as finding the alias; the name and the list below both depend
    // on that channel.
    SoundAlias* alias = device->resolve_alias_text(alias_text, channel);
    if (!alias) return false;

    // Taken after the sound lock and only once the alias is known, so the early returns above have
    // nothing to leave. It must be released by hand, and no return may be placed between here and
    // leave().
    device->second_lock().enter_polling(1);
    Sound* sound = device->create_alias_sound(*alias, "AUTO", false);
    if (sound) {
        Name128 name;
        // The number is raised before it is used and written as eight hex digits: a count going
        // from 9 to 10 ends the name in 0000000A. The name is set before the sound joins the list,
        // so it is never listed without it.
        name.format("AUTO-%s-%08X", device->channel_name(channel), ++auto_sound_number());
        sound->own_name.assign(name.c_str());
        device->append_global_sound(channel, sound);
    }
    device->second_lock().leave();
    // This test waits until the second lock has been left; returning as soon as creation failed
    // would keep the lock held.
    if (!sound) return false;

    sound->set_fade(fade_time, 0);
    sound->flags |= Sound::kAutoreleaseAsked;
    return true;
}

bool GameCore::delete_global_sounds(const char* name) {
    SoundDevice* device = SoundDevice::instance();
    // Without a device there are no global sounds, so the wish to have none of that name is
    // already met.
    if (!device) return true;
    bool deleted = true;
    for (int32_t channel = 0; channel < kSoundChannelCount; ++channel) {
        // Channels without the name are skipped, so absence does not count as failure. The delete
        // call stands before "&& deleted" on purpose: the other way round, one failed channel
        // would stop the deletion in all later ones.
        if (device->find_global_sound(channel, name) >= 0)
            deleted = device->delete_global_sounds_by_name(name, channel, false) && deleted;
    }
    return deleted;
}

bool GameCore::play_global_sound_at(const Vector3& position, const char* alias, const char* name) {
    SoundDevice* device = SoundDevice::instance();
    // No device is a failure, while a sound too far away to hear, tested next, counts as success.
    if (!device) return false;
    // Too far from the listener to be heard: nothing to play.
    if (device->attenuation_enabled() && device->attenuated_volume(position) <= 0.0f) return true;
    SoundLockGuard sound_lock_guard;
    // Heard from its place; one name may sound several times at once (the
    // event sounds of one animation share their owner's name).
    Sound* sound =
        device->create_global_sound(name, kSoundEffect, alias, kGlobalSound3D | kGlobalSoundDuplicates);
    if (!sound) return false;
    // The place is set before playback starts, so that the sound is never heard from a default
    // position first.
    sound->set_position(position);
    sound->play(true, true);
    return true;
}

Sound* GameCore::create_scene_sound(int32_t group, const char* name, const char* alias) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't create sound [%s]: Create scene first", text_or_empty(name));
        return nullptr;
    }
    // The lock covers only the adding of the sound and is released on return, before
    // play_scene_sound starts it.
    SoundLockGuard sound_lock_guard;
    return scene->add_sound(group, name, alias, 0);
}

bool GameCore::delete_scene_sound(const char* name, int32_t group) {
    Scene* scene = current_scene();
    if (!scene) {
        log_warning("Can't delete sound [%s]: Create scene first", text_or_empty(name));
        // A missing scene is only a warning here, though the result is still false.
        return false;
    }
    return scene->delete_sound(name, group);
}

bool GameCore::play_scene_sound(const char* alias, int32_t group, const char* name) {
    SoundDevice* device = SoundDevice::instance();
    // The sound is created before the volume is looked at, so scripts can find it by name even on
    // a silent channel. Overall volume 0.8 with channel volume 0 multiplies to 0 and returns true
    // early; 0.8 with 0.5 gives 0.4 and goes on to play.
    if (Sound* sound = create_scene_sound(group, name, alias)) {
        // A silent channel gives its sounds no playback; the sound stays,
        // created and quiet, as if it had played.
        if (device && device->has_output() &&
            device->overall_volume() * device->channel_volume(group) == 0.0f)
            return true;
        return sound->play(false, false);
    }
    // Without output nothing could have been heard anyway.
    if (!device || !device->has_output() || device->overall_volume() == 0.0f) return true;
    // Reached only with a working output and an overall volume above or below zero, where the
    // missing sound could have been noticed.
    return log_error("can't play sound [%s]: Sound not created", text_or_empty(name));
}

Sound* GameCore::find_scene_sound(int32_t group, const char* name) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search scene sounds: Create scene first");
        return nullptr;
    }
    const int32_t index = scene->find_sound(group, name);
    // The scene searches by index within the group, and the index is turned into the sound at
    // once. An unknown name gives null without a log line here.
    return index < 0 ? nullptr : scene->sound_at(group, index);
}

Sound* GameCore::get_scene_sound(int32_t group, int32_t index) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search scene sounds: Create scene first");
        return nullptr;
    }
    // The group is checked before the scene is asked, so an out-of-range group ends in a logged
    // null.
    if (!valid_sound_group(group)) {
        log_error("INVALID SOUND INDEX");
        return nullptr;
    }
    return scene->sound_at(group, index);
}

// No scene gives 0 and a bad group gives -1. A loop that counts up from 0 to this value runs no
// pass in either case, but a test for exactly 0 misses the second.
int32_t GameCore::get_scene_sound_count(int32_t group) {
    Scene* scene = current_scene();
    if (!scene) {
        log_error("Can't search scene sounds: Create scene first");
        return 0;
    }
    if (!valid_sound_group(group)) {
        log_error("INVALID SOUND INDEX");
        return -1;
    }
    return scene->sound_count(group);
}

// Screens, scene settings and queries.

bool GameCore::generate_rain_map() {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't generate rain map: load scene first");
    // Fails separately from the missing scene, so the log tells a scene that was not there from a
    // generation that did not succeed.
    if (!scene->generate_rain_map()) return log_error("Fail to generate rain map");
    return true;
}

bool GameCore::begin_action_draw(bool on) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't begin action draw: load scene first");
    // A scene without screen actions has nothing to switch, and the call still succeeds. The same
    // holds for the finish, cursor and show operations below.
    if (ScreenActionState* screens = scene->screen_actions()) {
        if (on) {
            // kDraw and kNoDraw exclude each other, so each branch sets one and clears the other
            // in a single assignment. Switching on while kNoDraw is set leaves only kDraw.
            screens->flags = (screens->flags | ScreenActionState::kDraw) & ~ScreenActionState::kNoDraw;
        } else {
            screens->flags = (screens->flags & ~ScreenActionState::kDraw) | ScreenActionState::kNoDraw;
        }
    }
    return true;
}

// Clears both bits, which is a third state: neither drawing nor not drawing is asked for any more.
// Calling begin_action_draw with false is different, as it leaves kNoDraw set.
bool GameCore::finish_action_draw() {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't finish action draw: load scene first");
    if (ScreenActionState* screens = scene->screen_actions())
        screens->flags &= ~(ScreenActionState::kDraw | ScreenActionState::kNoDraw);
    return true;
}

bool GameCore::set_screen_cursor(int32_t cursor_id) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't set screen cursor: load scene first");
    // Only the id is stored, without a check that such a cursor exists.
    if (ScreenActionState* screens = scene->screen_actions()) screens->cursor_id = cursor_id;
    return true;
}

bool GameCore::show_actions_screen(bool on) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't show actions screen: load scene first");
    // Changes only the kShown bit; the selected screen and the two draw bits stay as they were.
    if (ScreenActionState* screens = scene->screen_actions()) {
        screens->flags =
            on ? (screens->flags | ScreenActionState::kShown) : (screens->flags & ~ScreenActionState::kShown);
    }
    return true;
}

bool GameCore::select_actions_screen(const char* name) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't select actions screen: load scene first");
    ScreenActionState* screens = scene->screen_actions();
    // Here missing screen actions are a failure, unlike in the switches above, because the caller
    // asked for a particular screen.
    return screens && screens->select_screen(name);
}

ScreenActionScreen* GameCore::get_current_actions_screen() {
    Scene* scene = current_scene();
    ScreenActionState* screens = scene ? scene->screen_actions() : nullptr;
    return screens ? screens->get_selected_screen() : nullptr;
}

int32_t GameCore::get_current_actions_screen_index() {
    Scene* scene = current_scene();
    ScreenActionState* screens = scene ? scene->screen_actions() : nullptr;
    // -1 stands for no scene or no screen actions.
    return screens ? screens->selected_index() : -1;
}

bool GameCore::intersect_scene(const Capsule& capsule) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't intersect in scene: Create scene first");
    PhysicsScene* physics = scene->physics_scene();
    // False means no overlap, but also that the scene has no physics scene to test against; only a
    // missing scene is logged.
    return physics && physics->check_overlap_capsule(capsule);
}

bool GameCore::intersect_scene(const PhysicsBox& box) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't intersect in scene: Create scene first");
    PhysicsScene* physics = scene->physics_scene();
    return physics && physics->check_overlap_box(box);
}

float GameCore::raycast_scene(const Vector3& origin, const Vector3& direction, float maximum, uint32_t filter,
                              Vector3& hit) {
    Scene* scene = current_scene();
    PhysicsScene* physics = scene ? scene->physics_scene() : nullptr;
    // With nothing to hit, the ray runs its full length. hit is left untouched in this case, so
    // callers must not read it without having set it first.
    if (!physics) return maximum;
    // The query needs somewhere to write the surface normal. It starts as straight up and is not
    // passed on to the caller.
    Vector3 normal{0.0f, 1.0f, 0.0f};
    const float distance = physics->raycast_closest(origin, direction, normal, maximum, filter);
    // Walks along the ray by the returned distance: from (1, 2, 0) in direction (0, -1, 0) a
    // distance of 2 gives (1, 0, 0). The direction is not normalised here, so the point is right
    // only if the distance is counted in lengths of that direction.
    hit = Vector3{origin.x + direction.x * distance, origin.y + direction.y * distance,
                  origin.z + direction.z * distance};
    return distance;
}

bool GameCore::set_physics_elements_visible(const char* element, bool visible) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't change scene physics elements visibility: Create scene first");
    // The elements belong to the scene's physics model, which is a separate object from the
    // physics scene used by the overlap and ray queries.
    PhysicsModel* model = scene->physics_model();
    if (!model)
        return log_error("Can't change scene physics elements visibility: Create scene physics model first");
    return model->set_visible(element, visible);
}

bool GameCore::set_sky_weather(int32_t weather) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't set sky weather: load scene first");
    if (weather < SceneSky::kClear || weather > SceneSky::kFog)
        return log_error("Can't set sky weather %i: expected 0..3", weather);
    // Stored before the update, so that the lightmaps are worked out for the new weather. A
    // refused value returns above and changes nothing.
    scene->sky().weather = weather;
    scene->update_lightmaps();
    return true;
}

// Changes the time of day and then everything that follows from it: lightmaps, area volumes, light
// set, the scene's start time and the model waypoints. A mode out of range is refused before any
// of this is touched.
bool GameCore::set_sky_light_mode(int32_t mode) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't set sky light mode: load scene first");
    if (mode < SceneSky::kMorning || mode > SceneSky::kNight)
        return log_error("Can't set sky light mode %i: expected 0..3", mode);
    // Has to come first, as the refreshes below are there to bring the scene into line with the
    // new value.
    scene->sky().time_of_day = mode;
    scene->update_lightmaps();
    scene->scene_flags |= Scene::kTimeOfDayChanged;
    scene->refresh_area_volumes();
    scene->update_lightset();
    // The scene's start moves to the present game time, so time measured from it begins again with
    // the new light mode. Without a time system the old start stays.
    if (TimeSystem* clocks = TimeSystem::instance()) scene->start_time = clocks->game_clock.time;
    if (WaypointDataManager* waypoints = WaypointDataManager::instance())
        waypoints->refresh_model_waypoints(scene->get_waypoint_set(), true, true);
    return true;
}

bool GameCore::is_sky_enabled() {
    Scene* scene = current_scene();
    return scene && scene->sky().visible();
}

int32_t GameCore::get_sky_light_mode() {
    Scene* scene = current_scene();
    // Without a scene the answer is day, so callers always get a valid mode and cannot tell from
    // it whether a scene exists.
    return scene ? scene->sky().time_of_day : static_cast<int32_t>(SceneSky::kDay);
}

// Sets a light set at one of three levels: the scene's default when no name is given, the area of
// a trigger waypoint with that name, or else the camera of that name.
bool GameCore::set_scene_light_set(const char* light_set, int32_t target, const char* waypoint_name) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't set scene lightset: Create scene first");
    if (!waypoint_name || !*waypoint_name) return scene->set_default_light_set(light_set, target);
    // On a screen camera the name usually names a camera, so a missing waypoint is not logged.
    const bool log_miss = !has_state_flag(kCameraModeFlag2);
    if (X4Pose* waypoint = scene->find_waypoint_of_kind(X4Pose::kTrigger, waypoint_name, log_miss))
        return scene->set_area_light_set(*waypoint, light_set, target);
    // Reached only when no trigger waypoint has the name, so a waypoint wins over a camera that
    // shares it.
    return scene->set_camera_light_set(waypoint_name, light_set, target);
}

bool GameCore::move_aim_point(const char* name, const char* target, const char* look_from) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't move current scene aim point: load scene first");
    return scene->create_dynamic_waypoint(name, target, look_from);
}

bool GameCore::align_aim_point(const char* name, const char* target) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't align current scene aim point: load scene first");
    // The same operation as move_aim_point, with null in place of the point to look from.
    return scene->create_dynamic_waypoint(name, target, nullptr);
}

bool GameCore::update_aim_point(const char* name) {
    Scene* scene = current_scene();
    if (!scene) return log_error("Can't update current scene aim point: load scene first");
    return scene->update_aim_point(name);
}

bool GameCore::query_scene_view_targets(Matrix4x3& pose, ObjectHandle model) {
    Scene* scene = current_scene();
    // Without a scene the result is false and pose keeps what the caller put in it.
    return scene && scene->query_view_targets(pose, model);
}

ObjectHandle GameCore::resolve_dialog_alias(const char* alias) {
    Scene* scene = current_scene();
    Dialog* dialog = scene ? main_dialog(*scene) : nullptr;
    // Does not ask whether the dialog is running. A caller for whom that matters tests
    // is_dialog_running first, as get_pose does.
    return dialog ? dialog->resolve_alias(alias) : ObjectHandle();
}

bool GameCore::prepare_scene_render(const CurrentTime& time) {
    Scene* scene = current_scene();
    return scene && scene->prepare_render(time, 0);
}

bool GameCore::is_object_outside_screen(const GameObject* object) {
    Scene* scene = current_scene();
    const char* screen = scene ? scene->current_screen_name() : "";
    // A non-empty screen name can only have come from a scene, so the scene pointer needs no
    // second test here.
    Sprite* sprite = screen && *screen ? scene->find_sprite(screen) : nullptr;
    // Without a screen sprite, or without an object, the answer is outside: nothing can be shown
    // to belong to the screen.
    if (!sprite || !object) return true;
    const GameObjectType type = object->get_type();
    // Only models and particles are looked up in the sprite's list; an object of another type
    // counts as outside.
    if (type != kObjectModel && type != kObjectParticle) return true;
    return !sprite->lists_object(object);
}

// Tries a name as the camera, then as a dialog alias or a scene model, and last as a waypoint. For
// an object it gives the pose of a bone when one is named, and otherwise that of the whole object.
bool get_pose(const char* name, Matrix4x3& pose, const char* bone, uint32_t flags) {
    GameCore& core = game_core();
    Name128 object_name = lowered(name);
    // The name is already lowered, so "%Camera%" matches too. The bone and the flags play no part
    // for the camera.
    if (object_name == "%camera%") {
        SceneCamera* camera = core.get_current_camera();
        if (!camera) return false;
        pose = camera->pose;
        return true;
    }
    if (object_name.empty()) {
        log_warning("Can't map entity pose [%s]", text_or_empty(name));
        return false;
    }

    // "model:bone" names a bone of the model.
    Name128 bone_name;
    // Splits at the first colon: "Crate:Lid" arrives as "crate:lid" and becomes object "crate"
    // with bone "lid". The colon is overwritten with a terminator, so the lookups below see only
    // the object's part.
    if (char* colon = std::strchr(object_name.data(), ':')) {
        bone_name.assign(colon + 1);
        *colon = '\0';
    }
    // Noted now because the bone argument may replace bone_name further down, and
    // kPoseKeepNameBone needs to know whether the name brought its own.
    const bool name_has_bone = !bone_name.empty();

    Scene* scene = current_scene();
    GameObject* object = nullptr;
    // While a dialog runs, the name is read as one of its aliases and the scene's models are not
    // searched here. A name that resolves to nothing can still match a waypoint below.
    if (core.is_dialog_running()) {
        object = object_from_handle(core.resolve_dialog_alias(object_name.c_str()));
    } else if (scene) {
        object = scene->find_model(object_name.c_str());
    }

    if (!object) {
        // A waypoint is a single pose, so a bone from the name or the argument is ignored.
        X4Pose* waypoint = scene ? scene->find_waypoint(object_name.c_str()) : nullptr;
        if (!waypoint)
            return log_error("Can't find object or waypoint position with name [%s]", object_name.c_str());
        pose = waypoint->pose;
        return true;
    }

    if ((flags & GameCore::kPoseMarkModel) && object->get_type() == kObjectModel)
        static_cast<Model*>(object)->flags |= Model::kLightsetDirty;
    // The bone argument normally wins: "crate:lid" with bone "base" gives "base". With
    // kPoseKeepNameBone the same call keeps "lid", while a plain "crate" still takes "base".
    if (bone && *bone && !((flags & GameCore::kPoseKeepNameBone) && name_has_bone)) bone_name.assign(bone);
    if (bone_name.empty()) return object->get_world_matrix(pose);

    const int32_t bone_index = object->find_bone(bone_name.c_str());
    // Without kPoseMissingBoneGivesObject a missing bone is a logged error. With that flag alone
    // the object's own pose is given instead; adding kPoseMissingBoneFails turns this into a quiet
    // false, so the second flag matters only together with the first.
    if (bone_index < 0) {
        if (!(flags & GameCore::kPoseMissingBoneGivesObject))
            return log_error("get_pose: Can't find bone [%s] in model [%s]", bone_name.c_str(),
                             object_name.c_str());
        if (flags & GameCore::kPoseMissingBoneFails) return false;
        return object->get_world_matrix(pose);
    }
    const bool bone_pose = object->get_bone_world_matrix(pose, bone_index, 0);
    if (scene && (!scene->zoomer_mode() || bone_pose)) {
        // Kept aside because y_axis is overwritten next and its old value is still needed for
        // z_axis.
        const Vector3 y_axis = pose.y_axis;
        // A quarter turn about the x axis: y (0, 1, 0) and z (0, 0, 1) become y (0, 0, -1) and z
        // (0, 1, 0). The x axis and the position stay as the bone gave them.
        pose.y_axis = {-pose.z_axis.x, -pose.z_axis.y, -pose.z_axis.z};
        pose.z_axis = y_axis;
        return true;
    }
    // Reached without a scene, or in zoomer mode when the bone gave no pose; the object's own
    // matrix then replaces whatever is in pose.
    return object->get_world_matrix(pose);
}
