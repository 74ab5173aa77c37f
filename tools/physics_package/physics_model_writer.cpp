/*
 * Serialises rigit and joint fixtures into two little-endian byte strings: header() holds the
 * descriptions, data() the geometry. Both walk the same rigits in the same order, and the data
 * carries no name or index, so the two match by position alone. Values go out unchecked, and a
 * forced count replaces only the number, not the elements that follow it.
 */
#include "physics_package/physics_model_writer.h"

#include <cstring>

#include "physics_package/physics_byte_writer.h"

namespace {

using ByteWriter = PhysicsByteWriter;

// Copies the bit pattern, not the rounded value: 1.0f becomes 0x3F800000.
void f32(ByteWriter& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    out.u32(bits);
}

// The length byte wraps but the text is written whole: 300 characters give a length of 44 followed
// by all 300.
void name8(ByteWriter& out, const std::string& text) {
    out.u8(static_cast<uint8_t>(text.size())).bytes(text);
}

// A forced -1 is written as 0xFFFFFFFF.
uint32_t count_or(const std::optional<int32_t>& forced, size_t count) {
    return static_cast<uint32_t>(forced ? *forced : static_cast<int32_t>(count));
}

}  // namespace

std::string PhysicsModelWriter::joint_kind_bytes(int32_t type) {
    size_t size = 0;
    switch (type) {
        case 0:
            size = 88;
            break;
        case 1:
            size = 56;
            break;
        case 5:
            size = 20;
            break;
        case 8:
            size = 48;
            break;
        default:
            break;
    }
    std::string bytes(size, '\0');
    // Each byte is its index plus the type, so type 5 gives 5 to 24. Unlisted types give an empty
    // string.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i + type);
    return bytes;
}

std::string PhysicsModelWriter::header() const {
    ByteWriter out;
    out.u32(count_or(rigit_count, rigits.size()));
    for (const PhysicsRigitFixture& r : rigits) {
        out.u32(r.magic).u32(static_cast<uint32_t>(r.type)).u32(r.flags);
        name8(out, r.name);
        name8(out, r.bone);
        out.u32(count_or(r.material_count, r.materials.size()));
        for (const std::string& material : r.materials)
            out.u16(static_cast<uint16_t>(material.size())).bytes(material);
        for (float v : r.rigit2parent) f32(out, v);
        for (float v : r.parent2rigit) f32(out, v);
        out.u32(static_cast<uint32_t>(r.group));
        f32(out, r.mass);
        f32(out, r.linear_damping);
        f32(out, r.angular_damping);
        f32(out, r.max_angular_velocity);
        // Written without a count, so the caller must supply as many values as the type needs.
        for (float v : r.kind_fields) f32(out, v);
    }
    out.u32(count_or(joint_count, joints.size()));
    for (const PhysicsJointFixture& j : joints) {
        out.u32(j.magic).u32(static_cast<uint32_t>(j.type));
        name8(out, j.name);
        out.u32(j.flags);
        for (const PhysicsJointFixture::Actor& actor : j.actors) {
            out.u32(static_cast<uint32_t>(actor.rigit));
            for (float v : actor.frame) f32(out, v);
        }
        f32(out, j.max_force);
        f32(out, j.max_torque);
        // No length precedes these bytes; a wrong size shifts every joint after this one.
        out.bytes(j.kind_bytes);
    }
    return out.str();
}

std::string PhysicsModelWriter::data() const {
    ByteWriter out;
    for (const PhysicsRigitFixture& r : rigits) {
        out.u32(count_or(r.vertex_count, r.vertices.size()));
        for (const auto& v : r.vertices) {
            for (float c : v) f32(out, c);
        }
        out.u32(static_cast<uint32_t>(r.triangles.size()));
        for (const PhysicsRigitFixture::Triangle& t : r.triangles)
            out.u32(t.a).u32(t.b).u32(t.c).u32(static_cast<uint32_t>(t.material)).u32(0);
        // Without bit 8 the rigit ends here: no zero counts are written, and any cloth arrays it
        // holds are ignored.
        if ((r.flags & (1u << 8)) == 0) continue;
        out.u32(static_cast<uint32_t>(r.cloth_vertices.size()));
        for (const PhysicsRigitFixture::ClothVertex& v : r.cloth_vertices) {
            f32(out, v.x);
            f32(out, v.y);
            f32(out, v.z);
            // Three zero floats sit between position and render values, making each cloth vertex
            // 12 + 12 + 16 + 8 = 48 bytes.
            for (int i = 0; i < 3; ++i) f32(out, 0.0f);
            for (float c : v.render) f32(out, c);
            out.u32(v.flags).u32(0);
        }
        out.u32(static_cast<uint32_t>(r.cloth_triangles.size()));
        for (const auto& t : r.cloth_triangles) out.u32(t[0]).u32(t[1]).u32(t[2]);
    }
    return out.str();
}
