#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/scene/sky.h"

class CurrentTime;
class Light;
class Model;
class Particle;
class PhysicsModel;
class PhysicsScene;
class SceneCamera;
class Sprite;
class ScreenActionState;
class Sound;
class TimerCore;
class TriggersCore;
struct WaypointData;
struct X4Pose;

// A loaded scene: a game object of its own with its timers, its objects'
// update passes and its physics scene. The scene's content comes with the
// scene code; this is what the frame, the save core and the world operations
// drive. Until the content is there, every lookup answers "none" and every
// change is refused.
class Scene : public GameObject {
public:
    static constexpr int32_t kSoundGroupCount = 5;
    // Set when the time of day changes.
    static constexpr uint32_t kTimeOfDayChanged = 0x700000;

    explicit Scene(const char* name = "scene") : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectScene; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(this); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& time, uint32_t update_flags) override;
    bool prepare_render(const CurrentTime& time, uint32_t update_flags) override;
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    // Builds the scene's content at the placement when it is first loaded.
    virtual bool initialize(const Matrix4x3& /*placement*/) { return true; }
    // Starts the scene's sounds again after a load.
    virtual bool restore_sounds(const CurrentTime& /*time*/) { return true; }

    virtual bool update_timers(const CurrentTime& time);
    // The scene's physics scene; none when it has no physics.
    virtual PhysicsScene* physics_scene();
    // The scene's waypoints, handed to the non-player refresh.
    virtual WaypointData* waypoint_data();

    // Objects by exact name.
    virtual Model* find_model(const char* /*name*/) { return nullptr; }
    virtual Particle* find_particle(const char* /*name*/) { return nullptr; }
    virtual Sprite* find_sprite(const char* /*name*/) { return nullptr; }
    virtual GameObject* find_light(const char* /*name*/) { return nullptr; }
    // The list of particles (kind 0), models (1) or sprites (11); an entry
    // may be empty. None for other kinds.
    virtual const DynamicArray<GameObject*>* object_list(int32_t /*kind*/) { return nullptr; }

    // Creation; none when refused.
    virtual Particle* create_particle(const char* /*data_name*/, const char* /*instance_name*/,
                                      const Vector3& /*scale*/, const Matrix4x3& /*placement*/) {
        return nullptr;
    }
    virtual Model* create_model(const char* /*data_name*/, const char* /*instance_name*/,
                                const Matrix4x3& /*placement*/, bool /*hidden*/) {
        return nullptr;
    }
    virtual Light* add_light(const char* /*resource_name*/, const char* /*name*/, const Matrix4x3& /*pose*/) {
        return nullptr;
    }

    // The main character's handle; 0 while there is none.
    virtual ObjectHandle main_character() const { return ObjectHandle(); }
    // Unselects the old main character and selects the new one through the
    // root's signals; the selection's result.
    virtual bool set_main_character(ObjectHandle /*handle*/) { return false; }

    // The cameras and the index of the active one (negative for none).
    virtual int32_t active_camera_index() const { return -1; }
    virtual SceneCamera* camera(int32_t /*index*/) { return nullptr; }

    // The 2D screen shown now; empty for none.
    virtual const char* current_screen_name() const { return ""; }
    // Every sprite into the renderer, or out of it again.
    virtual void push_sprites() {}
    virtual void pop_sprites() {}

    // Waypoints: of one kind (logging a miss when asked), of any kind
    // (dynamic ones first), or the nearest one to a position.
    virtual X4Pose* find_waypoint_of_kind(int32_t /*kind*/, const char* /*name*/, bool /*log*/) {
        return nullptr;
    }
    virtual X4Pose* find_waypoint(const char* /*name*/) { return nullptr; }
    virtual X4Pose* find_nearest_waypoint(const char* /*name*/, const Vector3& /*position*/) {
        return nullptr;
    }
    // Creates or moves the aim point facing the target (seen from look_from
    // when given), or where the player aims.
    virtual bool create_dynamic_waypoint(const char* /*name*/, const char* /*target*/,
                                         const char* /*look_from*/) {
        return false;
    }
    virtual bool update_aim_point(const char* /*name*/) { return false; }

    // Sounds of the five groups.
    virtual int32_t sound_count(int32_t /*group*/) const { return 0; }
    virtual Sound* sound_at(int32_t /*group*/, int32_t /*index*/) { return nullptr; }
    // The index of the group's sound of that name, -1 when absent.
    virtual int32_t find_sound(int32_t /*group*/, const char* /*name*/) { return -1; }
    virtual Sound* add_sound(int32_t /*group*/, const char* /*name*/, const char* /*alias*/) {
        return nullptr;
    }
    virtual bool delete_sound(const char* /*name*/, int32_t /*group*/) { return false; }

    // Light sets: the default one, the one of an area waypoint, the one of a camera.
    virtual bool set_default_light_set(const char* /*light_set*/, int32_t /*target*/) { return false; }
    virtual bool set_area_light_set(X4Pose& /*waypoint*/, const char* /*light_set*/, int32_t /*target*/) {
        return false;
    }
    virtual bool set_camera_light_set(const char* /*camera*/, const char* /*light_set*/, int32_t /*target*/) {
        return false;
    }
    // Re-applies the lightmap settings after a weather or time-of-day change.
    virtual void update_lightmaps() {}
    // Sets the flag in the flag word of every object of the scene.
    virtual void mark_objects(uint32_t /*flag*/) {}
    virtual bool generate_rain_map() { return false; }

    // Parts of their own subsystems; none until the scene holds them.
    virtual TriggersCore* triggers() { return nullptr; }
    virtual ObjectHandle main_dialog() const { return ObjectHandle(); }
    virtual ScreenActionState* screen_actions() { return nullptr; }
    virtual TimerCore* timer_core() { return nullptr; }
    virtual PhysicsModel* physics_model() { return nullptr; }

    // The look pose for the camera: from the main dialog, or from the visible
    // character models.
    virtual bool query_view_targets(Matrix4x3& /*pose*/, ObjectHandle /*model*/) { return false; }

    // Game-clock seconds of the last non-player refresh.
    double last_npc_refresh_time = 0;
    // Game-clock seconds at the end of the scene's last loading.
    double start_time = 0;
    Sky sky;
    uint32_t scene_flags = 0;
    // Switched by the scripts; the world's pose lookup reads it.
    bool zoomer_mode = false;

    // The third-person action selection and the action icons, read and set by
    // the script class "World". The handles carry an action number in their
    // top 8 bits.
    // Selects the named model of the third-person list; whether one matched.
    virtual bool select_third_person_model(const char* /*name*/) { return false; }
    // Empties the action icon list.
    virtual void reset_action_list() {}
    // Shows or hides the rain; nothing without rain data.
    virtual void show_rain(bool /*visible*/) {}
    ObjectHandle selected_third_person;
    ObjectHandle parsed_third_person;
    uint32_t current_third_person_id = 0;
    uint32_t objects_near_main_character = 0;
    bool help_icon_visible = false;
    int32_t icon_effect_size = 0;
    bool refresh_icon_texture = false;
    bool update_icon_shown = false;
};
