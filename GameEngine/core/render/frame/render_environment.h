#pragma once

#include <cstdint>

#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/x4_mesh_stream_formats.h"

// What the render core keeps for the environment's drawing beside the
// dynamic batch, the dome and the rain maps (the last two reached through
// their hooks): a dynamic buffer record and a vertex stream, both empty
// while nothing fills them. Made with the core and released with it.
struct RenderEnvironment {
    static constexpr int32_t kDynamicCapacity = 512;

    GpuBuffer dynamic_buffer;
    int32_t dynamic_capacity = kDynamicCapacity;
    X4MeshStream_X4MS_D stream;
};
