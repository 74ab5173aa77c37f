#pragma once

#include "core/foundation/singleton.h"

class LightSet;

// The light-set resources.
class LightSetLibrary : public EngineSingleton<LightSetLibrary> {
public:
    // Data-manager initialisation; true when the light sets are usable.
    bool initialize();
    // Empties the repository.
    void release();
    // The light set of that name, loaded on demand; none when it cannot be had.
    LightSet* request(const char* name);
};
