/*
 * Carries out the scene code's requests on physics, waypoints, triggers, dialogs, sounds, cameras,
 * models, sprites, particles and path grids. The scene holds most of these as plain GameObject
 * references, so a method first narrows the object with the matching as_ cast and gives a neutral
 * result when the type is wrong. Things are made through the resource managers or a plain new, and
 * a missing manager gives null or false. Creation and setup are separate calls for models,
 * sprites, particles and the physics scene, in that order. The adapter has no fields of its own:
 * state stays in the objects, the managers and the game core.
 */
#include "app/services/game_scene_services.h"

#include "app/startup/game_core.h"
#include "core/character/camera/scene_camera.h"
#include "core/character/grid_object.h"
#include "core/character/model_controller.h"
#include "core/character/path_grid_data_manager.h"
#include "core/character/teleport_points.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/sprite.h"
#include "core/physics/physics_model_services.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/sound/sound.h"
#include "core/sound/sound_device.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "game/scene_action_data_manager.h"
#include "game/screen_action_state.h"
#include "game/triggers_core.h"

namespace {

class GameSceneServices : public SceneServices {
public:
    GameObject* new_physics_scene(Scene& scene) override { return PhysicsScene::create_for_scene(scene); }
    // Second step after new_physics_scene, which just makes the object. An object of another type
    // gives false, the same answer as a failed create.
    bool create_physics_scene(GameObject& physics) override {
        PhysicsScene* made = as_physics_scene(&physics);
        return made && made->create();
    }
    // The dynamic cast gives null both for a null pointer and for an object of another type. The
    // physics methods here rely on that one test instead of checking the type themselves.
    PhysicsScene* as_physics_scene(GameObject* object) override {
        return dynamic_cast<PhysicsScene*>(object);
    }
    // The collision of the scene's own name, when the packages hold one.
    ObjectHandle create_ground_model(Scene& scene, GameObject& physics) override {
        PhysicsScene* made = as_physics_scene(&physics);
        PhysicsModel* ground = made ? made->create_model(scene.get_name()) : nullptr;
        return ground ? ObjectHandle(ground) : ObjectHandle();
    }
    void release_ground_model(GameObject& physics, ObjectHandle model) override {
        PhysicsScene* made = as_physics_scene(&physics);
        // The handle carries the physics model's value, narrowed to the 32-bit form
        // physics_model_of takes. Both the scene and the model must resolve; otherwise nothing is
        // released.
        if (PhysicsModel* ground = physics_model_of(static_cast<int32_t>(model.value)); made && ground)
            made->release_model(ground);
    }
    PhysicsModel* ground_physics_model(ObjectHandle model) override {
        return physics_model_of(static_cast<int32_t>(model.value));
    }
    // The scene's waypoint set, through the waypoint resources (none without them).
    WaypointSet* create_waypoint_set(Scene& scene) override {
        WaypointDataManager* waypoints = WaypointDataManager::instance();
        if (!waypoints) return nullptr;
        // Two steps: the waypoint record is found or made under the scene's name, then a set is
        // created from it for this scene. The other waypoint methods work on that set, and
        // delete_waypoint_set destroys it.
        return waypoints->create_waypoint_set(waypoints->find_or_create_instance(scene.get_name()), &scene);
    }
    bool load_waypoints(WaypointSet& set) override {
        WaypointDataManager* waypoints = WaypointDataManager::instance();
        // False covers both a missing manager and a set that could not be initialised, so the
        // caller cannot tell the two apart.
        return waypoints && waypoints->initialize_set(set);
    }
    bool push_waypoints(WaypointSet& set) override {
        WaypointDataManager* waypoints = WaypointDataManager::instance();
        return waypoints && waypoints->push_set(set);
    }
    bool pop_waypoints(WaypointSet& set) override {
        WaypointDataManager* waypoints = WaypointDataManager::instance();
        return waypoints && waypoints->pop_set(set);
    }
    // Read from the set itself, so the answer does not depend on the manager being there.
    bool waypoints_pushed(const WaypointSet& set) override { return set.pushed(); }
    void release_waypoints(WaypointSet& set) override {
        if (WaypointDataManager* waypoints = WaypointDataManager::instance()) waypoints->release_set(set);
    }
    void delete_waypoint_set(WaypointSet* set) override { delete set; }
    // The caller owns the returned set and ends it with delete_triggers. The set refers to its
    // scene by handle, not by pointer.
    TriggersCore* create_triggers(Scene& scene) override { return new TriggersCore(ObjectHandle(&scene)); }
    bool push_triggers(TriggersCore& triggers) override { return triggers.push_all(); }
    bool pop_triggers(TriggersCore& triggers) override { return triggers.pop_all(); }
    void release_triggers(TriggersCore& triggers) override { triggers.release(); }
    void delete_triggers(TriggersCore* triggers) override { delete triggers; }
    // The scene is not used: the list starts in its default state, and the caller ends it with
    // delete_teleport_points.
    TeleportPointList* create_teleport_points(Scene& /*scene*/) override { return new TeleportPointList(); }
    void update_teleport_points(TeleportPointList& points, const CurrentTime& time) override {
        points.update(time);
    }
    void delete_teleport_points(TeleportPointList* points) override { delete points; }
    // The record named like the scene, made when missing; its state is made
    // even for a record without a file, which then has no screens.
    ScreenActionState* create_screen_actions(Scene& scene) override {
        SceneActionDataManager* manager = SceneActionDataManager::instance();
        X4SceneActionData* data = manager ? manager->get_data(scene.get_name()) : nullptr;
        return data ? data->create_instance(&scene) : nullptr;
    }
    void load_screen_action_header(ScreenActionState& actions) override { actions.load_data(); }
    bool screen_actions_pushed(const ScreenActionState& actions) override { return actions.pushed(); }
    void pop_screen_actions(ScreenActionState& actions) override {
        // Popping goes through the data record the state came from, so a state without one is left
        // as it is.
        if (actions.data) actions.data->pop_instance(actions);
    }
    void delete_screen_actions(ScreenActionState* actions) override { delete actions; }
    const char* selected_screen_name(const ScreenActionState& actions) override {
        return actions.selected.c_str();
    }
    void* screen_action_data(ScreenActionState& actions) override { return actions.screens(); }
    uint32_t sound_flags(GameObject& sound) override {
        Sound* made = as_sound(&sound);
        // Zero also stands for an object that is no sound, which makes it look like a sound with
        // no flag set.
        return made ? made->flags : 0;
    }
    // A connected sound holds a playback instance of its alias.
    bool sound_has_buffer(GameObject& sound) override {
        const Sound* made = as_sound(&sound);
        return made && made->thread() != nullptr;
    }
    Sound* as_sound(GameObject* object) override { return dynamic_cast<Sound*>(object); }
    bool dialog_pushed(GameObject& dialog) override {
        const Dialog* made = dynamic_cast<const Dialog*>(&dialog);
        return made && (made->state & Dialog::kPushed) != 0;
    }
    GameObject* create_sound(int32_t channel, const char* name, const char* alias, uint32_t flags) override {
        SoundDevice* device = SoundDevice::instance();
        // The device takes the name first and the channel second, the reverse of this method's
        // order. Without a device there is no sound and the result is null.
        return device ? device->create_global_sound(name, channel, alias, flags) : nullptr;
    }
    bool sound_muted() override {
        const SoundDevice* device = SoundDevice::instance();
        // No sound device counts as muted.
        return !device || device->muted();
    }
    void stop_sound(GameObject& sound) override {
        if (Sound* made = as_sound(&sound)) made->stop(true);
    }
    bool sound_envelope_active(GameObject& sound) override {
        Sound* made = as_sound(&sound);
        return made && made->blend().active;
    }
    void clear_sound_playing(GameObject& sound) override {
        // Clears one bit and leaves the other flags alone. It does not call stop, so playback
        // itself is not touched here; stop_sound does that.
        if (Sound* made = as_sound(&sound)) made->flags &= ~Sound::kPlaying;
    }
    bool play_sound(GameObject& sound) override {
        Sound* made = as_sound(&sound);
        return made && made->play(false, false);
    }
    float sound_length(GameObject& sound) override {
        Sound* made = as_sound(&sound);
        return made ? made->duration() : 0;
    }
    bool refresh_sound_volume(GameObject& sound) override {
        Sound* made = as_sound(&sound);
        // An object that is no sound has nothing to refresh and counts as success, unlike
        // play_sound, which reports false for it.
        return !made || made->refresh_volume();
    }
    bool split_dialog_label(const char* full, Name128& resource, Name128& label) override {
        // The leading :: picks the free function. Without it the name would resolve to this
        // method, which would call itself without end.
        return ::split_dialog_label(full, resource, label);
    }
    GameObject* create_dialog(Scene& scene, const char* resource, const char* label) override {
        DialogDataManager* dialogs = DialogDataManager::instance();
        // The resource name finds the record, and the label then picks the dialog inside it. A
        // missing manager or a missing record gives null before the label is looked at.
        X4DialogData* record = dialogs ? dialogs->get_data(resource) : nullptr;
        return record ? record->create_dialog(&scene, label) : nullptr;
    }
    Dialog* as_dialog(GameObject* object) override { return dynamic_cast<Dialog*>(object); }
    SceneCamera* create_camera(Scene& scene, const char* name) override {
        return new SceneCamera(&scene, name);
    }
    bool reset_camera(SceneCamera& camera) override { return camera.reset(); }
    bool update_camera(SceneCamera& camera, const CurrentTime& time) override { return camera.update(time); }
    void mark_camera_changed(SceneCamera& camera) override {
        // The flag is set on the automatic camera that the scene camera points to, which must
        // exist: the pointer is not tested.
        camera.auto_camera->flags |= CameraAuto::kChanged;
    }
    void stop_camera(SceneCamera& camera) override {
        camera.stack_blender->stop(CurrentTime());
        camera.pvs_walk.clear();
    }
    void delete_camera(SceneCamera* camera) override { delete camera; }
    void report_progress(int32_t stage, float fraction) override { report_loading_progress(stage, fraction); }
    int32_t camera_mode() override {
        GameCore& root = game_core();
        // While the camera stack plays, 12 is reported in place of the stored mode, which stays
        // unchanged. With a stored mode of 3 the scene sees 12 during playback and 3 again once
        // the flag is cleared.
        return (root.state_flags & GameCore::kCameraStackPlaying) ? 12 : root.camera_mode;
    }
    // The main dialog plays: the scene keeps its teleport points.
    bool dialog_running() override { return game_core().is_dialog_running(); }
    GameObject* new_model(Scene& scene, X4ModelData& record, const char* instance) override {
        // The placement is not known yet at this point; setup_model supplies it in a second call.
        return create_model(record, scene, instance, false);
    }
    // The scene's hidden creation flag is the model's hidden option.
    bool setup_model(GameObject& model, const Matrix4x3& placement, uint32_t flags) override {
        Model* made = as_model(&model);
        // The scene's creation flags and the model's setup options are separate sets of bits, so
        // the one flag is translated and the others are not passed on. Handing over the raw flags
        // would switch on unrelated options.
        return made && made->setup(placement, (flags & Scene::kCreateHidden) ? Model::kSetupHidden : 0);
    }
    void apply_light_set(GameObject& model, const char* light_set) override {
        Model* made = as_model(&model);
        if (!made) return;
        // The name has to be stored first: apply_light_set takes no argument, so it can work from
        // nothing but what the model already holds.
        made->light_set.assign(light_set);
        made->apply_light_set();
    }
    bool model_visible(GameObject& model) override {
        Model* made = as_model(&model);
        return made && made->is_shown();
    }
    uint64_t model_flags(GameObject& model) override {
        Model* made = as_model(&model);
        return made ? made->flags : 0;
    }
    Model* as_model(GameObject* object) override { return dynamic_cast<Model*>(object); }
    // The conversion to the base class is done here, where Model is fully defined. Code that knows
    // Model by a forward declaration alone cannot convert the pointer itself.
    GameObject* model_object(Model* model) override { return model; }
    bool pop_model(GameObject& model, bool release) override {
        Model* made = as_model(&model);
        // An object that is no model still gets popped, through its own pop, but the release
        // choice is then not used.
        return made ? made->pop(release) : model.pop();
    }
    ObjectHandle main_character() override { return game_core().get_main_character(); }
    // Action zones: the main character's controller is ready in selection mode or idle.
    bool main_character_ready(GameObject& character) override {
        Model* model = as_model(&character);
        // A character without a controller is not ready, and testing the pointer first keeps the
        // two state queries from going through null. Either state is enough.
        return model && model->controller &&
               (model->controller->is_selection_mode() || model->controller->is_idle());
    }
    bool unselect_character(ObjectHandle /*handle*/) override {
        // The handle is ignored here and in select_character: the signal concerns the core's main
        // character, whichever object the caller names.
        return game_core().signal_main_character_unselected();
    }
    bool select_character(ObjectHandle /*handle*/) override {
        const CurrentTime now;
        return game_core().signal_main_character_selected(now);
    }
    void mark_first_frame(GameObject& model) override {
        if (Model* made = as_model(&model)) made->flags |= Model::kFirstFrame;
    }
    void mark_scene_data_model(GameObject& model) override {
        if (Model* made = as_model(&model)) made->flags |= Model::kFromSceneData;
    }
    // Model bounds: the model's box, empty (10000 / -10000) when it gives none.
    bool model_bounds(GameObject& model, Vector3& min, Vector3& max) override {
        Model* made = as_model(&model);
        if (!made) return false;
        // The box starts inside out, so bounds the model does not fill in stay recognisable as
        // empty.
        min = {10000, 10000, 10000};
        max = {-10000, -10000, -10000};
        // get_bounds takes the maximum first, the reverse of this method's own order. The true
        // that follows says just that the object is a model; a caller spots an empty box by min
        // lying above max, 10000 against -10000.
        made->get_bounds(max, min);
        return true;
    }
    GameObject* new_grid(Scene& scene, const char* name) override {
        // The scene hands out its grid data untyped, and the static cast does no check, so the
        // pointer must be a PathGridRecord or null. Null gives no grid object.
        auto* record = static_cast<PathGridRecord*>(scene.get_grid_data());
        return record ? create_grid_object(*record, &scene, name, false) : nullptr;
    }
    void* path_grid_record(const char* scene_name, bool reload) override {
        PathGridDataManager* grids = PathGridDataManager::instance();
        // The record leaves here as an untyped pointer, and the grid methods below cast it back to
        // PathGridRecord. Passing them a pointer to anything else, other than null, would be
        // undefined behaviour.
        return grids ? grids->get_grid(scene_name, reload) : nullptr;
    }
    bool probe_ground_point(void* grid_record, Vector3& position) override {
        PathGridData* grid = grid_record ? static_cast<PathGridRecord*>(grid_record)->load_grid() : nullptr;
        return grid && snap_to_walkable_block(*grid, position);
    }
    // Bodies block the cells of a loaded path grid only.
    bool grid_blockable(void* grid_record) override {
        // Goes through load_grid, so asking the question can itself bring the grid in. A null
        // record and a grid that does not load both give false.
        return grid_record && static_cast<PathGridRecord*>(grid_record)->load_grid();
    }
    bool rasterize_physics(GameObject& physics, void* grid_record, DynamicArray<uint32_t>& cells,
                           DynamicArray<uint32_t>* touched) override {
        PhysicsScene* made = as_physics_scene(&physics);
        // Uses grid() where grid_blockable uses load_grid(). Without a grid or a physics scene the
        // result is false and neither cell list is touched.
        PathGridData* grid = grid_record ? static_cast<PathGridRecord*>(grid_record)->grid() : nullptr;
        return made && grid && made->rasterize_into_grid(*grid, cells, touched);
    }
    void set_cells_blocked(void* grid_record, const DynamicArray<uint32_t>& cells, bool blocked) override {
        // The same cell list serves both ways: pass it with true to block the cells and with false
        // to free them again. Without a grid the call does nothing.
        if (PathGridData* grid = grid_record ? static_cast<PathGridRecord*>(grid_record)->grid() : nullptr)
            grid->set_blocked(cells, blocked);
    }
    // The direction leads from the walker to the position, so the walker's
    // side of it lies against the direction.
    bool find_grid_cell(GameObject& grid, const Vector3& position, const Vector3& direction,
                        Vector3& cell) override {
        Grid* walker = dynamic_cast<Grid*>(&grid);
        if (!walker) return false;
        // The second point is one direction vector back from the position. For position (5, 0, 0)
        // and direction (1, 0, 0) it is (4, 0, 0), on the side the walker comes from.
        const GridCellHandle found = walker->find_cell_near(position, vec3_sub(position, direction));
        if (!found) return false;
        // The output cell is written on this path alone; after a false result it still holds the
        // caller's value.
        walker->get_cell_position(found, cell);
        return true;
    }
    X4Pose* find_static_waypoint(WaypointSet* set, int32_t kind, const char* name, bool log) override {
        // The lookup is a static function of the manager, so unlike the set calls above it needs
        // no manager instance.
        return WaypointDataManager::find_by_name(set, kind, name, log);
    }
    X4Pose* find_nearest_static_waypoint(WaypointSet* set, const char* prefix,
                                         const Vector3& position) override {
        return WaypointDataManager::find_nearest(set, prefix, position);
    }
    // The cursor the root keeps on the virtual screen.
    bool cursor_ray(Scene& scene, Vector3& origin, Vector3& direction) override {
        // The ray is taken from the scene's active camera. Without one, origin and direction keep
        // their values and the result is false.
        SceneCamera* camera = scene.camera(scene.active_camera_index());
        if (!camera) return false;
        const GameCore& root = game_core();
        camera->screen_to_ray(Vector2{root.cursor_x, root.cursor_y}, origin, direction);
        return true;
    }
    float raycast_closest(GameObject& physics, const Vector3& origin, const Vector3& direction, float maximum,
                          uint32_t mask, Vector3& normal) override {
        PhysicsScene* made = as_physics_scene(&physics);
        // An object that is no physics scene answers with the full distance, as a ray that met
        // nothing up to its limit, and leaves the normal unset. Note that raycast_closest takes
        // the normal before the maximum and the mask.
        return made ? made->raycast_closest(origin, direction, normal, maximum, mask) : maximum;
    }
    GameObject* new_sprite(Scene& scene, X4SpriteData& record, const char* instance) override {
        return create_sprite(record, &scene, instance, false);
    }
    bool setup_sprite(GameObject& sprite, const float* values) override {
        Sprite* made = as_sprite(&sprite);
        // The values are tested before setup gets them, so a null array fails here instead of
        // inside the sprite.
        return made && values && made->setup(values);
    }
    Sprite* as_sprite(GameObject* object) override { return dynamic_cast<Sprite*>(object); }
    GameObject* sprite_object(Sprite* sprite) override { return sprite; }
    GameObject* new_particle(Scene& scene, X4ParticleData& record, const char* instance) override {
        return create_particle(record, &scene, instance, false);
    }
    // A scale other than the unit one is applied after the layers are made.
    bool setup_particle(GameObject& particle, const Matrix4x3& placement, const Vector3& scale) override {
        Particle* made = as_particle(&particle);
        if (!made || !made->setup(placement, false)) return false;
        // One axis off the unit value is enough, so (1, 2, 1) is applied while (1, 1, 1) skips the
        // call. The exact comparison works because 1 has an exact float form.
        if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f) made->set_scale(scale);
        return true;
    }
    uint32_t particle_flags(GameObject& particle) override {
        Particle* made = as_particle(&particle);
        return made ? made->flags : 0;
    }
    // The scene's restart is a pre-simulation when the particle is next visible.
    void restart_particle(GameObject& particle) override {
        // Sets the request and returns; no simulation runs during this call.
        if (Particle* made = as_particle(&particle)) made->flags |= Particle::kPresimulate;
    }
    Particle* as_particle(GameObject* object) override { return dynamic_cast<Particle*>(object); }
    GameObject* particle_object(Particle* particle) override { return particle; }
    bool pop_particle(GameObject& particle, bool release) override {
        Particle* made = as_particle(&particle);
        // Same fallback as for models: another type of object is popped through its own pop,
        // without the release choice.
        return made ? made->pop(release) : particle.pop();
    }
};

// One object serves the whole program. It is created along with the file's globals, not on the
// first call.
GameSceneServices g_scene_services;

}  // namespace

SceneServices& game_scene_services() {
    return g_scene_services;
}
