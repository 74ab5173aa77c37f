/*
 * Builds a scene's rain height grid by rendering its models from above and reading the pixels
 * back. Scene::generate_rain_map finds the map record, pops pushed rain and calls
 * generate_rain_grid, which cuts the model bounds to the user bounds and sets the tracer's scale
 * and base. The tracer is used in a fixed order: init sizes target and segments, trace fills the
 * segments, then RainGrid::import samples them through height_at and packs the hits into blocks.
 * Trace and grid share one centre and one rounding to whole cells, so their corners agree. The
 * grid is freed again before the save is refused.
 */
#include "core/scene/rain_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/system/file.h"

namespace {

constexpr const char* kTargetName = "ProcRainMap";
// Use flags of render targets: uncompressed, no mip filtering, first allocation pass.
constexpr uint32_t kTargetUseFlags = 0x100300;
// The rain set-up folder, where ".raindata" files belong.
constexpr int32_t kRainSetupSlot = 90;
// The fixed rain-map shaders the occluders draw with, and the constant that
// carries the trace's base height to them.
constexpr int32_t kRainTraceShaderSlot = 2;
constexpr int32_t kTraceBaseConstant = kVarTT3;
// Larger maps would hold gigabytes of segment images.
constexpr int32_t kMaxMapSide = 8192;

// Extra units traced above and below the area's models.
constexpr float kTraceMargin = 10.0f;
// One grid cell is 10 x 10 units. RainGrid::import relies on the same size through its literal 10
// and 5 (half a cell), so these have to change together.
constexpr float kCellUnits = 10.0f;

// Rounds up, so a partly covered cell counts as a whole one: an extent of 25 units gives 3 cells.
// An extent of zero gives 0, which import refuses.
int32_t ceil_cells(float extent) {
    return static_cast<int32_t>(std::ceil(extent / kCellUnits));
}

// Heights are stored in 1/32 unit, rounded down: 2.6 becomes floor(83.2) = 83. The clamp comes
// before the cast because a value outside int16_t cannot be converted reliably; it limits heights
// to -1024 up to just under 1024. The miss height of -1000 becomes -32000 and so stays inside the
// range.
int16_t clamped_height(float height) {
    const double scaled = std::floor(static_cast<double>(height) * 32.0);
    const double low = std::numeric_limits<int16_t>::min();
    const double high = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(std::min(std::max(scaled, low), high));
}

// Fetches the target's level-0 surface, asking again while the device is still drawing.
platform::Result surface_of(platform::Texture& texture, platform::GfxRef<platform::Surface>& surface) {
    // Starting from "still drawing" lets the loop run its first try. Another result, good or bad,
    // ends it at once; after the last try the caller gets "still drawing" back.
    platform::Result result = platform::kErrWasStillDrawing;
    for (int32_t n = 0; n < RainTracer::kStillDrawingTries && result == platform::kErrWasStillDrawing; ++n)
        result = texture.get_surface_level(0, surface);
    return result;
}

platform::Result lock_surface(platform::Surface& surface, platform::LockedRect& locked) {
    platform::Result result = platform::kErrWasStillDrawing;
    for (int32_t n = 0; n < RainTracer::kStillDrawingTries && result == platform::kErrWasStillDrawing; ++n)
        result = surface.lock_rect(locked, nullptr, 0);
    return result;
}

// A map must be freed before and after a build, whatever happens between.
class GridRelease {
public:
    // Keeps a reference, so the map has to outlive this object. The destructor covers the early
    // returns of generate_rain_grid; since that function also calls release() itself, free_data
    // runs repeatedly on one map.
    explicit GridRelease(RainMapData& map) : map_(map) {}
    ~GridRelease() { release(); }
    void release() { map_.free_data(); }

private:
    RainMapData& map_;
};

// The comparisons are negated so that a NaN bound counts as empty too. Bounds that do not overlap
// arrive here reversed: models over x 0 to 50 cut to a user range of 80 to 100 give min 80 and max
// 50. A flat area, with max.y equal to min.y, is accepted.
bool area_is_empty(const Vector3& min, const Vector3& max) {
    return !(max.x > min.x) || !(max.z > min.z) || !(max.y >= min.y);
}

// The refused save. An existing file is not opened, so it keeps its bytes; a
// missing one is only tried for writing and removed again.
bool refuse_save(const RainMapData& map, const std::string& path) {
    // Asked before the trial open, because opening for writing can create the file and the answer
    // would then be lost.
    const bool existed = platform::file_exists(path);
    if (!existed) {
        std::unique_ptr<WinFileStream> file = WinFileStream::open_write(path.c_str());
        if (!file) return log_error("Can't open rain data [%s] file [%s]", map.name.c_str(), path.c_str());
        // The stream is closed before the delete, as Windows may refuse to remove a file that is
        // still open.
        file.reset();
        platform::delete_file(path);
    }
    log_error("Stream save not possible in release exe");
    return log_error("Can't save rain data [%s] to file [%s]", map.name.c_str(), path.c_str());
}

}  // namespace

// Three samples a unit over 100 units ask for 300 texels and get 512. The product is made in
// double so that it cannot overflow an int, and the doubling stops at 2^30, the largest power of
// two an int32_t holds. Callers compare the result with kMaxMapSide themselves.
int32_t rain_map_side(int32_t samples_per_unit, float units) {
    const double texels = std::floor(static_cast<double>(samples_per_unit) * units);
    if (texels <= 1.0) return 1;
    int64_t side = 1;
    while (static_cast<double>(side) < texels && side <= std::numeric_limits<int32_t>::max() / 2) side *= 2;
    return static_cast<int32_t>(side);
}

RainTracer::~RainTracer() {
    target.release(false);
}

void RainTracer::free_segments() {
    segments.clear();
}

// A 2048 x 512 map becomes 2 x 1 segments of 1024 x 512. The divisions are exact because both
// sides are powers of two, as rain_map_side returns them; another size would lose its remainder,
// 1500 texels giving one segment of 1024.
bool RainTracer::init(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > kMaxMapSide || height > kMaxMapSide) return false;
    map_w = width;
    map_h = height;
    segment_w = std::min(map_w, kMaxSegmentSide);
    segment_h = std::min(map_h, kMaxSegmentSide);
    segments_x = map_w / segment_w;
    segments_z = map_h / segment_h;
    free_segments();
    segments.resize(static_cast<size_t>(segments_x) * static_cast<size_t>(segments_z));

    // The target takes the segment size before it is attached: attaching to a
    // loaded texture manager makes its texture at once.
    target.release(false);
    target.set(TextureRef::kKind2D, kTargetName, 0, 0, 0);
    std::string name = kTargetName;
    lower_ascii_in_place(name);
    if (DXTextureManager* manager = DXTextureManager::instance()) {
        auto* waiting = dynamic_cast<ProcTopView*>(
            manager->get_handler(name.c_str(), DXTextureManager::kKindAnyFile, false));
        // A handler that already exists at another size drops its texture before its size changes,
        // so that the texture made next has the segment's size. read_back compares the surface
        // with that size before it copies.
        if (waiting && (waiting->width != segment_w || waiting->height != segment_h)) {
            waiting->deallocate();
            waiting->width = segment_w;
            waiting->height = segment_h;
        }
    }
    return target.allocate_default(kTargetUseFlags) && dynamic_cast<ProcTopView*>(target.handler);
}

// The origin is the area's low x and z corner, and height_at measures from it later. Segments are
// rendered at their centres: a 200 unit width in 2 segments gives centres 50 and 150 units from
// the origin. A failure frees the images made so far, so no half traced map is left to sample.
bool RainTracer::trace(float cx, float cz, float width, float depth, float top, float bottom) {
    origin = {cx - width / 2.0f, 0.0f, cz - depth / 2.0f};
    log_message("Prepare rain map render tracer (%ix%i)...", segments_x, segments_z);
    const int32_t all = segments_x * segments_z;
    const float segment_width = width / static_cast<float>(segments_x);
    const float segment_depth = depth / static_cast<float>(segments_z);
    int32_t done = 0;
    int32_t logged = 0;
    for (int32_t i = 0; i < segments_x; ++i) {
        for (int32_t j = 0; j < segments_z; ++j) {
            const float x = origin.x + (static_cast<float>(i) + 0.5f) * segment_width;
            const float z = origin.z + (static_cast<float>(j) + 0.5f) * segment_depth;
            if (!render_segment(i, j, x, z, segment_width, segment_depth, top, bottom)) {
                free_segments();
                return log_error("Can't render rain segment [%i:%i]", i, j);
            }
            ++done;
            const double percent = 100.0 * done / all;
            // Logs when the share passes the last logged number, then moves that number to the
            // next whole percent. With 64 segments the first gives 1.56 and logs 2, the second
            // gives 3.125 and logs 4.
            if (percent > logged) {
                logged = std::min(static_cast<int32_t>(std::floor(percent)) + 1, 100);
                log_message("rain map progress = %i%%", logged);
            }
        }
    }
    log_message("Rain map render tracer is DONE");
    return true;
}

// Hands the segment's area to the top view, renders it, and copies the result into the image at j
// * segments_x + i, the order height_at expects. An image already there is reused. The target is
// shared by the segments, so the copy has to be made before the next one is rendered.
bool RainTracer::render_segment(int32_t i, int32_t j, float cx, float cz, float width, float depth, float top,
                                float /*bottom*/) {
    auto* view = dynamic_cast<ProcTopView*>(target.handler);
    if (!view) return log_error("Empty rain map texture handler");
    view->area_x = cx;
    view->area_z = cz;
    view->area_width = width;
    view->area_height = depth;
    view->area_value = top;
    if (!view->texture()) {
        view->width = segment_w;
        view->height = segment_h;
    }
    RenderCore* core = RenderCore::instance();
    if (!core || !core->render_top_view(*view)) return log_error("Can't generate rain map [%i:%i]", i, j);

    const int32_t index = j * segments_x + i;
    std::unique_ptr<ImageBuffer>& image = segments[static_cast<size_t>(index)];
    if (!image) {
        image = std::make_unique<ImageBuffer>();
        if (!image->set_size(true, segment_h, segment_w)) {
            image.reset();
            return log_error("Can't generate rain map [%i:%i]", i, j);
        }
    }
    if (!read_back(index, *image)) return false;

    const uint8_t* pixels = image->pixels();
    const int64_t count = static_cast<int64_t>(segment_w) * segment_h;
    bool hit = false;
    // The fourth byte of a pixel is its alpha, and one non-zero value is enough to stop. A segment
    // without a hit is no error: its image stays in the list and the trace goes on, but no debug
    // picture is written.
    for (int64_t p = 0; p < count && !hit; ++p) hit = pixels[p * 4 + 3] != 0;
    if (!hit) {
        log_warning("Rain map segment [%i_%i] is empty", i, j);
        return true;
    }
    // The result is ignored on purpose of flow: a debug picture that cannot be written does not
    // fail the trace.
    save_debug_image(i, j, *image);
    return true;
}

bool RainTracer::read_back(int32_t index, ImageBuffer& image) {
    auto* texture = dynamic_cast<platform::Texture*>(target.handler ? target.handler->texture() : nullptr);
    platform::GfxRef<platform::Surface> surface;
    if (!texture || platform::failed(surface_of(*texture, surface)) || !surface)
        return log_error("Can't get rain map surface");
    platform::LockedRect locked;
    if (platform::failed(lock_surface(*surface, locked))) {
        // `image` refers to the very object freed here, so neither this function nor
        // render_segment may touch it afterwards; both return at once.
        segments[static_cast<size_t>(index)].reset();
        return log_error("Can't lock render surface");
    }
    platform::SurfaceDesc desc;
    surface->get_desc(desc);
    // The pixels are copied in one block, which is right only when the surface's rows are exactly
    // as long as the image's, with no padding between them.
    const bool same_shape = locked.pitch == image.row_size() &&
                            desc.width == static_cast<uint32_t>(segment_w) &&
                            desc.height == static_cast<uint32_t>(segment_h);
    if (same_shape) {
        std::memcpy(image.pixels(), locked.bits, static_cast<size_t>(image.data_size()));
    } else {
        log_error("Rain map render tracer: Invalid pitch in image");
    }
    surface->unlock_rect();
    return true;
}

bool RainTracer::save_debug_image(int32_t i, int32_t j, ImageBuffer& image) const {
    GamePaths* paths = GamePaths::instance();
    if (!paths) return log_error("Can't save rain map image rain%i_%i.tga: no user folder", i, j);
    FilePath path(paths->get(GamePaths::kUserFolder));
    path.append(".log");
    path.append("RainMap");
    Name128 file;
    file.format("rain%i_%i.tga", i, j);
    path.append(file.c_str());
    return image.save_tga(path.build().c_str());
}

// The digits weigh 1, 255 and 65025 thousandths of a unit. B = 10, G = 2, R = 1 give 10 + 510 +
// 65025 = 65545, so 65.545 units above the base. The sum is made in double and narrowed at the
// end.
float RainTracer::decode(const uint8_t* bgra, float base) {
    const int32_t b = bgra[0];
    const int32_t g = bgra[1];
    const int32_t r = bgra[2];
    if (r == 0 && g == 0 && b == 0) return kMissHeight;
    return static_cast<float>(base + (b + 255.0 * g + 65025.0 * r) / 1000.0);
}

// The range test is made on doubles before the casts, so far away points and NaN give a miss
// instead of a bad index. With 1024 x 512 segments, column 1500 and row 200 fall in segment (1, 0)
// at pixel (476, 200). The scales must have been set by the caller, as init and trace leave them
// alone.
float RainTracer::height_at(float x, float z) const {
    const double tx = std::floor((static_cast<double>(x) - origin.x) * scale_x);
    const double tz = std::floor((static_cast<double>(z) - origin.z) * scale_z);
    if (!(tx >= 0.0 && tx < map_w && tz >= 0.0 && tz < map_h)) return kMissHeight;
    const int32_t column = static_cast<int32_t>(tx);
    const int32_t row = static_cast<int32_t>(tz);
    const size_t index =
        static_cast<size_t>(row / segment_h) * segments_x + static_cast<size_t>(column / segment_w);
    if (index >= segments.size() || !segments[index]) return kMissHeight;
    const ImageBuffer& image = *segments[index];
    const int64_t offset = static_cast<int64_t>(row % segment_h) * image.row_size() +
                           static_cast<int64_t>(column % segment_w) * 4;
    return decode(image.pixels() + offset, base);
}

// --- Import from the rain tracer ---
bool RainGrid::import(const Vector3& max, int32_t samples, const Vector3& min, const RainTracer& tracer) {
    free();
    if (samples < 1 || samples > RainMapData::kMaxSamplesPerUnit) return false;
    cells_x = ceil_cells(max.x - min.x);
    cells_z = ceil_cells(max.z - min.z);
    if (cells_x < 1 || cells_z < 1) return false;
    // Centres the whole cells on the area, 5 being half a cell. For x from 3 to 28 there are 3
    // cells around 15.5, so the origin is 0.5 and the grid ends at 30.5.
    origin = {(min.x + max.x) / 2.0f - static_cast<float>(cells_x) * 5.0f, min.y,
              (min.z + max.z) / 2.0f - static_cast<float>(cells_z) * 5.0f};
    samples_per_unit = samples;
    const int32_t cells = cell_count();
    const int32_t block = samples * samples;
    if (!first_block.resize_exact(cells) || !sample_count.resize_exact(cells) ||
        !subcell_blocks.resize_exact(cells * kSubcells)) {
        free();
        return false;
    }

    std::vector<int16_t> samples_out;
    int32_t a = 0;
    for (int32_t i = 0; i < cells_x; ++i) {
        for (int32_t j = 0; j < cells_z; ++j) {
            const int32_t index = j * cells_x + i;
            sample_count[index] = 0;
            first_block[index] = -1;
            for (int32_t k = 0; k < 10; ++k) {
                for (int32_t l = 0; l < 10; ++l) {
                    // `a` is the number of the next block to keep. A square without hits leaves it
                    // unchanged, so the next square writes over the same scratch space.
                    const size_t first = static_cast<size_t>(a) * block;
                    if (samples_out.size() < first + block) samples_out.resize(first + block);
                    int32_t hits = 0;
                    for (int32_t m = 0; m < samples; ++m) {
                        for (int32_t d = 0; d < samples; ++d) {
                            const float x = origin.x + 10.0f * i + k + static_cast<float>(m) / samples;
                            const float z = origin.z + 10.0f * j + l + static_cast<float>(d) / samples;
                            const float h = tracer.height_at(x, z);
                            // x runs along a row and z picks the row. A miss inside a kept block
                            // is stored as well, as the miss height, so blocks have one fixed
                            // size.
                            samples_out[first + static_cast<size_t>(d * samples + m)] = clamped_height(h);
                            if (h > RainTracer::kMissHeight) ++hits;
                        }
                    }
                    if (hits == 0) continue;
                    sample_count[index] += hits;
                    if (first_block[index] == -1) first_block[index] = a;
                    // One more than the distance from the cell's first block: with first block 40,
                    // block 43 is stored as 4. A cell has 100 squares, so the value lies between 1
                    // and 100 and fits in the byte.
                    subcell_blocks[index * kSubcells + l * 10 + k] =
                        static_cast<uint8_t>(a - first_block[index] + 1);
                    ++a;
                }
            }
        }
    }
    // The scratch block after the last hit is not part of the grid.
    const int32_t kept = a * block;
    if (!heights.resize_exact(kept)) {
        free();
        return false;
    }
    if (kept > 0)
        std::memcpy(heights.data(), samples_out.data(), static_cast<size_t>(kept) * sizeof(int16_t));
    return true;
}

// The header is read after the first release, so free_data has to leave it in place. The order
// below matters: bounds, then scales and base, then shader constants, then init and trace, and
// import while the segment images still exist.
bool generate_rain_grid(RainMapData& map, Scene& scene) {
    GridRelease release(map);
    release.release();

    Vector3 min;
    Vector3 max;
    scene.get_models_bounds(min, max);
    log_message("Detected scene bounds:");
    log_message("min(%.1f,%.1f,%.1f)", min.x, min.y, min.z);
    log_message("max(%.1f,%.1f,%.1f)", max.x, max.y, max.z);
    const Vector3& user_min = map.header.user_min;
    const Vector3& user_max = map.header.user_max;
    log_message("Reduce to user bounds:");
    log_message("user_min(%.1f,%.1f,%.1f)", user_min.x, user_min.y, user_min.z);
    log_message("user_max(%.1f,%.1f,%.1f)", user_max.x, user_max.y, user_max.z);
    // Keeps the overlap of both boxes: models over x -50 to 120 with a user range of -20 to 100
    // leave -20 to 100.
    min = {std::max(min.x, user_min.x), std::max(min.y, user_min.y), std::max(min.z, user_min.z)};
    max = {std::min(max.x, user_max.x), std::min(max.y, user_max.y), std::min(max.z, user_max.z)};
    log_message("Generate rain for bounds:");
    log_message("rain_min(%.1f,%.1f,%.1f)", min.x, min.y, min.z);
    log_message("rain_max(%.1f,%.1f,%.1f)", max.x, max.y, max.z);
    if (area_is_empty(min, max))
        return log_error("Can't generate rain map [%s]: no model inside the user bounds", scene.get_name());

    const float cx = (min.x + max.x) / 2.0f;
    const float cz = (min.z + max.z) / 2.0f;
    const float top = max.y + kTraceMargin;
    const float bottom = min.y - kTraceMargin;
    // The same rounding as in RainGrid::import, so the traced area covers the grid's cells
    // exactly, including the part that reaches past the bounds.
    const float width = static_cast<float>(ceil_cells(max.x - min.x)) * kCellUnits;
    const float depth = static_cast<float>(ceil_cells(max.z - min.z)) * kCellUnits;

    const int32_t samples = map.header.samples_per_unit;
    if (samples < 1 || samples > RainMapData::kMaxSamplesPerUnit) {
        return log_error("Can't generate rain map [%s]: %i samples per unit (1 to %i)", scene.get_name(),
                         samples, RainMapData::kMaxSamplesPerUnit);
    }
    RainTracer tracer;
    const int32_t map_w = rain_map_side(samples, width);
    const int32_t map_h = rain_map_side(samples, depth);
    if (map_w > kMaxMapSide || map_h > kMaxMapSide) {
        return log_error("Can't generate rain map [%s]: %ix%i texels exceed %i a side", scene.get_name(),
                         map_w, map_h, kMaxMapSide);
    }
    // Texels per unit after the side was rounded up, so usually more than the samples asked for:
    // 512 texels over 100 units give 5.12.
    tracer.scale_x = static_cast<float>(map_w) / width;
    tracer.scale_z = static_cast<float>(map_h) / depth;
    // Must be the same value as the shader constant set below, because decode adds it back to the
    // heights.
    tracer.base = bottom;

    RenderCore* core = RenderCore::instance();
    if (!core || !core->shader_set()) return log_error("Can't initialize rain trace render map");
    // The top view resets the shader selection; the fixed shaders keep their constants.
    ShaderSet& shaders = *core->shader_set();
    for (ShaderObject* shader :
         {shaders.vertex_shader(kRainTraceShaderSlot), shaders.pixel_shader(kRainTraceShaderSlot)}) {
        VertexData* constant = shader ? shader->constant(kTraceBaseConstant) : nullptr;
        if (constant) constant->set_xyzw(0.0f, bottom, 0.0f, 0.0f);
    }

    if (!tracer.init(map_w, map_h)) return log_error("Can't initialize rain trace render map");
    if (!tracer.trace(cx, cz, width, depth, top, bottom))
        return log_error("Can't render rain for scene [%s]", scene.get_name());
    if (!map.grid.import(max, samples, min, tracer))
        return log_error("Can't import rain map from rain render tracer");
    tracer.free_segments();

    MemoryStream stream;
    if (write_rain_data(map.grid, stream) < 0) return log_error("Can't save rain map data to  RAM file");
    release.release();

    GamePaths* paths = GamePaths::instance();
    FilePath path(paths ? paths->get(kRainSetupSlot) : "");
    path.append(scene.get_name());
    path.append_suffix(".raindata");
    return refuse_save(map, path.build());
}

// Needs a map record whose header can be loaded; the header supplies the user bounds and the
// sample count.
bool Scene::generate_rain_map() {
    if (!rain && !create_rain()) return false;
    if (!rain) return false;
    RainMapDataManager* maps = RainMapDataManager::instance();
    X4RainMapData* entry = maps ? maps->find(get_name()) : nullptr;
    // The header step makes the record the grid is built into.
    if (entry && !entry->entry.has(kResourceHeaderLoaded)) entry->load_header();
    RainMapData* map = entry ? entry->map() : nullptr;
    if (!map) return log_error("Can't generate rain map [%s]: Create rain map setup file first", get_name());
    // A pushed state draws from this map's grid, which the build frees, so it is popped first. It
    // is not pushed again here.
    if (rain->pushed()) rain->pop();
    return generate_rain_grid(*map, *this);
}
