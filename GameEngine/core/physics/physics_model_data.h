#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/physics/physics_joint.h"
#include "core/physics/physics_rigit.h"

class DataStream;
class GameObject;
class MemoryStream;
class PhysicsModel;
class XmlTag;

// Reads one ".fh4" joint record (magic, type, the joint). The bytes read or
// a negative result with no joint.
int32_t read_joint_record(DataStream& stream, std::unique_ptr<X4PhysicsDataJoint>& joint);

// A loaded physics model: its rigits (the index is the element index
// everywhere else) and joints, owned, in file order.
class PhysicsModelData : public X4ResourceData {
public:
    PhysicsModelData() = default;
    ~PhysicsModelData() override;

    // A new model read from a ".fh4", or false (out cleared) when the header
    // does not read whole.
    static bool create_from_header(DataStream& stream, std::unique_ptr<PhysicsModelData>& out);

    // Every count is bounded by the smallest record it would need; the
    // first record that fails fails the read.
    bool read_header(DataStream& stream);
    // The ".fx4": every rigit's arrays in rigit order. Bytes read or the
    // first negative result.
    int32_t read_data(DataStream& stream);
    // Deletes every rigit and joint.
    void destroy();

    // Unloading keeps the arrays until the data is read again or destroyed.
    void release_data() override;

    DynamicArray<X4PhysicsRigit*> rigits;
    DynamicArray<X4PhysicsDataJoint*> joints;
};

// The repository item of one physics model (".fh4" header, ".fx4" data).
// Allocation does no physics work: the bodies are built by the physics
// models that reference it.
class X4PhysicsModelData : public X4ResourceItem {
public:
    explicit X4PhysicsModelData(const char* name);

    // The loaded model; null while the header is not loaded.
    PhysicsModelData* model_data() const { return static_cast<PhysicsModelData*>(entry.data.get()); }

    // A record released while no model referenced it (its scene was left)
    // is read again, header and data, when a model pushes it again: the
    // model's actors read its rigits.
    bool push_instance(X4ResourceInstance& model);
    bool pop_instance(X4ResourceInstance& model) { return pop(model); }

    // The physics model of a saved game: owner, scene and main slot come with
    // its load. None for an unavailable item. (physics_model.cpp)
    PhysicsModel* create_model();
    // A new physics model of the item in the scene, for the owner model or
    // none; not initialised. None for an unavailable item.
    PhysicsModel* create_model_in(PhysicsScene& scene, GameObject* owner);

protected:
    int32_t read_header(MemoryStream& stream) override;
    bool read_data(MemoryStream& stream) override;
};

// Releases the item whatever its state: allocation, data and header.
void release_physics_model_data(X4PhysicsModelData& item);

// The physics model repository, owned by the physics engine.
class PhysicsModelDataManager : public EngineSingleton<PhysicsModelDataManager>,
                                public X4ResourceManager<X4PhysicsModelData, 17, 17> {
public:
    ~PhysicsModelDataManager() override;
};
