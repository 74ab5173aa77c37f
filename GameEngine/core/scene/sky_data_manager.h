#pragma once

#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"

class MemoryStream;

// A scene's sky settings record ("sky data", ".sky"), named after its scene.
// Its values are read with the sky code; until then a present file loads.
class X4SkyData : public X4ResourceItem {
public:
    explicit X4SkyData(const char* name);

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The sky resources, sorted by name.
class SkyDataManager : public EngineSingleton<SkyDataManager>, public X4ResourceManager<X4SkyData, 17, 17> {
public:
    // Data-manager initialisation; true when the sky data is usable.
    bool initialize();
    // Empties the repository.
    void release();
};
