#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/foundation/scoped_instance.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/texture_settings.h"
#include "platform/gfx/gfx_device.h"

// A handler whose load makes a small texture on the given device (or fails
// when told to) and counts its loads and frees.
class FakeTextureHandler : public DXTextureHandler {
public:
    FakeTextureHandler(const char* name, platform::GfxDevice* device)
        : DXTextureHandler(name), device_(device) {}

    int32_t kind() const override { return kKindPacked; }
    bool allocate() override {
        ++loads;
        if (fail_load || !device_) return false;
        platform::GfxRef<platform::Texture> texture;
        if (device_->create_texture(4, 4, 1, 0, platform::kFormatA8R8G8B8, platform::kPoolManaged, texture) !=
            platform::kOk) {
            return false;
        }
        set_texture(std::move(texture));
        return true;
    }
    void release_extra() override { ++extra_frees; }
    bool is_movie_playing() override { return movie_playing; }

    int32_t loads = 0;
    int32_t extra_frees = 0;
    bool fail_load = false;

private:
    platform::GfxDevice* device_;
};

// A texture manager installed as the instance for the life of the object,
// with texture caching off; its fake handlers load on the given device.
class InstalledTextureManager {
public:
    explicit InstalledTextureManager(platform::GfxDevice* device)
        : device_(device), caching_(texture_settings().enable_texture_caching) {
        texture_settings().enable_texture_caching = false;
    }
    ~InstalledTextureManager() {
        manager.destroy();
        texture_settings().enable_texture_caching = caching_;
    }
    InstalledTextureManager(const InstalledTextureManager&) = delete;
    InstalledTextureManager& operator=(const InstalledTextureManager&) = delete;

    // Registers a fake handler and returns it.
    FakeTextureHandler& add(const std::string& name) {
        auto handler = std::make_unique<FakeTextureHandler>(name.c_str(), device_);
        FakeTextureHandler* raw = handler.get();
        manager.register_handler(std::move(handler));
        return *raw;
    }
    FakeTextureHandler* find(const std::string& name) {
        return static_cast<FakeTextureHandler*>(
            manager.get_handler(name.c_str(), DXTextureManager::kKindAnyFile, true));
    }

    DXTextureManager manager;

private:
    platform::GfxDevice* device_;
    ScopedInstance<DXTextureManager> installed_{&manager};
    bool caching_;
};

// A render-state cache that keeps what binding wrote, stage by stage.
class RecordingSamplerCache : public SamplerStageCache {
public:
    void set_stage_texture(int32_t stage, platform::BaseTexture* texture) override {
        textures[stage] = texture;
    }
    void set_sampler_state(int32_t stage, platform::SamplerStateType state, uint32_t value) override {
        states[{stage, state}] = value;
    }

    std::map<int32_t, platform::BaseTexture*> textures;
    std::map<std::pair<int32_t, platform::SamplerStateType>, uint32_t> states;
};
