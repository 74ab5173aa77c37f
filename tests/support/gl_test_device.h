#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_system.h"
#include "platform/gfx/gl_check.h"
#include "platform/gfx/gl_provider.h"
#include "support/gfx_device_fixture.h"

// Each 8-bit channel of two colours within tolerance.
inline ::testing::AssertionResult near_color(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xFF);
        int b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof(text), "0x%08X, expected 0x%08X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A graphics-device test on the OpenGL backend, over a headless context (the
// software rasteriser without a GPU), with GL error checks on. Pixels are read
// back as a screenshot is: through get_render_target_data into a
// system-memory surface.
class GlDeviceTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        checks_before_ = platform::gl_checks_on();
        platform::set_gl_checks(true);
    }
    void TearDown() override { platform::set_gl_checks(checks_before_); }

    // The adapter the headless context describes; a test may change it
    // before make_gl_device.
    platform::AdapterDescription& adapter() {
        make_provider();
        return adapter_;
    }

    // A device on the OpenGL backend; null (with a test failure) when no
    // context can be made.
    platform::GfxRef<platform::GfxDevice> make_gl_device(
        platform::PresentParameters params = windowed_parameters(64, 32),
        uint32_t flags = platform::kCreateHardwareVertexProcessing) {
        if (!make_provider()) return {};
        platform::GfxRef<platform::GfxSystem> system(new platform::GfxSystem({adapter_}, provider_));
        platform::GfxRef<platform::GfxDevice> device;
        EXPECT_EQ(platform::kOk,
                  system->create_device(0, platform::kDeviceTypeHal, nullptr, flags, params, device));
        if (device) {
            EXPECT_STREQ("opengl", system->renderer_name());
        }
        return device;
    }

    // A system-memory copy of a render target (or back buffer), read through
    // get_render_target_data.
    static platform::GfxRef<platform::Surface> read_back(platform::GfxDevice& device,
                                                         platform::Surface& render_target) {
        platform::GfxRef<platform::Surface> copy;
        EXPECT_EQ(platform::kOk, device.create_offscreen_plain_surface(
                                     render_target.width(), render_target.height(), render_target.format(),
                                     platform::kPoolSystemMem, copy));
        if (copy) {
            EXPECT_EQ(platform::kOk, device.get_render_target_data(&render_target, copy.get()));
        }
        return copy;
    }

private:
    bool make_provider() {
        if (provider_) return true;
        std::string error;
        provider_ = platform::make_headless_opengl_provider(adapter_, error);
        if (!provider_) ADD_FAILURE() << "no headless OpenGL context: " << error;
        return provider_ != nullptr;
    }

    platform::AdapterDescription adapter_;
    std::shared_ptr<platform::BackendProvider> provider_;
    bool checks_before_ = false;
};
