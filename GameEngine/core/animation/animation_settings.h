#pragma once

#include <string>

// Developer names of the animation code; nothing in it consults them.
struct AnimationSettings {
    std::string debug_animation_name = "belgard.mosquito";
    std::string debug_bone_name = "root";
};

// The process-wide record.
AnimationSettings& animation_settings();

void read_animation_debug_settings();
