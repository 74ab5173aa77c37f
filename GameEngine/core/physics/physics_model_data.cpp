/*
 * Loads a physics model in two passes and ties it to the resource system. The header pass creates
 * the rigits and joints; the data pass then fills the arrays of those same rigits, so it must come
 * second. Record readers hand over an object only once it has read whole, and a failure travels up
 * as a negative count or false. A model that pushes a released item triggers both passes again.
 */
#include "core/physics/physics_model_data.h"

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"

namespace {

// The smallest records: a rigit with empty names and no materials, a joint
// with an empty name and no kind fields.
constexpr int32_t kMinRigitRecord = 4 + 4 + 4 + 1 + 1 + 4 + 48 + 48 + 4 + 16;
// Adds up to 101 bytes, as the rigit sum above adds up to 134.
constexpr int32_t kMinJointRecord = 4 + 4 + 1 + 4 + 40 + 40 + 4 + 4;

// A count of records of at least min_record bytes that the stream can still hold.
bool read_record_count(DataStream& stream, int32_t& count, int32_t min_record) {
    // Checked before any array is sized, so a corrupt count cannot cause a huge allocation. Ten
    // rigits need 1340 bytes left in the stream. The product is taken in 64 bits because a large
    // count times 134 would overflow 32.
    if (read_value(stream, count) < 0) return false;
    return count >= 0 && static_cast<int64_t>(count) * min_record <= stream.remaining();
}

}  // namespace

// ---- joints

int32_t read_joint_record(DataStream& stream, std::unique_ptr<X4PhysicsDataJoint>& joint) {
    joint.reset();
    int32_t total = 0;
    uint32_t magic = 0;
    if (!add_count(total, read_value(stream, magic))) return total;
    if (magic != kJointMagic) return -1;
    int32_t type = 0;
    if (!add_count(total, read_value(stream, type))) return total;
    // The type picks the concrete joint class, which then reads its own fields; a type that yields
    // no object fails the record.
    std::unique_ptr<X4PhysicsDataJoint> read = create_physics_joint(type);
    if (!read) return -1;
    if (!add_count(total, read->read(stream))) return total;
    // Handed over only here, so every earlier return leaves the caller's pointer empty.
    joint = std::move(read);
    return total;
}

// ---- PhysicsModelData

PhysicsModelData::~PhysicsModelData() {
    destroy();
}

bool PhysicsModelData::create_from_header(DataStream& stream, std::unique_ptr<PhysicsModelData>& out) {
    out = std::make_unique<PhysicsModelData>();
    if (out->read_header(stream)) return true;
    out.reset();
    return false;
}

bool PhysicsModelData::read_header(DataStream& stream) {
    int32_t count = 0;
    if (!read_record_count(stream, count, kMinRigitRecord))
        return log_error("Cant read actor count for physic model");
    // The old contents go only after the new rigit count has passed its check; a bad count leaves
    // them untouched.
    destroy();
    if (!rigits.resize_exact(count)) return log_error("Cant read actor count for physic model");
    for (X4PhysicsRigit*& slot : rigits) {
        std::unique_ptr<X4PhysicsRigit> rigit;
        // Zero counts as failure too, since a valid record has at least its magic.
        if (read_rigit_record(stream, rigit) <= 0) return false;
        // Ownership passes to the raw pointer in the array, which destroy() deletes.
        slot = rigit.release();
    }
    if (!read_record_count(stream, count, kMinJointRecord))
        return log_error(" Cant read joints count for physic model");
    if (!joints.resize_exact(count)) return log_error(" Cant read joints count for physic model");
    for (X4PhysicsDataJoint*& slot : joints) {
        std::unique_ptr<X4PhysicsDataJoint> joint;
        if (read_joint_record(stream, joint) <= 0) return false;
        slot = joint.release();
    }
    return true;
}

int32_t PhysicsModelData::read_data(DataStream& stream) {
    int32_t total = 0;
    for (X4PhysicsRigit* rigit : rigits) {
        if (!rigit) {
            log_error(" Cannot load physic actor data: Initialization expected");
            // An empty slot is logged and skipped without failing the load.
            continue;
        }
        if (!add_count(total, rigit->read(stream, false))) return total;
    }
    return total;
}

void PhysicsModelData::destroy() {
    for (X4PhysicsRigit* rigit : rigits) delete rigit;
    rigits.free();
    for (X4PhysicsDataJoint* joint : joints) delete joint;
    joints.free();
}

void PhysicsModelData::release_data() {
    for (const X4PhysicsRigit* rigit : rigits) {
        if (!rigit) log_error(" Cannot unload physic actor data: Initialization expected");
    }
}

// ---- X4PhysicsModelData

X4PhysicsModelData::X4PhysicsModelData(const char* name)
    : X4ResourceItem(resource_family(kFamilyPhysicsModel).descriptor, name) {}

int32_t X4PhysicsModelData::read_header(MemoryStream& stream) {
    std::unique_ptr<PhysicsModelData> data;
    if (!PhysicsModelData::create_from_header(stream, data)) return -1;
    // Replaces the entry's data only after a complete read.
    entry.data = std::move(data);
    return stream.tell();
}

bool X4PhysicsModelData::read_data(MemoryStream& stream) {
    PhysicsModelData* data = model_data();
    return data && data->read_data(stream) >= 0;
}

bool X4PhysicsModelData::push_instance(X4ResourceInstance& model) {
    // The push comes first, so the item is already referenced when it is loaded again. Allocation
    // follows only a successful reload.
    if (!push(model)) return false;
    // A load that fails logs itself and leaves the record unavailable; the push stands.
    if (released() && load_again()) allocate();
    return true;
}

void release_physics_model_data(X4PhysicsModelData& item) {
    item.release();
}

// ---- PhysicsModelDataManager

PhysicsModelDataManager::~PhysicsModelDataManager() {
    release_all();
}
