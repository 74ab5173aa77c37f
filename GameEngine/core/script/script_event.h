#pragma once

#include <cstdint>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

// One script call: text 1 names the global Lua function, the later texts are
// its string arguments. The label only serves in messages. Every text is kept
// with at most 127 characters.
struct ScriptEvent {
    Name128 label;
    DynamicArray<Name128> texts;

    ScriptEvent() = default;
    ScriptEvent(ScriptEvent&&) = default;
    ScriptEvent& operator=(ScriptEvent&&) = default;

    // Each builder starts from an empty label and an empty text list.
    void init1(const char* function);
    void init2(const char* function, const char* arg1);
    void init3(const char* function, const char* arg1, const char* arg2);
    void init4(const char* function, const char* arg1, const char* arg2, const char* arg3);

    // Frees the texts; the label stays.
    void release();

    // Appends one text, cut to 127 characters; the list grows one place at a time.
    bool add_text(const char* text);
    // Deep copy of the label and every text.
    bool assign(const ScriptEvent& other);

    int32_t text_count() const { return texts.count(); }
    // Text 1, or null for a record without texts.
    const char* function_name() const { return texts.count() > 0 ? texts[0].c_str() : nullptr; }

    // "NULL" without texts, else "f();" or "f('a', 'b');", for messages.
    std::string text_form() const;
};

template <>
struct is_byte_movable<ScriptEvent> : std::true_type {};

// Copies the label into the record and posts it to the script system's queue.
// The caller still releases its record. Always true.
bool post_script_event(const char* label, ScriptEvent& event);
