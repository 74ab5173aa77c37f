#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "support/byte_writer.h"

// The fields of one stored light, any of them damaged at will: names keep
// whatever length they are given (up to 255), the magic and type any value.
struct LightRecordFields {
    uint32_t magic = 0xAD90DA77;
    uint32_t type = 0;  // 0 point, 1 directional
    float color[3] = {1.0f, 0.5f, 0.25f};
    uint32_t flags = 0;
    std::string name = "lamp";
    std::string bone;
    float bone_matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::string light_sets[4] = {"dawn", "noon", "dusk", "night"};
    int32_t material = 2;
    int32_t mode = 0;
    // Stored texture references (the in-use byte and the body); empty for
    // an unused one (a single zero byte).
    std::string textures[2];
    // A point light: the matrix and radius. A directional one: radius and
    // distance, then pose and target, then the five extra values and the last one.
    float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5};
    float radius = 2.0f;
    float distance = 10.0f;
    float target[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 15};
    float extra_table[5] = {1, 2, 3, 4, 5};
    float extra_value = 6.0f;
};

// Writes the record field by field in the stored order.
class LightRecordWriter {
public:
    static std::string write(const LightRecordFields& f) {
        ByteWriter out;
        out.u32(f.magic).u32(f.type);
        floats(out, f.color, 3);
        out.u32(f.flags);
        out.bytes(std::string(60, '\0'));
        text(out, f.name);
        text(out, f.bone);
        floats(out, f.bone_matrix, 12);
        for (const std::string& set_name : f.light_sets) text(out, set_name);
        out.u32(static_cast<uint32_t>(f.material)).u32(static_cast<uint32_t>(f.mode));
        const int32_t texture_count = f.type == 1 ? 2 : 1;
        for (int32_t i = 0; i < texture_count; ++i) {
            if (f.textures[i].empty()) {
                out.u8(0);
            } else {
                out.bytes(f.textures[i]);
            }
        }
        if (f.type == 1) {
            floats(out, &f.radius, 1);
            floats(out, &f.distance, 1);
            floats(out, f.matrix, 12);
            floats(out, f.target, 12);
            floats(out, f.extra_table, 5);
            floats(out, &f.extra_value, 1);
        } else {
            floats(out, f.matrix, 12);
            floats(out, &f.radius, 1);
        }
        return out.str();
    }

private:
    static void floats(ByteWriter& out, const float* values, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &values[i], sizeof(bits));
            out.u32(bits);
        }
    }
    static void text(ByteWriter& out, const std::string& value) {
        out.u8(static_cast<uint8_t>(value.size()));
        out.bytes(value);
    }
};
