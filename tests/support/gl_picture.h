#pragma once

// Picture tests: draw through the engine's own passes on the OpenGL backend
// (headless, on the software rasteriser) and assert where pixels land.
//
// A test asserts a property a fault would break (pixels of a colour inside a
// region, a silhouette that moved between two frames, a gap between two
// columns), never a byte-exact image: the rasteriser may round edges
// differently from one Mesa to the next.
//
// Two pieces:
// - `Picture`: a frame read back into memory, with the few queries the
//   assertions need (which pixels match, their box, their runs of columns).
// - `GlPictureTest`: the render core's fixture on OpenGL with the demo's
//   shader programs loaded, a camera given as plain matrices, and
//   `draw_frame`, which clears, runs the test's draw inside a scene and reads
//   the back buffer. With GAME_PICTURE_DUMP set to a folder, each frame is
//   also written there (binary PPM, named after the test and the frame's
//   number) for a person to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/vector_math.h"
#include "core/render/frame/render_core.h"
#include "core/render/shaders/shader_set.h"
#include "platform/gfx/gfx_device.h"
#include "support/render_core_fixture.h"

// A frame in memory: 0xAARRGGBB, rows from the top.
class Picture {
public:
    Picture() = default;
    Picture(int32_t width, int32_t height, std::vector<uint32_t> pixels);

    // Reads a render target (or the back buffer) back through a system-memory copy.
    static Picture read(platform::GfxDevice& device, platform::Surface& target);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    uint32_t at(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    using Match = std::function<bool(uint32_t)>;

    // Pixels that match, with their bounding box (empty: count 0).
    struct Box {
        int32_t count = 0;
        int32_t left = 0, top = 0, right = -1, bottom = -1;  // inclusive
        float centre_x() const { return 0.5f * static_cast<float>(left + right); }
        float centre_y() const { return 0.5f * static_cast<float>(top + bottom); }
    };
    Box box(const Match& match) const;
    Box box(const Match& match, int32_t top, int32_t bottom) const;  // rows [top, bottom)

    // Runs of neighbouring columns holding a match within rows [top, bottom):
    // one run for one solid shape, two for two shapes with a gap between.
    struct Run {
        int32_t first = 0, last = 0;  // inclusive
        int32_t width() const { return last - first + 1; }
    };
    std::vector<Run> column_runs(const Match& match, int32_t top, int32_t bottom) const;

    // How many pixels match.
    int32_t count(const Match& match) const { return box(match).count; }

    // Writes a PNG-free dump (binary PPM) for a person to look at; false on failure.
    bool write_ppm(const std::string& path) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};

// Matches: a pixel whose channels are each within `tolerance` of the colour's
// (alpha ignored), and one that is not the background's.
Picture::Match near_rgb(uint32_t color, int tolerance = 24);
Picture::Match not_rgb(uint32_t background, int tolerance = 24);

// A camera as the shader constants take it (row vectors). side_camera gives
// an orthographic one looking along z at the x-y plane (from the side, for a
// figure facing +x): world x and y in [left, right] x [bottom, top] fill the
// screen, z in [near_z, far_z] maps to depths 0..1; its view is the identity.
struct PictureCamera {
    Matrix4 view;
    Matrix4 projection;
};
PictureCamera side_camera(float left, float right, float bottom, float top, float near_z, float far_z);

// The render core on OpenGL with the demo's shader package loaded, the state
// cache on the device, inside no scene until `draw_frame`.
class GlPictureTest : public RenderCoreTest {
protected:
    platform::GfxRenderer core_renderer() override { return platform::GfxRenderer::kOpenGl; }
    void SetUp() override;
    void TearDown() override;

    // The camera the shader globals hand to the passes.
    void set_camera(const PictureCamera& camera);
    // Clears the back buffer to the colour (depth to 1), runs `draw` inside a
    // scene and reads the frame back. Empty (with a test failure) when the
    // device refuses a step.
    Picture draw_frame(uint32_t clear_color, const std::function<void()>& draw);

    ShaderSet& shaders() { return *core().shader_set(); }

private:
    int32_t frames_drawn_ = 0;
    GamePaths paths_;
    std::optional<ScopedInstance<GamePaths>> installed_paths_;
};
