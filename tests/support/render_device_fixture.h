#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/temp_folder.h"

// A test with the in-memory graphics layer reset around it, a log capture, a
// main configuration store, and a render device made from the adapters the
// test describes. Only test programs that link the render library use it.
class RenderDeviceTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::gfx_environment().reset();
    }

    void TearDown() override {
        installed_.reset();
        device_.reset();
        platform::gfx_environment().reset();
        TempFolderTest::TearDown();
    }

    // An adapter of the given description with a shader model 3 HAL device.
    static platform::AdapterDescription adapter(const std::string& description) {
        return platform::default_adapter_description(description);
    }

    // The same with a HAL device that has no shaders.
    static platform::AdapterDescription fixed_function_adapter(const std::string& description) {
        platform::AdapterDescription result = platform::default_adapter_description(description);
        result.device_type(platform::kDeviceTypeHal).caps =
            platform::fixed_function_caps(platform::kDeviceTypeHal, 0);
        return result;
    }

    // Makes the graphics system of these adapters and the render device on it,
    // installed as the engine's.
    RenderDevice& make_device(std::vector<platform::AdapterDescription> adapters) {
        platform::gfx_environment().set_adapters(std::move(adapters));
        installed_.reset();
        device_ = std::make_unique<RenderDevice>();
        device_->set_create_retry_ms(0);
        installed_.emplace(device_.get());
        return *device_;
    }
    RenderDevice& make_device() { return make_device({adapter("Test Adapter")}); }

    // Made and through start-up: adapter chosen and resolutions listed.
    RenderDevice& make_initialized_device(std::vector<platform::AdapterDescription> adapters) {
        RenderDevice& made = make_device(std::move(adapters));
        EXPECT_TRUE(made.initialize());
        return made;
    }
    RenderDevice& make_initialized_device() { return make_initialized_device({adapter("Test Adapter")}); }

    RenderDevice& device() { return *device_; }
    platform::CallRecorder& recorder() { return platform::gfx_environment().recorder(); }

    LogCapture log;
    MainStore store;

private:
    std::unique_ptr<RenderDevice> device_;
    std::optional<ScopedInstance<RenderDevice>> installed_;
};
