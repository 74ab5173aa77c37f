/*
 * Keeps a tree of named, typed values: a node owns its children, is reached by dotted paths or
 * one-based indices, and converts its value to the type a caller asks for. Trees are merged, moved
 * as nested binary records, copied to and from INI entries, and dumped as XML. Looking up a child
 * by path also links it to its parent. Nodes marked as saved keep their value when a merge or a
 * record brings another one. The constructor enters each node's address with a serial in one
 * locked table, which tells whether a pointer still names the same node.
 */
#include "core/script/script_variable.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/foundation/code_page.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/xml_document.h"
#include "core/script/script_variable_store.h"
#include "platform/system/file.h"

namespace {

// Indexed by the type value, so the order here must follow the type numbers, which are also what
// the records store.
const char* const kTypeNames[kVariableTypeCount] = {"empty",  "boolean", "string", "wstring",
                                                    "number", "invalid", "array",  "2d-array"};

constexpr const char* kSeparator =
    "--------------------------------------------------------------------------------";
// Name length, type and child count: the least a node record takes.
constexpr int32_t kMinRecordSize = 1 + 4 + 4;

// A range test: it holds as long as boolean, string, wide string and number stay next to each
// other in the type order.
bool has_value(int32_t type) {
    return type >= kVariableBoolean && type <= kVariableNumber;
}

// A float printed with "%f" takes at most 47 characters (sign, 39 digits, point, six decimals), so
// the buffer holds it whole.
std::string format_number(const char* format, double value) {
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Float to int as the C cast does, held inside the 32-bit range.
int32_t truncate_to_int(double value) {
    // NaN goes first because both comparisons below are false for it and casting it to an integer
    // is undefined. The limits matter for the same reason: 3e9 becomes INT32_MAX, while -2.9
    // simply drops its fraction and becomes -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The length of the first segment of a dotted path.
size_t segment_length(const char* path) {
    // For "a.b.c" this is 1; a path that starts with a dot has a first segment of length 0.
    const char* dot = std::strchr(path, '.');
    return dot ? static_cast<size_t>(dot - path) : std::strlen(path);
}

// The length counts 16-bit units, not bytes: three units take 2 + 6 = 8 bytes. A text that the
// length field can't express is refused before anything is written.
int32_t write_wide16(DataStream& stream, const std::u16string& text) {
    if (text.size() > 0xFFFF) {
        log_error("Variable text of %zu characters is too long to store", text.size());
        return -1;
    }
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint16_t>(text.size())))) return total;
    for (char16_t unit : text) {
        if (!add_count(total, write_value(stream, static_cast<uint16_t>(unit)))) return total;
    }
    return total;
}

int32_t read_wide16(DataStream& stream, std::u16string& text) {
    text.clear();
    uint16_t length = 0;
    int32_t total = 0;
    if (!add_count(total, read_value(stream, length))) return total;
    // Checked before the text is sized, so a damaged length is refused at once: a length of 10
    // needs 20 bytes still in the stream. The largest product, 131070, fits the 32-bit type.
    if (static_cast<int32_t>(length) * 2 > stream.remaining()) return -1;
    text.resize(length);
    for (char16_t& unit : text) {
        uint16_t value = 0;
        if (!add_count(total, read_value(stream, value))) return total;
        unit = static_cast<char16_t>(value);
    }
    return total;
}

// Stores the leaves below a node in an INI category, or reads them back.
class ToolsLeaves {
public:
    ToolsLeaves(IniCategory& category, const char* prefix)
        : category_(category), prefix_(text_or_empty(prefix)) {}

    // Only leaves are stored; the value of a node that has children is passed over. A leaf goes
    // out as its text form, so a number 1.5 is stored as "1.500000" and a childless array as
    // "array".
    void save(const ScriptVariable& node, const std::string& names) {
        if (node.child_count() == 0) {
            category_.get_variable(variable_name(names).c_str(), false).set_string(node.get_string().c_str());
            return;
        }
        for (int32_t i = 0; i < node.child_count(); ++i)
            save(node.child(i), names + "." + node.child(i).name());
    }

    // Follows the nodes already in the tree, so an INI entry without a matching leaf creates
    // nothing. The leaf's own type picks the reader and stays as it was; leaves of types other
    // than boolean, string and number are left alone.
    void load(ScriptVariable& node, const std::string& names) {
        for (int32_t i = 0; i < node.child_count(); ++i)
            load(node.child(i), names + "." + node.child(i).name());
        if (node.child_count() != 0) return;
        const IniVariable& variable = category_.get_variable(variable_name(names).c_str(), false);
        if (node.type() == kVariableBoolean) {
            // The current value goes in as the fallback argument too, as it does for strings and
            // numbers below.
            bool value = node.get_bool();
            variable.get_bool(value, value);
            node.set_bool(value);
        } else if (node.type() == kVariableString) {
            std::string value;
            variable.get_std_string(value, node.get_string());
            node.set_string(value.c_str());
        } else if (node.type() == kVariableNumber) {
            float value = node.get_float();
            variable.get_float(value, value);
            node.set_float(value);
        }
    }

private:
    std::string variable_name(const std::string& names) const {
        // With the prefix "editor", the leaf "window.x" is named "editor.window.x".
        return prefix_.empty() ? names : prefix_ + "." + names;
    }

    IniCategory& category_;
    std::string prefix_;
};

// Adds one "var" tag per node, depth first. The tags of the children are added ahead of the node's
// own "value" tag, and an empty node gets no "value" tag.
void add_dump_tag(XmlTag& parent, const ScriptVariable& node) {
    const int32_t index = parent.add_child("var");
    if (index < 0) return;
    for (int32_t i = 0; i < node.child_count(); ++i) add_dump_tag(parent.child(index), node.child(i));
    // Fetched by index only after the children are in, so no reference to the tag is held across
    // the recursion.
    XmlTag& tag = parent.child(index);
    tag.set_attribute("id", "%s", node.name());
    tag.set_attribute("type", "%s", node.type_name());
    if (node.type() != kVariableEmpty) tag.add_child_formatted("value", "%s", node.get_string().c_str());
}

}  // namespace

const char* variable_type_name(int32_t type) {
    // A number outside the table reads as "invalid" and never indexes past its end.
    if (type < 0 || type >= kVariableTypeCount) return kTypeNames[kVariableInvalid];
    return kTypeNames[type];
}

namespace {

// The live nodes and their numbers. Never freed: nodes of static storage may
// go after it would.
struct LiveNodes {
    // Guards both the map and the counter. It is not recursive, so no node may be made or deleted
    // while it is held.
    std::mutex lock;
    std::unordered_map<const ScriptVariable*, uint64_t> serials;
    // Raised before it is used, so the first node gets 1 and 0 stays free to mean "not live".
    uint64_t last = 0;
};

LiveNodes& live_nodes() {
    // A local static is set up once, on first use, even when several threads or the constructors
    // of other static nodes get here first.
    static LiveNodes* nodes = new LiveNodes();
    return *nodes;
}

}  // namespace

ScriptVariable::ScriptVariable(const char* name) {
    name_.assign(name);
    LiveNodes& nodes = live_nodes();
    const std::lock_guard<std::mutex> hold(nodes.lock);
    // A node made at an address used before gets a new number, which is how a caller holding the
    // old serial can tell the two apart.
    nodes.serials[this] = ++nodes.last;
}

ScriptVariable::~ScriptVariable() {
    // The children go before the lock is taken: their destructors take the same lock, and deleting
    // them while holding it would deadlock.
    clear();
    LiveNodes& nodes = live_nodes();
    const std::lock_guard<std::mutex> hold(nodes.lock);
    nodes.serials.erase(this);
}

// Looks the address up without reading through it, so the pointer may belong to a node already
// deleted. The answer is then 0, or another number when a new node took the address.
uint64_t ScriptVariable::serial_of(const ScriptVariable* node) {
    LiveNodes& nodes = live_nodes();
    const std::lock_guard<std::mutex> hold(nodes.lock);
    const auto found = nodes.serials.find(node);
    return found == nodes.serials.end() ? 0 : found->second;
}

// One shared node represents an absent one towards scripts. from_script compares addresses, so an
// ordinary variable that happens to be named "gone" is not taken for it.
ScriptVariable& ScriptVariable::gone_node() {
    // Never freed, like the table of live nodes.
    static ScriptVariable* node = new ScriptVariable("gone");
    return *node;
}

ScriptVariable* ScriptVariable::from_script(ScriptVariable* node) {
    return node == &gone_node() ? nullptr : node;
}

const ScriptVariable* ScriptVariable::from_script(const ScriptVariable* node) {
    return node == &gone_node() ? nullptr : node;
}

// ---- Lookup

ScriptVariable* ScriptVariable::match(const char* segment, size_t length) const {
    // The segment is passed through NameField::kept first and compared in that form rather than as
    // typed. Among children of the same name, the first one in the list wins.
    const std::string_view key = NameField::kept(std::string_view(segment, length));
    for (ScriptVariable* child : children_) {
        if (child->name_.view() == key) return child;
    }
    return nullptr;
}

// Sets length even when no child matches, since callers step over the segment with it. The parent
// link is written here, on the way down; create_path and read_record do not set it.
ScriptVariable* ScriptVariable::find_segment(const char* path, size_t& length) {
    length = segment_length(path);
    ScriptVariable* child = match(path, length);
    if (child) child->parent_ = this;
    return child;
}

// Each level resolves one segment and hands the rest to the child. A failure is reported by each
// level on the way back: when "c" is missing, looking up "a.b.c" reports "c", then "b.c", then
// "a.b.c". Use test first where absence is normal.
ScriptVariable* ScriptVariable::find(const char* path) {
    if (!path) {
        report_variable_error(this, "Then variable name pattern is NULL");
        return nullptr;
    }
    size_t length = 0;
    ScriptVariable* child = find_segment(path, length);
    if (!child) {
        report_variable_error(this, "Variable path [%s] is invalid", path);
        return nullptr;
    }
    if (path[length] == '\0') return child;
    ScriptVariable* found = child->find(path + length + 1);
    if (!found) report_variable_error(this, "Variable path [%s] is invalid", path);
    return found;
}

// The same descent as find, but in a loop and without reports, which makes it the base of the test
// methods. The path must not be null; the callers check that.
ScriptVariable* ScriptVariable::walk(const char* path) {
    ScriptVariable* node = this;
    for (;;) {
        size_t length = 0;
        node = node->find_segment(path, length);
        if (!node || path[length] == '\0') return node;
        path += length + 1;
    }
}

bool ScriptVariable::test(const char* path) {
    if (!path) return report_variable_error(this, "Requested TEST pattern has NULL ptr");
    return walk(path) != nullptr;
}

// Indices count from 1 as in Lua, so index 1 is children_[0]. One out of range is reported and
// answers null.
ScriptVariable* ScriptVariable::child_at(int32_t index) {
    if (!test(index)) {
        report_variable_error(this, "Cannot find variable by index [%i]", index);
        return nullptr;
    }
    return children_[index - 1];
}

// child_at(2, 3) is the third child of the second child. When a step fails, the step reports it
// and this method adds its own report; the other two-step lookups below work the same way.
ScriptVariable* ScriptVariable::child_at(int32_t index, int32_t second_index) {
    ScriptVariable* first = child_at(index);
    ScriptVariable* found = first ? first->child_at(second_index) : nullptr;
    if (!found) report_variable_error(this, "Script variable child has NULL PTR");
    return found;
}

ScriptVariable* ScriptVariable::find(int32_t index, const char* path) {
    ScriptVariable* first = child_at(index);
    ScriptVariable* found = first ? first->find(path) : nullptr;
    if (!found) report_variable_error(this, "Script variable child has NULL PTR");
    return found;
}

ScriptVariable* ScriptVariable::child_at_path(const char* path, int32_t index) {
    ScriptVariable* first = find(path);
    ScriptVariable* found = first ? first->child_at(index) : nullptr;
    if (!found) report_variable_error(this, "Script variable child has NULL PTR");
    return found;
}

ScriptVariable* ScriptVariable::find(const char* path, const char* second_path) {
    ScriptVariable* first = find(path);
    ScriptVariable* found = first ? first->find(second_path) : nullptr;
    if (!found) report_variable_error(this, "Script variable child has NULL PTR");
    return found;
}

// Asks whether the child at index has at least count children, so test(2, 3) being true means that
// child_at(2, 3) has a node to return. Nothing is reported for a count of zero or less.
bool ScriptVariable::test(int32_t index, int32_t count) {
    return count > 0 && test(index) && children_[index - 1]->child_count() >= count;
}

// The index test comes first because it guards the subscript, and the null check guards walk.
bool ScriptVariable::test(int32_t index, const char* path) {
    return test(index) && path && children_[index - 1]->walk(path);
}

// A node with more children than count passes too; a count of zero or less fails even when the
// node exists.
bool ScriptVariable::test_count(const char* path, int32_t count) {
    if (count <= 0 || !path) return false;
    const ScriptVariable* node = walk(path);
    return node && node->child_count() >= count;
}

bool ScriptVariable::test(const char* path, const char* second_path) {
    if (!path || !second_path) return false;
    ScriptVariable* node = walk(path);
    return node && node->walk(second_path);
}

// Searches the names of the first child's children, so the other children are not looked at. The
// result counts from 0, unlike the indices child_at takes, and -1 means none.
int32_t ScriptVariable::column_index(const char* name) const {
    if (children_.empty() || !name) return -1;
    const ScriptVariable& first = *children_[0];
    for (int32_t i = 0; i < first.child_count(); ++i) {
        if (first.child(i).name_.holds(name)) return i;
    }
    return -1;
}

// A table's children are its columns: with 3 children, the first of which has 5, the width is 3
// and the height 5. An array is one column wide.
int32_t ScriptVariable::width() const {
    if (type_ == kVariableArray) return 1;
    if (type_ == kVariableTable) return child_count();
    return 0;
}

int32_t ScriptVariable::height() const {
    if (type_ == kVariableArray) return child_count();
    // Measures the first child only, so the height speaks for the whole table just when its
    // children are equally long.
    if (type_ == kVariableTable) return children_.empty() ? 0 : children_[0]->child_count();
    return 0;
}

// ---- Values

bool ScriptVariable::get_bool() const {
    switch (type_) {
        case kVariableBoolean:
            return flag_;
        case kVariableString:
        case kVariableWideString: {
            const std::string text = type_ == kVariableString ? text_ : to_narrow(wide_);
            // An exact comparison: only "0" and "false" count as false, so "False", "no" and "0.0"
            // are true.
            return text != "0" && text != "false";
        }
        case kVariableNumber:
            return number_ != 0.0f;
        default:
            return false;
    }
}

float ScriptVariable::get_float() const {
    switch (type_) {
        case kVariableBoolean:
            return flag_ ? 1.0f : 0.0f;
        case kVariableString:
            // Takes the leading number and ignores what follows: "12px" gives 12, and a text that
            // starts with no number gives 0.
            return static_cast<float>(std::strtod(text_.c_str(), nullptr));
        case kVariableWideString:
            return static_cast<float>(std::strtod(to_narrow(wide_).c_str(), nullptr));
        case kVariableNumber:
            return number_;
        default:
            return 0.0f;
    }
}

// A number keeps six decimals, so 1.5 becomes "1.500000" and 0.0000001 becomes "0.000000". Arrays,
// tables and invalid nodes answer their type name, while an empty node answers an empty text.
std::string ScriptVariable::get_string() const {
    switch (type_) {
        case kVariableEmpty:
            return std::string();
        case kVariableBoolean:
            return flag_ ? "true" : "false";
        case kVariableString:
            return text_;
        case kVariableWideString:
            return to_narrow(wide_);
        case kVariableNumber:
            return format_number("%f", number_);
        default:
            return variable_type_name(type_);
    }
}

std::u16string ScriptVariable::get_wide_string() const {
    // Returned as stored, without a detour through narrow text that might not hold each character.
    if (type_ == kVariableWideString) return wide_;
    return to_wide(get_string());
}

// Swapping with a temporary releases the buffers, which clear() need not do. The flag and number
// stay behind, but type_ decides which field is read.
void ScriptVariable::free_text() {
    std::string().swap(text_);
    std::u16string().swap(wide_);
}

void ScriptVariable::set_bool(bool value) {
    free_text();
    flag_ = value;
    type_ = kVariableBoolean;
}

void ScriptVariable::set_string(const char* text) {
    free_text();
    if (text) text_ = text;
    type_ = kVariableString;
}

void ScriptVariable::set_wide_string(const std::u16string& text) {
    free_text();
    wide_ = text;
    type_ = kVariableWideString;
}

void ScriptVariable::set_float(float value) {
    free_text();
    number_ = value;
    type_ = kVariableNumber;
}

void ScriptVariable::copy_values(const ScriptVariable& from) {
    // The setters release this node's text before they copy, so a node copied from itself would
    // lose its value.
    if (&from == this) return;
    // Only the part behind the last dot becomes the name: "menu.size" gives "size". The children
    // are not copied.
    const char* dot = std::strrchr(from.name(), '.');
    set_name(dot ? dot + 1 : from.name());
    switch (from.type_) {
        case kVariableBoolean:
            set_bool(from.flag_);
            break;
        case kVariableString:
            set_string(from.text_.c_str());
            break;
        case kVariableWideString:
            set_wide_string(from.wide_);
            break;
        case kVariableNumber:
            set_float(from.number_);
            break;
        default:
            free_text();
            // These types carry no value, so the type is all there is to take over.
            type_ = from.type_;
            break;
    }
}

// Names and children don't count. A number 1 and a string "1" differ because the types do, and two
// arrays are equal whatever they contain.
bool ScriptVariable::values_equal(const ScriptVariable& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case kVariableBoolean:
            return flag_ == other.flag_;
        case kVariableString:
            return text_ == other.text_;
        case kVariableWideString:
            return wide_ == other.wide_;
        case kVariableNumber:
            return number_ == other.number_;
        default:
            return true;
    }
}

// Deleting a child clears its own children in turn, so the whole subtree goes. The name and type
// of this node stay.
void ScriptVariable::clear() {
    free_text();
    for (ScriptVariable* child : children_) delete child;
    // The list holds plain pointers, so emptying it deletes no node; the loop above has to come
    // first.
    children_.free();
}

bool ScriptVariable::resize_children(int32_t count) {
    // Shrinking from the end moves nothing and needs no new room.
    while (children_.count() > count) {
        const int32_t last = children_.count() - 1;
        delete children_[last];
        children_.remove_at(last);
    }
    const int32_t kept = children_.count();
    // After a shrink the count already matches. When growing, the new slots are filled right
    // below, because the rest of the class follows child pointers without a null check.
    if (!children_.resize_exact(count)) return false;
    for (int32_t i = kept; i < count; ++i) children_[i] = new ScriptVariable();
    return true;
}

// ---- Building and merging

bool ScriptVariable::create_path(const char* path) {
    // Existing segments are reused and missing ones are made as arrays, the last one included.
    // With "a" present, "a.b.c" adds "b" under "a" and "c" under "b".
    if (!path) return false;
    const PathText copy(path);
    const char* segment = copy.c_str();
    ScriptVariable* node = this;
    for (;;) {
        const size_t length = segment_length(segment);
        ScriptVariable* child = node->match(segment, length);
        if (!child) {
            // The segment ends at a dot rather than a terminator, so it is copied into a text of
            // its own for the name.
            child = new ScriptVariable(std::string(segment, length).c_str());
            child->type_ = kVariableArray;
            if (!node->children_.append(child)) {
                // The list did not take the child, so it is still owned here. Segments made
                // earlier in the loop stay in the tree.
                delete child;
                return false;
            }
        }
        if (segment[length] == '\0') return true;
        node = child;
        segment += length + 1;
    }
}

// Works in two ways. Without update, the destination takes the source's value and takes over its
// children, which the source then no longer owns. With update, values are copied node by node and
// the source keeps its children. A path that already exists turns the first way into the second,
// so nodes under it that the source lacks survive. A null path means this node.
bool ScriptVariable::merge(const char* path, ScriptVariable& source, bool update) {
    ScriptVariable* destination = this;
    if (path) {
        if (!test(path)) {
            create_path(path);
        } else if (!update) {
            log_warning("Merge variable [%s] to [%s]", path, path);
            update = true;
        }
        destination = find(path);
        if (!destination) return report_variable_error(this, "Can't find node [%s]", path);
    }
    // Replacing a node by itself would delete the children it is about to take over.
    if (destination == &source) return true;

    if (!update) {
        destination->copy_values(source);
        // The old children are deleted before the list is replaced, as the assignment would only
        // drop their pointers.
        for (ScriptVariable* child : destination->children_) delete child;
        destination->children_ = std::move(source.children_);
        // Links the source's lookups left now point at the new owner.
        for (ScriptVariable* child : destination->children_) {
            if (child->parent_ == &source) child->parent_ = destination;
        }
        return true;
    }

    // A saved mark protects only this node's value; the loop below still goes on to its children.
    // A node just made by create_path is an array, so a number in the source counts as different
    // and is copied.
    if (!destination->saved() && !destination->values_equal(source)) {
        log_message("Update variable value [%s]", source.name());
        destination->copy_values(source);
        destination->set_saved(false);
    }
    // Each child is merged under its own name, which creates the node when it is missing. Update
    // is on throughout, so no level below warns or takes children from the source.
    for (ScriptVariable* child : source.children_) {
        if (!destination->merge(child->name(), *child, true))
            return log_error("Fail map variable [%s.%s]", source.name(), child->name());
    }
    return true;
}

// A depth-first search that shares one text: each level appends its name and cuts the text back
// when the target is not below it. Nodes are compared by address, so equal names elsewhere don't
// mislead it.
bool ScriptVariable::find_path_at(const ScriptVariable& target, std::string& path) const {
    const size_t before = path.size();
    if (!path.empty()) path += '.';
    path += name();
    if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);

    bool found = this == &target;
    for (int32_t i = 0; !found && i < child_count(); ++i) found = children_[i]->find_path_at(target, path);
    if (!found) {
        path.resize(before);
        return false;
    }
    log_error("Exception findVariable [%s]  [%s]", path.c_str(), name());
    return true;
}

// What path holds on entry stays as a prefix: "x" becomes "x.a.b" for the node "b" under "a". The
// search works on a copy, so a miss leaves path as it was.
bool ScriptVariable::find_path(const ScriptVariable& target, PathText& path) const {
    std::string built = path.str();
    if (!find_path_at(target, built)) return false;
    path.assign(built);
    return true;
}

// The node itself is not counted: two children, one of which has three of its own, give 5.
int32_t ScriptVariable::count_descendants() const {
    int32_t count = child_count();
    for (const ScriptVariable* child : children_) count += child->count_descendants();
    return count;
}

// ---- Formats

int32_t ScriptVariable::read_value(DataStream& stream) {
    int32_t total = 0;
    int32_t type = 0;
    if (!add_count(total, ::read_value(stream, type))) return total;
    // Checked before the type is stored, as a record may hold any 32-bit number.
    if (type < 0 || type >= kVariableTypeCount) {
        log_error("Variable [%s] record has the unknown type %i", name(), type);
        return -1;
    }

    // A marked node keeps the value a script gave it: read into a scratch node.
    const bool keep = saved() && has_value(type);
    ScriptVariable scratch;
    // The value is read in both cases, so the stream always moves on to the child count behind it.
    // A record type without a value is not covered by the mark and replaces this node's type.
    ScriptVariable& into = keep ? scratch : *this;
    switch (type) {
        case kVariableBoolean: {
            uint8_t flag = 0;
            if (!add_count(total, ::read_value(stream, flag))) return total;
            into.set_bool(flag != 0);
            break;
        }
        case kVariableString: {
            std::string text;
            if (!add_count(total, read_text16(stream, text))) return total;
            into.set_string(text.c_str());
            break;
        }
        case kVariableWideString: {
            std::u16string text;
            if (!add_count(total, read_wide16(stream, text))) return total;
            into.set_wide_string(text);
            break;
        }
        case kVariableNumber: {
            float number = 0.0f;
            if (!add_count(total, ::read_value(stream, number))) return total;
            into.set_float(number);
            break;
        }
        default:
            into.free_text();
            into.type_ = type;
            break;
    }
    return total;
}

// The type takes four bytes and the value follows: a boolean comes to 5 bytes, the string "abc" to
// 4 + 2 + 3 = 9. Types without a value write the type alone.
int32_t ScriptVariable::write_value(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, ::write_value(stream, type_))) return total;
    switch (type_) {
        case kVariableBoolean:
            add_count(total, ::write_value(stream, static_cast<uint8_t>(flag_ ? 1 : 0)));
            break;
        case kVariableString:
            // The length is stored in 16 bits, so 65535 bytes is the longest text that fits.
            if (text_.size() > 0xFFFF) {
                log_error("Variable [%s] text of %zu bytes is too long to store", name(), text_.size());
                return -1;
            }
            add_count(total, write_text16(stream, text_));
            break;
        case kVariableWideString:
            add_count(total, write_wide16(stream, wide_));
            break;
        case kVariableNumber:
            add_count(total, ::write_value(stream, number_));
            break;
        default:
            break;
    }
    return total;
}

int32_t ScriptVariable::read_record(DataStream& stream) {
    return read_record_at(stream, 0);
}

int32_t ScriptVariable::read_record_at(DataStream& stream, int32_t depth) {
    // Each nesting level is one more call, so the limit keeps a damaged record from using up the
    // stack. The top record has depth 0.
    if (depth > kMaxRecordDepth) {
        log_error("Variable records nest deeper than %i levels", kMaxRecordDepth);
        return -1;
    }
    // The type is put aside and the node counts as invalid until its value is read, so a record
    // that breaks off in the name leaves an invalid node.
    const int32_t type = type_;
    type_ = kVariableInvalid;
    int32_t total = 0;

    std::string name;
    if (!add_count(total, read_text8(stream, name))) return total;
    if (name.size() > kMaxNameLength) {
        log_error("Variable record name of %zu characters is too long", name.size());
        return -1;
    }
    set_name(name.c_str());

    // A marked node's value is read into a scratch node, so nothing later would turn its type back
    // from invalid.
    if (saved()) type_ = type;  // the value reader keeps a marked node's value
    if (!add_count(total, read_value(stream))) return total;

    int32_t count = 0;
    if (!add_count(total, ::read_value(stream, count))) return total;
    // Each child takes at least 9 bytes, so 90 remaining bytes allow 10 children at most. Dividing
    // the remainder avoids the overflow that multiplying a damaged count could cause.
    if (count < 0 || count > stream.remaining() / kMinRecordSize) {
        log_error("Variable [%s] record claims %i children", this->name(), count);
        return -1;
    }
    // Children past the ones kept are made as they are read: a variable takes
    // far more room than its smallest record.
    if (!resize_children(std::min(count, children_.count())) || !children_.reserve(count)) {
        log_error("No room for %i variables", count);
        return -1;
    }
    // Nodes already there are reused by position, not by name: they keep their address, serial and
    // saved mark, and take the name found in the record.
    for (int32_t i = 0; i < count; ++i) {
        // The room was reserved above, so the append has its slot.
        if (i == children_.count()) children_.append(new ScriptVariable());
        if (!add_count(total, children_[i]->read_record_at(stream, depth + 1))) return total;
    }
    return total;
}

// The order must match read_record_at: name, type and value, child count, then each child in full.
// A nameless empty leaf is the smallest record, 1 + 4 + 4 = 9 bytes.
int32_t ScriptVariable::write_record(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_text8(stream, name()))) return total;
    if (!add_count(total, write_value(stream))) return total;
    if (!add_count(total, ::write_value(stream, child_count()))) return total;
    for (const ScriptVariable* child : children_) {
        if (!add_count(total, child->write_record(stream))) return total;
    }
    return total;
}

// ---- The "Variable" script class

void ScriptVariable::add_integer(int32_t value) {
    char text[128];
    std::snprintf(text, sizeof(text), "%i", value);
    add_text(text);
}

void ScriptVariable::add_text(const char* text) {
    append_wide(to_wide(text_or_empty(text)));
}

void ScriptVariable::add_variable(const ScriptVariable* other) {
    // An absent variable leaves a visible mark in the text instead of being skipped.
    append_wide(other ? other->get_wide_string() : to_wide(" <<NULL>> "));
}

// Whatever the type was, the node ends up as a wide string: a number 1.5 with "x" added becomes
// "1.500000x".
void ScriptVariable::append_wide(const std::u16string& text) {
    std::u16string grown = get_wide_string();
    // A text that would grow too long is refused whole and the node keeps its old value and type.
    if (grown.size() + text.size() > kLongestSavedText) {
        log_script_error("Variable [%s]: can't add %zu characters to its %zu: a saved text holds at most %zu",
                         name(), text.size(), grown.size(), kLongestSavedText);
        return;
    }
    set_wide_string(grown + text);
}

// With 0 digits the fraction is cut off, not rounded: 2.9 adds "2", whereas "%.0f" would give "3".
// With 2 digits, 1.5 adds "1.50".
bool ScriptVariable::add_number(float value, int32_t digits) {
    if (digits < 0 || digits > kMaxAddDigits)
        return log_script_error("Variable [%s]: can't add a number with %i digits", name(), digits);
    char text[128];
    if (digits == 0)
        std::snprintf(text, sizeof(text), "%i", truncate_to_int(value));
    else
        std::snprintf(text, sizeof(text), "%.*f", static_cast<int>(digits), static_cast<double>(value));
    add_text(text);
    return true;
}

// Copies the value alone and leaves the target's name and children as they are, unlike
// copy_values. A node without a value is refused and the target stays unchanged.
bool ScriptVariable::copy_to(ScriptVariable& target) const {
    if (!has_value(type_))
        return log_error("Can't copy variable [%s]: Type is invalid (%s)", name(), type_name());
    switch (type_) {
        case kVariableBoolean:
            target.set_bool(flag_);
            break;
        case kVariableString:
            target.set_string(text_.c_str());
            break;
        case kVariableWideString:
            target.set_wide_string(wide_);
            break;
        // Only a number can get here, as the check above let just the four value types through.
        default:
            target.set_float(number_);
            break;
    }
    return true;
}

// The scan keeps to the children: a range reaching past them (a bound of
// math.huge) is said once instead of at every index.
bool ScriptVariable::scan_children(int32_t& first, int32_t& last) const {
    // With 5 children, 0..100 is logged and narrowed to 1..5. A range of 8..10 becomes 8..5, which
    // has nothing to scan and gives false. A range that is reversed from the start is quietly
    // empty.
    if (first > last) return false;
    const int32_t count = child_count();
    if (first >= 1 && last <= count) return true;
    log_script_error("Variable [%s]: can't look for a value at indices %i..%i: it has %i children", name(),
                     first, last, count);
    first = std::max(first, 1);
    last = std::min(last, count);
    return first <= last;
}

// Answers the one-based index of the first match, or 0 for none. Children are compared by their
// text form, so a number 2 is found as "2.000000" and not as "2".
int32_t ScriptVariable::index_by_value(const char* text, int32_t first, int32_t last) {
    if (!text || !scan_children(first, last)) return 0;
    for (int64_t i = first; i <= last; ++i) {
        const ScriptVariable* child = child_at(static_cast<int32_t>(i));
        if (child && child->get_string() == text) return static_cast<int32_t>(i);
    }
    return 0;
}

// Compares exactly after conversion, so a text "2" matches 2 and a true boolean matches 1. Texts
// without a number and arrays read as 0, so a search for 0 finds them as well.
int32_t ScriptVariable::index_by_value(float number, int32_t first, int32_t last) {
    if (!scan_children(first, last)) return 0;
    for (int64_t i = first; i <= last; ++i) {
        const ScriptVariable* child = child_at(static_cast<int32_t>(i));
        if (child && child->get_float() == number) return static_cast<int32_t>(i);
    }
    return 0;
}

// The node has to be found in the store first, which also gives its path. value_file only picks
// which path entry names the output; the document is the same either way.
void ScriptVariable::dump(bool value_file) {
    ScriptVariableStore* store = ScriptVariableStore::instance();
    PathText path;
    if (!store || store->locate(*this, path, true) == VariableHome::kNone) {
        log_message("Could locate current variable");
        return;
    }
    log_message("Dump script variable [%s]", name());
    GamePaths* paths = GamePaths::instance();
    if (!paths) {
        log_error("Can't dump variable [%s]: no paths table", name());
        return;
    }
    paths->set(GamePaths::kDumpedVariable, path.c_str());

    XmlDocument document;
    document.set_stylesheet("R:\\.doc\\xsl\\vardump.xsl");
    XmlTag* top = document.add_tag("globals");
    if (!top) return;
    add_dump_tag(*top, *this);
    document.save(paths->get(value_file ? GamePaths::kVariableValueDump : GamePaths::kVariableDump), false);
}

bool ScriptVariable::tools_save(const char* category, const char* prefix) {
    GamePaths* paths = GamePaths::instance();
    const char* file = paths ? paths->get(GamePaths::kToolsIni) : "";
    IniFile store;
    // The file is read first because the whole store is written back, and its other entries would
    // be lost otherwise. A missing file just starts an empty store, but one that fails to read
    // stops the save before anything is overwritten.
    if (platform::file_exists(file) && store.read(file, false) < 0)
        return log_error("Failed read INI data from [%s]", file);
    // The names start with this node's own, so tools_load finds them again only from a node of the
    // same name with the same category and prefix.
    ToolsLeaves(store.get_category(text_or_empty(category)), prefix).save(*this, name());
    if (store.write(file) < 0) return log_error("Failed write INI data to [%s]", file);
    return true;
}

bool ScriptVariable::tools_load(const char* category, const char* prefix) {
    GamePaths* paths = GamePaths::instance();
    const char* file = paths ? paths->get(GamePaths::kToolsIni) : "";
    // Unlike saving, loading needs the file to exist. Once it is read the answer is true, even
    // when no leaf had an entry.
    if (!platform::file_exists(file)) return log_error("Can't read tools variable: [tools.ini] NOT exist");
    IniFile store;
    if (store.read(file, false) < 0) return log_error("Failed read INI data from [%s]", file);
    ToolsLeaves(store.get_category(text_or_empty(category)), prefix).load(*this, name());
    return true;
}

// ---- Error report

bool report_variable_error(const ScriptVariable* node, const char* format, ...) {
    char message[2048];
    // Without a format the message stays empty; a longer one is cut at 2047 characters.
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
    }
    PathText path;
    ScriptVariableStore* store = ScriptVariableStore::instance();
    // The path stays empty in the report when there is no node or no store.
    if (node && store) store->locate(*node, path, true);

    log_error("\n\n\n%s", kSeparator);
    log_error("Reached error at variable [%s]", path.c_str());
    log_error("%s", message);
    log_error("%s\n\n\n", kSeparator);
    // Flushed at once, so the report is passed on even if the program stops soon after.
    if (Logger* logger = Logger::instance()) logger->flush();
    // Returning false lets callers report and fail in one statement.
    return false;
}
