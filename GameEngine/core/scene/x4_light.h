#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/render_data.h"
#include "core/render/resources/texture_ref.h"
#include "core/scene/intersection.h"

class DataStream;
class XmlTag;

namespace platform {
struct Light;
}

// A light as authored: shape, colour, textures, material, mode and the names
// of its light sets. The lights stack and the light's device data point at it
// while kPushed and kAllocated are set, so it must not be deleted then.
class X4Light : public RenderData {
public:
    static constexpr uint32_t kPushed = 0x1;
    static constexpr uint32_t kAllocated = 0x2;
    static constexpr uint32_t kAttenuated = 0x8;  // range-limited in the fixed-function light
    static constexpr uint32_t kClearedOnRead = 0x100;
    static constexpr uint32_t kShadow = 0x200;        // name begins with "shadow"
    static constexpr uint32_t kShadowForced = 0x400;  // name begins with "shadowforced"
    static constexpr uint32_t kInitiallyHidden = 0x800;
    static constexpr uint32_t kFill = 0x1000;  // name begins with "fill_"

    static constexpr int32_t kPoint = 0;
    static constexpr int32_t kDirect = 1;
    static constexpr int32_t kNoKind = 4;

    static constexpr int32_t kExterior = 0;
    static constexpr int32_t kInterior = 1;
    static constexpr int32_t kBothMaterials = 2;

    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeHollywood = 1;
    static constexpr int32_t kModeReplace = 2;
    static constexpr int32_t kModeAdd = 3;

    // Light sets by time of day: morning, day, evening, nighttime.
    static constexpr int32_t kLightSetCount = 4;
    static constexpr uint32_t kMagic = 0xAD90DA77;
    static constexpr int32_t kReservedBytes = 60;

    explicit X4Light(const char* light_name = "") : name(light_name) {}
    // Logs while still allocated or pushed (report_still_in_use).
    ~X4Light() override;
    X4Light(const X4Light&) = delete;
    X4Light& operator=(const X4Light&) = delete;

    bool pushed() const { return (flags & kPushed) != 0; }
    bool allocated() const { return (flags & kAllocated) != 0; }
    // Logs "deallocate first" while allocated and "pop from lights stack
    // first" while pushed; true when either holds.
    bool report_still_in_use() const override;

    // Fills type, diffuse, falloff, attenuation and range of a light the
    // caller zeroed; position and direction are the caller's. The diffuse
    // multipliers are the current light set's, one per colour. Returns whether
    // it is attenuated.
    virtual bool build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const;
    // A light of the same kind with every field copied. The texture handlers
    // go to the copy; this light's textures are allocated afresh.
    virtual std::unique_ptr<X4Light> clone();
    virtual int32_t get_type() const { return kNoKind; }
    // Adds a "light" tag numbered `number` to the parent; the new tag (valid
    // until the parent gets another child), or null.
    virtual XmlTag* export_xml(XmlTag& /*parent*/, int32_t /*number*/) const { return nullptr; }
    bool intersects(const Intersection& volume) const { return get_bounds().intersects(volume); }
    virtual float get_inverse_range() const { return 0.0f; }
    virtual Vector3 get_position() const { return Vector3{0.0f, 0.0f, 0.0f}; }
    virtual Vector3 get_direction() const { return Vector3{0.0f, -1.0f, 0.0f}; }
    virtual bool allocate_textures() { return true; }
    virtual void release_textures() {}
    virtual TextureRef* get_texture(int32_t /*index*/) { return nullptr; }
    virtual const Matrix4x3& get_inverse_matrix() const;
    virtual const Matrix4x3& get_projection_matrix() const;
    virtual const Matrix4x3& get_matrix() const;
    virtual void set_matrix(const Matrix4x3& /*m*/) {}
    // The light's allocation: its textures at the active texture quality.
    // Sets kAllocated on success; refused while allocated.
    bool allocate(const char* resource_name) override;
    bool allocate() { return allocate(nullptr); }
    using RenderData::deallocate;
    // Releases the textures and clears kAllocated; refused while not allocated.
    bool deallocate(int32_t flag) override;
    virtual const Intersection& get_bounds() const;
    virtual float get_radius() const { return 0.0f; }
    virtual void set_radius(float /*radius*/) {}
    virtual float get_range() const { return 0.0f; }
    // The kind's part of the record.
    virtual int32_t write_data(DataStream& /*stream*/) const { return 0; }
    virtual int32_t read_data(DataStream& /*stream*/) { return 0; }

    // 0 a point light, 1 a directional one; null for any other type.
    static std::unique_ptr<X4Light> create(int32_t type);
    // Reads one record; the byte count, or a negative result. A bad magic or
    // type gives -1 and no light; after a later failure (a damaged or cut
    // record, a name longer than 127) `light` holds what was read so far.
    static int32_t read(DataStream& stream, std::unique_ptr<X4Light>& light);
    static int32_t write(const X4Light& light, DataStream& stream);

    uint32_t flags = 0;
    Vector3 color = {0.0f, 0.0f, 0.0f};
    Name128 name;
    Name128 bone;
    Matrix4x3 bone_matrix = {};
    Name128 light_sets[kLightSetCount];
    int32_t material = kBothMaterials;
    int32_t mode = kModeNone;

protected:
    void copy_base_to(X4Light& copy) const;
    // The "light" tag with the fields every kind shares; its "data" child is the kind's.
    XmlTag* export_common(XmlTag& parent, int32_t number, const char* type_name) const;
};

// A light shining from a point in every direction, out to its radius.
class X4Light_POINT : public X4Light {
public:
    X4Light_POINT();
    ~X4Light_POINT() override;

    bool build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const override;
    std::unique_ptr<X4Light> clone() override;
    int32_t get_type() const override { return kPoint; }
    XmlTag* export_xml(XmlTag& parent, int32_t number) const override;
    float get_inverse_range() const override { return inverse_radius; }
    Vector3 get_position() const override { return matrix.position; }
    bool allocate_textures() override;
    void release_textures() override;
    // The one texture for every index.
    TextureRef* get_texture(int32_t /*index*/) override { return &texture; }
    const Matrix4x3& get_inverse_matrix() const override { return inverse_matrix; }
    const Matrix4x3& get_projection_matrix() const override { return inverse_matrix; }
    const Matrix4x3& get_matrix() const override { return matrix; }
    void set_matrix(const Matrix4x3& m) override { set_pose(m, radius); }
    const Intersection& get_bounds() const override { return sphere; }
    float get_radius() const override { return radius; }
    void set_radius(float r) override { set_pose(matrix, r); }
    float get_range() const override { return radius; }
    // The texture reference, then the matrix and the radius.
    int32_t write_data(DataStream& stream) const override;
    int32_t read_data(DataStream& stream) override;

    // Places the light and derives the inverse, the inverse radius and the sphere.
    void set_pose(const Matrix4x3& m, float r);

    Matrix4x3 matrix = {};
    float radius = 0.0f;
    TextureRef texture;
    Matrix4x3 inverse_matrix = {};
    IntersectionSphere sphere{};
    float inverse_radius = 0.0f;
};

// A directional light: a box of half width `radius` and length `distance`,
// aimed from its pose at a target.
class X4Light_DIRECT : public X4Light {
public:
    static constexpr int32_t kExtraTableSize = 5;

    X4Light_DIRECT();
    ~X4Light_DIRECT() override;

    bool build_ffp_light(platform::Light& light, const Vector3& light_set_diffuse_mult) const override;
    std::unique_ptr<X4Light> clone() override;
    int32_t get_type() const override { return kDirect; }
    XmlTag* export_xml(XmlTag& parent, int32_t number) const override;
    float get_inverse_range() const override { return inverse_distance; }
    Vector3 get_position() const override { return pose.position; }
    Vector3 get_direction() const override { return pose.z_axis; }
    // False when either texture fails.
    bool allocate_textures() override;
    void release_textures() override;
    // Texture 0 or 1; null for any other index.
    TextureRef* get_texture(int32_t index) override;
    const Matrix4x3& get_inverse_matrix() const override { return inverse_pose; }
    const Matrix4x3& get_projection_matrix() const override { return projection; }
    const Matrix4x3& get_matrix() const override { return pose; }
    void set_matrix(const Matrix4x3& m) override { set_pose(m, target, radius, distance); }
    const Intersection& get_bounds() const override { return box; }
    float get_radius() const override { return radius; }
    void set_radius(float r) override { set_pose(pose, target, r, distance); }
    float get_range() const override { return distance; }
    // Textures 0 and 1, then radius, distance, pose, target and the extra values.
    int32_t write_data(DataStream& stream) const override;
    int32_t read_data(DataStream& stream) override;

    // Turns the pose towards the target (axes right, up, forward) and derives
    // the inverse of the given pose, the projection and the box. A target
    // straight above or below leaves the right and up axes zero.
    void set_pose(const Matrix4x3& p, const Matrix4x3& t, float r, float d);

    float radius = 0.0f;
    float distance = 0.0f;
    Matrix4x3 pose = {};
    Matrix4x3 target = {};
    float extra_table[kExtraTableSize] = {};
    float extra_value = 0.0f;
    TextureRef textures[2];
    Matrix4x3 inverse_pose = {};
    Matrix4x3 projection = {};
    IntersectionOBBox box{};
    float inverse_distance = 0.0f;
};

inline std::unique_ptr<X4Light> create_x4_light(int32_t type) {
    return X4Light::create(type);
}
