/*
 * Draws a scene's rain as two layers, drops and ripples, over a field of grid cells around the
 * camera. A shown state pushes its map entry on its first update, which brings in textures and map
 * data, and then draws once per update; a hidden one pops and gives them up. Each draw lists the
 * cells wanted, matches them to the map's slots and runs the two passes over those slots. Quad
 * meshes are built on a cell's first draw and kept while its slot holds the cell; ring meshes are
 * cut from the quad meshes, so both layers share the same random points.
 */
#include "core/scene/rain_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/render/resources/x4_mesh_stream_formats.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/intersection.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/scene.h"
#include "core/scene/scene_settings.h"
#include "platform/gfx/gfx_device.h"

namespace {

// The fixed shaders of the two layers: "VS_RAINMAP_DROP", "VS_RAINMAP_RIPPLE"
// and "PS_RAINMAP_RENDER".
constexpr int32_t kDropVertexShader = 4;
constexpr int32_t kRippleVertexShader = 5;
constexpr int32_t kRainPixelShader = 3;
// Where the layer's three phase vectors go in the vertex shader; the colours
// go to the pixel shader from register 0.
constexpr uint32_t kPhaseRegister = 40;
constexpr uint32_t kCameraRegister = 43;
constexpr int32_t kMeshFormat = 16;  // X4MeshStream_X4MS_LM_N
constexpr float kCellSize = 10.0f;
constexpr int32_t kSubcellsPerSide = 10;
// A cell's box reaches 50 units either side of the grid's base height.
constexpr float kCellHalfHeight = 50.0f;
// The cells drawing their ripples as rings: the camera's and the four beside
// it (their weight, the distance over the field's reach, is 1 / sqrt 18 for a
// field of three cells each way).
constexpr float kRingCellWeight = 0.3f;
// Four vertices a quad under the 16-bit vertex limit.
constexpr int32_t kMaxQuads = 65535 / 4;
// A camera farther than this many cells from the grid sees no cell of it.
constexpr double kCellIndexLimit = 1.0e6;

// Indexed as the textures are, for the log only.
const char* const kTextureKinds[2] = {"drops", "ripple"};

// The request list emptied with its room kept, so that a frame allocates nothing.
void empty_requests(DynamicArray<RainCellRequest>& requests) {
    while (!requests.empty()) requests.remove_at(requests.count() - 1);
}

// Under a projection that is not a perspective one the cell counts as seen without a test.
// Otherwise a box over the cell's 10 x 10 units goes against the view's clip volume, so cell (2,
// 0) is tested around x = origin + 25.
bool cell_seen(const RainGrid& grid, int32_t col, int32_t row, const RenderView& view) {
    if (!is_perspective(view.projection_matrix)) return true;
    Matrix4x3 pose;
    matrix4x3_init_diagonal(pose, 1.0f);
    pose.position = Vector3{grid.origin.x + kCellSize * col + kCellSize / 2, grid.origin.y + kCellHalfHeight,
                            grid.origin.z + kCellSize * row + kCellSize / 2};
    IntersectionOBBox box;
    box.set(pose, Vector3{kCellSize / 2, kCellHalfHeight, kCellSize / 2});
    return !outside_clip_volume(view.view_projection_matrix, box.corners);
}

// Rounds down, not towards zero: with the origin at 0, position 25 is in cell 2 and -3 in cell -1,
// where a plain cast would give 0. The limit is applied before the cast, which keeps the cast
// defined and leaves room to add the field's offsets.
int32_t cell_of(float position, float origin) {
    const double cell = std::floor((static_cast<double>(position) - origin) / kCellSize);
    // Written as a negation so that a NaN, which fails every comparison, also ends at the lower
    // limit.
    if (!(cell > -kCellIndexLimit)) return static_cast<int32_t>(-kCellIndexLimit);
    return static_cast<int32_t>(std::min(cell, kCellIndexLimit));
}

// The first block of the sub-cell's samples in the heights; -1 without one
// or when the block lies outside them.
int32_t subcell_block_start(const RainGrid& grid, int32_t cell, int32_t k, int32_t l) {
    // The caller must have passed the cell through cell_in_arrays, as nothing is checked here.
    // Sub-cells lie row by row, l along z and k along x.
    const int32_t block = grid.subcell_blocks[cell * RainGrid::kSubcells + l * kSubcellsPerSide + k];
    if (block == 0) return -1;
    const int64_t per_block = static_cast<int64_t>(grid.samples_per_unit) * grid.samples_per_unit;
    // Block numbers count from 1 within the cell, hence the - 1. With R = 4, first block 3 and
    // block 2 the samples start at (3 + 2 - 1) x 16 = 64. The sum is 64-bit so that a large block
    // number can't wrap past the range test.
    const int64_t start = (static_cast<int64_t>(grid.first_block[cell]) + block - 1) * per_block;
    if (start < 0 || start + per_block > grid.heights.count()) return -1;
    return static_cast<int32_t>(start);
}

// Whether the grid's per-cell arrays reach the cell.
bool cell_in_arrays(const RainGrid& grid, int32_t cell) {
    // All three arrays are tested because each has its own length; the order matters, as cell + 1
    // is formed only once the cell is known to be below a count.
    return cell >= 0 && cell < grid.first_block.count() && cell < grid.sample_count.count() &&
           static_cast<int64_t>(cell + 1) * RainGrid::kSubcells <= grid.subcell_blocks.count();
}

// Swaps four whole vertices as raw bytes in the stream's own memory, so it belongs before the GPU
// upload. The two quads must differ, since swap_ranges wants ranges that don't overlap.
void swap_quads(X4MeshStream& stream, int32_t a, int32_t b) {
    const size_t quad_bytes = static_cast<size_t>(stream.stride()) * 4;
    uint8_t* first = stream.data() + quad_bytes * static_cast<size_t>(a);
    uint8_t* second = stream.data() + quad_bytes * static_cast<size_t>(b);
    std::swap_ranges(first, first + quad_bytes, second);
}

// The light on a layer: its material's ambient and diffuse rows once loaded,
// each channel at most 1; white until then.
Vector4 rain_light(const RainMaterial& material, bool loaded) {
    if (!loaded) return Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    const Vector4& a = material.rows[0];
    const Vector4& d = material.rows[1];
    return Vector4{std::min(a.x + d.x, 1.0f), std::min(a.y + d.y, 1.0f), std::min(a.z + d.z, 1.0f), 1.0f};
}

void set_pixel_vector(platform::GfxDevice& device, uint32_t reg, const Vector4& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    device.set_pixel_shader_constant_f(reg, values, 1);
}

constexpr float kPi = 3.14159265358979f;
constexpr int32_t kRingSides = RainMapData::kRingVertices / 2;

// Distance from the centre in the octagon's measure.
float octagon_norm(float x, float y) {
    // The largest distance along the eight side directions, so points of equal value form a
    // regular octagon with that distance from centre to side. For (0.3, 0.4) the diagonal wins:
    // 0.7 x 0.7071 = 0.495.
    x = std::abs(x);
    y = std::abs(y);
    return std::max({x, y, (x + y) * 0.70710678f});
}

}  // namespace

// Finds the octagonal band of the picture that holds visible texels, measured from its centre with
// the picture's side as 1. The frame is reset first, so a picture of another format, without size
// or fully transparent gives false and the default frame.
bool ripple_frame_of(const platform::Surface& picture, uint32_t levels, RippleFrame& frame) {
    frame = RippleFrame();
    const uint32_t width = picture.width();
    const uint32_t height = picture.height();
    if (picture.format() != platform::kFormatA8R8G8B8 || width == 0 || height == 0) return false;
    float nearest = INFINITY;
    float farthest = -INFINITY;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Alpha is the top byte of this format; only a texel with zero alpha is left out.
            if ((picture.read_pixel(x, y) >> 24) == 0) continue;
            // Takes the texel's centre, moved so that the picture spans -0.5 to 0.5 both ways.
            const float d = octagon_norm((static_cast<float>(x) + 0.5f) / static_cast<float>(width) - 0.5f,
                                         (static_cast<float>(y) + 0.5f) / static_cast<float>(height) - 0.5f);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
    }
    // Still minus infinity when no texel was visible.
    if (!(farthest >= 0.0f)) return false;
    // Filtering reads a texel's neighbours, and each smaller level twice as far.
    const float reach =
        std::ldexp(1.0f / static_cast<float>(std::min(width, height)),
                   static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(levels, 1), 16) - 1));
    // The band is widened on both sides by the filter's reach. A 64 x 64 picture with one level
    // adds 1/64; with seven levels it adds 64/64 = 1, which pushes the outer edge past the square
    // and closes the hole.
    frame.outer = farthest + reach;
    frame.hole = std::max(0.0f, nearest - reach);
    return true;
}

// Measures the ripple picture once per push. While its texture or top level can't be read yet the
// frame stays as it is and the next ripple pass tries again.
void RainState::update_ripple_frame(RainMapData& map) {
    if (ripple_frame_known_) return;
    DXTextureHandler* handler = textures[kRipples].current_handler();
    const auto* picture = handler ? dynamic_cast<const platform::Texture*>(handler->texture()) : nullptr;
    const platform::Surface* top = picture ? picture->level(0) : nullptr;
    if (!top || top->backend_held()) return;
    ripple_frame_of(*top, picture->get_level_count(), ripple_frame_);
    // Set whatever the measurement returned: a picture without a usable band keeps the default
    // frame and is not scanned again each frame.
    ripple_frame_known_ = true;
    // Rings already built were cut to the earlier frame, so they are dropped and made anew when
    // next drawn.
    for (RainCellSlot& slot : map.cells) slot.ripple_mesh.reset();
}

// The new state is kept nowhere here; it belongs to the caller. The entry and scene are held by
// plain pointer and must outlive it.
RainState* RainState::create(X4RainMapData& entry, Scene& scene) {
    return new RainState(entry, scene);
}

RainState::RainState(X4RainMapData& entry, Scene& scene) : entry_(&entry), scene_(&scene) {}

RainState::~RainState() {
    for (TextureRef& texture : textures) texture.release(false);
}

const char* RainState::instance_name() const {
    return scene_->get_name();
}

// Loads the header on first need; callers must expect null when that fails.
RainMapData* RainState::loaded_map() {
    if (!entry_->entry.has(kResourceHeaderLoaded) && !entry_->load_header()) return nullptr;
    return entry_->map();
}

// Brings the pushed state in line with kShown, then draws. True means the drawing step was
// reached, not that something was drawn.
bool RainState::update() {
    if (!(flags & kShown)) {
        if (pushed()) pop();
        return false;
    }
    if (!pushed() && !push()) {
        // Dropping kShown keeps a failing push from being repeated, with its log lines, on each
        // update; showing the state again allows another try.
        flags = (flags & ~kShown) | kFailed;
        return false;
    }
    if (flags & kMaterialsPending) {
        // Cleared before the load, so one push leads to one request for the materials.
        flags &= ~kMaterialsPending;
        load_materials();
    }
    const RenderCore* core = RenderCore::instance();
    // Only the drawing is skipped; the state stays pushed and its data stays loaded.
    if (core && core->skip_scene_effects()) return false;
    draw();
    return true;
}

// Registers with the entry first, then gathers the header, the two textures and the map data. The
// texture names come from the header, so it must be loaded before them. kAllocated is set only if
// every step succeeded.
bool RainState::push() {
    if (!entry_->push(*this)) return false;
    // The header may name another picture this time, so the band measured for the last one is
    // forgotten.
    ripple_frame_known_ = false;
    ripple_frame_ = RippleFrame();
    RainMapData* map = loaded_map();
    if (!map) return log_error("Can't push rain map [%s]: Rain data NOT found", entry_->name());
    bool allocated = true;
    const char* names[2] = {map->header.drops_texture, map->header.ripple_texture};
    for (int32_t k = 0; k < 2; ++k) {
        textures[k].set(TextureRef::kKind2D, names[k], 0, 0, 0);
        if (!textures[k].allocate_default(0)) {
            // A failure is noted and the remaining steps still run, so one push logs all that
            // can't be allocated.
            allocated = log_error("Can't allocate rain map [%s] texture", kTextureKinds[k]);
        }
    }
    // The entry's data belongs to the map, not to this state, so it is allocated only if that
    // hasn't been done already.
    if (!entry_->entry.has(kResourceAllocated) && !entry_->allocate()) {
        allocated = log_error("Can't allocate rain data [%s] mesh streams", entry_->name());
    }
    flags = allocated ? flags | kAllocated : flags & ~kAllocated;
    flags |= kMaterialsPending;
    return allocated;
}

// Undoes push in the entry's record: the allocation goes first, then the grid and cells. The
// header's loaded flag is left set, so the next push can take the texture names from it directly.
bool RainState::pop() {
    if (!entry_->pop(*this)) return false;
    for (TextureRef& texture : textures) texture.release(false);
    X4ResourceEntry& record = entry_->entry;
    if (record.has(kResourceAllocated)) {
        record.flags &= ~kResourceAllocated;
        if (record.data) record.data->deallocate();
        record.flags &= ~(kResourceDebugAllocated | kResourceDataLoaded);
    }
    if (record.has(kResourceHeaderLoaded)) {
        if (RainMapData* map = entry_->map()) map->free_data();
        // The grid is gone: the next allocation reads it again.
        record.flags &= ~kResourceDataLoaded;
    }
    flags &= ~kAllocated;
    return true;
}

// Asks for both materials even if the first fails. kMaterialsLoading is dropped only when both
// have arrived, and while it is set further calls return at once.
void RainState::load_materials() {
    if (flags & kMaterialsLoading) return;
    flags |= kMaterialsLoading;
    RainServices* services = RainServices::instance();
    if (!services) return;
    const bool drop = services->load_material(*scene_, "$rain_drop", drop_material);
    const bool ripple = services->load_material(*scene_, "$rain_ripple", ripple_material);
    materials_loaded_ = drop && ripple;
    if (materials_loaded_) flags &= ~kMaterialsLoading;
}

// The order is fixed: requests are collected for this view, reconciling turns them into slots and
// empties the list, and the passes read only the slots.
void RainState::draw() {
    RainMapData* map = loaded_map();
    if (!map) return;
    const RenderView view = current_render_view();
    if (!view.has_camera) return;
    const RainSettings& settings = scene_settings().rain;
    collect_requests(*map, view);
    reconcile_rain_slots(*map, settings.rainmap_field_x, settings.rainmap_field_z);
    draw_pass(*map, kDrops, view);
    draw_pass(*map, kRipples, view);
}

// Lists the cells within the field that lie on the grid, each weighted by its distance from the
// camera's cell: 0 there, 1 at the field's corners. For a field of 3 by 3 the reach is sqrt 18 =
// 4.24, so a side neighbour weighs 0.24 and a diagonal one 0.33.
void RainState::collect_requests(RainMapData& map, const RenderView& view) {
    empty_requests(map.requests);
    const RainGrid& grid = map.grid;
    const RainSettings& settings = scene_settings().rain;
    const int32_t fx = std::max(settings.rainmap_field_x, 0);
    const int32_t fz = std::max(settings.rainmap_field_z, 0);
    const float reach = std::sqrt(static_cast<float>(fx) * fx + static_cast<float>(fz) * fz);
    const int32_t col0 = cell_of(view.pose.position.x, grid.origin.x);
    const int32_t row0 = cell_of(view.pose.position.z, grid.origin.z);
    for (int32_t dc = -fx; dc <= fx; ++dc) {
        for (int32_t dr = -fz; dr <= fz; ++dr) {
            const int32_t col = col0 + dc;
            const int32_t row = row0 + dr;
            if (col < 0 || col >= grid.cells_x || row < 0 || row >= grid.cells_z) continue;
            const int32_t cell = row * grid.cells_x + col;
            RainCellRequest request;
            request.col = col;
            request.row = row;
            // A field of zero cells each way holds just the camera's cell, which then weighs 0
            // instead of dividing by zero.
            request.weight = reach > 0.0f ? std::sqrt(static_cast<float>(dc * dc + dr * dr)) / reach : 0.0f;
            // An unseen cell is still requested: it keeps its slot and mesh while the camera looks
            // away, and is only left out of drawing.
            request.visible =
                cell_in_arrays(grid, cell) && grid.sample_count[cell] > 0 && cell_seen(grid, col, row, view);
            map.requests.append(request);
        }
    }
}

// Sets the render states, shaders and constants common to one layer, then draws its visible slots
// one by one. Without a render core, shader set, device or shader the layer is left out.
void RainState::draw_pass(RainMapData& map, int32_t pass, const RenderView& view) {
    RenderCore* core = RenderCore::instance();
    platform::GfxDevice* device = current_gfx_device();
    ShaderSet* shaders = core ? core->shader_set() : nullptr;
    if (!shaders || !device) return;
    PassState& state = shaders->pass_state();
    state.depth_function = PassState::kDepthLessEqual;
    state.depth_applied = 0;
    state.blend_mode = PassState::kBlendAlpha;
    state.blend_applied = 0;
    state.alpha_mode = PassState::kAlphaOff;
    state.alpha_applied = 0;
    state.cull_mode = PassState::kCullNone;
    state.cull_applied = 0;
    ShaderObject* vertex =
        shaders->set_vertex_shader(pass == kDrops ? kDropVertexShader : kRippleVertexShader);
    ShaderObject* pixel = shaders->set_pixel_shader(kRainPixelShader);
    if (!vertex || !pixel) return;

    const RainHeader& h = map.header;
    const float base = static_cast<float>(h.splash_phase_base);
    // A zero base gives 0 rather than an infinite constant; the column and scale inverses below
    // are guarded the same way.
    const float inverse_base = base != 0.0f ? 1.0f / base : 0.0f;
    const float time = shaders->globals().time;
    Vector4 phase[3];
    const RainMaterial& material = pass == kDrops ? drop_material : ripple_material;
    const float* color = pass == kDrops ? h.drop_color : h.ripple_color;
    if (pass == kDrops) {
        const float inverse_columns =
            h.atlas_columns != 0 ? 1.0f / static_cast<float>(h.atlas_columns) : 0.0f;
        // With the header's defaults this is 16, 1/16 and 1/4: the base cycle, its inverse and the
        // width of one atlas column.
        phase[0] = Vector4{base, inverse_base, inverse_columns, 0.0f};
        phase[1] = Vector4{h.drop_pass[0], h.drop_pass[1], 0.0f, 0.0f};
        phase[2] = Vector4{static_cast<float>(h.splash_phase_scale) * time, 0.0f, 0.0f, 0.0f};
    } else {
        // Same layout as for the drops except the third value, which comes from ripple_pass, and
        // the clock, which runs on ripple_pass_int instead of splash_phase_scale.
        phase[0] = Vector4{base, inverse_base, h.ripple_pass[2], 0.0f};
        phase[1] = Vector4{h.ripple_pass[0], h.ripple_pass[1], 0.0f, 0.0f};
        phase[2] = Vector4{static_cast<float>(h.ripple_pass_int) * time, 0.0f, 0.0f, 0.0f};
    }
    for (uint32_t k = 0; k < 3; ++k) {
        const float values[4] = {phase[k].x, phase[k].y, phase[k].z, phase[k].w};
        device->set_vertex_shader_constant_f(kPhaseRegister + k, values, 1);
    }
    // The drops face the camera; the shaders take a quad's size from its cycle.
    const float inverse_scale =
        h.splash_phase_scale != 0 ? 1.0f / static_cast<float>(h.splash_phase_scale) : 0.0f;
    // The fourth value undoes the scaling in the mesh's cycle, scale x size + base: with the
    // defaults a size of 0.3 is stored as 31, and (31 - 16) / 50 gives 0.3 back.
    const float right[4] = {view.pose.x_axis.x, view.pose.x_axis.y, view.pose.x_axis.z, inverse_scale};
    device->set_vertex_shader_constant_f(kCameraRegister, right, 1);
    set_pixel_vector(*device, 0, Vector4{color[0], color[1], color[2], 1.0f});
    set_pixel_vector(*device, 1, rain_light(material, materials_loaded_));
    set_pixel_vector(*device, 2, material.rows[0]);
    set_pixel_vector(*device, 3, material.rows[1]);
    // Identity, because the meshes hold world positions already.
    Matrix4 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (VertexData* c = vertex->constant(kVarWorldViewProjection))
        c->set_matrix(world, kMatrixViewProjection);
    textures[pass].bind_default(shader_sampler_stages(*pixel, kVarDiffuseMap), core->texture_bind_context());

    // The ripples are drawn as rings around the part of their picture that shows.
    if (pass == kRipples) update_ripple_frame(map);
    const float min_power = scene_settings().rain.rainmap_min_power;
    for (RainCellSlot& slot : map.cells) {
        const uint32_t drawn = RainCellSlot::kInUse | RainCellSlot::kVisible;
        if ((slot.flags & drawn) != drawn) continue;
        const float w = slot.weight;
        // Both layers thin out with distance, the drops faster: with a minimum power of 1, a
        // weight of 0.5 leaves 0.25 of the drops and 0.75 of the ripples. A ripple value of zero
        // or less makes draw_rain_slot skip the cell.
        const float falloff = pass == kDrops ? (min_power - w) * (min_power - w) : min_power - w * w;
        // Rings cost eight times a quad's triangles: only the cells nearest
        // the camera, whose ripples are large on the screen, draw them.
        const bool rings = pass == kRipples && w < kRingCellWeight;
        draw_rain_slot(map, slot, h.intensity * falloff, rings ? &ripple_frame_ : nullptr);
    }
}

// Matches slots to requests in two rounds. Slots already holding a wanted cell are claimed first;
// only then do the other requests take free slots. In a single round a new cell could take the
// slot, and the mesh, of a cell requested further down the list.
void reconcile_rain_slots(RainMapData& map, int32_t field_x, int32_t field_z) {
    // One slot for each cell of the field, 7 x 7 = 49 for three cells each way, so requests
    // collected with the same settings always fit.
    const size_t slots =
        static_cast<size_t>(2 * std::max(field_x, 0) + 1) * static_cast<size_t>(2 * std::max(field_z, 0) + 1);
    if (map.cells.size() != slots) map.cells.resize(slots);
    // Only the claim is cleared. A slot left unclaimed keeps its cell and mesh, ready if the
    // camera returns before another cell needs the slot.
    for (RainCellSlot& slot : map.cells) slot.flags &= ~RainCellSlot::kInUse;

    const auto take = [](RainCellSlot& slot, const RainCellRequest& request) {
        slot.weight = request.weight;
        slot.flags |= RainCellSlot::kInUse;
        slot.flags =
            request.visible ? slot.flags | RainCellSlot::kVisible : slot.flags & ~RainCellSlot::kVisible;
    };
    DynamicArray<RainCellRequest>& requests = map.requests;
    int32_t left = 0;
    for (int32_t i = 0; i < requests.count(); ++i) {
        const RainCellRequest request = requests[i];
        auto held = std::find_if(map.cells.begin(), map.cells.end(), [&request](const RainCellSlot& slot) {
            return slot.col == request.col && slot.row == request.row;
        });
        if (held != map.cells.end()) {
            take(*held, request);
        } else {
            // Packs the unmatched requests at the front of the same list. left never passes i, so
            // no request still to be read is overwritten.
            requests[left++] = request;
        }
    }
    for (int32_t i = 0; i < left; ++i) {
        auto free_slot = std::find_if(map.cells.begin(), map.cells.end(), [](const RainCellSlot& slot) {
            return (slot.flags & RainCellSlot::kInUse) == 0;
        });
        if (free_slot == map.cells.end()) break;
        // Both meshes belong to the old cell. Zeroing the flags also lifts kNoMesh, so the new
        // cell gets its own attempt at a mesh.
        free_slot->mesh.reset();
        free_slot->ripple_mesh.reset();
        free_slot->col = requests[i].col;
        free_slot->row = requests[i].row;
        free_slot->flags = 0;
        take(*free_slot, requests[i]);
    }
    empty_requests(requests);
}

// Turns each hit sample of the cell into one randomly placed quad. The samples are scanned twice,
// first to size the stream and then to fill it, and the slot gets the mesh only after the upload
// succeeds.
bool build_rain_mesh(RainMapData& map, RainCellSlot& slot) {
    const RainGrid& grid = map.grid;
    const RainHeader& h = map.header;
    const int32_t r = grid.samples_per_unit;
    if (r <= 0 || slot.col < 0 || slot.col >= grid.cells_x || slot.row < 0 || slot.row >= grid.cells_z)
        return false;
    const int32_t cell = slot.row * grid.cells_x + slot.col;
    if (!cell_in_arrays(grid, cell) || grid.first_block[cell] < 0) return false;

    int32_t quads = 0;
    for (int32_t l = 0; l < kSubcellsPerSide; ++l) {
        for (int32_t k = 0; k < kSubcellsPerSide; ++k) {
            const int32_t start = subcell_block_start(grid, cell, k, l);
            if (start < 0) continue;
            for (int32_t i = 0; i < r * r; ++i) quads += grid.heights[start + i] > RainGrid::kMissHeight;
        }
    }
    // The cell's count bounds the mesh, whatever the blocks hold.
    quads = std::min({quads, grid.sample_count[cell], kMaxQuads});
    if (quads == 0) return false;
    std::unique_ptr<X4MeshStream> stream = create_mesh_stream(quads * 4, kMeshFormat);
    if (!stream || stream->vertex_count() != quads * 4) return false;

    // The corners of a quad standing on its point, one unit wide and high. All four vertices carry
    // the same position, and these offsets, stored as the first texture coordinate, are what tells
    // them apart.
    static const Vector2 kCorners[4] = {{-0.5f, 1.0f}, {-0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}};
    const float inverse_r = 1.0f / static_cast<float>(r);
    const float columns = h.atlas_columns != 0 ? static_cast<float>(h.atlas_columns) : 1.0f;
    const int32_t frames = std::max(h.frames_used, 1);
    int32_t quad = 0;
    for (int32_t l = 0; l < kSubcellsPerSide && quad < quads; ++l) {
        for (int32_t k = 0; k < kSubcellsPerSide && quad < quads; ++k) {
            const int32_t start = subcell_block_start(grid, cell, k, l);
            if (start < 0) continue;
            for (int32_t d = 0; d < r && quad < quads; ++d) {
                for (int32_t m = 0; m < r && quad < quads; ++m) {
                    const int16_t stored = grid.heights[start + d * r + m];
                    if (stored <= RainGrid::kMissHeight) continue;
                    const float r1 = static_cast<float>(random_unit());
                    const float r2 = static_cast<float>(random_unit());
                    const float r3 = static_cast<float>(random_unit());
                    const float r4 = static_cast<float>(random_unit());
                    const int32_t e = random_int15();
                    // The random part moves the point within one sample spacing around its place:
                    // at R = 4, sample m = 1 with r1 = 0.5 lands 0.25 into the sub-cell. Heights
                    // are in 1/32 unit, so a stored 80 is 2.5.
                    const Vector3 position = {
                        grid.origin.x + kCellSize * slot.col + k + (m - 0.5f + r1) * inverse_r,
                        static_cast<float>(stored) / 32.0f,
                        grid.origin.z + kCellSize * slot.row + l + (d - 0.5f + r2) * inverse_r};
                    const float size = h.splash_size_min + r3 * (h.splash_size_max - h.splash_size_min);
                    // The quad's cycle length, longer for larger splashes: the default sizes of
                    // 0.2 to 0.5 give 26 to 41.
                    const float c = static_cast<float>(h.splash_phase_scale) * size +
                                    static_cast<float>(h.splash_phase_base);
                    // Picks one of the used frames, which may be fewer than the columns. With 3
                    // frames in 4 columns, e = 7 gives frame 1, spanning u from 0.25 to 0.5.
                    const int32_t f = e % frames;
                    const float u0 = static_cast<float>(f) / columns;
                    const float u1 = static_cast<float>(f + 1) / columns;
                    // Follows the corner order: the first two corners are the left side, the last
                    // two the right.
                    const float us[4] = {u0, u0, u1, u1};
                    for (int32_t v = 0; v < 4; ++v) {
                        const int32_t vertex = quad * 4 + v;
                        stream->set_position(vertex, position);
                        // Not a surface normal: x holds a random fraction of the cycle, so that
                        // the quads don't all run in step.
                        stream->set_normal(vertex, Vector3{r4 * c, 1.0f, 0.0f});
                        stream->set_uv0(vertex, kCorners[v]);
                        stream->set_uv1(vertex, Vector2{us[v], c});
                    }
                    ++quad;
                }
            }
        }
    }
    // Mixes the quads because a cell drawn at reduced intensity uses only the front of the mesh.
    // In scan order that would leave the rows with high z dry instead of thinning the whole cell
    // evenly.
    for (int32_t t = 0; t < quads; ++t) {
        const int32_t a = random_int15() % quads;
        const int32_t b = random_int15() % quads;
        if (a != b) swap_quads(*stream, a, b);
    }
    platform::GfxDevice* device = current_gfx_device();
    if (!device || !stream->allocate_gpu(*device, 0)) return false;
    slot.mesh = std::move(stream);
    return true;
}

// Gives each quad of the slot's mesh a ring of 16 vertices, an outer and an inner octagon, so the
// empty middle and corners of the picture aren't drawn. Ring q stands for quad q, which carries
// the mixed order over. The quad mesh must exist first.
bool build_ripple_mesh(RainCellSlot& slot, const RippleFrame& frame) {
    if (!slot.mesh) return false;
    const int32_t rings = std::min(slot.mesh->vertex_count() / 4, RainMapData::kMaxRings);
    if (rings < 1) return false;
    std::unique_ptr<X4MeshStream> stream =
        create_mesh_stream(rings * RainMapData::kRingVertices, kMeshFormat);
    if (!stream || stream->vertex_count() != rings * RainMapData::kRingVertices) return false;
    // The octagons' corners (x across, y from 0 to 1 as the quads' corners),
    // between their sides at every eighth of a turn; an outer octagon past the
    // square is the whole square.
    Vector2 corners[RainMapData::kRingVertices];
    // The frame measures from centre to side; a regular octagon's corners lie farther out by 1 /
    // cos 22.5 degrees, about 1.082.
    const float to_corner = 1.0f / std::cos(kPi / 8.0f);
    for (int32_t k = 0; k < kRingSides; ++k) {
        const float angle = kPi / 8.0f + static_cast<float>(k) * kPi / 4.0f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // With outer at 0.4, corner 0 is at x = 0.4, y = 0.666. Past 0.5 the eight corners fall in
        // pairs on the square's four, which flattens some triangles but keeps the count the index
        // buffer expects.
        corners[k] = frame.outer <= 0.5f
                         ? Vector2{frame.outer * to_corner * c, 0.5f + frame.outer * to_corner * s}
                         : Vector2{c > 0.0f ? 0.5f : -0.5f, s > 0.0f ? 1.0f : 0.0f};
        // Uses the outer corners' angles, so corner k of one octagon faces corner k of the other.
        // A hole of 0 puts all eight at the centre and the ring covers the full shape.
        corners[kRingSides + k] = Vector2{frame.hole * to_corner * c, 0.5f + frame.hole * to_corner * s};
    }
    for (int32_t q = 0; q < rings; ++q) {
        Vector3 position;
        Vector3 normal;
        Vector2 second;
        // The quad's first vertex is enough: position, normal and cycle are the same in all four.
        slot.mesh->get_position(q * 4, position);
        slot.mesh->get_normal(q * 4, normal);
        slot.mesh->get_uv1(q * 4, second);
        for (int32_t v = 0; v < RainMapData::kRingVertices; ++v) {
            const int32_t vertex = q * RainMapData::kRingVertices + v;
            stream->set_position(vertex, position);
            stream->set_normal(vertex, normal);
            stream->set_uv0(vertex, corners[v]);
            stream->set_uv1(vertex, second);
        }
    }
    platform::GfxDevice* device = current_gfx_device();
    if (!device || !stream->allocate_gpu(*device, 0)) return false;
    slot.ripple_mesh = std::move(stream);
    return true;
}

// Draws the front part of the slot's mesh in proportion to the intensity, as rings when a frame is
// passed and as quads otherwise, building what is needed first. False means nothing was drawn.
bool draw_rain_slot(RainMapData& map, RainCellSlot& slot, float intensity, const RippleFrame* ripples) {
    // The negated test turns away a NaN as well as zero and negative values.
    if (!(intensity > 0.0f) || (slot.flags & RainCellSlot::kNoMesh)) return false;
    platform::GfxDevice* device = current_gfx_device();
    RenderCore* core = RenderCore::instance();
    if (!device || !core) {
        slot.flags |= RainCellSlot::kNoMesh;
        return false;
    }
    if (!slot.mesh && !build_rain_mesh(map, slot)) {
        // The flag stays until the slot takes another cell, so a cell without samples isn't
        // scanned again on each frame.
        slot.flags |= RainCellSlot::kNoMesh;
        return false;
    }
    const int32_t all = slot.mesh->vertex_count() / 4;
    // A quarter intensity on 1000 quads draws 250; above 1 the whole mesh is drawn, without
    // repeats. The limit is applied in double before the cast, so a large intensity can't overflow
    // it.
    int32_t quads = static_cast<int32_t>(
        std::min(static_cast<double>(all), std::floor(static_cast<double>(all) * intensity)));
    if (ripples) {
        if (!slot.ripple_mesh && !build_ripple_mesh(slot, *ripples)) return false;
        // The ring mesh may hold fewer rings than the cell has quads, as it ends at kMaxRings.
        quads = std::min(quads, slot.ripple_mesh->vertex_count() / RainMapData::kRingVertices);
    }
    X4MeshStream& mesh = ripples ? *slot.ripple_mesh : *slot.mesh;
    GpuBuffer& indices = ripples ? map.ring_index_buffer : map.index_buffer;
    if (quads < 1 || !indices.held()) return false;
    RenderStateCache& cache = core->state_cache();
    if (!cache.set_vertex_stream(mesh.vertex_buffer) || !cache.set_indices(indices)) return false;
    // Comes after the stream and indices are set, and directly before the draw call that relies on
    // them.
    core->apply_shaders_and_commit(false);
    const int32_t vertices = ripples ? RainMapData::kRingVertices : 4;
    const int32_t triangles = ripples ? RainMapData::kRingTriangles : 2;
    // Starting at index 0 is what selects the front of the mesh. 250 quads take 1000 vertices and
    // 500 triangles; 250 rings take 4000 of each.
    return platform::succeeded(device->draw_indexed_primitive(platform::kPrimitiveTriangleList, 0, 0,
                                                              static_cast<uint32_t>(quads * vertices), 0,
                                                              static_cast<uint32_t>(quads * triangles)));
}
