/*
 * Generates a dome of vertices, puts it in GPU buffers and draws it as one indexed triangle list.
 * build() fills the mesh stream, from which allocate_buffers() makes the vertex and index buffers;
 * draw() triggers that when they are not ready. release_buffers() drops only the GPU side, so a
 * later draw can remake it, while release() drops the vertices too and needs a new build() before
 * drawing.
 */
#include "core/scene/sky.h"

#include <cmath>

#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/render/resources/x4_mesh_stream_formats.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "platform/gfx/gfx_device.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

Sky::Sky() = default;

Sky::~Sky() {
    release_buffers();
}

// The old dome goes before the settings are checked, so a failed build leaves none.
bool Sky::build(const SkySettings& settings) {
    release();
    const int32_t rows = settings.h_segments;
    const int32_t columns = settings.w_segments;
    // Dividing the limit by columns avoids overflow in rows * columns. The last test holds height
    // within 0 to 2 * radius, keeping the asin argument within -1 to 1; both float tests are
    // negated so that NaN fails too.
    if (rows < 2 || columns < 2 || rows > kMaxBufferVertices / columns || !(settings.radius > 0.0f) ||
        !(std::fabs(settings.radius - settings.height) <= settings.radius)) {
        return log_error("Sky dome of %i x %i segments, radius %g and height %g can't be built", rows,
                         columns, settings.radius, settings.height);
    }
    std::unique_ptr<X4MeshStream> stream = create_mesh_stream(rows * columns, 0);
    if (!stream) return log_error("Cannot create sky vertex buffer");

    const double radius = settings.radius;
    // Elevation runs from l at the rim to pi / 2 at the top. Radius 100 and height 50 give l =
    // asin(0.5), 30 degrees, and m covers the other 60.
    const double l = std::asin((radius - settings.height) / radius);
    const double m = kPi / 2.0 - l;
    // With columns - 1 steps the last column lands a full turn from the first, which closes the
    // dome.
    const double t = -2.0 * kPi / (columns - 1);
    const double j = t * settings.noise;
    for (int32_t i = 0; i < rows; ++i) {
        const double v = l + m * i / (rows - 1);
        const double c = std::cos(v);
        // Texture distance from the centre follows the cosine near the top and is stretched lower
        // down: c = 0.4 stays 0.4, c = 1 gives 9 * 0.36 + 0.435 = 3.675.
        const double e = c > 0.435 ? 9.0 * (c - 0.4) * (c - 0.4) + 0.435 : c;
        const double a = radius * c;
        const double f = radius * std::sin(v);
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t vertex = i * columns + k;
            const double angle = k * t;
            // The vertical shift puts the top row at eye_height and the rim at eye_height -
            // height.
            stream->set_position(vertex, Vector3{static_cast<float>(std::sin(angle) * a),
                                                 static_cast<float>(f - (radius - settings.eye_height)),
                                                 static_cast<float>(std::cos(angle) * a)});
            // Noise moves only the texture angle; positions stay exact, so it opens no gaps in the
            // dome.
            const double shifted = angle + (-j + 2.0 * j * random_unit());
            stream->set_uv0(vertex, Vector2{static_cast<float>(e * std::sin(shifted)),
                                            static_cast<float>(e * std::cos(shifted))});
        }
    }
    stream_ = std::move(stream);
    rows_ = rows;
    columns_ = columns;
    vertex_count = rows * columns;
    triangle_count = (2 * columns - 2) * (rows - 1);
    return true;
}

bool Sky::initialize() {
    return build(scene_settings().sky);
}

void Sky::release() {
    // Must run before the stream is dropped, as it frees the stream's GPU buffer.
    release_buffers();
    stream_.reset();
    vertex_count = 0;
    triangle_count = 0;
    rows_ = 0;
    columns_ = 0;
}

std::vector<uint32_t> Sky::grid_indices(int32_t rows, int32_t columns) {
    std::vector<uint32_t> indices;
    if (rows < 2 || columns < 2) return indices;
    indices.reserve(static_cast<size_t>(rows - 1) * (columns - 1) * 6);
    const uint32_t w = static_cast<uint32_t>(columns);
    for (uint32_t r = 0; r + 1 < static_cast<uint32_t>(rows); ++r) {
        for (uint32_t k = 0; k + 1 < w; ++k) {
            // Indices follow build()'s row * columns + column numbering. A 2 x 2 grid gives 0, 1,
            // 2 and 2, 1, 3, both wound the same way.
            indices.insert(indices.end(), {k + r * w, k + r * w + 1, k + (r + 1) * w});
            indices.insert(indices.end(), {k + (r + 1) * w, k + r * w + 1, k + (r + 1) * w + 1});
        }
    }
    return indices;
}

bool Sky::allocate_buffers() {
    if (buffers_ready) return true;
    platform::GfxDevice* device = current_gfx_device();
    if (!device || !stream_) return false;
    // A stream already on the GPU, as after an earlier index buffer failure, is kept.
    if (!stream_->on_gpu && !stream_->allocate_gpu(*device, 0))
        return log_error("Cannot create sky vertex buffer");
    const std::vector<uint32_t> indices = grid_indices(rows_, columns_);
    // This count must equal indices.size(), because fill_indices gets only a pointer.
    if (!index_buffer_.allocate_index_buffer(triangle_count * 3, *device))
        return log_error("Cannot allocate sky index buffer");
    if (!index_buffer_.fill_indices(indices.data())) {
        index_buffer_.release();
        return log_error("Cannot lock sky sphere index buffer");
    }
    buffers_ready = true;
    return true;
}

void Sky::release_buffers() {
    index_buffer_.release();
    if (stream_) stream_->deallocate_gpu();
    buffers_ready = false;
}

bool Sky::draw() {
    RenderCore* core = RenderCore::instance();
    platform::GfxDevice* device = current_gfx_device();
    if (!core || !device || !stream_) return false;
    if (!allocate_buffers()) return false;
    RenderStateCache& cache = core->state_cache();
    if (!cache.set_vertex_stream(stream_->vertex_buffer) || !cache.set_indices(index_buffer_)) return false;
    TimeSystem* clocks = TimeSystem::instance();
    last_use = clocks ? clocks->real_clock.time : 0.0;
    // The pass state carries the fog; the current shaders are made and committed with it.
    core->apply_shaders_and_commit(false);
    return platform::succeeded(device->draw_indexed_primitive(platform::kPrimitiveTriangleList, 0, 0,
                                                              static_cast<uint32_t>(vertex_count), 0,
                                                              static_cast<uint32_t>(triangle_count)));
}
