/*
 * Lets debug input read and change the running game by passing requests to the root, the current
 * scene, the clock, the render device and the sound device. These apart from the root are fetched
 * at call time and may be absent: readers then return a neutral value such as false, 0 or -1,
 * while setters do nothing or log an error. Scene render flags also live in the render core, and
 * toggling keeps both copies in step.
 */
#include "app/services/game_debug_services.h"

#include "app/save/game_script.h"
#include "app/startup/game_core.h"
#include "app/window/main_window.h"
#include "app/world/current_scene.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/input/debug_services.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_overlay.h"
#include "core/scene/light.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/sound/sound_device.h"

namespace {

class GameDebugServices : public InputSystem::DebugServices {
public:
    // Flips the bit in the scene's flags, or in the render core's debug flags when no scene is
    // loaded, and returns the bit's new state. With flags 0x5 and bit 0x4 the word becomes 0x1 and
    // the result is false.
    bool toggle_scene_render_flag(uint32_t bit) override {
        RenderCore* render_core = RenderCore::instance();
        uint32_t* word = nullptr;
        if (Scene* scene = current_scene())
            word = &scene->scene_flags;
        else if (render_core)
            word = &render_core->debug_state().scene_render_flags;
        // With neither a scene nor a render core there is no word to flip, and the result reads
        // the same as a bit now off.
        if (!word) return false;
        *word ^= bit;
        // The whole word is copied, not just the bit, so the render core ends up equal to the
        // scene. When the word is already the render core's own, this assigns it to itself.
        if (render_core) render_core->debug_state().scene_render_flags = *word;
        // 2D items a debug display made under the old flags go with them.
        if (RenderOverlay* overlay = RenderOverlay::instance()) overlay->delete_debug_items();
        return (*word & bit) != 0;
    }
    bool get_scene_display_flag(uint32_t bit) override {
        Scene* scene = current_scene();
        return scene && (scene->display_flags & bit) != 0;
    }
    void set_scene_display_flag(uint32_t bit, bool on) override {
        if (Scene* scene = current_scene())
            scene->display_flags = on ? scene->display_flags | bit : scene->display_flags & ~bit;
    }

    ObjectHandle find_object(const char* name) override { return game_core().find_object(name, true); }
    Light* find_light(const char* name) override {
        // The handle is resolved first, then the cast turns an object that is not a Light into
        // null.
        return dynamic_cast<Light*>(object_from_handle(game_core().find_light(name, true)));
    }

    bool debug_pause() override { return game_core().has_state_flag(GameCore::kDebugPause); }
    void set_debug_pause(bool on) override { game_core().set_debug_pause(on); }

    void set_sky_weather(int32_t weather) override { game_core().set_sky_weather(weather); }
    void set_sky_light_mode(int32_t mode) override { game_core().set_sky_light_mode(mode); }

    // True needs a scene, a rain state in it and its shown flag, tested in that order so no null
    // is followed.
    bool rain_visible() override {
        Scene* scene = current_scene();
        return scene && scene->rain && (scene->rain->flags & RainState::kShown) != 0;
    }
    void set_rain_visible(bool visible) override {
        if (Scene* scene = current_scene())
            scene->show_rain(visible);
        else
            log_error("Can't change rain visibility: load scene first");
    }

    void clear_editor_mode() override { game_core().editor_mode = false; }

    int32_t time_speed_step() override {
        TimeSystem* clocks = TimeSystem::instance();
        return clocks ? clocks->speed_exponent : 0;
    }
    void set_time_speed_step(int32_t step) override {
        if (TimeSystem* clocks = TimeSystem::instance()) clocks->speed_exponent = step;
    }

    int32_t resolution_index() override {
        RenderDevice* device = RenderDevice::instance();
        // -1 keeps "no device" apart from the valid index 0.
        return device ? device->current_mode().get_resolution_index() : -1;
    }
    bool set_resolution_index(int32_t index) override {
        RenderDevice* device = RenderDevice::instance();
        // The value log_error returns becomes this method's result.
        if (!device) return log_error("Invalid resolution index: Can't set this device resolution");
        return device->current_mode().set_resolution_index(index);
    }
    int32_t resolution_count() override {
        RenderDevice* device = RenderDevice::instance();
        return device ? device->resolutions().count() : 0;
    }
    void resolution(int32_t& width, int32_t& height) override {
        RenderDevice* device = RenderDevice::instance();
        width = device ? device->current_mode().width : 0;
        height = device ? device->current_mode().height : 0;
    }
    void apply_video_mode() override { game_script::recreate_window(); }

    bool clipboard_text(std::string& text) override { return get_clipboard_text(text); }

    void toggle_sound_overlay() override {
        SoundDevice* device = SoundDevice::instance();
        if (!device) return;
        SoundDebugOverlay& overlay = device->debug_overlay;
        // The flag is flipped before the test, so show or hide follows the new state.
        overlay.active = !overlay.active;
        if (overlay.active)
            overlay.show();
        else
            overlay.hide();
    }
};

}  // namespace

InputSystem::DebugServices& game_debug_services() {
    // Built on the first call and shared by later ones.
    static GameDebugServices services;
    return services;
}
