#include "game/dialog_data_manager.h"

bool DialogDataManager::initialize() {
    return true;
}

void DialogDataManager::release() {}
