#pragma once

#include <cstdint>
#include <string>

// Compiled light sets (".ls") for tests, fuzz seeds and the demo, written
// field by field: a 128-byte name field, the flags, the exterior and interior
// blocks of six colours, then the shadow values, 304 bytes in all.

struct LightSetFileColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// Colours in file order.
struct LightSetFileBlock {
    LightSetFileColor global{0.0f, 0.0f, 0.0f};
    LightSetFileColor main{1.0f, 0.0f, 0.0f};
    LightSetFileColor ambient{0.0f, 0.0f, 0.0f};
    LightSetFileColor diffuse{1.0f, 0.0f, 0.0f};
    LightSetFileColor specular{1.0f, 0.0f, 0.0f};
    LightSetFileColor env{1.0f, 1.0f, 1.0f};
};

// Starts with the values of a fresh record.
struct LightSetFile {
    static constexpr size_t kSize = 304;

    std::string name;  // cut to 127 characters
    uint32_t flags = 0;
    LightSetFileBlock exterior;
    LightSetFileBlock interior;
    float shadow_power = 1.0f;
    float shadow_density = 16.0f;
    float shadow_length = 2.0f;
    float shadow_softness = 0.0f;
    LightSetFileColor shadow_color;
};

// The 304 bytes alone.
std::string light_set_file_bytes(const LightSetFile& file);
// The bytes inside a stored block: byte 0, the size twice, the bytes.
std::string light_set_stored_block(const std::string& bytes);
// The demo room's light set: a warm interior and a cool exterior.
LightSetFile demo_room_light_set();
