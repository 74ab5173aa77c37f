/*
 * Runs the separate physics scene that screen items live in and reports its trigger contacts to
 * the item list. An update steps the scene, waits for the results and only then raises the events,
 * which the SDK callback had merely queued. The engine holds the scene pointer and may swap it,
 * for instance when a saved game is loaded, so scene() compares it with the own copy and repairs
 * the state before use. Surfaces are kept in a list whose positions equal the scene's material
 * indices, and loading takes care to preserve that.
 */
#include "core/stillframe/still_frame_physics_scene.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/stillframe/overlay_owner.h"
#include "core/stillframe/stillframe_settings.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

namespace phys = platform::phys;

namespace {

constexpr float kMaxFriction = 100.0f;

// The lower-cased name as the surface list keeps it.
Name128 surface_name(const char* name) {
    std::string lowered = to_lower_ascii(name ? name : "");
    return Name128(lowered);
}

// The value starts at 0 and is then held within 0..high by clamp_setting, which also gets the
// section and key names.
float ini_float(IniCategory& category, const char* key, float high) {
    float value = 0.0f;
    category.get_variable(key, false).get_float(value, 0.0f);
    clamp_setting(category.name(), key, value, 0.0f, high);
    return value;
}

}  // namespace

void SFReportsTrigger::on_trigger(phys::Shape& trigger_shape, phys::Shape& other_shape, uint32_t status) {
    // Each body's actor carries its item's name.
    const char* trigger = trigger_shape.get_actor().get_name();
    const char* other = other_shape.get_actor().get_name();
    // The contact is queued because the callback runs while the SDK delivers its results, when
    // handlers must not touch actors. A status with both bits queues the enter first.
    if (status & phys::NX_TRIGGER_ON_ENTER) reports_.push_back({true, trigger, other});
    if (status & phys::NX_TRIGGER_ON_LEAVE) reports_.push_back({false, trigger, other});
}

std::vector<SFReportsTrigger::Report> SFReportsTrigger::take() {
    std::vector<Report> taken;
    // The swap leaves the queue empty, so contacts reported later form a new batch. Callers also
    // use this to discard what is pending.
    taken.swap(reports_);
    return taken;
}

StillFramePhysicsScene::~StillFramePhysicsScene() {
    PhysicsEngine* engine = PhysicsEngine::instance();
    // The scene is not released here, only logged; release() is the call that removes it.
    if (scene_ && engine && engine->still_frame_scene() == scene_) log_error("Remove SF physics scene");
}

StillFramePhysicsScene* still_frame_physics() {
    // The cast gives null when there is no overlay or it is of another type, so callers have to
    // check the result.
    auto* owner = dynamic_cast<OverlayOwner*>(RenderOverlay::instance());
    return owner ? &owner->physics : nullptr;
}

phys::Sdk* StillFramePhysicsScene::sdk() {
    PhysicsEngine* engine = PhysicsEngine::instance();
    if (!engine) {
        log_error(" Physics SDK not INITIALIZIZED");
        return nullptr;
    }
    return engine->get_sdk();
}

// Three cases are told apart. A scene without this object's report came from elsewhere and is
// adopted. If the engine holds none, or another one with this report, the remembered state belongs
// to a scene that is gone and is dropped. Otherwise nothing has changed.
phys::Scene* StillFramePhysicsScene::scene() {
    PhysicsEngine* engine = PhysicsEngine::instance();
    phys::Scene* held = engine ? engine->still_frame_scene() : nullptr;
    // Only a scene this object made or took carries its report.
    if (held && held->get_user_trigger_report() != &report_) {
        adopt(*held);
    } else if (held != scene_) {
        forget_actors();
        scene_ = held;
        flags = 0;
        accumulated_time_ = 0.0;
        surfaces_.clear();
    }
    return scene_;
}

void StillFramePhysicsScene::adopt(phys::Scene& restored) {
    // The item pointers are cleared first, as they refer to the actors of the previous scene.
    forget_actors();
    // Items are not saved, so no item owns an actor of a loaded scene.
    while (restored.get_nb_actors() > 0) restored.release_actor(*restored.get_actors()[0]);
    // From now on scene() recognises this scene as its own and does not adopt it again.
    restored.set_user_trigger_report(&report_);
    restored.set_timing(kStep, kMaxSubSteps, phys::NX_TIMESTEP_FIXED);
    scene_ = &restored;
    flags = 0;
    accumulated_time_ = 0.0;
    // Contacts still queued come from the previous scene and are thrown away.
    report_.take();
    surfaces_.clear();
    load_surfaces();
}

// The pointers are only cleared, not released, because the actors go with their scene. The bodies
// keep their settings, count as disabled, and get a new actor from enable(true).
void StillFramePhysicsScene::forget_actors() {
    if (!frames_) return;
    for (int32_t i = 0; i < frames_->count(); ++i) {
        StillFrameScriptDataItem* item = frames_->item(i);
        if (item->physics.body) item->physics.body->actor = nullptr;
    }
}

bool StillFramePhysicsScene::create() {
    if (scene()) return true;
    phys::Sdk* physics = sdk();
    if (!physics) return log_error("Can't create SF physics scene: PhysiX SDK NOT created");
    physics->set_parameter(phys::NX_CONTINUOUS_CD, 1.0f);
    const float* gravity = stillframe_settings().stillframe.default_sf_gravitation;
    phys::SceneDesc desc;
    desc.gravity = {gravity[0], gravity[1], gravity[2]};
    // Besides receiving the contacts, this pointer is the mark by which scene() knows its own
    // scene.
    desc.user_trigger_report = &report_;
    desc.max_timestep = kStep;
    desc.max_iter = kMaxSubSteps;
    desc.time_step_method = phys::NX_TIMESTEP_FIXED;
    phys::Scene* made = physics->create_scene(desc);
    if (!made) return log_error("Can't create SF physics scene: Physics SDK ERROR");
    // User data 0 marks the still-frame scene in a saved game.
    made->set_user_data(0);
    // Without this the next scene() would find no scene in the engine and drop the new one.
    PhysicsEngine::instance()->set_still_frame_scene(made);
    scene_ = made;
    flags = 0;
    accumulated_time_ = 0.0;
    // The result is not checked: without a readable file the scene still stands, with "default" as
    // its only surface.
    load_surfaces();
    return true;
}

bool StillFramePhysicsScene::load_surfaces() {
    phys::Scene* live = scene_;
    if (!live) {
        surfaces_.clear();
        return false;
    }
    // Index 0 is the material each scene has from the start, so "default" takes the first position
    // and the sections of the file follow.
    if (surfaces_.empty()) surfaces_.push_back(Name128("default"));
    GamePaths* paths = GamePaths::instance();
    const char* path = paths ? paths->get(GamePaths::kSfSurfaceIni) : "";
    IniFile ini;
    if (ini.read(path, false) < 0) return log_error("Can't read SF surfaces INI file [%s]", path);

    // The section of each list entry, by position.
    std::vector<int32_t> sections(surfaces_.size(), -1);
    for (int32_t i = 0; i < ini.category_count(); ++i) {
        const Name128 name = surface_name(ini.category(i).name());
        const int32_t found = find_surface(name.c_str());
        if (found >= 0) {
            // The first section of a name wins. With [default], [Ice] and [ice], "default" gets
            // section 0, "ice" is added at position 1 with section 1, and the third is passed
            // over.
            if (sections[static_cast<size_t>(found)] < 0) sections[static_cast<size_t>(found)] = i;
            continue;
        }
        const auto position = static_cast<uint16_t>(surfaces_.size());
        // A loaded scene brings its materials along: the position's own is kept.
        if (!live->get_material_from_index(position)) {
            phys::Material* material = live->create_material(phys::MaterialDesc());
            if (!material) continue;
            // Actors refer to a surface by its position in the list, so a material with another
            // index would give them the wrong friction; it is released and the surface left out.
            if (material->get_material_index() != position) {
                log_error("SF surface [%s] got material %u, not %u", name.c_str(),
                          static_cast<uint32_t>(material->get_material_index()),
                          static_cast<uint32_t>(position));
                live->release_material(*material);
                continue;
            }
        }
        surfaces_.push_back(name);
        sections.push_back(i);
    }

    for (size_t i = 0; i < surfaces_.size(); ++i) {
        phys::Material* material = live->get_material_from_index(static_cast<uint16_t>(i));
        if (!material) continue;
        float dynamic_friction = 0.0f;
        float static_friction = 0.0f;
        float restitution = 0.0f;
        // A surface without a section gets 0 for all three values.
        if (sections[i] >= 0) {
            IniCategory& category = ini.category(sections[i]);
            dynamic_friction = ini_float(category, "dynamicFriction", kMaxFriction);
            static_friction = ini_float(category, "staticFriction", kMaxFriction);
            restitution = ini_float(category, "restitution", 1.0f);
        }
        phys::MaterialDesc desc;
        // The current values are read first, so the fields that are not set here stay as they are.
        material->save_to_desc(desc);
        desc.dynamic_friction = dynamic_friction;
        desc.static_friction = static_friction;
        desc.restitution = restitution;
        material->load_from_desc(desc);
        log_system("Load SF surface [%s] (%f,%f,%f)", surfaces_[i].c_str(), dynamic_friction, static_friction,
                   restitution);
    }
    return true;
}

int32_t StillFramePhysicsScene::find_surface(const char* name) const {
    const Name128 wanted = surface_name(name);
    for (size_t i = 0; i < surfaces_.size(); ++i) {
        if (surfaces_[i] == wanted) return static_cast<int32_t>(i);
    }
    // enable casts this to 16 bits, which makes it 65535.
    return -1;
}

void StillFramePhysicsScene::set_gravity(const phys::Vec3& gravity) {
    phys::Scene* live = scene();
    if (!live) return;
    live->set_gravity(gravity);
    phys::Actor** actors = live->get_actors();
    // Sleeping bodies would not react to the new gravity until something else woke them.
    for (uint32_t i = 0; i < live->get_nb_actors(); ++i) actors[i]->wake_up(kWakeCounter);
}

void StillFramePhysicsScene::simulate(const CurrentTime& time) {
    phys::Scene* live = scene();
    if (!live) return;
    accumulated_time_ += time.game.delta;
    if (flags & kStepping) return;
    // After a long stall the surplus is dropped, so the scene does not try to catch up on all of
    // it.
    accumulated_time_ = std::min(accumulated_time_, kMaxFrameTime);
    // The tolerance keeps a whole number of steps whole despite the step's binary rounding.
    const auto steps = static_cast<int32_t>(accumulated_time_ / kStep + 1e-6);
    // The unused part waits for the next frame: with 2.5 steps gathered, two are run and half a
    // step stays. The tolerance can round up to a step not quite reached, hence the lower limit of
    // 0.
    accumulated_time_ = std::max(0.0, accumulated_time_ - steps * static_cast<double>(kStep));
    if (steps < 1) return;
    // The whole span is passed at once; the scene's fixed timing splits it into steps of kStep.
    live->simulate(static_cast<float>(steps) * kStep);
    live->flush_stream();
    flags |= kStepping;
}

void StillFramePhysicsScene::fetch_results() {
    // The plain pointer is used because scene() could adopt or drop a scene in the middle of a
    // step.
    phys::Scene* live = scene_;
    if (!live || !(flags & kStepping)) return;
    uint32_t error = 0;
    while (!live->fetch_results(phys::NX_RIGID_BODY_FINISHED, true, &error)) {
        if (error != 0) {
            log_error("Failed physics fetch results. Error [%i]", static_cast<int32_t>(error));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag is cleared after an error too, otherwise simulate would never start another step.
    flags &= ~kStepping;
}

void StillFramePhysicsScene::raise_reports() {
    // The queue is emptied even without an item list, so old contacts do not pile up.
    const std::vector<SFReportsTrigger::Report> reports = report_.take();
    if (!frames_) return;
    for (const SFReportsTrigger::Report& report : reports)
        frames_->raise_trigger_event(report.enter, report.trigger.c_str(), report.other.c_str());
}

void StillFramePhysicsScene::update(const CurrentTime& time) {
    simulate(time);
    fetch_results();
    // The handlers may delete items and switch bodies: the step is over by now.
    raise_reports();
}

void StillFramePhysicsScene::release() {
    // Going through scene() first means that a scene swapped in by the engine is adopted and then
    // released as well.
    if (scene()) {
        // The items keep no pointer into the scene about to go.
        forget_actors();
        PhysicsEngine::instance()->release_still_frame_scene();
        scene_ = nullptr;
    }
    flags = 0;
    accumulated_time_ = 0.0;
    report_.take();
    surfaces_.clear();
}
