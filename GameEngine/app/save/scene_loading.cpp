// Loading scenes into the save core's list, and releasing them.

#include "app/save/scene_loading.h"

#include "app/save/loading_session.h"
#include "app/save/save_game.h"
#include "app/startup/fatal_report.h"
#include "core/animation/animation_core.h"
#include "core/character/grid_object.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_loading.h"
#include "core/model/particle.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_rain_hook.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/frame/render_sky_hook.h"
#include "core/scene/light_loading.h"
#include "core/scene/scene.h"
#include "core/scene/scene_lookup.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "core/script/script_variable_store.h"
#include "core/script/timer_core.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "game/dialog.h"
#include "game/dialog_data_manager.h"
#include "game/quest_logic.h"
#include "game/trigger.h"
#include "game/triggers_core.h"

namespace {

const char* const kDashes =
    "-----------------------------------------------------------------------------------------------------------";

// While a load has the scripts disabled a queued call could post nothing, not
// even itself again: the calls then wait for the load's end.
void run_queued_calls() {
    ScriptSystem* scripts = ScriptSystem::instance();
    if (scripts && !scripts->disabled()) scripts->engine().process_events();
}

Scene* scene_of(uint32_t handle) {
    GameObject* object = object_from_handle(ObjectHandle(handle));
    if (!object || object->get_type() != kObjectScene) return nullptr;
    return static_cast<Scene*>(object);
}

}  // namespace

Scene* ResourceSceneCreator::create_scene(const char* name) {
    RenderCore* render = RenderCore::instance();
    if (!render) return nullptr;
    X4SceneDataInstance* record = render->scene_data().find_or_create(name);
    return record ? ::create_scene(record) : nullptr;
}

Scene* create_scene_object(const char* name) {
    SceneCreator* creator = SceneCreator::instance();
    return creator ? creator->create_scene(name) : new Scene(name);
}

namespace {

GameObject* load_scene_object(const char* name, ObjectHandle /*scene*/, int32_t /*subtype*/) {
    Scene* scene = create_scene_object(name);
    if (!scene) log_error("Can't create scene [%s] for loading", name);
    return scene;
}

// A saved sound comes back inert, of its channel's alias of the resource it
// was saved with: its record gives back its own name, flags and envelope,
// and the scene's push or its restart connects it. A sound whose alias is
// gone comes back as a silent dummy of its name and channel, so that the game
// still loads; only a channel that names none refuses the record.
GameObject* load_sound_object(const char* name, ObjectHandle /*scene*/, int32_t channel) {
    if (!is_sound_channel(channel)) {
        log_error("Can't create sound [%s] of channel [%i] for loading", name, channel);
        return nullptr;
    }
    SoundDevice* device = SoundDevice::instance();
    SoundLockGuard sound_lock_guard;
    SoundAlias* alias = device ? device->packages().find_alias(channel, name) : nullptr;
    Sound* sound = alias ? alias->create_sound(0, name, false, true) : nullptr;
    if (sound) return sound;
    log_system_error("Can't create new sound instance [%s] for loading. Create dummy", name);
    return new Sound(channel, name);
}

// A saved dialog comes back for its data record and scene; its own record
// gives back its label, state, aliases and handlers. Without its data the
// dialog is made by name alone, so the saved game still loads.
GameObject* load_dialog_object(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    GameObject* parent = object_from_handle(scene_handle);
    Scene* scene = parent && parent->get_type() == kObjectScene ? static_cast<Scene*>(parent) : nullptr;
    if (!scene) {
        log_error("Can't find parent scene for dialog [%s]", name);
        return nullptr;
    }
    DialogDataManager* dialogs = DialogDataManager::instance();
    X4DialogData* data = dialogs ? dialogs->get_data(name) : nullptr;
    Dialog* dialog = data ? data->create_dialog(scene, "") : nullptr;
    if (dialog) return dialog;
    log_error("Can't create dialog [%s] for loading", name);
    dialog = new Dialog(name);
    dialog->owner = scene;
    return dialog;
}

}  // namespace

GameObject* create_trigger_for_loading(const char* name, ObjectHandle scene, int32_t subtype) {
    if (subtype != 0) {
        log_system_error("Invalid trigger type [%s] for loading", name);
        return nullptr;
    }
    auto* parent = dynamic_cast<Scene*>(object_from_handle(scene));
    if (!parent) {
        log_system_error("Can't find parent scene for trigger [%s] for loading", name);
        return nullptr;
    }
    return TriggerStatic::create_for_load(*parent);
}

void register_save_object_factories() {
    // A factory already installed (the scene code's, a test's) stays.
    if (!object_factory(kObjectScene)) register_object_factory(kObjectScene, &load_scene_object);
    register_physics_scene_factory();
    register_physics_model_factory();
    register_physics_trigger_factory();
    register_light_loading_factory();
    register_model_loading_factory();
    register_grid_loading_factory();
    register_object_factory(kObjectSound, &load_sound_object);
    register_object_factory(kObjectDialog, &load_dialog_object);
    register_object_factory(kObjectTrigger, &create_trigger_for_loading);
}

// The tree is refilled in place from a fresh read of its file: the scripts
// keep their references to its root.
bool reset_global_variables() {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    ScriptVariable* globals = store ? store->globals().tree() : nullptr;
    ScriptGlobals fresh;
    if (!globals || !fresh.initialize() || !fresh.tree()) {
        log_system("Can't reset globals data");
        return false;
    }
    globals->clear();
    globals->merge(nullptr, *fresh.tree(), true);
    globals->copy_values(*fresh.tree());
    globals->set_saved(false);
    return true;
}

int32_t SaveGame::find_scene_index(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < scene_handles_.count(); ++i) {
        const Scene* scene = scene_of(scene_handles_[i]);
        if (same_name(scene, name)) return i;
    }
    return -1;
}

bool SaveGame::load_scene(const char* name) {
    set_flag(kLoadSucceeded, false);
    // A load from an object's event handler would release the scene whose
    // handler is running.
    if (!has_flag(kLoadingAllowed))
        return log_error(
            "Load NOT enabled from this execution point (called from SCENE object event handler), use delayed call instead)");
    if (load_running_)
        return log_error("Can't load scene [%s]: another load is running", text_or_empty(name));
    LoadingSession session(*this, LoadingSession::Kind::kScene);

    const Name128 scene_name(name ? name : "test");
    scene = scene_name.c_str();
    log_system("%s", kDashes);
    log_system("Start to load scene [%s]", scene_name.c_str());
    flush_log();
    attach_sound(nullptr);

    const int32_t found = find_scene_index(scene_name.c_str());
    if (found >= 0 && found == current_scene_index_)
        return log_error("Can't load scene [%s]: Already loaded", scene_name.c_str());
    session.leave_current_scene();
    if (Scene* current = get_current_scene()) {
        if (!current->pop()) return false;
    }

    finalize_scene_data(found != current_scene_index_);
    session.start_progress();

    if (found < 0) {
        Scene* created = create_scene_object(scene_name.c_str());
        const uint32_t handle = created ? ObjectHandle(created).value : 0;
        if (!created || handle == 0 || !scene_handles_.append(handle)) {
            delete created;
            return log_error("Can't create new scene [%s]", scene_name.c_str());
        }
        current_scene_index_ = scene_handles_.count() - 1;
        session.discard_on_failure(created);
        Matrix4x3 identity;
        matrix4x3_init_diagonal(identity, 1);
        if (!created->initialize(identity))
            return log_error("\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [%s] initialization",
                             scene_name.c_str());
        session.keep_new_scene();
    } else {
        current_scene_index_ = found;
    }

    Scene* current = get_current_scene();
    if (!current) return log_error("Scene not created.");
    scene = current->get_name();
    if (!current->push()) {
        // A push that failed after its context push leaves the scene on stack:
        // it leaves before the scene left is pushed again.
        if (current->scene_flags & Scene::kOnStack) current->pop();
        return log_error("Fail push current game scene");
    }
    session.scene_entered();
    if (!restore_scene()) return log_error(" Can't initialize game scene [%s]", scene.c_str());
    session.commit();

    log_system("%s", kDashes);
    log_system("Success load scene [%s]", scene.c_str());
    flush_log();
    attach_sound(get_current_scene());
    set_flag(kLoadSucceeded, true);
    loading_ = false;
    load_scene_shadow_split_settings(scene.c_str());
    return true;
}

bool SaveGame::restore_scene(bool loading_events) {
    // The scene has had no pre-render pass yet: a picture before its first frame runs one.
    if (RenderCore* render_core = RenderCore::instance()) render_core->mark_scene_loaded();
    // A cached dome makes its buffers at its first draw.
    RenderSkyHook* sky = RenderSkyHook::instance();
    if (sky && !sky->buffers_cached() && !sky->allocate_buffers())
        return log_error(" Can't restore render misc game objects");
    // Rain maps: after the dome's buffers.
    RenderRainHook* rain = RenderRainHook::instance();
    if (rain && !rain->allocate_rain_maps()) return log_error(" Can't restore render misc game objects");
    release_unreferenced_data();
    if (loading_events)
        signal_initialize();
    else
        allocate_loaded_data();
    if (Scene* current = get_current_scene()) {
        const CurrentTime now;
        if (!current->restore_sounds(now)) {
            log_error("Fail to restore scene sounds");
            flush_log();
        }
    }
    flush_log();
    return true;
}

bool SaveGame::finalize_scene_data(bool release_unreferenced) {
    attach_sound(nullptr);
    SoundDevice* sound = SoundDevice::instance();
    if (sound) sound->release_global_sounds();
    RenderCore* render_core = RenderCore::instance();
    if (render_core) {
        render_core->overlay().release_console_frames();
        render_core->clear_hdr_effects();
        // Its items live among the still frames cleared below.
        render_core->debug_state().reset();
        if (sound) sound->debug_overlay.hide();
        render_core->release_texture_refs(render_core->texture_set());
        render_core->overlay().clear_items();
        if (RenderSkyHook* sky = RenderSkyHook::instance()) sky->release_buffers();
        // Its buffer is made again by the next scene's first submission.
        render_core->dynamic_batch().release();
        // Rain maps: their GPU data.
        if (RenderRainHook* rain = RenderRainHook::instance()) rain->release_rain_maps();
    }
    run_queued_calls();
    if (render_core) render_core->reset_for_load();
    if (release_unreferenced) release_unreferenced_data();
    flush_log();
    return true;
}

void SaveGame::release_unreferenced_data() {
    if (RenderCore* render_core = RenderCore::instance()) render_core->release_unreferenced();
    if (AnimationCore* animation = AnimationCore::instance()) animation->release_unreferenced_animations();
    if (PhysicsModelDataManager* physics_models = PhysicsModelDataManager::instance())
        physics_models->release_unreferenced();
    if (SoundDevice* sound = SoundDevice::instance()) sound->deallocate_unused_sound_data();
    flush_log();
}

namespace {

// Models and particles that a loaded game recreated but that their scene does
// not list still name it; they forget it before it goes, so deleting them
// later never reaches a deleted scene.
void detach_unlisted_objects(Scene& scene) {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return;
    for (int32_t i = 0; i < repository->slot_count(); ++i) {
        if (!repository->is_live(i)) continue;
        GameObject* object = repository->resolve(ObjectHandle(static_cast<uint32_t>(i + 1)));
        if (Model* model = dynamic_cast<Model*>(object)) {
            if (model->scene == &scene) model->forget_scene();
        } else if (Particle* particle = dynamic_cast<Particle*>(object)) {
            if (particle->scene() == &scene) particle->forget_scene();
        }
    }
}

}  // namespace

void release_repository_objects() {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return;
    for (int32_t i = 0; i < repository->slot_count(); ++i) {
        if (!repository->is_live(i)) continue;
        auto* scene = dynamic_cast<Scene*>(repository->resolve(ObjectHandle(static_cast<uint32_t>(i + 1))));
        if (!scene) continue;
        // Handles a damaged record named are not followed.
        scene->drop_foreign_handles();
        if (TriggersCore* triggers = scene->triggers()) triggers->drop_foreign_handles();
        scene->release();
        detach_unlisted_objects(*scene);
        delete scene;
    }
    repository->release_all();
}

bool SaveGame::release_scenes(bool release_unreferenced) {
    // Every action item named in a quest state is switched off while the
    // models are still there.
    QuestRuntime* quests = QuestRuntime::instance();
    if (quests) reset_quest_object_tables(quests->object_tables);
    attach_sound(nullptr);
    // The still frames' particles are scene objects too: the items give them
    // back before the repository deletes what is left.
    if (RenderCore* render_core = RenderCore::instance()) render_core->overlay().clear_items();
    for (int32_t i = 0; i < scene_handles_.count(); ++i) {
        Scene* listed = scene_of(scene_handles_[i]);
        if (!listed) {
            log_error("Can't find scene object [%i]", i);
            continue;
        }
        listed->release();
        detach_unlisted_objects(*listed);
        delete listed;
    }
    scene_handles_.free();
    current_scene_index_ = -1;
    scene.clear();
    model.clear();
    save_file.clear();

    if (ObjectRepository* repository = ObjectRepository::instance()) repository->release_all();
    if (quests) quests->clear();
    if (TimerCore* timers = TimerCore::instance()) timers->delete_all();
    if (PhysicsModelDataManager* physics_models = PhysicsModelDataManager::instance())
        physics_models->release_all();
    if (PhysicsEngine* physics = PhysicsEngine::instance()) physics->release();
    return finalize_scene_data(release_unreferenced);
}

bool SaveGame::game_over() {
    if (!has_flag(kLoadingAllowed))
        return log_error(
            "Game over NOT  enabled from this execution point (called from SCENE object event handler), use delayed call instead)");
    if (load_running_) return log_error("Can't end the game: a load is running");
    load_running_ = true;
    attach_sound(nullptr);
    log_system("----------------- Finalize current game ----------------------");
    release_scenes(false);
    load_running_ = false;
    log_message("Reset globals variables values");
    reset_global_variables();
    log_system("------------ Current game successfully finalized -------------");
    return true;
}
