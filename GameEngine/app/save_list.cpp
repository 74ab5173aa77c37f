/*
 * Owns the save entries and keeps them sorted from oldest to newest. Insertion takes over an
 * entry, and clearing, which the destructor also does, deletes them all.
 */
#include "app/save_list.h"

#include <cstring>

SaveList::~SaveList() {
    clear();
}

SaveListEntry* SaveList::at(int32_t index) const {
    if (index < 0 || index >= entries_.count()) return nullptr;
    return entries_[index];
}

void SaveList::clear() {
    for (SaveListEntry* entry : entries_) delete entry;
    entries_.free();
}

namespace {

// Oldest first: the high word compared as signed, then the low word.
int compare_entries(const SaveListEntry& a, const SaveListEntry& b) {
    // As signed values a high word of 0xFFFFFFFF is -1 and sorts before 0.
    const int32_t high_a = static_cast<int32_t>(a.write_time.high);
    const int32_t high_b = static_cast<int32_t>(b.write_time.high);
    if (high_a != high_b) return high_a < high_b ? -1 : 1;
    if (a.write_time.low != b.write_time.low) return a.write_time.low < b.write_time.low ? -1 : 1;
    return std::strcmp(a.name.c_str(), b.name.c_str());
}

}  // namespace

bool SaveList::insert(std::unique_ptr<SaveListEntry> entry) {
    int32_t place = 0;
    while (place < entries_.count()) {
        const int order = compare_entries(*entry, *entries_[place]);
        // Same time and same name: the duplicate is refused and deleted with its unique_ptr.
        if (order == 0) return false;
        if (order < 0) break;
        ++place;
    }
    if (!entries_.insert_at(place, entry.get())) return false;
    // Given up only once the list holds the pointer.
    entry.release();
    return true;
}
