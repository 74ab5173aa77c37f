#pragma once

#include <cstdint>

#include "core/foundation/x4_resource_manager.h"

// The data object of a model record. Its kinds (meshes, sprite items, grids)
// come with the model code; the render core's repository drives only these.
class X4Model : public X4ResourceData {
public:
    using X4ResourceData::deallocate;

    // Every path but the render core's batch deallocation passes 0.
    void deallocate() override { deallocate(0); }
    // The meshes off the device; the batch deallocation passes 1.
    virtual bool deallocate(int32_t /*flag*/) { return true; }
    // The periodic aging of the model's mesh cache.
    virtual void age_render_cache() {}
};
