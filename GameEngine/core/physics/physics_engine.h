#pragma once

#include "core/foundation/singleton.h"

// The physics SDK and its cooking set-up.
class PhysicsEngine : public EngineSingleton<PhysicsEngine> {
public:
    bool initialize();
    void release();
};

// The physics model resources.
class PhysicsModelDataManager {
public:
    // Releases every physics model.
    static void release_all();
};
