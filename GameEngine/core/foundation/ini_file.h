#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class DataStream;

// A text on the heap with the size of its buffer; null when there is none.
class IniText {
public:
    const char* c_str() const { return data_.get(); }
    bool empty() const { return !data_ || data_[0] == '\0'; }
    uint32_t capacity() const { return capacity_; }

    // Stores a text, reusing the buffer when it is large enough. An empty text
    // frees it; so does a failed allocation (false).
    bool assign(const std::string& text);
    // Formats into a buffer of at least `size` bytes; false, and the text left
    // as it was, when that buffer cannot be had.
    bool format(uint32_t size, const char* format, va_list args);
    void free();

private:
    std::unique_ptr<char[]> data_;
    uint32_t capacity_ = 0;
};

// One named setting of a category.
class IniVariable {
public:
    explicit IniVariable(const char* name, bool locked);

    const char* name() const { return name_.c_str(); }
    // Null when the variable has no value or no comment.
    const char* value() const { return value_.c_str(); }
    const char* comment() const { return comment_.c_str(); }
    bool locked() const { return locked_; }

    // Typed getters; none changes the variable. The default applies when there
    // is no value. get_float and get_bool return whether the target changed.
    bool get_std_string(std::string& out, const std::string& default_text) const;
    bool get_text(const char*& out, const char* default_text) const;
    bool get_float(float& target, float default_value) const;
    bool get_bool(bool& target, bool default_value) const;
    // Index of the allowed text equal to the value, ignoring case; the default
    // index, with an error logged, when none is.
    void get_enum(int32_t& out_index, int32_t default_index, const char* const* allowed, int32_t count) const;

    // Both are ignored while the variable is locked.
    void set_string(const char* text);
    void set_bool(bool flag);
    // Does not look at the lock: callers skip locked variables themselves.
    void set_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Comments the allowed texts, marking the current one, and stores it.
    void list_enum_values(const char* const* allowed, int32_t current_index, int32_t count);

    // Each line of the formatted text becomes a ";" line of the comment.
    void set_comment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void append_comment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void prepend_comment(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    friend class IniFile;

    bool locked_ = false;
    Name128 name_;
    IniText comment_;
    IniText value_;
};

// A named group of variables, kept in byte-wise name order.
class IniCategory {
public:
    explicit IniCategory(const char* name);

    const char* name() const { return name_.c_str(); }
    const char* comment() const { return comment_.c_str(); }
    int32_t variable_count() const { return static_cast<int32_t>(variables_.size()); }
    IniVariable& variable(int32_t index) { return *variables_[static_cast<size_t>(index)]; }
    const IniVariable& variable(int32_t index) const { return *variables_[static_cast<size_t>(index)]; }

    // The variable of that name, inserted empty in its sorted place when
    // missing (and then locked when create_locked is true).
    IniVariable& get_variable(const char* name, bool create_locked);
    // Frees every variable and the comment; the category itself stays.
    void clear();

    // The comment gets an empty line in front, so that it stands apart in the file.
    void set_comment(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    friend class IniFile;

    Name128 name_;
    IniText comment_;
    // Owned one by one, so a variable stays where it is while others are inserted.
    std::vector<std::unique_ptr<IniVariable>> variables_;
};

// A store of categories read from and written to INI text files. Values set by
// a forced read are locked: later normal reads and the setters leave them
// alone and they are never written.
class IniFile : public EngineSingleton<IniFile> {
public:
    IniFile() = default;
    ~IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // The next apply_pending writes, and then re-reads, the user settings file.
    bool save_pending() const { return save_pending_; }
    void set_save_pending(bool pending) { save_pending_ = pending; }
    bool reload_pending() const { return reload_pending_; }
    void set_reload_pending(bool pending) { reload_pending_ = pending; }

    int32_t category_count() const { return static_cast<int32_t>(categories_.size()); }
    IniCategory& category(int32_t index) { return *categories_[static_cast<size_t>(index)]; }
    const IniCategory& category(int32_t index) const { return *categories_[static_cast<size_t>(index)]; }

    // The category of that name, inserted empty in its sorted place when missing.
    IniCategory& get_category(const char* name);
    // Frees every category; the two flags stay.
    void clear();

    // Null when write_all writes a variable of this name and value so that
    // parse reads both back unchanged (an empty value comes back as none);
    // otherwise what the text cannot carry, for a log line.
    static const char* unwritable(const std::string& name, const std::string& value);
    // As unwritable, for a category name that write_all writes and parse reads back.
    static const char* unwritable_category(const std::string& name);

    // Reads INI text into the store; syntax errors are logged line by line and
    // skipped, and text the format leaves out (after a value or a category
    // name, past a line's 1023 characters or a name's 127, after a zero byte)
    // is logged as dropped. Always 1.
    int32_t parse(DataStream& stream, bool forced);
    // Writes every category that has an unlocked variable, except the one
    // named `left_out` (none when null); the bytes written, or -1 when a
    // write fell short.
    int32_t write_all(DataStream& stream, const char* left_out = nullptr) const;

    // 1, or -1 (store unchanged) when the file cannot be opened.
    int32_t read(const char* path, bool forced);
    // The bytes written, or -1. The text goes to a temporary file beside the
    // target which then replaces it, so a failed write leaves the old file whole.
    int32_t write(const char* path, const char* left_out = nullptr) const;

    // "game.ini" and, when present, "user.ini", both forced.
    void read_forced_files();
    // Serves the save and then the reload request on "setup.ini". The
    // developer's "debug" category is never written there.
    void apply_pending();

private:
    bool save_pending_ = false;
    bool reload_pending_ = false;
    std::vector<std::unique_ptr<IniCategory>> categories_;
};
