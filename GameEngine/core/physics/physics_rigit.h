#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class ClothRenderData;
class DataStream;
class PhysicsScene;
class XmlTag;

namespace platform {
namespace phys {
class Actor;
class Cloth;
class ClothMesh;
class Controller;
class TriangleMesh;
struct ActorDesc;
struct ClothDesc;
struct ControllerDesc;
struct ShapeDesc;
}  // namespace phys
}  // namespace platform

// Collision groups of shapes and actors alike. Mesh rigits stored with the
// static group live in their own group so that the group tables can treat
// level geometry apart from placed static bodies.
enum PhysicsCollisionGroup : int32_t {
    kGroupStatic = 0,
    kGroupStaticInvisible = 1,
    kGroupMainCharacter = 2,
    kGroupNpc = 3,
    kGroupDynamic = 4,
    kGroupDynamicInvisible = 5,
    kGroupTrigger = 6,
    kGroupStaticMesh = 7,
    kCollisionGroupCount = 8,
};

// The names of groups 0..6 in the text form; the static mesh group has none.
extern const char* const kCollisionGroupNames[kGroupStaticMesh];

// Rigit flag bits, as stored in ".fh4".
enum RigitFlag : uint32_t {
    kRigitStatic = 1u << 0,
    kRigitTrigger = 1u << 1,
    kRigitController = 1u << 2,
    kRigitSwept = 1u << 3,
    kRigitModelLink = 1u << 4,
    kRigitMultimaterial = 1u << 5,
    kRigitLockPathfind = 1u << 6,
    kRigitOverwritePathfind = 1u << 7,
    kRigitCloth = 1u << 8,
};
constexpr int32_t kRigitFlagCount = 9;
// The flag names of the text form, bit 0 first.
extern const char* const kRigitFlagNames[kRigitFlagCount];

// Rigit kinds, as stored in ".fh4"; the base class answers kRigitTypeInvalid.
enum RigitType : int32_t {
    kRigitTypeBox = 0,
    kRigitTypeCapsule = 1,
    kRigitTypeSphere = 2,
    kRigitTypeConvex = 3,
    kRigitTypeMesh = 4,
    kRigitTypeCloth = 5,
    kRigitTypeInvalid = 6,
};

// "box" .. "cloth", "invalid" for any other type.
const char* rigit_type_name(int32_t type);

constexpr uint32_t kRigitMagic = 0xF07729A9u;

// A triangle of the ".fx4": three vertex indices, the slot of its material
// name (out of range means slot 0), a reserved word.
struct RigitTriangle {
    uint32_t indices[3];
    int32_t material;
    uint32_t reserved;
};
static_assert(sizeof(RigitTriangle) == 20, "a rigit triangle is 20 bytes in files");

// A cloth vertex of the ".fx4". The four render values go to the cloth's
// render vertices; the flags go to the cloth cooker.
struct RigitClothVertex {
    Vector3 position;
    float reserved0[3];
    float render[4];
    uint32_t flags;
    uint32_t reserved1;
};
static_assert(sizeof(RigitClothVertex) == 48, "a cloth vertex is 48 bytes in files");

struct RigitClothTriangle {
    uint32_t indices[3];
};
static_assert(sizeof(RigitClothTriangle) == 12, "a cloth triangle is 12 bytes in files");

// One rigid body of a physics model as its files describe it. A rigit never
// holds SDK objects: what it builds belongs to the caller, which releases it
// with the release_physics_* functions below.
class X4PhysicsRigit {
public:
    X4PhysicsRigit();
    virtual ~X4PhysicsRigit();
    X4PhysicsRigit(const X4PhysicsRigit&) = delete;
    X4PhysicsRigit& operator=(const X4PhysicsRigit&) = delete;

    virtual int32_t type() const { return kRigitTypeInvalid; }
    // Adds the rigit's "rigit" tag to the parent and returns it (valid until
    // the parent gets another child); null when the parent cannot grow.
    virtual XmlTag* export_text(XmlTag& parent) const = 0;
    virtual void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const = 0;
    virtual void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const = 0;
    virtual void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const = 0;
    // The actor of the rigit at the parent pose; null (logged) when the kind
    // builds none or the SDK refuses it.
    virtual platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene,
                                                const Matrix4x3& parent_pose, const Vector3& scale,
                                                const char* model_name) const = 0;
    // Box and capsule rigits only; the others log the refusal and give null.
    virtual platform::phys::Controller* create_controller(uint32_t link, PhysicsScene& scene,
                                                          const Matrix4x3& pose, bool pose_is_final,
                                                          const char* owner_name) const;
    // Cloth rigits only; the others log the refusal and give null.
    virtual platform::phys::Cloth* create_cloth(uint32_t link, ClothRenderData* render_data,
                                                PhysicsScene& scene, const Matrix4x3& pose,
                                                const Vector3& scale, const char* name) const;
    virtual float get_height() const { return 0.0f; }
    virtual float get_radius() const { return 0.0f; }
    virtual float get_center_height() const { return 0.0f; }
    // The kind's own header fields; the bytes read or the stream's error.
    // Data mode reads nothing for every kind.
    virtual int32_t read_kind(DataStream& stream, bool header_mode) = 0;

    // Header mode reads the ".fh4" record from the flags on; data mode the
    // rigit's ".fx4" arrays (emptied first), the cloth arrays only with the
    // cloth flag. Counts and names are bounded by what the stream still
    // holds and by their fields; a triangle naming a vertex beyond the
    // array is refused. The bytes read or a negative result (logged).
    int32_t read(DataStream& stream, bool header_mode);

    // The group every shape, actor and cloth of the rigit gets: mesh rigits
    // stored with the static group go to the static mesh group, cloth to
    // the dynamic group.
    int32_t effective_group() const;
    // The effective group lies in 0..7; always true for the two remapped cases.
    bool has_valid_group() const;
    bool has_flag(uint32_t flag) const { return (flags & flag) != 0; }

    // True for a rigit of the NPC group; false for null.
    static bool is_npc(const X4PhysicsRigit* rigit);

    // The SDK-building steps every kind shares. Each logs its failure and
    // answers false or null.
    static bool setup_shape(const X4PhysicsRigit& rigit, PhysicsScene& scene,
                            platform::phys::ShapeDesc& shape, uint32_t link, bool feature_indices,
                            const char* model_name);
    static platform::phys::Actor* create_actor_with_shape(uint32_t link, const X4PhysicsRigit& rigit,
                                                          platform::phys::ActorDesc& actor,
                                                          PhysicsScene& scene, const Matrix4x3& parent_pose);
    static platform::phys::TriangleMesh* cook_triangle_mesh(const X4PhysicsRigit& rigit, PhysicsScene& scene,
                                                            const Vector3& scale, const char* model_name);
    static platform::phys::Controller* create_controller_with_desc(
        const Matrix4x3& pose, const X4PhysicsRigit& rigit, platform::phys::ControllerDesc& controller,
        uint32_t link, PhysicsScene& scene, float lift, bool pose_is_final, const char* owner_name);
    static platform::phys::ClothMesh* cook_cloth_mesh(const Vector3& scale, const X4PhysicsRigit& cloth);
    static bool setup_cloth(platform::phys::ClothDesc& desc, const X4PhysicsRigit& cloth, uint32_t link);
    static platform::phys::Cloth* create_cloth_with_desc(const X4PhysicsRigit& cloth,
                                                         platform::phys::ClothDesc& desc, PhysicsScene& scene,
                                                         const Matrix4x3& pose);

    uint32_t flags = 0;
    Name128 name;
    Name128 bone;
    DynamicArray<Name128> materials;
    DynamicArray<Vector3> vertices;
    DynamicArray<RigitTriangle> triangles;
    DynamicArray<RigitClothVertex> cloth_vertices;
    DynamicArray<RigitClothTriangle> cloth_triangles;
    Matrix4x3 rigit2parent{};
    Matrix4x3 parent2rigit{};
    int32_t collision_group = kGroupDynamic;
    float mass = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float max_angular_velocity = 0.0f;

protected:
    // The tag with what every kind writes; null when the parent is full.
    XmlTag* export_common(XmlTag& parent) const;
};

class X4PhysicsRigit_BOX : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeBox; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    platform::phys::Controller* create_controller(uint32_t link, PhysicsScene& scene, const Matrix4x3& pose,
                                                  bool pose_is_final, const char* owner_name) const override;
    float get_height() const override { return size.y; }
    int32_t read_kind(DataStream& stream, bool header_mode) override;

    Vector3 size{0.0f, 0.0f, 0.0f};
};

class X4PhysicsRigit_CAPSULE : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeCapsule; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    platform::phys::Controller* create_controller(uint32_t link, PhysicsScene& scene, const Matrix4x3& pose,
                                                  bool pose_is_final, const char* owner_name) const override;
    float get_height() const override { return height; }
    float get_radius() const override { return radius; }
    float get_center_height() const override { return rigit2parent.position.y; }
    int32_t read_kind(DataStream& stream, bool header_mode) override;

    float height = 0.0f;
    float radius = 0.0f;
};

class X4PhysicsRigit_SPHERE : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeSphere; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    int32_t read_kind(DataStream& stream, bool header_mode) override;

    float radius = 0.0f;
};

// Read and kept; builds nothing.
class X4PhysicsRigit_CONVEX : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeConvex; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    int32_t read_kind(DataStream& stream, bool header_mode) override;
};

class X4PhysicsRigit_MESH : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeMesh; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    int32_t read_kind(DataStream& stream, bool header_mode) override;
};

class X4PhysicsRigit_CLOTH : public X4PhysicsRigit {
public:
    int32_t type() const override { return kRigitTypeCloth; }
    XmlTag* export_text(XmlTag& parent) const override;
    void rescale_cloth(const Vector3& scale, platform::phys::Cloth* cloth) const override;
    void rescale_controller(const Vector3& scale, platform::phys::Controller* controller) const override;
    void rescale_actor(const Vector3& scale, platform::phys::Actor* actor) const override;
    platform::phys::Actor* create_actor(uint32_t link, PhysicsScene& scene, const Matrix4x3& parent_pose,
                                        const Vector3& scale, const char* model_name) const override;
    platform::phys::Cloth* create_cloth(uint32_t link, ClothRenderData* render_data, PhysicsScene& scene,
                                        const Matrix4x3& pose, const Vector3& scale,
                                        const char* name) const override;
    int32_t read_kind(DataStream& stream, bool header_mode) override;
};

// A new rigit of the type (empty names and arrays, the dynamic group);
// null (logged) for a type outside 0..5.
std::unique_ptr<X4PhysicsRigit> create_physics_rigit(int32_t type);

// Reads one ".fh4" rigit record: the magic, the type, then the rigit in
// header mode. The bytes read, or a negative result (logged) with no rigit.
int32_t read_rigit_record(DataStream& stream, std::unique_ptr<X4PhysicsRigit>& rigit);

// The cloth of a cloth rigit on the render data the holder carries; null
// (logged) when the holder has none.
platform::phys::Cloth* create_physics_cloth(const X4PhysicsRigit& rigit, const char* model_name,
                                            uint32_t link, ClothRenderData*& holder, PhysicsScene& scene,
                                            const Matrix4x3& pose, const Vector3& scale);

// Releases an actor with the meshes its shapes used.
void release_physics_actor(platform::phys::Actor* actor, PhysicsScene* scene);
bool release_physics_controller(PhysicsScene* scene, platform::phys::Controller* controller,
                                const char* owner_name);
// Releases the cloth; the holder's render data is detached, deleted and the holder cleared.
bool release_physics_cloth(PhysicsScene* scene, ClothRenderData*& holder, platform::phys::Cloth* cloth);
