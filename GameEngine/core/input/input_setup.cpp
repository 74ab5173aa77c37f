/*
 * Keeps the map from button names to action names and moves it between memory and the installed
 * ini store. Construction loads the map; lookups and edits then touch memory only, and changes
 * reach the store's category when save_custom_actions() runs.
 */
#include <cstring>

#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/input/virtual_input.h"

namespace InputSystem {

namespace {

constexpr const char* kCustomActions = "custom_actions";

// The bindings' category of the installed store; null without a store or
// without the category (nothing is created by reading).
const IniCategory* find_custom_actions() {
    const IniFile* store = IniFile::instance();
    if (!store) return nullptr;
    for (int32_t i = 0; i < store->category_count(); ++i) {
        const IniCategory& category = store->category(i);
        if (std::strcmp(category.name(), kCustomActions) == 0) return &category;
    }
    return nullptr;
}

}  // namespace

input_setup_t::input_setup_t() {
    load_custom_actions();
}

void input_setup_t::load_custom_actions() {
    // Cleared before the lookup, so a missing store or category leaves no bindings rather than the
    // old ones.
    bindings_.clear();
    const IniCategory* category = find_custom_actions();
    if (!category) return;
    for (int32_t i = 0; i < category->variable_count(); ++i) {
        const IniVariable& variable = category->variable(i);
        // A variable without a value becomes a button bound to the empty string.
        bindings_[variable.name()] = variable.value() ? variable.value() : "";
    }
}

// An unbound button and one bound to the empty string give the same answer.
std::string input_setup_t::get_action(const std::string& button) const {
    auto found = bindings_.find(button);
    return found == bindings_.end() ? std::string() : found->second;
}

std::vector<std::string> input_setup_t::get_action_buttons(const std::string& action) const {
    std::vector<std::string> buttons;
    for (const auto& [button, bound] : bindings_) {
        if (bound == action) buttons.push_back(button);
    }
    return buttons;
}

bool input_setup_t::set_action(const std::string& button, const std::string& action) {
    // Checked here because both strings are later written to the store as a variable's name and
    // value; a refused pair leaves the map unchanged.
    if (const char* reason = IniFile::unwritable(button, action))
        return log_error("Can't bind button [%s] to action [%s]: %s", button.c_str(), action.c_str(), reason);
    // A button holds one action, so this replaces its former one; several buttons may share an
    // action.
    bindings_[button] = action;
    return true;
}

void input_setup_t::remove_action(const std::string& action) {
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        // erase() invalidates the iterator it is given, so the loop continues from the one it
        // returns.
        it = it->second == action ? bindings_.erase(it) : std::next(it);
    }
}

void virtual_input_t::save_custom_actions() {
    IniFile* store = IniFile::instance();
    if (!store) return;
    IniCategory& category = store->get_category(kCustomActions);
    // Emptied first, so buttons unbound since the last save do not stay in the store.
    category.clear();
    for (const auto& [button, action] : setup_->bindings()) {
        category.get_variable(button.c_str(), false).set_string(action.c_str());
    }
}

}  // namespace InputSystem
