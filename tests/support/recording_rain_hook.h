#pragma once

#include <string>
#include <vector>

#include "core/render/frame/render_rain_hook.h"

// Rain maps that note each call the render core or the save core makes of
// them ("rain initialize", "rain allocate", "rain release maps",
// "rain release") into the list they are given; `allocates` answers the
// allocation.
class RecordingRainHook : public RenderRainHook {
public:
    explicit RecordingRainHook(std::vector<std::string>& calls) : calls_(calls) {}

    bool initialize() override {
        calls_.push_back("rain initialize");
        return true;
    }
    bool allocate_rain_maps() override {
        calls_.push_back("rain allocate");
        return allocates;
    }
    void release_rain_maps() override { calls_.push_back("rain release maps"); }
    void release() override { calls_.push_back("rain release"); }

    bool allocates = true;

private:
    std::vector<std::string>& calls_;
};
