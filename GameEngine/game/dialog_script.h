#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/fixed_text.h"
#include "core/foundation/game_object.h"

struct lua_State;
class Dialog;

// A script's "Dialog": the dialog's handle and name, resolved on every call,
// so that a script may keep one after the dialog is deleted. A dialog that is
// gone logs "Try to use null dialog object" and the call answers false, 0 or
// nil.
class DialogScript {
public:
    DialogScript() = default;
    explicit DialogScript(Dialog* dialog);

    // The dialog, or none (logged) when it is gone.
    Dialog* live() const;

    bool play(int32_t phrase) const;
    bool stop() const;
    bool skip() const;
    bool is_playing() const;
    // The script's checks of the texts (none may be missing), then the
    // dialog's own alias.
    bool alias(const char* object, const char* alias, const char* look) const;
    bool aim(const char* alias, const char* look) const;

    ObjectHandle handle;
    Name128 name;
};

// The object behind the Lua global "dlg" (class "DialogDataManager"): the
// ".dlg" files of the package database and their labels, and the dialogs of
// the current scene. Indices are 1-based.
class DialogDataManagerScript {
public:
    int32_t obj_count();
    std::string obj_name(int32_t index);
    int32_t count();
    std::string name(int32_t index);
    int32_t label_count(const char* data_name);
    // Empty after a refusal of unreadable data.
    std::string label_name(const char* data_name, int32_t index);
    int32_t phrase_count(const char* full_name);
    // None (logged by the scene) when refused; none without a scene.
    Dialog* create_main(const char* full_name);
    Dialog* create(const char* full_name);
    bool remove(const char* full_name);  // "delete"
    Dialog* get(const char* full_name);
    bool test(const char* full_name);
};

// Binds "Dialog" (not constructible from Lua).
void register_dialog_script(lua_State* state);
// Binds "DialogDataManager" and sets the global "dlg".
void register_dialog_data_manager_script(lua_State* state);
// Adds both to the script API's registrations, each under its step.
void add_dialog_script_registration();
