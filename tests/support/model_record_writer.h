#pragma once

// The saved record of a model object, written field by field from the
// record's table, so that tests can hold any value in any field, damaged
// ones included. Header only.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model_package/model_package.h"
#include "support/byte_writer.h"

struct ModelRecordFields {
    std::string name = "crate_1";
    // Rows x, y, z and the position.
    std::array<float, 12> pose{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    std::array<float, 3> scale{{1, 1, 1}};
    float interest_distance = 4.0f;
    float follow_distance = -1.0f;
    int32_t physics_model = 0;
    std::string reserved;
    int32_t pvs_index = -1;
    uint64_t flags = 0;
    // The stored property set.
    std::string properties = model_properties_bytes(ModelFileProperties());
    // Per element: its flags and its current LOD.
    std::vector<std::pair<uint32_t, int32_t>> elements;
    int32_t controller_kind = 0;
    std::string controller_record;
    std::vector<int32_t> lights;
    std::vector<int32_t> particles;
    // The stored action items: a count and per item its flags and five ranges.
    std::string action_items = std::string(4, '\0');
    std::string animator_record;
    // The morph record; the model's own marker when it has none.
    std::string morph = ByteWriter().u32(2048).str();
    std::string light_set;

    // Counts written in place of the lists' own, for damaged records.
    std::optional<uint32_t> element_count;
    std::optional<uint32_t> light_count;
    std::optional<uint32_t> particle_count;
};

// A morph record of the tag 256: the track's name, its flags and its start.
inline std::string morph_record_bytes(const std::string& track, uint32_t flags, double start) {
    ByteWriter out;
    out.u32(256).u8(static_cast<uint8_t>(track.size())).bytes(track).u32(flags).f64(start);
    return out.str();
}

inline std::string model_record_bytes(const ModelRecordFields& fields) {
    ByteWriter out;
    auto text16 = [&out](const std::string& text) {
        out.u16(static_cast<uint16_t>(text.size())).bytes(text);
    };
    auto f32 = [&out](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        out.u32(bits);
    };
    auto handles = [&out](const std::vector<int32_t>& list, const std::optional<uint32_t>& count) {
        out.u32(count ? *count : static_cast<uint32_t>(list.size()));
        for (int32_t handle : list) out.u32(static_cast<uint32_t>(handle));
    };
    text16(fields.name);
    for (float value : fields.pose) f32(value);
    for (float value : fields.scale) f32(value);
    f32(fields.interest_distance);
    f32(fields.follow_distance);
    out.u32(static_cast<uint32_t>(fields.physics_model));
    text16(fields.reserved);
    out.u32(static_cast<uint32_t>(fields.pvs_index));
    out.u32(static_cast<uint32_t>(fields.flags)).u32(static_cast<uint32_t>(fields.flags >> 32));
    out.bytes(fields.properties);
    out.u32(fields.element_count ? *fields.element_count : static_cast<uint32_t>(fields.elements.size()));
    for (const auto& element : fields.elements)
        out.u32(element.first).u32(static_cast<uint32_t>(element.second));
    out.u32(static_cast<uint32_t>(fields.controller_kind)).bytes(fields.controller_record);
    handles(fields.lights, fields.light_count);
    handles(fields.particles, fields.particle_count);
    out.bytes(fields.action_items).bytes(fields.animator_record).bytes(fields.morph);
    text16(fields.light_set);
    return out.str();
}
