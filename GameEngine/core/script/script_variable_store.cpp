#include "core/script/script_variable_store.h"

// The variable files come with the variable trees; until then both trees are
// empty and every lookup falls back to its default.
bool ScriptVariableRoot::initialize() { return true; }

void ScriptVariableRoot::release() {}

bool ScriptVariableRoot::find_text(const char* /*category*/, const char* /*name*/, std::string& /*out*/) const {
    return false;
}
