#include <cstdint>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "core/script/timer_core.h"

namespace {

// Whether the scene's members run their passes, by camera mode: a still frame
// freezes the scene.
constexpr uint8_t kSceneModeSwitch[kCameraModeCount] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
// Whether the scene's timers receive the game-clock step, by camera mode.
constexpr uint8_t kSceneTimerSwitch[kCameraModeCount] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};

constexpr uint32_t kModelRemove = 0x80000000u;
constexpr uint32_t kParticleRemove = 0x2000000u;
constexpr uint32_t kSoundDelete = 0x8000u;
constexpr uint32_t kLightSetRefresh = 0x200000u | 0x400000u;

constexpr int32_t kScheduledEvery = 40;

// A mode outside the table counts as a running scene.
bool table_switch(const uint8_t (&table)[kCameraModeCount], int32_t mode) {
    return mode < 0 || mode >= kCameraModeCount || table[mode] != 0;
}

bool scene_mode_switch() {
    return table_switch(kSceneModeSwitch, scene_services().camera_mode());
}

bool water_reflections_on() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return false;
    const VideoSettings& video = device->current_mode();
    return video.water > 0 && video.water_reflection == 1;
}

double game_time_now() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->game_clock.time : 0.0;
}

// One pass of one member; the pass is a template argument, so a list's walk
// calls the member's virtual directly instead of choosing it per member.
template <int32_t Code>
bool run_pass(GameObject& object, const CurrentTime& time, uint32_t flags) {
    if constexpr (Code == Scene::kPassSimulate) return object.simulate(time, flags);
    if constexpr (Code == Scene::kPassSimulateLate) return object.simulate_late(time, flags);
    if constexpr (Code == Scene::kPassPrepareRender) return object.prepare_render(time, flags);
    if constexpr (Code == Scene::kPassUpdateFrame) return object.update_frame(time, flags);
    return true;
}

// The schedule's flags for the entries of a list in order, as
// UpdateSchedule::flags_for gives them, without a division per entry: pairs
// that hit every entry give constant bits, pairs of the same divisor and
// offset share one running index of their next hit.
class ScheduleWalk {
public:
    ScheduleWalk(const UpdateSchedule& schedule, bool full_update) {
        for (int32_t k = 0; k < UpdateSchedule::kPairCount; ++k) {
            const UpdateSchedule::Pair& pair = schedule.pairs[k];
            const uint32_t bit = 1u << k;
            if (pair.divisor <= 0) continue;
            if (full_update || (pair.divisor == 1 && pair.offset == 0)) {
                fixed_ |= bit;
                continue;
            }
            if (pair.offset < 0 || pair.offset >= pair.divisor) continue;  // never equals index mod divisor
            int32_t j = 0;
            while (j < count_ && (hits_[j].divisor != pair.divisor || hits_[j].next != pair.offset)) ++j;
            if (j == count_) hits_[count_++] = {pair.divisor, pair.offset, 0};
            hits_[j].bits |= bit;
            if (pair.offset < next_hit_) next_hit_ = pair.offset;
        }
    }

    // The flags of the entry at the index; indices come in order from 0.
    uint32_t at(int32_t index) {
        if (index != next_hit_) return fixed_;
        uint32_t flags = fixed_;
        next_hit_ = INT64_MAX;
        for (int32_t j = 0; j < count_; ++j) {
            if (hits_[j].next == index) {
                flags |= hits_[j].bits;
                hits_[j].next += hits_[j].divisor;
            }
            if (hits_[j].next < next_hit_) next_hit_ = hits_[j].next;
        }
        return flags;
    }

private:
    struct Hit {
        int64_t divisor;
        int64_t next;
        uint32_t bits;
    };

    uint32_t fixed_ = 0;
    Hit hits_[UpdateSchedule::kPairCount] = {};
    int32_t count_ = 0;
    // The lowest index any pair hits next.
    int64_t next_hit_ = INT64_MAX;
};

// One list for one link group; counts in `others` the members of the other
// group it passes over.
template <int32_t Code>
bool walk_list_for(const UpdateSchedule& schedule, bool full_update, const CurrentTime& time,
                   const DynamicArray<ObjectHandle>& list, int32_t group, int32_t& others) {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return true;
    ScheduleWalk flags_of(schedule, full_update);
    bool result = true;
    int32_t skipped = 0;
    for (int32_t i = 0; i < list.count(); ++i) {
        const uint32_t flags = flags_of.at(i);
        if (list[i].empty()) continue;
        GameObject* object = repository->resolve(list[i]);
        if (!object) continue;
        const int32_t object_group = object->link().target().empty() ? 0 : 1;
        if (object_group != group) {
            ++skipped;
            continue;
        }
        if (!run_pass<Code>(*object, time, flags)) result = false;
    }
    others += skipped;
    return result;
}

bool walk_list(const UpdateSchedule& schedule, bool full_update, const CurrentTime& time,
               const DynamicArray<ObjectHandle>& list, int32_t group, int32_t code, int32_t& others) {
    switch (code) {
        case Scene::kPassSimulate:
            return walk_list_for<Scene::kPassSimulate>(schedule, full_update, time, list, group, others);
        case Scene::kPassSimulateLate:
            return walk_list_for<Scene::kPassSimulateLate>(schedule, full_update, time, list, group, others);
        case Scene::kPassPrepareRender:
            return walk_list_for<Scene::kPassPrepareRender>(schedule, full_update, time, list, group, others);
        case Scene::kPassUpdateFrame:
            return walk_list_for<Scene::kPassUpdateFrame>(schedule, full_update, time, list, group, others);
        default:
            // An unknown pass runs on nobody, as before, but the walk still
            // counts the other group's members.
            return walk_list_for<-1>(schedule, full_update, time, list, group, others);
    }
}

// The scheduled lists in their order for one link group: models, lights,
// particles and sprites while the scene runs, the sound rows always.
bool walk_lists(Scene& scene, const CurrentTime& time, int32_t group, bool scene_mode, int32_t code,
                int32_t& others) {
    const bool full = (scene.scene_flags & Scene::kFullUpdate) != 0;
    bool result = true;
    if (scene_mode) {
        result &= walk_list(scene.model_schedule, full, time, scene.models, group, code, others);
        result &= walk_list(scene.light_schedule, full, time, scene.lights, group, code, others);
        result &= walk_list(scene.particle_schedule, full, time, scene.particles, group, code, others);
        result &= walk_list(scene.sprite_schedule, full, time, scene.sprites, group, code, others);
    }
    for (int32_t row = 0; row < Scene::kSoundGroupCount; ++row)
        result &=
            walk_list(scene.sound_schedules[row], full, time, scene.sound_rows[row], group, code, others);
    return result;
}

// The unlinked members of every list, then the linked ones. The second walk
// is left out when the first passed no linked member, so a pass costs one
// walk in the common case; a member linked during the first walk waits for
// the next pass.
bool update_both_groups(Scene& scene, const CurrentTime& time, bool scene_mode, int32_t code) {
    int32_t linked = 0;
    bool result = walk_lists(scene, time, 0, scene_mode, code, linked);
    if (linked > 0) {
        int32_t unlinked = 0;
        result &= walk_lists(scene, time, 1, scene_mode, code, unlinked);
    }
    return result;
}

bool light_active_at_time_of_day(GameObject& object) {
    const Light* light = as_light(&object);
    return !light || light->is_active_now();
}
// A directional light casting a shadow, plain or forced.
bool casts_shadow(GameObject& object) {
    const Light* light = as_light(&object);
    return light && (light->flags & Light::kDirectional) &&
           (light->flags & (Light::kShadow | Light::kShadowForced));
}

bool contains(const DynamicArray<uint32_t>& cells, uint32_t cell) {
    for (uint32_t each : cells)
        if (each == cell) return true;
    return false;
}

bool contains(const DynamicArray<ObjectHandle>& handles, ObjectHandle handle) {
    for (ObjectHandle each : handles)
        if (each == handle) return true;
    return false;
}

bool is_listed(const DynamicArray<ObjectHandle>& list, const GameObject* object) {
    for (ObjectHandle handle : list)
        if (!handle.empty() && object_from_handle(handle) == object) return true;
    return false;
}

// The members of the list whose flag word holds the mark, collected before
// any of them goes.
template <class FlagsOf>
void collect_marked(const DynamicArray<ObjectHandle>& list, uint32_t mark, FlagsOf flags_of,
                    DynamicArray<GameObject*>& marked) {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return;
    for (ObjectHandle handle : list) {
        if (handle.empty()) continue;
        GameObject* object = repository->resolve(handle);
        if (object && (flags_of(*object) & mark) != 0) marked.append(object);
    }
}

}  // namespace

bool Scene::update_list(const UpdateSchedule& schedule, const CurrentTime& time,
                        const DynamicArray<ObjectHandle>& list, int32_t group, int32_t code) {
    int32_t others = 0;
    return walk_list(schedule, (scene_flags & kFullUpdate) != 0, time, list, group, code, others);
}

bool Scene::update_lists(const CurrentTime& time, int32_t group, bool scene_mode, int32_t code) {
    int32_t others = 0;
    return walk_lists(*this, time, group, scene_mode, code, others);
}

void Scene::advance_schedules() {
    model_schedule.pairs[0].divisor = kScheduledEvery;
    model_schedule.pairs[3].divisor = kScheduledEvery;
    model_schedule.pairs[1].divisor = water_reflections_on() ? 1 : -1;

    dialog_schedule.advance();
    model_schedule.advance();
    light_schedule.advance();
    particle_schedule.advance();
    sprite_schedule.advance();
    for (UpdateSchedule& schedule : sound_schedules) schedule.advance();
}

void Scene::update_cameras(const CurrentTime& time) {
    if (!scene_mode_switch()) return;
    for (SceneCamera* each : cameras)
        if (each) scene_services().update_camera(*each, time);
}

bool Scene::simulate(const CurrentTime& time, uint32_t /*update_flags*/) {
    advance_schedules();
    const bool scene_mode = scene_mode_switch();
    update_both_groups(*this, time, scene_mode, kPassSimulate);
    scene_flags &= ~kFullUpdate;
    if (scene_mode && shadow_manager) shadow_manager->update();
    return true;
}

bool Scene::simulate_late(const CurrentTime& time, uint32_t /*update_flags*/) {
    SceneServices& services = scene_services();
    const bool scene_mode = scene_mode_switch();

    update_ambient_sounds();
    update_list(dialog_schedule, time, dialogs, 0, kPassSimulateLate);
    if (scene_mode) update_cameras(time);

    action_zones.main_character_ready = 0;
    const ObjectHandle character_handle = services.main_character();
    if (!character_handle.empty()) {
        GameObject* character = object_from_handle(character_handle);
        if (!character) return false;
        action_zones.main_character_ready = services.main_character_ready(*character) ? 1 : 0;
    }

    update_both_groups(*this, time, scene_mode, kPassSimulateLate);
    update_action_zones();

    DynamicArray<GameObject*> marked;
    collect_marked(
        models, kModelRemove,
        [&](GameObject& model) { return static_cast<uint32_t>(services.model_flags(model)); }, marked);
    for (GameObject* model : marked) remove_model(model);
    marked.free();
    collect_marked(
        particles, kParticleRemove, [&](GameObject& particle) { return services.particle_flags(particle); },
        marked);
    for (GameObject* particle : marked) remove_particle(particle);

    // A sound that refuses its deletion (it is inside its own handler) is left
    // alone for the rest of the pass, so the rescans end.
    DynamicArray<ObjectHandle> refused;
    for (int32_t row = 0; row < kSoundGroupCount; ++row) {
        DynamicArray<ObjectHandle>& sounds = sound_rows[row];
        for (int32_t i = 0; i < sounds.count(); ++i) {
            GameObject* sound = object_from_handle(sounds[i]);
            if (!sound || (services.sound_flags(*sound) & kSoundDelete) == 0) continue;
            if (contains(refused, sounds[i])) continue;
            if (delete_sound_at(row, i, sound->get_name())) {
                i = -1;
            } else {
                refused.append(sounds[i]);
            }
        }
    }
    return true;
}

bool Scene::update_frame(const CurrentTime& time, uint32_t /*update_flags*/) {
    const bool scene_mode = scene_mode_switch();
    SceneServices& services = scene_services();
    if (scene_mode && teleport_points && !services.dialog_running())
        services.update_teleport_points(*teleport_points, time);
    // A hidden sky still gives the scene its fog and post-processing values.
    scene_sky_->update(time);
    update_both_groups(*this, time, scene_mode, kPassUpdateFrame);
    if (scene_mode) {
        if (GameObject* physics = object_from_handle(physics_scene_handle))
            if (!physics->simulate_late(time, 0)) return false;
    }
    return true;
}

bool Scene::prepare_render(const CurrentTime& time, uint32_t /*update_flags*/) {
    const bool scene_mode = scene_mode_switch();

    // The shadow light is held as a pointer: it counts only while it is
    // still one of the scene's lights.
    if (shadow_light && !is_listed(lights, shadow_light)) {
        shadow_light = nullptr;
        if (shadow_manager) shadow_manager->set_light(nullptr);
    }
    if (!shadow_light || !light_active_at_time_of_day(*shadow_light)) {
        for (ObjectHandle handle : lights) {
            GameObject* light = object_from_handle(handle);
            if (!light || !casts_shadow(*light)) continue;
            if (!light_active_at_time_of_day(*light)) continue;
            shadow_light = light;
            if (shadow_manager) shadow_manager->set_light(as_light(light));
            break;
        }
    }

    bool result = true;
    if (scene_mode && (scene_flags & kLightSetRefresh) != 0 && !update_lightset()) result = false;

    update_both_groups(*this, time, scene_mode, kPassPrepareRender);

    drop_finished_fade_groups();

    if ((scene_flags & kParticleRestart) != 0) {
        mark_particles_restart();
        scene_flags &= ~kParticleRestart;
    }

    refresh_grid_blocking();
    return result;
}

void Scene::drop_finished_fade_groups() {
    for (int32_t i = 0; i < fade_groups.count();) {
        if ((fade_groups[i].state & FadeGroup::kEnded) != 0) {
            fade_groups[i].entries.free();
            fade_groups.remove_ordered(i);
        } else {
            ++i;
        }
    }
}

bool Scene::update_timers(const CurrentTime& time) {
    CurrentTime step = time;
    if (!table_switch(kSceneTimerSwitch, scene_services().camera_mode())) step.game.delta = 0.0;
    if (timers) timers->update(step);
    return true;
}

void Scene::refresh_grid_blocking() {
    const double now = game_time_now();
    if (blocking_time < 0.0) blocking_time = now;
    if (now - blocking_time < scene_settings().general.grid_update_period) return;
    blocking_time = now;

    SceneServices& services = scene_services();
    void* grid = get_grid_data();
    if (!grid || !services.grid_blockable(grid)) return;

    blocked_current.free();
    const bool had_extra = !blocked_extra.empty();
    blocked_extra.free();
    if (GameObject* physics = object_from_handle(physics_scene_handle))
        services.rasterize_physics(*physics, grid, blocked_current, had_extra ? &blocked_extra : nullptr);
    if (blocked_current.empty() && blocked_previous.empty()) return;

    DynamicArray<uint32_t> freed;
    for (uint32_t cell : blocked_previous)
        if (!contains(blocked_current, cell)) freed.append(cell);
    blocked_previous.free();
    for (uint32_t cell : blocked_current) blocked_previous.append(cell);

    services.set_cells_blocked(grid, freed, false);
    services.set_cells_blocked(grid, blocked_previous, true);
    blocked_current.free();
}
