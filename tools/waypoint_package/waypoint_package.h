#pragma once

// Waypoint files (".wp": a u32 count, then the pose records) and their text
// source (".txt") for tests, fuzz seeds and the demo, written field by field
// so that tests can hold any value in any field, damaged ones included.
// Header only.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One waypoint as stored. Kinds: 0 Point, 1 Trigger, 2 Model, 3 Camera,
// 4 Particle, 5 Light, 6 Volume.
struct WaypointFileEntry {
    uint32_t magic = 0x3261AEFE;
    uint32_t kind = 0;
    std::string name;
    // x axis, y axis, z axis, position.
    std::array<float, 12> pose{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    // Trigger, Particle, Light: the box size; Model: the scale.
    std::array<float, 3> size{{1, 1, 1}};
    int32_t handle = 0;
    // Model.
    int32_t texture_set = 0;
    std::string model;
    std::string animation;
    std::string face_animation;
    // Model trajectory, Volume floor points.
    std::vector<std::array<float, 3>> points;
    // Camera: up, down, left, right limits of nine floats each, the ranges, the second pose.
    std::array<float, 36> limits{};
    float min_range = 1.0f;
    float max_range = 100.0f;
    std::array<float, 12> pose2{};
    // Particle and Light.
    std::string resource_name;

    WaypointFileEntry& at(float x, float y, float z) {
        pose[9] = x;
        pose[10] = y;
        pose[11] = z;
        return *this;
    }
};

inline WaypointFileEntry waypoint_entry(uint32_t kind, const std::string& name, float x = 0, float y = 0,
                                        float z = 0) {
    WaypointFileEntry entry;
    entry.kind = kind;
    entry.name = name;
    entry.at(x, y, z);
    return entry;
}

namespace waypoint_package_detail {

inline void put_u8(std::string& out, uint8_t value) {
    out.push_back(static_cast<char>(value));
}
inline void put_u16(std::string& out, uint16_t value) {
    put_u8(out, static_cast<uint8_t>(value & 0xFF));
    put_u8(out, static_cast<uint8_t>(value >> 8));
}
inline void put_u32(std::string& out, uint32_t value) {
    put_u16(out, static_cast<uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<uint16_t>(value >> 16));
}
inline void put_floats(std::string& out, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        put_u32(out, bits);
    }
}
inline std::string hex_of_bytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}
inline std::string hex_floats(const float* values, size_t count) {
    std::string bytes;
    put_floats(bytes, values, count);
    return hex_of_bytes(bytes);
}
inline std::string hex_u32(uint32_t value) {
    std::string bytes;
    put_u32(bytes, value);
    return hex_of_bytes(bytes);
}
inline void put_points(std::string& out, const WaypointFileEntry& entry) {
    put_u32(out, static_cast<uint32_t>(entry.points.size()));
    for (const auto& point : entry.points) put_floats(out, point.data(), 3);
}
inline std::string hex_points(const WaypointFileEntry& entry) {
    std::string text;
    for (const auto& point : entry.points) text += hex_floats(point.data(), 3);
    return text;
}

}  // namespace waypoint_package_detail

inline const char* waypoint_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"Point",    "Trigger", "Model", "Camera",
                                         "Particle", "Light",   "Volume"};
    return kind < 7 ? kNames[kind] : "Nothing";
}

// One binary pose record: magic, kind, 8-bit name length and bytes, pose, kind block.
inline std::string waypoint_record_bytes(const WaypointFileEntry& entry) {
    using namespace waypoint_package_detail;
    std::string out;
    put_u32(out, entry.magic);
    put_u32(out, entry.kind);
    put_u8(out, static_cast<uint8_t>(entry.name.size()));
    out += entry.name;
    put_floats(out, entry.pose.data(), 12);
    switch (entry.kind) {
        case 1:
            put_floats(out, entry.size.data(), 3);
            put_u32(out, static_cast<uint32_t>(entry.handle));
            break;
        case 2:
            put_u32(out, static_cast<uint32_t>(entry.handle));
            put_floats(out, entry.size.data(), 3);
            put_u32(out, static_cast<uint32_t>(entry.texture_set));
            for (const std::string* text : {&entry.model, &entry.animation, &entry.face_animation}) {
                put_u16(out, static_cast<uint16_t>(text->size()));
                out += *text;
            }
            put_points(out, entry);
            break;
        case 3:
            put_floats(out, entry.limits.data(), 36);
            put_floats(out, &entry.min_range, 1);
            put_floats(out, &entry.max_range, 1);
            put_floats(out, entry.pose2.data(), 12);
            break;
        case 4:
        case 5:
            put_u32(out, static_cast<uint32_t>(entry.handle));
            put_floats(out, entry.size.data(), 3);
            put_u8(out, static_cast<uint8_t>(entry.resource_name.size()));
            out += entry.resource_name;
            break;
        case 6:
            put_points(out, entry);
            break;
        default:
            break;
    }
    return out;
}

// A whole ".wp": the count (the entries' own unless given), then the records
// in the order given; the reader expects ascending byte order of names.
inline std::string waypoint_file_bytes(const std::vector<WaypointFileEntry>& entries,
                                       std::optional<uint32_t> count = std::nullopt) {
    std::string out;
    waypoint_package_detail::put_u32(out, count ? *count : static_cast<uint32_t>(entries.size()));
    for (const WaypointFileEntry& entry : entries) out += waypoint_record_bytes(entry);
    return out;
}

// Text lines after two empty lines, each "key value" and CR LF.
inline std::string waypoint_text_lines(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string text = "\r\n\r\n";
    for (const auto& line : lines) text += line.first + " " + line.second + "\r\n";
    return text;
}

// One entry of the text source: "type", "id", "pose" and the kind's lines.
inline std::string waypoint_text_entry(const WaypointFileEntry& entry) {
    using namespace waypoint_package_detail;
    std::vector<std::pair<std::string, std::string>> out = {{"type", waypoint_kind_name(entry.kind)},
                                                            {"id", entry.name},
                                                            {"pose", hex_floats(entry.pose.data(), 12)}};
    const std::string count = hex_u32(static_cast<uint32_t>(entry.points.size()));
    switch (entry.kind) {
        case 1:
            out.push_back({"size", hex_floats(entry.size.data(), 3)});
            break;
        case 2:
            out.push_back({"size", hex_floats(entry.size.data(), 3)});
            out.push_back({"model", entry.model});
            out.push_back({"animation", entry.animation});
            out.push_back({"face-animation", entry.face_animation});
            out.push_back({"texture", hex_u32(static_cast<uint32_t>(entry.texture_set))});
            out.push_back({"count", count});
            out.push_back({"trajectory", hex_points(entry)});
            break;
        case 3:
            out.push_back({"limit", hex_floats(entry.limits.data(), 36)});
            out.push_back({"min_range", hex_floats(&entry.min_range, 1)});
            out.push_back({"max_range", hex_floats(&entry.max_range, 1)});
            out.push_back({"pose2", hex_floats(entry.pose2.data(), 12)});
            break;
        case 4:
            out.push_back({"size", hex_floats(entry.size.data(), 3)});
            out.push_back({"particle", entry.resource_name});
            break;
        case 5:
            out.push_back({"size", hex_floats(entry.size.data(), 3)});
            out.push_back({"light", entry.resource_name});
            break;
        case 6:
            out.push_back({"count", count});
            out.push_back({"items", hex_points(entry)});
            break;
        default:
            break;
    }
    return waypoint_text_lines(out);
}

// A whole text source, the entries in the order given.
inline std::string waypoint_text(const std::vector<WaypointFileEntry>& entries) {
    std::string text;
    for (const WaypointFileEntry& entry : entries) text += waypoint_text_entry(entry);
    return text;
}
