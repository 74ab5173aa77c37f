#pragma once

#include "core/foundation/singleton.h"

// The sky resources.
class SkyDataManager : public EngineSingleton<SkyDataManager> {
public:
    // Data-manager initialisation; true when the sky data is usable.
    bool initialize();
    // Empties the repository.
    void release();
};
