#include "core/scene/scene_context.h"

#include <memory>

#include "core/foundation/logger.h"
#include "core/render/device/gpu_device_mode.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/scene_sky.h"

namespace {

bool registry_locked(const X4SceneDataInstance& record) {
    const RenderObjectRegistry* registry = record.link.registry();
    return registry && registry->locked();
}

// The device draws without shaders: the rain is not drawn then.
bool fixed_function_mode() {
    const RenderDevice* device = RenderDevice::instance();
    return device && device->device() && is_fixed_function_device(*device->device());
}

DrawEntry scene_entry(RenderObjectLink* link, SceneContext::EntryKind kind) {
    return DrawEntry{link, 0, kind, 0, 0.0f, 0, 0};
}

}  // namespace

SceneContext::SceneContext(RenderObjectLink& link, X4SceneDataInstance& record)
    : link_(&link), record_(&record) {}

SceneContext* SceneContext::of(X4SceneDataInstance& record) {
    ObjectContext* context = record.link.context();
    if (!context || context->type() != kSceneContext) return nullptr;
    return static_cast<SceneContext*>(context);
}

bool SceneContext::push_scene(X4SceneDataInstance& record, Scene& scene) {
    if (registry_locked(record)) {
        return log_error("Can't push scene [%s] (%s): render context locked", scene.get_name(),
                         record.name());
    }
    // The reference list refuses a scene on stack, an invalid record and a
    // second registration, and marks the scene on stack once it is listed.
    if (!record.push(scene)) return false;

    SceneContext* context = of(record);
    if (!context) {
        record.link.set_name(record.name());
        auto made = std::make_unique<SceneContext>(record.link, record);
        context = made.get();
        std::unique_ptr<ObjectContext> owned = std::move(made);
        if (!record.link.create(owned)) {
            record.pop(scene);
            return false;
        }
    }
    // An unlisted scene would be drawn by nobody and its pop would fail:
    // undo the registration instead.
    if (!context->add_instance(scene)) {
        record.pop(scene);
        if (context->instances_.count() == 0) record.link.release();
        return log_error("Can't push scene [%s] (%s): render context full", scene.get_name(), record.name());
    }
    return true;
}

bool SceneContext::pop_scene(X4SceneDataInstance& record, Scene& scene) {
    if (registry_locked(record)) {
        return log_error("Can't pop scene [%s] (%s): render context locked", scene.get_name(), record.name());
    }
    // Refuses a scene not on stack; takes it off stack otherwise.
    if (!record.pop(scene)) return false;

    SceneContext* context = of(record);
    if (!context) return true;
    DynamicArray<Scene*>& instances = context->instances_;
    for (int32_t i = 0; i < instances.count(); ++i) {
        if (instances[i] != &scene) continue;
        instances.remove_at(i);
        break;
    }
    if (instances.count() == 0) record.link.release();
    return true;
}

void SceneContext::update(const Matrix4x3& /*camera_pose*/) {
    if (instances_.count() == 0) return;
    RenderObjectRegistry* registry = link_->registry();
    if (!registry) return;
    registry->post(kSkyList, kSkyKey, scene_entry(link_, kSkyEntry));

    const RainState* rain = instances_[0]->rain;
    if (!rain || fixed_function_mode() || rain->draw_key < 0) return;
    registry->post(kRainList, rain->draw_key, scene_entry(link_, kRainEntry));
}

int32_t SceneContext::draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) {
    for (; index >= 0 && index < entries.count() && entries[index].link == link_; index += step) {
        const DrawEntry& entry = entries[index];
        if (entry.instance < 0 || entry.instance >= instances_.count()) continue;
        Scene& scene = *instances_[entry.instance];
        if (entry.pass == kSkyEntry) {
            // The sky switched off stays in the list but is not drawn.
            if (scene.sky().visible()) scene.sky().draw();
        } else if (entry.pass == kRainEntry) {
            if (scene.rain) scene.rain->update();
        }
    }
    return index;
}

bool SceneContext::target_pass(float /*a*/, float /*b*/, float /*c*/) {
    return true;
}
