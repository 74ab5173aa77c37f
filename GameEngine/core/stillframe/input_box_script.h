#pragma once

#include <memory>
#include <string>

class input_box_t;
struct lua_State;

namespace script_adapters {

// The script class "unicode_edit_t" around the overlay's input box: the
// Lua functions that validate an applied text and that hear of an edit's end.
class input_box_script_t {
public:
    // Runs the named Lua function at once; a function that does not run
    // (none of the name, or no name) is logged and the apply goes on.
    struct validate_t {
        std::string name;
        void operator()() const;
    };
    // Queues the named Lua function for the next idle pass.
    struct finish_t {
        std::string name;
        void operator()() const;
    };

    explicit input_box_script_t(std::shared_ptr<input_box_t> box);

    // The class "unicode_edit_t" with its group constants, and the global
    // "unicode_edit" set to this adapter.
    void initialize(lua_State* state);

    // Each takes effect at once, also during an edit.
    void set_on_finish(const std::string& name);
    void set_on_validate_text(const std::string& name);

    input_box_t& box() const { return *box_; }

    std::string onValidateText;
    std::string onFinish;

private:
    std::shared_ptr<input_box_t> box_;
};

}  // namespace script_adapters
