/*
 * Hands out the current scene and forgets it on release.
 */
#include "app/save_game.h"

Scene* SaveGame::get_current_scene() const { return current_scene_; }

void SaveGame::release_scenes() { current_scene_ = nullptr; }
