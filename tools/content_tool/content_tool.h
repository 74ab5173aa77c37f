#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileResources;
class FilePackageDBData;
class GamePaths;
class Logger;

// The verbs of content-tool, one file each (the command table and the usage
// are in content_tool.cpp). Each prints to standard output and reports a
// failure as false, the reason logged.
namespace content_tool {

// One in-memory adapter whose textures are at most max_size on a side, for
// the graphics system the render device makes when it is constructed.
void set_adapter(uint32_t max_size);

void list(const FilePackageDBData& database);
bool cat(FileResources& resources, const std::vector<std::string>& arguments);
bool text(const std::vector<std::string>& arguments);
bool load_texture(Logger& logger, uint32_t max_size, const char* name);
bool load_model(const char* name, const std::string& write_folder);
bool draw_model_frame(const char* name, float distance, const std::string& scene_name);
bool show_sound(FilePackageDBData& database, const char* channel_folder, const char* name);
bool show_movie(const GamePaths& paths, const char* name);
bool show_dialog(const char* name);
bool show_quest(const char* name);
bool show_screen_actions(const char* scene);

}  // namespace content_tool
