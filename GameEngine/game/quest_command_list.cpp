/*
 * Keeps a stack of quest commands whose texts lie back to back in one character pool, each
 * followed by its zero. An entry records where its texts start and how long they are; the current
 * command, the one last popped or set, lives in the same pool beside the stack. used_ marks where
 * the next texts go: pushes write there, and removals pull it back, but not below texts still
 * held. Growing replaces the pool, so pointers into it must be taken after room is reserved.
 */
#include "game/quest_command_list.h"

#include <algorithm>
#include <functional>

namespace {

// A text and its zero at `at`, which moves past them.
inline void put_text(char*& at, const char* text, size_t length) {
    // The zero is written, not copied, because push() may cut a name before its own zero.
    std::memcpy(at, text, length);
    at[length] = '\0';
    at += length + 1;
}

}  // namespace

QuestCommandList::QuestCommandList() : pool_(256) {
    // The current command starts with its texts empty: zeros at the start.
    used_ = kTextCount;
}

QuestCommand QuestCommandList::command_of(const Entry& entry) const {
    QuestCommand command;
    command.index = entry.index;
    command.call.name.assign(text(entry, kName));
    for (int32_t i = 0; i < 3; ++i)
        command.call.args[i].assign(text(entry, kFirstArgument + i), entry.lengths[kFirstArgument + i]);
    command.object.assign(text(entry, kObject));
    command.source.assign(text(entry, kSource));
    return command;
}

// The caller's texts may point into the pool itself; those pointers are moved to the same offset
// in the new one. With a pool of 256, 200 used and 400 wanted, the new size is max(512, 600) =
// 600.
void QuestCommandList::grow(size_t bytes, const char** texts, int32_t count) {
    std::vector<char> grown(std::max(pool_.size() * 2, used_ + bytes));
    std::memcpy(grown.data(), pool_.data(), used_);
    const char* begin = pool_.data();
    const char* end = begin + pool_.size();
    const std::less_equal<const char*> at_or_before;
    for (int32_t k = 0; k < count; ++k) {
        if (at_or_before(begin, texts[k]) && std::less<const char*>()(texts[k], end))
            texts[k] = grown.data() + (texts[k] - begin);
    }
    pool_.swap(grown);
}

QuestCommandList::Entry QuestCommandList::append(const QuestCommand& command) {
    const char* texts[kTextCount] = {command.call.name.c_str(),    command.call.args[0].c_str(),
                                     command.call.args[1].c_str(), command.call.args[2].c_str(),
                                     command.object.c_str(),       command.source.c_str()};
    Entry entry;
    entry.index = command.index;
    entry.start = used_;
    entry.lengths[kName] = static_cast<uint32_t>(command.call.name.length());
    for (int32_t i = 0; i < 3; ++i) entry.lengths[kFirstArgument + i] = command.call.args[i].length();
    entry.lengths[kObject] = static_cast<uint32_t>(command.object.length());
    entry.lengths[kSource] = static_cast<uint32_t>(command.source.length());
    size_t bytes = kTextCount;
    for (uint32_t length : entry.lengths) bytes += length;
    entry.bytes = bytes;
    reserve_more(bytes, nullptr, 0);
    char* at = pool_.data() + used_;
    for (int32_t k = 0; k < kTextCount; ++k) put_text(at, texts[k], entry.lengths[k]);
    used_ += bytes;
    return entry;
}

void QuestCommandList::push_back(const QuestCommand& command) {
    entries_.push_back(append(command));
}

void QuestCommandList::pop_back() {
    entries_.pop_back();
    // The current command's texts may lie above the entries: with entries ending at 40 and the
    // current one at 60 to 80, used_ becomes 80.
    used_ = std::max(end_of_entries(), current_.start + current_.bytes);
}

// The current command outlives a clear; its texts slide to the pool's start, by memmove since the
// ranges may overlap.
void QuestCommandList::clear() {
    entries_.clear();
    if (current_.start != 0) std::memmove(pool_.data(), pool_.data() + current_.start, current_.bytes);
    current_.start = 0;
    used_ = current_.bytes;
}

QuestCommandList& QuestCommandList::operator=(const std::vector<QuestCommand>& commands) {
    clear();
    for (const QuestCommand& command : commands) push_back(command);
    return *this;
}

// An overlong argument refuses the whole push before anything changes, while an overlong name is
// cut to fit.
bool QuestCommandList::push(int32_t index, const char* name, const char* arg1, const char* arg2,
                            size_t& too_long) {
    const char* texts[3] = {name ? name : "", arg1 ? arg1 : "", arg2 ? arg2 : ""};
    // Names are short: measured in place rather than through the library.
    size_t name_length = 0;
    while (name_length + 1 < Name64::kCapacity && texts[0][name_length] != '\0') ++name_length;
    const size_t first = std::strlen(texts[1]);
    const size_t second = std::strlen(texts[2]);
    if (first > QuestText::kLongest || second > QuestText::kLongest) {
        too_long = first > QuestText::kLongest ? first : second;
        return false;
    }
    // The object and source follow the arguments, as in the current command.
    const size_t tail = current_.lengths[kObject] + current_.lengths[kSource] + 2;
    // Four zeros end the name and three arguments, the third left empty; tail already counts its
    // own two. Name 4, arguments 1 and 0, object 3 and source 2 give 4 + 1 + 0 + 4 + 7 = 16.
    const size_t bytes = name_length + first + second + 4 + tail;
    reserve_more(bytes, texts, 3);
    char* at = pool_.data() + used_;
    put_text(at, texts[0], name_length);
    put_text(at, texts[1], first);
    put_text(at, texts[2], second);
    *at++ = '\0';
    std::memcpy(at, text(current_, kObject), tail);
    Entry& entry = entries_.emplace_back();
    entry.index = index;
    entry.start = used_;
    entry.bytes = bytes;
    entry.lengths[kName] = static_cast<uint32_t>(name_length);
    entry.lengths[kFirstArgument] = static_cast<uint32_t>(first);
    entry.lengths[kFirstArgument + 1] = static_cast<uint32_t>(second);
    entry.lengths[kObject] = current_.lengths[kObject];
    entry.lengths[kSource] = current_.lengths[kSource];
    used_ += bytes;
    return true;
}

// The list must not be empty. The popped entry's texts become the current ones where they lie, and
// are moved down only when the gap below them exceeds kGapKept.
void QuestCommandList::pop_to_current() {
    current_ = entries_.back();
    entries_.pop_back();
    const size_t floor = end_of_entries();
    if (current_.start - floor > kGapKept) {
        std::memmove(pool_.data() + floor, pool_.data() + current_.start, current_.bytes);
        current_.start = floor;
    }
    used_ = current_.start + current_.bytes;
}

void QuestCommandList::set_current(const QuestCommand& command) {
    // The current command's texts go where nothing lies above them.
    const size_t floor = end_of_entries();
    // Gives back the old current texts when no entry lies above them; otherwise repeated calls
    // would keep using up the pool.
    if (current_.start >= floor) used_ = floor;
    current_ = append(command);
}
