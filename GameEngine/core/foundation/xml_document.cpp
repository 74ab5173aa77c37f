/*
 * Builds an XML tree in memory and writes it out as one text. Callers add top-level tags to a
 * document, then give the tags children, attributes and values. Values are formatted and escaped
 * at the moment they are stored, so the writing pass copies them unchanged and must not escape
 * them again. Saving puts the prolog into one string, lets each tag append itself and its children
 * recursively, and hands the finished string to the stream in a single write.
 */
#include "core/foundation/xml_document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/foundation/code_page.h"
#include "core/foundation/file_path.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"

namespace {

constexpr int32_t kFormatBufferSize = 2048;

// The line break comes before the indent, so a tag starts its own line and leaves none open behind
// it. Depth 3 gives a break and six blanks.
void append_indent(std::string& out, int32_t depth) {
    out += "\r\n";
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

std::string escape_xml_text(const char* text) {
    std::string escaped;
    if (!text) return escaped;
    std::string bytes(text);
    std::u16string wide = to_wide(bytes);  // one unit per byte
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The signed type matters for the range test below: byte 0xC0 becomes -64, so the upper
        // half of the code page falls under "c < 32".
        signed char c = static_cast<signed char>(bytes[i]);
        switch (c) {
            case '&':
                escaped += "&amp;";
                continue;
            case '"':
                escaped += "&quot;";
                continue;
            case '<':
                escaped += "&lt;";
                continue;
            case '>':
                escaped += "&gt;";
                continue;
            default:
                break;
        }
        // A tab becomes "&#x0009;" and "!" becomes "&#x0021;". The number is taken from the wide
        // text at the same index, which works because the conversion yields one unit per byte.
        if (c < 32 || c > 126 || c == '!') {
            char reference[16];
            std::snprintf(reference, sizeof(reference), "&#x%04X;", static_cast<unsigned>(wide[i]));
            escaped += reference;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

// ---- XmlText

XmlText::~XmlText() {
    std::free(text_);
}

bool XmlText::assign(const std::string& text) {
    size_t needed = text.size() + 1;
    if (needed > UINT32_MAX) return false;
    // The block only grows, and the new one is obtained before the old one is freed, so a failed
    // allocation leaves the previous text in place.
    if (needed > capacity_) {
        char* block = static_cast<char*>(std::malloc(needed));
        if (!block) return false;
        std::free(text_);
        text_ = block;
        capacity_ = static_cast<uint32_t>(needed);
    }
    std::memcpy(text_, text.c_str(), needed);
    return true;
}

// ---- XmlTag

XmlTag::XmlTag(const char* name) : name_(name) {
    // Replaced in place, because a blank inside a tag name would end the name and start an
    // attribute.
    for (char* c = name_.data(); *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') *c = '_';
    }
}

// Returns an index rather than a pointer, since a later append may move the children.
int32_t XmlTag::add_child(const char* name) {
    if (!children_.append(XmlTag(name))) return -1;
    return children_.count() - 1;
}

int32_t XmlTag::add_child_formatted(const char* name, const char* format, ...) {
    int32_t index = add_child(name);
    if (index < 0) return index;
    va_list args;
    va_start(args, format);
    children_[index].set_value_v(format, args);
    va_end(args);
    return index;
}

void XmlTag::set_attribute(const char* name, const char* format, ...) {
    // Zeroed, so a null format stores an empty value. Cutting happens here, before escaping, so an
    // entity is never split.
    char buffer[kFormatBufferSize] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    Name128 key(name);
    XmlAttribute* attribute = nullptr;
    for (XmlAttribute& existing : attributes_) {
        if (existing.name == key) attribute = &existing;
    }
    if (!attribute) {
        XmlAttribute added;
        added.name = key;
        if (!attributes_.append(std::move(added))) return;
        // Fetched from the list because the local attribute was moved from.
        attribute = &attributes_[attributes_.count() - 1];
    }
    attribute->value.assign(escape_xml_text(buffer));
}

void XmlTag::set_value(const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_value_v(format, args);
    va_end(args);
}

void XmlTag::set_value_v(const char* format, va_list args) {
    size_t format_length = format ? std::strlen(format) : 0;
    // The room depends on the format's length, not on the expanded text: a 10-character format
    // gets 2560 bytes, a 3000-character one 3512. Longer results are cut to fit.
    size_t size = (format_length > kFormatBufferSize ? format_length : kFormatBufferSize) + 512;
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::calloc(size, 1)), &std::free);
    if (!buffer) {
        log_error("Can't allocate XML TAG value");
        return;
    }
    if (format) std::vsnprintf(buffer.get(), size, format, args);
    value_.assign(escape_xml_text(buffer.get()));
}

void XmlTag::write(std::string& out, int32_t depth) const {
    append_indent(out, depth);
    out += '<';
    out += name_.c_str();
    for (const XmlAttribute& attribute : attributes_) {
        // The escaping leaves apostrophes alone, so such a value goes between double quotes.
        const char* value = attribute.value.c_str();
        // Single quotes are the default. Switching to double quotes is sound because a double
        // quote inside the value is already "&quot;".
        char quote = std::strchr(value, '\'') ? '"' : '\'';
        out += ' ';
        out += attribute.name.c_str();
        out += '=';
        out += quote;
        out += value;
        out += quote;
    }
    if (children_.empty() && value_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    out += value_.c_str();
    for (const XmlTag& child : children_) child.write(out, depth + 1);
    // The closing tag gets its own line only after children; a tag with just a value stays on one
    // line, since an added break would become part of its text.
    if (!children_.empty()) append_indent(out, depth);
    out += "</";
    out += name_.c_str();
    out += '>';
}

// ---- XmlDocument

XmlTag* XmlDocument::add_tag(const char* name) {
    if (!tags_.append(XmlTag(name))) return nullptr;
    return &tags_[tags_.count() - 1];
}

void XmlDocument::set_doctype(const char* name) {
    doctype_.assign(text_or_empty(name));
}

void XmlDocument::set_stylesheet(const char* href) {
    stylesheet_.assign(text_or_empty(href));
}

void XmlDocument::save(const char* path, bool /*visible*/) const {
    if (!path) return;
    FilePath file(path);
    file.set_extension(".xml");
    file.make_directories();
    std::unique_ptr<WinFileStream> stream = WinFileStream::open_write(file.build().c_str());
    if (!stream) return;

    std::string out = "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n";
    if (!doctype_.empty()) {
        out += "<!DOCTYPE objects SYSTEM \"";
        out += doctype_.c_str();
        out += "\">\r\n";
    }
    out += "<?xml-stylesheet type='text/xsl' href='";
    out += stylesheet_.c_str();
    out += "'?>\r\n";
    // Depth 1 indents top-level tags by two blanks.
    for (const XmlTag& tag : tags_) tag.write(out, 1);
    stream->write(out.data(), static_cast<int32_t>(out.size()));
}
