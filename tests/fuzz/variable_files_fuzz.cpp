// Variable files: the single file of a variable tree (".ptxt4"), a compiled
// resource merged into a tree at its attach path (".txt4"), and the saved
// variables of a game applied to a tree. A single file read writes, reads and
// writes again to the same bytes.

#include <string>
#include <vector>

#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "fuzz_target.h"
#include "support/variable_records.h"

namespace {

VariableRecord game_tree() {
    return VariableRecord::array(
        "root", {VariableRecord::array("quest", {VariableRecord::number_value("score", 3.0f),
                                                 VariableRecord::boolean("done", true),
                                                 VariableRecord::string("title", "First steps")}),
                 VariableRecord::table(
                     "map", {VariableRecord::array("row", {VariableRecord::number_value("", 1.0f)})}),
                 VariableRecord::wstring("greeting", u"\u041f\u0440\u0438\u0432\u0435\u0442"),
                 VariableRecord::empty("nothing")});
}

// A template holding the game tree, as the variable store has it after start-up.
void read_game_tree(ScriptGlobals& globals) {
    const std::string bytes = variable_record_bytes(game_tree());
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (globals.read_single_file(stream, "globals", 0) < 0) fuzz_fault("the game tree can't be read");
}

std::string single_file(ScriptGlobals& globals) {
    MemoryStream stream;
    if (globals.write_single_file(stream, "globals") < 0) fuzz_fault("a tree read can't be written");
    return stream_text(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScriptGlobals file;
    if (file.read_single_file(input.stream(), "fuzz", 0) >= 0) {
        const std::string first = single_file(file);
        MemoryStream stream;
        stream.wrap(first.data(), static_cast<int32_t>(first.size()));
        ScriptGlobals again;
        if (again.read_single_file(stream, "again", 0) < 0 || single_file(again) != first)
            fuzz_fault("a written variable file reads back different");
    }

    for (uint32_t update : {0u, 1u}) {
        ScriptGlobals resource;
        read_game_tree(resource);
        resource.read_resource(input.stream(), "fuzz", update);
    }

    ScriptGlobals saved;
    read_game_tree(saved);
    if (saved.load_variables(input.stream()) >= 0) {
        MemoryStream stream;
        saved.save_variables(stream);
    }
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    std::vector<std::string> seeds;
    seeds.push_back(variable_record_bytes(game_tree()));
    seeds.push_back(compiled_variables_bytes("quest", VariableRecord::number_value("bonus", 2.0f)));
    seeds.push_back(compiled_variables_bytes(
        "map.row",
        VariableRecord::array("cell", {VariableRecord::string("", "x"), VariableRecord::empty("")})));

    ScriptGlobals globals;
    read_game_tree(globals);
    for (const char* path : {"quest.score", "quest.title", "greeting", "map"}) {
        if (ScriptVariable* node = globals.tree()->find(path)) node->set_saved(true);
    }
    MemoryStream saved;
    globals.save_variables(saved);
    seeds.push_back(stream_text(saved));
    return seeds;
}
