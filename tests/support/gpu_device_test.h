#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "support/gfx_device_fixture.h"

// A graphics-device test for the renderer's GPU resources: devices with
// shaders or without, and the texts of the recorded calls of one name.
class GpuDeviceTest : public GfxDeviceTest {
protected:
    // A device of an adapter without shaders (and without hardware vertex
    // processing), as the fixed-function fallback runs on.
    platform::GfxRef<platform::GfxDevice> make_fixed_function_device() {
        platform::AdapterDescription& adapter = platform::gfx_environment().adapters().at(0);
        adapter.device_type(platform::kDeviceTypeHal).caps =
            platform::fixed_function_caps(platform::kDeviceTypeHal, 0);
        return make_device(windowed_parameters(64, 32), platform::kCreateSoftwareVertexProcessing);
    }

    std::vector<std::string> calls(const std::string& name) { return recorder().texts(name); }
    size_t count(const std::string& name) { return recorder().count(name); }
};
