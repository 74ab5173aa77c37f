#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/texture_ref.h"

class RainMapData;
class Scene;

// Traces a ground area from above into the "ProcRainMap" target, segment by
// segment, keeping each segment's pixels as a TGA-ready image. A texel holds
// the height of the highest surface in base-255 digits of 1/1000 unit: B, G,
// R, and a non-zero A where a surface was hit. Lives for one build.
class RainTracer {
public:
    static constexpr int32_t kMaxSegmentSide = 1024;
    static constexpr float kMissHeight = -1000.0f;
    // Tries of a surface fetch or lock the device answers "still drawing" to.
    static constexpr int32_t kStillDrawingTries = 64;

    RainTracer() = default;
    // Gives the target back to the texture manager.
    ~RainTracer();
    RainTracer(const RainTracer&) = delete;
    RainTracer& operator=(const RainTracer&) = delete;

    // Segment sizes and counts for a map_w x map_h map (powers of two), the
    // target attached at the segment size; false (logged by the caller) when
    // the sizes are unusable or the target cannot be had.
    bool init(int32_t map_w, int32_t map_h);
    // Every segment of the width x depth area around (cx, cz); false (logged)
    // at the first segment that fails, the segment images freed then.
    bool trace(float cx, float cz, float width, float depth, float top, float bottom);
    // Renders the segment of that centre and size and reads it back.
    bool render_segment(int32_t i, int32_t j, float cx, float cz, float width, float depth, float top,
                        float bottom);
    // The traced height at a world point; kMissHeight outside the map, in a
    // segment not traced, or where nothing was hit.
    float height_at(float x, float z) const;
    // A texel's height over the base (B, G, R as stored); kMissHeight for R = G = B = 0.
    static float decode(const uint8_t* bgra, float base);

    // Frees the segment images.
    void free_segments();

    TextureRef target;
    std::vector<std::unique_ptr<ImageBuffer>> segments;  // row order: (i, j) at j * segments_x + i
    int32_t segments_x = 0;
    int32_t segments_z = 0;
    int32_t segment_w = 0;
    int32_t segment_h = 0;
    int32_t map_w = 0;
    int32_t map_h = 0;
    Vector3 origin = {0, 0, 0};
    float scale_x = 0.0f;
    float scale_z = 0.0f;
    float base = 0.0f;

private:
    // Copies the target's level-0 pixels into the segment image.
    bool read_back(int32_t index, ImageBuffer& image);
    // Writes the image as "rain<i>_<j>.tga" into the debug image folder.
    bool save_debug_image(int32_t i, int32_t j, ImageBuffer& image) const;
};

// The texel count along a side of `units` at R samples per unit: 1 when
// floor(R x units) is at most 1, else the smallest power of two not below it.
int32_t rain_map_side(int32_t samples_per_unit, float units);

// Traces the scene's models into the map's grid and tries to save it as the
// scene's ".raindata"; the save is refused in this run-time, so the result is
// false, as it is (logged) for every failure on the way. The map's grid is
// freed again in every case.
bool generate_rain_grid(RainMapData& map, Scene& scene);
