#include "app/game_setup.h"

#include "core/foundation/ini_file.h"
#include "core/render/render_device.h"

namespace {

std::string read_text(IniFile& store, const char* category, const char* key, const char* default_text,
                      bool create_locked) {
    std::string text;
    store.get_category(category).get_variable(key, create_locked).get_std_string(text, default_text);
    return text;
}

}  // namespace

void GameSetup::read_defaults() {
    IniFile* store = IniFile::instance();
    if (!store) return;
    default_language_ = read_text(*store, "game", "default_language", "en", true);
    default_voices_language_ = read_text(*store, "game", "default_voices_language", "", true);
}

void GameSetup::capture_defaults() {}

void GameSetup::load() {
    language_ = default_language_;
    voices_language_ = default_voices_language_;
    IniFile* store = IniFile::instance();
    RenderDevice* device = RenderDevice::instance();
    if (!store || !device) return;
    VideoSettings& video = device->video_mode(RenderDevice::kUserMode);
    IniCategory& category = store->get_category("video");
    category.get_variable("windowMode", false).get_bool(video.window_mode, video.window_mode);
    float width = static_cast<float>(video.width);
    float height = static_cast<float>(video.height);
    category.get_variable("res_width", false).get_float(width, width);
    category.get_variable("res_height", false).get_float(height, height);
    if (width >= 1 && height >= 1) {
        video.width = static_cast<int32_t>(width);
        video.height = static_cast<int32_t>(height);
    }
}
