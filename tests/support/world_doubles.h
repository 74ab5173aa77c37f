/*
 * These doubles stand in for a scene and its objects so that a test can drive game code and then
 * compare what was asked, in order. The test owns one CallList and hands it by reference to the
 * doubles, so calls on different objects land in a single sequence; the list has to outlive them.
 * An operation appends its text first and then gives a fixed answer or one the test put in a
 * public field, while many plain lookups leave no text. RecordingWorldScene ties the parts
 * together: it builds its physics, trigger and screen doubles on the same list and finds objects
 * that the test registered with add.
 */
#pragma once

// Recording doubles of what the root's world operations reach in the scene,
// its objects, cameras and controllers. Each double notes its calls in a
// shared list as short texts ("teleport dock 2"), so a test compares one list.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/animation/anim_ctrl.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/character.h"
#include "core/character/character_animator.h"
#include "core/foundation/dynamic_array.h"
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
#include "game/triggers_core.h"
#include "support/stub_model_controller.h"

using CallList = std::vector<std::string>;

// Building a std::string from a null pointer is undefined, so null becomes a visible word. Lookups
// that compare through this helper therefore treat a null name as the text "(none)".
inline std::string text_of(const char* text) {
    return text ? text : "(none)";
}
// std::to_string prints six decimals, which would clutter the expected texts. Trailing zeros go
// first and then a bare point: 2 becomes "2.000000", "2." and "2", while 0.25 stops at "0.25". The
// point ends the zero search, so 100 keeps its own zeros. Values below the sixth decimal are lost.
inline std::string number_text(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The game-object slots no world operation uses, for a kind's class.
template <class Kind>
class StubObject : public Kind {
public:
    // In the initialiser the inner name is the parameter, so the member reference binds to the
    // caller's list and not to itself. Derived doubles inherit this constructor, which needs a
    // Kind that can be built from a name alone.
    StubObject(const char* name, CallList& calls) : Kind(name), calls(calls) {}

    // The base depends on the template argument, so its name member is found only through
    // "this->".
    const char* get_name() const override { return this->name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream&) override { return 0; }
    int32_t load(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    // Held by reference: entries appear in the test's own list at once, and the list must live
    // longer than the object.
    CallList& calls;
};

// Elements and bones are plain vectors the test fills; an index into them is the handle that the
// find methods give and the other methods take.
class RecordingModel : public StubObject<Model> {
public:
    using StubObject::StubObject;
    // A test's controller belongs to the test, not to the model.
    ~RecordingModel() override { controller = nullptr; }

    // The value passes through number_text, so 2.0f is noted as "2" and 0.5f as "0.5".
    bool teleport(const char* place, float value) override {
        calls.push_back(std::string("teleport ") + text_of(place) + " " + number_text(value));
        return true;
    }
    void set_visible(bool visible) override { calls.push_back(visible ? "show model" : "hide model"); }
    const char* resource_name() const override { return "hero.mdl"; }
    // Gives the position in element_states, the first one when names repeat. The lookup leaves no
    // text in the list.
    int32_t find_element(const char* name) override {
        for (size_t i = 0; i < element_states.size(); ++i)
            if (element_states[i].first == text_of(name)) return static_cast<int32_t>(i);
        return -1;
    }
    // The index must be one that find_element returned, as it is not checked here. The pointer
    // lasts until element_states or that name changes.
    const char* element_name(int32_t index) const override { return element_states[index].first.c_str(); }
    bool element_visible(int32_t index) const override { return element_states[index].second; }
    // Stores the new state as well as noting it, so a later element_visible answers with it. The
    // text carries the element's name, not its index, which keeps expected lists independent of
    // the order of element_states.
    bool set_element_visible(int32_t index, bool visible) override {
        element_states[index].second = visible;
        calls.push_back((visible ? "show element " : "hide element ") + element_states[index].first);
        return true;
    }
    // The answer is 1 for every voice, including a null one, which is noted as "voice (none)".
    float voice(const char* voice) override {
        calls.push_back("voice " + text_of(voice));
        return 1;
    }
    bool test_voice() const override { return true; }
    void stop_voice() override { calls.push_back("stop voice"); }

    bool get_world_matrix(Matrix4x3& out) override {
        out = world;
        return true;
    }
    // Works like find_element, over bones: the first match wins and -1 means no such bone.
    int32_t find_bone(const char* bone) override {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].first == text_of(bone)) return static_cast<int32_t>(i);
        return -1;
    }
    // The last argument plays no part in the result. The bone index is used unchecked, so a caller
    // has to rule out the -1 of find_bone first.
    bool get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t) override {
        out = bones[bone].second;
        return true;
    }

    // Element names and their shown state.
    std::vector<std::pair<std::string, bool>> element_states;
    // Each bone name with the world matrix that get_bone_world_matrix copies out for it.
    std::vector<std::pair<std::string, Matrix4x3>> bones;
    // Copied out unchanged by get_world_matrix; a test sets it to place the model.
    Matrix4x3 world = {};
};

// Its texts say "particle", which keeps them apart from a model's in the shared list: a particle
// notes "particle teleport dock 2" where a model notes "teleport dock 2".
class RecordingParticle : public StubObject<Particle> {
public:
    using StubObject::StubObject;

    bool teleport(const char* place, float value) override {
        calls.push_back(std::string("particle teleport ") + text_of(place) + " " + number_text(value));
        return true;
    }
    void set_visible(bool visible) override { calls.push_back(visible ? "show particle" : "hide particle"); }
    // The noted word is "reset", not the method's name, so expected lists have to use "reset
    // particle".
    void restart(const CurrentTime&) override { calls.push_back("reset particle"); }
    // Only the first flag reaches the text; the second is dropped, so a test can't tell its values
    // apart.
    void set_paused(bool pause, bool) override {
        calls.push_back(pause ? "pause particle" : "play particle");
    }
};

// Show and hide carry the sprite's name, so several sprites can share one list and still be told
// apart.
class RecordingSprite : public StubObject<Sprite> {
public:
    using StubObject::StubObject;

    void set_visible(bool visible) override {
        calls.push_back(std::string(visible ? "show sprite " : "hide sprite ") + get_name());
    }
    // Membership is by address, not by name: two objects with equal names are different here.
    bool lists_object(const GameObject* object) const override {
        for (const GameObject* listed : objects)
            if (listed == object) return true;
        return false;
    }

    // The objects that lists_object accepts; the sprite holds plain pointers and does not own
    // them.
    std::vector<const GameObject*> objects;
};

// A sound of no alias, answering to its name.
class NamedSound : public Sound {
public:
    // Narrows Sound's four-argument constructor to the single name that StubObject passes on, then
    // sets the name explicitly.
    explicit NamedSound(const char* name) : Sound(nullptr, name, false, false) { set_name(name); }
    int32_t get_subtype() const override { return channel; }

    // What get_subtype answers; a test changes it to put the sound on another channel.
    int32_t channel = 0;
};

// Calls are noted with the sound's own name, apart from teleport, fade and position texts, which
// carry just their values.
class RecordingSoundObject : public StubObject<NamedSound> {
public:
    using StubObject::StubObject;

    // A sound answers to its own name.
    const char* get_name() const override { return own_name.c_str(); }

    bool teleport(const char* place) override {
        calls.push_back(std::string("sound teleport ") + text_of(place));
        return true;
    }
    // Noted before answering, so a play that is made to fail still shows in the list. Both flags
    // are left out of the text.
    bool play(bool, bool) override {
        calls.push_back(std::string("play ") + get_name());
        return plays;
    }
    // Unlike the other operations this one goes on to the real Sound::stop and returns its answer,
    // so the base class's state changes too. The text is added first and therefore precedes
    // whatever that call may note.
    bool stop(bool fire_stop_event) override {
        calls.push_back(std::string("stop ") + get_name() + (fire_stop_event ? " with its event" : ""));
        return Sound::stop(fire_stop_event);
    }
    bool refresh_volume() override {
        calls.push_back(std::string("volume ") + get_name());
        return refreshes;
    }
    // The length comes first, then the start: set_fade(2, 0.5f) gives "fade 2 0.5".
    void set_fade(float length, float start) override {
        calls.push_back("fade " + number_text(length) + " " + number_text(start));
    }
    // Only x is noted, so positions that differ just in y or z give the same text.
    bool set_position(const Vector3& position) override {
        calls.push_back("place at " + number_text(position.x));
        return true;
    }

    // Answers of play and refresh_volume; set one to false to take the caller down its failure
    // path.
    bool plays = true;
    bool refreshes = true;
};

// A sound device with output whose global sounds are names in a list (the
// Effect channel's); it makes the sound a test gives it. Only the alias text
// "amb/wind" names an alias, of the Ambient channel.
class RecordingSoundDevice : public SoundDevice {
public:
    // The parameter hides the member in the initialiser, so the reference binds to the test's
    // list.
    explicit RecordingSoundDevice(CallList& calls) : calls(calls) {}

    // The channel is written before the text is judged, so it reads kSoundAmbient even when null
    // is returned.
    SoundAlias* resolve_alias_text(const char* text, int32_t& channel) override {
        calls.push_back("resolve " + text_of(text));
        channel = kSoundAmbient;
        // Only its identity matters: the alias is handed back, never read.
        return text_of(text) == "amb/wind" ? reinterpret_cast<SoundAlias*>(&alias_storage) : nullptr;
    }
    // The alias parameter has no name because the object behind it may be just the address of
    // alias_storage; reading it would be invalid. The answer is the sound in created, or null if
    // the test set none.
    Sound* create_alias_sound(SoundAlias&, const char* name_or_group, bool push) override {
        calls.push_back("create sound " + text_of(name_or_group) + (push ? " pushed" : ""));
        return created;
    }
    // Needs a sound, as its name goes into the text. The names in globals stay as they are, so
    // find_global_sound won't find the appended sound.
    bool append_global_sound(int32_t channel, Sound* sound) override {
        calls.push_back("append " + std::to_string(channel) + " " + sound->get_name());
        return true;
    }
    // The text puts the alias before the name, against the order of the parameters: name "wind",
    // channel 0, alias "amb/wind" and flags 4 give "global sound amb/wind wind 0 4". Nothing is
    // added to globals.
    Sound* create_global_sound(const char* name, int32_t channel, const char* alias,
                               uint32_t flags) override {
        calls.push_back("global sound " + text_of(alias) + " " + text_of(name) + " " +
                        std::to_string(channel) + " " + std::to_string(flags));
        return created;
    }
    // The list is the Effect channel's.
    int32_t find_global_sound(int32_t channel, const char* name) override {
        // Every other channel is empty, so a search or deletion there finds nothing.
        if (channel != 0) return -1;
        for (size_t i = 0; i < globals.size(); ++i)
            if (globals[i] == text_of(name)) return static_cast<int32_t>(i);
        return -1;
    }
    // Deletes each entry of that name by searching again after every erase, because the later
    // positions shift down. With globals a, b, a, deleting "a" notes "delete 0" and then "delete
    // 1", since the second "a" has moved from 2 to 1. A name that is not listed notes nothing and
    // still counts as success.
    bool delete_global_sounds_by_name(const char* name, int32_t channel, bool) override {
        for (int32_t index = find_global_sound(channel, name); index >= 0;
             index = find_global_sound(channel, name)) {
            calls.push_back("delete " + std::to_string(index));
            // The attempt is already noted and the entry stays in globals; without this return the
            // search would find the same entry forever.
            if (!deletes) return false;
            globals.erase(globals.begin() + index);
        }
        return true;
    }
    bool attenuation_enabled() const override { return true; }
    // Position is ignored: this and overall_volume both answer with the one volume field.
    float attenuated_volume(const Vector3&) const override { return volume; }
    bool has_output() const override { return true; }
    float overall_volume() const override { return volume; }

    CallList& calls;
    // Handed out by both create methods and not owned; the test keeps the sound alive.
    Sound* created = nullptr;
    std::vector<std::string> globals;
    bool deletes = true;
    float volume = 0.5f;

private:
    // Supplies a non-null address to pass off as an alias; its value has no meaning.
    int alias_storage = 0;
};

// Notes when animation is switched and updated, so a test can check the order of the two.
class RecordingAnimCtrl : public AnimCtrl {
public:
    explicit RecordingAnimCtrl(CallList& calls) : calls(calls) {}
    // Returns the object itself, as callers may chain further calls on the result.
    AnimCtrl& enable(bool on) override {
        calls.push_back(on ? "anim enable" : "anim disable");
        return *this;
    }
    bool update() override {
        calls.push_back("anim update");
        return true;
    }

    CallList& calls;
};

// A character on the spare model that records the game's calls to it.
class RecordingCharacter : public Character {
public:
    // The base is built on spare_model() before the list is bound, so a test has no model to
    // provide.
    explicit RecordingCharacter(CallList& calls) : Character(spare_model()), calls(calls) {}

    void reset_input() override { calls.push_back("reset_input"); }
    void stop_running() override { calls.push_back("stop_running"); }
    bool stay() override {
        calls.push_back("stay");
        return true;
    }
    int32_t get_stance() override { return stance; }

    CallList& calls;
    // What get_stance answers; reading it leaves no text in the list.
    int32_t stance = 1;
};

// Notes that a stack was played, but not which one.
class RecordingBlender : public CameraStackBlender {
public:
    explicit RecordingBlender(CallList& calls) : calls(calls) {}
    bool play(CameraStack&, const CurrentTime&) override {
        calls.push_back("play stack");
        return true;
    }

    CallList& calls;
};

// The text tells a resetting activation from a plain one; the time passed in is dropped.
class RecordingCamera : public SceneCamera {
public:
    explicit RecordingCamera(CallList& calls) : calls(calls) {}
    void activate(bool reset, const CurrentTime&) override {
        calls.push_back(reset ? "activate reset" : "activate");
    }

    CallList& calls;
};

// Overlap tests, rays and ground searches get set answers without any geometry behind them.
class RecordingPhysicsScene : public PhysicsScene {
public:
    explicit RecordingPhysicsScene(CallList& calls) : calls(calls) {}
    // The radius alone is noted, and a capsule is reported as overlapping every time; box tests
    // take their answer from box_overlaps.
    bool check_overlap_capsule(const Capsule& capsule) override {
        calls.push_back("overlap " + number_text(capsule.radius));
        return true;
    }
    // The text holds just half_size.y. The whole box is kept in last_box for a test that needs its
    // other values, and the next box test overwrites it.
    bool check_overlap_box(const PhysicsBox& box) override {
        calls.push_back("overlap box " + number_text(box.half_size.y));
        last_box = box;
        return box_overlaps;
    }
    // Answers with a hit at distance 4 on a surface facing along +z, whatever the ray or maximum.
    // A maximum of 10 and a filter of 3 give "raycast 10 3".
    float raycast_closest(const Vector3&, const Vector3&, Vector3& normal, float maximum,
                          uint32_t filter) override {
        calls.push_back("raycast " + number_text(maximum) + " " + std::to_string(filter));
        normal = {0, 0, 1};
        return 4;
    }
    // Animation events: the surface under a foot.
    SceneSurface* find_ground_surface(const Vector3& point, float distance) override {
        // The point (1, 2, 0.5) with distance 3 reads "ground 1,2,0.5 within 3".
        calls.push_back("ground " + number_text(point.x) + "," + number_text(point.y) + "," +
                        number_text(point.z) + " within " + number_text(distance));
        // One surface object serves all calls, so a pointer from an earlier call shows the name
        // set by the latest one.
        ground_surface.name.assign(ground.c_str());
        return ground.empty() ? nullptr : &ground_surface;
    }

    CallList& calls;
    // Empty: no surface is hit.
    std::string ground;
    SceneSurface ground_surface;
    // The box of the last overlap test, and what such a test answers.
    PhysicsBox last_box{};
    // Set to false to let a box test find free space.
    bool box_overlaps = true;
};

// Notes which elements are switched; a null element name appears as "physics elements (none) on"
// or "off".
class RecordingPhysicsModel : public PhysicsModel {
public:
    explicit RecordingPhysicsModel(CallList& calls) : calls(calls) {}
    bool set_visible(const char* element, bool visible) override {
        calls.push_back("physics elements " + text_of(element) + (visible ? " on" : " off"));
        return true;
    }

    CallList& calls;
};

// Knows a single trigger, "gate", at index 1. Through handle_at that index becomes handle value
// 101, which a test can look for in later texts.
class RecordingTriggers : public TriggersCore {
public:
    explicit RecordingTriggers(CallList& calls) : calls(calls) {}
    int32_t find_index(const char* name) override { return text_of(name) == "gate" ? 1 : -1; }
    ObjectHandle handle_at(int32_t index) override { return ObjectHandle(uint32_t(100 + index)); }
    // The waypoint's name is noted and no trigger is made, so the caller has to cope with a null
    // result. add_model_trigger does the same under its own text.
    GameObject* add_trigger(X4Pose& waypoint) override {
        calls.push_back(std::string("add trigger ") + waypoint.name.c_str());
        return nullptr;
    }
    GameObject* add_model_trigger(X4Pose& waypoint) override {
        calls.push_back(std::string("add model trigger ") + waypoint.name.c_str());
        return nullptr;
    }

    CallList& calls;
};

// Aliases are answered from a map the test fills, and the lookups are not noted.
class RecordingDialog : public StubObject<Dialog> {
public:
    using StubObject::StubObject;
    ObjectHandle resolve_alias(const char* alias) override {
        auto found = aliases.find(text_of(alias));
        // An unknown alias gives a default-built handle; using find instead of the map's index
        // operator keeps the lookup from adding an entry.
        return found == aliases.end() ? ObjectHandle() : found->second;
    }

    std::map<std::string, ObjectHandle> aliases;
};

// Selecting a screen is noted but does not move selected_index, which stays at 2.
class RecordingScreenActions : public ScreenActionState {
public:
    explicit RecordingScreenActions(CallList& calls) : calls(calls) {}
    bool select_screen(const char* name) override {
        calls.push_back("select screen " + text_of(name));
        return true;
    }
    int32_t selected_index() override { return 2; }

    CallList& calls;
};

// A scene whose parts the test fills; each operation it is asked for is noted.
class RecordingWorldScene : public Scene {
public:
    // The name in this list is the parameter, so the scene and its four member doubles all write
    // to the same CallList.
    explicit RecordingWorldScene(CallList& calls)
        : calls(calls), physics(calls), physics_model_(calls), triggers_(calls), screen_actions_(calls) {}

    Model* find_model(const char* name) override { return find_in<Model>(kObjectModel, name); }
    Particle* find_particle(const char* name) override { return find_in<Particle>(kObjectParticle, name); }
    Sprite* find_sprite(const char* name) override { return find_in<Sprite>(kObjectSprite, name); }
    // Lights are looked up in their own vector, not in the lists that add fills. Entries must not
    // be null, since each is asked for its name.
    GameObject* find_light(const char* name) override {
        for (GameObject* light : lights)
            if (text_of(name) == light->get_name()) return light;
        return nullptr;
    }
    // A kind that nothing was added to gives null, not an empty list. One call of add or
    // add_empty_slot is enough to create the list.
    const DynamicArray<GameObject*>* object_list(int32_t kind) override {
        auto found = lists_.find(kind);
        return found == lists_.end() ? nullptr : &found->second;
    }

    // The scale is written out in full and the matrix is left out, as in "create particle smoke
    // puff scale 1,1,2".
    Particle* create_particle(const char* data_name, const char* instance_name, const Vector3& scale,
                              const Matrix4x3&) override {
        calls.push_back("create particle " + text_of(data_name) + " " + text_of(instance_name) + " scale " +
                        number_text(scale.x) + "," + number_text(scale.y) + "," + number_text(scale.z));
        return created_particle;
    }
    Model* create_model(const char* data_name, const char* instance_name, const Matrix4x3&,
                        const PropertySet* properties, uint32_t flags) override {
        // Of the flags only kCreateHidden shows, and properties are noted as present or not,
        // without their content.
        calls.push_back("create model " + text_of(data_name) + " " + text_of(instance_name) +
                        (flags & kCreateHidden ? " hidden" : "") + (properties ? " with properties" : ""));
        return nullptr;
    }
    Light* add_light(const char* resource_name, const char* name, const Matrix4x3&) override {
        calls.push_back("add light " + text_of(resource_name) + " " + text_of(name));
        return nullptr;
    }

    ObjectHandle main_character() const override { return main_character_handle; }
    // Stores the handle too, so main_character answers with the new one afterwards.
    bool set_main_character(ObjectHandle handle) override {
        calls.push_back("set main character " + std::to_string(handle.value));
        main_character_handle = handle;
        return true;
    }

    int32_t active_camera_index() const override { return active_camera; }
    SceneCamera* camera(int32_t index) override {
        return index < static_cast<int32_t>(cameras.size()) ? cameras[index] : nullptr;
    }
    const char* current_screen_name() const override { return screen.c_str(); }
    bool push_sprites() override {
        calls.push_back("push sprites");
        return true;
    }
    bool pop_sprites() override {
        calls.push_back("pop sprites");
        return true;
    }

    // The search is noted before it runs, so a miss shows as well. Kind and name must both match.
    // The pointer leads into the waypoints vector, so adding waypoints afterwards can invalidate
    // it.
    X4Pose* find_waypoint_of_kind(int32_t kind, const char* name, bool log) override {
        calls.push_back("find waypoint " + std::to_string(kind) + " " + text_of(name) +
                        (log ? " logged" : ""));
        for (X4Pose& waypoint : waypoints)
            if (waypoint.kind == kind && waypoint.name == text_of(name).c_str()) return &waypoint;
        return nullptr;
    }
    // Ignores the kind and leaves no text, unlike find_waypoint_of_kind; the first waypoint of
    // that name wins.
    X4Pose* find_waypoint(const char* name) override {
        for (X4Pose& waypoint : waypoints)
            if (waypoint.name == text_of(name).c_str()) return &waypoint;
        return nullptr;
    }
    // Finds nothing by design of the double: it notes the name and x and returns null, even if
    // waypoints has an entry of that name.
    X4Pose* find_nearest_waypoint(const char* name, const Vector3& position) override {
        calls.push_back("nearest waypoint " + text_of(name) + " " + number_text(position.x));
        return nullptr;
    }
    bool create_dynamic_waypoint(const char* name, const char* target, const char* look_from) override {
        calls.push_back("aim point " + text_of(name) + " " + text_of(target) + " " + text_of(look_from));
        return true;
    }
    bool update_aim_point(const char* name) override {
        calls.push_back("update aim point " + text_of(name));
        return true;
    }

    int32_t sound_count(int32_t group) const override { return static_cast<int32_t>(sounds[group].size()); }
    Sound* sound_at(int32_t group, int32_t index) override {
        // Any index outside the group gives null, but the group itself must be below
        // kSoundGroupCount because it indexes a fixed array.
        return index >= 0 && index < sound_count(group) ? sounds[group][index] : nullptr;
    }
    int32_t find_sound(int32_t group, const char* name) override {
        for (int32_t i = 0; i < sound_count(group); ++i)
            if (text_of(name) == sounds[group][i]->get_name()) return i;
        return -1;
    }
    // Returns added_sound without putting it in sounds, so sound_count and find_sound don't
    // change. delete_sound likewise only notes the request.
    Sound* add_sound(int32_t group, const char* name, const char* alias, uint32_t /*flags*/) override {
        calls.push_back("add sound " + std::to_string(group) + " " + text_of(name) + " " + text_of(alias));
        return added_sound;
    }
    bool delete_sound(const char* name, int32_t group) override {
        calls.push_back("delete sound " + text_of(name) + " " + std::to_string(group));
        return true;
    }

    bool set_default_light_set(const char* light_set, int32_t target) override {
        calls.push_back("default light set " + text_of(light_set) + " " + std::to_string(target));
        return true;
    }
    // The area is given as a waypoint, so its name takes the place that a camera's name has in the
    // camera text.
    bool set_area_light_set(X4Pose& waypoint, const char* light_set, int32_t target) override {
        calls.push_back(std::string("area light set ") + waypoint.name.c_str() + " " + text_of(light_set) +
                        " " + std::to_string(target));
        return true;
    }
    bool set_camera_light_set(const char* camera, const char* light_set, int32_t target) override {
        calls.push_back("camera light set " + text_of(camera) + " " + text_of(light_set) + " " +
                        std::to_string(target));
        return true;
    }
    bool update_lightmaps() override {
        calls.push_back("update lightmaps");
        return true;
    }
    bool update_lightset() override {
        calls.push_back("update lightset");
        return true;
    }
    // rain_map_builds chooses the answer; the request is noted either way.
    bool generate_rain_map() override {
        calls.push_back("rain map");
        return rain_map_builds;
    }
    bool prepare_render(const CurrentTime&, uint32_t flags) override {
        calls.push_back("prepare render " + std::to_string(flags));
        return true;
    }

    TriggersCore* triggers() override { return &triggers_; }
    ObjectHandle main_dialog() const override { return dialog; }
    ScreenActionState* screen_actions() override { return &screen_actions_; }
    // with_physics switches the scene and the model together, so a test can play a scene that has
    // no physics at all.
    PhysicsScene* physics_scene() override { return with_physics ? &physics : nullptr; }
    PhysicsModel* physics_model() override { return with_physics ? &physics_model_ : nullptr; }
    // The matrix is left untouched although the answer is true; the text shows which model was
    // asked for.
    bool query_view_targets(Matrix4x3&, ObjectHandle model) override {
        calls.push_back("view targets " + std::to_string(model.value));
        return true;
    }

    // Adds an object to its kind's list and lookup.
    template <class Object>
    Object& add(std::unique_ptr<Object> object, int32_t kind) {
        // The reference is taken before ownership moves into owned_. Moving a unique_ptr leaves
        // the object at its address, so both this reference and the pointer in the list stay
        // valid. The kind must fit the object's class, because find_in casts by kind without a
        // check.
        Object& result = *object;
        lists_[kind].append(object.get());
        owned_.push_back(std::move(object));
        return result;
    }
    // Puts a null entry in the list, for testing that code walking object_list skips it.
    void add_empty_slot(int32_t kind) { lists_[kind].append(nullptr); }

    ScreenActionState& screen_state() { return screen_actions_; }

    CallList& calls;
    ObjectHandle main_character_handle;
    int32_t active_camera = -1;
    // Cameras, sounds and lights are plain pointers that the test keeps alive; only objects passed
    // to add are owned by the scene.
    std::vector<SceneCamera*> cameras;
    std::string screen;
    std::vector<X4Pose> waypoints;
    std::vector<Sound*> sounds[kSoundGroupCount];
    std::vector<GameObject*> lights;
    Sound* added_sound = nullptr;
    Particle* created_particle = nullptr;
    ObjectHandle dialog;
    bool rain_map_builds = true;
    bool with_physics = true;
    // Public so a test can set ground and box_overlaps or read last_box.
    RecordingPhysicsScene physics;

private:
    template <class Object>
    Object* find_in(int32_t kind, const char* name) {
        // Null means that the kind has no list yet, which counts as not found.
        const DynamicArray<GameObject*>* list = object_list(kind);
        if (!list) return nullptr;
        for (int32_t i = 0; i < list->count(); ++i) {
            GameObject* object = (*list)[i];
            // Empty slots are skipped before the name is read. With equal names the one added
            // first is returned, and the cast relies on the kind given to add.
            if (object && text_of(name) == object->get_name()) return static_cast<Object*>(object);
        }
        return nullptr;
    }

    RecordingPhysicsModel physics_model_;
    RecordingTriggers triggers_;
    RecordingScreenActions screen_actions_;
    std::map<int32_t, DynamicArray<GameObject*>> lists_;
    // Keeps the added objects alive for the scene's lifetime; lists_ holds the same addresses as
    // plain pointers.
    std::vector<std::unique_ptr<GameObject>> owned_;
};
