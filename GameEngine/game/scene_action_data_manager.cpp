#include "game/scene_action_data_manager.h"

void SceneActionDataManager::release() {}
