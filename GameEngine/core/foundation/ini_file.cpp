/*
 * Keeps settings as categories of named variables, moves them between INI text and memory, and
 * turns the stored texts into typed values. Categories and their variables sit in vectors sorted
 * by name, so one binary search serves both lookup and insertion. Reading goes from a path through
 * parse into the same lookups that callers use, and writing goes through write_all into a
 * temporary file that then replaces the target. The lock on a variable ties these together: a
 * forced read sets it, while normal reads, set_string and write_all respect it. Forced values
 * therefore win whether they are read before or after the user settings.
 */
#include "core/foundation/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/foundation/data_stream.h"
#include "core/foundation/file_path.h"
#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_checks.h"
#include "core/foundation/text_lines.h"
#include "core/foundation/win_file_stream.h"
#include "platform/system/file.h"

namespace {

constexpr size_t kMaxLineLength = 1023;
constexpr size_t kMaxIniNameLength = Name128::kCapacity - 1;
// A written line: the name padded to the longest of its category, " = " and
// the value, quoted when it holds a blank.
constexpr size_t kMaxWrittenValueLength = kMaxLineLength - kMaxIniNameLength - 3 - 2;
// 1023 - 127 - 3 - 2 = 891. The messages in unwritable spell out 127 and 891 as plain text, so
// they have to change together with these limits.
static_assert(kMaxWrittenValueLength == 891, "the refusal below names it");
constexpr size_t kMaxEnumValueLength = 1023;
constexpr size_t kMaxWordLength = 127;
constexpr size_t kCommentBufferSize = 2048;
// set_formatted takes this fixed size for formats below 2048 bytes and otherwise the format's
// length plus 512, so a format of 3000 bytes gets 3512. Output that does not fit is cut.
constexpr size_t kFormattedBufferSize = 2560;
constexpr size_t kFormattedLongFormat = 2048;
constexpr size_t kFormattedSlack = 512;

// Lower case, because get_bool lowers the value before it compares.
const char* const kTrueWords[] = {"yes", "true", "on", "enable", "use", "ok"};

// Index of the first item whose name is not below the given one, byte by byte.
template <class Item>
size_t lower_bound_by_name(const std::vector<std::unique_ptr<Item>>& items, const char* name) {
    // Needs the items in strcmp order, which the two callers keep by inserting at the index
    // returned here. With "a", "c", "e" and the name "d", the middle item 1 is below and moves low
    // to 2, then item 2 is not below and moves high to 2, so the result is 2. A name above the
    // last item gives size(), which callers must check before they index.
    size_t low = 0;
    size_t high = items.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (std::strcmp(items[middle]->name(), name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// strnlen stops at the limit, so a long text is not scanned to its end.
std::string cut(const char* text, size_t limit) {
    return std::string(text, strnlen(text, limit));
}

// The formatted text with each line after the first turned into a ";" line:
// CR is dropped, LF becomes CR LF ";".
std::string comment_text(const char* format, va_list args) {
    // Output past 2047 bytes is cut. A null format leaves the zeroed buffer as it is and gives an
    // empty text.
    char buffer[kCommentBufferSize] = {};
    if (format) std::vsnprintf(buffer, sizeof(buffer), format, args);
    std::string text;
    for (const char* c = buffer; *c; ++c) {
        if (*c == '\r') continue;
        if (*c == '\n') {
            // "a\nb" becomes "a", CR LF, ";b". The callers add the first ";" and the last line
            // end, so a text that itself ends in LF produces one more line with a bare ";".
            text += "\r\n;";
        } else {
            text += *c;
        }
    }
    return text;
}

// Line ends, tabs and zero bytes among them.
bool has_control_character(const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and count as control characters.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The reader keeps a line's text as the format says; what it leaves out of a
// line is logged, so that a setting read short does not pass unnoticed.
void report_dropped(int32_t index, const char* where, const std::string& rest) {
    size_t first = 0;
    while (first < rest.size() && is_blank(rest[first])) ++first;
    if (first < rest.size())
        log_warning("INI file: text %s dropped at line %i:\"%s\"", where, index, rest.c_str() + first);
}

const char* path_of_slot(int32_t slot) {
    GamePaths* paths = GamePaths::instance();
    // Without a GamePaths instance the path is empty, which write refuses before it touches the
    // disk.
    return paths ? paths->get(slot) : "";
}

// Adds a written piece to the running total; false when it fell short.
bool write_piece(DataStream& stream, const std::string& text, int64_t& total) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    int32_t size = static_cast<int32_t>(text.size());
    if (stream.write(text.data(), size) != size) return false;
    total += size;
    // This bound is what lets write_all narrow its 64-bit total to int32_t without loss.
    return total <= INT32_MAX;
}

}  // namespace

// ---- IniText ----

bool IniText::assign(const std::string& text) {
    // An empty text is stored as no buffer at all, so a null c_str() is the one sign of "no value"
    // that the getters have to test.
    if (text.empty()) {
        free();
        return true;
    }
    size_t size = text.size() + 1;
    if (size > UINT32_MAX) {
        free();
        return false;
    }
    // The old buffer goes before the new one is requested, so a failed allocation loses the old
    // text as well. Pointers handed out by c_str() dangle after this branch; when the buffer is
    // reused they stay valid but show the new text.
    if (capacity_ < size) {
        free();
        data_.reset(new (std::nothrow) char[size]);
        if (!data_) return false;
        capacity_ = static_cast<uint32_t>(size);
    }
    // Clearing the whole buffer supplies the end mark and removes the tail of a longer earlier
    // text.
    std::memset(data_.get(), 0, capacity_);
    std::memcpy(data_.get(), text.data(), text.size());
    return true;
}

bool IniText::format(uint32_t size, const char* format, va_list args) {
    // Keeps the buffer from shrinking, so capacity_ falls only through free.
    if (capacity_ > size) size = capacity_;
    // A fresh buffer, since the arguments may point into the old one.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return false;
    std::memset(buffer.get(), 0, size);
    std::vsnprintf(buffer.get(), size, format, args);
    // Same rule as in assign: an empty result means no value, not an empty string.
    if (buffer[0] == '\0') {
        free();
        return true;
    }
    data_ = std::move(buffer);
    capacity_ = size;
    return true;
}

void IniText::free() {
    data_.reset();
    capacity_ = 0;
}

// ---- IniVariable ----

IniVariable::IniVariable(const char* name, bool locked) : locked_(locked), name_(name) {}

bool IniVariable::get_std_string(std::string& out, const std::string& default_text) const {
    // The returned string is a copy and outlives later changes to the variable, unlike the pointer
    // from get_text.
    out = value() ? std::string(value()) : default_text;
    return true;
}

bool IniVariable::get_text(const char*& out, const char* default_text) const {
    // The pointer leads into the variable's own buffer, or is the caller's default. It holds only
    // until the value is next set or the variable is destroyed.
    out = value() ? value() : default_text;
    return true;
}

bool IniVariable::get_float(float& target, float default_value) const {
    // Remembered because default_value is often the target's own current value; the result
    // compares before and after, so it tells about change, not about whether a value was found.
    float old = target;
    if (value() && !is_config_number(value())) {
        log_warning("INI variable [%s] = %s is not a number: %g is kept", name(), value(),
                    static_cast<double>(default_value));
        target = default_value;
    } else {
        target = value() ? parse_float(value()) : default_value;
    }
    return old != target;
}

bool IniVariable::get_bool(bool& target, bool default_value) const {
    bool old = target;
    if (!value()) {
        target = default_value;
        return old != target;
    }
    std::string word = cut(value(), kMaxWordLength);
    lower_ascii_in_place(word);
    // A value outside the word list means false, not the default: "On" is lowered to "on" and
    // gives true, while "1" gives false just as "no" does.
    target = false;
    for (const char* true_word : kTrueWords) {
        if (word == true_word) target = true;
    }
    return old != target;
}

void IniVariable::get_enum(int32_t& out_index, int32_t default_index, const char* const* allowed,
                           int32_t count) const {
    if (!allowed) count = 0;
    std::string text;
    if (value()) {
        text = cut(value(), kMaxEnumValueLength);
    } else if (default_index >= 0 && default_index < count && allowed[default_index]) {
        // Without a value the default's own text is searched for, so both cases share the loop
        // below. If two allowed texts are equal ignoring case, the first one's index is returned,
        // even when the default names the second.
        text = cut(allowed[default_index], kMaxEnumValueLength);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (allowed[i] && equal_ignoring_case(text, cut(allowed[i], kMaxWordLength))) {
            out_index = i;
            return;
        }
    }
    // Also reached when there is no value and the default index lies outside the list, or when
    // allowed is null and the count was set to 0.
    log_error("Invalid enum value in INI variable [%s]: %s", name(), text.c_str());
    out_index = default_index;
}

void IniVariable::set_string(const char* text) {
    // A locked variable ignores the call silently; a caller that needs to know has to ask
    // locked(). Null and empty text both remove the value.
    if (locked_) return;
    // Copied first: the text may be this variable's own value.
    value_.assign(text ? std::string(text) : std::string());
}

void IniVariable::set_bool(bool flag) {
    set_string(flag ? "YES" : "NO");
}

void IniVariable::set_formatted(const char* format, ...) {
    if (!format) return;
    size_t length = std::strlen(format);
    size_t size = length < kFormattedLongFormat ? kFormattedBufferSize : length + kFormattedSlack;
    // IniText counts its capacity in 32 bits, so a larger size could not be passed on unchanged.
    if (size > UINT32_MAX) return;
    va_list args;
    va_start(args, format);
    value_.format(static_cast<uint32_t>(size), format, args);
    va_end(args);
}

void IniVariable::list_enum_values(const char* const* allowed, int32_t current_index, int32_t count) {
    if (!allowed) count = 0;
    // The comment is replaced even on a locked variable, since only the set_string at the end
    // looks at the lock.
    set_comment("Possible values is:");
    for (int32_t i = 0; i < count; ++i) {
        // For "Low" and "High" with index 1 the comment lines are ";    Low" and ";   *High". An
        // index outside the list marks nothing and leaves the value as it was.
        append_comment("   %s%s", i == current_index ? "*" : " ", text_or_empty(allowed[i]));
    }
    if (current_index >= 0 && current_index < count) set_string(allowed[current_index]);
}

void IniVariable::set_comment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is complete before assign touches the buffer, so an argument may point into the
    // present comment.
    std::string text = comment_text(format, args);
    va_end(args);
    comment_.assign(";" + text + "\r\n");
}

void IniVariable::append_comment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = comment_text(format, args);
    va_end(args);
    // Copied out because assign overwrites or frees the buffer that comment() points into.
    std::string old = text_or_empty(comment());
    comment_.assign(old + ";" + text + "\r\n");
}

void IniVariable::prepend_comment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = comment_text(format, args);
    va_end(args);
    // This pointer leads into the comment's own buffer. It is still good below because the joined
    // string is built before assign runs. Leading line ends are skipped so that no empty line
    // separates the new text from the old.
    const char* old = text_or_empty(comment());
    while (*old == '\r' || *old == '\n') ++old;
    comment_.assign(";" + text + "\r\n" + old);
}

// ---- IniCategory ----

IniCategory::IniCategory(const char* name) : name_(name) {}

IniVariable& IniCategory::get_variable(const char* name, bool create_locked) {
    // Search and insertion both use the key in its stored form, so a long name finds the entry
    // that it created earlier.
    Name128 key(name);
    size_t index = lower_bound_by_name(variables_, key.c_str());
    // An existing variable keeps its lock; create_locked counts for a new one only.
    if (index < variables_.size() && key == variables_[index]->name()) return *variables_[index];
    // Inserting at the search index keeps the order that the next search depends on. The reference
    // stays good until the category is cleared or destroyed.
    auto inserted = variables_.insert(variables_.begin() + static_cast<std::ptrdiff_t>(index),
                                      std::make_unique<IniVariable>(key.c_str(), create_locked));
    return **inserted;
}

void IniCategory::clear() {
    variables_.clear();
    comment_.free();
}

void IniCategory::set_comment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = comment_text(format, args);
    va_end(args);
    // parse skips empty lines, so the one in front is not part of the comment when the file is
    // read back.
    comment_.assign("\r\n;" + text + "\r\n");
}

// ---- IniFile ----

IniCategory& IniFile::get_category(const char* name) {
    // Works as get_variable does, one level up. Asking for an unknown name adds a category, so a
    // lookup changes the store.
    Name128 key(name);
    size_t index = lower_bound_by_name(categories_, key.c_str());
    if (index < categories_.size() && key == categories_[index]->name()) return *categories_[index];
    auto inserted = categories_.insert(categories_.begin() + static_cast<std::ptrdiff_t>(index),
                                       std::make_unique<IniCategory>(key.c_str()));
    return **inserted;
}

void IniFile::clear() {
    // References and pointers obtained earlier from get_category or get_variable dangle after
    // this.
    categories_.clear();
}

const char* IniFile::unwritable(const std::string& name, const std::string& value) {
    // Lines are split at CR and LF and lose their outer blanks; ";" and "["
    // open comment and category lines; the name ends at the first "="; an
    // unquoted value ends at a blank and a quoted one at the next quote.
    if (name.empty()) return "the name is empty";
    // The name is held to its full limit and the value to what then remains, because the padding
    // depends on the longest name in the category, which is not known here. The longest line is
    // 127 + 3 + 891 + 2 = 1023 characters.
    if (name.size() > kMaxIniNameLength) return "the name is longer than 127 characters";
    if (has_control_character(name)) return "the name holds a control character";
    if (name.front() == ';' || name.front() == '[') return "the name begins with ';' or '['";
    if (name.find('=') != std::string::npos) return "the name holds '='";
    // front() and back() need a character, which the empty check at the top ensures.
    if (is_blank(name.front()) || is_blank(name.back())) return "the name begins or ends with a blank";
    if (has_control_character(value)) return "the value holds a control character";
    if (value.find('"') != std::string::npos) return "the value holds '\"'";
    if (value.size() > kMaxWrittenValueLength) return "the value is longer than 891 characters";
    return nullptr;
}

const char* IniFile::unwritable_category(const std::string& name) {
    // A category line is cut at its first "]".
    if (name.size() > kMaxIniNameLength) return "the name is longer than 127 characters";
    if (has_control_character(name)) return "the name holds a control character";
    if (name.find(']') != std::string::npos) return "the name holds ']'";
    return nullptr;
}

int32_t IniFile::parse(DataStream& stream, bool forced) {
    TextLines lines;
    lines.read(stream);
    // The text ends at a zero byte or after 1 MB; whatever follows is not read.
    if (stream.remaining() > 0)
        log_warning("INI file: %i bytes after a zero byte or past 1 MB are not read", stream.remaining());

    // The ";" lines since the last accepted line, each ending in CR LF; they go
    // to the next accepted category or variable line.
    std::string held_comment;
    // Null until a valid category line, and again after a broken one, so that
    // its variables are refused rather than filed under a wrong name.
    IniCategory* current = nullptr;

    // The index starts at 0, and so do the line numbers in the messages below.
    for (int32_t index = 0; index < lines.count(); ++index) {
        // A copy, since the byte-order mark may be erased from it. The cut comes first, so a mark
        // counts towards the 1023 characters.
        std::string line = lines.line(index).substr(0, kMaxLineLength);
        // Editors may open the file with a UTF-8 byte-order mark.
        if (index == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (line.empty()) continue;
        const char* text = line.c_str();
        if (lines.line(index).size() > kMaxLineLength) {
            log_warning("INI file: line %i cut to %zu characters, dropped \"%s\"", index, kMaxLineLength,
                        lines.line(index).c_str() + kMaxLineLength);
        }

        if (line[0] == ';') {
            held_comment += line + "\r\n";
            continue;
        }

        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) {
                log_error("INI file error: invalid category line %i:\"%s\"", index, text);
                // held_comment is kept here and at the other refused lines, so it passes to the
                // next accepted one.
                current = nullptr;
                continue;
            }
            report_dropped(index, "after the category name", line.substr(close + 1));
            const std::string name = line.substr(1, close - 1);
            if (name.size() > kMaxIniNameLength)
                log_warning("INI file: category name cut to 127 characters at line %i:\"%s\"", index, text);
            // A category name that occurs twice in the text continues the same category.
            current = &get_category(name.c_str());
            // Assigned even when nothing is held, so reading a category again without a comment
            // removes the old one. Variables differ: they keep theirs.
            current->comment_.assign(held_comment);
            held_comment.clear();
            continue;
        }

        if (!current) {
            log_error("INI file error: expected category before line %i:\"%s\"", index, text);
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            log_error("INI file error: expected variable value operator '='  at line %i:\"%s\"", index, text);
            continue;
        }

        // Walks back over the blanks in front of "=", which removes the padding that write_all
        // adds to align the names.
        size_t name_end = equals;
        while (name_end > 0 && is_blank(line[name_end - 1])) --name_end;
        if (name_end > kMaxIniNameLength)
            log_warning("INI file: variable name cut to 127 characters at line %i:\"%s\"", index, text);
        // The variable is created before its value is examined. One that gets no value from its
        // line stays without one, and write_all passes over it.
        IniVariable& variable = current->get_variable(line.substr(0, name_end).c_str(), false);
        // Taken before a forced read changes the lock, because the comment step at the end needs
        // the earlier state.
        bool was_locked = variable.locked_;
        if (was_locked && !forced) {
            // The held lines belonged to this refused variable; kept, they would attach to the
            // next one.
            held_comment.clear();
            continue;
        }

        size_t start = equals + 1;
        // May run to the end of the line. "key =" then yields an empty value, which removes an
        // earlier one and lets the getters use their default.
        while (start < line.size() && (is_blank(line[start]) || line[start] == '\r' || line[start] == '\n')) {
            ++start;
        }
        std::string value;
        if (start < line.size() && line[start] == '"') {
            size_t close = line.find('"', start + 1);
            if (close == std::string::npos) {
                log_error("INI file error: expected variable value end braced [\"] at line %i:\"%s\"", index,
                          text);
                continue;
            }
            // In k = "a b" x the "=" is at 2 and the quotes are at 4 and 8, so substr(5, 3) gives
            // a b, and the x is logged as dropped.
            value = line.substr(start + 1, close - start - 1);
            report_dropped(index, "after the value", line.substr(close + 1));
        } else {
            size_t end = start;
            while (end < line.size() && !is_blank(line[end])) ++end;
            // In k = a b the value starts at 4 and ends at 5, so it is a, and the b is logged.
            value = line.substr(start, end - start);
            report_dropped(index, "after the value", line.substr(end));
        }

        if (forced) {
            // set_string obeys the lock, so it is lifted for the one call. This lets a second
            // forced file replace a value from the first; afterwards the variable is locked even
            // if the value was empty.
            variable.locked_ = false;
            variable.set_string(value.c_str());
            variable.locked_ = true;
        } else {
            variable.set_string(value.c_str());
        }
        // New lines go in front of the comment the variable already has. One that was locked
        // before this line keeps its comment unchanged.
        if (!was_locked && !held_comment.empty()) {
            variable.comment_.assign(held_comment + text_or_empty(variable.comment()));
        }
        held_comment.clear();
    }
    return 1;
}

int32_t IniFile::write_all(DataStream& stream, const char* left_out) const {
    int64_t total = 0;
    for (const std::unique_ptr<IniCategory>& category : categories_) {
        // strcmp returns 0 on an exact match, so the name has to agree in case as well.
        if (left_out && std::strcmp(category->name(), left_out) == 0) continue;
        bool any_unlocked = false;
        size_t width = 0;
        for (const std::unique_ptr<IniVariable>& variable : category->variables_) {
            if (!variable->locked_) any_unlocked = true;
            // Locked variables count towards the width although they are not written.
            width = std::max(width, std::strlen(variable->name()));
        }
        if (!any_unlocked) continue;

        std::string text;
        if (!category->comment_.empty()) {
            text += "\r\n";
            text += category->comment();
        }
        text += "[";
        text += category->name();
        text += "]\r\n";
        for (const std::unique_ptr<IniVariable>& variable : category->variables_) {
            if (variable->locked_ || variable->value_.empty()) continue;
            if (!variable->comment_.empty()) {
                text += "\r\n";
                text += variable->comment();
            }
            const char* value = variable->value();
            text += variable->name();
            // Pads to the common width: beside "volume", "fov" gets three blanks before " = ", so
            // the equals signs line up.
            text.append(width - std::strlen(variable->name()), ' ');
            text += " = ";
            // parse ends an unquoted value at its first blank, so a value such as a b would come
            // back as a without the quotes.
            if (std::strchr(value, ' ')) {
                text += "\"";
                text += value;
                text += "\"";
            } else {
                text += value;
            }
            text += "\r\n";
        }
        text += "\r\n";
        // One write per category. On failure the earlier categories are already in the stream, and
        // the caller has to discard them.
        if (!write_piece(stream, text, total)) return -1;
    }
    return static_cast<int32_t>(total);
}

int32_t IniFile::read(const char* path, bool forced) {
    // Null becomes an empty path here so that the log calls have a text to print.
    if (!path) path = "";
    log_message("Read INI file from [%s]", path);
    std::unique_ptr<WinFileStream> stream = WinFileStream::open_read(path);
    if (!stream) {
        log_error("Can't read configuration file from  [%s]", path);
        return -1;
    }
    return parse(*stream, forced);
}

int32_t IniFile::write(const char* path, const char* left_out) const {
    if (!path) path = "";
    log_message("Write INI file to [%s]", path);
    if (!*path) {
        log_error("Can't write configuration file to [%s]", path);
        return -1;
    }
    // Comes before the open because the temporary file lies in the same folder as the target.
    create_file_folders(path);

    const std::string temporary = std::string(path) + ".tmp";
    std::unique_ptr<WinFileStream> stream = WinFileStream::open_write(temporary.c_str());
    if (!stream) {
        log_error("Can't write configuration file to [%s]", path);
        return -1;
    }
    int32_t written = write_all(*stream, left_out);
    // Destroyed before the rename and the delete, so that neither acts on a file this stream still
    // holds.
    stream.reset();
    // After a short write the rename is not attempted, so the target keeps its old content; either
    // failure removes the temporary file.
    if (written < 0 || !platform::rename_file(temporary, path)) {
        platform::delete_file(temporary);
        log_error("Can't write configuration file to [%s]", path);
        return -1;
    }
    return written;
}

void IniFile::read_forced_files() {
    // Read first so that values in the user's file replace these. A missing file here is logged as
    // an error by read, while the user's file is tested beforehand and may be absent.
    read(path_of_slot(GamePaths::kGameIni), true);
    const char* user_ini = path_of_slot(GamePaths::kUserIni);
    if (is_existing_file(user_ini)) read(user_ini, true);
}

namespace {
// Developer switches: set in "game.ini", never the player's settings.
constexpr const char* kDebugCategory = "debug";
}  // namespace

void IniFile::apply_pending() {
    // Saving comes before reloading: with both requested, the reload then reads what was just
    // written instead of putting older file values over the store.
    if (save_pending_) {
        // Cleared before the attempt, so a failed write is not repeated on the next call.
        save_pending_ = false;
        write(path_of_slot(GamePaths::kSetupIni), kDebugCategory);
    }
    if (reload_pending_) {
        reload_pending_ = false;
        // A first start has no user settings yet: the defaults stand and are written at exit.
        const char* setup = path_of_slot(GamePaths::kSetupIni);
        if (is_existing_file(setup)) {
            // The store is not cleared first. Variables that the file does not mention keep their
            // present values, and locked ones are skipped.
            read(setup, false);
        } else {
            log_message("No user settings at [%s] yet: the defaults are used", setup);
        }
    }
}
