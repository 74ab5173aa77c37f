#pragma once

#include "core/foundation/string_helper.h"

// The console's name lists of the current scene: its models, its particles
// and its non-player randomisation groups.
StringHelper::SceneNames& game_scene_names();
