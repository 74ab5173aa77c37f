#pragma once

#include <string>

// The texture manager's start-up settings.
struct TextureSettings {
    std::string debug_texture_name;
    // Textures load on first draw and age out of video memory.
    bool enable_texture_caching = false;
    // Seconds a referenced texture may stay undrawn before it is freed.
    float texture_render_cache_time = 30.0f;
};

// The process-wide record.
TextureSettings& texture_settings();

void read_texture_settings();
