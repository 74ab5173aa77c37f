/*
 * Remakes lights during a load: the registered factory turns the scene handle into a scene, gets
 * the entry for the resource name from the render core, and creates a light on it with no light
 * name.
 */
#include "core/scene/light_loading.h"

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"

namespace {

GameObject* load_light(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    GameObject* parent = object_from_handle(scene_handle);
    // A null parent and a parent of another class both give null here, so both end in the error
    // below.
    Scene* scene = dynamic_cast<Scene*>(parent);
    if (!scene) {
        log_error("Can't find parent scene for light [%s]", name);
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    X4LightData* entry = render ? render->light_data().find_or_create(name) : nullptr;
    Light* light = Light::create(entry, scene, name, true);
    if (!light) log_error("Can't create light [%s] for loading", name);
    return light;
}

}  // namespace

void register_light_loading_factory() {
    if (!object_factory(kObjectLight)) register_object_factory(kObjectLight, &load_light);
}
