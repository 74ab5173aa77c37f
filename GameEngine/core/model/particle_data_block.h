#pragma once

#include "core/foundation/x4_resource_manager.h"

// The data object of a particle record: the effect's layers. It has nothing
// on the device, so its deallocation only clears the record's flags.
class ParticleDataBlock : public X4ResourceData {
public:
    void deallocate() final {}
    void deallocate_debug() final {}
    void release_data() final {}
    // The layers' texture references and the layer array, before the block is deleted.
    void release_header() final { release_layers(); }

    virtual void release_layers() {}
};
