/*
 * Takes the language defaults from the configuration store and later copies them into the working
 * settings, so read_defaults has to run before load for configured values to count; load also has
 * the render device read its user display mode.
 */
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
    // Without a store the members keep their initial values.
    if (!store) return;
    default_language_ = read_text(*store, "game", "default_language", "en", true);
    default_voices_language_ = read_text(*store, "game", "default_voices_language", "", true);
}

void GameSetup::capture_defaults() {}

void GameSetup::load() {
    language_ = default_language_;
    voices_language_ = default_voices_language_;
    if (RenderDevice* device = RenderDevice::instance()) device->video_mode(RenderDevice::kUserMode).read_ini();
}
