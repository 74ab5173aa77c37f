#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class CurrentTime;
class Dialog;
class Model;
class Particle;
class PhysicsModel;
class PhysicsScene;
class Scene;
class SceneCamera;
class TeleportPointList;
class ScreenActionState;
class Sound;
class Sprite;
class TriggersCore;
class X4ModelData;
class X4ParticleData;
class X4SpriteData;
class PropertySet;
class WaypointSet;
struct X4Pose;

// What a scene asks of the folders after it: its physics scene, cameras,
// waypoints, triggers, screen actions, the member kinds it holds as game
// objects, and the loading and world services. The application installs the
// real one; without one, nothing is made and every question answers "none".
class SceneServices : public EngineSingleton<SceneServices> {
public:
    virtual ~SceneServices() = default;

    // Physics scene (a game object of its own): made, then created.
    virtual GameObject* new_physics_scene(Scene& /*scene*/) { return nullptr; }
    virtual bool create_physics_scene(GameObject& /*physics*/) { return false; }
    virtual PhysicsScene* as_physics_scene(GameObject* /*physics*/) { return nullptr; }
    // The scene's own collision in its physics scene; none when the scene has none.
    virtual ObjectHandle create_ground_model(Scene& /*scene*/, GameObject& /*physics*/) {
        return ObjectHandle();
    }
    virtual void release_ground_model(GameObject& /*physics*/, ObjectHandle /*model*/) {}
    // The physics model the ground model's handle names; none when it names none.
    virtual PhysicsModel* ground_physics_model(ObjectHandle /*model*/) { return nullptr; }

    // Cameras.
    virtual SceneCamera* create_camera(Scene& /*scene*/, const char* /*name*/) { return nullptr; }
    virtual bool reset_camera(SceneCamera& /*camera*/) { return false; }
    virtual bool update_camera(SceneCamera& /*camera*/, const CurrentTime& /*time*/) { return true; }
    // Marks the camera's automatic camera changed (its next update signals it).
    virtual void mark_camera_changed(SceneCamera& /*camera*/) {}
    // Stops the camera-stack playback and clears the visibility walk.
    virtual void stop_camera(SceneCamera& /*camera*/) {}
    virtual void delete_camera(SceneCamera* /*camera*/) {}

    // The scene's waypoint set, on the waypoints of the scene's name: its
    // initialisation (load) creates the waypoints' objects, release frees them.
    virtual WaypointSet* create_waypoint_set(Scene& /*scene*/) { return nullptr; }
    virtual bool push_waypoints(WaypointSet& /*set*/) { return true; }
    virtual bool pop_waypoints(WaypointSet& /*set*/) { return true; }
    virtual bool waypoints_pushed(const WaypointSet& /*set*/) { return false; }
    virtual bool load_waypoints(WaypointSet& /*set*/) { return true; }
    virtual void release_waypoints(WaypointSet& /*set*/) {}
    virtual void delete_waypoint_set(WaypointSet* /*set*/) {}

    // The scene's triggers.
    virtual TriggersCore* create_triggers(Scene& /*scene*/) { return nullptr; }
    virtual bool push_triggers(TriggersCore& /*triggers*/) { return true; }
    virtual bool pop_triggers(TriggersCore& /*triggers*/) { return true; }
    virtual void release_triggers(TriggersCore& /*triggers*/) {}
    virtual void delete_triggers(TriggersCore* /*triggers*/) {}

    // The scene's companion teleport points, updated once per frame.
    virtual TeleportPointList* create_teleport_points(Scene& /*scene*/) { return nullptr; }
    virtual void update_teleport_points(TeleportPointList& /*points*/, const CurrentTime& /*time*/) {}
    virtual void delete_teleport_points(TeleportPointList* /*points*/) {}

    // The scene's screen actions.
    virtual ScreenActionState* create_screen_actions(Scene& /*scene*/) { return nullptr; }
    // Loads the data header when it is neither loaded nor invalid.
    virtual void load_screen_action_header(ScreenActionState& /*actions*/) {}
    virtual bool screen_actions_pushed(const ScreenActionState& /*actions*/) { return false; }
    virtual void pop_screen_actions(ScreenActionState& /*actions*/) {}
    virtual void delete_screen_actions(ScreenActionState* /*actions*/) {}
    // The name of the selected screen; empty for none.
    virtual const char* selected_screen_name(const ScreenActionState& /*actions*/) { return ""; }

    // Models: made on the record for the scene, then set up.
    virtual GameObject* new_model(Scene& /*scene*/, X4ModelData& /*record*/, const char* /*instance*/) {
        return nullptr;
    }
    virtual bool setup_model(GameObject& /*model*/, const Matrix4x3& /*placement*/, uint32_t /*flags*/) {
        return false;
    }
    virtual void copy_scene_properties(GameObject& /*model*/, const PropertySet& /*properties*/) {}
    // Names the model's light set and applies it.
    virtual void apply_light_set(GameObject& /*model*/, const char* /*light_set*/) {}
    // Shown: model flags 0x2 and the second flag word's 0x10.
    virtual bool model_visible(GameObject& /*model*/) { return false; }
    virtual uint64_t model_flags(GameObject& /*model*/) { return 0; }
    virtual Model* as_model(GameObject* /*object*/) { return nullptr; }
    virtual GameObject* model_object(Model* /*model*/) { return nullptr; }

    // Sprites, set up with twelve values.
    virtual GameObject* new_sprite(Scene& /*scene*/, X4SpriteData& /*record*/, const char* /*instance*/) {
        return nullptr;
    }
    virtual bool setup_sprite(GameObject& /*sprite*/, const float* /*values*/) { return false; }
    virtual Sprite* as_sprite(GameObject* /*object*/) { return nullptr; }
    virtual GameObject* sprite_object(Sprite* /*sprite*/) { return nullptr; }

    // Particles.
    virtual GameObject* new_particle(Scene& /*scene*/, X4ParticleData& /*record*/, const char* /*instance*/) {
        return nullptr;
    }
    virtual bool setup_particle(GameObject& /*particle*/, const Matrix4x3& /*placement*/,
                                const Vector3& /*scale*/) {
        return false;
    }
    // The particle's flag word: 0x1 enabled, 0x2000 pushed, 0x2000000 to remove.
    virtual uint32_t particle_flags(GameObject& /*particle*/) { return 0; }
    // Asks the particle to restart on its next frame.
    virtual void restart_particle(GameObject& /*particle*/) {}
    virtual Particle* as_particle(GameObject* /*object*/) { return nullptr; }
    virtual GameObject* particle_object(Particle* /*particle*/) { return nullptr; }

    // Lights.
    virtual void apply_light_record(GameObject& /*light*/, const void* /*record*/) {}

    // Sounds: 0x4 on stack (with its buffer), 0x8 held, 0x8000 to delete.
    static constexpr uint32_t kSoundOnStack = 0x4;
    virtual uint32_t sound_flags(GameObject& /*sound*/) { return 0; }
    virtual bool sound_has_buffer(GameObject& /*sound*/) { return false; }
    virtual Sound* as_sound(GameObject* /*object*/) { return nullptr; }
    // Dialogs: pushed while bit 0x1 of the state is set.
    virtual bool dialog_pushed(GameObject& /*dialog*/) { return false; }

    // Scene sounds: made by the sound device in the row's channel with the
    // creation flags (none without a device); muted while there is no device
    // or its two output levels multiply to zero; stopped with their stop
    // event; started again by their volume envelope when it is active, else
    // played; their volume re-applied (true at once when not playing).
    virtual GameObject* create_sound(int32_t /*channel*/, const char* /*name*/, const char* /*alias*/,
                                     uint32_t /*flags*/) {
        return nullptr;
    }
    virtual bool sound_muted() { return true; }
    virtual void stop_sound(GameObject& /*sound*/) {}
    virtual bool sound_envelope_active(GameObject& /*sound*/) { return false; }
    virtual void clear_sound_playing(GameObject& /*sound*/) {}
    virtual bool play_sound(GameObject& /*sound*/) { return false; }
    // Seconds of the sound's data.
    virtual float sound_length(GameObject& /*sound*/) { return 0; }
    virtual bool refresh_sound_volume(GameObject& /*sound*/) { return true; }
    // Scene dialogs: the label split into its resource and its label (lower
    // case, at the first point; logged when it has none), and a dialog of
    // that resource's record for the scene.
    virtual bool split_dialog_label(const char* /*full*/, Name128& /*resource*/, Name128& /*label*/) {
        return false;
    }
    virtual GameObject* create_dialog(Scene& /*scene*/, const char* /*resource*/, const char* /*label*/) {
        return nullptr;
    }
    virtual Dialog* as_dialog(GameObject* /*object*/) { return nullptr; }
    // Pops a model or a particle, passing on the scene's release flag.
    virtual bool pop_model(GameObject& model, bool /*release*/) { return model.pop(); }
    virtual bool pop_particle(GameObject& particle, bool /*release*/) { return particle.pop(); }

    // The loading and world services.
    virtual void report_progress(int32_t /*stage*/, float /*fraction*/) {}
    // The camera mode now; 12 while the camera stack plays.
    virtual int32_t camera_mode() { return 0; }
    virtual bool dialog_running() { return false; }
    virtual ObjectHandle main_character() { return ObjectHandle(); }
    // The main character's readiness for the action zones.
    virtual bool main_character_ready(GameObject& /*character*/) { return false; }
    virtual bool unselect_character(ObjectHandle /*handle*/) { return true; }
    virtual bool select_character(ObjectHandle /*handle*/) { return true; }
    // Marks the model for its first-frame work on its next prepare pass.
    virtual void mark_first_frame(GameObject& /*model*/) {}

    // Marks a model as made from the scene data (bit 30 of its flag word).
    virtual void mark_scene_data_model(GameObject& /*model*/) {}

    // Waypoints and aim. The static waypoints of the scene's set (none for no
    // set): the one of that name, of any kind (the kind names a miss, logged
    // when asked); the nearest Point or Model one whose name starts with the
    // prefix (any name for null).
    virtual X4Pose* find_static_waypoint(WaypointSet* /*set*/, int32_t /*kind*/, const char* /*name*/,
                                         bool /*log*/) {
        return nullptr;
    }
    virtual X4Pose* find_nearest_static_waypoint(WaypointSet* /*set*/, const char* /*prefix*/,
                                                 const Vector3& /*position*/) {
        return nullptr;
    }
    // The world ray under the cursor of the virtual screen through the
    // scene's current camera, its direction unit length; false without one.
    virtual bool cursor_ray(Scene& /*scene*/, Vector3& /*origin*/, Vector3& /*direction*/) { return false; }
    // The physics scene's closest hit within the maximum for the group mask,
    // with the surface normal there; the maximum when nothing is hit.
    virtual float raycast_closest(GameObject& /*physics*/, const Vector3& /*origin*/,
                                  const Vector3& /*direction*/, float maximum, uint32_t /*mask*/,
                                  Vector3& /*normal*/) {
        return maximum;
    }
    // A walker's grid object on the scene's path grid, named by the name;
    // none without path grids.
    virtual GameObject* new_grid(Scene& /*scene*/, const char* /*name*/) { return nullptr; }
    // The path grid record "grid_<scene>", made when missing; with reload a
    // loaded grid is released so that it loads again on its next use. None
    // without path grids.
    virtual void* path_grid_record(const char* /*scene_name*/, bool /*reload*/) { return nullptr; }
    // The world position of the grid object's path-grid cell under the
    // position, else along the direction within 10 units; false for no cell.
    virtual bool find_grid_cell(GameObject& /*grid*/, const Vector3& /*position*/,
                                const Vector3& /*direction*/, Vector3& /*cell*/) {
        return false;
    }
    // Snaps the position to the centre and floor of the record's path-grid
    // cell under it when a walkable block surrounds that cell; false, the
    // position untouched, otherwise.
    virtual bool probe_ground_point(void* /*grid_record*/, Vector3& /*position*/) { return false; }
    // Path-grid blocking. Whether the grid record holds a loaded path grid
    // whose cells can be blocked.
    virtual bool grid_blockable(void* /*grid_record*/) { return false; }
    // The physics scene marks its bodies into the record's path grid: the cells
    // they cover go to cells, every cell looked at to touched when given.
    virtual bool rasterize_physics(GameObject& /*physics*/, void* /*grid_record*/,
                                   DynamicArray<uint32_t>& /*cells*/, DynamicArray<uint32_t>* /*touched*/) {
        return false;
    }
    // Blocks or frees the listed cells of the record's path grid.
    virtual void set_cells_blocked(void* /*grid_record*/, const DynamicArray<uint32_t>& /*cells*/,
                                   bool /*blocked*/) {}
    // The data of the screen-action record, its header loaded first when it is
    // neither loaded nor invalid; none when it cannot be had.
    virtual void* screen_action_data(ScreenActionState& /*actions*/) { return nullptr; }

    // --- Model bounds (scene_model_bounds.cpp) ---
    // The box of the model's elements at their current LODs; false for an
    // object that is not a model.
    virtual bool model_bounds(GameObject& /*model*/, Vector3& /*min*/, Vector3& /*max*/) { return false; }
};

// The installed services, or a shared one that makes nothing.
SceneServices& scene_services();
