// Writes the demo's pictures, its font, its light set, its crate model, its
// room's scene data and sprite screen, and its smoke effect.
//
//   demo-texture-tool package DIR   the packaged ones, into a package part's
//                                   source folder before it is packed:
//                                   "startuploading.dds", "loading.jpg" with
//                                   "loading.png", "console.font4" and its
//                                   texture "console.dds" (DejaVu Sans
//                                   through FreeType), and the light set
//                                   "demo_room_default.ls", and the crate
//                                   model "crate.mh4", "crate.mx4" (a lamp
//                                   and a smoke particle come with each
//                                   crate) with its texture "crate.dds";
//                                   the room's floor and walls "room.mh4",
//                                   "room.mx4" with their texture "room.dds";
//                                   the room's scene
//                                   data "demo_room.ms4", its path grid
//                                   "grid_demo_room.grid", its waypoints
//                                   "demo_room.wp", its sky colours
//                                   "demo_room.sky" and the sky's layers
//                                   "sky_main.dds", "sky_clouds.dds",
//                                   "sky_rain.dds", "sky_fog.dds"; the
//                                   room's sprite screen "room_screen.sprite"
//                                   with its textures "screen_wall.dds",
//                                   "screen_sign.dds" and
//                                   "screen_box_open.dds"; the smoke effect
//                                   "smoke.effect" and its texture "smoke.dds";
//                                   the walking figure "walker.mh4",
//                                   "walker.mx4" with its texture
//                                   "walker.dds", its tracker map
//                                   "default.amap", its looping walk
//                                   "walk.ani4", stance "idle.ani4" and
//                                   turns "turn_left.ani4" and
//                                   "turn_right.ani4" (in the folder
//                                   "shared") and its animation
//                                   control rules "walker.adb";
//                                   the hanging banner "banner.mh4",
//                                   "banner.mx4" with its texture
//                                   "banner.dds" and its cloth
//                                   "banner.fh4", "banner.fx4";
//                                   the physics models of the room's floor and walls
//                                   "demo_room.fh4", "demo_room.fx4", of
//                                   the crate "crate.fh4", "crate.fx4" and
//                                   of the figure "walker.fh4", "walker.fx4"
//                                   (a character controller), and the
//                                   surface they name "default.mat"; the
//                                   sounds "@effect/demo_chime.ogg" (a short
//                                   mono chime), "@effect/demo_box_open.ogg"
//                                   (the screen's box opening),
//                                   "@music/demo_tune.ogg"
//                                   (a stereo tune that loops) and the
//                                   figure's footsteps
//                                   "@effect/fs_default(male)l_01.ogg" (and
//                                   "l_02", "r_01", "r_02"); the room's
//                                   dialog "demo.dlg" and its voices
//                                   "@voice/demo\welcome01.ogg" and
//                                   "@voice/demo\welcome02.ogg"; the quest
//                                   file "demo.quest" and the room's
//                                   screen actions "demo_room.as"
//   demo-texture-tool loose DIR     the loose ones beside the game:
//                                   "splash_screen.dds",
//                                   "textures/demo_badge.png" and the
//                                   menu's clip ".movie/default/menu_clip.ogv"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "animation_package/adb_writer.h"
#include "animation_package/animation_package.h"
#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_sequence.h"
#include "core/scene/pvs_system.h"
#include "core/scene/x4_light.h"
#include "dialog_package/dialog_package.h"
#include "effect_package/effect_package.h"
#include "font_package/font_package.h"
#include "font_package/truetype_font.h"
#include "grid_package/grid_package.h"
#include "light_set_package/light_set_package.h"
#include "model_package/model_package.h"
#include "movie_package/movie_package.h"
#include "physics_package/physics_model_writer.h"
#include "physics_package/physics_surface_writer.h"
#include "quest_package/quest_package.h"
#include "rain_package/rain_package.h"
#include "scene_package/scene_package.h"
#include "screen_action_package/screen_action_package.h"
#include "sky_package/sky_package.h"
#include "sound_package/sound_package.h"
#include "texture_package/texture_package.h"
#include "waypoint_package/waypoint_package.h"

namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || bytes.empty()) {
        std::fprintf(stderr, "demo-texture-tool: can't write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// A round badge: opaque inside the circle, fading to clear at its rim.
RgbaPixels badge(uint32_t size, uint32_t argb) {
    RgbaPixels picture = RgbaPixels::solid(size, size, argb);
    const float centre = 0.5f * static_cast<float>(size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - centre) / centre;
            const float dy = (static_cast<float>(y) + 0.5f - centre) / centre;
            float alpha = 1.0f - (dx * dx + dy * dy);
            alpha = alpha < 0.0f ? 0.0f : alpha;
            picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(alpha * 255.0f);
        }
    }
    return picture;
}

// Smooth value noise that tiles every `period` units: random values on the
// whole points, blended with a smooth step between them.
float tiled_noise(float x, float y, int period, uint32_t seed) {
    const auto lattice = [period, seed](int i, int j) {
        uint32_t h = static_cast<uint32_t>((i % period + period) % period) * 73856093u ^
                     static_cast<uint32_t>((j % period + period) % period) * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xFFFF) / 65535.0f;
    };
    const int i = static_cast<int>(std::floor(x));
    const int j = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(i);
    const float fy = y - static_cast<float>(j);
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

float clamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// The sky's clouds: soft heaps of white shading to grey underneath, their
// cover in alpha (the sky's colour shows where it is clear); the picture
// tiles, as the sky repeats it.
RgbaPixels cloud_texture(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0);
    constexpr int kBasePeriod = 4;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            float density = 0.0f;
            float weight = 0.5f;
            for (int octave = 0; octave < 5; ++octave) {
                const int period = kBasePeriod << octave;
                const float scale = static_cast<float>(period) / static_cast<float>(size);
                density += weight * tiled_noise(static_cast<float>(x) * scale, static_cast<float>(y) * scale,
                                                period, 7u + static_cast<uint32_t>(octave));
                weight *= 0.5f;
            }
            const float cover = clamp01((density - 0.36f) / 0.3f);
            const float shade = 0.78f + 0.22f * clamp01((density - 0.4f) / 0.45f);
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * size + x) * 4;
            texel[0] = texel[1] = static_cast<uint8_t>(shade * 255.0f);
            texel[2] = static_cast<uint8_t>(std::min(1.0f, shade + 0.03f) * 255.0f);
            texel[3] = static_cast<uint8_t>(cover * cover * (3.0f - 2.0f * cover) * 255.0f);
        }
    }
    return picture;
}

// The sky's first layer: its blue, and in alpha the stars (the sky adds the
// stars' colour times alpha): faint single texels scattered over a clear sky.
RgbaPixels sky_main_texture(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0x0080B0F0);
    uint32_t state = 12345u;
    for (int star = 0; star < 90; ++star) {
        state = state * 1664525u + 1013904223u;
        const uint32_t x = (state >> 8) % size;
        state = state * 1664525u + 1013904223u;
        const uint32_t y = (state >> 8) % size;
        // Faint: a star adds under two fifths of the stars' colour.
        picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = 96;
    }
    return picture;
}

// Paints a line of text in DejaVu Sans onto the picture, centred on x with
// its baseline at y, in the colour (0xRRGGBB) at the strength; false when
// the font cannot be had.
bool paint_text(RgbaPixels& picture, const std::string& text, float em_size, int centre_x, int baseline,
                uint32_t rgb, float strength) {
    RasterisedFont font;
    std::string error;
    TrueTypeFontOptions options;
    options.em_size = em_size;
    options.oversample = 1;
    if (!rasterise_truetype_font(kDejaVuSansPath, options, font, error)) {
        std::fprintf(stderr, "demo-texture-tool: can't make the title's font: %s\n", error.c_str());
        return false;
    }
    const auto glyph_of = [&font](char c) -> const FontFileGlyph& {
        const int code = static_cast<unsigned char>(c);
        return font.file.glyphs[code >= 32 && code <= 126 ? static_cast<size_t>(code - 32) : 0];
    };
    float width = 0.0f;
    for (char c : text) width += glyph_of(c).advance;
    const int cell_height = static_cast<int>(font.file.cell_height);
    // The cells share one baseline: the title's baseline sits at 80 % of a cell.
    const int top = baseline - cell_height * 4 / 5;
    float pen = static_cast<float>(centre_x) - width / 2.0f;
    const float tw = static_cast<float>(font.texture.width);
    const float th = static_cast<float>(font.texture.height);
    for (char c : text) {
        const FontFileGlyph& glyph = glyph_of(c);
        const int left = static_cast<int>(glyph.texture[0] * tw);
        const int right = static_cast<int>(glyph.texture[1] * tw);
        const int cell_top = static_cast<int>(glyph.texture[2] * th);
        const int cell_bottom = static_cast<int>(glyph.texture[3] * th);
        const int origin_x = static_cast<int>(std::lround(pen + glyph.x_offset));
        for (int v = cell_top; v < cell_bottom; ++v) {
            for (int u = left; u < right; ++u) {
                const int x = origin_x + (u - left);
                const int y = top + (v - cell_top);
                if (x < 0 || y < 0 || x >= static_cast<int>(picture.width) ||
                    y >= static_cast<int>(picture.height))
                    continue;
                const float a =
                    strength *
                    static_cast<float>(
                        font.texture
                            .rgba[(static_cast<size_t>(v) * font.texture.width + static_cast<size_t>(u)) * 4 +
                                  3]) /
                    255.0f;
                uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    const float ink = static_cast<float>((rgb >> (16 - 8 * k)) & 0xFF);
                    texel[k] = static_cast<uint8_t>(static_cast<float>(texel[k]) * (1.0f - a) + ink * a);
                }
            }
        }
        pen += glyph.advance;
    }
    return true;
}

// The splash: the game's title over a calm evening blue, lighter towards a
// soft glow behind the title, with a thin rule and a line under it.
bool title_picture(RgbaPixels& picture) {
    constexpr uint32_t kWidth = 1024;
    constexpr uint32_t kHeight = 768;
    picture = RgbaPixels::solid(kWidth, kHeight, 0xFF000000);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float t = static_cast<float>(y) / static_cast<float>(kHeight);
            const float dx = (static_cast<float>(x) - 512.0f) / 520.0f;
            const float dy = (static_cast<float>(y) - 330.0f) / 300.0f;
            const float glow = std::exp(-(dx * dx + dy * dy) * 1.6f);
            // A little grain, so that the compressed gradient shows no bands.
            const float grain =
                4.0f * (tiled_noise(static_cast<float>(x), static_cast<float>(y), 1024, 3u) - 0.5f);
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            texel[0] = static_cast<uint8_t>(18.0f + 22.0f * t + 36.0f * glow + grain);
            texel[1] = static_cast<uint8_t>(30.0f + 26.0f * t + 44.0f * glow + grain);
            texel[2] = static_cast<uint8_t>(52.0f + 24.0f * t + 52.0f * glow + grain);
        }
    }
    for (uint32_t x = 392; x < 632; ++x) {
        const float fade = 1.0f - std::abs(static_cast<float>(x) - 512.0f) / 120.0f;
        for (uint32_t y = 400; y < 402; ++y) {
            uint8_t* texel = picture.rgba.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            for (int k = 0; k < 3; ++k)
                texel[k] =
                    static_cast<uint8_t>(static_cast<float>(texel[k]) + (220.0f - texel[k]) * fade * 0.7f);
        }
    }
    // A soft shadow under the title, then the title.
    return paint_text(picture, "Demo Room", 112.0f, 516, 374, 0x0A1420, 0.45f) &&
           paint_text(picture, "Demo Room", 112.0f, 512, 370, 0xF2EADC, 1.0f) &&
           paint_text(picture, "A tour of one room", 30.0f, 512, 450, 0xB8C8D8, 1.0f);
}

// The rain's drops: an atlas of four splash frames side by side (the rain
// uses the first three), each a crown of droplets thrown up from a flat
// splash at the bottom, white with soft edges.
RgbaPixels splash_atlas() {
    constexpr uint32_t kFrame = 32;
    RgbaPixels picture = RgbaPixels::solid(kFrame * 4, kFrame, 0x00FFFFFF);
    const auto blob = [&picture](float cx, float cy, float rx, float ry, float strength) {
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
                const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
                const float a = strength * clamp01(1.0f - (dx * dx + dy * dy));
                uint8_t& alpha = picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + 3];
                alpha = static_cast<uint8_t>(std::max(static_cast<float>(alpha), a * 255.0f));
            }
        }
    };
    for (int f = 0; f < 4; ++f) {
        const float left = static_cast<float>(f * kFrame);
        const float spread = 5.0f + 2.5f * static_cast<float>(f);
        blob(left + 16.0f, 29.0f, 11.0f + static_cast<float>(f), 3.0f, 0.9f);
        blob(left + 16.0f, 24.0f - static_cast<float>(f), 3.0f, 6.0f, 0.8f);
        for (int side = -1; side <= 1; side += 2) {
            blob(left + 16.0f + static_cast<float>(side) * spread, 20.0f - 2.0f * static_cast<float>(f), 2.2f,
                 3.2f, 0.85f);
            blob(left + 16.0f + static_cast<float>(side) * spread * 0.5f, 12.0f - static_cast<float>(f), 1.8f,
                 2.4f, 0.75f);
        }
    }
    return picture;
}

// The rain's ripples: a thin ring, white, soft on both sides.
RgbaPixels ripple_ring(uint32_t size) {
    RgbaPixels picture = RgbaPixels::solid(size, size, 0x00FFFFFF);
    const float centre = 0.5f * static_cast<float>(size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - centre) / centre;
            const float dy = (static_cast<float>(y) + 0.5f - centre) / centre;
            const float off = (std::sqrt(dx * dx + dy * dy) - 0.8f) / 0.1f;
            const float a = clamp01(1.0f - off * off);
            picture.rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(a * 255.0f);
        }
    }
    return picture;
}

// The "console" font: DejaVu Sans rasterised through FreeType, its glyph
// texture uncompressed with its mip levels, so that the glyphs keep their edges.
bool write_console_font(const fs::path& dir) {
    RasterisedFont font;
    std::string error;
    if (!rasterise_truetype_font(kDejaVuSansPath, TrueTypeFontOptions(), font, error)) {
        std::fprintf(
            stderr,
            "demo-texture-tool: can't make the console font: %s (Debian's fonts-dejavu-core has it)\n",
            error.c_str());
        return false;
    }
    return write_file(dir / "console.font4", font_file_bytes(font.file)) &&
           write_file(dir / "console.dds", write_dds(font.texture, DdsStorage::kA8R8G8B8, 0));
}

// The room's screen, in pixels of the 1024 x 768 virtual screen: its wall
// down to the floor, and the closed box standing on the floor; its
// pictures hold a texel for every kScreenScale x kScreenScale pixels.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenScale = 2;
constexpr int kScreenFloorY = 560;
struct ScreenRect {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr ScreenRect kScreenBox = {384, 400, 640, 640};
// The opened box: the box with its lid swung up behind it.
constexpr ScreenRect kScreenOpenBox = {384, 256, 640, 640};
constexpr ScreenRect kScreenSign = {480, 176, 544, 240};

// Sets the texels under the rectangle of virtual-screen pixels of a picture
// whose top-left texel lies at the origin.
void fill_screen_rect(RgbaPixels& picture, int origin_x, int origin_y, const ScreenRect& rect,
                      uint32_t argb) {
    const int x0 = std::max(0, (rect.left - origin_x) / kScreenScale);
    const int y0 = std::max(0, (rect.top - origin_y) / kScreenScale);
    const int x1 = std::min(static_cast<int>(picture.width), (rect.right - origin_x) / kScreenScale);
    const int y1 = std::min(static_cast<int>(picture.height), (rect.bottom - origin_y) / kScreenScale);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint8_t* texel =
                &picture.rgba[(static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)) * 4];
            texel[0] = static_cast<uint8_t>(argb >> 16);
            texel[1] = static_cast<uint8_t>(argb >> 8);
            texel[2] = static_cast<uint8_t>(argb);
            texel[3] = static_cast<uint8_t>(argb >> 24);
        }
    }
}

// A wooden box's front within the rectangle: planks inside a dark frame,
// with two braces across it.
void draw_box_front(RgbaPixels& picture, int origin_x, int origin_y, const ScreenRect& box) {
    constexpr uint32_t kWood = 0xFF9A6430;
    constexpr uint32_t kJoint = 0xFF6A4220;
    constexpr uint32_t kFrame = 0xFF4A2C12;
    constexpr int kFrameWidth = 10;
    fill_screen_rect(picture, origin_x, origin_y, box, kFrame);
    fill_screen_rect(
        picture, origin_x, origin_y,
        {box.left + kFrameWidth, box.top + kFrameWidth, box.right - kFrameWidth, box.bottom - kFrameWidth},
        kWood);
    for (int y = box.top + 56; y < box.bottom - kFrameWidth; y += 48)
        fill_screen_rect(picture, origin_x, origin_y,
                         {box.left + kFrameWidth, y, box.right - kFrameWidth, y + 4}, kJoint);
    // The braces run corner to corner, 12 pixels wide.
    const int width = box.right - box.left - 2 * kFrameWidth;
    const int height = box.bottom - box.top - 2 * kFrameWidth;
    for (int i = 0; i < width; i += kScreenScale) {
        const int down = box.top + kFrameWidth + i * height / width;
        const int up = box.bottom - kFrameWidth - i * height / width;
        const int x = box.left + kFrameWidth + i;
        fill_screen_rect(picture, origin_x, origin_y, {x, down - 6, x + kScreenScale, down + 6}, kFrame);
        fill_screen_rect(picture, origin_x, origin_y, {x, up - 6, x + kScreenScale, up + 6}, kFrame);
    }
}

// The screen's background: the room's sandy wall of staggered tiles, a
// skirting board, the floor's boards, and the closed box with its lid and
// latch standing on the floor in its shadow.
RgbaPixels screen_wall_picture() {
    RgbaPixels picture =
        RgbaPixels::solid(kScreenWidth / kScreenScale, kScreenHeight / kScreenScale, 0xFFB09870);
    constexpr uint32_t kTileJoint = 0xFF605440;
    constexpr int kTile = 128;
    for (int row = 0; row * kTile / 2 < kScreenFloorY; ++row) {
        const int top = row * kTile / 2;
        fill_screen_rect(picture, 0, 0, {0, top, kScreenWidth, top + 4}, kTileJoint);
        for (int x = (row % 2) * kTile / 2; x < kScreenWidth; x += kTile)
            fill_screen_rect(picture, 0, 0, {x, top, x + 4, std::min(top + kTile / 2, kScreenFloorY)},
                             kTileJoint);
    }
    fill_screen_rect(picture, 0, 0, {0, kScreenFloorY, kScreenWidth, kScreenHeight}, 0xFF8C7A5C);
    for (int y = kScreenFloorY + 40; y < kScreenHeight; y += 48)
        fill_screen_rect(picture, 0, 0, {0, y, kScreenWidth, y + 4}, 0xFF6E5E44);
    fill_screen_rect(picture, 0, 0, {0, kScreenFloorY - 16, kScreenWidth, kScreenFloorY}, 0xFF6A5238);
    const ScreenRect& box = kScreenBox;
    fill_screen_rect(picture, 0, 0, {box.left - 16, box.bottom - 12, box.right + 24, box.bottom + 12},
                     0xFF5E5040);
    draw_box_front(picture, 0, 0, box);
    // The lid's rim across the top, and its latch.
    fill_screen_rect(picture, 0, 0, {box.left, box.top, box.right, box.top + 36}, 0xFF4A2C12);
    fill_screen_rect(picture, 0, 0, {box.left + 6, box.top + 6, box.right - 6, box.top + 30}, 0xFFB07840);
    const int middle = (box.left + box.right) / 2;
    fill_screen_rect(picture, 0, 0, {middle - 14, box.top + 24, middle + 14, box.top + 56}, 0xFFC8C8C0);
    return picture;
}

// The opened box over the closed one: its lid swung up behind it, showing
// its inside, and a gold ball in it; clear around.
RgbaPixels screen_open_box_picture() {
    const ScreenRect& area = kScreenOpenBox;
    RgbaPixels picture =
        RgbaPixels::solid(static_cast<uint32_t>(area.right - area.left) / kScreenScale,
                          static_cast<uint32_t>(area.bottom - area.top) / kScreenScale, 0x00000000);
    const ScreenRect& box = kScreenBox;
    const ScreenRect lid = {box.left + 8, area.top + 40, box.right - 8, box.top + 8};
    fill_screen_rect(picture, area.left, area.top, lid, 0xFF4A2C12);
    fill_screen_rect(picture, area.left, area.top, {lid.left + 8, lid.top + 8, lid.right - 8, lid.bottom},
                     0xFF7A4E26);
    draw_box_front(picture, area.left, area.top, box);
    fill_screen_rect(picture, area.left, area.top,
                     {box.left + 10, box.top + 10, box.right - 10, box.top + 48}, 0xFF281408);
    const int middle = (box.left + box.right) / 2;
    fill_screen_rect(picture, area.left, area.top, {middle - 24, box.top + 14, middle + 24, box.top + 46},
                     0xFFE0B040);
    fill_screen_rect(picture, area.left, area.top, {middle - 12, box.top + 18, middle + 4, box.top + 26},
                     0xFFFFF0B0);
    return picture;
}

// A sprite item over the rectangle of virtual-screen pixels.
ModelFileSpriteItem screen_item(const char* id, const char* texture, const ScreenRect& rect, float depth,
                                uint32_t flags) {
    ModelFileSpriteItem item;
    item.id = id;
    item.texture = texture;
    item.x = static_cast<int16_t>(rect.left);
    item.y = static_cast<int16_t>(rect.top);
    item.dx = static_cast<int16_t>(rect.right - rect.left);
    item.dy = static_cast<int16_t>(rect.bottom - rect.top);
    item.depth = depth;
    item.flags = flags;
    return item;
}

// The room's screen: the wall with the closed box filling the screen in the
// background ("bg-" items start shown), a sign on the wall above the box the
// scripts show and hide, and the opened box they show once it is opened.
ModelFile room_screen_model() {
    constexpr uint32_t kHasAlpha = 0x2;
    ModelFile file;
    file.kind = 1;
    file.sprite_items = {screen_item("bg-wall", "screen_wall", {0, 0, kScreenWidth, kScreenHeight}, 1.0f, 0),
                         screen_item("sign", "screen_sign", kScreenSign, 0.5f, kHasAlpha),
                         screen_item("box_open", "screen_box_open", kScreenOpenBox, 0.5f, kHasAlpha)};
    return file;
}

bool write_screen_and_smoke(const fs::path& dir) {
    return write_file(dir / "room_screen.sprite", model_header_bytes(room_screen_model())) &&
           write_file(dir / "screen_wall.dds", write_dds(screen_wall_picture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "screen_box_open.dds",
                      write_dds(screen_open_box_picture(), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "screen_sign.dds", write_dds(badge(64, 0xFFE0C040), DdsStorage::kDxt5, 1)) &&
           write_file(dir / "smoke.effect", effect_file_bytes(smoke_effect())) &&
           write_file(dir / "smoke.dds", write_dds(badge(32, 0xFFC0C0C0), DdsStorage::kDxt5, 1));
}

// The menu's clip: a bar crossing 64 x 48 in ten frames, one second. The
// package names it a clip; the player reads the loose copy.
bool write_menu_clip(const fs::path& path) {
    movie_package::ClipDesc clip;
    clip.frames = movie_package::moving_bar(clip.width, clip.height, 10, 5);
    const std::string bytes = movie_package::write_clip(clip);
    return !bytes.empty() && write_file(path, bytes);
}

void add_room_face(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                   const Vector3& u, const Vector3& v, float repeat = 2.0f);

// The crate's texture: boards of grained wood with dark joints inside a frame
// of darker battens, a nail at each corner; the same from every side.
RgbaPixels crate_texture() {
    constexpr uint32_t kSize = 128;
    constexpr uint32_t kFrame = 14;
    constexpr uint32_t kBoard = 25;
    RgbaPixels picture = RgbaPixels::solid(kSize, kSize, 0xFFB07A40);
    const auto set = [&](uint32_t x, uint32_t y, uint32_t rgb) {
        uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * kSize + x) * 4];
        p[0] = static_cast<uint8_t>(rgb >> 16);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb);
    };
    const auto shade = [](uint32_t rgb, int amount) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const int c = std::max(0, std::min(255, static_cast<int>((rgb >> shift) & 0xFF) + amount));
            out |= static_cast<uint32_t>(c) << shift;
        }
        return out;
    };
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t edge = std::min({x, y, kSize - 1 - x, kSize - 1 - y});
            if (edge < kFrame) {
                // The frame's battens run along their side, their grain with them.
                const bool across = std::min(y, kSize - 1 - y) < std::min(x, kSize - 1 - x);
                const uint32_t along = across ? x : y;
                const int grain = static_cast<int>((along * 7 + (across ? y : x) * 31) % 13) - 6;
                set(x, y, shade(0x7A4A22, grain + (edge == 0 || edge == kFrame - 1 ? -30 : 0)));
                continue;
            }
            // Boards run across between the frame's battens, a dark joint between each.
            const uint32_t inside = y - kFrame;
            const uint32_t board = inside / kBoard;
            const bool joint = inside % kBoard == 0;
            const int grain = static_cast<int>((x * 3 + board * 17 + (x / 9) * (board + 3)) % 11) - 5;
            set(x, y, joint ? 0x4A2C14 : shade(0xB07A40, grain + static_cast<int>(board % 2) * 10));
        }
    }
    for (uint32_t cx : {kFrame / 2, kSize - 1 - kFrame / 2}) {
        for (uint32_t cy : {kFrame / 2, kSize - 1 - kFrame / 2}) {
            for (uint32_t dy = 0; dy < 3; ++dy)
                for (uint32_t dx = 0; dx < 3; ++dx) set(cx - 1 + dx, cy - 1 + dy, 0x303030);
        }
    }
    return picture;
}

// The crate with a small lamp above it and the smoke effect rising from its lid.
// Each face of its box has its own corners, so the texture covers every face.
ModelFile demo_crate_model() {
    ModelFile file = crate_model();
    ModelFileMesh& mesh = file.elements[0].lods[0];
    std::vector<ModelFileVertex> vertices;
    mesh.indices.clear();
    const struct {
        Vector3 corner, u, v;
    } faces[] = {{{-0.5f, 1.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                 {{0.5f, 0.0f, -0.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
                 {{-0.5f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
                 {{-0.5f, 0.0f, -0.5f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}};
    for (const auto& face : faces) add_room_face(mesh, vertices, face.corner, face.u, face.v, 1.0f);
    mesh.streams = {model_file_stream_d_n(vertices)};
    ModelFileSubMesh& sub = mesh.sub_meshes[0];
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    // The crate casts a shadow.
    for (ModelFileElement& element : file.elements) element.flags |= 0x10;
    std::unique_ptr<X4Light> lamp = X4Light::create(X4Light::kPoint);
    lamp->name.assign("lamp");
    lamp->bone.assign("crate");
    lamp->bone_matrix = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}};
    lamp->color = {1.0f, 0.6f, 0.3f};
    static_cast<X4Light_POINT&>(*lamp).set_pose({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}}, 2.0f);
    file.lights = {light_record_bytes(*lamp)};
    ModelFileParticle smoke;
    smoke.name = "smoke";
    smoke.particle = "smoke";
    smoke.bone = "crate";
    smoke.local = model_file_translation(0.0f, 1.0f, 0.0f);
    smoke.size = {{1.0f, 1.0f, 1.0f}};
    file.particles = {smoke};
    return file;
}

// The rain's grid holds samples only where the room's floor is (x = -10 to
// 15, z = -6 to 6): outside it there is no ground for rain to land on, and
// what fell there stood hidden behind the walls. Each cell numbers its kept
// sub-cells' blocks from 1; a cell without any has no first block.
void keep_room_floor(RainGrid& grid) {
    const int32_t block = grid.samples_per_unit * grid.samples_per_unit;
    int32_t blocks = 0;
    for (int32_t row = 0; row < grid.cells_z; ++row) {
        for (int32_t col = 0; col < grid.cells_x; ++col) {
            const int32_t cell = row * grid.cells_x + col;
            uint8_t kept = 0;
            for (int32_t l = 0; l < 10; ++l) {
                for (int32_t k = 0; k < 10; ++k) {
                    const float x = grid.origin.x + 10.0f * static_cast<float>(col) + static_cast<float>(k);
                    const float z = grid.origin.z + 10.0f * static_cast<float>(row) + static_cast<float>(l);
                    const bool floor = x >= -10.0f && x < 15.0f && z >= -6.0f && z < 6.0f;
                    grid.subcell_blocks[cell * RainGrid::kSubcells + l * 10 + k] = floor ? ++kept : 0;
                }
            }
            grid.first_block[cell] = kept > 0 ? blocks : -1;
            grid.sample_count[cell] = kept * block;
            blocks += kept;
        }
    }
    grid.heights.resize_exact(blocks * block);
}

// The room's rain: a flat floor of 4 x 4 cells around it, two samples per
// unit where the floor is, and the drops' and ripples' pictures, both pale
// so that they show on the floor by day and by night; uncompressed, as the
// software rasteriser reads them faster so.
bool write_rain(const fs::path& dir) {
    RainHeader header;
    header.samples_per_unit = 2;
    const float drop[3] = {0.8f, 0.85f, 0.9f};
    const float ripple[3] = {0.75f, 0.8f, 0.85f};
    std::copy(drop, drop + 3, header.drop_color);
    std::copy(ripple, ripple + 3, header.ripple_color);
    RainGrid grid = flat_rain_grid(2, 4, 4, 0.0f, Vector3{-20.0f, 0.0f, -20.0f});
    keep_room_floor(grid);
    return write_file(dir / "demo_room.rain", rain_header_bytes("demo_room", header)) &&
           write_file(dir / "demo_room.raindata", rain_data_bytes(grid)) &&
           write_file(dir / "p_liquid_splat.dds", write_dds(splash_atlas(), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "p_spark_tail.dds", write_dds(ripple_ring(64), DdsStorage::kA8R8G8B8, 1));
}

// The figure standing: the walk's bones held in its first pose for one
// looping second. "root" is keyed too, standing still, so that a character
// at rest takes a zero root motion instead of going on with its last step.
Ani4Writer walker_idle_clip() {
    Ani4Writer clip(26, Ani4Writer::kLoops);
    auto track = [&clip](const char* bone, float x, float y, float z) {
        clip.track(bone).keys(kPositionX, 0, {x}).keys(kPositionY, 0, {y}).keys(kPositionZ, 0, {z});
        clip.keys(kRotationX, 0, {0}).keys(kRotationY, 0, {0}).keys(kRotationZ, 0, {0});
        clip.keys(kRotationW, 0, {1}).keys(kScaleX, 0, {1}).keys(kScaleY, 0, {1}).keys(kScaleZ, 0, {1});
    };
    // Sorted by bone name, as the clip's tracks are stored.
    track("bip01", 0.0f, 0.92f, 0.0f);
    track("bip01 l thigh", 0.0f, 0.0f, -0.12f);
    track("bip01 r thigh", 0.0f, 0.0f, 0.12f);
    track("root", 0.0f, 0.0f, 0.0f);
    return clip;
}

// The figure turning half round on the spot in one second, to its left
// (+y) or right. The character takes its new facing from the pelvis, as the
// first row less the third of the pelvis's matrix; the pelvis of this figure
// stands as the model does, which puts that heading 45 degrees to the left.
// So the pelvis turns from 45 degrees to the right of the turn, and the spine
// and thighs (with the places they hang from) from 45 degrees back to the
// left: the figure shows the turn itself and the pelvis's heading is the
// figure's. The root stays still, and the clip does not loop: its end is the
// longest turn.
Ani4Writer walker_turn_clip(bool left) {
    constexpr int32_t kFrames = 26;
    constexpr float kPi = 3.14159265f;
    constexpr float kBias = kPi / 4;
    std::vector<float> pelvis_y;
    std::vector<float> pelvis_w;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const float turned = kPi * static_cast<float>(frame) / static_cast<float>(kFrames - 1);
        const float angle = (left ? turned : -turned) - kBias;
        pelvis_y.push_back(std::sin(angle / 2));
        pelvis_w.push_back(std::cos(angle / 2));
    }
    const float back_y = std::sin(kBias / 2);
    const float back_w = std::cos(kBias / 2);
    Ani4Writer clip(kFrames);
    using Keys = std::vector<float>;
    auto track = [&clip](const char* bone, float x, float y, float z, const Keys& rotation_y,
                         const Keys& rotation_w) {
        clip.track(bone).keys(kPositionX, 0, {x}).keys(kPositionY, 0, {y}).keys(kPositionZ, 0, {z});
        clip.keys(kRotationX, 0, {0}).keys(kRotationY, 0, rotation_y).keys(kRotationZ, 0, {0});
        clip.keys(kRotationW, 0, rotation_w)
            .keys(kScaleX, 0, {1})
            .keys(kScaleY, 0, {1})
            .keys(kScaleZ, 0, {1});
    };
    // A thigh hangs 0.12 to its side of the pelvis, a place turned back with it.
    const float hang_x = 0.12f * std::sin(kBias);
    const float hang_z = 0.12f * std::cos(kBias);
    // Sorted by bone name, as the clip's tracks are stored.
    track("bip01", 0.0f, 0.92f, 0.0f, {0}, {1});
    track("bip01 l thigh", -hang_x, 0.0f, -hang_z, {back_y}, {back_w});
    track("bip01 pelvis", 0.0f, 0.0f, 0.0f, pelvis_y, pelvis_w);
    track("bip01 r thigh", hang_x, 0.0f, hang_z, {back_y}, {back_w});
    track("bip01 spine", 0.0f, 0.1f, 0.0f, {back_y}, {back_w});
    track("root", 0.0f, 0.0f, 0.0f, {0}, {1});
    return clip;
}

// The figure's animation control rules ("walker", after its resource): the
// body stands idle, turns on the spot to the side the character turns, walks
// with the walk and runs with the walk played twice as fast. A quarter-second
// blend keeps the slide onto a walk's aim short. Each item holds what the
// rules compiler takes from its clip: one play's duration and whether the
// clip loops, so that a held walk goes on stride after stride.
AdbMap walker_rules() {
    AdbMap rules;
    rules.name = "walker";
    auto rule = [](std::initializer_list<int32_t> movements, std::initializer_list<int32_t> directions,
                   const char* name, const Ani4Writer& clip, double speed = 1.0) {
        AdbRule made;
        for (uint32_t& mask : made.masks) mask = kAdbAny;
        made.masks[1] = adb_mask(movements);
        if (directions.size() > 0) made.masks[2] = adb_mask(directions);
        AdbItem item;
        item.name = name;
        item.duration = (clip.frames() - 1) / 25.0;
        if (clip.flags() & Ani4Writer::kLoops) item.flags |= AnimationSequenceItem::kClipLoops;
        item.blend_period = 0.25;
        item.speed = speed;
        made.items.push_back(item);
        return made;
    };
    using D = AC_DIRECTION;
    const Ani4Writer idle = walker_idle_clip();
    rules.slots[0] = {
        rule({AC_MOVEMENT::idle}, {}, "idle", idle),
        rule({AC_MOVEMENT::rotate}, {D::none, D::fw, D::bk, D::fw_left, D::fw_right, D::bk_left, D::bk_right},
             "idle", idle),
        rule({AC_MOVEMENT::rotate}, {D::left, D::lturn_walk, D::lturn_run, D::lturn_stay}, "turn_left",
             walker_turn_clip(true)),
        rule({AC_MOVEMENT::rotate}, {D::right, D::rturn_walk, D::rturn_run, D::rturn_stay}, "turn_right",
             walker_turn_clip(false)),
        rule({AC_MOVEMENT::walk}, {}, "walk", character_walk_clip()),
        rule({AC_MOVEMENT::run}, {}, "walk", character_walk_clip(), 2.0)};
    return rules;
}

// The walking figure, its texture of one colour band per body part (torso,
// head, legs), its tracker map and its walk.
bool write_walker(const fs::path& dir) {
    static const uint32_t kBands[kCharacterTextureBands] = {0xFF3060C0, 0xFFE0B090, 0xFF404048};
    RgbaPixels texture = RgbaPixels::solid(16, 16 * kCharacterTextureBands, kBands[0]);
    for (uint32_t y = 0; y < texture.height; ++y) {
        const uint32_t argb = kBands[y / 16];
        for (uint32_t x = 0; x < texture.width; ++x) {
            uint8_t* texel = &texture.rgba[(static_cast<size_t>(y) * texture.width + x) * 4];
            texel[0] = static_cast<uint8_t>(argb >> 16);
            texel[1] = static_cast<uint8_t>(argb >> 8);
            texel[2] = static_cast<uint8_t>(argb);
        }
    }
    const ModelFile walker = character_model();
    return write_file(dir / "walker.mh4", model_header_bytes(walker)) &&
           write_file(dir / "walker.mx4", model_data_bytes(walker)) &&
           write_file(dir / "walker.dds", write_dds(texture, DdsStorage::kDxt1, 1)) &&
           write_file(dir / "default.amap", amap_bytes(character_tracker_map())) &&
           write_file(dir / "@shared" / "walk.ani4", character_walk_clip().bytes()) &&
           write_file(dir / "@shared" / "idle.ani4", walker_idle_clip().bytes()) &&
           write_file(dir / "@shared" / "turn_left.ani4", walker_turn_clip(true).bytes()) &&
           write_file(dir / "@shared" / "turn_right.ani4", walker_turn_clip(false).bytes()) &&
           write_file(dir / "walker.adb", adb_bytes(walker_rules()));
}

// One face of a box seen from inside or outside: the corner, then its two
// edges; the face is seen from the side cross(u, v) points to. Texture
// coordinates run one per `repeat` units.
void add_room_face(ModelFileMesh& mesh, std::vector<ModelFileVertex>& vertices, const Vector3& corner,
                   const Vector3& u, const Vector3& v, float repeat) {
    const Vector3 normal = vec3_scaled(vec3_cross(u, v), 1.0f / vec3_length(vec3_cross(u, v)));
    const auto first = static_cast<uint32_t>(vertices.size());
    const float su = vec3_length(u) / repeat;
    const float sv = vec3_length(v) / repeat;
    const Vector3 corners[4] = {corner, vec3_add(corner, u), vec3_add(vec3_add(corner, u), v),
                                vec3_add(corner, v)};
    const float uvs[4][2] = {{0.0f, 0.0f}, {su, 0.0f}, {su, sv}, {0.0f, sv}};
    for (int i = 0; i < 4; ++i) {
        ModelFileVertex vertex;
        vertex.position = {{corners[i].x, corners[i].y, corners[i].z}};
        vertex.normal = {{normal.x, normal.y, normal.z}};
        vertex.uv = {{uvs[i][0], uvs[i][1]}};
        vertices.push_back(vertex);
    }
    for (uint32_t index : {0u, 2u, 1u, 0u, 3u, 2u}) mesh.indices.push_back(first + index);
}

// The room's floor and walls, seen from inside: the floor at height 0 from
// x = -10 to 15 and z = -6 to 6, around the physics floor's top, and a
// 2.5-unit wall along each of its four edges, where the physics walls stand;
// one sub-mesh with the texture "room".
ModelFile room_model() {
    ModelFile file;
    file.header_word = 1;
    ModelFileElement element;
    element.name = "room";
    element.flags = 0x80 | 0x2;
    ModelFileMesh& mesh = element.lods[0];
    std::vector<ModelFileVertex> vertices;
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {25.0f, 0.0f, 0.0f});
    add_room_face(mesh, vertices, {15.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 12.0f}, {0.0f, 2.5f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {25.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, 6.0f}, {0.0f, 2.5f, 0.0f}, {25.0f, 0.0f, 0.0f});
    add_room_face(mesh, vertices, {-10.0f, 0.0f, -6.0f}, {0.0f, 2.5f, 0.0f}, {0.0f, 0.0f, 12.0f});
    mesh.streams.push_back(model_file_stream_d_n(vertices));
    ModelFileBounds bounds;
    bounds.half_size = {{12.5f, 1.25f, 6.0f}};
    bounds.vectors = {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.5f, 1.25f, 0.0f}};
    ModelFileSubMesh sub;
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = "room";
    sub.bounds = bounds;
    mesh.sub_meshes.push_back(sub);
    mesh.box_transform = model_file_translation(2.5f, 1.25f, 0.0f);
    mesh.bounds = bounds;
    file.elements.push_back(element);
    return file;
}

// The room's texture: sandy tiles of 32 texels with darker joints.
RgbaPixels room_texture() {
    RgbaPixels picture = RgbaPixels::solid(64, 64, 0xFFB09870);
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (x % 32 > 1 && y % 32 > 1) continue;
            uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            p[0] = 0x60;
            p[1] = 0x54;
            p[2] = 0x40;
        }
    }
    return picture;
}

// The banner: a sheet of kBannerColumns x kBannerRows vertices kBannerStep
// apart, its first row along x at the top, 2.3 above the model's origin, the
// others hanging straight down from it in the plane z = 0, seen from +z.
constexpr int kBannerColumns = 8;
constexpr int kBannerRows = 8;
constexpr float kBannerStep = 0.2f;
constexpr float kBannerTop = 2.3f;

Vector3 banner_point(int row, int column) {
    const float half = 0.5f * kBannerStep * static_cast<float>(kBannerColumns - 1);
    return {kBannerStep * static_cast<float>(column) - half,
            kBannerTop - kBannerStep * static_cast<float>(row), 0.0f};
}

std::vector<std::array<uint32_t, 3>> banner_triangles() {
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int row = 0; row + 1 < kBannerRows; ++row) {
        for (int column = 0; column + 1 < kBannerColumns; ++column) {
            const auto a = static_cast<uint32_t>(row * kBannerColumns + column);
            const auto b = a + static_cast<uint32_t>(kBannerColumns);
            triangles.push_back({a, a + 1, b});
            triangles.push_back({a + 1, b + 1, b});
        }
    }
    return triangles;
}

// The banner's model: one element "banner" whose mesh is the sheet as it is
// built, drawn through its cloth, with the texture "banner"; its box holds
// the sheet wherever it sways.
ModelFile banner_model() {
    ModelFile file;
    file.header_word = 1;
    ModelFileElement element;
    element.name = "banner";
    element.flags = 0x80 | 0x2;
    ModelFileMesh& mesh = element.lods[0];
    std::vector<ModelFileVertex> vertices;
    for (int row = 0; row < kBannerRows; ++row) {
        for (int column = 0; column < kBannerColumns; ++column) {
            const Vector3 at = banner_point(row, column);
            ModelFileVertex vertex;
            vertex.position = {{at.x, at.y, at.z}};
            vertex.normal = {{0.0f, 0.0f, 1.0f}};
            vertex.uv = {{static_cast<float>(column) / (kBannerColumns - 1),
                          static_cast<float>(row) / (kBannerRows - 1)}};
            vertices.push_back(vertex);
        }
    }
    for (const auto& triangle : banner_triangles())
        mesh.indices.insert(mesh.indices.end(), triangle.begin(), triangle.end());
    mesh.streams.push_back(model_file_stream_d_n(vertices));
    const float reach = kBannerStep * static_cast<float>(kBannerRows - 1);
    const float half_width = 0.5f * kBannerStep * static_cast<float>(kBannerColumns - 1);
    ModelFileBounds bounds;
    bounds.half_size = {{half_width, reach / 2.0f, reach}};
    bounds.vectors = {
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, kBannerTop - reach / 2.0f, 0.0f}};
    ModelFileSubMesh sub;
    sub.vertex_count = static_cast<int32_t>(vertices.size());
    sub.index_count = static_cast<int32_t>(mesh.indices.size());
    sub.triangle_count = sub.index_count / 3;
    sub.material.slots[0].in_use = true;
    sub.material.slots[0].name = "banner";
    sub.bounds = bounds;
    mesh.sub_meshes.push_back(sub);
    mesh.box_transform = model_file_translation(0.0f, kBannerTop - reach / 2.0f, 0.0f);
    mesh.bounds = bounds;
    file.elements.push_back(element);
    return file;
}

// The banner's texture: green with a pale band across its middle.
RgbaPixels banner_texture() {
    RgbaPixels picture = RgbaPixels::solid(32, 32, 0xFF207040);
    for (uint32_t y = 12; y < 20; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            p[0] = 0x60;
            p[1] = 0xA0;
            p[2] = 0x70;
        }
    }
    return picture;
}

// The banner's cloth "banner", the element's namesake: the sheet's vertices
// with the element's texture coordinates, the top row attached.
PhysicsModelWriter banner_physics() {
    PhysicsModelWriter banner;
    PhysicsRigitFixture cloth;
    cloth.type = 5;         // cloth
    cloth.flags = 1u << 8;  // cloth
    cloth.name = "banner";
    cloth.group = 4;  // "Dynamic"
    cloth.materials = {"default"};
    constexpr uint32_t kAttached = 1u << 0;
    for (int row = 0; row < kBannerRows; ++row) {
        for (int column = 0; column < kBannerColumns; ++column) {
            const Vector3 at = banner_point(row, column);
            PhysicsRigitFixture::ClothVertex vertex{};
            vertex.x = at.x;
            vertex.y = at.y;
            vertex.z = at.z;
            vertex.render = {static_cast<float>(column) / (kBannerColumns - 1),
                             static_cast<float>(row) / (kBannerRows - 1), 0.0f, 0.0f};
            vertex.flags = row == 0 ? kAttached : 0u;
            cloth.cloth_vertices.push_back(vertex);
        }
    }
    cloth.cloth_triangles = banner_triangles();
    banner.rigits.push_back(cloth);
    return banner;
}

// The room's visible sets: one area "room" over the whole room, a unit past
// its floor's edges and from below the floor to well above its walls, so
// that the figure anywhere on the floor and the camera held inside the walls
// always lie in it. The room has no wall inside it for a portal to pass.
std::string demo_room_visible_sets() {
    PvsSystem sets;
    auto area = std::make_unique<PvsArea>(&sets);
    area->name.assign("room");
    IntersectionOBBox volume{};
    Matrix4x3 middle = {};
    middle.x_axis = {1.0f, 0.0f, 0.0f};
    middle.y_axis = {0.0f, 1.0f, 0.0f};
    middle.z_axis = {0.0f, 0.0f, 1.0f};
    middle.position = {2.5f, 2.5f, 0.0f};
    volume.set(middle, Vector3{13.5f, 3.5f, 7.0f});
    area->volumes.push_back(volume);
    sets.areas.push_back(std::move(area));
    return visible_set_bytes(sets);
}

// With DEMO_ROOM_SCALE set to a whole number k from 2 to 16 (the scale
// benchmark's rooms), the room gets k times its objects: k - 1 more figures
// "walker_s<n>" and k - 1 more banners "banner_s<n>", so that each keeps its
// share, and crates "crate_s<n>" for the rest. The banners hang along both
// long walls, clear of the first one; the figures and crates stand in rows
// along the long walls clear of the figure's walk, the crates and the banner.
void add_scaled_objects(SceneFileFields& room) {
    const char* value = std::getenv("DEMO_ROOM_SCALE");
    const int scale = value ? std::atoi(value) : 1;
    if (scale < 2 || scale > 16) return;
    const size_t wanted = room.objects.size() * static_cast<size_t>(scale);
    const auto placed = [](SceneObjectFields& object, const float(&placement)[12]) {
        std::copy(placement, placement + 12, object.matrix);
    };
    SceneObjectFields banner;
    banner.resource = "banner";
    int banners = 0;
    for (float x = -9.0f; x <= 14.0f && banners < scale - 1; x += 1.75f) {
        for (float side : {-1.0f, 1.0f}) {
            if (banners == scale - 1 || (side < 0.0f && std::fabs(x) < 1.5f)) continue;
            banner.name = "banner_s" + std::to_string(banners++);
            // Against the wall at z = -6 facing +z, or the one at z = +6 turned to face -z.
            const float hung[12] = {-side, 0, 0, 0, 1, 0, 0, 0, -side, x, 0.0f, 5.95f * side};
            placed(banner, hung);
            room.objects.push_back(banner);
        }
    }
    SceneObjectFields figure;
    figure.resource = "walker";
    SceneObjectFields crate;
    crate.resource = "crate";
    int figures = 0;
    int crates = 0;
    for (float z : {5.0f, 3.6f, -3.6f, -5.0f}) {
        for (float x = -10.0f; x <= 15.0f && room.objects.size() < wanted; x += 1.25f) {
            if (z < -4.0f && std::fabs(x) < 2.0f) continue;
            const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0.0f, z};
            // Every other place holds a figure until they are all there.
            SceneObjectFields& object = figures < scale - 1 && (figures + crates) % 2 == 0 ? figure : crate;
            object.name = &object == &figure ? "walker_s" + std::to_string(figures++)
                                             : "crate_s" + std::to_string(crates++);
            placed(object, placement);
            room.objects.push_back(object);
        }
    }
}

// The room of the scene writer inside its floor and walls "room01", with the
// figure "walker01" 4 units down -x from its middle, facing +x, and the
// banner "banner01" hung flat against the left wall (z = -6), left of the
// save picture's view, so that no camera comes between it and the wall; its
// visible sets cover the whole room.
SceneFileFields demo_room() {
    SceneFileFields room = screened_room("demo_room", "crate", "room_screen");
    room.visible_sets = demo_room_visible_sets();
    SceneObjectFields walls;
    walls.name = "room01";
    walls.resource = "room";
    room.objects.push_back(walls);
    SceneObjectFields walker;
    walker.name = "walker01";
    walker.resource = "walker";
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -4.0f, 0.0f, -2.0f};
    std::copy(placement, placement + 12, walker.matrix);
    room.objects.push_back(walker);
    SceneObjectFields banner;
    banner.name = "banner01";
    banner.resource = "banner";
    const float hung[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.0f, 0.0f, -5.95f};
    std::copy(hung, hung + 12, banner.matrix);
    room.objects.push_back(banner);
    add_scaled_objects(room);
    return room;
}

// A camera waypoint at the position looking at the target: its z row is the
// view direction (the game negates it for the scene camera), its x row level.
WaypointFileEntry camera_waypoint(const std::string& name, const Vector3& at, const Vector3& target) {
    const auto unit = [](const Vector3& v) { return vec3_scaled(v, 1.0f / vec3_length(v)); };
    const Vector3 forward = unit(vec3_sub(target, at));
    const Vector3 side = unit(vec3_cross(forward, Vector3{0.0f, 1.0f, 0.0f}));
    const Vector3 up = unit(vec3_cross(side, forward));
    WaypointFileEntry camera = waypoint_entry(3, name);
    camera.pose = {
        {side.x, side.y, side.z, up.x, up.y, up.z, forward.x, forward.y, forward.z, at.x, at.y, at.z}};
    return camera;
}

// A volume waypoint: the floor rectangle from (x0, z0) to (x1, z1) at height 0,
// its pose at the middle.
WaypointFileEntry floor_area(const std::string& name, float x0, float z0, float x1, float z1) {
    WaypointFileEntry area = waypoint_entry(6, name, (x0 + x1) / 2, 0.0f, (z0 + z1) / 2);
    area.points = {{{x0, 0.0f, z0}}, {{x1, 0.0f, z0}}, {{x1, 0.0f, z1}}, {{x0, 0.0f, z1}}};
    return area;
}

// The room's waypoints, in the ascending name order the game searches them
// in: the automatic camera's two floor areas "2d:front" (where walker01
// starts) and "2d:back" (around "wp1"), split at x = -2.75, each with its
// camera "2d>front" and "2d>back"; the model place "npc01" of the NPC group
// "strollers" in the room's far corner, facing down the room's length so that
// a strolling variant walks along the floor, whose model and animation are
// the group's variant for the time of day; a fixed camera looking down at the
// room; the camera the save's picture is taken from, "room.save", above the
// floor looking over the figure and the crates to the far wall and the sky;
// the scripted shots "shot_a" and "shot_b"; the trigger "door" the figure
// crosses on its way to "wp1"; "wp0", walker01's starting
// place; and "wp1", where the figure walks to: on the path grid 2.8 units
// from walker01, clear of the crates, facing +x.
std::vector<WaypointFileEntry> demo_room_waypoints() {
    WaypointFileEntry npc = waypoint_entry(2, "npc01");
    npc.pose = {{1, 0, 0, 0, 1, 0, 0, 0, 1, -4.5f, 0.0f, 4.5f}};
    npc.model = "$strollers";
    // A thin trigger box (its size is half its extents) across the figure's
    // way to "wp1" from where its first walk ends, about (-2.3, 0, -2.0); clear
    // of both ends, the crates and the NPC's corner.
    WaypointFileEntry door = waypoint_entry(1, "door", -1.9f, 1.0f, -2.6f);
    door.size = {{0.6f, 1.0f, 0.05f}};
    WaypointFileEntry camera = waypoint_entry(3, "room.fixed");
    camera.pose = {{1, 0, 0, 0, 0.7071f, -0.7071f, 0, -0.7071f, -0.7071f, 2, 6, 6}};
    return {floor_area("2d:back", -2.75f, -5.0f, 0.5f, 0.5f),
            floor_area("2d:front", -6.0f, -5.0f, -2.75f, 0.5f),
            camera_waypoint("2d>back", {4.0f, 3.0f, -4.5f}, {-1.5f, 0.5f, -3.2f}),
            camera_waypoint("2d>front", {-4.8f, 3.0f, 4.0f}, {-4.0f, 0.5f, -2.0f}),
            door,
            npc,
            camera,
            camera_waypoint("room.save", {-12.0f, 2.2f, 0.0f}, {0.0f, 0.6f, -0.5f}),
            camera_waypoint("shot_a", {-4.8f, 2.0f, -4.8f}, {-2.0f, 1.0f, 0.0f}),
            camera_waypoint("shot_b", {4.5f, 3.0f, 4.5f}, {-2.0f, 0.5f, -1.0f}),
            waypoint_entry(0, "wp0", -4.0f, 0.0f, -2.0f),
            waypoint_entry(0, "wp1", -1.5f, 0.0f, -3.2f)};
}

// The room's and the hall's floor as one path grid of 1-unit cells at height
// 0: x from -5 to 15, z from -5 to 5.
GridFile demo_room_grid() {
    GridFile grid = grid_from_map(std::vector<std::string>(10, std::string(20, '.')));
    grid.first_row = -5;
    for (std::vector<GridFileCell>& row : grid.rows)
        for (GridFileCell& cell : row) cell.column = static_cast<int16_t>(cell.column - 5);
    return grid;
}

// A box rigit of the half sizes whose centre sits at the point of its parent.
PhysicsRigitFixture box_rigit(const char* name, const Vector3& centre, const Vector3& half_size) {
    PhysicsRigitFixture box;
    box.type = 0;
    box.name = name;
    box.rigit2parent = {1, 0, 0, 0, 1, 0, 0, 0, 1, centre.x, centre.y, centre.z};
    box.parent2rigit = {1, 0, 0, 0, 1, 0, 0, 0, 1, -centre.x, -centre.y, -centre.z};
    box.kind_fields = {half_size.x, half_size.y, half_size.z};
    // Every rigit names its surface; the room has the default one only.
    box.materials = {"default"};
    return box;
}

// The room's own collision, all static: a floor slab under the whole drawn
// floor (x = -10 to 15, z = -6 to 6), its top at height 0, and a 2.5-unit
// wall just outside each of its four edges, each drawn by the room model, so that
// nothing walks or falls off it.
PhysicsModelWriter demo_room_physics() {
    PhysicsModelWriter room;
    const struct {
        const char* name;
        Vector3 centre;
        Vector3 half_size;
    } boxes[] = {{"floor", {2.5f, -0.5f, 0.0f}, {12.5f, 0.5f, 6.0f}},
                 {"wall_near", {-10.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
                 {"wall_far", {15.5f, 1.25f, 0.0f}, {0.5f, 1.25f, 7.0f}},
                 {"wall_left", {2.5f, 1.25f, -6.5f}, {12.5f, 1.25f, 0.5f}},
                 {"wall_right", {2.5f, 1.25f, 6.5f}, {12.5f, 1.25f, 0.5f}}};
    for (const auto& box : boxes) {
        PhysicsRigitFixture rigit = box_rigit(box.name, box.centre, box.half_size);
        rigit.flags = 1u << 0;  // static
        rigit.group = 0;        // "Static"
        room.rigits.push_back(rigit);
    }
    return room;
}

// The crate's body: a dynamic 1-unit box of mass 20 standing on the model's
// origin; it is the model's master, so the crate follows it.
PhysicsModelWriter crate_physics() {
    PhysicsModelWriter crate;
    PhysicsRigitFixture body = box_rigit("body", Vector3{0.0f, 0.5f, 0.0f}, Vector3{0.5f, 0.5f, 0.5f});
    body.flags = 1u << 4;  // modelLink
    body.group = 4;        // "Dynamic"
    body.mass = 20.0f;
    crate.rigits.push_back(body);
    return crate;
}

// The figure's body: a character controller, a capsule 1.1 high between the
// centres of its ends with a radius of 0.3, standing on the model's origin.
// A character walks only through its controller.
PhysicsModelWriter walker_physics() {
    PhysicsModelWriter walker;
    PhysicsRigitFixture body;
    body.type = 1;  // capsule
    body.name = "body";
    body.flags = 1u << 2;  // character controller
    body.group = 2;        // "MainCharacter"
    body.mass = 1.0f;
    body.kind_fields = {1.1f, 0.3f};
    body.materials = {"default"};
    walker.rigits.push_back(body);
    return walker;
}

// The surface every rigit of the demo names: once the surface database has
// been released, even "default" is looked up in the packages.
PhysicsSurfaceFixture default_surface() {
    PhysicsSurfaceFixture surface;
    surface.name = "default";
    surface.dynamic_friction = 0.5f;
    surface.static_friction = 0.5f;
    return surface;
}

bool write_physics(const fs::path& dir) {
    const PhysicsModelWriter room = demo_room_physics();
    const PhysicsModelWriter crate = crate_physics();
    const PhysicsModelWriter walker = walker_physics();
    const PhysicsModelWriter banner = banner_physics();
    return write_file(dir / "banner.fh4", banner.header()) && write_file(dir / "banner.fx4", banner.data()) &&
           write_file(dir / "demo_room.fh4", room.header()) &&
           write_file(dir / "demo_room.fx4", room.data()) && write_file(dir / "crate.fh4", crate.header()) &&
           write_file(dir / "crate.fx4", crate.data()) && write_file(dir / "walker.fh4", walker.header()) &&
           write_file(dir / "walker.fx4", walker.data()) &&
           write_file(dir / "default.mat", physics_surface_file(default_surface()));
}

bool write_sounds(const fs::path& dir);

// The room's dialog "demo.welcome": two phrases, each a voice line of its own
// name without a speaker (a scene sound of the Voice channel); the second
// also calls the script's "dlg_note".
DialogFile demo_dialog() {
    return dialog_file({dialog_label(
        "welcome",
        {dialog_phrase("demo\\welcome01", 0.2f, {dialog_command(2, 0.0f, "")}),
         dialog_phrase("demo\\welcome02", 0.2f,
                       {dialog_command(2, 0.1f, ""), dialog_command(8, 0.0f, "", "note welcome")})})});
}

// The quest "demo": its event "start" notes that it begins; the box's action
// "open" has one case without conditions, whose command notes the opening.
QuestFile demo_quest() {
    const QuestFileCall opens = quest_call("note", "the box opens");
    return quest_file({quest_record(
        "demo", {quest_event("start", {quest_call("note", "the quest begins")})},
        {quest_object({"box"}, {quest_action("open", {quest_case("always", {{}}, {opens})})})})});
}

// The room's screen actions: the sprite screen "screen01" with the box's
// action over the closed box its picture shows, its help point on the lid.
ScreenActionFile demo_screen_actions() {
    constexpr int kCell = 4;
    const ScreenRect& at = kScreenBox;
    ScreenActionFileAction box = screen_action("box", 1, (at.left + at.right) / 2, at.top);
    box.fill(at.left / kCell, at.top / kCell, (at.right - at.left) / kCell, (at.bottom - at.top) / kCell);
    return screen_action_file({screen_action_screen("screen01", {box})});
}

bool write_packaged(const fs::path& dir) {
    const RgbaPixels loading = RgbaPixels::pattern(256, 256);
    return write_file(dir / "startuploading.dds", write_dds(loading, DdsStorage::kDxt1, 0)) &&
           write_file(dir / "loading.jpg", write_jpeg(loading, 90)) &&
           write_file(dir / "loading.png", write_png(badge(256, 0xFFFFFFFF), PngChannels::kRgba)) &&
           write_console_font(dir) &&
           write_file(dir / "demo_room_default.ls", light_set_file_bytes(demo_room_light_set())) &&
           write_file(dir / "crate.mh4", model_header_bytes(demo_crate_model())) &&
           write_file(dir / "crate.mx4", model_data_bytes(demo_crate_model())) &&
           write_file(dir / "crate.dds", write_dds(crate_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "room.mh4", model_header_bytes(room_model())) &&
           write_file(dir / "room.mx4", model_data_bytes(room_model())) &&
           write_file(dir / "room.dds", write_dds(room_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "banner.mh4", model_header_bytes(banner_model())) &&
           write_file(dir / "banner.mx4", model_data_bytes(banner_model())) &&
           write_file(dir / "banner.dds", write_dds(banner_texture(), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "demo_room.ms4", scene_file_bytes(demo_room())) &&
           write_file(dir / "grid_demo_room.grid", grid_file_bytes(demo_room_grid())) &&
           write_file(dir / "demo_room.wp", waypoint_file_bytes(demo_room_waypoints())) &&
           write_file(dir / "demo.dlg", dialog_file_bytes(demo_dialog())) &&
           write_file(dir / "demo.quest", quest_file_bytes(demo_quest())) &&
           write_file(dir / "demo_room.as", screen_action_file_bytes(demo_screen_actions())) &&
           write_screen_and_smoke(dir) && write_menu_clip(dir / "menu_clip.ogv") && write_rain(dir) &&
           write_walker(dir) && write_physics(dir) && write_sounds(dir);
}

// One note of a tune: a sine of the frequency (0: a rest) under a short
// attack and a decay to silence, added into the PCM from the frame on.
void add_note(SoundPcm& pcm, size_t first, size_t frames, double frequency, double amplitude) {
    constexpr double kPi = 3.14159265358979323846;
    const size_t attack = static_cast<size_t>(pcm.rate) / 200;
    for (size_t i = 0; i < frames && first + i < pcm.frames(); ++i) {
        const double rise = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
        const double fall = 1.0 - static_cast<double>(i) / static_cast<double>(frames);
        const double wave = std::sin(2.0 * kPi * frequency * static_cast<double>(i) / pcm.rate);
        const double sample = 32767.0 * amplitude * rise * fall * fall * wave;
        for (int c = 0; c < pcm.channels; ++c) {
            int16_t& out =
                pcm.samples[(first + i) * static_cast<size_t>(pcm.channels) + static_cast<size_t>(c)];
            out = static_cast<int16_t>(std::clamp(out + sample, -32768.0, 32767.0));
        }
    }
}

bool write_sound(const fs::path& path, const SoundPcm& pcm) {
    std::string bytes;
    std::string error;
    if (!encode_ogg_vorbis(pcm, OggVorbisOptions(), bytes, error)) {
        std::fprintf(stderr, "demo-texture-tool: can't encode %s: %s\n", path.string().c_str(),
                     error.c_str());
        return false;
    }
    return write_file(path, bytes);
}

// The effect: two notes of a chime, 0.4 s of mono at 22050 Hz.
SoundPcm chime() {
    SoundPcm pcm = silence_pcm(1, 22050, 0.4);
    add_note(pcm, 0, 4410, 1318.5, 0.4);
    add_note(pcm, 2205, 6615, 1760.0, 0.4);
    return pcm;
}

// The music: four bars of eighth notes over a bass, 4 s of stereo at 44100 Hz
// that end in silence, so the loop joins without a click.
SoundPcm tune() {
    static const double kMelody[32] = {523.3, 659.3, 784.0, 659.3,  587.3, 698.5, 880.0, 698.5,
                                       523.3, 659.3, 784.0, 1046.5, 987.8, 784.0, 587.3, 0.0,
                                       440.0, 523.3, 659.3, 523.3,  493.9, 587.3, 784.0, 587.3,
                                       523.3, 659.3, 784.0, 659.3,  523.3, 392.0, 523.3, 0.0};
    static const double kBass[4] = {130.8, 146.8, 110.0, 130.8};
    SoundPcm pcm = silence_pcm(2, 44100, 4.0);
    const size_t eighth = 44100 / 8;
    for (size_t i = 0; i < 32; ++i) {
        if (kMelody[i] > 0.0) add_note(pcm, i * eighth, eighth, kMelody[i], 0.25);
    }
    for (size_t bar = 0; bar < 4; ++bar) add_note(pcm, bar * 8 * eighth, 8 * eighth, kBass[bar], 0.3);
    return pcm;
}

// The box opening: its lid creaks up in rising steps and drops back with a
// thump, 0.5 s of mono at 22050 Hz.
SoundPcm box_opening() {
    SoundPcm pcm = silence_pcm(1, 22050, 0.5);
    const size_t step = 22050 / 20;
    for (size_t i = 0; i < 6; ++i) add_note(pcm, i * step, step, 320.0 + 40.0 * static_cast<double>(i), 0.25);
    add_note(pcm, 6 * step, pcm.frames() - 6 * step, 85.0, 0.6);
    return pcm;
}

// A footstep: a low thump, 0.15 s of mono at 22050 Hz.
SoundPcm footstep(double frequency) {
    SoundPcm pcm = silence_pcm(1, 22050, 0.15);
    add_note(pcm, 0, pcm.frames(), frequency, 0.5);
    return pcm;
}

// A voice line: a rising and falling murmur of syllables an eighth of a
// second apart, mono at 22050 Hz. Its seconds give its subtitle time to be
// read: 15 characters a second.
SoundPcm voice_line(double pitch, double seconds) {
    SoundPcm pcm = silence_pcm(1, 22050, seconds);
    const size_t syllable = 22050 / 8;
    static const double kSteps[4] = {1.0, 1.12, 0.94, 0.84};
    for (size_t i = 0; (i + 1) * syllable <= pcm.frames(); ++i)
        add_note(pcm, i * syllable, syllable, pitch * kSteps[i % 4], 0.3);
    return pcm;
}

bool write_sounds(const fs::path& dir) {
    // The figure's steps on the room's surface "default": two of each foot,
    // drawn at random. The dialog's voices are named "group\line", as the
    // dialog asks for them.
    const fs::path effects = dir / "@effect";
    const fs::path voices = dir / "@voice";
    // "Welcome to the demo room." and "Each voice line shows its subtitle while it plays."
    return write_sound(voices / "demo\\welcome01.ogg", voice_line(220.0, 2.0)) &&
           write_sound(voices / "demo\\welcome02.ogg", voice_line(196.0, 3.5)) &&
           write_sound(effects / "demo_chime.ogg", chime()) &&
           write_sound(effects / "demo_box_open.ogg", box_opening()) &&
           write_sound(dir / "@music" / "demo_tune.ogg", tune()) &&
           write_sound(effects / "fs_default(male)l_01.ogg", footstep(90.0)) &&
           write_sound(effects / "fs_default(male)l_02.ogg", footstep(100.0)) &&
           write_sound(effects / "fs_default(male)r_01.ogg", footstep(95.0)) &&
           write_sound(effects / "fs_default(male)r_02.ogg", footstep(105.0));
}

bool write_loose(const fs::path& dir) {
    RgbaPixels title;
    return title_picture(title) &&
           write_file(dir / "splash_screen.dds", write_dds(title, DdsStorage::kDxt1, 1)) &&
           write_file(dir / "textures" / "demo_badge.png",
                      write_png(badge(64, 0xFF3080E0), PngChannels::kRgba)) &&
           // The developer console's background.
           write_file(dir / "textures" / "console_bg.png",
                      write_png(RgbaPixels::solid(64, 64, 0xC0182028), PngChannels::kRgba)) &&
           write_menu_clip(dir / ".movie" / "default" / "menu_clip.ogv");
}

bool write_sky_package(const fs::path& dir);

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "package") return write_packaged(argv[2]) && write_sky_package(argv[2]) ? 0 : 1;
    if (mode == "loose") return write_loose(argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: demo-texture-tool package|loose <folder>\n");
    return 1;
}

namespace {

// The room's sky: each time of day has its own colours, horizon and fog
// start in every weather, and the clouds drift faster in the rain; and the
// four layers the sky is drawn with.
bool write_sky_package(const fs::path& dir) {
    struct TimeColors {
        float horizon[3];
        float fog_start;
        float sky[3];
        float stars[3];
        float clouds[3];
    };
    static const TimeColors kTimes[4] = {
        {{0.85f, 0.8f, 0.8f}, 80.0f, {0.7f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}, {0.7f, 0.6f, 0.6f}},
        {{0.85f, 0.85f, 0.85f}, 100.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {{0.75f, 0.7f, 0.7f}, 100.0f, {0.4f, 0.3f, 0.3f}, {0.6f, 0.6f, 0.7f}, {0.6f, 0.5f, 0.5f}},
        {{0.01f, 0.01f, 0.05f}, 100.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.22f}},
    };
    constexpr int kHorizon = 11;
    constexpr int kFogStart = 14;
    constexpr int kSky = 17;
    constexpr int kStars = 20;
    constexpr int kClouds = 23;
    constexpr int kCloudsSpeed = 26;
    constexpr int kRain = 2;
    SkyFileWriter sky;
    for (int time = 0; time < 4; ++time) {
        const TimeColors& c = kTimes[time];
        for (int weather = 0; weather < 4; ++weather) {
            sky.set_color(time, weather, kHorizon, c.horizon[0], c.horizon[1], c.horizon[2])
                .set(time, weather, kFogStart, c.fog_start)
                .set_color(time, weather, kSky, c.sky[0], c.sky[1], c.sky[2])
                .set_color(time, weather, kStars, c.stars[0], c.stars[1], c.stars[2])
                .set_color(time, weather, kClouds, c.clouds[0], c.clouds[1], c.clouds[2]);
        }
        sky.set(time, kRain, kCloudsSpeed, 0.05f);
    }
    return write_file(dir / "demo_room.sky", sky.bytes()) &&
           write_file(dir / "sky_main.dds", write_dds(sky_main_texture(256), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "sky_clouds.dds", write_dds(cloud_texture(128), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "sky_rain.dds",
                      write_dds(RgbaPixels::solid(64, 64, 0xFF707880), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "sky_fog.dds",
                      write_dds(RgbaPixels::solid(64, 64, 0xFFD0D0D0), DdsStorage::kDxt1, 1));
}

}  // namespace
