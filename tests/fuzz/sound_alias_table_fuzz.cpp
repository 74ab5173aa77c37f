// The sound alias tables of the global variables ("sounds.alias.alias_<scene>"
// and "alias_shared"): a variable file read as the globals, then every name of
// the tables resolved on every channel. A resolved name is the request itself
// or a table's text, and the alias path names where it came from.

#include <cstring>
#include <string>
#include <vector>

#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/sound/sound_package.h"
#include "fuzz_target.h"
#include "support/variable_records.h"

namespace {

constexpr int32_t kMostNames = 64;

ScriptVariableStore& store() {
    static ScriptVariableStore made;
    ScriptVariableStore::set_instance(&made);
    return made;
}

void resolve_all(const ScriptVariable& table, int32_t& left) {
    for (int32_t i = 0; i < table.child_count() && left > 0; ++i, --left) {
        const char* name = table.child(i).name();
        for (int32_t channel = -1; channel <= 5; ++channel) {
            const ResolvedSoundName resolved = resolve_sound_alias(channel, name);
            const char* path = resolved.alias_path.c_str();
            if (std::strcmp(path, "direct") != 0 && std::strncmp(path, "sounds.alias.", 13) != 0)
                fuzz_fault("an alias path names no table");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ScriptGlobals& globals = store().globals();
    globals.release();
    if (globals.read_single_file(input.stream(), "globals", 0) < 0) return 0;
    ScriptVariable* root = globals.tree();
    if (!root || !root->test("sounds.alias")) return 0;
    const ScriptVariable* aliases = root->find("sounds.alias");
    int32_t left = kMostNames;
    for (int32_t t = 0; aliases && t < aliases->child_count(); ++t) resolve_all(aliases->child(t), left);
    resolve_sound_alias(0, nullptr);
    return 0;
}

std::vector<std::string> fuzz_seeds() {
    const VariableRecord tables = VariableRecord::array(
        "root",
        {VariableRecord::array(
            "sounds",
            {VariableRecord::array(
                "alias", {VariableRecord::array("alias_shared", {VariableRecord::string("door", "door_wood"),
                                                                 VariableRecord::string("step", "step##"),
                                                                 VariableRecord::number_value("n", 1.0f)}),
                          VariableRecord::array("alias_", {VariableRecord::wstring("bell", u"bell##")})})})});
    return {variable_record_bytes(tables)};
}
