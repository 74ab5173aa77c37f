#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/scoped_instance.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/movie_player.h"
#include "platform/gfx/adapter_description.h"
#include "platform/gfx/gfx_environment.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/resource_content.h"

// A content folder with one package whose texture entries the test adds
// (stored as their plain bytes, as textures are mapped), the in-memory
// graphics layer reset around the test, a log capture and a render device
// with a created device, installed as the engine's.
class TextureHandlerTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        platform::gfx_environment().reset();
        saved_debug_flags_ = debug_flags();
    }

    void TearDown() override {
        installed_.reset();
        device_.reset();
        platform::gfx_environment().reset();
        debug_flags() = saved_debug_flags_;
        ResourceContentTest::TearDown();
    }

    // An entry of the package, its bytes stored as they are.
    void add_texture(const std::string& extension, const std::string& name, const std::string& bytes) {
        add(extension, name, bytes).storage = PackageWriter::Storage::Plain;
    }

    // An adapter whose textures may be at most max_side a side (0: its own limit).
    static platform::AdapterDescription texture_adapter(uint32_t max_side = 0) {
        platform::AdapterDescription adapter = platform::default_adapter_description("Texture Adapter");
        if (max_side > 0) {
            platform::DeviceCaps& caps = adapter.device_type(platform::kDeviceTypeHal).caps;
            caps.max_texture_width = max_side;
            caps.max_texture_height = max_side;
        }
        return adapter;
    }

    // The render device on that one adapter, with its device created.
    RenderDevice& make_device(const platform::AdapterDescription& adapter) {
        platform::gfx_environment().set_adapters({adapter});
        installed_.reset();
        device_ = std::make_unique<RenderDevice>();
        device_->set_create_retry_ms(0);
        installed_.emplace(device_.get());
        EXPECT_TRUE(device_->initialize());
        EXPECT_TRUE(device_->create_device());
        return *device_;
    }
    RenderDevice& make_device(uint32_t max_side = 0) { return make_device(texture_adapter(max_side)); }

    platform::GfxDevice* gfx_device() { return device_ ? device_->device() : nullptr; }
    platform::CallRecorder& recorder() { return platform::gfx_environment().recorder(); }

    // The texts logged since the given count of entries.
    std::vector<std::string> logged_since(size_t first) const {
        std::vector<std::string> texts = log.texts();
        if (first >= texts.size()) return {};
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(first), texts.end());
    }

    LogCapture log;
    MainStore store;

private:
    std::unique_ptr<RenderDevice> device_;
    std::optional<ScopedInstance<RenderDevice>> installed_;
    uint32_t saved_debug_flags_ = 0;
};

// A video player that records what it was asked; a play sets the handler's
// movie mark and size and asks for the dynamic texture, as the real one does.
class RecordingMoviePlayer : public MoviePlayer {
public:
    bool play(const char* name, DXTextureHandler* handler) override {
        played.push_back(name);
        if (!handler) return false;
        handler->movie_playing = true;
        handler->width = clip_width;
        handler->height = clip_height;
        if (!handler->texture()) handler->create_dynamic_texture(clip_width, clip_height);
        loaded = true;
        return true;
    }
    void stop() override {
        ++stops;
        loaded = false;
    }
    bool clip_loaded() const override { return loaded; }

    std::vector<std::string> played;
    int32_t stops = 0;
    bool loaded = false;
    int32_t clip_width = 64;
    int32_t clip_height = 32;
};
