#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The fields of one stored waypoint, any of them damaged at will: names keep
// whatever length they are given, the magic, type and counts any value.
struct PoseRecordFields {
    uint32_t magic = 0x3261AEFE;
    uint32_t type = 0;  // 0 point .. 6 volume
    std::string name = "spot";
    float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4};
    // Trigger, Particle, Light: size; Model: scale.
    float size[3] = {0.5f, 0.35f, 0.5f};
    int32_t handle = 0;
    // Model.
    int32_t texture_set = 0;
    std::string model;
    std::string animation;
    std::string face_animation;
    // Model trajectory or volume points.
    std::vector<std::vector<float>> points;
    // The stored point count; -1 writes the number of points.
    int64_t point_count = -1;
    // Camera: up, down, left, right of nine floats each, the ranges, the second pose.
    float limits[36] = {};
    float min_range = 1.0f;
    float max_range = 100.0f;
    float pose2[12] = {};
    // Particle and Light.
    std::string resource_name;
};

// Writes both record forms of a waypoint field by field, in the stored order.
class PoseWriter {
public:
    // The binary record: magic, type, 8-bit name length and bytes, pose, kind data.
    static std::string binary(const PoseRecordFields& f);
    // The text record: two empty lines, "type", "id", "pose" and the kind lines.
    static std::string text(const PoseRecordFields& f);
    // A text record of the given lines only, each "key value" and CR LF, after two empty lines.
    static std::string lines(const std::vector<std::pair<std::string, std::string>>& lines);
    // Upper-case hex digits of the floats' little-endian bytes.
    static std::string hex(const float* values, int32_t count);
    static std::string hex_int(int32_t value);
    // The text type name of a type number.
    static std::string type_name(uint32_t type);
};
