#pragma once

#include "core/foundation/singleton.h"

// The light-set resources.
class LightSetLibrary : public EngineSingleton<LightSetLibrary> {
public:
    // Data-manager initialisation; true when the light sets are usable.
    bool initialize();
    // Empties the repository.
    void release();
};
