/*
 * Connects models and particles to the visible sets of the scene they stand in. An adapter tells
 * the visible sets how many parts an object has, which box bounds each part and where the object
 * keeps its record index. The free functions below then register, refresh, unregister and query an
 * object through its scene's visibility. The index stored in the object ties both sides together,
 * and a negative one means there is no record. The adapter has to be installed before anything
 * registers.
 */
#include "core/model/model_pvs.h"

#include <vector>

#include "core/model/model.h"
#include "core/model/model_animation.h"
#include "core/model/model_element.h"
#include "core/model/particle.h"
#include "core/scene/pvs_system.h"
#include "core/scene/scene.h"

namespace {

class ModelPvsParts : public PvsObjectParts {
public:
    int32_t* pvs_index(GameObject& object) override {
        // The address is handed out rather than the value, so the caller can write the index into
        // the object as well as read it.
        if (Model* model = as_model(object)) return &model->pvs_index;
        if (Particle* particle = as_particle(object)) return &particle->pvs_index;
        return nullptr;
    }

    int32_t part_count(GameObject& object) override {
        if (Model* model = as_model(object)) return model->elements.count();
        if (Particle* particle = as_particle(object)) return static_cast<int32_t>(particle->emitters.size());
        // Keeps an object of another kind apart from a model or particle that merely has no parts,
        // which answers 0.
        return -1;
    }

    const Intersection* part_bound(GameObject& object, int32_t part) override {
        if (Particle* particle = as_particle(object)) {
            if (part < 0 || part >= static_cast<int32_t>(particle->emitters.size())) return nullptr;
            return &particle->emitters[static_cast<size_t>(part)]->box;
        }
        Model* model = as_model(object);
        if (!model || part < 0 || part >= model->elements.count()) return nullptr;
        const ModelElement& element = model->elements[part];
        // The box is that of the level of detail in use at the moment of the call, so a later
        // change of level is not seen until the part's bound is asked for again.
        const int32_t lod = element.current_lod;
        if (lod < 0 || lod >= ModelElement::kLodCount) return nullptr;
        return &element.lods[lod].box;
    }

    bool is_playing(GameObject& object) override {
        Model* model = as_model(object);
        return model && model->animator && model->animator->is_playing();
    }

private:
    static Model* as_model(GameObject& object) {
        // The type tag is tested first, so the cast runs only for objects that claim to be models,
        // and a wrong claim still ends as null.
        return object.get_type() == kObjectModel ? dynamic_cast<Model*>(&object) : nullptr;
    }
    static Particle* as_particle(GameObject& object) {
        return object.get_type() == kObjectParticle ? dynamic_cast<Particle*>(&object) : nullptr;
    }
};

}  // namespace

void install_model_pvs_parts() {
    // Static, so the installed pointer stays valid after the return, and a repeated call installs
    // the same object again.
    static ModelPvsParts parts;
    PvsObjectParts::set_instance(&parts);
}

bool register_model_pvs(Model& model) {
    if (!model.scene || !PvsObjectParts::instance()) return false;
    return model.scene->visibility.register_object(model);
}

void unregister_model_pvs(Model& model) {
    if (!model.scene || model.pvs_index < 0 || !PvsObjectParts::instance()) return;
    model.scene->visibility.unregister_object(model);
}

bool refresh_model_pvs(Model& model, bool camera_test) {
    if (!model.scene || model.pvs_index < 0) return false;
    return model.scene->visibility.refresh_object(model.pvs_index, camera_test);
}

const PvsPart* model_pvs_part(const Model& model, int32_t element) {
    if (!model.scene || model.pvs_index < 0 || element < 0) return nullptr;
    // Before any camera walked the scene there are no verdicts yet.
    if (!model.scene->visibility.camera_walk) return nullptr;
    const PvsObject* record = model.scene->visibility.object_record(model.pvs_index);
    if (!record || element >= static_cast<int32_t>(record->parts.size())) return nullptr;
    return &record->parts[static_cast<size_t>(element)];
}

int32_t model_pvs_first_area(const Model& model, int32_t element) {
    if (!model.scene || model.pvs_index < 0 || element < 0) return -1;
    const PvsObject* record = model.scene->visibility.object_record(model.pvs_index);
    if (!record || element >= static_cast<int32_t>(record->parts.size())) return -1;
    const std::vector<int32_t>& areas = record->parts[static_cast<size_t>(element)].areas;
    // An element may lie in several areas; only the first in the record's order is reported.
    return areas.empty() ? -1 : areas.front();
}

namespace {

Scene* particle_scene(const Particle& particle) {
    // Null both for a particle without a scene and for one whose scene is of another type; the
    // callers treat the two alike.
    return dynamic_cast<Scene*>(particle.scene());
}

}  // namespace

bool register_particle_pvs(Particle& particle) {
    Scene* scene = particle_scene(particle);
    if (!scene || !PvsObjectParts::instance()) return false;
    return scene->visibility.register_object(particle);
}

void unregister_particle_pvs(Particle& particle) {
    Scene* scene = particle_scene(particle);
    if (!scene || particle.pvs_index < 0 || !PvsObjectParts::instance()) return;
    scene->visibility.unregister_object(particle);
}

bool refresh_particle_pvs(Particle& particle) {
    Scene* scene = particle_scene(particle);
    if (!scene || particle.pvs_index < 0) return false;
    // A particle's refresh never asks for the camera test, while a model's caller chooses it.
    return scene->visibility.refresh_object(particle.pvs_index, false);
}

const PvsPart* particle_pvs_part(const Particle& particle, int32_t layer) {
    Scene* scene = particle_scene(particle);
    if (!scene || particle.pvs_index < 0 || layer < 0) return nullptr;
    if (!scene->visibility.camera_walk) return nullptr;
    const PvsObject* record = scene->visibility.object_record(particle.pvs_index);
    if (!record || layer >= static_cast<int32_t>(record->parts.size())) return nullptr;
    return &record->parts[static_cast<size_t>(layer)];
}
