#pragma once

#include <cstdint>

#include "core/foundation/x4_resource_manager.h"

// The data object behind a record of the render core's repositories, as they
// drive it: the model, sprite and light data derive from it.
class RenderData : public X4ResourceData {
public:
    using X4ResourceData::deallocate;

    // Every path but the render core's batch deallocation passes 0.
    void deallocate() override { deallocate(0); }
    // The device data released; the batch deallocation passes 1.
    virtual bool deallocate(int32_t /*flag*/) { return true; }
    // The periodic aging of what the data keeps for drawing (a model's meshes).
    virtual void age_render_cache() {}
    // Whether anything outside the repository still points at the data (a
    // light on the lights stack or with device data of its own), so that
    // deleting it now would leave that dangling. Logs each reason as an error.
    virtual bool report_still_in_use() const { return false; }
};
