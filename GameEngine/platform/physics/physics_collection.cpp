#include "platform/physics/physics_collection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/physics/physics_bullet.h"

// The image: magic, version, the id, the cooked triangle and cloth meshes,
// then the scenes with their records, and an end mark. Every count and
// length is checked against the bytes that remain before anything is made
// of it, and every float must be finite, so a damaged image is refused
// before the SDK sees any of it.
namespace platform::phys {

namespace {

constexpr uint32_t kMagic = 0x4c435850;  // "PXCL"
// How far a saved rotation's rows may be from unit length and from orthogonal.
constexpr double kRotationTolerance = 1e-3;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kImageEndMark = 0x21444e45;  // "END!"
constexpr uint32_t kMaxText = 1024;
constexpr uint32_t kMaxMaterialIndex = 0xffff;

// Smallest sizes of the records, for bounding their counts.
constexpr size_t kMinMesh = 4;
constexpr size_t kMinScene = 64;
constexpr size_t kMinMaterial = 40;
constexpr size_t kMinActor = 64;
constexpr size_t kMinShape = 64;
constexpr size_t kMinPairFlag = 8;
constexpr size_t kMinCloth = 64;
constexpr size_t kMinParticle = 24;
constexpr size_t kMinJoint = 100;

template <class Kind>
std::unique_ptr<JointDesc> kind_desc(const JointDesc* from) {
    return from ? std::make_unique<Kind>(static_cast<const Kind&>(*from)) : std::make_unique<Kind>();
}

// A descriptor of the kind, copied from a joint's or made empty for a reader.
std::unique_ptr<JointDesc> joint_desc_of(JointType type, const JointDesc* from) {
    switch (type) {
        case NX_JOINT_SPHERICAL:
            return kind_desc<SphericalJointDesc>(from);
        case NX_JOINT_REVOLUTE:
            return kind_desc<RevoluteJointDesc>(from);
        case NX_JOINT_PRISMATIC:
            return kind_desc<PrismaticJointDesc>(from);
        case NX_JOINT_CYLINDRICAL:
            return kind_desc<CylindricalJointDesc>(from);
        case NX_JOINT_FIXED:
            return kind_desc<FixedJointDesc>(from);
        case NX_JOINT_DISTANCE:
            return kind_desc<DistanceJointDesc>(from);
        case NX_JOINT_POINT_IN_PLANE:
            return kind_desc<PointInPlaneJointDesc>(from);
        case NX_JOINT_POINT_ON_LINE:
            return kind_desc<PointOnLineJointDesc>(from);
        case NX_JOINT_PULLEY:
            return kind_desc<PulleyJointDesc>(from);
        default:
            return nullptr;
    }
}

}  // namespace

struct ShapeRecord {
    ShapeType type = NX_SHAPE_BOX;
    Vec3 size;  // box: half sizes; sphere: x radius; capsule: x radius, y height
    uint32_t mesh = 0;
    Mat34 local_pose;
    uint32_t flags = 0;
    uint16_t group = 0;
    GroupsMask groups_mask;
    uint16_t material = 0;
    float skin_width = 0.0f;
    uint32_t user_data = 0;
    std::string name;
};

struct ActorRecord {
    std::string name;
    uint32_t user_data = 0;
    uint16_t group = 0;
    uint32_t actor_flags = 0;
    Mat34 pose;
    bool dynamic = false;
    float mass = 0.0f;
    Vec3 inertia;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float max_angular_velocity = -1.0f;
    Vec3 linear_velocity;
    Vec3 angular_velocity;
    uint32_t body_flags = 0;
    bool sleeping = false;
    std::vector<ShapeRecord> shapes;
};

struct MaterialRecord {
    uint16_t index = 0;
    MaterialDesc desc;
    bool has_spring = false;
    SpringDesc spring;
};

struct ClothRecord {
    uint32_t mesh = 0;
    uint32_t user_data = 0;
    std::string name;
    uint16_t group = 0;
    uint32_t flags = 0;
    GroupsMask groups_mask;
    float thickness = 0.01f;
    float friction = 0.5f;
    float damping = 0.5f;
    float stretching = 1.0f;
    float bending = 1.0f;
    uint32_t iterations = 5;
    float mass = 0.0f;
    std::vector<Vec3> positions;
    std::vector<Vec3> velocities;
};

// A joint: its descriptor (of its kind's type) with the sides as indices
// into the scene's actors, -1 for the world.
struct JointRecord {
    std::unique_ptr<JointDesc> desc;
    int32_t actors[2] = {-1, -1};
    std::string name;
};

struct PairFlagRecord {
    uint16_t group1 = 0;
    uint16_t group2 = 0;
    uint32_t flags = 0;
};

struct SceneRecord {
    uint32_t user_data = 0;
    Vec3 gravity;
    float max_timestep = 1.0f / 60.0f;
    uint32_t max_iter = 8;
    uint32_t method = NX_TIMESTEP_FIXED;
    bool filter_bool = false;
    GroupsMask constant0;
    GroupsMask constant1;
    uint32_t ops[3] = {};
    uint32_t group_collision[kGroupCount] = {};
    std::vector<PairFlagRecord> pair_flags;
    std::vector<MaterialRecord> materials;
    std::vector<ActorRecord> actors;
    std::vector<JointRecord> joints;
    std::vector<ClothRecord> cloths;
};

class Collection {
public:
    std::string id;
    std::vector<std::vector<uint8_t>> triangle_meshes;
    std::vector<std::vector<uint8_t>> cloth_meshes;
    std::vector<SceneRecord> scenes;
};

namespace {

// A Stream over a byte vector, for cooking into and reading cooked data from.
class ByteStream final : public Stream {
public:
    ByteStream() = default;
    explicit ByteStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint8_t read_byte() const override { return read<uint8_t>(); }
    uint16_t read_word() const override { return read<uint16_t>(); }
    uint32_t read_dword() const override { return read<uint32_t>(); }
    float read_float() const override { return read<float>(); }
    double read_double() const override { return read<double>(); }
    void read_buffer(void* buffer, uint32_t size) const override {
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < size; ++i) out[i] = read_byte();
    }
    Stream& store_byte(uint8_t value) override { return store(value); }
    Stream& store_word(uint16_t value) override { return store(value); }
    Stream& store_dword(uint32_t value) override { return store(value); }
    Stream& store_float(float value) override { return store(value); }
    Stream& store_double(double value) override { return store(value); }
    Stream& store_buffer(const void* buffer, uint32_t size) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), in, in + size);
        return *this;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    // Past the end: zeros; the cooked-data readers check their end mark.
    template <typename T>
    T read() const {
        T value{};
        if (position_ + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    template <typename T>
    Stream& store(T value) {
        const auto* in = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), in, in + sizeof(T));
        return *this;
    }

    std::vector<uint8_t> bytes_;
    mutable size_t position_ = 0;
};

class ImageWriter {
public:
    explicit ImageWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t value) { out_.push_back(value); }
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
        std::memcpy(&bits, &value, 4);
        u32(bits);
    }
    void vec(const Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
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
    ImageReader(const uint8_t* data, size_t size) : data_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return size_t(end_ - data_); }
    bool fail() { return ok_ = false; }

    uint8_t u8() {
        if (!ok_ || data_ == end_) return fail(), 0;
        return *data_++;
    }
    uint16_t u16() {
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
                const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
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
        if (value > 1) fail();
        return value == 1;
    }
    uint16_t group() {
        const uint32_t value = u16();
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
        if (!ok_ || value > limit || size_t(value) > remaining() / min_size) return fail(), 0;
        return value;
    }
    std::string text() {
        const uint32_t size = u32();
        if (!ok_ || size > kMaxText || size > remaining()) return fail(), std::string();
        std::string text(reinterpret_cast<const char*>(data_), size);
        data_ += size;
        return text;
    }
    std::vector<uint8_t> block() {
        const uint32_t size = u32();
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

// ---------------------------------------------------------------------------
// Taking the state.

namespace {

class Extractor {
public:
    explicit Extractor(Collection& collection) : collection_(collection) {}

    bool scene(SceneImpl& scene) {
        SceneRecord record;
        record.user_data = scene.get_user_data();
        record.gravity = scene.get_gravity();
        TimeStepMethod method;
        scene.get_timing(record.max_timestep, record.max_iter, method, nullptr);
        record.method = method;
        record.filter_bool = scene.get_filter_bool();
        record.constant0 = scene.get_filter_constant0();
        record.constant1 = scene.get_filter_constant1();
        FilterOp ops[3];
        scene.get_filter_ops(ops[0], ops[1], ops[2]);
        for (int i = 0; i < 3; ++i) record.ops[i] = ops[i];
        for (uint16_t g1 = 0; g1 < kGroupCount; ++g1) {
            for (uint16_t g2 = 0; g2 < kGroupCount; ++g2) {
                if (scene.get_group_collision_flag(g1, g2)) record.group_collision[g1] |= 1u << g2;
                const uint32_t flags = scene.get_actor_group_pair_flags(g1, g2);
                if (g1 <= g2 && flags != 0) record.pair_flags.push_back({g1, g2, flags});
            }
        }
        const uint32_t material_count = scene.get_nb_materials();
        for (uint32_t index = 0; index <= kMaxMaterialIndex && record.materials.size() < material_count;
             ++index) {
            Material* material = scene.get_material_from_index(uint16_t(index));
            if (!material) continue;
            MaterialRecord saved;
            saved.index = uint16_t(index);
            material->save_to_desc(saved.desc);
            if (saved.desc.spring) {
                saved.has_spring = true;
                saved.spring = *saved.desc.spring;
                saved.desc.spring = nullptr;
            }
            record.materials.push_back(saved);
        }
        actor_index_.clear();
        Actor** actors = scene.get_actors();
        for (uint32_t i = 0; i < scene.get_nb_actors(); ++i)
            if (!actor(*static_cast<ActorImpl*>(actors[i]), record)) return false;
        // A controller's actor goes as a plain kinematic actor: the owner
        // rebuilds its controller from the stored pose.
        for (ControllerImplBase* controller : scene.controllers())
            if (Actor* carrier = controller->controller().get_actor())
                if (!actor(*static_cast<ActorImpl*>(carrier), record)) return false;
        Joint** joints = scene.get_joints();
        for (uint32_t i = 0; i < scene.get_nb_joints(); ++i)
            if (!joint(*joints[i], record)) return false;
        for (const auto& cloth : scene.cloths())
            if (!this->cloth(*cloth, record)) return false;
        collection_.scenes.push_back(std::move(record));
        return true;
    }

private:
    bool actor(ActorImpl& actor, SceneRecord& scene) {
        ActorRecord record;
        record.name = actor.get_name();
        record.user_data = actor.get_user_data();
        record.group = actor.get_group();
        record.actor_flags = actor.actor_flags();
        record.pose = actor.get_global_pose();
        record.dynamic = actor.is_dynamic();
        if (record.dynamic) {
            for (uint32_t bit = 1; bit != 0; bit <<= 1)
                if (actor.read_body_flag(BodyFlag(bit))) record.body_flags |= bit;
            record.mass = actor.get_mass();
            record.max_angular_velocity = actor.max_angular_velocity();
            record.linear_velocity = actor.get_linear_velocity();
            record.angular_velocity = actor.get_angular_velocity();
            record.sleeping = actor.is_sleeping();
            if (btRigidBody* body = actor.body()) {
                record.inertia = from_bt(body->getLocalInertia());
                record.linear_damping = body->getLinearDamping();
                record.angular_damping = body->getAngularDamping();
            }
        }
        for (uint32_t i = 0; i < actor.get_nb_shapes(); ++i) {
            ShapeRecord saved;
            if (!shape(*static_cast<ShapeImpl*>(actor.get_shapes()[i]), saved)) return false;
            record.shapes.push_back(std::move(saved));
        }
        actor_index_[&actor] = int32_t(scene.actors.size());
        scene.actors.push_back(std::move(record));
        return true;
    }

    // A broken joint no longer acts and is not kept.
    bool joint(const Joint& joint, SceneRecord& scene) {
        if (joint.is_broken()) return true;
        JointRecord record;
        record.desc = joint_desc_of(joint.get_type(), &joint.desc());
        if (!record.desc) {
            report(NXE_INVALID_OPERATION, "extract_collection_sdk: joint kind %u can't be saved",
                   unsigned(joint.get_type()));
            return false;
        }
        Actor* sides[2] = {nullptr, nullptr};
        joint.get_actors(&sides[0], &sides[1]);
        for (int side = 0; side < 2; ++side) {
            if (!sides[side]) continue;
            auto found = actor_index_.find(sides[side]);
            if (found == actor_index_.end()) return false;
            record.actors[side] = found->second;
        }
        record.name = joint.get_name() ? joint.get_name() : "";
        record.desc->user_data = joint.get_user_data();
        joint.get_breakable(record.desc->max_force, record.desc->max_torque);
        scene.joints.push_back(std::move(record));
        return true;
    }

    bool shape(const ShapeImpl& shape, ShapeRecord& record) {
        record.type = shape.get_type();
        const btCollisionShape* bt = shape.bt_shape();
        switch (record.type) {
            case NX_SHAPE_BOX:
                record.size = from_bt(static_cast<const btBoxShape*>(bt)->getHalfExtentsWithMargin());
                break;
            case NX_SHAPE_SPHERE:
                record.size.x = static_cast<const btSphereShape*>(bt)->getRadius();
                break;
            case NX_SHAPE_CAPSULE: {
                const auto* capsule = static_cast<const btCapsuleShape*>(bt);
                record.size.x = capsule->getRadius();
                record.size.y = 2.0f * capsule->getHalfHeight();
                break;
            }
            case NX_SHAPE_MESH:
                if (!shape.mesh() || !mesh_index(*shape.mesh(), record.mesh)) return false;
                break;
            default:
                report(NXE_INVALID_OPERATION, "extract_collection_sdk: shape kind %u can't be saved",
                       unsigned(record.type));
                return false;
        }
        record.local_pose = from_bt(shape.local_pose());
        record.flags = shape.get_flags();
        record.group = shape.get_group();
        record.groups_mask = shape.get_groups_mask();
        record.material = shape.get_material();
        record.skin_width = shape.get_skin_width();
        record.user_data = shape.get_user_data();
        record.name = shape.get_name();
        return true;
    }

    bool cloth(ClothImpl& cloth, SceneRecord& scene) {
        ClothRecord record;
        if (!cloth_mesh_index(static_cast<ClothMeshImpl&>(cloth.get_cloth_mesh()), record.mesh)) return false;
        record.user_data = cloth.get_user_data();
        record.name = cloth.get_name();
        record.group = cloth.get_group();
        record.flags = cloth.get_flags();
        record.groups_mask = cloth.filter_mask();
        const btSoftBody& body = *cloth.body();
        record.thickness = body.getCollisionShape()->getMargin();
        record.friction = body.m_cfg.kDF;
        record.damping = body.m_cfg.kDP * 100.0f;
        record.stretching = body.m_materials[0]->m_kLST;
        record.bending = body.m_materials.size() > 1 ? body.m_materials[1]->m_kLST : 1.0f;
        record.iterations = uint32_t(body.m_cfg.piterations);
        record.mass = body.getTotalMass();
        for (int i = 0; i < body.m_nodes.size(); ++i) {
            record.positions.push_back(from_bt(body.m_nodes[i].m_x));
            record.velocities.push_back(from_bt(body.m_nodes[i].m_v));
        }
        scene.cloths.push_back(std::move(record));
        return true;
    }

    bool mesh_index(TriangleMeshImpl& mesh, uint32_t& index) {
        auto found = triangle_meshes_.find(&mesh);
        if (found != triangle_meshes_.end()) return index = found->second, true;
        const std::vector<float>& points = mesh.points();
        const std::vector<int>& triangles = mesh.indices();
        const std::vector<uint16_t>& materials = mesh.materials();
        TriangleMeshDesc desc;
        desc.num_vertices = uint32_t(points.size() / 3);
        desc.num_triangles = uint32_t(triangles.size() / 3);
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = points.data();
        desc.triangles = triangles.data();
        if (!materials.empty()) {
            desc.material_indices = materials.data();
            desc.material_index_stride = 2;
        }
        ByteStream cooked;
        if (!cook_triangle_mesh(desc, cooked)) return false;
        index = uint32_t(collection_.triangle_meshes.size());
        collection_.triangle_meshes.push_back(std::move(cooked.bytes()));
        triangle_meshes_[&mesh] = index;
        return true;
    }

    bool cloth_mesh_index(ClothMeshImpl& mesh, uint32_t& index) {
        auto found = cloth_meshes_.find(&mesh);
        if (found != cloth_meshes_.end()) return index = found->second, true;
        ClothMeshDesc desc;
        desc.num_vertices = uint32_t(mesh.points().size() / 3);
        desc.num_triangles = uint32_t(mesh.indices().size() / 3);
        desc.point_stride_bytes = 12;
        desc.triangle_stride_bytes = 12;
        desc.points = mesh.points().data();
        desc.triangles = mesh.indices().data();
        // The mesh keeps its indices in 32 bits whatever it was cooked from.
        desc.flags = mesh.flags() & ~uint32_t(NX_MF_16_BIT_INDICES);
        if (!mesh.vertex_flags().empty()) {
            desc.vertex_flags = mesh.vertex_flags().data();
            desc.vertex_flag_stride_bytes = 4;
        }
        ByteStream cooked;
        if (!cook_cloth_mesh(desc, cooked)) return false;
        index = uint32_t(collection_.cloth_meshes.size());
        collection_.cloth_meshes.push_back(std::move(cooked.bytes()));
        cloth_meshes_[&mesh] = index;
        return true;
    }

    Collection& collection_;
    std::map<const Actor*, int32_t> actor_index_;
    std::map<const TriangleMeshImpl*, uint32_t> triangle_meshes_;
    std::map<const ClothMeshImpl*, uint32_t> cloth_meshes_;
};

}  // namespace

Collection* extract_collection_sdk(Sdk& sdk, const char* id) {
    auto collection = std::make_unique<Collection>();
    collection->id = id ? id : "";
    // The meshes are stored cooked; cooking is opened for the while when the
    // owner has it closed.
    const bool opened = !cooking_ready() && init_cooking(sdk.get_allocator(), sdk.get_output_stream());
    Extractor extractor(*collection);
    bool done = true;
    for (uint32_t i = 0; i < sdk.get_nb_scenes() && done; ++i)
        done = extractor.scene(*static_cast<SceneImpl*>(sdk.get_scene(i)));
    if (opened) close_cooking();
    if (!done) {
        report(NXE_INVALID_OPERATION, "extract_collection_sdk: the state of [%s] can't be taken",
               collection->id.c_str());
        return nullptr;
    }
    return collection.release();
}

// ---------------------------------------------------------------------------
// The image.

namespace {

void write_shape(ImageWriter& out, const ShapeRecord& shape) {
    out.u32(shape.type);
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
    out.u32(uint32_t(cloth.positions.size()));
    for (size_t i = 0; i < cloth.positions.size(); ++i) {
        out.vec(cloth.positions[i]);
        out.vec(cloth.velocities[i]);
    }
}

void write_joint(ImageWriter& out, const JointRecord& joint) {
    const JointDesc& desc = *joint.desc;
    out.u32(desc.type);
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

bool read_shape(ImageReader& in, ShapeRecord& shape, const Collection& collection) {
    const uint32_t type = in.u32();
    shape.type = ShapeType(type);
    switch (type) {
        case NX_SHAPE_MESH:
            shape.mesh = in.u32();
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
    if (in.ok() && !desc.is_valid()) in.fail();
    return in.ok();
}

bool read_cloth(ImageReader& in, ClothRecord& cloth, const Collection& collection) {
    cloth.mesh = in.u32();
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
    cloth.positions.resize(particles);
    cloth.velocities.resize(particles);
    for (uint32_t i = 0; i < particles && in.ok(); ++i) {
        cloth.positions[i] = in.vec();
        cloth.velocities[i] = in.vec();
    }
    return in.ok();
}

bool read_joint(ImageReader& in, JointRecord& joint, size_t actor_count) {
    joint.desc = joint_desc_of(JointType(in.u32()), nullptr);
    if (!joint.desc) return in.fail();
    JointDesc& desc = *joint.desc;
    for (int32_t& side : joint.actors) {
        side = int32_t(in.u32());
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
    if (scene.method > NX_TIMESTEP_INHERIT) in.fail();
    scene.filter_bool = in.flag();
    scene.constant0 = in.mask();
    scene.constant1 = in.mask();
    for (uint32_t& op : scene.ops) {
        op = in.u32();
        if (op > NX_FILTEROP_SWAP_AND) in.fail();
    }
    for (uint32_t& row : scene.group_collision) row = in.u32();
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
    const char* name = id ? id : "";
    if (!data && size > 0) {
        report(NXE_INVALID_PARAMETER, "load_collection: no bytes for [%s]", name);
        return nullptr;
    }
    ImageReader in(data, size);
    if (in.u32() != kMagic || in.u32() != kVersion) {
        report(NXE_INVALID_PARAMETER, "load_collection: [%s] is not a collection image of this version",
               name);
        return nullptr;
    }
    auto collection = std::make_unique<Collection>();
    collection->id = in.text();
    for (std::vector<std::vector<uint8_t>>* meshes :
         {&collection->triangle_meshes, &collection->cloth_meshes}) {
        const uint32_t count = in.count(kMinMesh);
        meshes->reserve(in.room(count, sizeof(std::vector<uint8_t>)));
        for (uint32_t i = 0; i < count && in.ok(); ++i) meshes->push_back(in.block());
    }
    const uint32_t scenes = in.count(kMinScene);
    collection->scenes.reserve(in.room(scenes, sizeof(SceneRecord)));
    for (uint32_t i = 0; i < scenes; ++i)
        if (!read_scene(in, collection->scenes.emplace_back(), *collection)) break;
    if (in.u32() != kImageEndMark || in.remaining() != 0) in.fail();
    if (!in.ok()) {
        report(NXE_INVALID_PARAMETER, "load_collection: the image of [%s] is damaged", name);
        return nullptr;
    }
    return collection.release();
}

// ---------------------------------------------------------------------------
// Making it again.

namespace {

struct MadeScene {
    SceneImpl* scene = nullptr;
    std::vector<Joint*> joints;
    std::vector<Actor*> actors;
    std::vector<Cloth*> cloths;
};

class Builder {
public:
    Builder(const Collection& collection, SdkImpl& sdk) : collection_(collection), sdk_(sdk) {}

    bool build() {
        for (const auto& bytes : collection_.triangle_meshes) {
            TriangleMesh* mesh = sdk_.create_triangle_mesh(ByteStream(bytes));
            if (!mesh) return false;
            triangle_meshes_.push_back(mesh);
        }
        for (const auto& bytes : collection_.cloth_meshes) {
            ClothMesh* mesh = sdk_.create_cloth_mesh(ByteStream(bytes));
            if (!mesh) return false;
            cloth_meshes_.push_back(mesh);
        }
        for (const SceneRecord& record : collection_.scenes)
            if (!scene(record)) return false;
        return true;
    }

    // Everything made so far goes again.
    void undo() {
        for (MadeScene& made : scenes_) sdk_.release_scene(*made.scene);
        scenes_.clear();
        for (TriangleMesh* mesh : triangle_meshes_) sdk_.release_triangle_mesh(*mesh);
        for (ClothMesh* mesh : cloth_meshes_) sdk_.release_cloth_mesh(*mesh);
        triangle_meshes_.clear();
        cloth_meshes_.clear();
    }

    void notify(CollectionNotify& notify) {
        for (size_t i = 0; i < scenes_.size(); ++i) {
            MadeScene& made = scenes_[i];
            notify.on_scene(uint32_t(i), *made.scene);
            for (Joint* joint : made.joints) notify.on_joint(*joint);
            for (Actor* actor : made.actors) notify.on_actor(*actor);
            for (Cloth* cloth : made.cloths) notify.on_cloth(*cloth);
        }
    }

private:
    bool scene(const SceneRecord& record) {
        SceneDesc desc;
        desc.gravity = record.gravity;
        desc.max_timestep = record.max_timestep;
        desc.max_iter = record.max_iter;
        desc.time_step_method = TimeStepMethod(record.method);
        desc.user_data = record.user_data;
        auto* scene = static_cast<SceneImpl*>(sdk_.create_scene(desc));
        if (!scene) return false;
        scenes_.push_back(MadeScene{scene, {}, {}, {}});
        MadeScene& made = scenes_.back();
        scene->set_filter_bool(record.filter_bool);
        scene->set_filter_constant0(record.constant0);
        scene->set_filter_constant1(record.constant1);
        scene->set_filter_ops(FilterOp(record.ops[0]), FilterOp(record.ops[1]), FilterOp(record.ops[2]));
        for (uint16_t g1 = 0; g1 < kGroupCount; ++g1)
            for (uint16_t g2 = g1; g2 < kGroupCount; ++g2)
                scene->set_group_collision_flag(g1, g2, (record.group_collision[g1] >> g2) & 1u);
        for (const PairFlagRecord& pair : record.pair_flags)
            scene->set_actor_group_pair_flags(pair.group1, pair.group2, pair.flags);
        if (!materials(*scene, record.materials)) return false;
        for (const ActorRecord& actor : record.actors) {
            Actor* made_actor = this->actor(*scene, actor);
            if (!made_actor) return false;
            made.actors.push_back(made_actor);
        }
        for (const JointRecord& joint : record.joints) {
            JointDesc& desc = *joint.desc;
            for (int side = 0; side < 2; ++side)
                desc.actors[side] =
                    joint.actors[side] < 0 ? nullptr : made.actors[size_t(joint.actors[side])];
            desc.name = joint.name.c_str();
            Joint* made_joint = scene->create_joint(desc);
            desc.actors[0] = desc.actors[1] = nullptr;
            desc.name = nullptr;
            if (!made_joint) return false;
            made.joints.push_back(made_joint);
        }
        for (const ClothRecord& cloth : record.cloths) {
            Cloth* made_cloth = this->cloth(*scene, cloth);
            if (!made_cloth) return false;
            made.cloths.push_back(made_cloth);
        }
        return true;
    }

    // Materials come back under their own indices: the free indices below
    // the highest are taken by stand-ins for the while.
    bool materials(SceneImpl& scene, const std::vector<MaterialRecord>& records) {
        std::vector<Material*> stand_ins;
        bool done = true;
        for (const MaterialRecord& record : records) {
            MaterialDesc desc = record.desc;
            desc.spring = record.has_spring ? &record.spring : nullptr;
            if (record.index == 0) {
                scene.get_material_from_index(0)->load_from_desc(desc);
                continue;
            }
            while (done && !scene.get_material_from_index(record.index)) {
                Material* material = scene.create_material(MaterialDesc());
                if (!material) {
                    done = false;
                } else if (material->get_material_index() == record.index) {
                    material->load_from_desc(desc);
                } else {
                    stand_ins.push_back(material);
                }
            }
            if (!done) break;
        }
        for (Material* material : stand_ins) scene.release_material(*material);
        return done;
    }

    Actor* actor(SceneImpl& scene, const ActorRecord& record) {
        std::vector<std::unique_ptr<ShapeDesc>> shapes;
        ActorDesc desc;
        for (const ShapeRecord& shape : record.shapes) {
            std::unique_ptr<ShapeDesc> made;
            switch (shape.type) {
                case NX_SHAPE_BOX: {
                    auto box = std::make_unique<BoxShapeDesc>();
                    box->dimensions = shape.size;
                    made = std::move(box);
                    break;
                }
                case NX_SHAPE_SPHERE: {
                    auto sphere = std::make_unique<SphereShapeDesc>();
                    sphere->radius = shape.size.x;
                    made = std::move(sphere);
                    break;
                }
                case NX_SHAPE_CAPSULE: {
                    auto capsule = std::make_unique<CapsuleShapeDesc>();
                    capsule->radius = shape.size.x;
                    capsule->height = shape.size.y;
                    made = std::move(capsule);
                    break;
                }
                default: {
                    auto mesh = std::make_unique<TriangleMeshShapeDesc>();
                    mesh->mesh_data = triangle_meshes_[shape.mesh];
                    made = std::move(mesh);
                    break;
                }
            }
            made->local_pose = shape.local_pose;
            made->shape_flags = shape.flags;
            made->group = shape.group;
            made->groups_mask = shape.groups_mask;
            made->material_index = shape.material;
            made->skin_width = shape.skin_width;
            made->user_data = shape.user_data;
            made->name = shape.name.c_str();
            desc.add_shape(*made);
            shapes.push_back(std::move(made));
        }
        BodyDesc body;
        if (record.dynamic) {
            body.mass = record.mass;
            body.linear_damping = record.linear_damping;
            body.angular_damping = record.angular_damping;
            body.max_angular_velocity = record.max_angular_velocity;
            body.linear_velocity = record.linear_velocity;
            body.angular_velocity = record.angular_velocity;
            body.flags = record.body_flags;
            desc.body = &body;
        }
        desc.flags = record.actor_flags;
        desc.group = record.group;
        desc.global_pose = record.pose;
        desc.user_data = record.user_data;
        desc.name = record.name.c_str();
        auto* actor = static_cast<ActorImpl*>(scene.create_actor(desc));
        if (!actor) return nullptr;
        btRigidBody* rigid = actor->body();
        if (rigid && record.dynamic && !(record.body_flags & NX_BF_KINEMATIC) && record.mass > 0.0f) {
            rigid->setMassProps(record.mass, to_bt(record.inertia));
            rigid->updateInertiaTensor();
        }
        if (record.sleeping) actor->put_to_sleep();
        return actor;
    }

    Cloth* cloth(SceneImpl& scene, const ClothRecord& record) {
        ClothDesc desc;
        desc.cloth_mesh = cloth_meshes_[record.mesh];
        desc.thickness = record.thickness;
        desc.friction = record.friction;
        desc.damping_coefficient = record.damping;
        desc.stretching_stiffness = record.stretching;
        desc.bending_stiffness = record.bending;
        desc.solver_iterations = record.iterations;
        desc.collision_group = record.group;
        desc.groups_mask = record.groups_mask;
        desc.flags = record.flags;
        desc.user_data = record.user_data;
        desc.name = record.name.c_str();
        auto* cloth = static_cast<ClothImpl*>(scene.create_cloth(desc));
        if (!cloth) return nullptr;
        btSoftBody& body = *cloth->body();
        if (size_t(body.m_nodes.size()) != record.positions.size()) {
            report(NXE_INVALID_PARAMETER, "instantiate_collection: cloth [%s] has %d particles, not %u",
                   record.name.c_str(), body.m_nodes.size(), unsigned(record.positions.size()));
            scene.release_cloth(*cloth);
            return nullptr;
        }
        if (!(record.flags & NX_CLF_STATIC) && record.mass > 0.0f) {
            body.setTotalMass(record.mass, true);
            cloth->pin_attached_vertices();
        }
        for (int i = 0; i < body.m_nodes.size(); ++i) {
            btSoftBody::Node& node = body.m_nodes[i];
            node.m_x = to_bt(record.positions[size_t(i)]);
            node.m_q = node.m_x;
            node.m_v = to_bt(record.velocities[size_t(i)]);
        }
        body.updateBounds();
        cloth->write_mesh_data();
        return cloth;
    }

    const Collection& collection_;
    SdkImpl& sdk_;
    std::vector<TriangleMesh*> triangle_meshes_;
    std::vector<ClothMesh*> cloth_meshes_;
    std::vector<MadeScene> scenes_;
};

}  // namespace

bool instantiate_collection(Collection& collection, Sdk& sdk, CollectionNotify& notify) {
    Builder builder(collection, static_cast<SdkImpl&>(sdk));
    if (!builder.build()) {
        builder.undo();
        report(NXE_INVALID_OPERATION, "instantiate_collection: [%s] can't be made", collection.id.c_str());
        return false;
    }
    builder.notify(notify);
    return true;
}

bool check_collection(const Collection& collection, Sdk* sdk) {
    if (sdk) {
        Builder builder(collection, static_cast<SdkImpl&>(*sdk));
        const bool made = builder.build();
        builder.undo();
        if (!made)
            report(NXE_INVALID_OPERATION, "instantiate_collection: [%s] can't be made",
                   collection.id.c_str());
        return made;
    }
    for (const auto& bytes : collection.triangle_meshes) {
        if (!read_cooked_triangle_mesh(ByteStream(bytes))) {
            report(NXE_INVALID_PARAMETER, "create_triangle_mesh: damaged cooked mesh");
            return false;
        }
    }
    for (const auto& bytes : collection.cloth_meshes) {
        if (!read_cooked_cloth_mesh(ByteStream(bytes))) {
            report(NXE_INVALID_PARAMETER, "create_cloth_mesh: damaged cooked cloth mesh");
            return false;
        }
    }
    return true;
}

void release_collection(Collection* collection) {
    delete collection;
}

CollectionCounts collection_counts(const Collection& collection) {
    CollectionCounts counts;
    counts.scenes = uint32_t(collection.scenes.size());
    for (const SceneRecord& scene : collection.scenes) {
        counts.actors += uint32_t(scene.actors.size());
        counts.joints += uint32_t(scene.joints.size());
        counts.cloths += uint32_t(scene.cloths.size());
    }
    counts.triangle_meshes = uint32_t(collection.triangle_meshes.size());
    counts.cloth_meshes = uint32_t(collection.cloth_meshes.size());
    return counts;
}

std::vector<uint32_t> collection_user_data(const Collection& collection) {
    std::vector<uint32_t> links;
    for (const SceneRecord& scene : collection.scenes) {
        links.push_back(scene.user_data);
        for (const JointRecord& joint : scene.joints) links.push_back(joint.desc->user_data);
        for (const ActorRecord& actor : scene.actors) links.push_back(actor.user_data);
        for (const ClothRecord& cloth : scene.cloths) links.push_back(cloth.user_data);
    }
    return links;
}

std::vector<CollectionLink> collection_links(const Collection& collection) {
    std::vector<CollectionLink> links;
    for (const SceneRecord& scene : collection.scenes) {
        links.push_back({CollectionLink::kScene, scene.user_data});
        for (const JointRecord& joint : scene.joints)
            links.push_back({CollectionLink::kJoint, joint.desc->user_data});
        for (const ActorRecord& actor : scene.actors)
            links.push_back({CollectionLink::kActor, actor.user_data});
        for (const ClothRecord& cloth : scene.cloths)
            links.push_back({CollectionLink::kCloth, cloth.user_data});
    }
    return links;
}

}  // namespace platform::phys
