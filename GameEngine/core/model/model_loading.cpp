/*
 * Rebuilds a model from its resource name and parent scene handle, through a factory that must be
 * registered before object loading can reach it.
 */
#include "core/model/model_loading.h"

#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/scene.h"

namespace {

GameObject* load_model(const char* name, ObjectHandle scene_handle, int32_t /*subtype*/) {
    GameObject* parent = object_from_handle(scene_handle);
    // A null parent also casts to null, so an unresolved handle and a non-scene object fail alike.
    Scene* scene = dynamic_cast<Scene*>(parent);
    if (!scene) {
        log_error("Can't find parent scene for model [%s]", name);
        return nullptr;
    }
    RenderCore* render = RenderCore::instance();
    // A missing render core, resource or model all end in the one error below and a null return.
    X4ModelData* data = render ? render->model_data().find_or_create(name) : nullptr;
    Model* model = data ? create_model(*data, *scene, name, true) : nullptr;
    if (!model) log_error("Can't create model [%s] for loading", name);
    return model;
}

}  // namespace

void register_model_loading_factory() {
    if (!object_factory(kObjectModel)) register_object_factory(kObjectModel, &load_model);
}
