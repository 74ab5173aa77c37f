/*
 * Resets the shared texture settings to their defaults, then overwrites them from the debug and
 * render settings sections.
 */
#include "core/render/resources/texture_settings.h"

#include "core/foundation/ini_settings.h"
#include "core/foundation/singleton.h"

TextureSettings& texture_settings() {
    static ListedRecord<TextureSettings> settings;
    return settings.get();
}

void read_texture_settings() {
    // Resetting the record first keeps values from an earlier read from lingering.
    TextureSettings& s = texture_settings() = TextureSettings();
    read_setting("debug", "debug_texture_name", s.debug_texture_name);
    read_setting("render", "enable_texture_caching", s.enable_texture_caching);
    read_setting("render", "texture_render_cache_time", s.texture_render_cache_time, 0.0f, kMaxSettingPeriod);
}
