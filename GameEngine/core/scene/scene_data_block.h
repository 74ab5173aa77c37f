#pragma once

#include "core/foundation/x4_resource_manager.h"

// The data object of a scene data record: the scene's light records, lights,
// objects and visibility data. Nothing of it lives on the device.
class SceneDataBlock : public X4ResourceData {
public:
    void deallocate() final {}
    void deallocate_debug() final {}
    void release_data() final {}
    // The scene data lists, before the block is deleted.
    void release_header() final { release_contents(); }

    virtual void release_contents() {}
};
