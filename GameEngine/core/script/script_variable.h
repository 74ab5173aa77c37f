#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

class DataStream;

enum ScriptVariableType : int32_t {
    kVariableEmpty = 0,
    kVariableBoolean = 1,
    kVariableString = 2,
    kVariableWideString = 3,
    kVariableNumber = 4,
    kVariableInvalid = 5,  // while a record is being read
    kVariableArray = 6,
    kVariableTable = 7,  // "2d-array"
};
constexpr int32_t kVariableTypeCount = 8;

// "empty", "boolean" ... "2d-array"; "invalid" for an id outside the table.
const char* variable_type_name(int32_t type);

// A node of the script variable trees: a name, a value of one of four kinds
// and a list of children. Each child is a node of its own on the heap, owned
// by its parent, so a node keeps its address while its siblings are added:
// parent links and the references Lua holds stay valid when a list grows.
class ScriptVariable {
public:
    // Set when a script assigns the value; only marked nodes go into save games.
    static constexpr uint32_t kSavedMark = 0x2;
    static constexpr size_t kMaxNameLength = 63;
    // Paths of the formats and of the lookup buffers stay below this.
    static constexpr size_t kMaxPathLength = 1023;
    // Nesting a record may have; deeper data is taken for damaged.
    static constexpr int32_t kMaxRecordDepth = 1024;
    // The longest text a saved value holds: bytes of a "string", units of a "wstring".
    static constexpr size_t kLongestSavedText = 0xFFFF;

    explicit ScriptVariable(const char* name = nullptr);
    ~ScriptVariable();
    // A number that no other node made in this run has: scripts hold a node
    // by address and number, and reach it only while the two still match.
    // 0 for an address that holds no node now. Any thread; reads no node.
    static uint64_t serial_of(const ScriptVariable* node);
    // What luabind takes a script's hold of a freed node to: a node of no
    // tree, so that the hold never passes for an object of another class.
    // Bindings read it as no variable through from_script.
    static ScriptVariable& gone_node();
    // The node a binding was handed; null for none and for gone_node().
    static ScriptVariable* from_script(ScriptVariable* node);
    static const ScriptVariable* from_script(const ScriptVariable* node);
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    // A node keeps 63 characters of its name; path segments are cut the same
    // way as they are looked up.
    using NameField = FixedText<kMaxNameLength + 1>;

    const char* name() const { return name_.c_str(); }
    // Cut to 63 characters.
    void set_name(const char* name) { name_.assign(name); }
    void clear_name() { name_.clear(); }

    int32_t type() const { return type_; }
    const char* type_name() const { return variable_type_name(type_); }

    uint32_t flags() const { return flags_; }
    bool saved() const { return (flags_ & kSavedMark) != 0; }
    void set_saved(bool on) { flags_ = on ? (flags_ | kSavedMark) : (flags_ & ~kSavedMark); }

    // The node that last found this one by a path lookup; null before that.
    ScriptVariable* parent() const { return parent_; }

    int32_t child_count() const { return children_.count(); }
    // By 0-based position, unchecked.
    ScriptVariable& child(int32_t index) { return *children_[index]; }
    const ScriptVariable& child(int32_t index) const { return *children_[index]; }

    // ---- Lookup. Failures go through report_variable_error and give null or false.

    // Resolves a dotted path one segment per level; a segment matches the
    // first child whose whole name equals it.
    ScriptVariable* find(const char* path);
    // The same search without reports.
    bool test(const char* path);
    // The child at a 1-based index.
    ScriptVariable* child_at(int32_t index);
    // Two-step lookups: the second step works on the result of the first.
    ScriptVariable* child_at(int32_t index, int32_t second_index);
    ScriptVariable* find(int32_t index, const char* path);
    ScriptVariable* child_at_path(const char* path, int32_t index);
    ScriptVariable* find(const char* path, const char* second_path);

    // Tests that report nothing.
    bool test(int32_t index) const { return index >= 1 && index <= child_count(); }
    bool test(int32_t index, int32_t count);
    bool test(int32_t index, const char* path);
    bool test_count(const char* path, int32_t count);
    bool test(const char* path, const char* second_path);

    // The 0-based index among the first child's children of the one named so; -1 when none is.
    int32_t column_index(const char* name) const;
    int32_t width() const;
    int32_t height() const;

    // ---- Values

    bool get_bool() const;
    float get_float() const;
    std::string get_string() const;
    std::u16string get_wide_string() const;
    // Each frees the older text and sets the type; the saved mark stays.
    void set_bool(bool value);
    void set_string(const char* text);
    void set_wide_string(const std::u16string& text);
    void set_float(float value);
    // Frees the text, keeping the type (a "string" without text reads as "").
    void free_text();
    // Name (the part after its last "."), type and value of another node.
    void copy_values(const ScriptVariable& from);
    bool values_equal(const ScriptVariable& other) const;
    // Frees the text and every child; name, type and mark stay.
    void clear();

    // ---- Building and merging

    // Creates every missing segment of the path as a last child of type "array".
    bool create_path(const char* path);
    // Merges the source at the path below this node (or into this node when
    // there is no path). Without update mode the destination takes
    // the source's value and its children; with it only values of unmarked
    // nodes change and missing children are added.
    bool merge(const char* path, ScriptVariable& source, bool update);

    // Depth-first search below this root for a node, appending "." and the
    // name of each node on the way to the path (which may hold a prefix).
    // True, with the whole path, when found.
    bool find_path(const ScriptVariable& target, PathText& path) const;
    // Every node below this one.
    int32_t count_descendants() const;

    // ---- Formats: bytes moved, or a negative result on a stream error or damaged data.

    // Name, type, value, child count and the children, depth first.
    int32_t read_record(DataStream& stream);
    int32_t write_record(DataStream& stream) const;
    // Type and value alone, as the saved-variables section holds them. A
    // marked node keeps its value (only a type without value is taken over).
    int32_t read_value(DataStream& stream);
    int32_t write_value(DataStream& stream) const;

    // ---- What the "Variable" script class does beyond lookups

    // Each appends to the node's UTF-16 text and makes it a "wstring"; a text
    // that would grow past kLongestSavedText is left as it is (logged).
    void add_integer(int32_t value);
    void add_text(const char* text);
    void add_variable(const ScriptVariable* other);
    // Digits from 0 to kMaxAddDigits; false (logged, nothing appended) beyond.
    bool add_number(float value, int32_t digits);
    static constexpr int32_t kMaxAddDigits = 64;
    // Copies this node's type and value into the target; false for a type without value.
    bool copy_to(ScriptVariable& target) const;
    // The first 1-based index from first to last whose child's text (or
    // number) equals the value; 0 when none. Indices outside the children are
    // reported once, not looked up.
    int32_t index_by_value(const char* text, int32_t first, int32_t last);
    int32_t index_by_value(float number, int32_t first, int32_t last);
    // Writes the node's tree as an XML document under the paths table's
    // variable dump path (the value file when value_file is set).
    void dump(bool value_file);
    // Stores or reads the leaves below this node in "tools.ini".
    bool tools_save(const char* category, const char* prefix);
    bool tools_load(const char* category, const char* prefix);

private:
    // Cuts [first, last] to the children, logged once when it reached past them;
    // false when nothing is left.
    bool scan_children(int32_t& first, int32_t& last) const;
    ScriptVariable* match(const char* segment, size_t length) const;
    ScriptVariable* find_segment(const char* path, size_t& length);
    // The node at the path, or null; no reports.
    ScriptVariable* walk(const char* path);
    bool resize_children(int32_t count);
    int32_t read_record_at(DataStream& stream, int32_t depth);
    bool find_path_at(const ScriptVariable& target, std::string& path) const;
    void append_wide(const std::u16string& text);

    NameField name_;
    int32_t type_ = kVariableEmpty;
    uint32_t flags_ = 0;
    bool flag_ = false;
    float number_ = 0.0f;
    std::string text_;     // "string"; empty is no text
    std::u16string wide_;  // "wstring"
    ScriptVariable* parent_ = nullptr;
    DynamicArray<ScriptVariable*> children_;  // owned
};

// Logs the four lines of a variable error (separator, "Reached error at
// variable [path]", the message, separator) and flushes the log. The path is
// the node's place below the globals or the locales root. Always false.
bool report_variable_error(const ScriptVariable* node, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
