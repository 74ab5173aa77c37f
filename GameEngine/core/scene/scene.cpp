/*
 * Owns a scene's objects and runs their life from creation to release. create_scene pairs a data
 * record with its sky, initialize builds physics, light sets, camera, lights, objects and sprites
 * from the record's block, and release tears them down before the destructor runs. Objects are
 * held in lists of handles that are resolved at use, so a lookup has to allow for an object that
 * is gone. The create functions share one path: refuse a used name, find the record, make the
 * object, list it, set it up, and push it if the scene is on the stack. Subsystem work goes
 * through SceneServices.
 */
#include "core/scene/scene.h"

#include <cstring>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/scene_lookup.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"
#include "core/scene/sky_data_manager.h"
#include "core/script/timer_core.h"

const char* const Scene::kSoundRowNames[kSoundGroupCount] = {"effect", "voice", "ambient", "ambient_loop",
                                                             "music"};

namespace {

const char* const kCriticalBanner =
    "---------------------- CRITICAL SCENE ERROR --------------------------------";

// A light still registered with its record is popped before it goes.
void pop_if_pushed(GameObject* object) {
    Light* light = as_light(object);
    if (light && (light->flags & Light::kPushed)) light->pop();
}

// Removes the object's handle, the last entry taking its place; false when absent.
bool take_out(DynamicArray<ObjectHandle>& list, const GameObject* object) {
    for (int32_t i = 0; i < list.count(); ++i) {
        if (object_from_handle(list[i]) != object) continue;
        list[i] = list[list.count() - 1];
        list.remove_at(list.count() - 1);
        return true;
    }
    return false;
}

// The listed object when it is of the list's kind: a release deletes no other
// (never the scene itself), the repository does.
GameObject* listed_of_kind(ObjectHandle handle, GameObjectType kind, const Scene& scene) {
    // Null has two meanings here: the handle no longer resolves, which passes silently, or the
    // object is of another kind, which is logged. Callers skip the release in both cases and still
    // drop the entry from their list.
    GameObject* object = object_from_handle(handle);
    if (!object || object->get_type() == kind) return object;
    log_error("Scene [%s] releasing: [%s] listed among its %s objects is a %s: not released",
              scene.get_name(), object->get_name(), game_object_type_name(kind),
              game_object_type_name(object->get_type()));
    return nullptr;
}

// Releases and deletes every member of the kind, the first each time, the last moving in.
void release_all_of(DynamicArray<ObjectHandle>& list, GameObjectType kind, const Scene& scene,
                    ObjectHandle* main = nullptr) {
    // Works from the front until the list is empty instead of walking it by index, and a skipped
    // entry is removed like the others, so it cannot hold up the loop. With one entry left, the
    // copy from the last place is a copy onto itself.
    while (!list.empty()) {
        const ObjectHandle handle = list[0];
        if (GameObject* object = listed_of_kind(handle, kind, scene)) {
            object->release();
            delete object;
        }
        // Clears the caller's separate handle along with the entry, so that it does not go on
        // naming an object that was just deleted.
        if (main && *main == handle) *main = ObjectHandle();
        list[0] = list[list.count() - 1];
        list.remove_at(list.count() - 1);
    }
    list.free();
}

// Loads the header on demand. A record already marked invalid is not tried again, and a null
// record, as in a scene made by name, counts as not loaded.
bool record_loaded(X4SceneDataInstance* record) {
    if (!record) return false;
    if (record->entry.has(Scene::kRecordLoaded)) return true;
    return !record->entry.has(Scene::kRecordInvalid) && record->load_header();
}

}  // namespace

Scene::Scene(const char* name) : GameObject(name), light_sets_(*this) {
    construct_members();
}

// Takes over the sky, which the destructor deletes, but not the record, which is merely referred
// to. The light sets get a reference to this scene while it is still being built.
Scene::Scene(X4SceneDataInstance* record, SceneSky* sky)
    : GameObject(record ? record->name() : "scene"),
      scene_data_(record),
      scene_sky_(sky),
      light_sets_(*this) {
    construct_members();
}

// Runs inside both constructors, so the services receive a scene that is not complete: triggers
// are created before the teleport points, waypoints and screen actions exist. What they create
// here must not rely on the later members.
void Scene::construct_members() {
    if (!scene_sky_) scene_sky_ = new SceneSky(nullptr);
    SceneServices& services = scene_services();
    shadow_manager = new ShadowManager(*this);
    timers = new TimerCore();
    triggers_core = services.create_triggers(*this);
    teleport_points = services.create_teleport_points(*this);
    waypoint_set = services.create_waypoint_set(*this);
    screen_action_state = services.create_screen_actions(*this);
    ambient_area.assign("");
    reset_action_zones();
}

// Expects release() to have run. Objects still listed are reported but not released here, while
// the helpers the scene made for itself are deleted in any case, waypoints, screen actions and
// rain being popped first when they are still pushed.
Scene::~Scene() {
    const char* scene = get_name();
    for (int32_t row = 0; row < kSoundGroupCount; ++row)
        if (!sound_rows[row].empty())
            log_system_error(" Scene [%s] required call release() before destructor (sound->%s)", scene,
                             kSoundRowNames[row]);
    if (!models.empty())
        log_system_error(" Scene [%s] required call release() before destructor (models)", scene);
    if (!particles.empty())
        log_system_error(" Scene [%s] required call release() before destructor (particles)", scene);
    if (!lights.empty())
        log_system_error(" Scene [%s] required call release() before destructor (lights)", scene);
    if (!physics_scene_handle.empty())
        log_system_error(" Scene [%s] required call release() before destructor (Physics)", scene);
    scene_flags = 0;
    if (timers && timers->count() > 0)
        log_system_error(" Scene [%s] required call release() before destructor (timers)", scene);

    SceneServices& services = scene_services();
    delete shadow_manager;
    delete timers;
    if (waypoint_set) {
        if (services.waypoints_pushed(*waypoint_set)) {
            log_system_error("Found unreleased waypoint data [%s]", scene);
            services.pop_waypoints(*waypoint_set);
        }
        services.delete_waypoint_set(waypoint_set);
    }
    if (screen_action_state) {
        if (services.screen_actions_pushed(*screen_action_state)) {
            log_system_error("Found unreleased scene action data [%s]", scene);
            services.pop_screen_actions(*screen_action_state);
        }
        services.delete_screen_actions(screen_action_state);
    }
    services.delete_triggers(triggers_core);
    services.delete_teleport_points(teleport_points);
    if (rain) {
        if (rain->pushed()) rain->pop();
        delete rain;
    }
    delete scene_sky_;
    // release() empties this list after deleting its cameras, so after a normal release there is
    // nothing left to delete here.
    for (SceneCamera* camera : cameras) services.delete_camera(camera);
    release_dynamic_waypoints();
}

Scene* create_scene(X4SceneDataInstance* record) {
    if (!record) return nullptr;
    SkyDataManager* skies = SkyDataManager::instance();
    if (!skies) {
        log_error("Required sky settings sky for scene [%s]", record->name());
        return nullptr;
    }
    X4SkyDataInstance* sky_record = nullptr;
    // An invalid scene record is not a failure: the scene is marked as a debug scene and built
    // without data. Its sky record is not checked for validity, whereas a scene with a valid
    // record is refused when its sky record is missing or invalid.
    if (record->entry.has(Scene::kRecordInvalid)) {
        log_system("Can't find resource for scene [%s]. Create debug scene", record->name());
        record->entry.flags |= Scene::kRecordDebugScene;
        sky_record = skies->find_or_create(record->name());
    } else {
        sky_record = skies->find_or_create(record->name());
        if (!sky_record || sky_record->entry.has(Scene::kRecordInvalid)) {
            if (sky_record) sky_record->entry.report("X4Sky [%s] resource is invalid", sky_record->name());
            log_error("Required sky settings sky for scene [%s]", record->name());
            return nullptr;
        }
    }
    SceneSky* sky = SceneSky::create(sky_record);
    if (!sky) {
        log_error("Required sky settings sky for scene [%s]", record->name());
        return nullptr;
    }
    // From here on the scene owns the sky. The caller owns the scene and still has to call
    // initialize.
    return new Scene(record, sky);
}

// The steps build on one another: the physics scene and light sets come before the objects, and
// the ground model comes last. A failure after the physics handle is stored leaves what was made
// so far in the scene, for release() to clear.
bool Scene::initialize(const Matrix4x3& placement) {
    SceneServices& services = scene_services();
    pose = placement;
    // A scene made by name alone has nothing to build.
    if (!scene_data_) return true;
    GameObject* physics = services.new_physics_scene(*this);
    if (!physics) return false;
    if (!services.create_physics_scene(*physics)) {
        // The handle is not stored yet, so release() would not find this object; it has to be
        // deleted on the spot.
        delete physics;
        return log_error(" Cannot initialize physics scene [%s]", get_name());
    }
    physics_scene_handle = ObjectHandle(physics);

    if (!light_sets_.init_default_light_sets())
        return log_error("Can't initialize scene [%s]: light sets not initialized", get_name());

    // Stays null when the record cannot be loaded, as for a debug scene. The scene then gets
    // physics, light sets, a camera and a ground model, but no lights, objects or sprites from
    // data.
    SceneDataBlock* block = record_loaded(scene_data_) ? scene_data_block(scene_data_) : nullptr;
    if (block) {
        visibility.copy_from(block->pvs);
        visibility.initialized = true;
    }

    SceneCamera* camera = services.create_camera(*this, "default");
    if (camera) {
        if (!cameras.append(camera)) {
            services.delete_camera(camera);
            // Nulling the pointer sends an append failure into the same error return as a camera
            // that could not be created.
            camera = nullptr;
        } else {
            current_camera = cameras.count() - 1;
        }
    }
    if (!camera || !services.reset_camera(*camera)) return log_error("Can't initialize default camera");

    scene_flags |= kTimeOfDayChanged;
    update_lightset();

    // One failure does not stop the loops, so a single run logs as many problems as it can, and
    // the function returns false afterwards. The value is carried from stage to stage, so a failed
    // light also makes the object and sprite lines read "failed".
    bool result = true;
    if (block) {
        result = create_lights();
        log_resource("Scene lights %s", result ? "created" : "failed");
        const size_t object_count = block->objects.size();
        for (size_t i = 0; i < object_count; ++i) {
            if (!create_object_from_data(block->objects[i])) result = false;
            // The share runs from 0 to just below 0.25: with 40 objects, number 10 reports 0.0625
            // and the last 0.24375. The sprites start from 0 again. An empty list skips the loop,
            // so there is no division by zero.
            services.report_progress(1, static_cast<float>(i) / static_cast<float>(object_count) * 0.25f);
        }
        log_resource("Scene objects %s", result ? "created" : "failed");
        const size_t sprite_count = block->sprites.size();
        for (size_t i = 0; i < sprite_count; ++i) {
            if (!create_sprite_from_data(block->sprites[i])) result = false;
            services.report_progress(1, static_cast<float>(i) / static_cast<float>(sprite_count) * 0.25f);
        }
        log_resource("Scene sprites %s", result ? "created" : "failed");
        if (waypoint_set) services.load_waypoints(*waypoint_set);
    }
    reset_action_zones();
    if (!result) return false;

    // Looked up again by handle because loading the objects ran a lot of other code since the
    // physics scene was made, and the ground model needs it alive.
    GameObject* own_physics = object_from_handle(physics_scene_handle);
    if (!own_physics) return log_error("Cannot find physics for game scene [%s]", get_name());
    ground_model = services.create_ground_model(*this, *own_physics);
    scene_flags |= kTimeOfDayChanged;
    // The lists are filled now. The call before the objects were loaded had no models or lights
    // from the data to pass the light sets on to.
    update_lightset();
    scene_flags |= kParticleRestart;
    return true;
}

PhysicsModel* Scene::physics_model() {
    return ground_model.value != 0 ? scene_services().ground_physics_model(ground_model) : nullptr;
}

// Pops the scene first while its objects still exist, then releases those objects, and physics
// after the models, particles and sprites. Lists, handles and the rain pointer are cleared on the
// way, so the destructor does not meet them again. The triggers, waypoint set, screen actions,
// timers and shadow manager are emptied here but deleted in the destructor.
bool Scene::release() {
    SceneServices& services = scene_services();
    if (scene_flags & kOnStack) pop();
    fade_groups.free();
    for (SceneCamera* camera : cameras) services.delete_camera(camera);
    cameras.free();
    current_camera = -1;
    if (triggers_core) services.release_triggers(*triggers_core);
    for (int32_t row = 0; row < kSoundGroupCount; ++row) {
        for (ObjectHandle handle : sound_rows[row]) {
            GameObject* sound = listed_of_kind(handle, kObjectSound, *this);
            if (!sound) continue;
            // Popping the scene should have taken its sounds off already. One that still has its
            // buffer and this flag is logged and popped now, so that it is not deleted while
            // registered.
            if (services.sound_has_buffer(*sound) && (services.sound_flags(*sound) & 0x4)) {
                log_system_error(
                    "Scene [%s] releasing: Sound [%s] not pop from stack at scene objects pop pass",
                    get_name(), sound->get_name());
                sound->pop();
            }
            sound->release();
            delete sound;
        }
        sound_rows[row].free();
    }
    if (screen_action_state) services.load_screen_action_header(*screen_action_state);
    if (waypoint_set) services.release_waypoints(*waypoint_set);
    release_dynamic_waypoints();
    release_all_of(models, kObjectModel, *this);
    release_all_of(particles, kObjectParticle, *this);
    release_all_of(sprites, kObjectSprite, *this);
    // Grids listed by a loaded scene.
    release_all_of(grids, kObjectGrid, *this);
    release_all_of(dialogs, kObjectDialog, *this, &main_dialog_handle);
    if (GameObject* physics = listed_of_kind(physics_scene_handle, kObjectPhysicsScene, *this)) {
        // The ground model is released through the physics scene, so this has to happen before
        // that scene is released and deleted.
        if (!ground_model.empty()) scene_services().release_ground_model(*physics, ground_model);
        ground_model = ObjectHandle();
        physics->release();
        delete physics;
    }
    physics_scene_handle = ObjectHandle();
    release_lights();
    light_sets_.release();
    if (timers) timers->delete_all();
    if (shadow_manager) shadow_manager->clear();
    if (rain) {
        if (rain->pushed()) rain->pop();
        delete rain;
        rain = nullptr;
    }
    // The mark is set just for the call that follows: get_grid_data turns it into a reload request
    // for the path grid and clears it, so later calls do not ask for a reload.
    scene_flags |= kReleased;
    get_grid_data();
    return true;
}

// Refreshes the sets first and hands them to the objects second, so an apply asked for during the
// refresh is served in the same call. Both flags are cleared before their work starts, which keeps
// a request raised meanwhile for the next call.
bool Scene::update_lightset() {
    bool result = true;
    if (scene_flags & kLightSetsRequest) {
        scene_flags &= ~kLightSetsRequest;
        if (!refresh_light_sets()) result = false;
    }
    // Set on every call, even when neither flag is up. It costs nothing here; the rain reloads its
    // materials on its own next update.
    if (rain) rain->flags |= RainState::kMaterialsPending;
    if (scene_flags & kLightSetsApply) {
        scene_flags &= ~kLightSetsApply;
        SceneServices& services = scene_services();
        for (ObjectHandle handle : models) {
            GameObject* model = object_from_handle(handle);
            if (!model || model->get_type() != kObjectModel) continue;
            services.mark_first_frame(*model);
            // A failing model makes the result false without stopping the loop. Results from
            // particles are ignored, and lights are merely marked dirty.
            if (!model->update_lightset()) result = false;
        }
        for (ObjectHandle handle : particles)
            if (GameObject* particle = object_from_handle(handle)) particle->update_lightset();
        for (ObjectHandle handle : lights)
            if (Light* light = as_light(object_from_handle(handle))) light->flags |= Light::kDirty;
    }
    return result;
}

PhysicsScene* Scene::physics_scene() {
    return scene_services().as_physics_scene(object_from_handle(physics_scene_handle));
}

// Searches this scene's own list by name. A model's name is unique in it because create_model
// refuses one already in use.
Model* Scene::find_model(const char* name) {
    return scene_services().as_model(find_named(models, name));
}

Particle* Scene::find_particle(const char* name) {
    return scene_services().as_particle(find_named(particles, name));
}

Sprite* Scene::find_sprite(const char* name) {
    return scene_services().as_sprite(find_named(sprites, name));
}

GameObject* Scene::find_light(const char* name) {
    return find_named(lights, name);
}

GameObject* Scene::find_grid(const char* name) {
    return find_named(grids, name);
}

// The result points at one buffer shared by all kinds: ask for the models and then the lights, and
// the first pointer shows lights too. Use or copy it before the next call. Entries can be null
// where a handle no longer resolves, and the list is cut short if an append fails. An unsupported
// kind gives null and leaves the buffer as it was.
const DynamicArray<GameObject*>* Scene::object_list(int32_t kind) {
    const DynamicArray<ObjectHandle>* list = nullptr;
    switch (kind) {
        case kObjectParticle:
            list = &particles;
            break;
        case kObjectModel:
            list = &models;
            break;
        case kObjectSprite:
            list = &sprites;
            break;
        case kObjectLight:
            list = &lights;
            break;
        case kObjectGrid:
            list = &grids;
            break;
        default:
            return nullptr;
    }
    resolved_.free();
    for (ObjectHandle handle : *list)
        if (!resolved_.append(object_from_handle(handle))) break;
    return &resolved_;
}

// Returns the first match in list order, which changes when objects are removed. An object whose
// handle is empty matches nothing, and neither does the object itself.
GameObject* Scene::find_model_linked_to(const GameObject* object) {
    const ObjectHandle target(object);
    for (ObjectHandle handle : models) {
        GameObject* model = object_from_handle(handle);
        if (model && model != object && !target.empty() &&
            model->link().target().index_value() == target.value)
            return model;
    }
    return nullptr;
}

GameObject* Scene::find_nearest_model(const GameObject* model) {
    if (!model) return nullptr;
    SceneServices& services = scene_services();
    Matrix4x3 own;
    const_cast<GameObject*>(model)->get_world_matrix(own);
    GameObject* nearest = nullptr;
    float best = 1e20f;
    for (ObjectHandle handle : models) {
        GameObject* other = object_from_handle(handle);
        // Both bits of the mask have to be set: flags of 0x4000 alone give 0x4000, not 0x4008, and
        // the model is passed over.
        if (!other || other == model || (services.model_flags(*other) & 0x4008) != 0x4008) continue;
        Matrix4x3 at;
        other->get_world_matrix(at);
        const float dx = at.position.x - own.position.x, dy = at.position.y - own.position.y,
                    dz = at.position.z - own.position.z;
        // Squared distances order the same way as real ones, so no root is needed. The start value
        // of 1e20 therefore means a reach of 1e10 units, and of two models equally far the one
        // listed first wins.
        const float distance = dx * dx + dy * dy + dz * dz;
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

// The model is listed before it is set up, so a failed setup has to go through remove_model; a
// plain delete would leave its handle behind in the list. A failed append, in contrast, can delete
// it directly. Null is returned on failure, and on success the scene keeps ownership.
Model* Scene::create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                           const PropertySet* properties, uint32_t flags) {
    SceneServices& services = scene_services();
    if (find_named(models, instance_name)) {
        log_error("Object with name [%s] already exist in scene [%s]", instance_name, get_name());
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4ModelData* record = render ? render->model_data().find_or_create(data_name) : nullptr;
    GameObject* model = record ? services.new_model(*this, *record, instance_name) : nullptr;
    if (!model) {
        log_error("Cannot create model instance [%s] ( model data [%s]) in scene [%s]", instance_name,
                  data_name, get_name());
        return nullptr;
    }
    if (!models.append(ObjectHandle(model))) {
        delete model;
        return nullptr;
    }
    if (!services.setup_model(*model, placement, flags)) {
        log_error("%s", kCriticalBanner);
        log_error("Fail to initialize object [%s](model [%s]) for scene [%s]", instance_name, data_name,
                  get_name());
        if (services.model_flags(*model) & 0x2000) model->pop();
        remove_model(model);
        return nullptr;
    }
    if (properties) services.copy_scene_properties(*model, *properties);
    const int32_t time_of_day = sky().time_of_day;
    // A new model missed the last pass of update_lightset, so it takes the default light set for
    // the sky's current time of day here. An unnamed set is logged and the model is still created.
    if (get_default_light_set(time_of_day)) {
        const char* light_set = light_sets_.default_name(time_of_day);
        if (light_set[0])
            services.apply_light_set(*model, light_set);
        else
            log_system_error("Try to set model [%s] lightset to %s", model->get_name(), "NULL");
    }
    // In a scene that is not on the stack the model is returned unpushed, and so is one that is
    // not visible.
    if ((scene_flags & kOnStack) && services.model_visible(*model)) model->push();
    services.report_progress(16, 0);
    return services.as_model(model);
}

// Follows create_model's order, with the sprite listed before its setup and remove_sprite undoing
// a failed one. There is no light set step, and no visibility test before the push.
GameObject* Scene::create_sprite(const char* data_name, const char* instance_name, const float* values) {
    SceneServices& services = scene_services();
    if (find_named(sprites, instance_name)) {
        log_error("Sprite with name [%s] already exist in scene [%s]", instance_name, get_name());
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4SpriteData* record = render ? render->sprite_data().find_or_create(data_name) : nullptr;
    GameObject* sprite = record ? services.new_sprite(*this, *record, instance_name) : nullptr;
    if (!sprite) {
        log_error("Cannot create sprite instance [%s] ( model data [%s]) in scene [%s]", instance_name,
                  data_name, get_name());
        return nullptr;
    }
    if (!sprites.append(ObjectHandle(sprite))) {
        delete sprite;
        return nullptr;
    }
    if (!services.setup_sprite(*sprite, values)) {
        log_error("%s", kCriticalBanner);
        log_error("Fail to initialize sprite [%s](source [%s]) for scene [%s]", instance_name, data_name,
                  get_name());
        remove_sprite(sprite);
        return nullptr;
    }
    if (scene_flags & kOnStack) sprite->push();
    services.report_progress(16, 0);
    return sprite;
}

Particle* Scene::create_particle(const char* data_name, const char* instance_name, const Vector3& scale,
                                 const Matrix4x3& placement) {
    SceneServices& services = scene_services();
    // A particle may be made without a name, and the duplicate test is then skipped. Callers must
    // keep the returned pointer or the handle in that case, as there is no name to find it by.
    if (instance_name && find_named(particles, instance_name)) {
        log_error("Particle with name [%s] already exist: Name can't be duplicated", instance_name);
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4ParticleData* record = render ? render->particle_data().find_or_create(data_name) : nullptr;
    GameObject* particle = record ? services.new_particle(*this, *record, instance_name) : nullptr;
    if (!particle) {
        log_warning("Cannot create particle instance [%s] ( particle data [%s]) in scene [%s]",
                    instance_name ? instance_name : "NULL", data_name, get_name());
        return nullptr;
    }
    if (!particles.append(ObjectHandle(particle))) {
        delete particle;
        return nullptr;
    }
    if (!services.setup_particle(*particle, placement, scale)) {
        log_error("%s", kCriticalBanner);
        log_error("Fail to initialize particle");
        if (services.particle_flags(*particle) & 0x2000) particle->pop();
        remove_particle(particle);
        return nullptr;
    }
    // Unlike a sprite, a particle is pushed only when this flag of its own is set as well.
    if ((scene_flags & kOnStack) && (services.particle_flags(*particle) & 0x1)) particle->push();
    services.report_progress(16, 0);
    return services.as_particle(particle);
}

GameObject* Scene::create_grid(const char* name) {
    if (find_named(grids, name)) {
        log_error("Grid with name [%s] already exist in scene [%s]", name, get_name());
        return nullptr;
    }
    GameObject* grid = scene_services().new_grid(*this, name);
    if (!grid || !grids.append(ObjectHandle(grid))) {
        // Serves both failures: deleting null does nothing, and a grid that could not be listed
        // has no other owner yet.
        delete grid;
        log_error("Cannot create grid instance [%s] in scene [%s]", name, get_name());
        return nullptr;
    }
    return grid;
}

// The parameter `pose` hides the scene's member of the same name, so the light gets exactly the
// matrix passed in, with no scene placement added here.
Light* Scene::add_light(const char* resource_name, const char* name, const Matrix4x3& pose) {
    if (find_named(lights, name)) {
        log_error("Can't add light [%s] to scene [%s]: Name already used", name, get_name());
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4LightData* record = render ? render->light_data().find_or_create(resource_name) : nullptr;
    Light* light = record ? Light::create(record, this, name, false) : nullptr;
    if (!light || !lights.append(ObjectHandle(light))) {
        delete light;
        log_error("Can't add light [%s] to scene [%s]", name, get_name());
        return nullptr;
    }
    // Placed before the push, so the light is not registered at a default position.
    light->set_placement(pose);
    if (scene_flags & kOnStack) light->push();
    scene_services().report_progress(16, 0);
    return light;
}

// The handle leaves the list first, so a search by name during pop or release no longer finds a
// model that is on its way out. The pointer is invalid after a true result; after false nothing
// was deleted.
bool Scene::remove_model(GameObject* model) {
    if (!take_out(models, model))
        return log_error("Can't find model object [%s] in scene [%s]", model ? model->get_name() : "NULL",
                         get_name());
    if (!model->is_excluded()) model->pop();
    model->release();
    delete model;
    return true;
}

bool Scene::remove_model(Model* model) {
    return remove_model(scene_services().model_object(model));
}

bool Scene::remove_sprite(GameObject* sprite) {
    if (!take_out(sprites, sprite))
        return log_error("Can't find sprite object [%s] in scene [%s]", sprite ? sprite->get_name() : "NULL",
                         get_name());
    if (!sprite->is_excluded()) sprite->pop();
    sprite->release();
    delete sprite;
    return true;
}

bool Scene::remove_particle(GameObject* particle) {
    if (!take_out(particles, particle))
        return log_error("Can't find particle object [%s] in scene [%s]",
                         particle ? particle->get_name() : "NULL", get_name());
    // The pop depends on a flag bit here, where models and sprites ask is_excluded().
    // create_particle tests the same bit when a setup fails.
    if (scene_services().particle_flags(*particle) & 0x2000) particle->pop();
    particle->release();
    delete particle;
    return true;
}

bool Scene::remove_particle(Particle* particle) {
    return remove_particle(scene_services().particle_object(particle));
}

bool Scene::remove_grid(GameObject* grid) {
    if (!take_out(grids, grid))
        return log_error("Can't find grid object [%s] in scene [%s]", grid ? grid->get_name() : "NULL",
                         get_name());
    grid->release();
    if (!grid->is_excluded()) grid->pop();
    delete grid;
    return true;
}

// A light is popped and deleted without a release() call, the same way release_lights does it.
bool Scene::delete_light(GameObject* light) {
    if (!take_out(lights, light))
        return log_error("Can't delete light [%s] from scene [%s]: Light not found",
                         light ? light->get_name() : "NULL", get_name());
    pop_if_pushed(light);
    delete light;
    return true;
}

// Lights without a name are skipped without a message. One that cannot be added makes the result
// false, but the rest are still tried.
bool Scene::create_lights() {
    SceneDataBlock* block = record_loaded(scene_data_) ? scene_data_block(scene_data_) : nullptr;
    if (!block) return log_error("Can't initialize scene [%s] lights: Allocate scene data first", get_name());
    bool result = true;
    for (const std::unique_ptr<X4Light>& record : block->lights) {
        if (!record || record->name.empty()) continue;
        // For a record "town" and a light "lamp01" the resource is "town.lamp01". The light's own
        // name takes the scene's name as its prefix instead of the record's.
        const std::string resource = std::string(scene_data_->name()) + "." + record->name.c_str();
        const std::string name = std::string(get_name()) + "." + record->name.c_str();
        // Both strings are built at full length and measured first: 127 characters pass, 128 do
        // not.
        if (resource.size() >= Name128::kCapacity || name.size() >= Name128::kCapacity) {
            // A cut name would find another light's record.
            log_error("Can't add light [%s] to scene [%s]: name longer than 127 characters", name.c_str(),
                      get_name());
            result = false;
        } else if (!add_light(resource.c_str(), name.c_str(), record->get_matrix())) {
            result = false;
        }
    }
    return result;
}

// Entries that are not lights are logged and left undeleted, yet the list is emptied all the same.
// The result is true in every case.
bool Scene::release_lights() {
    for (ObjectHandle handle : lights) {
        GameObject* light = listed_of_kind(handle, kObjectLight, *this);
        if (!light) continue;
        pop_if_pushed(light);
        delete light;
    }
    lights.free();
    return true;
}

void* Scene::get_grid_data() {
    // The released mark is consumed once.
    const bool reload = (scene_flags & kReleased) != 0;
    // The flag is read before it is cleared; the other way round the reload would be lost. As the
    // flag changes, this is more than a plain getter, and the first caller after a release takes
    // the reload.
    scene_flags &= ~kReleased;
    return scene_services().path_grid_record(get_name(), reload);
}

// False without a path grid, and the position is then left as it came.
bool Scene::probe_ground_point(Vector3& position) {
    void* grid = get_grid_data();
    return grid && scene_services().probe_ground_point(grid, position);
}

// If the old character cannot be unselected, it stays the main one. The new handle is stored
// before it is selected, so it remains stored even when selecting it fails and the result is
// false.
bool Scene::set_main_character(ObjectHandle handle) {
    SceneServices& services = scene_services();
    if (!services.unselect_character(main_character_handle)) return false;
    main_character_handle = handle;
    return services.select_character(handle);
}

// An index out of range gives null, which covers a current camera of -1 after release().
SceneCamera* Scene::camera(int32_t index) {
    return index >= 0 && index < cameras.count() ? cameras[index] : nullptr;
}

int32_t Scene::sound_count(int32_t group) const {
    return group >= 0 && group < kSoundGroupCount ? sound_rows[group].count() : 0;
}

// Null can mean a group or index out of range, or a handle whose sound is gone, so a valid index
// below sound_count is no promise of a sound.
Sound* Scene::sound_at(int32_t group, int32_t index) {
    if (group < 0 || group >= kSoundGroupCount || index < 0 || index >= sound_rows[group].count())
        return nullptr;
    return scene_services().as_sound(object_from_handle(sound_rows[group][index]));
}

// This and the light set functions below hand over to light_sets_, which holds the state. Models
// and particles take up a change when update_lightset runs with its apply flag set.
bool Scene::set_default_light_set(const char* light_set, int32_t target) {
    return light_sets_.set_default_light_set(light_set, target);
}

bool Scene::set_area_light_set(X4Pose& waypoint, const char* light_set, int32_t target) {
    return light_sets_.set_area_light_set(waypoint, light_set, target);
}

bool Scene::set_camera_light_set(const char* camera, const char* light_set, int32_t target) {
    return light_sets_.set_camera_light_set(camera, light_set, target);
}

LightSet* Scene::get_default_light_set(int32_t target) const {
    return light_sets_.get_default_light_set(target);
}

LightSet* Scene::get_light_set_at(const Intersection& probe, int32_t target) const {
    return light_sets_.get_light_set_at(probe, target);
}

LightSet* Scene::get_light_set_at(const Vector3& position, int32_t target) const {
    return light_sets_.get_light_set_at(position, target);
}

// update_lightset calls this when the request flag is up. A direct call refreshes at once but
// leaves that flag as it is.
bool Scene::refresh_light_sets() {
    return light_sets_.refresh();
}

void Scene::refresh_area_volumes() {
    light_sets_.refresh_area_volumes();
}

// Gathers the handle values of lights that affect the volume under the given set, leaving out
// those with a shadow flag. True means the walk stopped early, at the limit or on a failed append;
// false means the whole list was looked through. The output is emptied first.
bool Scene::collect_object_lights(DynamicArray<int32_t>& out, const Intersection& volume,
                                  const LightSet* set) {
    out.free();
    const int32_t last = 2 * light_limits[0];
    for (ObjectHandle handle : lights) {
        const Light* light = as_light(object_from_handle(handle));
        if (!light || (light->flags & (Light::kShadow | Light::kShadowForced))) continue;
        if (!light->affects(set, volume)) continue;
        if (!out.append(static_cast<int32_t>(handle.value))) return true;
        // With a limit of 4, `last` is 8 and the ninth light found ends the walk, so the output
        // holds at most 2 x limit + 1 entries.
        if (out.count() - 1 >= last) return true;
    }
    return false;
}
