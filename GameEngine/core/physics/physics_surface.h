#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class DataStream;
class TextLines;

namespace platform {
namespace phys {
class Scene;
}  // namespace phys
}  // namespace platform

// How two touching materials combine a friction or a restitution; the
// values are those of the files.
enum PhysicsCombineMode : uint32_t {
    kCombineAverage = 0,
    kCombineMin = 1,
    kCombineMultiply = 2,
    kCombineMax = 3,
};

// Material flag bits of the files. Anisotropy and the spring are kept and
// saved but change nothing in the simulation.
enum PhysicsMaterialFlag : uint32_t {
    kMaterialAnisotropic = 0x1,
    kMaterialSpring = 0x4,
};

struct PhysicsSpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float target_value = 0.0f;
};

// The material values of a surface, in the order of the files.
struct PhysicsMaterialDesc {
    float dynamic_friction = 1.0f;
    float static_friction = 1.0f;
    float restitution = 0.0f;
    float dynamic_friction_v = 0.0f;
    float static_friction_v = 0.0f;
    Vector3 dir_of_anisotropy{1.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    uint32_t friction_combine_mode = kCombineAverage;
    uint32_t restitution_combine_mode = kCombineAverage;
    // The record's own spring while the spring flag is set, else null.
    const PhysicsSpringDesc* spring = nullptr;
};

// A named set of material values. The spring pointer points into the
// record itself, so records are not copied.
class PhysicsSurface {
public:
    explicit PhysicsSurface(const char* surface_name);
    PhysicsSurface(const PhysicsSurface&) = delete;
    PhysicsSurface& operator=(const PhysicsSurface&) = delete;

    // Points the material's spring at the record's spring when the flag is set.
    void link_spring();

    Name128 name;
    PhysicsMaterialDesc material;
    PhysicsSpringDesc spring;
};

// A compiled surface (".mat"): one stream block holding the name (a length
// byte, at most 127) and the 60 bytes of the material and spring. Reading
// names the record after the stored name; the bytes read or a negative
// result, the record's values then undefined.
int32_t read_physics_surface(DataStream& stream, PhysicsSurface& surface);
// Writes the record as a compressed block; the bytes written or negative.
int32_t write_physics_surface(const PhysicsSurface& surface, DataStream& stream);
// Fills the record from the lines of a surface text; false after logging
// the first line that fails. The name stays as it is: the text's own name
// line is only checked.
bool import_physics_surface(const TextLines& lines, PhysicsSurface& surface);

// The database of surfaces, loaded by name from compiled resources on first
// use. It always knows "default" until it is released; after a release even
// "default" is looked up in the resources like any other name.
class SurfaceDataManager : public EngineSingleton<SurfaceDataManager>, public DescribedDataManager {
public:
    SurfaceDataManager();
    ~SurfaceDataManager() override;

    // The record of that name, loaded from its ".mat" (or given the
    // new-record values, with a warning, when there is none) on first use.
    // Null (logged) for an empty name; null means "default".
    PhysicsSurface* find_or_load(const char* name = nullptr);
    // The record of that name already in the database, or null.
    PhysicsSurface* find(const char* name) const;
    int32_t count() const { return surfaces_.count(); }
    const PhysicsSurface& at(int32_t index) const { return *surfaces_[index]; }

    // Surfaces load on request only: -1.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Imports the text source, then refuses to save it: this run-time
    // writes no compiled files. Always false.
    bool compile(const char* source_path) override;
    bool initialize() override;
    // Deletes every record, "default" included.
    void release() override;

private:
    DynamicArray<PhysicsSurface*> surfaces_;  // owned, sorted by name in byte order
};

// One surface a physics scene has made an SDK material for. Footsteps map
// the material index of a ray hit back to the surface's name through it.
class SceneSurface {
public:
    // Fills the entry and creates its SDK material in the scene. While the
    // scene simulates the entry stays empty (nameless); without an SDK scene
    // or without the surface it keeps its name and material index 0.
    void create(const char* surface_name, platform::phys::Scene* scene, bool simulating);
    // Releases the SDK material; an entry without a surface has none.
    void release(platform::phys::Scene* scene, bool simulating);
    // u16 name length, the name, u16 material index.
    int32_t save(DataStream& stream) const;
    // The same record (names at most 127 bytes), then the surface looked up
    // again; the SDK material itself comes back with the saved SDK state.
    int32_t load(DataStream& stream);
    void restore();

    Name128 name;
    PhysicsSurface* surface = nullptr;
    uint16_t material_index = 0;
};

// The surfaces of one physics scene, sorted by name (byte order), searched by
// bisection and grown by doubling.
class SceneSurfaceList {
public:
    SceneSurfaceList() = default;
    // Deletes what release left; the SDK materials are the scene's to release.
    ~SceneSurfaceList();
    SceneSurfaceList(const SceneSurfaceList&) = delete;
    SceneSurfaceList& operator=(const SceneSurfaceList&) = delete;

    SceneSurface* find(const char* name) const;
    // The first entry holding that SDK material index, or null.
    SceneSurface* find_by_material(uint16_t material_index) const;
    // The entry of that name, created (with its SDK material) and inserted
    // at its sorted place when missing. Null when the list cannot grow, or
    // when the scene simulates (the entry is refused then).
    SceneSurface* find_or_create(const char* name, platform::phys::Scene* scene, bool simulating);

    int32_t count() const { return entries_.count(); }
    SceneSurface& at(int32_t index) const { return *entries_[index]; }

    // i32 count, then every entry. The bytes written or the first negative result.
    int32_t save(DataStream& stream) const;
    // Replaces the list (without SDK calls) by the saved one; counts are
    // bounded by what the stream holds, a repeated name is refused. The
    // bytes read or a negative result (logged).
    int32_t load(DataStream& stream);
    // Releases every entry's SDK material, then deletes the entries.
    void release(platform::phys::Scene* scene, bool simulating);

private:
    void clear();

    DynamicArray<SceneSurface*> entries_;  // owned
};
