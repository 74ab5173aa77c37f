// A rain frame over the default field (3, 3: 7 x 7 cells of 400 quads each,
// every mesh built on the warm-up frame) on the in-memory device, against the
// same draws made from a prepared list of streams and quad counts, in turns.
// Targets: the rain frame costs at most 1.5 times the prepared draws, and
// after the warm-up it allocates nothing: the "allocations" counter reports
// the allocations of the timed frames per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_ratio.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/time_system.h"
#include "core/foundation/x4_resource_manager.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/resources/x4_mesh_stream.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"
#include "core/scene/rain_map_data.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "memory_video_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/system/paths.h"
#include "shader_package/shader_package.h"

namespace {

constexpr int32_t kCells = 7;
constexpr int32_t kR = 2;

class BenchCamera : public RenderCameraSource {
public:
    RenderView current_view() override {
        RenderView view;
        view.has_camera = true;
        matrix4x3_init_diagonal(view.pose, 1.0f);
        view.pose.position = Vector3{35.0f, 2.0f, 35.0f};
        return view;
    }
};

// A render core on the in-memory device with a complete shader package, and a
// scene's rain over a 7 x 7 grid whose cells hold every sample.
struct World {
    World() {
        folder = std::filesystem::temp_directory_path() /
                 ("rain_frame_bench_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "shaders.0050", std::ios::binary)
            << shader_package_bytes(complete_shader_package_keys());
        IniFile::set_instance(&store);
        paths.set(GamePaths::kExecutableFolder, platform::to_engine_path(folder.string()).c_str());
        GamePaths::set_instance(&paths);
        TimeSystem::set_instance(&clocks);
        RenderCameraSource::set_instance(&camera);

        ready = start_memory_video_device(device, 640, 640);
        core = std::make_unique<RenderCore>();
        RenderCore::set_instance(core.get());
        core->texture_manager().create_procedural_textures();
        ready = ready && core->init_device_objects() && core->allocate_render_objects();
        ready = ready && device.device()->begin_scene() == platform::kOk;

        maps = std::make_unique<RainMapDataManager>();
        RainMapDataManager::set_instance(maps.get());
        entry = maps->find_or_create("yard");
        auto map = std::make_unique<RainMapData>("yard");
        map->header.samples_per_unit = kR;
        RainGrid& grid = map->grid;
        grid.cells_x = kCells;
        grid.cells_z = kCells;
        grid.samples_per_unit = kR;
        for (int32_t cell = 0; cell < kCells * kCells; ++cell) {
            grid.first_block.append(cell * RainGrid::kSubcells);
            grid.sample_count.append(RainGrid::kSubcells * kR * kR);
            for (int32_t s = 0; s < RainGrid::kSubcells; ++s) {
                grid.subcell_blocks.append(static_cast<uint8_t>(s + 1));
                for (int32_t i = 0; i < kR * kR; ++i) grid.heights.append(static_cast<int16_t>(32));
            }
        }
        const int32_t quads = kR * kR * 100;
        std::vector<uint32_t> indices;
        for (uint32_t v = 0; v < static_cast<uint32_t>(quads) * 4; v += 4)
            indices.insert(indices.end(), {v, v + 1, v + 2, v + 3, v, v + 2});
        ready = ready && map->index_buffer.allocate_index_buffer(quads * 6, *device.device()) &&
                map->index_buffer.fill_indices(indices.data());
        entry->entry.data = std::move(map);
        entry->entry.flags = kResourceHeaderLoaded | kResourceDataLoaded | kResourceAllocated;
        rain = std::make_unique<RainState>(*entry, scene);
    }
    ~World() {
        rain.reset();
        RainMapDataManager::set_instance(nullptr);
        maps.reset();
        RenderCore::set_instance(nullptr);
        core.reset();
        RenderDevice::set_instance(nullptr);
        RenderCameraSource::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
        GamePaths::set_instance(nullptr);
        IniFile::set_instance(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    RainMapData& map() { return *entry->map(); }

    std::filesystem::path folder;
    IniFile store;
    GamePaths paths;
    TimeSystem clocks;
    BenchCamera camera;
    RenderDevice device;
    std::unique_ptr<RenderCore> core;
    std::unique_ptr<RainMapDataManager> maps;
    X4RainMapData* entry = nullptr;
    Scene scene{"yard"};
    std::unique_ptr<RainState> rain;
    bool ready = false;
};

// The draws of a frame, taken from the field once: per visible cell its
// stream and quads.
struct Draw {
    X4MeshStream* stream;
    int32_t quads;
};

std::vector<Draw> prepared_draws(World& world) {
    std::vector<Draw> draws;
    for (RainCellSlot& slot : world.map().cells)
        if (slot.mesh) draws.push_back({slot.mesh.get(), slot.mesh->vertex_count() / 4});
    return draws;
}

// The same device work as a rain frame: per pass its shaders, its transform
// and the seven constant vectors, then per cell its stream, the shared
// indices and its quads.
void draw_prepared(World& world, const std::vector<Draw>& draws) {
    RenderCore& core = *world.core;
    ShaderSet& shaders = *core.shader_set();
    platform::GfxDevice& device = *world.device.device();
    RenderStateCache& cache = core.state_cache();
    // The constants of the two layers from the map's header, as the rain sets them.
    const RainHeader& h = world.map().header;
    const float base = static_cast<float>(h.splash_phase_base);
    const float time = shaders.globals().time;
    const float phases[2][3][4] = {{{base, 1.0f / base, 1.0f / static_cast<float>(h.atlas_columns), 0.0f},
                                    {h.drop_pass[0], h.drop_pass[1], 0.0f, 0.0f},
                                    {static_cast<float>(h.splash_phase_scale) * time, 0.0f, 0.0f, 0.0f}},
                                   {{base, 1.0f / base, h.ripple_pass[2], 0.0f},
                                    {h.ripple_pass[0], h.ripple_pass[1], 0.0f, 0.0f},
                                    {static_cast<float>(h.ripple_pass_int) * time, 0.0f, 0.0f, 0.0f}}};
    const float colors[2][4][4] = {
        {{h.drop_color[0], h.drop_color[1], h.drop_color[2], 1.0f}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{h.ripple_color[0], h.ripple_color[1], h.ripple_color[2], 1.0f},
         {1, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}}};
    const Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (int32_t pass = 0; pass < 2; ++pass) {
        ShaderObject* vertex = shaders.set_vertex_shader(4 + pass);
        shaders.set_pixel_shader(3);
        for (uint32_t k = 0; k < 3; ++k) device.set_vertex_shader_constant_f(40 + k, phases[pass][k], 1);
        for (uint32_t k = 0; k < 4; ++k) device.set_pixel_shader_constant_f(k, colors[pass][k], 1);
        if (VertexData* c = vertex ? vertex->constant(kVarWorldViewProjection) : nullptr)
            c->set_matrix(identity, kMatrixViewProjection);
        for (const Draw& draw : draws) {
            cache.set_vertex_stream(draw.stream->vertex_buffer);
            cache.set_indices(world.map().index_buffer);
            core.apply_shaders_and_commit(false);
            device.draw_indexed_primitive(platform::kPrimitiveTriangleList, 0, 0,
                                          static_cast<uint32_t>(draw.quads * 4), 0,
                                          static_cast<uint32_t>(draw.quads * 2));
        }
    }
}

// The rain frame and the prepared draws in turns (`ratio`, `cpu_ratio`: the
// frame over the draws), twenty of each a turn. Counters: "allocations" per
// rain frame, and "rain_allocations", those beyond the device's own for the
// same draws (the in-memory device records its calls): the rain's target is 0.
void BM_RainFrameAgainstPreparedDraws(benchmark::State& state) {
    World world;
    if (!world.ready) {
        state.SkipWithError("the render core could not be made");
        return;
    }
    world.rain->draw();
    const std::vector<Draw> draws = prepared_draws(world);
    constexpr int64_t kBatch = 20;
    int64_t rain_allocations = 0;
    int64_t draw_allocations = 0;
    PairedTimer timer;
    for (auto _ : state) {
        timer.turn(
            kBatch,
            [&] {
                const int64_t before = allocation_count();
                for (int64_t i = 0; i < kBatch; ++i) world.rain->draw();
                rain_allocations += allocation_count() - before;
                return true;
            },
            kBatch,
            [&] {
                const int64_t before = allocation_count();
                for (int64_t i = 0; i < kBatch; ++i) draw_prepared(world, draws);
                draw_allocations += allocation_count() - before;
                return true;
            });
    }
    timer.report(state);
    const auto per_frame = [](int64_t allocations, int64_t frames) {
        return frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
    };
    const double rain = per_frame(rain_allocations, timer.engine().calls);
    state.counters["allocations"] = rain;
    state.counters["rain_allocations"] = rain - per_frame(draw_allocations, timer.baseline().calls);
}

BENCHMARK(BM_RainFrameAgainstPreparedDraws)->Apply(turns_for_seconds<3>);

}  // namespace
