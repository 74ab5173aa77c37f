/*
 * Turns a collection into a flat run of bytes and back. The image carries no field tags, so each
 * write function and its read counterpart must handle the same fields in the same order and width.
 * Meshes precede scenes, and actors precede joints, because the reader checks each index against a
 * list it has already read. A failed read sets a lasting flag in ImageReader, and the record
 * readers may run on with zeros until they test it. load_collection hands out a collection only if
 * that flag is still clear at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/physics_bullet.h"
#include "platform/physics/physics_collection.h"
#include "platform/physics/physics_collection_records.h"

// The image: magic, version, the id, the cooked triangle and cloth meshes,
// then the scenes with their records, and an end mark. Every count and
// length is checked against the bytes that remain before anything is made
// of it, and every float must be finite, so a damaged image is refused
// before the SDK sees any of it.
namespace platform::phys {

namespace {

// Written low byte first, so the image starts with the bytes 50 58 43 4c, the letters in reading
// order.
constexpr uint32_t kMagic = 0x4c435850;  // "PXCL"
// How far a saved rotation's rows may be from unit length and from orthogonal.
constexpr double kRotationTolerance = 1e-3;
// Compared for equality on loading. With no tags to skip by, a change to any record's layout needs
// a new number here.
constexpr uint32_t kVersion = 1;
// Must be the last four bytes; it catches an image whose records were read out of step but still
// fitted.
constexpr uint32_t kImageEndMark = 0x21444e45;  // "END!"
// Longest id or name, in bytes, that text() accepts: 1024 passes, 1025 fails.
constexpr uint32_t kMaxText = 1024;

// Smallest sizes of the records, for bounding their counts.
constexpr size_t kMinMesh = 4;
// These may be lower than the true minimum, which merely loosens the check; one set too high would
// refuse good images. Adding fields is harmless here, but removing some may call for a smaller
// value.
constexpr size_t kMinScene = 64;
// A material without a spring takes 47 bytes: 2 for the index, 20 for five floats, 12 for the
// direction, 12 for flags and modes, 1 for the spring flag.
constexpr size_t kMinMaterial = 40;
// A static actor without a name takes 67 bytes before its shapes, 48 of them the pose.
constexpr size_t kMinActor = 64;
// The smallest is an unnamed mesh shape of 92 bytes, with a 4-byte mesh index in place of the
// 12-byte size.
constexpr size_t kMinShape = 64;
// Exact: two groups of 2 bytes and flags of 4.
constexpr size_t kMinPairFlag = 8;
constexpr size_t kMinCloth = 64;
// Exact: position and velocity, three floats each.
constexpr size_t kMinParticle = 24;
// The part common to all joints is 108 bytes with an empty name: type 4, actors 8, frames 72,
// three floats 12, user data and flags 8, name length 4.
constexpr size_t kMinJoint = 100;

// Appends to a vector it doesn't own and which must outlive it. Wider values are built from u8, so
// the byte order doesn't depend on the machine.
class ImageWriter {
public:
    explicit ImageWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t value) { out_.push_back(value); }
    // Low byte first: 0x1234 becomes 34 12, and u32 puts its low half first in the same way.
    void u16(uint16_t value) {
        u8(uint8_t(value));
        u8(uint8_t(value >> 8));
    }
    void u32(uint32_t value) {
        u16(uint16_t(value));
        u16(uint16_t(value >> 16));
    }
    void f32(float value) {
        uint32_t bits;
        // Copies the bit pattern, so the float comes back exactly, with no rounding through text.
        std::memcpy(&bits, &value, 4);
        u32(bits);
    }
    void vec(const Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // 48 bytes: the nine rotation values row by row, then the translation.
    void pose(const Mat34& pose) {
        for (const auto& row : pose.m.m)
            for (float value : row) f32(value);
        vec(pose.t);
    }
    void mask(const GroupsMask& mask) {
        u32(mask.bits0);
        u32(mask.bits1);
        u32(mask.bits2);
        u32(mask.bits3);
    }
    void limit(const JointLimitDesc& limit) {
        f32(limit.value);
        f32(limit.restitution);
        f32(limit.hardness);
    }
    void limits(const JointLimitPairDesc& pair) {
        limit(pair.low);
        limit(pair.high);
    }
    void spring(const SpringDesc& spring) {
        f32(spring.spring);
        f32(spring.damper);
        f32(spring.target_value);
    }
    void motor(const MotorDesc& motor) {
        f32(motor.vel_target);
        f32(motor.max_force);
        u8(motor.free_spin ? 1 : 0);
    }
    // Length, then the characters without a closing zero: "abc" takes 7 bytes.
    void text(const std::string& text) {
        u32(uint32_t(text.size()));
        bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    void bytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }

private:
    std::vector<uint8_t>& out_;
};

// Every read checks the bytes left; the first failure sticks, later reads
// give zeros, and the caller tests ok() where it matters.
class ImageReader {
public:
    // end_ is one past the last byte. Null data is fine with size 0; the first read then fails.
    ImageReader(const uint8_t* data, size_t size) : data_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return size_t(end_ - data_); }
    // Returns false so that a reader can fail and leave in one statement; the flag is never set
    // back to true.
    bool fail() { return ok_ = false; }

    uint8_t u8() {
        // The wider numbers are all built on this one check. text() and block() copy many bytes at
        // once and test the length themselves.
        if (!ok_ || data_ == end_) return fail(), 0;
        return *data_++;
    }
    uint16_t u16() {
        // Read in a statement of its own, because the operands of | have no fixed order of
        // evaluation and the two bytes could come out swapped.
        const uint16_t low = u8();
        return uint16_t(low | uint16_t(u8()) << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, 4);
        // NaN and infinity fail here, so range tests further on never meet them.
        if (!std::isfinite(value)) fail();
        return ok_ ? value : 0.0f;
    }
    Vec3 vec() {
        Vec3 v;
        v.x = f32();
        v.y = f32();
        v.z = f32();
        return v;
    }
    // A pose whose rotation part is no rotation fails: the solver and the
    // cloth collision take it as one.
    Mat34 pose() {
        Mat34 pose;
        for (auto& row : pose.m.m)
            for (float& value : row) value = f32();
        pose.t = vec();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const auto& a = pose.m.m[i];
                const auto& b = pose.m.m[j];
                // In double, so that rounding of the products stays far below the tolerance.
                const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
                // A row's product with itself must be 1 and with another row 0. The tolerance is
                // on the product: a row of length 1.0004 gives about 1.0008 and passes, one of
                // length 1.001 gives about 1.002 and fails.
                if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > kRotationTolerance) fail();
            }
        return pose;
    }
    GroupsMask mask() {
        GroupsMask mask;
        mask.bits0 = u32();
        mask.bits1 = u32();
        mask.bits2 = u32();
        mask.bits3 = u32();
        return mask;
    }
    JointLimitDesc limit() {
        JointLimitDesc limit;
        limit.value = f32();
        limit.restitution = f32();
        limit.hardness = f32();
        return limit;
    }
    JointLimitPairDesc limits() {
        JointLimitPairDesc pair;
        pair.low = limit();
        pair.high = limit();
        return pair;
    }
    SpringDesc spring() {
        SpringDesc spring;
        spring.spring = f32();
        spring.damper = f32();
        spring.target_value = f32();
        return spring;
    }
    MotorDesc motor() {
        MotorDesc motor;
        motor.vel_target = f32();
        motor.max_force = f32();
        motor.free_spin = flag();
        return motor;
    }
    bool flag() {
        const uint8_t value = u8();
        // Only 0 and 1 are valid, so any other byte shows that the image is damaged or read out of
        // step.
        if (value > 1) fail();
        return value == 1;
    }
    uint16_t group() {
        const uint32_t value = u16();
        // The value is still returned after a failure, so callers must rely on ok() and not on the
        // result being in range.
        if (value >= kGroupCount) fail();
        return uint16_t(value);
    }
    // Room to make before reading `count` records of `size` bytes in memory: no
    // more than what remains would hold were they as large here, since a count
    // is bounded only by its records' smallest size.
    size_t room(uint32_t count, size_t size) const { return std::min<size_t>(count, remaining() / size); }
    // A count of records of at least min_size bytes each, bounded by what remains.
    uint32_t count(size_t min_size, uint32_t limit = 0xffffffffu) {
        const uint32_t value = u32();
        // Dividing what remains avoids the overflow a multiplication could have. With 640 bytes
        // left and a minimum of 64, a count of 10 passes and 11 fails. A failure gives 0, so the
        // caller's resize or loop does nothing.
        if (!ok_ || value > limit || size_t(value) > remaining() / min_size) return fail(), 0;
        return value;
    }
    std::string text() {
        const uint32_t size = u32();
        // The length is tested before any character is copied; on failure the position stays put
        // and an empty string comes back.
        if (!ok_ || size > kMaxText || size > remaining()) return fail(), std::string();
        std::string text(reinterpret_cast<const char*>(data_), size);
        data_ += size;
        return text;
    }
    std::vector<uint8_t> block() {
        const uint32_t size = u32();
        // Unlike text() there is no fixed limit: a cooked mesh may be as long as the bytes that
        // remain.
        if (!ok_ || size > remaining()) return fail(), std::vector<uint8_t>();
        std::vector<uint8_t> block(data_, data_ + size);
        data_ += size;
        return block;
    }

private:
    const uint8_t* data_;
    const uint8_t* end_;
    bool ok_ = true;
};

}  // namespace

namespace {

void write_shape(ImageWriter& out, const ShapeRecord& shape) {
    out.u32(shape.type);
    // The type goes out first because the reader needs it to tell an index from a size.
    if (shape.type == NX_SHAPE_MESH) {
        out.u32(shape.mesh);
    } else {
        out.vec(shape.size);
    }
    out.pose(shape.local_pose);
    out.u32(shape.flags);
    out.u16(shape.group);
    out.mask(shape.groups_mask);
    out.u16(shape.material);
    out.f32(shape.skin_width);
    out.u32(shape.user_data);
    out.text(shape.name);
}

void write_actor(ImageWriter& out, const ActorRecord& actor) {
    out.text(actor.name);
    out.u32(actor.user_data);
    out.u16(actor.group);
    out.u32(actor.actor_flags);
    out.pose(actor.pose);
    out.u8(actor.dynamic ? 1 : 0);
    // Body fields, sleeping included, exist only for dynamic actors; the flag before them tells
    // the reader whether to expect them.
    if (actor.dynamic) {
        out.f32(actor.mass);
        out.vec(actor.inertia);
        out.f32(actor.linear_damping);
        out.f32(actor.angular_damping);
        out.f32(actor.max_angular_velocity);
        out.vec(actor.linear_velocity);
        out.vec(actor.angular_velocity);
        out.u32(actor.body_flags);
        out.u8(actor.sleeping ? 1 : 0);
    }
    out.u32(uint32_t(actor.shapes.size()));
    for (const ShapeRecord& shape : actor.shapes) write_shape(out, shape);
}

void write_material(ImageWriter& out, const MaterialRecord& material) {
    const MaterialDesc& desc = material.desc;
    out.u16(material.index);
    out.f32(desc.dynamic_friction);
    out.f32(desc.static_friction);
    out.f32(desc.restitution);
    out.f32(desc.dynamic_friction_v);
    out.f32(desc.static_friction_v);
    out.vec(desc.dir_of_anisotropy);
    out.u32(desc.flags);
    out.u32(desc.friction_combine_mode);
    out.u32(desc.restitution_combine_mode);
    out.u8(material.has_spring ? 1 : 0);
    // The spring follows only when the flag just written is 1, adding 12 bytes.
    if (material.has_spring) {
        out.f32(material.spring.spring);
        out.f32(material.spring.damper);
        out.f32(material.spring.target_value);
    }
}

void write_cloth(ImageWriter& out, const ClothRecord& cloth) {
    out.u32(cloth.mesh);
    out.u32(cloth.user_data);
    out.text(cloth.name);
    out.u16(cloth.group);
    out.u32(cloth.flags);
    out.mask(cloth.groups_mask);
    out.f32(cloth.thickness);
    out.f32(cloth.friction);
    out.f32(cloth.damping);
    out.f32(cloth.stretching);
    out.f32(cloth.bending);
    out.u32(cloth.iterations);
    out.f32(cloth.mass);
    // One count serves both lists, so velocities must be as long as positions. They are written in
    // pairs, position then velocity.
    out.u32(uint32_t(cloth.positions.size()));
    for (size_t i = 0; i < cloth.positions.size(); ++i) {
        out.vec(cloth.positions[i]);
        out.vec(cloth.velocities[i]);
    }
}

void write_joint(ImageWriter& out, const JointRecord& joint) {
    const JointDesc& desc = *joint.desc;
    out.u32(desc.type);
    // A side without an actor holds -1, which goes out as 0xffffffff and is cast back to -1 on
    // reading.
    out.u32(uint32_t(joint.actors[0]));
    out.u32(uint32_t(joint.actors[1]));
    for (int side = 0; side < 2; ++side) {
        out.vec(desc.local_normal[side]);
        out.vec(desc.local_axis[side]);
        out.vec(desc.local_anchor[side]);
    }
    out.f32(desc.max_force);
    out.f32(desc.max_torque);
    out.f32(desc.solver_extrapolation_factor);
    out.u32(desc.user_data);
    out.u32(desc.joint_flags);
    out.text(joint.name);
    // The casts rely on desc.type naming the real class of the description. A type not listed adds
    // nothing to the common part.
    switch (desc.type) {
        case NX_JOINT_SPHERICAL: {
            const auto& kind = static_cast<const SphericalJointDesc&>(desc);
            out.vec(kind.swing_axis);
            out.f32(kind.projection_distance);
            out.limits(kind.twist_limit);
            out.limit(kind.swing_limit);
            out.spring(kind.twist_spring);
            out.spring(kind.swing_spring);
            out.spring(kind.joint_spring);
            out.u32(kind.flags);
            out.u32(kind.projection_mode);
            break;
        }
        case NX_JOINT_REVOLUTE: {
            const auto& kind = static_cast<const RevoluteJointDesc&>(desc);
            out.limits(kind.limit);
            out.motor(kind.motor);
            out.spring(kind.spring);
            out.f32(kind.projection_distance);
            out.f32(kind.projection_angle);
            out.u32(kind.flags);
            out.u32(kind.projection_mode);
            break;
        }
        case NX_JOINT_DISTANCE: {
            const auto& kind = static_cast<const DistanceJointDesc&>(desc);
            out.f32(kind.max_distance);
            out.f32(kind.min_distance);
            out.spring(kind.spring);
            out.u32(kind.flags);
            break;
        }
        case NX_JOINT_PULLEY: {
            const auto& kind = static_cast<const PulleyJointDesc&>(desc);
            out.vec(kind.pulley[0]);
            out.vec(kind.pulley[1]);
            out.f32(kind.distance);
            out.f32(kind.stiffness);
            out.f32(kind.ratio);
            out.motor(kind.motor);
            out.u32(kind.flags);
            break;
        }
        default:
            break;
    }
}

void write_scene(ImageWriter& out, const SceneRecord& scene) {
    out.u32(scene.user_data);
    out.vec(scene.gravity);
    out.f32(scene.max_timestep);
    out.u32(scene.max_iter);
    out.u32(scene.method);
    out.u8(scene.filter_bool ? 1 : 0);
    out.mask(scene.constant0);
    out.mask(scene.constant1);
    // Operations and group rows are arrays of fixed length, so no count precedes them; changing
    // either length changes the layout.
    for (uint32_t op : scene.ops) out.u32(op);
    for (uint32_t row : scene.group_collision) out.u32(row);
    out.u32(uint32_t(scene.pair_flags.size()));
    for (const PairFlagRecord& pair : scene.pair_flags) {
        out.u16(pair.group1);
        out.u16(pair.group2);
        out.u32(pair.flags);
    }
    out.u32(uint32_t(scene.materials.size()));
    for (const MaterialRecord& material : scene.materials) write_material(out, material);
    out.u32(uint32_t(scene.actors.size()));
    for (const ActorRecord& actor : scene.actors) write_actor(out, actor);
    out.u32(uint32_t(scene.joints.size()));
    for (const JointRecord& joint : scene.joints) write_joint(out, joint);
    out.u32(uint32_t(scene.cloths.size()));
    for (const ClothRecord& cloth : scene.cloths) write_cloth(out, cloth);
}

// Fields after a failure are still read, as zeros, and only the final ok() decides; the record is
// meaningless when the answer is false.
bool read_shape(ImageReader& in, ShapeRecord& shape, const Collection& collection) {
    const uint32_t type = in.u32();
    shape.type = ShapeType(type);
    switch (type) {
        case NX_SHAPE_MESH:
            shape.mesh = in.u32();
            // The builder indexes its mesh list with this value unchecked, so it has to be proved
            // in range here.
            if (shape.mesh >= collection.triangle_meshes.size()) in.fail();
            break;
        case NX_SHAPE_BOX:
        case NX_SHAPE_SPHERE:
        case NX_SHAPE_CAPSULE:
            shape.size = in.vec();
            break;
        default:
            in.fail();
    }
    shape.local_pose = in.pose();
    shape.flags = in.u32();
    shape.group = in.group();
    shape.groups_mask = in.mask();
    shape.material = in.u16();
    shape.skin_width = in.f32();
    shape.user_data = in.u32();
    shape.name = in.text();
    return in.ok();
}

bool read_actor(ImageReader& in, ActorRecord& actor, const Collection& collection) {
    actor.name = in.text();
    actor.user_data = in.u32();
    actor.group = in.group();
    actor.actor_flags = in.u32();
    actor.pose = in.pose();
    actor.dynamic = in.flag();
    if (actor.dynamic) {
        actor.mass = in.f32();
        actor.inertia = in.vec();
        actor.linear_damping = in.f32();
        actor.angular_damping = in.f32();
        actor.max_angular_velocity = in.f32();
        actor.linear_velocity = in.vec();
        actor.angular_velocity = in.vec();
        actor.body_flags = in.u32();
        actor.sleeping = in.flag();
    }
    const uint32_t shapes = in.count(kMinShape, kMaxActorShapes);
    // An actor needs at least one shape. count() also gives 0 when it fails, hence the test of
    // ok() first.
    if (in.ok() && shapes == 0) in.fail();
    actor.shapes.resize(shapes);
    for (ShapeRecord& shape : actor.shapes)
        if (!read_shape(in, shape, collection)) return false;
    return in.ok();
}

bool read_material(ImageReader& in, MaterialRecord& material) {
    MaterialDesc& desc = material.desc;
    material.index = in.u16();
    desc.dynamic_friction = in.f32();
    desc.static_friction = in.f32();
    desc.restitution = in.f32();
    desc.dynamic_friction_v = in.f32();
    desc.static_friction_v = in.f32();
    desc.dir_of_anisotropy = in.vec();
    desc.flags = in.u32();
    desc.friction_combine_mode = CombineMode(in.u32());
    desc.restitution_combine_mode = CombineMode(in.u32());
    material.has_spring = in.flag();
    if (material.has_spring) {
        material.spring.spring = in.f32();
        material.spring.damper = in.f32();
        material.spring.target_value = in.f32();
    }
    // Judged after all fields are in, and only if they were really read, since zeros left by a
    // failure say nothing about the description.
    if (in.ok() && !desc.is_valid()) in.fail();
    return in.ok();
}

bool read_cloth(ImageReader& in, ClothRecord& cloth, const Collection& collection) {
    cloth.mesh = in.u32();
    // Same rule as for mesh shapes: the builder uses the index without a check.
    if (cloth.mesh >= collection.cloth_meshes.size()) in.fail();
    cloth.user_data = in.u32();
    cloth.name = in.text();
    cloth.group = in.group();
    cloth.flags = in.u32();
    cloth.groups_mask = in.mask();
    cloth.thickness = in.f32();
    cloth.friction = in.f32();
    cloth.damping = in.f32();
    cloth.stretching = in.f32();
    cloth.bending = in.f32();
    cloth.iterations = in.u32();
    cloth.mass = in.f32();
    const uint32_t particles = in.count(kMinParticle);
    // Both lists get the same length, which the builder counts on when it checks only positions
    // against the cloth's nodes.
    cloth.positions.resize(particles);
    cloth.velocities.resize(particles);
    // Testing ok() on each round ends the loop at the first bad particle of a long list.
    for (uint32_t i = 0; i < particles && in.ok(); ++i) {
        cloth.positions[i] = in.vec();
        cloth.velocities[i] = in.vec();
    }
    return in.ok();
}

bool read_joint(ImageReader& in, JointRecord& joint, size_t actor_count) {
    // The stored type decides which description is made. Without one there is nothing to read the
    // other fields into, so this failure returns at once.
    joint.desc = joint_desc_of(JointType(in.u32()), nullptr);
    if (!joint.desc) return in.fail();
    JointDesc& desc = *joint.desc;
    for (int32_t& side : joint.actors) {
        side = int32_t(in.u32());
        // Allowed are -1 for no actor and 0 up to actor_count - 1. The count is cast to a signed
        // type because comparing with size_t directly would turn -1 into a huge number and refuse
        // it.
        if (side < -1 || side >= int64_t(actor_count)) in.fail();
    }
    for (int side = 0; side < 2; ++side) {
        desc.local_normal[side] = in.vec();
        desc.local_axis[side] = in.vec();
        desc.local_anchor[side] = in.vec();
    }
    desc.max_force = in.f32();
    desc.max_torque = in.f32();
    desc.solver_extrapolation_factor = in.f32();
    desc.user_data = in.u32();
    desc.joint_flags = in.u32();
    joint.name = in.text();
    // Must mirror the switch in write_joint field by field; one skipped or swapped field shifts
    // everything after it.
    switch (desc.type) {
        case NX_JOINT_SPHERICAL: {
            auto& kind = static_cast<SphericalJointDesc&>(desc);
            kind.swing_axis = in.vec();
            kind.projection_distance = in.f32();
            kind.twist_limit = in.limits();
            kind.swing_limit = in.limit();
            kind.twist_spring = in.spring();
            kind.swing_spring = in.spring();
            kind.joint_spring = in.spring();
            kind.flags = in.u32();
            kind.projection_mode = JointProjectionMode(in.u32());
            break;
        }
        case NX_JOINT_REVOLUTE: {
            auto& kind = static_cast<RevoluteJointDesc&>(desc);
            kind.limit = in.limits();
            kind.motor = in.motor();
            kind.spring = in.spring();
            kind.projection_distance = in.f32();
            kind.projection_angle = in.f32();
            kind.flags = in.u32();
            kind.projection_mode = JointProjectionMode(in.u32());
            break;
        }
        case NX_JOINT_DISTANCE: {
            auto& kind = static_cast<DistanceJointDesc&>(desc);
            kind.max_distance = in.f32();
            kind.min_distance = in.f32();
            kind.spring = in.spring();
            kind.flags = in.u32();
            break;
        }
        case NX_JOINT_PULLEY: {
            auto& kind = static_cast<PulleyJointDesc&>(desc);
            kind.pulley[0] = in.vec();
            kind.pulley[1] = in.vec();
            kind.distance = in.f32();
            kind.stiffness = in.f32();
            kind.ratio = in.f32();
            kind.motor = in.motor();
            kind.flags = in.u32();
            break;
        }
        default:
            break;
    }
    return in.ok();
}

bool read_scene(ImageReader& in, SceneRecord& scene, const Collection& collection) {
    scene.user_data = in.u32();
    scene.gravity = in.vec();
    scene.max_timestep = in.f32();
    scene.max_iter = in.u32();
    scene.method = in.u32();
    // The builder casts method and ops straight to their enums, so values past the last enumerator
    // are stopped here.
    if (scene.method > NX_TIMESTEP_INHERIT) in.fail();
    scene.filter_bool = in.flag();
    scene.constant0 = in.mask();
    scene.constant1 = in.mask();
    for (uint32_t& op : scene.ops) {
        op = in.u32();
        if (op > NX_FILTEROP_SWAP_AND) in.fail();
    }
    for (uint32_t& row : scene.group_collision) row = in.u32();
    // Takes a count that failed as 0, so the loop is skipped and the failure shows at a later
    // test.
    scene.pair_flags.resize(in.count(kMinPairFlag));
    for (PairFlagRecord& pair : scene.pair_flags) {
        pair.group1 = in.group();
        pair.group2 = in.group();
        pair.flags = in.u32();
    }
    // Ascending indices, as they are made again.
    scene.materials.resize(in.count(kMinMaterial));
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        if (!read_material(in, scene.materials[i])) return false;
        if (i > 0 && scene.materials[i].index <= scene.materials[i - 1].index) return in.fail();
    }
    // Before the joints, whose actor indices are checked against the size of this list.
    scene.actors.resize(in.count(kMinActor));
    for (ActorRecord& actor : scene.actors)
        if (!read_actor(in, actor, collection)) return false;
    scene.joints.resize(in.count(kMinJoint));
    for (JointRecord& joint : scene.joints)
        if (!read_joint(in, joint, scene.actors.size())) return false;
    scene.cloths.resize(in.count(kMinCloth));
    for (ClothRecord& cloth : scene.cloths)
        if (!read_cloth(in, cloth, collection)) return false;
    return in.ok();
}

}  // namespace

bool save_collection(Collection& collection, std::vector<uint8_t>& image) {
    // Earlier contents are dropped, so the image always starts at the magic.
    image.clear();
    ImageWriter out(image);
    out.u32(kMagic);
    out.u32(kVersion);
    out.text(collection.id);
    out.u32(uint32_t(collection.triangle_meshes.size()));
    for (const auto& mesh : collection.triangle_meshes) {
        out.u32(uint32_t(mesh.size()));
        out.bytes(mesh.data(), mesh.size());
    }
    out.u32(uint32_t(collection.cloth_meshes.size()));
    for (const auto& mesh : collection.cloth_meshes) {
        out.u32(uint32_t(mesh.size()));
        out.bytes(mesh.data(), mesh.size());
    }
    out.u32(uint32_t(collection.scenes.size()));
    for (const SceneRecord& scene : collection.scenes) write_scene(out, scene);
    out.u32(kImageEndMark);
    return true;
}

Collection* load_collection(const char* id, const uint8_t* data, size_t size) {
    // Used only in the reports, where a null pointer can't be printed; the collection's own id is
    // the one stored in the image.
    const char* name = id ? id : "";
    if (!data && size > 0) {
        report(NXE_INVALID_PARAMETER, "load_collection: no bytes for [%s]", name);
        return nullptr;
    }
    ImageReader in(data, size);
    // The magic is read before the version because || evaluates from left to right. An empty or
    // short image gives zeros and ends here as well.
    if (in.u32() != kMagic || in.u32() != kVersion) {
        report(NXE_INVALID_PARAMETER, "load_collection: [%s] is not a collection image of this version",
               name);
        return nullptr;
    }
    auto collection = std::make_unique<Collection>();
    collection->id = in.text();
    // Both mesh lists have the same form, a count and then blocks with a length each. They must be
    // complete before the scenes, whose records are checked against their sizes.
    for (std::vector<std::vector<uint8_t>>* meshes :
         {&collection->triangle_meshes, &collection->cloth_meshes}) {
        const uint32_t count = in.count(kMinMesh);
        meshes->reserve(in.room(count, sizeof(std::vector<uint8_t>)));
        for (uint32_t i = 0; i < count && in.ok(); ++i) meshes->push_back(in.block());
    }
    // Each scene is read in place in the list. A bad one ends the loop, and the unique_ptr frees
    // everything read so far when the function returns null.
    const uint32_t scenes = in.count(kMinScene);
    collection->scenes.reserve(in.room(scenes, sizeof(SceneRecord)));
    for (uint32_t i = 0; i < scenes; ++i)
        if (!read_scene(in, collection->scenes.emplace_back(), *collection)) break;
    // After an earlier failure u32 gives 0, which isn't the end mark, so this test can't bring a
    // damaged image back to good. Bytes after the mark are refused too.
    if (in.u32() != kImageEndMark || in.remaining() != 0) in.fail();
    if (!in.ok()) {
        report(NXE_INVALID_PARAMETER, "load_collection: the image of [%s] is damaged", name);
        return nullptr;
    }
    // Ownership passes to the caller, who gives the collection back through release_collection.
    return collection.release();
}

}  // namespace platform::phys
