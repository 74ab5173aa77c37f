/*
 * Writes a light set as a fixed run of bytes and can wrap such bytes in a stored block. The small
 * writers append to one string, so the order of the calls is the file layout. The demo set is
 * plain data to pass through the same writers.
 */
#include "light_set_package/light_set_package.h"

#include <cstring>

namespace {

// Shifting puts the low byte first whatever the machine's own byte order.
void put_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_float(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(out, bits);
}

void put_color(std::string& out, const LightSetFileColor& color) {
    put_float(out, color.r);
    put_float(out, color.g);
    put_float(out, color.b);
}

void put_block(std::string& out, const LightSetFileBlock& block) {
    for (const LightSetFileColor* color :
         {&block.global, &block.main, &block.ambient, &block.diffuse, &block.specular, &block.env})
        put_color(out, *color);
}

}  // namespace

std::string light_set_file_bytes(const LightSetFile& file) {
    // Cutting to 127 leaves at least one zero to end the name in its 128 bytes.
    std::string out = file.name.substr(0, 127);
    out.resize(128, '\0');
    put_u32(out, file.flags);
    put_block(out, file.exterior);
    put_block(out, file.interior);
    for (float value : {file.shadow_power, file.shadow_density, file.shadow_length, file.shadow_softness})
        put_float(out, value);
    put_color(out, file.shadow_color);
    return out;
}

// Adds 9 bytes in front: a light set of 304 becomes 313.
std::string light_set_stored_block(const std::string& bytes) {
    std::string out(1, '\0');
    put_u32(out, static_cast<uint32_t>(bytes.size()));
    put_u32(out, static_cast<uint32_t>(bytes.size()));
    return out + bytes;
}

// Both env colours, the flags and the four shadow numbers keep their defaults.
LightSetFile demo_room_light_set() {
    LightSetFile file;
    file.name = "demo_room_default";
    file.exterior.global = {0.2f, 0.22f, 0.3f};
    file.exterior.main = {0.8f, 0.85f, 1.0f};
    file.exterior.ambient = {0.25f, 0.28f, 0.35f};
    file.exterior.diffuse = {0.9f, 0.9f, 1.0f};
    file.exterior.specular = {0.6f, 0.6f, 0.7f};
    file.interior.global = {0.3f, 0.25f, 0.2f};
    file.interior.main = {1.0f, 0.85f, 0.6f};
    file.interior.ambient = {0.35f, 0.3f, 0.25f};
    file.interior.diffuse = {1.0f, 0.9f, 0.75f};
    file.interior.specular = {0.5f, 0.45f, 0.4f};
    file.shadow_color = {0.1f, 0.1f, 0.15f};
    return file;
}
