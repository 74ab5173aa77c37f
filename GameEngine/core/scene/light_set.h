#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/fixed_text.h"
#include "core/foundation/vector_math.h"

class DataStream;
class MemoryStream;

// Six colours (r, g, b in 0..1) lighting one kind of surroundings.
struct LightSetBlock {
    Vector3 global{0.0f, 0.0f, 0.0f};
    Vector3 main{1.0f, 0.0f, 0.0f};
    Vector3 ambient{0.0f, 0.0f, 0.0f};
    Vector3 diffuse{1.0f, 0.0f, 0.0f};
    Vector3 specular{1.0f, 0.0f, 0.0f};
    Vector3 env{1.0f, 1.0f, 1.0f};
};

// A named group of lighting values. Its 304 bytes (name, flags, the exterior
// and interior blocks, the shadow values) are also its compiled ".ls" form.
struct LightSet {
    static constexpr int32_t kRecordSize = 304;
    static constexpr uint32_t kLoadedFromPackages = 0x2;

    explicit LightSet(const char* name);

    Name128 name;
    uint32_t flags = 0;
    LightSetBlock exterior;
    LightSetBlock interior;
    float shadow_power = 1.0f;
    float shadow_density = 16.0f;
    float shadow_length = 2.0f;
    float shadow_softness = 0.0f;
    Vector3 shadow_color{0.0f, 0.0f, 0.0f};

    // Writes the 304 bytes; the bytes written or a negative stream error.
    int32_t write(DataStream& stream) const;
    // Copies up to 304 bytes over the record's bytes: a shorter block changes
    // only the fields (or field bytes) it reaches.
    void overwrite(const uint8_t* bytes, int32_t size);
    // Sets the values a light-set source text names (see light_set.cpp); the
    // others keep theirs.
    void read_source(std::string text);
};

// Unpacks a compiled light set (a stream block, the rest of the stream) over
// the record, marks it loaded from the packages and gives it back its name.
// No data at all is logged and refused.
bool read_compiled_light_set(MemoryStream& packed, LightSet& record);
