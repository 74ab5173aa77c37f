#pragma once

#include <cstdint>

#include "core/foundation/file_path.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

struct X4Pose;

// A non-player variant the randomiser chose: the model data, its body and
// face sequences and its texture set.
struct NpcVariant {
    Name128 model_name;
    Name128 body;
    Name128 face;
    float texture_set = 0;
};

// What the waypoints that stand for scene objects ask of the world: objects
// of the current scene made, found, placed and removed by their repository
// handles (24 bits; 0 none), the non-player randomiser, the quest object
// states and the animation names. The game installs the real one; without
// one nothing resolves, nothing is made and every question answers "none".
class PoseObjectServices : public EngineSingleton<PoseObjectServices> {
public:
    virtual ~PoseObjectServices() = default;

    // The kind (a GameObjectType) of the object behind the handle; -1 when the
    // handle resolves to no object.
    virtual int32_t object_kind(int32_t /*handle*/) { return -1; }
    virtual const char* object_name(int32_t /*handle*/) { return ""; }

    // Triggers of the current scene's trigger set.
    virtual int32_t find_trigger(const char* /*name*/) { return 0; }
    // A trigger from the waypoint (its pose and size), or a model trigger for it.
    virtual int32_t create_trigger(X4Pose& /*waypoint*/) { return 0; }
    virtual int32_t create_model_trigger(X4Pose& /*waypoint*/) { return 0; }
    // Deletes the trigger from its scene's trigger set; false when refused.
    virtual bool delete_trigger(int32_t /*handle*/) { return false; }

    // Models of the current scene.
    virtual int32_t find_model(const char* /*name*/, bool /*log*/) { return 0; }
    virtual int32_t create_model(const char* /*data_name*/, const char* /*instance_name*/,
                                 const Matrix4x3& /*placement*/, bool /*hidden*/) {
        return 0;
    }
    virtual const char* model_data_name(int32_t /*handle*/) { return ""; }
    virtual bool rename_model(int32_t /*handle*/, const char* /*name*/) { return false; }
    // With one time snapshot: the scale, the world matrix, the texture set and
    // the physics model's scale.
    virtual void place_model(int32_t /*handle*/, const Vector3& /*scale*/, const Matrix4x3& /*pose*/,
                             int32_t /*texture_set*/) {}
    virtual bool model_world_pose(int32_t /*handle*/, Matrix4x3& /*out*/) { return false; }
    // Sets the unseen and randomised non-player flag bits.
    virtual void mark_randomized_npc(int32_t /*handle*/) {}
    // Empties the face or body animation stack and plays the sequence on it.
    virtual void play_sequence(int32_t /*handle*/, bool /*face*/, const char* /*sequence*/) {}
    // Tells the model's controller to follow the waypoint's trajectory.
    virtual void follow_trajectory(int32_t /*handle*/, const char* /*waypoint*/) {}
    // One late simulation pass with a time snapshot of step 0.
    virtual void simulate_late(int32_t /*handle*/) {}
    // Removes the model from its scene; false when refused.
    virtual bool remove_model(int32_t /*handle*/) { return false; }
    // The quest record's object table of its current name (made when missing)
    // applies its stored states to the model by that name.
    virtual void apply_quest_states(int32_t /*handle*/, const char* /*name*/) {}

    // Particle effects of the current scene; the lookup logs its own miss.
    virtual int32_t find_particle(const char* /*name*/, bool /*log*/) { return 0; }
    // At scale 1.
    virtual int32_t create_particle(const char* /*data_name*/, const char* /*instance_name*/,
                                    const Matrix4x3& /*placement*/) {
        return 0;
    }
    virtual const char* particle_data_name(int32_t /*handle*/) { return ""; }
    // 0x1 enabled, 0x2000 pushed, 0x4000 placed.
    virtual uint32_t particle_flags(int32_t /*handle*/) { return 0; }
    virtual void show_particle(int32_t /*handle*/, bool /*visible*/) {}
    // Links with an identity offset to the target's bone (none for empty);
    // false when the link fails.
    virtual bool link_particle(int32_t /*handle*/, int32_t /*target*/, const char* /*bone*/) { return false; }
    virtual void unlink_particle(int32_t /*handle*/) {}
    virtual bool rename_particle(int32_t /*handle*/, const char* /*name*/) { return false; }
    virtual void set_particle_scale(int32_t /*handle*/, const Vector3& /*scale*/) {}
    virtual void set_particle_transform(int32_t /*handle*/, const Matrix4x3& /*pose*/) {}
    // Pops a pushed effect, then removes it from its scene (deletes it when
    // it has none).
    virtual void remove_particle(int32_t /*handle*/) {}

    // Lights of the current scene; the lookup logs its own miss when asked.
    virtual int32_t find_light(const char* /*name*/, bool /*log*/) { return 0; }
    virtual int32_t add_light(const char* /*resource*/, const char* /*name*/, const Matrix4x3& /*pose*/) {
        return 0;
    }
    virtual const char* light_resource_name(int32_t /*handle*/) { return ""; }
    virtual bool rename_light(int32_t /*handle*/, const char* /*name*/) { return false; }
    // 0x1 enabled, 0x2 shown, 0x1000 pushed, 0x20000 changed.
    virtual uint32_t light_flags(int32_t /*handle*/) { return 0; }
    virtual void set_light_flags(int32_t /*handle*/, uint32_t /*flags*/) {}
    virtual void set_light_size(int32_t /*handle*/, const Vector3& /*size*/) {}
    virtual void set_light_world_matrix(int32_t /*handle*/, const Matrix4x3& /*pose*/) {}
    // Pops a pushed light, then deletes it from its scene.
    virtual void remove_light(int32_t /*handle*/) {}

    // The non-player randomiser: a variant of the group for the pose, or for
    // the model entering (its data name and animation state; only a test when
    // `test_only`). False for none.
    virtual bool pick_npc_for_pose(const char* /*group*/, const X4Pose& /*pose*/, NpcVariant& /*out*/) {
        return false;
    }
    virtual bool pick_npc_for_model(const char* /*group*/, GameObject& /*model*/, bool /*test_only*/,
                                    NpcVariant& /*out*/) {
        return false;
    }

    // The names of every animation resource, in their list order.
    virtual void animation_names(NameList& /*out*/) {}
};

// The installed services, or a shared one that makes nothing.
PoseObjectServices& pose_object_services();
