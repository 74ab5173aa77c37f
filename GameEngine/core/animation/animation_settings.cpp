/*
 * Keeps one process-wide settings record, built on first use, and puts back the struct's defaults
 * before reading both names from the "debug" section.
 */
#include "core/animation/animation_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

AnimationSettings& animation_settings() {
    static ListedRecord<AnimationSettings> settings;
    return settings.get();
}

void read_animation_debug_settings() {
    AnimationSettings& s = animation_settings() = AnimationSettings();
    read_setting("debug", "debug_animation_name", s.debug_animation_name);
    read_setting("debug", "debug_bone_name", s.debug_bone_name);
}
