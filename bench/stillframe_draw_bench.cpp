// A still-frame draw pass of 300 textured items over 10 orders on the
// in-memory device (layer loop, entries, batching, the batch's vertices and
// draws), beside handing the same 300 quads, already sorted, to the dynamic
// batch directly, the two in turns. The pass should stay within three times
// the direct draw ("ratio" at most 3).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_ratio.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_core.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/still_frame_data.h"
#include "memory_video_device.h"

namespace {

constexpr int32_t kItems = 300;
constexpr int32_t kOrders = 10;

// A render core on the in-memory device and 300 items showing the white
// texture, spread over the screen and over 10 orders.
struct World {
    World() {
        TimeSystem::set_instance(&clocks);
        ready = start_memory_video_device(device, 1024, 768);
        core = std::make_unique<RenderCore>();
        RenderCore::set_instance(core.get());
        core->texture_manager().create_procedural_textures();
        core->init_device_objects();
        ready = ready && core->declarations().create_declarations(device.device()) &&
                device.device()->begin_scene() == platform::kOk;
        for (int32_t i = 0; ready && i < kItems; ++i) {
            StillFrameScriptDataItem* item = frames.create("$auto");
            item->x = static_cast<float>((i * 37) % 960);
            item->y = static_cast<float>((i * 53) % 700);
            item->order = i % kOrders;
            item->image.set_texture(*item, "ProcWhiteMap");
            DXTextureHandler* handler = item->image.slot.current_handler();
            ready = handler && (handler->texture() || handler->allocate());
        }
    }
    ~World() {
        frames.clear();
        RenderCore::set_instance(nullptr);
        core.reset();
        RenderDevice::set_instance(nullptr);
        TimeSystem::set_instance(nullptr);
    }

    TimeSystem clocks;
    RenderDevice device;
    std::unique_ptr<RenderCore> core;
    StillFrameData frames;
    bool ready = false;
};

// The same 300 quads as the pass draws, sorted by order, as draw entries.
StillFrameBatch sorted_entries(World& world) {
    StillFrameBatch sorted;
    for (int32_t i = 0; i < world.frames.count(); ++i) {
        StillFrameScriptDataItem& item = *world.frames.item(i);
        StillFrameDrawEntry entry;
        entry.x = item.x;
        entry.y = item.y;
        entry.width = item.width;
        entry.height = item.height;
        entry.order = item.order;
        entry.state.first = &item.image.slot.texture;
        entry.state.second = &item.mask.slot.texture;
        entry.state.first_flags = item.image.slot.kind;
        sorted.push_back(entry);
    }
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const StillFrameDrawEntry& a, const StillFrameDrawEntry& b) { return a.order < b.order; });
    return sorted;
}

// The pass and the direct draw over one world in turns (PairedTimer), a batch
// of each at a time: "ratio" is the pass's wall time over the direct draw's,
// "cpu_ratio" the same in CPU time.
void BM_StillFrameDrawPassAgainstSortedQuads(benchmark::State& state) {
    World world;
    if (!world.ready) {
        state.SkipWithError("no device");
        return;
    }
    const StillFrameBatch sorted = sorted_entries(world);
    StillFrameBatch batch;
    constexpr int64_t kPassesPerBatch = 20;
    PairedTimer timer;
    for (auto _ : state) {
        timer.turn(
            kPassesPerBatch,
            [&] {
                for (int64_t i = 0; i < kPassesPerBatch; ++i) world.frames.render(0);
                return true;
            },
            kPassesPerBatch,
            [&] {
                for (int64_t i = 0; i < kPassesPerBatch; ++i) {
                    batch = sorted;
                    world.core->dynamic_batch().draw_still_frame_batch(batch);
                }
                return true;
            });
    }
    timer.report(state);
    state.SetItemsProcessed(timer.engine().calls * kItems);
}
BENCHMARK(BM_StillFrameDrawPassAgainstSortedQuads)->Apply(turns_for_seconds<3>);

}  // namespace
