#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/foundation/data_manager.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/script/script_variable.h"

struct lua_State;

// A resource database whose data is one variable tree, read from the single
// file of its packages and written into save games.
class ScriptVariableTemplate : public DescribedDataManager {
public:
    explicit ScriptVariableTemplate(const char* manager);
    ~ScriptVariableTemplate() override;

    // A compiled ".txt4" resource: its attach path, then one node record
    // merged into the tree at that path (in update mode when flags is set).
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    int32_t export_resource(DataStream& stream, const char* name) override;
    // The ".ptxt4" file: the whole tree from its root.
    int32_t read_single_file(DataStream& stream, const char* name, uint32_t flags) override;
    int32_t write_single_file(DataStream& stream, const char* name) override;
    bool compile(const char* source_path) override;
    bool initialize() override;
    // Deletes the tree.
    void release() override;
    // Asked only by compile: 0 for the globals, 1 for the locales.
    virtual int32_t variable_kind() const = 0;

    // The root, named "root"; null before the first read.
    ScriptVariable* tree() const { return tree_.get(); }
    // The single file's name: "globals" or "locale".
    const char* name() const { return single_file_name(); }

    // The saved-variables section: the count of marked nodes, then each one's
    // path, type and value. Bytes moved, or -1.
    int32_t save_variables(DataStream& stream) const;
    int32_t load_variables(DataStream& stream);
    // The section's entries read into scratch variables, changing no node.
    int32_t check_variables(DataStream& stream) const;

    // The text of the variable category.name; false, silently, when there is none.
    bool find_text(const char* category, const char* name, std::string& out) const;

private:
    ScriptVariable& root();

    std::unique_ptr<ScriptVariable> tree_;
};

// The global game variables (Lua "globals").
class ScriptGlobals : public ScriptVariableTemplate {
public:
    ScriptGlobals() : ScriptVariableTemplate("ScriptGlobals") {}
    int32_t variable_kind() const override { return 0; }
};

// The texts and values of the current language (Lua "locales").
class ScriptLocales : public ScriptVariableTemplate {
public:
    ScriptLocales() : ScriptVariableTemplate("ScriptLocales") {}
    int32_t variable_kind() const override { return 1; }
};

// Which tree a node belongs to.
enum class VariableHome : int32_t { kNone, kGlobals, kLocales };

// The game variables: the globals and locales trees and the temporary roots
// ("locales_temp1" ...) that scripts fill as scratch tables.
class ScriptVariableStore : public EngineSingleton<ScriptVariableStore> {
public:
    // A bound for the configured count, which comes from the INI files.
    static constexpr int32_t kMaxTempRoots = 4096;

    ScriptVariableStore();
    ~ScriptVariableStore();
    ScriptVariableStore(const ScriptVariableStore&) = delete;
    ScriptVariableStore& operator=(const ScriptVariableStore&) = delete;

    ScriptGlobals& globals() { return *globals_; }
    ScriptLocales& locales() { return *locales_; }

    int32_t temp_root_count() const { return temp_roots_.count(); }
    // By number from 1; null outside.
    ScriptVariable* temp_root(int32_t number) const;
    // Replaces the temporary roots by `count` new empty nodes named by
    // "locales_temp%i" from 1; false (logged) for a count outside 0 .. kMaxTempRoots.
    bool create_temp_roots(int32_t count);

    // The node's path below the globals root, else below the locales root;
    // prefixed "globals" or "locales" when asked.
    VariableHome locate(const ScriptVariable& node, PathText& path, bool with_prefix) const;
    // Reads the node's tree afresh from its single file and puts the node's
    // resource value and children back in place; false when the node is in
    // neither tree or the resource lacks it.
    bool restore_from_resource(ScriptVariable& node);

    // Engine-side reads of a path below the globals root.
    static bool get_global_string(const char* path, std::string& out);
    static bool get_global_bool(const char* path, bool& out);
    // With an index of 0 or more, the child number index + 1 of the node at the path.
    static bool get_global_float(const char* path, int32_t index, float& out);

private:
    void free_temp_roots();

    std::unique_ptr<ScriptGlobals> globals_;
    std::unique_ptr<ScriptLocales> locales_;
    DynamicArray<ScriptVariable*> temp_roots_;  // owned
};

// The "Variable" class and the globals "globals", "locales" and the
// temporary roots (script API step 12).
void register_variable_script(lua_State* state);
void add_variable_script_registration();
