/*
 * Builds a small content folder for tests and reads back what a run left in its log. The shorter
 * write_game_content overloads fill in defaults and forward to the longest one, which does the
 * writing through a PackageWriter. After a run, read_log_texts reduces the log to bare message
 * texts, and contains_in_order checks those against an expected sequence.
 */
#include "support/game_content.h"

#include <fstream>
#include <sstream>

#include "package_writer/package_writer.h"
#include "support/variable_records.h"

bool write_game_content(const std::string& folder, const std::string& main_lua, std::string& error) {
    return write_game_content(folder, main_lua, VariableRecord::array("root"), error);
}

bool write_game_content(const std::string& folder, const std::string& main_lua, const VariableRecord& globals,
                        std::string& error) {
    return write_game_content(folder, main_lua, globals, {}, error);
}

bool write_game_content(const std::string& folder, const std::string& main_lua, const VariableRecord& globals,
                        const std::vector<ContentResource>& resources, std::string& error) {
    PackageWriter writer;
    PackageWriter::Package& scripts = writer.package("[scripts_#.bin]").mask(".lua >> scripts");
    writer.add(scripts, 0, ".lua", "main", main_lua);
    // The game variables the start-up reads: the locales empty.
    writer.add(scripts, 0, ".ptxt4@var", "globals", variable_record_bytes(globals));
    writer.add(scripts, 0, ".ptxt4@loc", "locale", variable_record_bytes(VariableRecord::array("root")));
    for (const ContentResource& resource : resources)
        writer.add(scripts, 0, resource.extension, resource.name, resource.bytes);
    // `error` is assigned only on failure, so text a caller left in it survives a success.
    if (writer.write(folder)) return true;
    error = writer.error();
    return false;
}

std::string playable_main_lua() {
    return "function system_script_precompilation() end\n"
           "function system_reset() end\n"
           "function game_start() log('started') end\n"
           "function game_window_ncactivate(active) end\n";
}

std::vector<std::string> read_log_texts(const std::string& os_path) {
    std::ifstream in(os_path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(bytes, line)) {
        // The binary stream can leave a carriage return at the line's end, which would stop the
        // text from equalling an expected one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "YYYY-MM-DD hh-mm-ss  Info     | text"
        size_t bar = line.find(" | ");
        // The first separator counts, so a message may contain another: "Info | a | b" gives "a |
        // b". Lines without one are dropped.
        if (bar != std::string::npos) texts.push_back(line.substr(bar + 3));
    }
    return texts;
}

bool contains_in_order(const std::vector<std::string>& texts, const std::vector<std::string>& expected,
                       std::string& missing) {
    size_t at = 0;
    for (const std::string& text : expected) {
        while (at < texts.size() && texts[at] != text) ++at;
        if (at == texts.size()) {
            missing = text;
            return false;
        }
        // Moving past the match keeps one text from serving twice: {"a", "a"} against {"a", "b"}
        // fails with `missing` set to "a".
        ++at;
    }
    return true;
}
