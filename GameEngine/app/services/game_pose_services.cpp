/*
 * Lets pose code work on triggers, models, particles and lights through plain integer handles,
 * without seeing their classes. Finding or creating an object returns its handle, and each later
 * call turns that handle back into a pointer before acting. A handle that no longer resolves, or
 * that names an object of another kind, makes the call do nothing or return a neutral value such
 * as false, 0 or an empty string. No pointers are kept between calls, so objects may go away in
 * the meantime. Choices of non-player variants and the list of animation names are passed through
 * as well.
 */
#include "app/services/game_pose_services.h"

#include "app/startup/game_core.h"
#include "core/character/model_controller.h"
#include "core/character/npc_randomizer.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/string_helper.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_animation.h"
#include "core/model/particle.h"
#include "core/physics/physics_model.h"
#include "core/scene/light.h"
#include "core/scene/pose_object_services.h"
#include "core/scene/scene.h"
#include "game/quest_logic.h"
#include "game/triggers_core.h"

namespace {

// Handle 0 means no object and is answered without asking the repository, so callers can pass on
// the result of a failed find or create unchecked.
GameObject* object_of(int32_t handle) {
    return handle ? object_from_handle(ObjectHandle(handle)) : nullptr;
}

// The kind is compared before the cast, so a light's handle given to a particle call yields null
// just like a stale one. T has to be the class that belongs to the kind.
template <typename T>
T* member_of(int32_t handle, GameObjectType kind) {
    GameObject* object = object_of(handle);
    return object && object->get_type() == kind ? dynamic_cast<T*>(object) : nullptr;
}

Model* model_by_handle(int32_t handle) {
    return member_of<Model>(handle, kObjectModel);
}
Particle* particle_by_handle(int32_t handle) {
    return member_of<Particle>(handle, kObjectParticle);
}
Light* light_by_handle(int32_t handle) {
    return member_of<Light>(handle, kObjectLight);
}

// The inverse of object_of: a null object becomes 0, which object_of turns back into null.
int32_t handle_of(const GameObject* object) {
    return object ? static_cast<int32_t>(ObjectHandle(object).value) : 0;
}
int32_t handle_value(ObjectHandle handle) {
    return static_cast<int32_t>(handle.value);
}

class GamePoseServices : public PoseObjectServices {
public:
    int32_t object_kind(int32_t handle) override {
        GameObject* object = object_of(handle);
        // The missing case is -1 because 0 is itself a valid kind, that of particles.
        return object ? object->get_type() : -1;
    }
    const char* object_name(int32_t handle) override {
        GameObject* object = object_of(handle);
        return object ? object->get_name() : "";
    }

    int32_t find_trigger(const char* name) override { return handle_value(game_core().find_trigger(name)); }
    int32_t create_trigger(X4Pose& waypoint) override {
        return handle_of(game_core().create_trigger(waypoint));
    }
    int32_t create_model_trigger(X4Pose& waypoint) override {
        return handle_of(game_core().create_model_trigger(waypoint));
    }
    bool delete_trigger(int32_t handle) override {
        GameObject* trigger = object_of(handle);
        if (!trigger) return false;
        // The trigger is deleted through the scene it belongs to, which need not be the current
        // one. A trigger without a scene, or a scene without a trigger store, gives false.
        Scene* scene = dynamic_cast<Scene*>(object_from_handle(trigger->get_scene_handle()));
        TriggersCore* triggers = scene ? scene->triggers() : nullptr;
        return triggers && triggers->delete_trigger(*trigger);
    }

    int32_t find_model(const char* name, bool log) override {
        return handle_value(game_core().find_object(name, log));
    }
    int32_t create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                         bool hidden) override {
        return handle_of(game_core().create_model(data_name, instance_name, placement, hidden));
    }
    const char* model_data_name(int32_t handle) override {
        Model* model = model_by_handle(handle);
        return model ? model->resource_name() : "";
    }
    bool rename_model(int32_t handle, const char* name) override {
        Model* model = model_by_handle(handle);
        return model && model->rename(name);
    }
    void place_model(int32_t handle, const Vector3& scale, const Matrix4x3& pose,
                     int32_t texture_set) override {
        Model* model = model_by_handle(handle);
        if (!model) return;
        model->set_scale(scale);
        model->set_world_matrix(pose);
        model->set_texture_set(texture_set);
        // The physics model is a separate object reached by its own handle, so it has to be given
        // the new scale too. A model without one has nothing to resolve and is skipped.
        if (auto* physics = dynamic_cast<PhysicsModel*>(object_of(model->physics_model)))
            physics->set_scale(scale);
    }
    bool model_world_pose(int32_t handle, Matrix4x3& out) override {
        Model* model = model_by_handle(handle);
        return model && model->get_world_matrix(out);
    }
    void mark_randomized_npc(int32_t handle) override {
        // The two flags are added to the word, so the model's other flags survive.
        if (Model* model = model_by_handle(handle)) model->flags |= Model::kNpcUnseen | Model::kRandomizedNpc;
    }
    void play_sequence(int32_t handle, bool face, const char* sequence) override {
        Model* model = model_by_handle(handle);
        if (!model) return;
        // The stack is emptied before the new sequence starts, as emptying it afterwards could
        // drop what was just begun. The face flag goes to both steps, so the clearing and the
        // start concern the same kind of sequence.
        if (model->animator) model->animator->empty_stack(face);
        if (face)
            model->face_sequence(sequence);
        else
            model->sequence(sequence);
    }
    void follow_trajectory(int32_t handle, const char* waypoint) override {
        Model* model = model_by_handle(handle);
        // A model without a controller stays where it is, and the caller is not told.
        if (model && model->controller) model->controller->go_trajectory(waypoint, true);
    }
    void simulate_late(int32_t handle) override {
        if (Model* model = model_by_handle(handle)) model->simulate_late(CurrentTime(0.0), 0);
    }
    bool remove_model(int32_t handle) override {
        Model* model = model_by_handle(handle);
        // A model that is in no scene gives false and is left alive, unlike particles and lights,
        // which are deleted directly in that case.
        return model && model->scene && model->scene->remove_model(model);
    }
    // The handle is not used: the quest states are looked up by object name alone, and without a
    // quest runtime nothing is applied.
    void apply_quest_states(int32_t /*handle*/, const char* name) override {
        if (QuestRuntime* quests = QuestRuntime::instance())
            quests->current_object_table().apply_object_states(name);
    }

    int32_t find_particle(const char* name, bool log) override {
        return handle_value(game_core().find_particle(name, log));
    }
    int32_t create_particle(const char* data_name, const char* instance_name,
                            const Matrix4x3& placement) override {
        return handle_of(game_core().create_particle(data_name, instance_name, placement));
    }
    const char* particle_data_name(int32_t handle) override {
        Particle* particle = particle_by_handle(handle);
        return particle ? particle->name().c_str() : "";
    }
    uint32_t particle_flags(int32_t handle) override {
        Particle* particle = particle_by_handle(handle);
        return particle ? particle->flags : 0;
    }
    void show_particle(int32_t handle, bool visible) override {
        if (Particle* particle = particle_by_handle(handle)) particle->set_visible(visible);
    }
    // The target may be an object of whatever kind, since it is resolved without a kind check. A
    // null or empty bone name skips the bone test and links to the target with no bone named. The
    // link starts with an identity offset.
    bool link_particle(int32_t handle, int32_t target, const char* bone) override {
        Particle* particle = particle_by_handle(handle);
        GameObject* to = object_of(target);
        if (!particle || !to) return false;
        // The link itself takes any bone name; a bone the target lacks fails here.
        if (bone && *bone && to->find_bone(bone) < 0) return false;
        return particle->link().set(to, kIdentity, bone);
    }
    void unlink_particle(int32_t handle) override {
        if (Particle* particle = particle_by_handle(handle)) particle->unlink();
    }
    bool rename_particle(int32_t handle, const char* name) override {
        Particle* particle = particle_by_handle(handle);
        return particle && particle->rename(name);
    }
    void set_particle_scale(int32_t handle, const Vector3& scale) override {
        if (Particle* particle = particle_by_handle(handle)) particle->set_scale(scale);
    }
    void set_particle_transform(int32_t handle, const Matrix4x3& pose) override {
        if (Particle* particle = particle_by_handle(handle)) particle->set_transform(pose);
    }
    void remove_particle(int32_t handle) override {
        Particle* particle = particle_by_handle(handle);
        if (!particle) return;
        // A pushed particle is popped first, while its scene and resources are still in place.
        // After that it takes one of two ways out.
        if (particle->flags & Particle::kPushed) particle->pop();
        if (Scene* scene = dynamic_cast<Scene*>(particle->scene())) {
            // The early return matters: a particle handed to its scene must not also reach the
            // release and delete below, which are for one that has no scene.
            scene->remove_particle(particle);
            return;
        }
        particle->release();
        delete particle;
    }

    int32_t find_light(const char* name, bool log) override {
        return handle_value(game_core().find_light(name, log));
    }
    int32_t add_light(const char* resource, const char* name, const Matrix4x3& pose) override {
        return handle_of(game_core().add_light(resource, name, pose));
    }
    const char* light_resource_name(int32_t handle) override {
        Light* light = light_by_handle(handle);
        return light ? light->name().c_str() : "";
    }
    bool rename_light(int32_t handle, const char* name) override {
        Light* light = light_by_handle(handle);
        return light && light->set_name(name);
    }
    uint32_t light_flags(int32_t handle) override {
        Light* light = light_by_handle(handle);
        return light ? light->flags : 0;
    }
    // The whole word is replaced. To change one bit, read light_flags first: with flags 5, setting
    // bit 2 means passing 7, as passing 2 alone would clear the others.
    void set_light_flags(int32_t handle, uint32_t flags) override {
        if (Light* light = light_by_handle(handle)) light->flags = flags;
    }
    void set_light_size(int32_t handle, const Vector3& size) override {
        if (Light* light = light_by_handle(handle)) light->scale = size;
    }
    void set_light_world_matrix(int32_t handle, const Matrix4x3& pose) override {
        if (Light* light = light_by_handle(handle)) light->set_world_matrix(pose);
    }
    void remove_light(int32_t handle) override {
        Light* light = light_by_handle(handle);
        if (!light) return;
        // Same order as for particles: pop while the light is still whole, then leave it to its
        // scene if it has one, and release and delete it here only if it has none.
        if (light->flags & Light::kPushed) light->pop();
        if (light->scene) {
            light->scene->delete_light(light);
            return;
        }
        light->release();
        delete light;
    }

    // On false the output is left as it was, so callers must check the result before using it.
    // This form also fills in the model's name, because no model exists yet to supply it.
    bool pick_npc_for_pose(const char* group, const X4Pose& pose, NpcVariant& out) override {
        const NpcVariantRecord* picked = NpcRandomizer::pick_npc_for_pose(group, pose);
        if (!picked) return false;
        out.model_name = picked->model_name;
        out.body = picked->body;
        out.face = picked->face;
        out.texture_set = picked->texture;
        return true;
    }
    // A test takes the first fitting variant and draws nothing.
    bool pick_npc_for_model(const char* group, GameObject& model, bool test_only, NpcVariant& out) override {
        // Variants are matched against the resource and texture of the model at hand; an object
        // that is not a model is asked for with an empty name and texture 0.
        const Model* entering = model.get_type() == kObjectModel ? dynamic_cast<Model*>(&model) : nullptr;
        const NpcVariantRecord* picked = NpcRandomizer::pick_npc_variant(
            group, entering ? entering->resource_name() : "", entering ? entering->texture() : 0, test_only);
        if (!picked) return false;
        // The model name is not written here, so whatever the output held in that field stays.
        out.body = picked->body;
        out.face = picked->face;
        out.texture_set = picked->texture;
        return true;
    }

    void animation_names(NameList& out) override {
        StringHelper::list_names(StringHelper::kAnimationResources, out);
    }

private:
    // The first three rows are the axes and the fourth is the offset, here zero, so a linked
    // particle sits exactly on its target.
    static constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};

}  // namespace

PoseObjectServices& game_pose_services() {
    // Built on the first call, so use during the start-up of other static objects does not depend
    // on their order.
    static GamePoseServices services;
    return services;
}
