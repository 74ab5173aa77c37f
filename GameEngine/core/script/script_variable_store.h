#pragma once

#include <string>

#include "core/foundation/singleton.h"

// One tree of script variables ("globals" or "locale"), read from its file.
class ScriptVariableRoot {
public:
    explicit ScriptVariableRoot(const char* name) : name_(name) {}

    const char* name() const { return name_; }
    // Loads the tree; true when it is usable.
    bool initialize();
    void release();
    // The text of the variable category.name; false when there is none.
    bool find_text(const char* category, const char* name, std::string& out) const;

private:
    const char* name_;
};

class ScriptGlobals : public ScriptVariableRoot {
public:
    ScriptGlobals() : ScriptVariableRoot("globals") {}
};

class ScriptLocales : public ScriptVariableRoot {
public:
    ScriptLocales() : ScriptVariableRoot("locale") {}
};

// The game variables: the global and the locale trees.
class ScriptVariableStore : public EngineSingleton<ScriptVariableStore> {
public:
    ScriptGlobals& globals() { return globals_; }
    ScriptLocales& locales() { return locales_; }

private:
    ScriptGlobals globals_;
    ScriptLocales locales_;
};
