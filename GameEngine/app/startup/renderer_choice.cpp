/*
 * Turns one INI value into the graphics environment's renderer: the file is read, the value parsed
 * and the result set, with auto as the fallback.
 */
#include "app/startup/renderer_choice.h"

#include <memory>

#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/win_file_stream.h"
#include "platform/system/environment.h"

platform::GfxRenderer renderer_from_setting(const std::string& value) {
    platform::GfxRenderer renderer = platform::GfxRenderer::kAuto;
    // An empty value returns before the parser is asked, so a missing key gives auto without the
    // error below.
    if (value.empty() || platform::parse_gfx_renderer(value, renderer)) return renderer;
    log_error("Unknown [video] renderer [%s]: use auto, opengl or memory; auto is used", value.c_str());
    return platform::GfxRenderer::kAuto;
}

void choose_renderer(const std::string& ini_path) {
    // Read apart from the game's settings store, which is filled only later,
    // after the render device exists.
    std::string value;
    if (std::unique_ptr<WinFileStream> stream = WinFileStream::open_read(ini_path.c_str())) {
        IniFile settings;
        settings.parse(*stream, false);
        settings.get_category("video").get_variable("renderer", false).get_std_string(value, "");
    }
    platform::gfx_environment().set_renderer(renderer_from_setting(value));
}

std::string game_ini_beside_executable() {
    const std::string executable = platform::executable_path();
    // The cut keeps the slash: "/games/one/run" gives "/games/one/game.ini". Without a slash the
    // bare name is left, relative to the working directory.
    const size_t slash = executable.find_last_of('/');
    return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + "game.ini";
}
