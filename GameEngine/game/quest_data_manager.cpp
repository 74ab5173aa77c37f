#include "game/quest_data_manager.h"

bool QuestDataManager::initialize() {
    return true;
}

void QuestDataManager::release() {}
