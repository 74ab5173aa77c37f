#include "core/scene/sky_data_manager.h"

bool SkyDataManager::initialize() {
    return true;
}

void SkyDataManager::release() {}
