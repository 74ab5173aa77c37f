/*
 * Turns named surface properties into materials of a physics scene. SurfaceDataManager owns the
 * shared PhysicsSurface objects and loads each from its compiled record on first demand. A
 * SceneSurface ties one of them to the index of a material made in a platform scene, and
 * SceneSurfaceList owns these entries. Both lists stay sorted by name, because lookups search them
 * as sorted and insert at the position the search gives. The text import feeds compile, which
 * encodes but stores no file. Surfaces must outlive the scene entries that point to them.
 */
#include "core/physics/physics_surface.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/foundation/containers.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_lines.h"
#include "core/foundation/win_file_stream.h"
#include "platform/physics/physics_cooking.h"
#include "platform/physics/physics_material.h"
#include "platform/physics/physics_scene.h"

namespace {

// Longest name in bytes accepted by both readers, the compiled record's and the saved scene
// entry's.
constexpr int32_t kMaxSurfaceName = 127;
constexpr const char* kDefaultSurface = "default";

const DataManagerDescriptor& surface_descriptor() {
    // Looked up once, on the first call, and kept; the descriptor has to be registered by then.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("SurfaceDataManager");
    return *descriptor;
}

// ---- the compiled record

int32_t read_content(DataStream& stream, PhysicsSurface& surface) {
    // Fields come in the order write_content puts them. Each step adds to total and the first
    // failure returns at once; the caller takes a negative total as failure, and fields read
    // before it stay changed.
    int32_t total = 0;
    std::string name;
    if (!add_count(total, read_text8(stream, name, kMaxSurfaceName))) return total;
    surface.name.assign(name);
    PhysicsMaterialDesc& m = surface.material;
    float values[8] = {};
    if (!add_count(total, read_floats(stream, values, 8))) return total;
    m.dynamic_friction = values[0];
    m.static_friction = values[1];
    m.restitution = values[2];
    m.dynamic_friction_v = values[3];
    m.static_friction_v = values[4];
    m.dir_of_anisotropy = Vector3{values[5], values[6], values[7]};
    // Holds the place of the pointer in the record; it is read only to step over it.
    uint32_t spring_pointer = 0;
    if (!add_count(total, read_value(stream, m.flags))) return total;
    if (!add_count(total, read_value(stream, m.friction_combine_mode))) return total;
    if (!add_count(total, read_value(stream, m.restitution_combine_mode))) return total;
    if (!add_count(total, read_value(stream, spring_pointer))) return total;
    float spring[3] = {};
    if (!add_count(total, read_floats(stream, spring, 3))) return total;
    surface.spring = PhysicsSpringDesc{spring[0], spring[1], spring[2]};
    surface.link_spring();
    return total;
}

int32_t write_content(const PhysicsSurface& surface, DataStream& stream) {
    // Any change of order or width here must be matched in read_content, as the record carries no
    // field names.
    int32_t total = 0;
    if (!add_count(total, write_text8(stream, surface.name.str()))) return total;
    const PhysicsMaterialDesc& m = surface.material;
    const float values[8] = {m.dynamic_friction,    m.static_friction,    m.restitution,
                             m.dynamic_friction_v,  m.static_friction_v,  m.dir_of_anisotropy.x,
                             m.dir_of_anisotropy.y, m.dir_of_anisotropy.z};
    if (!add_count(total, write_floats(stream, values, 8))) return total;
    if (!add_count(total, write_value(stream, m.flags))) return total;
    if (!add_count(total, write_value(stream, m.friction_combine_mode))) return total;
    if (!add_count(total, write_value(stream, m.restitution_combine_mode))) return total;
    // A pointer means nothing in a file.
    if (!add_count(total, write_value(stream, uint32_t{0}))) return total;
    const float spring[3] = {surface.spring.spring, surface.spring.damper, surface.spring.target_value};
    add_count(total, write_floats(stream, spring, 3));
    return total;
}

// ---- the text source

// The text after the line's first "=", unchanged; false when the line is
// missing or holds no "=".
bool line_value(const TextLines& lines, int32_t index, std::string& value, std::string& line) {
    // The line is handed out even on failure, since the caller's messages print it; past the end
    // it is empty.
    line = index < lines.count() ? lines.line(index) : std::string();
    const size_t equals = line.find('=');
    if (index >= lines.count() || equals == std::string::npos) return false;
    // Nothing is trimmed: "a=b=c" gives "b=c", and "x= true" gives " true", which boolean_of
    // refuses.
    value = line.substr(equals + 1);
    return true;
}

float number_of(const std::string& value) {
    // Text with no leading number gives 0; "0.5x" gives 0.5.
    return static_cast<float>(std::strtod(value.c_str(), nullptr));
}

uint32_t combine_mode_of(const std::string& value) {
    const char* const kWords[] = {"average", "min", "multiply", "max"};
    // A word's position is its mode: "multiply" gives 2. An unknown word, or one in other letter
    // case, is no error and gives kCombineAverage.
    for (uint32_t mode = 0; mode < 4; ++mode) {
        if (value == kWords[mode]) return mode;
    }
    return kCombineAverage;
}

// Only the exact words count.
bool boolean_of(const std::string& value, bool& flag) {
    flag = value == "true";
    return flag || value == "false";
}

}  // namespace

// ---- PhysicsSurface

PhysicsSurface::PhysicsSurface(const char* surface_name) : name(surface_name) {}

void PhysicsSurface::link_spring() {
    // Points into this same object, or is null without the flag. Call it again after each change
    // of the flags, or SceneSurface::create, which tests only this pointer, would miss the spring.
    material.spring = (material.flags & kMaterialSpring) ? &spring : nullptr;
}

int32_t read_physics_surface(DataStream& stream, PhysicsSurface& surface) {
    MemoryStream block;
    const int32_t got = read_stream_block(false, -1, stream, block);
    if (got < 0) return got;
    block.set_position(0);
    const int32_t content = read_content(block, surface);
    // Success returns the block reader's count, not the length of the decoded content.
    return content < 0 ? content : got;
}

int32_t write_physics_surface(const PhysicsSurface& surface, DataStream& stream) {
    MemoryStream content;
    const int32_t written = write_content(surface, content);
    if (written < 0) return written;
    return write_stream_block(true, 9, content, stream);
}

// Reads values by fixed line number, counted from 0: 1 to 7 and 11 to 13 must be there, 8 to 10
// only with a spring, 14 to 16 only with anisotropy. The keys left of "=" are not compared, so a
// moved line is read as another field. The first failure stops the import and leaves the fields
// set so far.
bool import_physics_surface(const TextLines& lines, PhysicsSurface& surface) {
    std::string value;
    std::string line;
    PhysicsMaterialDesc& m = surface.material;
    auto fail = [&line](const char* format) { return log_error(format, line.c_str()); };
    auto fail_named = [&line](const char* field) {
        return log_error("Can`t read [%s] from line [%s]", field, line.c_str());
    };

    // The name must be on its line but is not taken over; the surface keeps the one it was built
    // with.
    if (!line_value(lines, 1, value, line)) return fail("Can`t read surface name from line [%s]");
    if (!line_value(lines, 2, value, line)) return fail("Can`t read dynamic friction from line [%s]");
    m.dynamic_friction = number_of(value);
    if (!line_value(lines, 3, value, line)) return fail("Can`t read static friction from line [%s]");
    m.static_friction = number_of(value);
    if (!line_value(lines, 4, value, line)) return fail("Can`t restitution from line [%s]");
    m.restitution = number_of(value);
    if (!line_value(lines, 5, value, line)) return fail("Can`t read restitution combine mode from line [%s]");
    m.restitution_combine_mode = combine_mode_of(value);
    if (!line_value(lines, 6, value, line)) return fail("Can`t read friction combine mode from line [%s]");
    m.friction_combine_mode = combine_mode_of(value);

    bool spring = false;
    if (!line_value(lines, 7, value, line) || !boolean_of(value, spring))
        return fail("Can`t read spring status from line [%s]");
    if (spring) {
        m.flags |= kMaterialSpring;
        float* const fields[] = {&surface.spring.spring, &surface.spring.damper,
                                 &surface.spring.target_value};
        const char* const names[] = {"spring_spring", "spring_damper", "spring_value"};
        for (int32_t i = 0; i < 3; ++i) {
            if (!line_value(lines, 8 + i, value, line)) return fail_named(names[i]);
            *fields[i] = number_of(value);
        }
    }

    bool anisotropic = false;
    if (!line_value(lines, 11, value, line) || !boolean_of(value, anisotropic))
        return fail_named("Anysotropic");
    if (anisotropic) {
        m.flags |= kMaterialAnisotropic;
        float* const fields[] = {&m.dir_of_anisotropy.x, &m.dir_of_anisotropy.y, &m.dir_of_anisotropy.z};
        const char* const names[] = {"dirOfAnysotropyX", "dirOfAnysotropyY", "dirOfAnysotropyZ"};
        for (int32_t i = 0; i < 3; ++i) {
            if (!line_value(lines, 14 + i, value, line)) return fail_named(names[i]);
            *fields[i] = number_of(value);
        }
    }
    if (!line_value(lines, 12, value, line)) return fail_named("dynamicFrictionV");
    m.dynamic_friction_v = number_of(value);
    if (!line_value(lines, 13, value, line)) return fail_named("staticFrictionV");
    m.static_friction_v = number_of(value);
    // Comes last, as kMaterialSpring may have been added above.
    surface.link_spring();
    return true;
}

// ---- SurfaceDataManager

SurfaceDataManager::SurfaceDataManager() : DescribedDataManager(surface_descriptor()) {
    // Gives lookups of the default name an entry without any file. A list of one is already
    // sorted.
    surfaces_.append(new PhysicsSurface(kDefaultSurface));
}

SurfaceDataManager::~SurfaceDataManager() {
    release();
}

PhysicsSurface* SurfaceDataManager::find(const char* name) const {
    const int32_t index = find_sorted_name(surfaces_, text_or_empty(name),
                                           [](const PhysicsSurface* s) { return s->name.c_str(); });
    return index < 0 ? nullptr : surfaces_[index];
}

PhysicsSurface* SurfaceDataManager::find_or_load(const char* name) {
    // Null means the default surface, while an empty name is refused.
    if (!name) name = kDefaultSurface;
    if (!*name) {
        log_error("Can't assign empty physics surface []");
        return nullptr;
    }
    const Name128 key(name);
    int32_t position = 0;
    const int32_t index = find_sorted_name(
        surfaces_, key.c_str(), [](const PhysicsSurface* s) { return s->name.c_str(); }, &position);
    if (index >= 0) return surfaces_[index];

    auto surface = std::make_unique<PhysicsSurface>(key.c_str());
    FileResources* resources = FileResources::instance();
    MemoryStream stream;
    // A missing file still yields a surface, built with default properties and filed, so the next
    // lookup finds it and the warning is not repeated.
    if (!resources || !resources->load_by_name(package_mask(), stream, compiled_extension(), key.c_str())) {
        log_warning(
            "Can't find physics surface with name [%s]. Create missed surface with default properties",
            key.c_str());
    } else if (read_physics_surface(stream, *surface) < 0) {
        log_error("Can't read physics surface [%s]: File format is invalid", key.c_str());
        // The failed read may have filled some fields, so a fresh surface takes its place.
        surface = std::make_unique<PhysicsSurface>(key.c_str());
    }
    // Filed under the name asked for: a resource whose stored name differs
    // would otherwise be loaded again by every lookup.
    surface->name = key;
    if (!surfaces_.insert_at(position, surface.get())) {
        log_error("Can't add physics surface [%s] to %s", key.c_str(), title());
        return nullptr;
    }
    return surface.release();
}

int32_t SurfaceDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    // Refuses every call: surfaces come in through find_or_load.
    return -1;
}

// Parses and encodes the source in memory, so errors in it are logged, but each path ends in an
// error message because nothing is stored.
bool SurfaceDataManager::compile(const char* source_path) {
    const CompileTarget target = compile_target(source_path, compiled_extension());
    // Named from the path, not from the name line in the source.
    PhysicsSurface surface(target.name.c_str());
    TextLines lines;
    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(source_path);
    if (file) lines.read(*file);
    if (!file) {
        log_error("Can`t import surface [%s]", text_or_empty(source_path));
        return log_error("Can't compile physics surface [%s]: Internal structure error",
                         text_or_empty(source_path));
    }
    if (!import_physics_surface(lines, surface))
        return log_error("Can't compile physics surface [%s]: Internal structure error",
                         text_or_empty(source_path));
    MemoryStream bytes;
    if (write_physics_surface(surface, bytes) < 0)
        return log_error("Can't save physics surface [%s] data to RAM file", surface.name.c_str());
    // This run-time writes no compiled files.
    log_error("Stream save not possible in release exe");
    return log_error("Can't save physics surface to [%s]: IO write error", target.destination.c_str());
}

bool SurfaceDataManager::initialize() {
    return true;
}

void SurfaceDataManager::release() {
    // Ends every pointer that find and find_or_load gave out, including those in SceneSurface
    // entries.
    for (PhysicsSurface* surface : surfaces_) delete surface;
    surfaces_.free();
}

// ---- SceneSurface

void SceneSurface::create(const char* surface_name, platform::phys::Scene* scene, bool simulating) {
    // Cleared first, so a refusal during simulation leaves an empty name, by which find_or_create
    // knows it. Later refusals keep the name and leave surface null.
    name.clear();
    surface = nullptr;
    material_index = 0;
    if (simulating) {
        log_error("PANIC: Try to create  physics surface until physics scene simulation in progress");
        return;
    }
    name.assign(surface_name);
    if (!scene) {
        log_error("Can't create physics surface: create physics scene first");
        return;
    }
    SurfaceDataManager* surfaces = SurfaceDataManager::instance();
    PhysicsSurface* found = surfaces ? surfaces->find_or_load(name.c_str()) : nullptr;
    if (!found) {
        log_error("Can't create physics surface [%s]: surface ignored", name.c_str());
        return;
    }
    surface = found;
    const PhysicsMaterialDesc& m = found->material;
    platform::phys::MaterialDesc desc;
    desc.dynamic_friction = m.dynamic_friction;
    desc.static_friction = m.static_friction;
    desc.restitution = m.restitution;
    desc.dynamic_friction_v = m.dynamic_friction_v;
    desc.static_friction_v = m.static_friction_v;
    desc.dir_of_anisotropy =
        platform::phys::Vec3{m.dir_of_anisotropy.x, m.dir_of_anisotropy.y, m.dir_of_anisotropy.z};
    desc.flags = m.flags;
    // The stored numbers pass straight through, so they must match the layer's enum.
    desc.friction_combine_mode = static_cast<platform::phys::CombineMode>(m.friction_combine_mode);
    desc.restitution_combine_mode = static_cast<platform::phys::CombineMode>(m.restitution_combine_mode);
    // Declared outside the test because desc points to it until create_material is done.
    platform::phys::SpringDesc spring;
    if (m.spring) {
        spring = platform::phys::SpringDesc{m.spring->spring, m.spring->damper, m.spring->target_value};
        desc.spring = &spring;
    }
    if (platform::phys::Material* material = scene->create_material(desc))
        material_index = material->get_material_index();
}

void SceneSurface::release(platform::phys::Scene* scene, bool simulating) {
    // A null surface is taken as no material to give back, as when create was refused.
    if (!surface) return;
    if (simulating) {
        log_error("PANIC: Try to release physics surface until physics scene simulation in progress");
        return;
    }
    if (!scene) {
        log_error("Can't release physics surface [%s]: physics scene NOT exist", name.c_str());
        return;
    }
    platform::phys::Material* material = scene->get_material_from_index(material_index);
    if (!material) {
        log_error("Can't find physics surface [%s] in Ageia physics engine", name.c_str());
        return;
    }
    scene->release_material(*material);
}

int32_t SceneSurface::save(DataStream& stream) const {
    // Only name and index are saved; the properties are found again by name on load.
    int32_t total = 0;
    if (!add_count(total, write_text16(stream, name.str()))) return total;
    add_count(total, write_value(stream, material_index));
    return total;
}

int32_t SceneSurface::load(DataStream& stream) {
    int32_t total = 0;
    std::string text;
    if (!add_count(total, read_text16(stream, text, kMaxSurfaceName))) {
        log_error("Can't load physics surface: name longer than %i bytes or past the end of the data",
                  kMaxSurfaceName);
        return total;
    }
    name.assign(text);
    if (!add_count(total, read_value(stream, material_index))) return total;
    // Needs the name in place, as it resolves surface by that name. The material index is taken
    // from the data as it is, and no material is made here.
    restore();
    return total;
}

void SceneSurface::restore() {
    SurfaceDataManager* surfaces = SurfaceDataManager::instance();
    // A missing resource still gives a surface with default properties; null remains for an empty
    // name, no manager or a failed insertion.
    surface = surfaces ? surfaces->find_or_load(name.c_str()) : nullptr;
}

// ---- SceneSurfaceList

SceneSurfaceList::~SceneSurfaceList() {
    clear();
}

void SceneSurfaceList::clear() {
    // Deletes the entries only; materials in the physics scene are given back by release().
    for (SceneSurface* entry : entries_) delete entry;
    entries_.free();
}

SceneSurface* SceneSurfaceList::find(const char* name) const {
    const Name128 key(text_or_empty(name));
    const int32_t index =
        find_sorted_name(entries_, key.c_str(), [](const SceneSurface* e) { return e->name.c_str(); });
    return index < 0 ? nullptr : entries_[index];
}

SceneSurface* SceneSurfaceList::find_by_material(uint16_t material_index) const {
    // A plain scan, since the order is by name; of entries with equal indices the first in name
    // order is returned.
    for (SceneSurface* entry : entries_) {
        if (entry->material_index == material_index) return entry;
    }
    return nullptr;
}

SceneSurface* SceneSurfaceList::find_or_create(const char* name, platform::phys::Scene* scene,
                                               bool simulating) {
    const Name128 key(text_or_empty(name));
    int32_t position = 0;
    const int32_t index = find_sorted_name(
        entries_, key.c_str(), [](const SceneSurface* e) { return e->name.c_str(); }, &position);
    if (index >= 0) return entries_[index];
    auto entry = std::make_unique<SceneSurface>();
    entry->create(key.c_str(), scene, simulating);
    // A refused entry has no name and would break the order.
    if (entry->name != key.c_str()) return nullptr;
    if (!entries_.insert_at(position, entry.get())) return nullptr;
    return entry.release();
}

int32_t SceneSurfaceList::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, entries_.count()))) return total;
    for (const SceneSurface* entry : entries_) {
        if (!add_count(total, entry->save(stream))) return total;
    }
    return total;
}

int32_t SceneSurfaceList::load(DataStream& stream) {
    // Whatever the list held is gone even when the load then fails; entries read before a failure
    // stay in it.
    clear();
    int32_t total = 0;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Every entry takes its two lengths at least.
    if (count < 0 || static_cast<int64_t>(count) * 4 > stream.remaining()) {
        log_error("Can't load physics surfaces: %i entries in %i bytes", count, stream.remaining());
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<SceneSurface>();
        if (!add_count(total, entry->load(stream))) return total;
        int32_t position = 0;
        // Each entry is placed by search, so the saved order does not matter; a repeated name
        // refuses the load.
        if (find_sorted_name(
                entries_, entry->name.c_str(), [](const SceneSurface* e) { return e->name.c_str(); },
                &position) >= 0) {
            log_error("Can't load physics surface [%s] twice", entry->name.c_str());
            return -1;
        }
        if (!entries_.insert_at(position, entry.get())) return -1;
        entry.release();
    }
    return total;
}

void SceneSurfaceList::release(platform::phys::Scene* scene, bool simulating) {
    // Materials go first: clear drops the indices needed to find them.
    for (SceneSurface* entry : entries_) entry->release(scene, simulating);
    clear();
}
