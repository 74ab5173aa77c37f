#pragma once

#include <string>

#include "platform/gfx/gfx_environment.h"

// The graphics backend the game asks for: "[video] renderer" of game.ini.

// The choice a value of the key makes: "auto" (also for no value), "opengl"
// or "memory", in any case; another value logs an error and means auto.
platform::GfxRenderer renderer_from_setting(const std::string& value);

// Sets the graphics environment's renderer from the INI file at the path
// before the render device is made; a missing file or key means auto.
void choose_renderer(const std::string& ini_path);

// "game.ini" in the executable's folder, where the game keeps it.
std::string game_ini_beside_executable();
