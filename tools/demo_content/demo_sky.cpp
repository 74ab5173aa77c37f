/*
 * Fills a sky file's values for each pairing of four times with four weathers, then writes it with
 * the textures of the sky's layers. Colours come from one table row per time, and the bytes are
 * taken only after both loops have run.
 */
#include "demo_content/demo_content.h"
#include "sky_package/sky_package.h"
#include "texture_package/texture_package.h"

// The room's sky.
namespace demo_content {

bool write_sky_package(const fs::path& dir) {
    struct TimeColors {
        float horizon[3];
        float fog_start;
        float sky[3];
        float stars[3];
        float clouds[3];
    };
    // The row's position is the time index, so reordering rows moves colours to other times.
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
    // Unlike the parameter indices above, this picks a weather, so it must stay within the inner
    // loop's 0 to 3.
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
        // Sits outside the weather loop: each time gets 0.05 at weather 2 alone, the only value
        // here that differs between weathers.
        sky.set(time, kRain, kCloudsSpeed, 0.05f);
    }
    // The first failed write skips the rest and returns false, leaving files already written in
    // place.
    return write_file(dir / "demo_room.sky", sky.bytes()) &&
           write_file(dir / "sky_main.dds", write_dds(sky_main_texture(256), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "sky_clouds.dds", write_dds(cloud_texture(128), DdsStorage::kA8R8G8B8, 1)) &&
           write_file(dir / "sky_rain.dds",
                      write_dds(RgbaPixels::solid(64, 64, 0xFF707880), DdsStorage::kDxt1, 1)) &&
           write_file(dir / "sky_fog.dds",
                      write_dds(RgbaPixels::solid(64, 64, 0xFFD0D0D0), DdsStorage::kDxt1, 1));
}

}  // namespace demo_content
