#pragma once

#include <cstdint>

#include "core/foundation/x4_resource_manager.h"

// The data object of a sprite record; its pictures come with the sprite code.
class SpriteDataBlock : public X4ResourceData {
public:
    using X4ResourceData::deallocate;

    // Every path but the render core's batch deallocation passes 0.
    void deallocate() override { deallocate(0); }
    virtual bool deallocate(int32_t /*flag*/) { return true; }
};
