/*
 * Makes and tears down what hangs on a model: its physics model, cloth, lights, particles and
 * shadow registrations. Lights and particles belong to the scene; the model keeps integer handles
 * and resolves them on each use, so a handle that no longer leads to an object of the right type
 * is passed over. The resource data from default_data() says what to make and is matched to the
 * model's own elements by index, so it has to be there before lights, particles or cloth are
 * created. Shadow state is worked out from names, bones and resource flags, then passed to the
 * scene's shadow manager only when it changes.
 */
#include "core/model/model_attachments.h"

#include <cstring>
#include <string>

#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/model/model.h"
#include "core/model/particle.h"
#include "core/model/x4_model.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/shadow_manager.h"
#include "core/scene/x4_light.h"

namespace {

// Bits in the flags of a resource element, not in those of the model's own ModelElement.
constexpr uint32_t kDataCastsShadow = 0x10;
constexpr uint32_t kDataModelReceives = 0x20;
constexpr uint32_t kDataElementReceives = 0x40;

bool begins_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

Light* light_of(int32_t handle) {
    GameObject* object = object_from_handle(ObjectHandle(handle));
    return object && object->get_type() == kObjectLight ? static_cast<Light*>(object) : nullptr;
}

Particle* particle_of(int32_t handle) {
    GameObject* object = object_from_handle(ObjectHandle(handle));
    return object && object->get_type() == kObjectParticle ? static_cast<Particle*>(object) : nullptr;
}

// An attachment's bone, none when it names the resource itself.
const char* attachment_bone(const Name128& bone, const char* resource) {
    return bone.empty() || bone == resource ? nullptr : bone.c_str();
}

}  // namespace

// --- Physics model ---

bool Model::attach_physics() {
    // A true result does not mean a physics model exists: a missing physics scene and a creation
    // that yields 0 both return true with physics_model at 0. Callers have to look at the handle.
    if (physics_model != 0)
        return log_error("Can't attach physics model to object [%s]: release previous model first",
                         get_name());
    PhysicsScene* physics = scene ? scene->physics_scene() : nullptr;
    if (!physics) {
        log_error("Cant attach physics: Physics Scene not defined in object [%s]", get_name());
        return true;
    }
    ModelPhysicsServices* services = ModelPhysicsServices::instance();
    const int32_t made = services ? services->create_model_for(*physics, resource_name(), *this) : 0;
    if (made != 0) {
        // The new physics model takes over the model's hidden state, and its margin bit is
        // mirrored in the model's flags until remove_physics() clears it.
        if (!is_shown()) services->set_visible(made, false);
        if (services->model_flags(made) & ModelPhysicsServices::kMargin) flags |= kPhysicsMargin;
    }
    physics_model = made;
    return true;
}

void Model::remove_physics() {
    ModelPhysicsServices* services = ModelPhysicsServices::instance();
    if (physics_model != 0 && services) {
        // A pushed physics model is popped before it is released.
        if (services->model_flags(physics_model) & ModelPhysicsServices::kPushed)
            services->pop(physics_model);
        if (PhysicsScene* physics = scene ? scene->physics_scene() : nullptr)
            services->release_model(*physics, physics_model);
        else
            log_error("Cant remove physics: Physics Scene not defined in object [%s]", get_name());
    }
    // The flags tied to the physics model go together with the handle; a handle of 0 is what lets
    // attach_physics() run again.
    flags &= ~(kHasSkeleton | kPhysicsController | kPhysicsMargin);
    physics_model = 0;
}

// --- Cloth ---

std::unique_ptr<X4MeshCloth> ModelPhysicsServices::create_cloth_record(X4Mesh& mesh) {
    return mesh.create_cloth_instance();
}

// Cloth exists only on level of detail 0. A second call returns the record already there, logged,
// instead of making another; null means no resource data, an index outside it, or no record made.
X4MeshCloth* Model::create_cloth(ModelElement& element) {
    ElementLod& lod = element.lods[0];
    if (lod.cloth) {
        log_error("Can't create cloth for model [%s]: release first", get_name());
        return lod.cloth;
    }
    X4ModelDefault* model = default_data();
    if (!model || element.index < 0 || element.index >= model->elements.count()) return nullptr;
    X4Mesh& mesh = model->elements[element.index].lods[0];
    ModelPhysicsServices* services = ModelPhysicsServices::instance();
    std::unique_ptr<X4MeshCloth> made =
        services ? services->create_cloth_record(mesh) : mesh.create_cloth_instance();
    if (!made) return nullptr;
    // Registered with its mesh, which leaves it alone (logged) when it is listed already.
    mesh.push_cloth(made.get());
    // The element owns the record from here on and release_cloth() deletes it; the mesh only lists
    // it.
    lod.cloth = made.release();
    return lod.cloth;
}

// Needs the resource data: without it the call returns with the cloth untouched, so release cloth
// before the data goes.
void Model::release_cloth(ModelElement& element) {
    ElementLod& lod = element.lods[0];
    X4ModelDefault* model = default_data();
    if (!lod.cloth || !model) return;
    // Taken off the mesh's list before the delete, or the mesh would keep a pointer to freed
    // memory.
    if (element.index >= 0 && element.index < model->elements.count())
        model->elements[element.index].lods[0].remove_cloth(lod.cloth);
    delete lod.cloth;
    lod.cloth = nullptr;
}

// --- Lights ---

bool Model::create_lights(const Matrix4x3& pose) {
    X4ModelDefault* model = default_data();
    if (!model) return log_error("Can't create model [%s] lights: Allocate model data first", get_name());
    // One slot per resource light, so lights[i] always matches model->lights[i]. A light that is
    // not made leaves its slot unwritten and does not shift the others.
    if (!lights.resize_exact(model->lights.count()))
        return log_error("Can't create model [%s] lights: no room for %i light handles", get_name(),
                         model->lights.count());
    for (int32_t i = 0; i < model->lights.count(); ++i) {
        const X4Light* record = model->lights[i];
        if (!record || !scene) continue;
        Name128 name;
        // A model "lamp" with a record "bulb" names its light "lamp.bulb", which keeps the lights
        // of two models with one resource apart.
        name.format("%s.%s", get_name(), record->name.c_str());
        Name128 resource;
        resource.format("%s.%s", resource_name(), record->name.c_str());
        Light* light = scene->add_light(resource.c_str(), name.c_str(), pose);
        if (!light) continue;
        light->link().set(this, record->bone_matrix, attachment_bone(record->bone, resource_name()));
        lights[i] = ObjectHandle(light).value;
    }
    return true;
}

bool Model::release_lights() {
    for (int32_t handle : lights)
        if (Light* light = light_of(handle); light && scene) scene->delete_light(light);
    lights.free();
    return true;
}

void Model::set_lights_active(bool on) {
    for (int32_t handle : lights) {
        Light* light = light_of(handle);
        if (!light) continue;
        light->flags = on ? light->flags | Light::kEnabled : light->flags & ~Light::kEnabled;
    }
}

bool Model::collect_element_lights() {
    if (!scene) return false;
    for (ModelElement& element : elements) {
        // The level of detail is used as an index below, so one outside 0 to kLodCount - 1 skips
        // the element. Skipped elements keep the lights they had.
        const int32_t lod = element.current_lod;
        if (!(element.flags & ModelElement::kLit) || lod < 0 || lod >= ModelElement::kLodCount) continue;
        scene->collect_object_lights(element.lights, element.lods[lod].box, element.light_set);
    }
    return true;
}

// --- Particles ---

bool Model::create_particles(const Matrix4x3& pose) {
    X4ModelDefault* model = default_data();
    if (!model) return log_error("Can't create model [%s] particles: Allocate model data first", get_name());
    // Only the handles are dropped, not the particles. Those still in the scene are found by name
    // in create_particle() and listed again.
    particles.free();
    for (const X4ModelParticle& record : model->particles) {
        int32_t handle = 0;
        create_particle(record, pose, handle);
    }
    return true;
}

// Finds the particle by its full name before making one. A found particle is listed as it is: its
// size, link and pause state are not set again.
bool Model::create_particle(const X4ModelParticle& record, const Matrix4x3& pose, int32_t& out) {
    out = 0;
    if (!scene) return false;
    Name128 name;
    name.format("%s.%s", get_name(), record.name.c_str());
    Particle* particle = scene->find_particle(name.c_str());
    if (!particle) {
        // Scaled per axis: a model scale of (2, 1, 1) and a record size of (3, 4, 5) give (6, 4,
        // 5).
        const Vector3 size = {scale.x * record.size.x, scale.y * record.size.y, scale.z * record.size.z};
        particle = scene->create_particle(record.particle.c_str(), name.c_str(), size, pose);
        if (!particle) return false;
        particle->link().set(this, record.local, attachment_bone(record.bone, resource_name()));
        // Tests the record's own name, without the model's prefix. Particles not named "bg_" start
        // paused.
        if (!begins_with(record.name.c_str(), "bg_")) particle->set_paused(true, false);
    }
    out = ObjectHandle(particle).value;
    // Keeps each handle in the list once, which lets remove_particle() stop at the first match.
    for (int32_t handle : particles)
        if (handle == out) return true;
    particles.append(out);
    return true;
}

// Takes the record's name without the model's prefix. Having nothing to remove counts as success.
bool Model::remove_particle(const char* name) {
    if (!scene || !name) return true;
    Name128 full;
    full.format("%s.%s", get_name(), name);
    Particle* particle = scene->find_particle(full.c_str());
    if (!particle) return true;
    const int32_t handle = ObjectHandle(particle).value;
    for (int32_t i = 0; i < particles.count(); ++i) {
        if (particles[i] == handle) {
            particles.remove_at(i);
            break;
        }
    }
    scene->remove_particle(particle);
    return true;
}

bool Model::release_particles() {
    for (int32_t handle : particles)
        if (Particle* particle = particle_of(handle); particle && scene) scene->remove_particle(particle);
    particles.free();
    return true;
}

// --- Shadows ---

void Model::update_shadow_receiver() {
    // The model's name overrides the resource: every element receives, whatever the data flags
    // say.
    if (begins_with(get_name(), "shadow_")) {
        for (ModelElement& element : elements) element.flags |= ModelElement::kShadowReceiver;
        set_shadow_receiver(true);
        return;
    }
    X4ModelDefault* model = default_data();
    if (!model) return;
    bool receive = false;
    bool whole_model = false;
    for (int32_t i = 0; i < elements.count() && i < model->elements.count(); ++i) {
        // One element's flags can speak for itself or for the whole model. With flags 0x40, 0x20
        // and 0 on three elements, the loop marks only the first; whole_model then marks all
        // three.
        const uint32_t data_flags = model->elements[i].flags;
        if (data_flags & kDataElementReceives) {
            flags |= kHasReceiverElement;
            elements[i].flags |= ModelElement::kShadowReceiver;
            receive = true;
        }
        if (data_flags & kDataModelReceives) {
            whole_model = true;
            receive = true;
        }
    }
    // Done after the loop because the flag may sit on a later element than those already passed.
    if (whole_model)
        for (ModelElement& element : elements) element.flags |= ModelElement::kShadowReceiver;
    set_shadow_receiver(receive);
}

void Model::update_shadow_caster() {
    // A model with either bone casts with all its elements, and neither resource flags nor element
    // names are consulted.
    if (find_bone("bip01") >= 0 || find_bone("body") >= 0) {
        for (ModelElement& element : elements) element.shadow_caster = 1;
        set_shadow_caster(true);
        return;
    }
    X4ModelDefault* model = default_data();
    bool casts = false;
    for (int32_t i = 0; i < elements.count(); ++i) {
        const bool data_casts =
            model && i < model->elements.count() && (model->elements[i].flags & kDataCastsShadow) != 0;
        const bool element_casts = data_casts || begins_with(elements[i].get_name(), "castshadow_");
        // Written both ways, so a repeated call also clears an element that no longer casts.
        // Without resource data the element names alone decide.
        elements[i].shadow_caster = element_casts ? 1 : 0;
        casts = casts || element_casts;
    }
    set_shadow_caster(casts);
}

void Model::set_shadow_caster(bool on) {
    // The flag stands for the registration, so an unchanged state returns here and the manager is
    // not told twice. The flag changes even when there is no manager to tell.
    if (((flags & kShadowCaster) != 0) == on) return;
    flags = on ? flags | kShadowCaster : flags & ~kShadowCaster;
    if (debug_flag(kDebugResourceLog))
        log_message("%s shadows caster [%s] (%s)", on ? "Register" : "Unregister", get_name(),
                    resource_name());
    ShadowManager* shadows = scene ? scene->shadow_manager : nullptr;
    if (!shadows) return;
    const int32_t handle = ObjectHandle(this).value;
    if (on)
        shadows->add_caster(handle);
    else
        shadows->remove_caster(handle);
}

// The same scheme as set_shadow_caster() with its own flag and list; a model can be both caster
// and receiver.
void Model::set_shadow_receiver(bool on) {
    if (((flags & kShadowReceiver) != 0) == on) return;
    flags = on ? flags | kShadowReceiver : flags & ~kShadowReceiver;
    if (debug_flag(kDebugResourceLog))
        log_message("%s shadows receiver [%s] (%s)", on ? "Register" : "Unregister", get_name(),
                    resource_name());
    ShadowManager* shadows = scene ? scene->shadow_manager : nullptr;
    if (!shadows) return;
    const int32_t handle = ObjectHandle(this).value;
    if (on)
        shadows->add_receiver(handle);
    else
        shadows->remove_receiver(handle);
}
