/*
 * Merges the bounds of the scene's models into one box, passing over handles that do not resolve
 * and models for which the services give no bounds.
 */
#include <algorithm>

#include "core/foundation/object_repository.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"

void Scene::get_models_bounds(Vector3& min, Vector3& max) {
    // With no model counted the box comes back inverted, min above max.
    min = {10000, 10000, 10000};
    max = {-10000, -10000, -10000};
    SceneServices& services = scene_services();
    for (ObjectHandle handle : models) {
        GameObject* object = object_from_handle(handle);
        Vector3 low;
        Vector3 high;
        if (!object || !services.model_bounds(*object, low, high)) continue;
        min = {std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = {std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
    }
}
