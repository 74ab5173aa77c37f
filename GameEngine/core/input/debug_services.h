#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/game_object.h"
#include "core/foundation/singleton.h"

class Light;

namespace InputSystem {

// What the developer keys ask of the game root, the video settings and the
// sound device. The application installs the real one; without one every
// switch is a no-op and every query answers "off" or none.
class DebugServices : public EngineSingleton<DebugServices> {
public:
    virtual ~DebugServices() = default;

    // Toggles the bit of the current scene's render flags (the render core's
    // own word without a scene) and mirrors the word to the render core;
    // whether the bit is now set.
    virtual bool toggle_scene_render_flag(uint32_t /*bit*/) { return false; }
    // A bit of the current scene's display flags; nothing without a scene.
    virtual bool get_scene_display_flag(uint32_t /*bit*/) { return false; }
    virtual void set_scene_display_flag(uint32_t /*bit*/, bool /*on*/) {}

    // The current scene's object of that name, the miss logged; 0 for none.
    virtual ObjectHandle find_object(const char* /*name*/) { return ObjectHandle(); }
    // The current scene's light of that name; none when missing.
    virtual Light* find_light(const char* /*name*/) { return nullptr; }

    virtual bool debug_pause() { return false; }
    virtual void set_debug_pause(bool /*on*/) {}

    // 0..3: Clear, Clouds, Rain, Fog / Morning, Day, Evening, Night.
    virtual void set_sky_weather(int32_t /*weather*/) {}
    virtual void set_sky_light_mode(int32_t /*mode*/) {}

    virtual bool rain_visible() { return false; }
    virtual void set_rain_visible(bool /*visible*/) {}

    // The script's "isGameMode" answers true afterwards.
    virtual void clear_editor_mode() {}

    // The world clock's speed step (speed 2^step).
    virtual int32_t time_speed_step() { return 0; }
    virtual void set_time_speed_step(int32_t /*step*/) {}

    // The current display mode's index in the device list, -1 when unknown;
    // setting logs and refuses an invalid index.
    virtual int32_t resolution_index() { return -1; }
    virtual bool set_resolution_index(int32_t /*index*/) { return false; }
    virtual int32_t resolution_count() { return 0; }
    // The current display mode's size.
    virtual void resolution(int32_t& width, int32_t& height) { width = height = 0; }
    // The window and the device follow the current display mode.
    virtual void apply_video_mode() {}

    // The clipboard's text in the engine's 8-bit code page; false for none.
    virtual bool clipboard_text(std::string& /*text*/) { return false; }

    // Flips the sound device's debug overlay on or off (shown or hidden).
    virtual void toggle_sound_overlay() {}
};

}  // namespace InputSystem
