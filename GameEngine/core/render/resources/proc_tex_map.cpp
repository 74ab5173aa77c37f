/*
 * Computes the pixels of small lookup textures and puts them into 2D or cube textures. An allocate
 * call rounds the size hints, creates the texture, and hands the platform fill call a plain
 * function plus the map itself as user pointer; that function calls the map's evaluate for the
 * colour. The texture is given to the handler only after the fill succeeds, so a failed attempt
 * leaves the handler without one. Constructors set only hints and format, and nothing is created
 * until allocate runs.
 */
#include "core/render/resources/proc_tex_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/texture_files.h"

namespace {

// The engine's quality flags by details level: 0x20 halves procedural
// textures, 0x40 doubles them. Level 0 reads level 1's entry.
constexpr uint32_t kHalveProcedural = 0x20;
constexpr uint32_t kDoubleProcedural = 0x40;
constexpr uint32_t kQualityFlags[] = {0, 0, 0};

float clamp_unit(float value) {
    return std::min(1.0f, std::max(0.0f, value));
}

// Writes one value to all four channels, alpha included. The clamp to 0..1 lets the formulas below
// run out of range, as the spot does in its corners.
void set_value(float out[4], float value) {
    out[0] = out[1] = out[2] = out[3] = clamp_unit(value);
}

// Bridge from the fill callback to the virtual evaluate; user must be the map that allocate passed
// as this.
void fill_2d(float out[4], const float coordinate[2], const float texel_size[2], void* user) {
    static_cast<const ProcTexMap*>(user)->evaluate(out, coordinate, texel_size);
}

void fill_cube(float out[4], const float direction[3], const float texel_size[3], void* user) {
    static_cast<const ProcTexMap*>(user)->evaluate(out, direction, texel_size);
}

}  // namespace

// A hint of 300 gives 512 and 256 stays 256; a hint of 1 or less gives 1. The bound of 1 << 30
// keeps the doubling from overflowing int32_t.
int32_t procedural_texture_size(int32_t hint) {
    int32_t size = 1;
    while (size < hint && size < (1 << 30)) size *= 2;
    RenderDevice* render_device = RenderDevice::instance();
    int32_t level = render_device ? render_device->current_mode().details : VideoSettings::kDetailsNormal;
    // Keeps the index inside the table: level 0 or below reads entry 1, and a level past the end
    // reads the last entry.
    level = std::min(std::max(level, 1), static_cast<int32_t>(std::size(kQualityFlags)) - 1);
    const uint32_t flags = kQualityFlags[level];
    if (flags & kHalveProcedural) size /= 2;
    if ((flags & kDoubleProcedural) && size < (1 << 30)) size *= 2;
    // Halving a size of 1 gives 0 in integer division, so the result is raised back to 1.
    return std::max(size, 1);
}

ProcTexMap::ProcTexMap(const char* name) : DXTextureHandler(name) {}

void ProcTexMap::describe(char* buffer, size_t size) const {
    if (buffer && size > 0) std::snprintf(buffer, size, "*** Procedural texture ***");
}

void ProcTexMap::evaluate(float out[4], const float* /*coordinate*/, const float* /*texel_size*/) const {
    set_value(out, 0.0f);
}

// Does nothing when a texture is already held, so repeated calls are harmless.
bool Proc2DTexMap::allocate() {
    if (texture()) return true;
    width = procedural_texture_size(width_hint);
    height = procedural_texture_size(height_hint);
    note_load_option();
    uint32_t made_width = static_cast<uint32_t>(width);
    uint32_t made_height = static_cast<uint32_t>(height);
    platform::GfxRef<platform::Texture> created =
        create_texture_with_fallback(name(), made_width, made_height, mip_levels, usage, format, pool);
    if (!created) return false;
    // Stored before the fill, because ProcSpecularNHxKMap::evaluate reads width while the texels
    // are computed.
    width = static_cast<int32_t>(made_width);
    height = static_cast<int32_t>(made_height);
    if (platform::failed(platform::fill_texture(*created, fill_2d, this)))
        return log_error("Can't fill procedure texture [%s]", name());
    set_texture(std::move(created));
    return true;
}

// Only width_hint counts, since cube faces are square. source_size keeps the edge asked for, while
// width and height take the edge left by the requirements check, which may change edge, levels and
// format.
bool ProcCubeTexMap::allocate() {
    if (texture()) return true;
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    uint32_t edge = static_cast<uint32_t>(procedural_texture_size(width_hint));
    source_size = static_cast<int32_t>(edge);
    uint32_t levels = mip_levels;
    platform::Format made_format = format;
    if (platform::failed(check_cube_texture_requirements(*device, &edge, &levels, usage, &made_format, pool)))
        return log_error("ProcCubeTexMap: Can't find valid cube texture format.\n");
    platform::GfxRef<platform::CubeTexture> created;
    if (platform::failed(device->create_cube_texture(edge, levels, usage, made_format, pool, created))) {
        log_message("ProcCubeTexMap: Can't create cube texture\n");
        return false;
    }
    if (platform::failed(platform::fill_cube_texture(*created, fill_cube, this)))
        return log_error("Can't fill procedure texture [%s]", name());
    width = static_cast<int32_t>(edge);
    height = static_cast<int32_t>(edge);
    set_texture(std::move(created));
    return true;
}

ProcWhiteMap::ProcWhiteMap() : Proc2DTexMap("procwhitemap") {
    width_hint = 1;
    height_hint = 1;
    format = platform::kFormatA8R8G8B8;
}

void ProcWhiteMap::evaluate(float out[4], const float* /*coordinate*/, const float* /*texel_size*/) const {
    out[0] = out[1] = out[2] = 0.5f;
    out[3] = 1.0f;
}

ProcGhostMap::ProcGhostMap() : Proc2DTexMap("procghostmap") {
    width_hint = 256;
    height_hint = 1;
    format = platform::kFormatL8;
}

// The lower of two curves: 0 at u = 0, a peak of about 0.62 near u = 0.28, then down to 0.1 at u =
// 1. At u = 0.5 it is min(0.875, 0.35) = 0.35.
void ProcGhostMap::evaluate(float out[4], const float* coordinate, const float* /*texel_size*/) const {
    const float a = 1.0f - coordinate[0];
    set_value(out, std::min(1.0f - a * a * a, a * a + 0.1f));
}

ProcSpecularNHxKMap::ProcSpecularNHxKMap() : Proc2DTexMap("procspecularmap") {
    width_hint = 256;
    height_hint = 256;
    format = platform::kFormatL8;
}

void ProcSpecularNHxKMap::evaluate(float out[4], const float* coordinate, const float* /*texel_size*/) const {
    const float u = coordinate[0];
    const float v = coordinate[1];
    // A width of 1 would make the divisor w - 1 zero.
    if (u == 0.0f || width <= 1) return set_value(out, 0.0f);
    const float w = static_cast<float>(width);
    // Turns the texel centre back into its column, so the last column reaches exactly 1: with
    // width 256, u = 255.5 / 256 gives 255 / 255. The lower bound keeps a negative base out of
    // pow.
    const float n = std::max(0.0f, (u * w - 0.5f) / (w - 1.0f));
    // The exponent runs from 1 at v = 0 to 128 at v = 1.
    const float power = std::pow(v + 1.0f, 7.0f);
    set_value(out, std::pow(n, power) * (0.9f * v * v + 0.1f));
}

ProcSpotIntensityMap::ProcSpotIntensityMap() : Proc2DTexMap("proc2dlightmask") {
    width_hint = 256;
    height_hint = 256;
    format = platform::kFormatL8;
}

void ProcSpotIntensityMap::evaluate(float out[4], const float* coordinate,
                                    const float* /*texel_size*/) const {
    // Moves 0..1 to -1..1 so that the distance is measured from the centre. At (0.75, 0.5) the
    // value is 0.5; in a corner 1 - 1.41 is negative and clamps to 0.
    const float x = 2.0f * coordinate[0] - 1.0f;
    const float y = 2.0f * coordinate[1] - 1.0f;
    set_value(out, 1.0f - std::sqrt(x * x + y * y));
}

ProcFalloffMap::ProcFalloffMap() : Proc2DTexMap("proclightattenuation") {
    width_hint = 512;
    height_hint = 1;
    format = platform::kFormatL8;
}

void ProcFalloffMap::evaluate(float out[4], const float* coordinate, const float* /*texel_size*/) const {
    set_value(out, 1.0f - coordinate[0] * coordinate[0]);
}

ProcNormalizerTexMap::ProcNormalizerTexMap() : ProcCubeTexMap("procnormalizercubemap") {
    width_hint = 256;
    height_hint = 256;
    format = platform::kFormatA8R8G8B8;
}

void ProcNormalizerTexMap::evaluate(float out[4], const float* coordinate,
                                    const float* /*texel_size*/) const {
    float d[3] = {coordinate[0], coordinate[1], coordinate[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero vector is left as it is, which avoids dividing by zero and encodes as 0.5 in each
    // colour channel.
    if (length > 0.0f) {
        for (float& component : d) component /= length;
    }
    for (int32_t i = 0; i < 3; ++i) out[i] = 0.5f * d[i] + 0.5f;
    out[3] = 1.0f;
}
