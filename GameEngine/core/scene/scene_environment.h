#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class Scene;
class ScriptVariable;
class WaypointSet;
struct X4Pose;

// One ambient sound a scene wants: its sound name, the row it plays in, whether
// it was asked for explicitly ("#" or a fade range), whether an existing one
// only is kept (never made), the fade value, and the script variable it came from.
struct AmbientSoundRequest {
    Name128 name;
    int32_t row = 2;
    uint8_t explicit_flag = 0;
    uint8_t keep = 0;
    float fade = 0.0f;
    ScriptVariable* link = nullptr;
};

// Fills the request from a sound spec: an optional "#" (explicit), an optional
// row name and ":", then the sound name. A non-empty fade range ("a;b" or "a")
// makes the request explicit and draws its fade value from [a, b).
AmbientSoundRequest& parse_ambient_sound(const char* spec, AmbientSoundRequest& request, ScriptVariable* link,
                                         const char* fade_range);

// The name prefix of the scene's automatic ambient sounds.
constexpr const char* kAutoAmbientPrefix = "auto#amb@snd=";

// Sound flags the ambient sounds set: a made one is deleted by the device
// once it has played; one no request keeps is fading out.
constexpr uint32_t kAmbientSoundSelfReleasing = 0x2000;
constexpr uint32_t kAmbientSoundFading = 0x4000;

// What the environment services ask of the folders after the scene: the
// game's current scene and its scene text, the waypoints of a set, camera
// positions, sprite elements, model texture sets, scales and boxes, and the
// fades and flags of sounds. The application installs the real one; without
// one, there is no current scene, no waypoint, camera, element or model data,
// and nothing is changed.
class EnvironmentServices : public EngineSingleton<EnvironmentServices> {
public:
    virtual ~EnvironmentServices() = default;

    // The game's current scene; none while no scene is loaded.
    virtual Scene* current_scene() { return nullptr; }
    // The text property "scene" of the script class "Game".
    virtual const char* game_scene_text() { return ""; }

    // Appends every pose of the waypoint set (none for no set).
    virtual void collect_waypoints(WaypointSet* /*set*/, DynamicArray<X4Pose*>& /*out*/) {}
    // The world position of the scene's camera at the index; false without one.
    virtual bool camera_position(Scene& /*scene*/, int32_t /*index*/, Vector3& /*out*/) { return false; }

    // Sprites: shown (flag 0x2), their elements' flag words and item names.
    virtual bool sprite_shown(GameObject& /*sprite*/) { return false; }
    virtual int32_t sprite_element_count(GameObject& /*sprite*/) { return 0; }
    virtual uint32_t sprite_element_flags(GameObject& /*sprite*/, int32_t /*element*/) { return 0; }
    virtual void set_sprite_element_flags(GameObject& /*sprite*/, int32_t /*element*/, uint32_t /*flags*/) {}
    virtual const char* sprite_element_item(GameObject& /*sprite*/, int32_t /*element*/) { return ""; }

    // Models: the texture set; the x scale; a uniform scale applied with the
    // world matrix set again from the model's pose and the controller told;
    // the elements marked dirty.
    virtual bool set_model_texture_set(GameObject& /*model*/, int32_t /*set*/) { return false; }
    virtual float model_scale_x(GameObject& /*model*/) { return 1.0f; }
    virtual void set_model_scale(GameObject& /*model*/, float /*scale*/) {}
    virtual void mark_model_elements_dirty(GameObject& /*model*/) {}

    // Sounds: the fade envelope, flags added, a fade-out over the seconds.
    virtual void set_sound_fade(GameObject& /*sound*/, float /*first*/, float /*value*/) {}
    virtual void add_sound_flags(GameObject& /*sound*/, uint32_t /*flags*/) {}
    virtual void fade_out_sound(GameObject& /*sound*/, float /*seconds*/) {}
};

// The installed services, or a shared one that answers "none".
EnvironmentServices& environment_services();
