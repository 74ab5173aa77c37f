#pragma once

#include <cstdint>

namespace platform {
class GfxDevice;
}

// The vertex-processing kind of a device as the render device numbers it,
// read from the device's creation flags and its shader support, so that
// buffers follow the device they are made on.
constexpr int32_t kSoftwareProcessing = 0;
constexpr int32_t kMixedProcessing = 1;
constexpr int32_t kHardwareProcessing = 2;
constexpr int32_t kHardwareFixedFunctionProcessing = 3;
constexpr int32_t kPureHardwareProcessing = 4;
constexpr int32_t kPureHardwareFixedFunctionProcessing = 5;
int32_t vertex_processing_kind(platform::GfxDevice& device);

// A device without shader model 2 draws with the fixed-function pipeline: its
// streams go up in their substitute formats.
bool is_fixed_function_device(platform::GfxDevice& device);
