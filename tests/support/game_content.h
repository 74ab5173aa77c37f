#pragma once

#include <string>
#include <vector>

struct VariableRecord;

// A content folder the game can start from: "data.txt" and one package of
// scripts holding "main.lua" with the given code and the empty variable files
// "globals" and "locale". Returns false with the writer's error when it
// cannot be written.
bool write_game_content(const std::string& folder, const std::string& main_lua, std::string& error);
// The same with the given globals tree.
bool write_game_content(const std::string& folder, const std::string& main_lua, const VariableRecord& globals,
                        std::string& error);

// A resource of the content: the extension its entry is filed under, its name
// and its bytes.
struct ContentResource {
    std::string extension;
    std::string name;
    std::string bytes;
};
// The same with the resources in the package of the scripts.
bool write_game_content(const std::string& folder, const std::string& main_lua, const VariableRecord& globals,
                        const std::vector<ContentResource>& resources, std::string& error);

// The Lua of a game that starts, logs "started" from "game_start" and has
// the window's activation function.
std::string playable_main_lua();

// The texts of a log file's entries, in order, without the time stamp and
// severity in front; the header line is left out.
std::vector<std::string> read_log_texts(const std::string& os_path);

// True when `expected` appears in `texts` in its order, other texts allowed
// in between; otherwise `missing` names the first one not found.
bool contains_in_order(const std::vector<std::string>& texts, const std::vector<std::string>& expected,
                       std::string& missing);
