#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_system.h"

// A test with a fresh graphics environment (default adapter, no injections,
// an empty call recorder), reset again afterwards, and helpers to make the
// in-memory graphics system and devices.
class GfxDeviceTest : public ::testing::Test {
protected:
    static platform::PresentParameters windowed_parameters(uint32_t width, uint32_t height,
                                                           bool depth = true) {
        platform::PresentParameters params;
        params.back_buffer_width = width;
        params.back_buffer_height = height;
        params.back_buffer_format = platform::kFormatX8R8G8B8;
        params.back_buffer_count = 1;
        params.swap_effect = platform::kSwapEffectCopy;
        params.windowed = true;
        params.enable_auto_depth_stencil = depth;
        params.auto_depth_stencil_format = platform::kFormatD24S8;
        return params;
    }

    static platform::PresentParameters full_screen_parameters(uint32_t width, uint32_t height) {
        platform::PresentParameters params = windowed_parameters(width, height);
        params.swap_effect = platform::kSwapEffectDiscard;
        params.back_buffer_count = 2;
        params.windowed = false;
        return params;
    }

    // A graphics system over the environment's adapters.
    platform::GfxRef<platform::GfxSystem> make_system() {
        platform::GfxRef<platform::GfxSystem> system = platform::create_gfx_system(platform::kSdkVersion);
        EXPECT_TRUE(system);
        return system;
    }

    // A HAL device with hardware vertex processing on adapter 0; null (with
    // a test failure) when it cannot be made.
    platform::GfxRef<platform::GfxDevice> make_device(
        platform::PresentParameters params = windowed_parameters(64, 32),
        uint32_t flags = platform::kCreateHardwareVertexProcessing) {
        platform::GfxRef<platform::GfxSystem> system = make_system();
        platform::GfxRef<platform::GfxDevice> device;
        if (system) {
            EXPECT_EQ(platform::kOk,
                      system->create_device(0, platform::kDeviceTypeHal, nullptr, flags, params, device));
        }
        return device;
    }

    platform::CallRecorder& recorder() { return platform::gfx_environment().recorder(); }

private:
    platform::ScopedGfxEnvironment environment_;
};
