#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/foundation/small_text.h"
#include "game/quest_data.h"

// A name of at most N - 1 characters, held as a small text.
template <size_t N>
class ShortName {
public:
    ShortName() = default;
    ShortName(const char* text) { assign(text); }  // NOLINT: names convert freely

    // A null text empties it; longer texts are cut.
    void assign(const char* text) {
        if (!text) return text_.clear();
        text_.assign({text, strnlen(text, N - 1)});
    }
    void clear() { text_.clear(); }

    const char* c_str() const { return text_.c_str(); }
    size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    std::string str() const { return std::string(text_.view()); }
    bool operator==(const char* other) const { return other && text_.view() == other; }
    bool operator!=(const char* other) const { return !(*this == other); }

private:
    SmallText text_;
};

// One quest command: the Lua function "quest_" + call name with its texts,
// the object it acts on and the event or action that pushed it.
struct QuestCommand {
    // 1-based position in its event or case; 0 from "push" (ends what
    // pop_function takes), 1 from "push_noindex".
    int32_t index = 0;
    QuestCall call;
    ShortName<128> object;
    ShortName<128> source;
};

// The commands of the quest stack (the last is the top) and the command being
// served. Their texts lie one after another in one buffer, each ended by a
// zero: a push copies its texts once, and serving the top command moves none
// unless the gap under them has grown wide. Commands are read out as
// QuestCommand values.
class QuestCommandList {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QuestCommand;
        using difference_type = std::ptrdiff_t;
        using pointer = const QuestCommand*;
        using reference = QuestCommand;

        const_iterator(const QuestCommandList* list, size_t at) : list_(list), at_(at) {}
        QuestCommand operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        const QuestCommandList* list_;
        size_t at_;
    };

    QuestCommandList();

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Made from the stored texts.
    QuestCommand operator[](size_t at) const { return command_of(entries_[at]); }
    QuestCommand back() const { return command_of(entries_.back()); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }

    // A command on top, its texts as they are.
    void push_back(const QuestCommand& command);
    void pop_back();
    // The commands go; the current command stays.
    void clear();
    // The commands, the first at the bottom; the current command stays.
    QuestCommandList& operator=(const std::vector<QuestCommand>& commands);

    // A call on top with the current command's object and source: the name
    // cut to Name64's 63 characters, the third argument empty. An argument
    // longer than QuestText::kLongest pushes nothing: false, with its length
    // in `too_long`.
    bool push(int32_t index, const char* name, const char* arg1, const char* arg2, size_t& too_long);
    // The top command, which must be there, becomes the current one.
    void pop_to_current();

    QuestCommand current() const { return command_of(current_); }
    void set_current(const QuestCommand& command);
    // Zero-terminated texts of the current command; valid until the list changes.
    const char* current_name() const { return text(current_, kName); }
    uint32_t current_name_length() const { return current_.lengths[kName]; }
    const char* current_argument(int32_t argument) const { return text(current_, kFirstArgument + argument); }
    const char* current_object() const { return text(current_, kObject); }
    const char* current_source() const { return text(current_, kSource); }

    // The buffer's size: the most the texts have taken at once, with the gaps.
    size_t buffer_bytes() const { return pool_.size(); }

private:
    enum Text { kName, kFirstArgument, kObject = kFirstArgument + 3, kSource, kTextCount };

    struct Entry {
        int32_t index = 0;
        // Where the name starts; the other texts follow, each after a zero.
        size_t start = 0;
        // The texts' bytes with their zeros.
        size_t bytes = kTextCount;
        uint32_t lengths[kTextCount] = {};
    };
    // A gap under the current command's texts is closed once it is this long,
    // so that serving the top command seldom moves texts.
    static constexpr size_t kGapKept = 4096;

    size_t end_of_entries() const {
        return entries_.empty() ? 0 : entries_.back().start + entries_.back().bytes;
    }
    const char* text(const Entry& entry, int32_t which) const {
        size_t at = entry.start;
        for (int32_t k = 0; k < which; ++k) at += entry.lengths[k] + 1;
        return pool_.data() + at;
    }
    QuestCommand command_of(const Entry& entry) const;
    // An entry of the command's texts written at the end of the used bytes.
    Entry append(const QuestCommand& command);
    // Room for `bytes` more after the used ones; texts given from inside the
    // buffer are moved along with it.
    void reserve_more(size_t bytes, const char** texts, int32_t count) {
        if (pool_.size() - used_ < bytes) grow(bytes, texts, count);
    }
    void grow(size_t bytes, const char** texts, int32_t count);

    std::vector<char> pool_;
    // Bytes of the buffer in use: past the top command's texts and past the
    // current command's, whichever lies higher.
    size_t used_ = 0;
    std::vector<Entry> entries_;
    Entry current_;
};
