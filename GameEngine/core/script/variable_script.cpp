/*
 * Exposes ScriptVariable nodes to Lua as the class "Variable" and puts the root nodes into the
 * script globals. A script holds a VariableHold; on a call luabind resolves it through
 * get_pointer, Checked passes the arguments through live, and the free function behind the method
 * then sees either a usable node or null. Methods that return a node wrap it in a new
 * VariableHold, so results are checked the same way on their next use. The class has to be
 * registered before a root is assigned to a global, because luabind converts a hold through that
 * class.
 */
#include <cmath>
#include <cstring>
#include <luabind/luabind.hpp>
#include <string>
#include <utility>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/script/script_api_registry.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "core/script/still_frame_table_hook.h"
#include "core/script/variable_settings.h"

// The script class "Variable". Methods are free functions taking the node as
// a pointer: they get null for it when a script calls a method on no
// variable or on a node that is gone, and each form then reports its own
// message.

namespace {

// What a script holds of a node: its address and number, checked on every
// call, so that a hold kept after the node is freed (by a clear, a restore
// or the end of the game) reaches nothing.
struct VariableHold {
    // Takes the number while the node is still there, so a hold has to be made from a current node
    // or null. serial_of is called for null as well.
    explicit VariableHold(ScriptVariable* node = nullptr)
        : node(node), serial(ScriptVariable::serial_of(node)) {}
    ScriptVariable* node;
    // The address alone could belong to a later node placed in the same memory; the number tells
    // the two apart.
    uint64_t serial;
};

// How luabind reaches the node. A hold of no node is pushed as nil. Once the
// node is gone the hold reaches the stand-in node, never null: luabind would
// take a null pointer for an object of any class, the stand-in converts to
// "Variable" alone, and the methods read it as no variable.
ScriptVariable* get_pointer(const VariableHold& hold) {
    if (!hold.node) return nullptr;
    return hold.serial != 0 && ScriptVariable::serial_of(hold.node) == hold.serial
               ? hold.node
               : &ScriptVariable::gone_node();
}

// Passes arguments that are not nodes through unchanged. For node pointers the two plain overloads
// below match equally well, and C++ then prefers them to the template, so adding another pointer
// type here needs its own overload.
template <class T>
T&& live(T&& value) {
    return std::forward<T>(value);
}

ScriptVariable* live(ScriptVariable* node) {
    return ScriptVariable::from_script(node);
}

const ScriptVariable* live(const ScriptVariable* node) {
    return ScriptVariable::from_script(node);
}

// A method as the class binds it: every node it is handed, itself included,
// is null when gone.
template <auto F>
struct Checked;

// Deduces R and A from the function pointer, so call has the same signature as F and luabind picks
// overloads by F's own parameters. Reference parameters stay references, and by-value ones live in
// call until F returns.
template <class R, class... A, R (*F)(A...)>
struct Checked<F> {
    static R call(A... arguments) { return F(live(std::forward<A>(arguments))...); }
};

// The messages differ by method: "test" with a path alone has its own, the other "test" forms
// share one, "get" forms starting with an index have another, and the remaining methods use this
// one.
constexpr const char* kNoVariable = "Requested variable object has NULL ptr";
constexpr const char* kNoIndexedVariable = "Request variable object at NULL ptr";
constexpr const char* kNoTestedVariable = "Request variable object test at NULL ptr";
constexpr const char* kNoPathTestedVariable = "Requested TEST variable object at NULL ptr";

// For methods that return a node: after the report the script receives nil, through the empty
// hold.
VariableHold missing(const char* message) {
    report_variable_error(nullptr, "%s", message);
    return VariableHold();
}

// For methods with a plain result. The bool methods hand the reporter's result on to the script;
// the others discard it and return their own empty value.
bool refused(const char* message) {
    return report_variable_error(nullptr, "%s", message);
}

// A Lua number as the C cast to int takes it, held inside the 32-bit range.
int32_t to_int(double value) {
    // NaN would pass both range checks below, and casting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast, since casting a double outside the range is
    // undefined. So 3000000000 gives 2147483647, while 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Never looks at the node, so it answers without a report even for one that is gone.
const char* classof(const ScriptVariable*) {
    return "Variable";
}

std::string id_of(const ScriptVariable* node) {
    if (!node) {
        refused(kNoVariable);
        return std::string();
    }
    return node->name();
}

std::string type_of(const ScriptVariable* node) {
    if (!node) {
        refused(kNoVariable);
        return std::string();
    }
    return node->type_name();
}

// "id" and "type" can be assigned; the assignment changes nothing.
void ignore_assignment(ScriptVariable*, const luabind::object&) {}

// The Lua type follows the node's type: both text kinds come back as a string, and a number is
// widened from float, so a stored 0.1 reads as about 0.100000001. Any other type gives an empty
// object without a report.
luabind::object value_of(const ScriptVariable* node, lua_State* state) {
    if (!node) {
        refused(kNoVariable);
        return luabind::object();
    }
    switch (node->type()) {
        case kVariableBoolean:
            return luabind::object(state, node->get_bool());
        case kVariableString:
        case kVariableWideString:
            return luabind::object(state, node->get_string());
        case kVariableNumber:
            return luabind::object(state, static_cast<double>(node->get_float()));
        default:
            return luabind::object();
    }
}

// A script's assignment marks the node for save games, whatever it assigns.
void assign_node_value(ScriptVariable& node, const luabind::object& value);

void assign_value(ScriptVariable* node, const luabind::object& value) {
    if (!node) return (void)refused(kNoVariable);
    assign_node_value(*node, value);
}

void assign_node_value(ScriptVariable& node, const luabind::object& value) {
    // Checked before anything is changed, so a refused text leaves the node's value and its saved
    // mark as they were. The length counts up to the first zero byte, which is also where
    // set_string's argument ends; a text of exactly kLongestSavedText is accepted.
    if (luabind::type(value) == LUA_TSTRING) {
        const size_t length = std::strlen(luabind::object_cast<std::string>(value).c_str());
        if (length > ScriptVariable::kLongestSavedText) {
            log_script_error(
                "Variable [%s]: can't take a text of %zu characters: a saved text holds at most %zu",
                node.name(), length, ScriptVariable::kLongestSavedText);
            return;
        }
    }
    node.set_saved(true);
    switch (luabind::type(value)) {
        case LUA_TBOOLEAN:
            // A type mismatch is only reported; the assignment still goes ahead, here and in the
            // number and text cases.
            if (node.type() != kVariableBoolean)
                report_variable_error(&node, "New cell value has another type");
            node.set_bool(luabind::object_cast<bool>(value));
            break;
        case LUA_TNUMBER:
            if (node.type() != kVariableNumber) log_script_error("New cell value has another type");
            // Lua's double is narrowed to float, so whole numbers above 16777216 may be rounded:
            // 16777217 is stored as 16777216.
            node.set_float(static_cast<float>(luabind::object_cast<double>(value)));
            break;
        case LUA_TSTRING:
            // A wide text node also gets the report, because only kVariableString counts as a
            // match.
            if (node.type() != kVariableString)
                report_variable_error(&node, "New cell value has another type");
            node.set_string(luabind::object_cast<std::string>(value).c_str());
            break;
        default:
            // Nil, tables, functions and userdata, another Variable included, all end here: no
            // value is taken from them and no mismatch is reported.
            node.free_text();
            break;
    }
}

int32_t width_of(const ScriptVariable* node) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->width();
}

int32_t height_of(const ScriptVariable* node) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->height();
}

void dump(ScriptVariable* node, bool value_file) {
    if (!node) return (void)refused(kNoVariable);
    node->dump(value_file);
}

// One "add" for the integer, text and variable forms: luabind would find nil
// fitting both the text and the variable.
void add(ScriptVariable* node, const luabind::object& value) {
    if (!node) return (void)refused(kNoVariable);
    // Dispatches on the exact Lua type, so the string "5" is added as text and not as a number.
    switch (luabind::type(value)) {
        case LUA_TNUMBER:
            // The fraction is dropped: add(2.7) adds 2. The two-number form, add_number, keeps it.
            node->add_integer(to_int(luabind::object_cast<double>(value)));
            return;
        case LUA_TSTRING:
            node->add_text(luabind::object_cast<std::string>(value).c_str());
            return;
        case LUA_TNIL:
            node->add_variable(nullptr);
            return;
        case LUA_TUSERDATA:
            try {
                // Checked sees only a luabind::object here and cannot check the node inside it, so
                // live is called by hand. A node that is gone becomes null and is then handled
                // like nil.
                node->add_variable(live(luabind::object_cast<ScriptVariable*>(value)));
                return;
            } catch (const luabind::cast_failed&) {
            }
            // Userdata of another class makes object_cast throw; the empty catch leads here, to
            // the same log line as unsupported types.
            break;
        default:
            break;
    }
    log_script_error("Variable [%s]: can't add a value of Lua type %s", node->name(),
                     lua_typename(value.interpreter(), luabind::type(value)));
}

void add_number(ScriptVariable* node, double number, double digits) {
    if (!node) return (void)refused(kNoVariable);
    node->add_number(static_cast<float>(number), to_int(digits));
}

void clear(ScriptVariable* node) {
    if (!node) return (void)refused(kNoVariable);
    node->clear();
}

bool restore_from_resource(ScriptVariable* node) {
    if (!node) return refused(kNoVariable);
    ScriptVariableStore* store = ScriptVariableStore::instance();
    // Without a store the answer is false, with no report from here.
    return store && store->restore_from_resource(*node);
}

VariableHold parent_of(ScriptVariable* node) {
    if (!node) return missing(kNoVariable);
    // A null parent gives an empty hold, so the script gets nil.
    return VariableHold(node->parent());
}

bool test_path(ScriptVariable* node, const char* path) {
    if (!node) return refused(kNoPathTestedVariable);
    return node->test(path);
}

bool test_index(ScriptVariable* node, int32_t index) {
    if (!node) return refused(kNoTestedVariable);
    return node->test(index);
}

bool test_index_count(ScriptVariable* node, int32_t index, int32_t count) {
    if (!node) return refused(kNoTestedVariable);
    return node->test(index, count);
}

bool test_index_path(ScriptVariable* node, int32_t index, const char* path) {
    if (!node) return refused(kNoTestedVariable);
    return node->test(index, path);
}

bool test_path_count(ScriptVariable* node, const char* path, int32_t count) {
    if (!node) return refused(kNoTestedVariable);
    return node->test_count(path, count);
}

bool test_path_path(ScriptVariable* node, const char* path, const char* second_path) {
    if (!node) return refused(kNoTestedVariable);
    return node->test(path, second_path);
}

// Like the other "get" forms, reports only a missing node to search from. A search that finds
// nothing returns nil without a message from here.
VariableHold get_path(ScriptVariable* node, const char* path) {
    if (!node) return missing(kNoVariable);
    return VariableHold(node->find(path));
}

VariableHold get_index(ScriptVariable* node, int32_t index) {
    if (!node) return missing(kNoIndexedVariable);
    return VariableHold(node->child_at(index));
}

VariableHold get_index_index(ScriptVariable* node, int32_t index, int32_t second_index) {
    if (!node) return missing(kNoIndexedVariable);
    return VariableHold(node->child_at(index, second_index));
}

VariableHold get_index_path(ScriptVariable* node, int32_t index, const char* path) {
    if (!node) return missing(kNoIndexedVariable);
    return VariableHold(node->find(index, path));
}

VariableHold get_path_index(ScriptVariable* node, const char* path, int32_t index) {
    if (!node) return missing(kNoVariable);
    return VariableHold(node->child_at_path(path, index));
}

VariableHold get_path_path(ScriptVariable* node, const char* path, const char* second_path) {
    if (!node) return missing(kNoVariable);
    return VariableHold(node->find(path, second_path));
}

int32_t index_by_text(ScriptVariable* node, const char* text, int32_t first, int32_t last) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->index_by_value(text, first, last);
}

int32_t index_by_number(ScriptVariable* node, double number, int32_t first, int32_t last) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->index_by_value(static_cast<float>(number), first, last);
}

// The form without an end passes the node's height as the last index: with height 8,
// getIndexByValue("a", 3) searches with first 3 and last 8.
int32_t index_by_text_to_end(ScriptVariable* node, const char* text, int32_t first) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->index_by_value(text, first, node->height());
}

int32_t index_by_number_to_end(ScriptVariable* node, double number, int32_t first) {
    if (!node) {
        refused(kNoVariable);
        return 0;
    }
    return node->index_by_value(static_cast<float>(number), first, node->height());
}

// Copies from node into target. Both went through live, so a target that is gone is refused with
// the same message as a missing source.
bool copy(ScriptVariable* node, ScriptVariable* target) {
    if (!node || !target) return refused(kNoVariable);
    return node->copy_to(*target);
}

bool tools_save(ScriptVariable* node, const char* category, const char* prefix) {
    if (!node) return refused(kNoVariable);
    return node->tools_save(category, prefix);
}

bool tools_load(ScriptVariable* node, const char* category, const char* prefix) {
    if (!node) return refused(kNoVariable);
    return node->tools_load(category, prefix);
}

// A text argument, or null for nil and anything else.
const char* text_or_null(const luabind::object& value, std::string& holder) {
    // Numbers are not converted: 5 gives null, "5" gives the text. The result points into holder,
    // which has to outlive its use and stay unchanged.
    if (luabind::type(value) != LUA_TSTRING) return nullptr;
    holder = luabind::object_cast<std::string>(value);
    return holder.c_str();
}

bool image_create(ScriptVariable* node) {
    if (!node) return refused(kNoVariable);
    return create_still_frame_items(*node);
}

bool image_replace(ScriptVariable* node, const luabind::object& item_name, const luabind::object& element,
                   bool rebuild_text) {
    if (!node) return refused(kNoVariable);
    // Two separate holders, because both pointers are in use during the same call.
    std::string name_text;
    std::string element_text;
    return replace_still_frame_item(*node, text_or_null(item_name, name_text),
                                    text_or_null(element, element_text), rebuild_text);
}

}  // namespace

void register_variable_script(lua_State* state) {
    using luabind::class_;
    // Repeated names such as "add", "test" and "get" are overloads that luabind chooses by the
    // number and types of the arguments. A new form must differ from the existing ones there, or
    // the call becomes ambiguous.
    luabind::module(state)[class_<ScriptVariable>("Variable")
                               .def("classof", &Checked<&classof>::call)
                               .property("id", &Checked<&id_of>::call, &Checked<&ignore_assignment>::call)
                               .property("value", &Checked<&value_of>::call, &Checked<&assign_value>::call)
                               .property("type", &Checked<&type_of>::call, &Checked<&ignore_assignment>::call)
                               .def("width", &Checked<&width_of>::call)
                               .def("height", &Checked<&height_of>::call)
                               .def("dump", &Checked<&dump>::call)
                               .def("add", &Checked<&add>::call)
                               .def("add", &Checked<&add_number>::call)
                               .def("clear", &Checked<&clear>::call)
                               .def("restore_from_resource", &Checked<&restore_from_resource>::call)
                               .def("getParent", &Checked<&parent_of>::call)
                               .def("test", &Checked<&test_path>::call)
                               .def("test", &Checked<&test_index>::call)
                               .def("test", &Checked<&test_index_count>::call)
                               .def("test", &Checked<&test_index_path>::call)
                               .def("test", &Checked<&test_path_count>::call)
                               .def("test", &Checked<&test_path_path>::call)
                               .def("get", &Checked<&get_path>::call)
                               .def("get", &Checked<&get_index>::call)
                               .def("get", &Checked<&get_index_index>::call)
                               .def("get", &Checked<&get_index_path>::call)
                               .def("get", &Checked<&get_path_index>::call)
                               .def("get", &Checked<&get_path_path>::call)
                               .def("getIndexByValue", &Checked<&index_by_text>::call)
                               .def("getIndexByValue", &Checked<&index_by_number>::call)
                               .def("getIndexByValue", &Checked<&index_by_text_to_end>::call)
                               .def("getIndexByValue", &Checked<&index_by_number_to_end>::call)
                               .def("copy", &Checked<&copy>::call)
                               .def("tools_save", &Checked<&tools_save>::call)
                               .def("tools_load", &Checked<&tools_load>::call)
                               .def("image_Create", &Checked<&image_create>::call)
                               .def("image_Replace", &Checked<&image_replace>::call)];

    ScriptVariableStore* store = ScriptVariableStore::instance();
    // The class stays registered in this case; only the globals are left out.
    if (!store) {
        log_error("Script variables are not created: no \"globals\" or \"locales\" for scripts");
        return;
    }
    luabind::object globals = luabind::globals(state);
    // A tree without a root leaves its global unset.
    if (ScriptVariable* root = store->globals().tree()) globals["globals"] = VariableHold(root);
    if (ScriptVariable* root = store->locales().tree()) globals["locales"] = VariableHold(root);
    // The roots must exist before the loop asks for them. The loop goes by the store's own count
    // rather than the setting, and numbers from 1: ten roots become "locales_temp1" to
    // "locales_temp10".
    store->create_temp_roots(variable_settings().temp_vars_count);
    for (int32_t number = 1; number <= store->temp_root_count(); ++number) {
        Name128 name;
        name.format("locales_temp%i", number);
        globals[name.c_str()] = VariableHold(store->temp_root(number));
    }
}

// Only hands the function over under kApiVariable; the Lua state arrives later as the function's
// argument.
void add_variable_script_registration() {
    add_script_api_registration(kApiVariable, &register_variable_script);
}
