/*
 * Writes a scene file from plain fields and furnishes sample scenes to fill those fields. Lights,
 * poses and visible sets go through the engine's writers into a memory stream and are kept as byte
 * strings, which scene_file_bytes appends unchanged between the counts and names it writes itself.
 * Since the fields stay editable until that last call, a count can be made to disagree with the
 * entries that follow it.
 */
#include "scene_package/scene_package.h"

#include <cstring>
#include <memory>

#include "core/foundation/memory_stream.h"
#include "core/scene/property_set.h"
#include "core/scene/pvs_system.h"
#include "core/scene/x4_light.h"
#include "core/scene/x4_pose.h"

namespace {

// An append-only buffer. Numbers are copied straight from memory, so their byte order is that of
// the machine running the tool.
class Bytes {
public:
    void u8(uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void u32(uint32_t value) { raw(&value, sizeof(value)); }
    void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
    // A length byte (the low 8 bits of the length) and the characters.
    void text(const std::string& text) {
        u8(static_cast<uint8_t>(text.size()));
        out_.append(text);
    }
    void floats(const float* values, int32_t count) {
        raw(values, sizeof(float) * static_cast<size_t>(count));
    }
    // Any negative value means the real size. The 64-bit type leaves the whole 32-bit range free
    // for forced counts: with three entries, -1 writes 3, while 0 writes 0 and the three entries
    // still follow.
    void count(int64_t stored, size_t actual) {
        u32(static_cast<uint32_t>(stored < 0 ? static_cast<int64_t>(actual) : stored));
    }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

constexpr uint32_t kPropertyMagic = 0x983ffa05u;

std::string stream_text(MemoryStream& stream) {
    if (stream.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(stream.buffer()), static_cast<size_t>(stream.size()));
}

Matrix4x3 placed(float x, float y, float z) {
    Matrix4x3 m = {};
    m.x_axis = {1, 0, 0};
    m.y_axis = {0, 1, 0};
    m.z_axis = {0, 0, 1};
    m.position = {x, y, z};
    return m;
}

// Copies 48 bytes, so Matrix4x3 has to begin with twelve packed floats in the order the file
// stores them.
void set_floats(float out[12], const Matrix4x3& m) {
    std::memcpy(out, &m, sizeof(float) * 12);
}

IntersectionOBBox box_at(const Matrix4x3& pose, const Vector3& half) {
    IntersectionOBBox box{};
    box.set(pose, half);
    return box;
}

}  // namespace

std::string scene_file_bytes(const SceneFileFields& f) {
    Bytes out;
    out.u32(f.magic);
    out.text(f.name);
    out.count(f.object_count, f.objects.size());
    for (const SceneObjectFields& object : f.objects) {
        out.text(object.name);
        out.text(object.resource);
        out.floats(object.matrix, 12);
        // An object without properties still needs a set in its record, or the next record would
        // begin where the set belongs. The empty one takes 16 bytes: the magic, a zero word, four
        // zero bytes and another zero word.
        if (object.properties.empty()) {
            out.u32(kPropertyMagic);
            out.u32(0);
            for (int i = 0; i < 4; ++i) out.u8(0);
            out.u32(0);
        } else {
            out.raw(object.properties.data(), object.properties.size());
        }
    }
    out.count(f.sprite_count, f.sprites.size());
    for (const SceneSpriteFields& sprite : f.sprites) {
        out.text(sprite.name);
        out.text(sprite.resource);
        out.floats(sprite.matrix, 12);
    }
    out.count(f.light_count, f.lights.size());
    // Records follow each other with no length between them. One left empty by a failed writer
    // adds no bytes but is still counted.
    for (const std::string& light : f.lights) out.raw(light.data(), light.size());
    out.count(f.pose_count, f.poses.size());
    for (const std::string& pose : f.poses) out.raw(pose.data(), pose.size());
    if (f.visible_sets.empty()) {
        out.u32(0);
        out.u32(0);
    } else {
        out.raw(f.visible_sets.data(), f.visible_sets.size());
    }
    return out.str();
}

std::string light_record_bytes(const X4Light& light) {
    MemoryStream stream;
    // A refused write becomes an empty string, so callers see failure only as missing bytes. The
    // other record functions below do the same.
    if (X4Light::write(light, stream) < 0) return std::string();
    return stream_text(stream);
}

std::string pose_record_bytes(const X4Pose& pose) {
    MemoryStream stream;
    if (write_pose_record(stream, pose) < 0) return std::string();
    return stream_text(stream);
}

std::string visible_set_bytes(const PvsSystem& pvs) {
    MemoryStream stream;
    if (pvs.write_areas(stream) < 0) return std::string();
    return stream_text(stream);
}

std::string property_set_bytes(const PropertySet& properties) {
    MemoryStream stream;
    if (properties.write(stream) < 0) return std::string();
    return stream_text(stream);
}

SceneFileFields furnished_room(const std::string& scene_name, const std::string& crate_model) {
    SceneFileFields f;
    f.name = scene_name;

    SceneObjectFields crate;
    crate.resource = crate_model;
    crate.name = "crate01";
    set_floats(crate.matrix, placed(-2.0f, 0.0f, 1.0f));
    // The list takes a copy, so the same struct serves for the second crate, which changes only
    // name and matrix and keeps the model.
    f.objects.push_back(crate);
    crate.name = "crate02";
    set_floats(crate.matrix, placed(6.0f, 0.0f, 0.0f));
    f.objects.push_back(crate);

    std::unique_ptr<X4Light> lamp = X4Light::create(X4Light::kPoint);
    lamp->name.assign("lamp01");
    lamp->color = {1.0f, 0.85f, 0.6f};
    static_cast<X4Light_POINT&>(*lamp).set_pose(placed(0.0f, 2.5f, 0.0f), 6.0f);
    f.lights.push_back(light_record_bytes(*lamp));

    std::unique_ptr<X4Light> sun = X4Light::create(X4Light::kDirect);
    sun->name.assign("shadow_sun");
    // As read back: the name makes it a shadow light.
    sun->flags |= X4Light::kShadow;
    sun->color = {0.9f, 0.9f, 0.8f};
    // Slanted, so that what stands on the floor throws its shadow beside it,
    // where half the light still reaches.
    auto& direct = static_cast<X4Light_DIRECT&>(*sun);
    // The line from (0, 20, 0) to (10, 0, 6) falls 20 while moving about 11.7 sideways, so a point
    // 2 above the floor is projected about 1.2 away from its foot.
    direct.set_pose(placed(0.0f, 20.0f, 0.0f), placed(10.0f, 0.0f, 6.0f), 15.0f, 40.0f);
    direct.extra_value = 0.5f;
    f.lights.push_back(light_record_bytes(*sun));

    std::unique_ptr<X4Pose> trigger = create_pose(X4Pose::kTrigger);
    trigger->name.assign("door_trigger");
    trigger->pose = placed(4.0f, 0.0f, 0.0f);
    trigger->set_size(Vector3{1.0f, 2.0f, 1.0f});
    // The record holds the pose as it is at this call, so name, placement and size must be set
    // before it.
    f.poses.push_back(pose_record_bytes(*trigger));
    std::unique_ptr<X4Pose> guard = create_pose(X4Pose::kModel);
    guard->name.assign("guard_spot");
    guard->pose = placed(-1.0f, 0.0f, -2.0f);
    guard->set_resource_name(crate_model.c_str(), false);
    f.poses.push_back(pose_record_bytes(*guard));
    const float walk[2][3] = {{-3.0f, 0.0f, -3.0f}, {8.0f, 0.0f, 2.0f}};
    const char* const walk_names[2] = {"walk_a", "walk_b"};
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<X4Pose> point = create_pose(X4Pose::kPoint);
        point->name.assign(walk_names[i]);
        point->pose = placed(walk[i][0], walk[i][1], walk[i][2]);
        f.poses.push_back(pose_record_bytes(*point));
    }

    PvsSystem pvs;
    const char* const area_names[2] = {"room", "hall"};
    const float area_x[2] = {0.0f, 10.0f};
    // The order of this loop fixes the area indices: room is 0 and hall is 1. The portal's pairs
    // below use these numbers, so reordering the areas means changing them too.
    for (int i = 0; i < 2; ++i) {
        auto area = std::make_unique<PvsArea>(&pvs);
        area->name.assign(area_names[i]);
        // With half extents of 5, the room spans x from -5 to 5 and the hall from 5 to 15, so the
        // two meet at x = 5. Both reach from y = 0 to 4.
        area->volumes.push_back(box_at(placed(area_x[i], 2.0f, 0.0f), Vector3{5.0f, 2.0f, 5.0f}));
        // Both areas lead through the one doorway.
        area->linked_areas.push_back(0);
        pvs.areas.push_back(std::move(area));
    }
    auto portal = std::make_unique<PvsPortal>(&pvs);
    portal->name.assign("room_hall");
    // Centred on the shared side, the box spans x from 4.8 to 5.2 and so reaches into both areas.
    portal->box = box_at(placed(5.0f, 1.5f, 0.0f), Vector3{0.2f, 1.5f, 1.0f});
    // The door is tied to the second crate by name alone; renaming that object requires the same
    // change here.
    portal->door.name.assign("crate02");
    // The doorway joins the room and the hall and hides nothing behind it.
    portal->pairs[0].value = 0;
    portal->pairs[1].value = 1;
    pvs.portals.push_back(std::move(portal));
    f.visible_sets = visible_set_bytes(pvs);
    return f;
}

SceneFileFields screened_room(const std::string& scene_name, const std::string& crate_model,
                              const std::string& screen_record) {
    SceneFileFields f = furnished_room(scene_name, crate_model);
    SceneSpriteFields screen;
    screen.name = "screen01";
    screen.resource = screen_record;
    // The sprite count is still -1, so the file will store 1 for this single entry.
    f.sprites.push_back(screen);
    return f;
}
