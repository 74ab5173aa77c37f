#pragma once

#include <string>
#include <vector>

#include "core/render/frame/render_sky_hook.h"

// A sky dome that notes each call the render core or the save core makes of
// it ("sky initialize", "sky allocate buffers", "sky release buffers",
// "sky release") into the list it is given; `cached` answers buffers_cached
// and `allocates` the buffer allocation.
class RecordingSkyHook : public RenderSkyHook {
public:
    explicit RecordingSkyHook(std::vector<std::string>& calls) : calls_(calls) {}

    bool initialize() override {
        calls_.push_back("sky initialize");
        return true;
    }
    bool allocate_buffers() override {
        calls_.push_back("sky allocate buffers");
        return allocates;
    }
    void release_buffers() override { calls_.push_back("sky release buffers"); }
    void release() override { calls_.push_back("sky release"); }
    bool buffers_cached() const override { return cached; }

    bool cached = false;
    bool allocates = true;

private:
    std::vector<std::string>& calls_;
};
