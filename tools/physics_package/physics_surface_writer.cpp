/*
 * Turns the values of one physics surface into test input in two forms. The binary form appends
 * the fields to a byte writer in a fixed order, then puts a plain header before them or passes
 * them through a stream block writer. The text form builds its lines once, in the constructor;
 * later edits replace or drop lines in place, and text() joins what is left.
 */
#include "physics_package/physics_surface_writer.h"

#include <cstdio>
#include <cstring>

#include "core/foundation/memory_stream.h"
#include "core/foundation/stream_block.h"
#include "physics_package/physics_byte_writer.h"

namespace {

using ByteWriter = PhysicsByteWriter;

void f32(ByteWriter& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    out.u32(bits);
}

std::string number(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

const char* const kKeys[] = {
    "",
    "name",
    "dynamicFriction",
    "staticFriction",
    "restitution",
    "restitutionCombineMode",
    "frictionCombineMode",
    "spring",
    "spring_spring",
    "spring_damper",
    "spring_value",
    "anisotropic",
    "dynamicFrictionV",
    "staticFrictionV",
    "dirOfAnisotropyX",
    "dirOfAnisotropyY",
    "dirOfAnisotropyZ",
};

// A mode above 3 reads as average here, while the binary form stores the number as it is: 7 stays
// 7 there.
const char* combine_word(uint32_t mode) {
    const char* const kWords[] = {"average", "min", "multiply", "max"};
    return mode < 4 ? kWords[mode] : "average";
}

}  // namespace

std::string physics_surface_content(const PhysicsSurfaceFixture& s) {
    ByteWriter out;
    // The length byte wraps but the name is written whole: 300 characters give the length 44 and
    // then all 300 bytes.
    out.u8(static_cast<uint8_t>(s.name.size())).bytes(s.name);
    f32(out, s.dynamic_friction);
    f32(out, s.static_friction);
    f32(out, s.restitution);
    f32(out, s.dynamic_friction_v);
    f32(out, s.static_friction_v);
    for (float v : s.dir_of_anisotropy) f32(out, v);
    // Friction mode goes before restitution mode, the reverse of their order in the text lines.
    out.u32(s.flags).u32(s.friction_combine_mode).u32(s.restitution_combine_mode);
    // The spring pointer of the writing program: anything but zero must be ignored.
    out.u32(0x12345678u);
    for (float v : s.spring) f32(out, v);
    return out.str();
}

std::string physics_surface_file(const PhysicsSurfaceFixture& surface, bool compressed) {
    const std::string content = physics_surface_content(surface);
    if (!compressed) {
        ByteWriter out;
        out.u8(0).u32(static_cast<uint32_t>(content.size())).u32(static_cast<uint32_t>(content.size()));
        return out.bytes(content).str();
    }
    MemoryStream source;
    source.write(content.data(), static_cast<int32_t>(content.size()));
    MemoryStream block;
    write_stream_block(true, 9, source, block);
    return std::string(reinterpret_cast<const char*>(block.buffer()), static_cast<size_t>(block.size()));
}

PhysicsSurfaceText::PhysicsSurfaceText(const PhysicsSurfaceFixture& s) {
    // Flags of 5 turn on both spring (bit value 4) and anisotropic (bit value 1).
    const std::string values[] = {
        "",
        s.name,
        number(s.dynamic_friction),
        number(s.static_friction),
        number(s.restitution),
        combine_word(s.restitution_combine_mode),
        combine_word(s.friction_combine_mode),
        (s.flags & 4) ? "true" : "false",
        number(s.spring[0]),
        number(s.spring[1]),
        number(s.spring[2]),
        (s.flags & 1) ? "true" : "false",
        number(s.dynamic_friction_v),
        number(s.static_friction_v),
        number(s.dir_of_anisotropy[0]),
        number(s.dir_of_anisotropy[1]),
        number(s.dir_of_anisotropy[2]),
    };
    lines_.push_back("[physics surface]");
    for (int line = 1; line < 17; ++line) lines_.push_back(std::string(kKeys[line]) + "=" + values[line]);
}

PhysicsSurfaceText& PhysicsSurfaceText::set(int line, const std::string& value) {
    lines_[static_cast<size_t>(line)] = std::string(kKeys[line]) + "=" + value;
    return *this;
}

PhysicsSurfaceText& PhysicsSurfaceText::set_line(int line, const std::string& text) {
    lines_[static_cast<size_t>(line)] = text;
    return *this;
}

PhysicsSurfaceText& PhysicsSurfaceText::cut(size_t count) {
    if (count < lines_.size()) lines_.resize(count);
    return *this;
}

std::string PhysicsSurfaceText::text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\r\n";
    return text;
}
