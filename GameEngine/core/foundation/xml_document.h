#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/string_utils.h"

// A write-only XML tree for developer dumps and exports, saved as one
// Windows-1251 file.

// An owned heap text with its capacity; empty without storage.
class XmlText {
public:
    XmlText() = default;
    ~XmlText();
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;

    // False, text unchanged, when the room cannot be had.
    bool assign(const std::string& text);

    const char* c_str() const { return text_or_empty(text_); }
    bool empty() const { return !text_ || !*text_; }
    uint32_t capacity() const { return capacity_; }

private:
    char* text_ = nullptr;
    uint32_t capacity_ = 0;
};
template <>
struct is_byte_movable<XmlText> : std::true_type {};

struct XmlAttribute {
    Name128 name;
    XmlText value;  // escaped
};
template <>
struct is_byte_movable<XmlAttribute> : std::true_type {};

class XmlTag;
template <>
struct is_byte_movable<XmlTag> : std::true_type {};

class XmlTag {
public:
    // Blanks, tabs, CR and LF in the name become "_".
    explicit XmlTag(const char* name = nullptr);

    // The new child's index, or -1 when the list cannot grow.
    int32_t add_child(const char* name);
    // Adds a child and sets its value; the child's index or -1.
    int32_t add_child_formatted(const char* name, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Formats (at most 2047 characters), escapes and stores the value of the
    // attribute of that exact name, appending the attribute when missing.
    void set_attribute(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Formats, escapes and stores the tag's text value.
    void set_value(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes the tag and its children, each on a new line indented two blanks a level.
    void write(std::string& out, int32_t depth) const;

    const Name128& name() const { return name_; }
    const char* value() const { return value_.c_str(); }
    int32_t child_count() const { return children_.count(); }
    XmlTag& child(int32_t index) { return children_[index]; }
    const XmlTag& child(int32_t index) const { return children_[index]; }
    int32_t attribute_count() const { return attributes_.count(); }
    const XmlAttribute& attribute(int32_t index) const { return attributes_[index]; }

private:
    void set_value_v(const char* format, va_list args);

    Name128 name_;
    XmlText value_;
    DynamicArray<XmlTag> children_;
    DynamicArray<XmlAttribute> attributes_;
};

class XmlDocument {
public:
    // The new top-level tag, or null when the list cannot grow. Adding further
    // tags may move it.
    XmlTag* add_tag(const char* name);

    void set_doctype(const char* name);
    void set_stylesheet(const char* href);

    // Writes the file at the path with its extension replaced by ".xml",
    // creating its folders; nothing is written for a null path or a file that
    // cannot be created. Files here have no hidden or system attribute, so
    // visible changes nothing.
    void save(const char* path, bool visible) const;

    int32_t tag_count() const { return tags_.count(); }
    XmlTag& tag(int32_t index) { return tags_[index]; }
    const XmlTag& tag(int32_t index) const { return tags_[index]; }

private:
    DynamicArray<XmlTag> tags_;
    XmlText doctype_;
    XmlText stylesheet_;
};

// "&", the double quote, "<" and ">" become entities; bytes below 32 or above
// 126 and "!" become "&#x%04X;" of their UTF-16 code in the code page.
std::string escape_xml_text(const char* text);
