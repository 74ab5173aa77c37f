/*
 * Creates, releases and rasterizes the physics models of a PhysicsScene. Both create methods fetch
 * a shared data item by name, make a model from it, see that the item's header is loaded and its
 * data allocated, then initialize the model. models_ keeps handle values rather than pointers, so
 * rasterize_into_grid resolves each one and skips those that do not lead to a physics model. A
 * scene that already has kRegistered set pushes a new model at once.
 */
#include <cstring>

#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/resource_families.h"
#include "core/model/model.h"
#include "core/physics/physics_model.h"
#include "core/physics/physics_model_data.h"
#include "core/physics/physics_scene.h"
#include "core/scene/scene_settings.h"

namespace {

// The item of that name, made when the package database has its ".fh4";
// none (silently) otherwise.
X4PhysicsModelData* physics_model_item(const char* name) {
    PhysicsModelDataManager* models = PhysicsModelDataManager::instance();
    if (!models || !name) return nullptr;
    if (X4PhysicsModelData* found = models->find(name)) return found;
    const X4ResourceDescriptor& family = resource_family(kFamilyPhysicsModel).descriptor;
    FileResources* resources = FileResources::instance();
    // Tested before find_or_create, so a name without a packaged header leaves no new item behind
    // in the manager.
    if (!resources || !resources->database().find(family.header_extension, name, family.package_mask))
        return nullptr;
    return models->find_or_create(name);
}

// Header first: the data step needs it.
bool allocate_data(X4PhysicsModelData& item) {
    // Models of the same name share one item, so a second one finds the data already there.
    if (item.entry.has(kResourceAllocated)) return true;
    if (!item.entry.has(kResourceHeaderLoaded) && !item.load_header()) return false;
    return item.allocate();
}

}  // namespace

PhysicsModel* PhysicsScene::create_model(const char* name) {
    X4PhysicsModelData* item = physics_model_item(name);
    if (!item) return nullptr;
    PhysicsModel* made = item->create_model_in(*this, nullptr);
    if (!made) {
        log_error("Cannot create physics model [%s] in physics scene [%s]", name, get_name());
        return nullptr;
    }
    if (!allocate_data(*item)) {
        // From here on each failure deletes the model itself, since it is not yet listed in
        // models_.
        delete made;
        log_error("Cannot allocate physics model data [%s] in physics scene [%s]", name, get_name());
        return nullptr;
    }
    if (!made->initialize(Vector3{1.0f, 1.0f, 1.0f}, false)) {
        delete made;
        log_error("Cannot initialize physics model [%s] in physics scene [%s]", name, get_name());
        return nullptr;
    }
    models_.append(ObjectHandle(made).value);
    if (flags & kRegistered) made->push();
    return made;
}

// Unlike create_model, it allocates the data before making the model, so a failed allocation has
// nothing to delete.
PhysicsModel* PhysicsScene::create_model_for(const char* name, GameObject& model) {
    X4PhysicsModelData* item = physics_model_item(name);
    if (!item) return nullptr;
    if (!allocate_data(*item)) {
        log_error("Cannot allocate physics model [%s] data in physics scene [%s]", name, get_name());
        return nullptr;
    }
    PhysicsModel* made = item->create_model_in(*this, &model);
    if (!made) {
        log_error("Cannot create physics model [%s] in physics scene [%s]", name, get_name());
        return nullptr;
    }
    Vector3 scale{1.0f, 1.0f, 1.0f};
    // The type test makes the cast valid. A Model with scale (2, 2, 2) initializes with those
    // factors, any other object with (1, 1, 1).
    if (model.get_type() == kObjectModel) scale = static_cast<Model&>(model).scale;
    if (!made->initialize(scale, false)) {
        delete made;
        log_error("Cannot initialize physics model [%s] in physics scene [%s]", name, get_name());
        return nullptr;
    }
    models_.append(ObjectHandle(made).value);
    if (flags & kRegistered) made->push();
    return made;
}

bool PhysicsScene::release_model(PhysicsModel* model) {
    if (!model) return false;
    const uint32_t handle = ObjectHandle(model).value;
    int32_t found = -1;
    for (int32_t i = 0; i < models_.count() && found < 0; ++i) {
        // Only the index bits are compared; the other bits of the two handles may differ. The
        // first match ends the loop.
        if ((models_[i] & ObjectHandle::kIndexMask) == (handle & ObjectHandle::kIndexMask)) found = i;
    }
    if (found < 0)
        return log_error("Can't find physics model object [%s] in physics scene [%s]", model->get_name(),
                         get_name());
    // The handle leaves models_ before the object is deleted, so the list keeps no entry for a
    // dead model. A model still pushed is popped before its release.
    models_.remove_at(found);
    if (model->pushed()) model->pop();
    model->release();
    delete model;
    return true;
}

GameObject* PhysicsScene::parent_scene() const {
    if (owner_.empty()) return nullptr;
    GameObject* scene = object_from_handle(owner_);
    return scene && scene->get_type() == kObjectScene ? scene : nullptr;
}

bool PhysicsScene::rasterize_into_grid(const PhysicsGridCells& grid, DynamicArray<uint32_t>& blocked,
                                       DynamicArray<uint32_t>* touched) {
    const float height = scene_settings().general.render_grid_validate_height;
    bool result = true;
    for (uint32_t handle : models_) {
        GameObject* object = object_from_handle(ObjectHandle(handle));
        if (!object || object->get_type() != kObjectPhysicsModel) continue;
        // One failing model turns the result false but the others are still rasterized; an empty
        // scene gives true.
        if (!static_cast<PhysicsModel*>(object)->rasterize_into_grid(blocked, grid, height, touched))
            result = false;
    }
    return result;
}
