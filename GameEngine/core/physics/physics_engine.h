#pragma once

#include <cstdint>

#include "core/foundation/singleton.h"
#include "core/physics/physics_model_data.h"

class DataStream;

// The physics SDK and its cooking set-up.
class PhysicsEngine : public EngineSingleton<PhysicsEngine> {
public:
    bool initialize();
    void release();
    // The simulation state of a saved game. Bytes moved or a negative result.
    int32_t save(DataStream& stream);
    int32_t load(DataStream& stream);
};
