#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/scene/scene_light_sets.h"
#include "core/scene/scene_members.h"
#include "core/scene/scene_sky.h"
#include "core/scene/update_schedule.h"

class CurrentTime;
class Dialog;
class Light;
class Model;
class Particle;
class PhysicsModel;
class PhysicsScene;
class SceneCamera;
class SceneSky;
class TeleportPointList;
class Sprite;
class ScreenActionState;
class Sound;
class TimerCore;
class TriggersCore;
class X4SceneDataInstance;
class PropertySet;
struct SceneObjectRecord;
struct SceneSpriteRecord;
class WaypointSet;
struct X4Pose;
struct AmbientSoundRequest;

// A loaded scene: a game object (kind 3) that holds everything one location
// owns. Its members that are game objects are kept as handles and resolved
// on every use. Built by create_scene from its scene data record and sky,
// then initialize; pushed and popped as one unit; release before deleting.
// A scene made by name alone holds no record and makes nothing.
class Scene : public GameObject, public X4ResourceInstance {
public:
    static constexpr int32_t kSoundGroupCount = 5;
    // Aim points take no bytes of their own in a saved scene, so what remains
    // can't bound their count: a scene keeps at most this many.
    static constexpr uint32_t kMaxDynamicWaypoints = 1024;
    static constexpr int32_t kPassSimulate = 0;
    static constexpr int32_t kPassSimulateLate = 1;
    static constexpr int32_t kPassPrepareRender = 2;
    static constexpr int32_t kPassUpdateFrame = 3;

    // State flags.
    static constexpr uint32_t kDrawShadowReceivers = 0x200;
    static constexpr uint32_t kDrawGridDebug = 0x800;
    // Light-set refresh requests, always set together.
    static constexpr uint32_t kTimeOfDayChanged = 0x700000;
    static constexpr uint32_t kOnStack = 0x800000;
    static constexpr uint32_t kReleased = 0x1000000;
    static constexpr uint32_t kRainShown = 0x2000000;
    static constexpr uint32_t kFadeGroups = 0x4000000;
    static constexpr uint32_t kParticleRestart = 0x20000000;
    static constexpr uint32_t kFullUpdate = 0x40000000;

    // Resource record state bits.
    static constexpr uint32_t kRecordLoaded = 0x2;
    static constexpr uint32_t kRecordInvalid = 0x8000;
    static constexpr uint32_t kRecordDebugScene = 0x100000;

    // Model creation flag: the model starts hidden.
    static constexpr uint32_t kCreateHidden = 0x1;

    // The sound rows' names, row 0 to 4.
    static const char* const kSoundRowNames[kSoundGroupCount];

    explicit Scene(const char* name = "scene");
    // The scene of the record, under the sky (owned from now on).
    Scene(X4SceneDataInstance* record, SceneSky* sky);
    // Reports what release should have freed, then frees the owned members.
    ~Scene() override;

    GameObjectType get_type() const override { return kObjectScene; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(); }
    bool push() override;
    bool pop() override { return pop(false); }
    // The release flag is passed on to the models and particles.
    virtual bool pop(bool release);
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& time, uint32_t update_flags) override;
    bool prepare_render(const CurrentTime& time, uint32_t update_flags) override;
    bool update_lightset() override;
    // Frees everything the scene allocated; true.
    bool release() override;

    // Listed by its scene data record while on stack.
    const char* instance_name() const override { return get_name(); }
    bool pushed() const override { return (scene_flags & kOnStack) != 0; }
    void set_pushed(bool pushed) override {
        scene_flags = pushed ? scene_flags | kOnStack : scene_flags & ~kOnStack;
    }

    // Physics scene, default light sets, default camera and the members of
    // the scene data, at the placement; once after construction.
    virtual bool initialize(const Matrix4x3& placement);
    // Starts the sounds saved as playing again after a load; false (logged)
    // at the first row entry that resolves to nothing.
    virtual bool restore_sounds(const CurrentTime& time);

    // Advances the scene's timer core; game time stands still in still frames.
    virtual bool update_timers(const CurrentTime& time);
    // The scene's physics scene; none when it has no physics.
    virtual PhysicsScene* physics_scene();
    // The scene's waypoint set; none when the game made none.
    virtual WaypointSet* get_waypoint_set() { return waypoint_set; }

    // Members. Names are compared exactly; the first match wins.
    virtual Model* find_model(const char* name);
    virtual Particle* find_particle(const char* name);
    virtual Sprite* find_sprite(const char* name);
    virtual GameObject* find_light(const char* name);
    // The resolved members of a kind: particles (0), models (1), sprites
    // (11), lights (9), grids (12); an entry may be empty. None for other kinds.
    virtual const DynamicArray<GameObject*>* object_list(int32_t kind);

    // Creation; none when refused or failed (logged).
    virtual Particle* create_particle(const char* data_name, const char* instance_name, const Vector3& scale,
                                      const Matrix4x3& placement);
    virtual Model* create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                                const PropertySet* properties, uint32_t flags);
    virtual Light* add_light(const char* resource_name, const char* name, const Matrix4x3& pose);
    GameObject* create_sprite(const char* data_name, const char* instance_name, const float* values);
    GameObject* create_grid(const char* name);
    // Removal: popped, released and deleted; false (logged) when not a member.
    bool remove_model(GameObject* model);
    bool remove_sprite(GameObject* sprite);
    bool remove_particle(GameObject* particle);
    bool remove_grid(GameObject* grid);
    bool delete_light(GameObject* light);
    // The same with the member kinds' own pointers.
    bool remove_model(Model* model);
    bool remove_particle(Particle* particle);
    GameObject* find_grid(const char* name);
    // The first model other than the object that is linked to it.
    GameObject* find_model_linked_to(const GameObject* object);
    // The nearest other model with both flags 0x4008.
    GameObject* find_nearest_model(const GameObject* model);
    // One light per light record of the scene data.
    bool create_lights();
    // Pops the pushed lights and deletes every light; true.
    bool release_lights();
    // The path grid record "grid_<scene>"; after release, unloads its data once.
    void* get_grid_data();
    // Snaps the position to a walkable 7 x 7 block of the path grid.
    bool probe_ground_point(Vector3& position);

    // The main character's handle; 0 while there is none.
    virtual ObjectHandle main_character() const { return main_character_handle; }
    // Unselects the old main character and selects the new one through the
    // root's signals; the selection's result.
    virtual bool set_main_character(ObjectHandle handle);

    // The cameras and the index of the active one (negative for none).
    virtual int32_t active_camera_index() const { return current_camera; }
    virtual SceneCamera* camera(int32_t index);

    // The 2D screen shown now: the screen selected in the scene's screen
    // actions; empty for none.
    virtual const char* current_screen_name() const;

    // Push and pop steps; each visits every member and is false when any failed.
    virtual bool push_sprites();
    virtual bool pop_sprites();
    bool push_models();
    bool push_sounds();
    bool push_lights();
    bool push_particles();
    bool push_dialogs();
    bool pop_models(bool release);
    bool pop_sounds();
    bool pop_lights();
    bool pop_particles(bool release);
    bool pop_dialogs();

    // Frame-pass helpers: one list for one link group (0 unlinked, 1
    // linked) and one pass code; every scheduled list; the schedules' step;
    // the cameras; the path-grid blocking.
    bool update_list(const UpdateSchedule& schedule, const CurrentTime& time,
                     const DynamicArray<ObjectHandle>& list, int32_t group, int32_t code);
    bool update_lists(const CurrentTime& time, int32_t group, bool scene_mode, int32_t code);
    void advance_schedules();
    void update_cameras(const CurrentTime& time);
    void refresh_grid_blocking();

    // Waypoints. The dynamic ones (the aim points) are searched before the
    // static ones of the waypoint set. By name: a miss is logged as a "Model".
    // Of a kind: dynamic ones first only for Point and "((ANY))"; a static miss
    // is logged when asked. Nearest: the dynamic one of exactly that name,
    // else the nearest static Point or Model one whose name starts with it.
    virtual X4Pose* find_waypoint_of_kind(int32_t kind, const char* name, bool log);
    virtual X4Pose* find_waypoint(const char* name);
    virtual X4Pose* find_nearest_waypoint(const char* name, const Vector3& position);
    // The dynamic waypoint of that name; none for a null or empty name.
    X4Pose* find_dynamic_waypoint(const char* name);
    // Creates or moves the aim point facing the target, seen from look_from
    // or else from the main character. The target text: "+" and "-" move the
    // point 0.5 each towards or away from the target, then "~" turns it to
    // face away, then the name of a model or waypoint. False, logged, for a
    // name of a static waypoint; false when a pose is not found or the two
    // lie at one spot.
    virtual bool create_dynamic_waypoint(const char* name, const char* target, const char* look_from);
    // Creates or moves the aim point to where the player aims (the selected
    // action zone's object in the third-person mode, else the cursor ray's
    // hit), facing away from the main character and snapped to the path grid.
    virtual bool update_aim_point(const char* name);
    // The cursor ray's hit in the physics scene within 50 units: the pose's
    // position becomes the hit and its y row the surface normal, the other
    // rows stay. False without a current camera or a hit.
    bool cast_aim_ray(Matrix4x3& pose);
    // The data of the scene's screen-action record; none when it cannot be had.
    void* get_screen_action_data();
    // Deletes the dynamic waypoints and empties their list.
    void release_dynamic_waypoints();

    // Sounds of the five groups: none and 0 outside them. The operations
    // after these refuse a group outside 0..4 ("INVALID SOUND INDEX").
    virtual int32_t sound_count(int32_t group) const;
    virtual Sound* sound_at(int32_t group, int32_t index);
    // The index of the group's first sound of that name; -1 when absent or
    // the name is empty.
    virtual int32_t find_sound(int32_t group, const char* name);
    // A sound of the alias made in the group's channel with the flags plus
    // 0x4 and appended to the group; without a name it is "auto-sound-id".
    // None when a live sound of the group has the name or the device made none.
    virtual Sound* add_sound(int32_t group, const char* name, const char* alias, uint32_t flags);
    // Deletes the group's first sound of that name. A name not found is a
    // failure (logged) only while the sound device is heard.
    virtual bool delete_sound(const char* name, int32_t group);
    // Stops, releases and deletes the sound at the index, the group's last
    // taking its place; refused for an empty entry and for a sound inside
    // its own event handler (the name is for the message).
    virtual bool delete_sound_at(int32_t group, int32_t index, const char* name);
    // Re-applies every live sound's volume unless skipped; false when one failed.
    virtual bool refresh_sound_volumes(bool skip);

    // Dialogs. The label is a dialog resource and a label joined by a point;
    // at most one dialog is the main one. None (logged) when refused.
    virtual Dialog* create_dialog(const char* label, bool main);
    // The first dialog of that name; 0 when none.
    virtual ObjectHandle find_dialog(const char* name);
    // Pops (when pushed), releases and deletes the first dialog of that name.
    virtual bool delete_dialog(const char* name);
    // "INVALID DIALOG INDEX" outside the list, "NULL DIALOG PTR" for an empty entry.
    virtual const char* get_dialog_name(int32_t index);

    // Light-set refresh requests: request the sets again; re-apply them to the members.
    static constexpr uint32_t kLightSetsRequest = 0x400000;
    static constexpr uint32_t kLightSetsApply = 0x200000;
    // Light sets (see SceneLightSets; a target is a time of day 0..3 or 5 for
    // the sky's): the default one, the one of a trigger waypoint's area, the
    // one of a camera's area.
    virtual bool set_default_light_set(const char* light_set, int32_t target);
    virtual bool set_area_light_set(X4Pose& waypoint, const char* light_set, int32_t target);
    virtual bool set_camera_light_set(const char* camera, const char* light_set, int32_t target);
    LightSet* get_default_light_set(int32_t target) const;
    // The set of the area the probe (or point) lies in, else the default one.
    LightSet* get_light_set_at(const Intersection& probe, int32_t target) const;
    LightSet* get_light_set_at(const Vector3& position, int32_t target) const;
    // Requests every named set again; false when any is missing.
    bool refresh_light_sets();
    // Moves the trigger areas to their waypoints' boxes and marks the sets for refresh.
    void refresh_area_volumes();
    // The handles of the lights that light the volume under the light set,
    // in list order, shadow lights left out; true when the list stopped at
    // 2 x lodLightsLimits[0] + 1 lights, false when every light was seen.
    bool collect_object_lights(DynamicArray<int32_t>& out, const Intersection& volume, const LightSet* set);

    // --- Environment: ambient sounds, lightmaps, model scales (scene_environment.cpp) ---
    // The ambient area under the camera, then the automatic ambient sounds
    // made, kept or faded out; once per late pass.
    void update_ambient_sounds();
    void find_ambient_area();
    // Appends the requests of the script variable of the name and key; the
    // enabled flag is cleared after each request. False when no variable exists.
    bool resolve_ambient_sounds(const char* name, DynamicArray<AmbientSoundRequest>& requests,
                                const char* prefix, const char* key, bool& enabled);
    // The children of "lightmap.lm_<scene>.<time>.<weather>" name models and
    // their texture sets; false when the variable is missing.
    virtual bool update_lightmaps();
    // The models of "scale.<scene>" take their scale in camera mode 10, 1.0 otherwise.
    void apply_model_scales();
    // The bounds of every model of the list, from (10000, ...) and (-10000, ...).
    void get_models_bounds(Vector3& min, Vector3& max);
    // 0 without a camera; else the distance to the first camera of the list.
    float distance_to_first_camera(const Vector3& position);
    // Every model's elements are rebuilt on its next frame (after a GPU allocation).
    void mark_models_elements_dirty();
    // Every particle restarts on its next frame.
    void mark_particles_restart();

    // --- Rain (scene_rain.cpp, rain_tracer.cpp) ---
    // Shows or hides the rain; hidden rain loses its rain state. False
    // (logged) when shown rain has no rain state.
    virtual bool show_rain(bool visible);
    // The rain state on the scene's rain map entry; false (logged) when one
    // exists already or none can be made.
    bool create_rain();
    // Pops and deletes the rain state; true.
    bool destroy_rain();
    // Traces the scene into its rain grid; false (logged) on failure, and in
    // this run-time always, since the result cannot be saved.
    virtual bool generate_rain_map();

    // --- Save and load (scene_save.cpp) ---
    // Removes every fade group whose state word has bit 0 set, keeping the order.
    void drop_finished_fade_groups();
    // Drops, one logged line each, every handle of the member lists and the
    // physics scene's that names no member of the list's kind (scene_member)
    // or that the list named before. A saved scene is read before the objects
    // it lists: a loaded game calls this once they are all back.
    void drop_foreign_handles();

    // Parts of their own subsystems.
    virtual TriggersCore* triggers() { return triggers_core; }
    virtual ObjectHandle main_dialog() const { return main_dialog_handle; }
    virtual ScreenActionState* screen_actions() { return screen_action_state; }
    virtual TimerCore* timer_core() { return timers; }
    // The scene's ground model; none when the scene has none.
    virtual PhysicsModel* physics_model();

    // --- Action zones and the focus target (scene_action_zones.cpp) ---
    // The focus target of the camera's depth of field:
    // with a main dialog and a model given, the dialog's look pose for it;
    // else the head of a shown character in front of the first camera.
    virtual bool query_view_targets(Matrix4x3& pose, ObjectHandle model);
    // Offered every frame for each enabled action item of a model: the camera
    // kind and action-mode gate, then check_action_spot from the main
    // character's head along its first axis.
    virtual void test_action_spot(GameObject& model, int32_t item);
    // The availability, occlusion, distance and orientation tests; an
    // accepted item gets an icon and joins the current zones.
    void check_action_spot(GameObject& model, int32_t item, const Vector3& position, const Vector3& forward);
    // The late pass: the selection, then the over and out events of the
    // zones that came, went or changed focus since the last update.
    void update_action_zones();
    // The selected zone: the only current one, none outside selection mode,
    // else kept and moved by the selection direction.
    void select_zone_by_direction(bool selection_mode);
    // Queues an over event (state 2, flag 1) for every current zone.
    void announce_current_zones();
    // "resetActionList": an out event (state -2, flag 1) for every near zone,
    // then every zone and icon is freed.
    virtual void reset_action_list();
    // Selects the first near zone of the model of that name; whether one matched.
    virtual bool select_action_model(const char* name);
    // Clears every zone, icon, record and flag; the action mode stays.
    void reset_action_zones();
    // What the world object reads: the selected zone, the zone of the event
    // running now and its icon, the number of near zones, the action mode.
    ObjectHandle selected_third_person() const { return ObjectHandle(action_zones.selected.key); }
    ObjectHandle parsed_third_person() const { return ObjectHandle(action_zones.event.key); }
    uint32_t current_third_person_id() const { return static_cast<uint32_t>(action_zones.event.icon); }
    uint32_t objects_near_main_character() const { return static_cast<uint32_t>(action_zones.near.size()); }
    bool zoomer_mode() const { return action_zones.action_mode != 0; }
    void set_zoomer_mode(bool on) { action_zones.action_mode = on ? 1 : 0; }

    // The scene data record; none for a scene made by name.
    X4SceneDataInstance* scene_data() const { return scene_data_; }
    // The scene's sky: its weather, time of day and switch; never null.
    SceneSky* scene_sky() const { return scene_sky_; }
    SceneSky& sky() const { return *scene_sky_; }
    SceneLightSets& light_sets() { return light_sets_; }

    // Game-clock seconds of the last non-player refresh.
    double last_npc_refresh_time = 0;
    // Game-clock seconds at the end of the scene's last loading.
    double start_time = 0;
    uint32_t scene_flags = 0;
    // Display switches of the developer keys; their meaning is the renderer's.
    uint32_t display_flags = 0;

    // The action icons' look, read by the script class "World".
    bool help_icon_visible = false;
    int32_t icon_effect_size = 0;
    bool refresh_icon_texture = false;

    // Members, in the order of the scene's record.
    ObjectHandle physics_scene_handle;
    ObjectHandle ground_model;
    Matrix4x3 pose = {};
    // Index of the camera the scene is seen through; -1 for none.
    int32_t current_camera = -1;
    ObjectHandle main_character_handle;
    DynamicArray<SceneCamera*> cameras;  // owned
    ShadowManager* shadow_manager = nullptr;
    TimerCore* timers = nullptr;
    TriggersCore* triggers_core = nullptr;
    PvsSystem visibility;
    // The companion teleport points; made, updated, saved and deleted through the services.
    TeleportPointList* teleport_points = nullptr;
    RainState* rain = nullptr;
    // The dominant light whose shadow is drawn; none until found.
    GameObject* shadow_light = nullptr;
    WaypointSet* waypoint_set = nullptr;
    DynamicArray<X4Pose*> dynamic_waypoints;  // owned
    ScreenActionState* screen_action_state = nullptr;
    Name128 ambient_area;
    // Game time of the last change of the sky's time of day.
    double time_of_day_stamp = -1.0;
    ActionZoneState action_zones;
    UpdateSchedule grid_schedule;
    DynamicArray<ObjectHandle> grids;
    // Cells of the grid blocking refresh.
    DynamicArray<uint32_t> blocked_previous;
    DynamicArray<uint32_t> blocked_current;
    DynamicArray<uint32_t> blocked_extra;
    double blocking_time = -1.0;
    UpdateSchedule model_schedule;
    DynamicArray<ObjectHandle> models;
    UpdateSchedule sprite_schedule;
    DynamicArray<ObjectHandle> sprites;
    UpdateSchedule light_schedule;
    DynamicArray<ObjectHandle> lights;
    int32_t light_limits[3] = {3, 3, 3};
    DynamicArray<FadeGroup> fade_groups;
    UpdateSchedule particle_schedule;
    DynamicArray<ObjectHandle> particles;
    UpdateSchedule sound_schedules[kSoundGroupCount];
    DynamicArray<ObjectHandle> sound_rows[kSoundGroupCount];
    UpdateSchedule dialog_schedule;
    ObjectHandle main_dialog_handle;
    DynamicArray<ObjectHandle> dialogs;

    // The scene data's placed model and sprite as members; false (logged) when
    // the creation fails.
    bool create_object_from_data(const SceneObjectRecord& record);
    bool create_sprite_from_data(const SceneSpriteRecord& record);

private:
    // Builds the owned members; shared by both constructors.
    void construct_members();

    X4SceneDataInstance* scene_data_ = nullptr;
    SceneSky* scene_sky_ = nullptr;
    SceneLightSets light_sets_;
    // The last object_list answer.
    DynamicArray<GameObject*> resolved_;
};

// The scene of the scene data record with its sky; none (logged) without a
// valid sky.
Scene* create_scene(X4SceneDataInstance* record);

// The object of the handle when it is alive, of the kind and a member of the
// scene (a sound, which belongs to no scene, also when it names none); none
// otherwise, without a log line.
GameObject* scene_member(ObjectHandle handle, GameObjectType kind, ObjectHandle scene);
