#include "core/scene/sky_data_manager.h"

#include "core/foundation/resource_families.h"

X4SkyData::X4SkyData(const char* name) : X4ResourceItem(resource_family(kFamilySky).descriptor, name) {}

int32_t X4SkyData::read_header(MemoryStream& /*stream*/) {
    return 0;
}

bool SkyDataManager::initialize() {
    return true;
}

void SkyDataManager::release() {
    release_all();
}
