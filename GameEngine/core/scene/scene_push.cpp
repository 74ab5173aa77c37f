/*
 * Puts a scene and its members on stack and takes them off again. push() enters the scene context,
 * loads the header if needed, then pushes waypoints, sounds, physics, triggers and the drawn
 * members and registers the sky; pop() requires a scene on stack and leaves the context before its
 * members. A scene without a data record only changes its on-stack state. Most failures of a
 * single member are logged and turn the result false while the work goes on, so false does not
 * mean that nothing was pushed or popped.
 */
#include "core/foundation/ini_settings.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_context.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_sky.h"

namespace {

// Member marks read through the services.
constexpr uint32_t kModelPushed = 0x2000;
// Only push_particles() asks for this bit. pop_particles() goes by the pushed bit alone, so a
// particle that lost this one while on stack is still popped.
constexpr uint32_t kParticleEnabled = 0x1;
constexpr uint32_t kParticlePushed = 0x2000;
// A sound with this bit is skipped by push_sounds() whether or not it is on stack with a buffer.
constexpr uint32_t kSoundHeld = 0x8;
// Lights a model of a level of detail takes.
constexpr int32_t kMaxLodLights = 64;

// A light registered with its record; any other object counts as not pushed.
bool light_pushed(GameObject* object) {
    const Light* light = as_light(object);
    return light && (light->flags & Light::kPushed);
}

// Reports at the keep-alive stage with a zero share. The loops call it between members, so a scene
// with many of them keeps reporting while it is pushed or popped.
void keep_alive() {
    report_loading_progress(LoadingProgress::kKeepAliveStage, 0.0f);
}

// The loading bar's share of the member at index of count, from start.
void report_bar(int32_t index, int32_t count, float start) {
    // One kind of member fills a quarter of the bar: index 2 of 8 from 0.5 gives 2 / 8 * 0.25 +
    // 0.5 = 0.5625. Callers pass an index below count, so count is at least 1 here and the end of
    // the quarter is not quite reached.
    report_loading_progress(1, static_cast<float>(index) / static_cast<float>(count) * 0.25f + start);
}

}  // namespace

bool Scene::push() {
    // A scene load releases the render targets: they come back with the next push,
    // once the render core's objects exist.
    if (RenderCore* core = RenderCore::instance(); core && core->objects_allocated())
        core->allocate_render_targets();
    // The limits go back to 3 before the settings are read with a range of 0 to 64. This stands
    // ahead of the on-stack check, so even a push that is refused there reads them again.
    light_limits[0] = light_limits[1] = light_limits[2] = 3;
    read_setting("render", "lodLightsLimits[0]", light_limits[0], 0, kMaxLodLights);
    read_setting("render", "lodLightsLimits[1]", light_limits[1], 0, kMaxLodLights);
    read_setting("render", "lodLightsLimits[2]", light_limits[2], 0, kMaxLodLights);

    if (scene_flags & kOnStack) return log_error("Can't push scene [%s]: Already on stack", get_name());
    X4SceneDataInstance* record = scene_data();
    // A scene made by name alone holds nothing: it only goes on stack.
    if (!record) {
        set_pushed(true);
        return true;
    }
    // A refusal returns before any member is pushed. This path does not call set_pushed() itself,
    // unlike the one for a scene without a record.
    if (!SceneContext::push_scene(*record, *this)) return log_error("Can't push scene data [%s]", get_name());
    keep_alive();
    // A debug scene is done once its context is entered: no header is loaded, and no member, sky
    // or shadow split setting is handled. pop() mirrors this through pushed_whole.
    if (record->entry.has(kRecordDebugScene)) return true;

    // From here a failure leaves the scene on stack with what was pushed: the
    // caller pops it.
    if (!record->entry.has(kRecordLoaded) && (record->entry.has(kRecordInvalid) || !record->load_header())) {
        // Reached when the record is not loaded yet and is either marked invalid or fails
        // load_header(). The order of the tests means that an invalid record gets no load attempt,
        // and that a loaded one is not asked about either.
        return log_error("Can't load scene source data [%s]", get_name());
    }
    SceneServices& services = scene_services();
    // Cameras are not pushed like the other members: they are marked as changed here and stopped
    // in pop().
    for (SceneCamera* each : cameras) {
        if (each) services.mark_camera_changed(*each);
    }
    keep_alive();

    // From here a failed step turns the result false and the next step still runs. There are two
    // exceptions: a failure of the lights is only logged, and a missing physics object ends the
    // push at once.
    bool result = true;
    if (waypoint_set && !services.push_waypoints(*waypoint_set)) {
        result = log_error("Can't push scene [%s] waypoints data", get_name());
    }
    keep_alive();
    for (ObjectHandle handle : lights) object_from_handle(handle);
    keep_alive();

    if (!push_sounds()) result = log_error("Can't push scene sounds");

    GameObject* physics = physics_scene_handle.empty() ? nullptr : object_from_handle(physics_scene_handle);
    // A scene that gets this far must have a physics object. An empty handle or one that does not
    // resolve returns after waypoints and sounds, but before triggers, lights, models and the sky.
    if (!physics) return log_error(" Physics has NULL ptr in scene [%s]", get_name());
    if (!physics->push()) result = log_error(" Cannot push physics scene [%s]", get_name());
    keep_alive();

    if (triggers_core && !services.push_triggers(*triggers_core)) {
        result = log_error("Can't push scene triggers data");
    }
    keep_alive();

    // A light that cannot be pushed leaves the scene usable.
    if (!push_lights()) log_error("Can't right push scene lights");
    if (!push_models()) result = log_error("Can't push scene models");
    if (!push_sprites()) result = log_error("Can't push scene sprites");
    if (!push_particles()) result = log_error("Can't push scene particles");
    if (!push_dialogs()) result = log_error("Can't push scene dialogs");
    // A missing sky fails the push just as a refused registration does. pop() is milder: it passes
    // over a missing sky and only logs a failed unregistration.
    if (!scene_sky() || !scene_sky()->register_sky())
        result = log_error("Can't push scene [%s] sky", get_name());
    keep_alive();
    keep_alive();

    // Also runs when the result is already false; only the early returns above skip it.
    load_scene_shadow_split_settings(get_name());
    return result;
}

// Goes through the sounds row by row and carries on past a missing or refused one, so a failure
// costs only that sound. As in the other member helpers, the result can turn false but never back
// to true.
bool Scene::push_sounds() {
    SceneServices& services = scene_services();
    bool result = true;
    for (int32_t row = 0; row < kSoundGroupCount; ++row) {
        const DynamicArray<ObjectHandle>& sounds = sound_rows[row];
        for (int32_t i = 0; i < sounds.count(); ++i) {
            GameObject* sound = object_from_handle(sounds[i]);
            if (!sound) {
                result = log_error("The [%s] sound %i in scene [%s] has NULL ptr", kSoundRowNames[row], i,
                                   get_name());
                continue;
            }
            const uint32_t flags = services.sound_flags(*sound);
            // A sound that is on stack with a buffer, or is held, gets a log line and is skipped
            // without failing the push. One that is on stack but has no buffer, and is not held,
            // is pushed again.
            if (((flags & SceneServices::kSoundOnStack) && services.sound_has_buffer(*sound)) ||
                (flags & kSoundHeld)) {
                log_system_error("Sound [%s] already allocated and on stack. The sound cannot be pushed",
                                 sound->get_name());
                continue;
            }
            if (!sound->push()) {
                result = log_error("Can't push [%s] sound [%s] in scene [%s] has NULL ptr",
                                   kSoundRowNames[row], sound->get_name(), get_name());
            }
            keep_alive();
        }
    }
    return result;
}

bool Scene::push_lights() {
    bool result = true;
    for (ObjectHandle handle : lights) {
        GameObject* light = object_from_handle(handle);
        // Unlike in the other member lists, a handle that does not resolve is neither logged nor
        // counted as a failure.
        if (!light) continue;
        if (!light_pushed(light) && !light->push()) {
            result = log_error("Can't push light [%s] to scene [%s]", light->get_name(), get_name());
        }
        keep_alive();
    }
    return result;
}

bool Scene::push_models() {
    bool result = true;
    const int32_t count = models.count();
    for (int32_t i = 0; i < count; ++i) {
        // Reported before the handle is resolved, so missing and excluded models move the bar too.
        // Models cover the stretch from 0.5 towards 0.75, where push_particles() takes over.
        report_bar(i, count, 0.5f);
        GameObject* model = object_from_handle(models[i]);
        if (!model) {
            result = log_error(" Model %i in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        // An exception thrown by one model is logged and counted as a failure of that model, so
        // the remaining ones still get their push. An excluded model is skipped and does not count
        // as a failure.
        try {
            if (!model->is_excluded() && !model->push()) {
                result = log_error(" Cannot push model [%s] to scene [%s]", model->get_name(), get_name());
            }
        } catch (...) {
            result =
                log_error("Exception Cannot push model [%s] to scene [%s]", model->get_name(), get_name());
        }
    }
    return result;
}

bool Scene::push_sprites() {
    bool result = true;
    for (int32_t i = 0; i < sprites.count(); ++i) {
        GameObject* sprite = object_from_handle(sprites[i]);
        if (!sprite) {
            result = log_error("Sprite %i in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        // Sprites get the same protection as models: one that throws does not keep the later ones
        // from being pushed.
        try {
            if (!sprite->is_excluded()) {
                if (!sprite->push()) {
                    result =
                        log_error(" Cannot push sprite [%s] to scene [%s]", sprite->get_name(), get_name());
                }
                keep_alive();
            }
        } catch (...) {
            result =
                log_error("Exception Cannot push sprite [%s] to scene [%s]", sprite->get_name(), get_name());
        }
    }
    return result;
}

bool Scene::push_particles() {
    SceneServices& services = scene_services();
    bool result = true;
    const int32_t count = particles.count();
    for (int32_t i = 0; i < count; ++i) {
        report_bar(i, count, 0.75f);
        GameObject* particle = object_from_handle(particles[i]);
        if (!particle) {
            result = log_error(" Particle [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        const uint32_t flags = services.particle_flags(*particle);
        // A particle that is not enabled is left off the stack on purpose and does not make the
        // result false.
        if (!(flags & kParticleEnabled)) continue;
        if (!(flags & kParticlePushed) && !particle->push()) {
            result = log_error(" Cannot push particle [%s] to scene [%s]", particle->get_name(), get_name());
        }
        keep_alive();
    }
    return result;
}

bool Scene::push_dialogs() {
    SceneServices& services = scene_services();
    bool result = true;
    for (int32_t i = 0; i < dialogs.count(); ++i) {
        GameObject* dialog = object_from_handle(dialogs[i]);
        if (!dialog) {
            result = log_error(" Dialog [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        // A dialog already on stack is left alone and counts as success, so the scene does not
        // push it a second time.
        if (!services.dialog_pushed(*dialog) && !dialog->push()) {
            result = log_error(" Cannot push dialog [%s] to scene [%s]", dialog->get_name(), get_name());
        }
        keep_alive();
    }
    return result;
}

// The release argument reaches only the models and particles; the other members are popped the
// same way whatever its value.
bool Scene::pop(bool release) {
    if (!(scene_flags & kOnStack)) return log_error("Can't pop scene [%s]: push first", get_name());
    X4SceneDataInstance* record = scene_data();
    if (!record) {
        set_pushed(false);
        return true;
    }
    if (!SceneContext::pop_scene(*record, *this)) return log_error("Can't pop scene data [%s]", get_name());
    // A debug scene's push stops at its context: its waypoints, triggers,
    // physics and sky were never pushed. What went on stack with it since (the
    // members scripts made, its rain) leaves as from any scene.
    const bool pushed_whole = !record->entry.has(kRecordDebugScene);
    SceneServices& services = scene_services();
    if (pushed_whole && waypoint_set && !services.pop_waypoints(*waypoint_set)) {
        log_error("Can't pop scene [%s] waypoints data", get_name());
    }
    // Hiding is enough to get rid of the rain: show_rain(false) also deletes the state, popping it
    // first if it is pushed. push() does not create it again.
    if (rain) show_rain(false);
    for (SceneCamera* each : cameras) {
        if (each) services.stop_camera(*each);
    }

    bool result = pop_lights();
    // The call stands to the left of && so that it runs even after an earlier failure. With result
    // first, one light that could not be popped would leave all models on stack.
    result = pop_models(release) && result;
    result = pop_sprites() && result;
    result = pop_particles(release) && result;
    result = pop_dialogs() && result;
    if (pushed_whole) {
        if (triggers_core && !services.pop_triggers(*triggers_core)) {
            result = log_error("Can't pop scene triggers data");
        }
        GameObject* physics =
            physics_scene_handle.empty() ? nullptr : object_from_handle(physics_scene_handle);
        // Here a missing physics object only makes the result false, while in push() it ends the
        // work: the members still to come have to be popped.
        if (!physics) {
            result = log_error(" Physics has NULL ptr in scene [%s]", get_name());
        } else if (!physics->pop()) {
            result = log_error(" Cannot pop physics scene [%s]", get_name());
        }
        if (scene_sky() && !scene_sky()->unregister_sky())
            log_error("Can't pop scene [%s] sky data", get_name());
    }
    if (shadow_manager) shadow_manager->clear_casters();
    result = pop_sounds() && result;
    scene_flags |= kTimeOfDayChanged;
    if (Logger* logger = Logger::instance()) logger->flush();
    return result;
}

bool Scene::pop_lights() {
    bool result = true;
    for (ObjectHandle handle : lights) {
        GameObject* light = object_from_handle(handle);
        // Lights that are gone or not pushed are passed over quietly, so this also works after a
        // push() that returned before reaching them.
        if (!light || !light_pushed(light)) continue;
        if (!light->pop())
            result = log_error("Can't pop scene [%s] light [%s]", get_name(), light->get_name());
    }
    return result;
}

bool Scene::pop_models(bool release) {
    SceneServices& services = scene_services();
    bool result = true;
    for (int32_t i = 0; i < models.count(); ++i) {
        GameObject* model = object_from_handle(models[i]);
        if (!model) {
            result = log_error("POP: Model [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        // Goes by the pushed mark, not by is_excluded() as push_models() does, so a model excluded
        // after its push still leaves the stack.
        if (!(services.model_flags(*model) & kModelPushed)) continue;
        if (!services.pop_model(*model, release)) {
            result = log_error("Fail pop model [%s] from  scene [%s]", model->get_name(), get_name());
        }
        keep_alive();
    }
    return result;
}

bool Scene::pop_sprites() {
    bool result = true;
    for (int32_t i = 0; i < sprites.count(); ++i) {
        GameObject* sprite = object_from_handle(sprites[i]);
        if (!sprite) {
            result = log_error("POP: Sprite [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        // No pushed mark is read for sprites. The excluded state decides here as it does in
        // push_sprites(), so it has to be the same at both times for push and pop to pair up.
        if (sprite->is_excluded()) continue;
        if (!sprite->pop()) {
            result = log_error("Fail pop sprite [%s] from  scene [%s]", sprite->get_name(), get_name());
        }
        keep_alive();
    }
    return result;
}

bool Scene::pop_particles(bool release) {
    SceneServices& services = scene_services();
    bool result = true;
    for (int32_t i = 0; i < particles.count(); ++i) {
        GameObject* particle = object_from_handle(particles[i]);
        if (!particle) {
            result = log_error(" Particle [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        if (!(services.particle_flags(*particle) & kParticlePushed)) continue;
        if (!services.pop_particle(*particle, release)) {
            result = log_error(" Cannot pop particle [%s] to scene [%s]", particle->get_name(), get_name());
        }
    }
    return result;
}

bool Scene::pop_dialogs() {
    SceneServices& services = scene_services();
    bool result = true;
    for (int32_t i = 0; i < dialogs.count(); ++i) {
        GameObject* dialog = object_from_handle(dialogs[i]);
        if (!dialog) {
            result = log_error(" Dialog [%i] in scene [%s] has NULL ptr", i, get_name());
            continue;
        }
        if (services.dialog_pushed(*dialog) && !dialog->pop()) {
            result = log_error(" Cannot pop dialog [%s] to scene [%s]", dialog->get_name(), get_name());
        }
    }
    return result;
}

bool Scene::pop_sounds() {
    bool result = true;
    for (int32_t row = 0; row < kSoundGroupCount; ++row) {
        const DynamicArray<ObjectHandle>& sounds = sound_rows[row];
        for (int32_t i = 0; i < sounds.count(); ++i) {
            GameObject* sound = object_from_handle(sounds[i]);
            if (!sound) {
                result = log_error("The [%s] sound %i in scene [%s] has NULL ptr", kSoundRowNames[row], i,
                                   get_name());
                continue;
            }
            // Called without a look at the sound's flags, and its result is not used: only a
            // missing sound makes this function return false.
            sound->pop();
        }
    }
    return result;
}
