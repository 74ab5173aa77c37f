#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

// One entry of a nested list: its own list of values and a flag.
struct NestedListEntry {
    DynamicArray<int32_t> values;
    uint8_t flag = 0;
};
template <>
struct is_byte_movable<NestedListEntry> : std::true_type {};

// A list of owning entries plus two further lists; the user word belongs to
// whoever keeps the record and the releases below leave it alone.
struct NestedListRecord {
    uint32_t user_word = 0;
    DynamicArray<NestedListEntry> entries;
    DynamicArray<int32_t> second;
    DynamicArray<int32_t> third;
};

// Frees every entry's values in index order, then the entries' storage. The
// flags, the user word and the other two lists stay.
void nested_list_free_entries(NestedListRecord& record);
// Frees the entries, then the third list, then the second. The record itself
// is its owner's to delete.
void nested_list_free(NestedListRecord& record);

// An owned block of bytes or values with its count.
template <class T>
struct CountedBuffer {
    int32_t count = 0;
    T* data = nullptr;
};
using ByteBuffer = CountedBuffer<uint8_t>;

template <class T>
void free_counted_buffer(CountedBuffer<T>& buffer) {
    std::free(buffer.data);
    buffer.data = nullptr;
    buffer.count = 0;
}

void byte_buffer_init(ByteBuffer& buffer);
void byte_buffer_free(ByteBuffer& buffer);
// Replaces the contents by size zero bytes; false (buffer empty) when size is
// negative or the block cannot be had.
bool byte_buffer_allocate(ByteBuffer& buffer, int32_t size);

// Index of the first element equal to the value; -1 when there is none.
int32_t int_array_find(const DynamicArray<int32_t>& array, int32_t value);

// Binary search of a name in items sorted by name in byte order (as strcmp,
// unsigned bytes). Returns the matching index, or -1 with insert_at set to the
// index where the name belongs.
template <class T, class NameOf>
int32_t find_sorted_name(const DynamicArray<T>& items, const char* name, NameOf name_of,
                         int32_t* insert_at = nullptr) {
    int32_t low = 0;
    int32_t high = items.count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int order = std::strcmp(name_of(items[middle]), name);
        if (order == 0) return middle;
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (insert_at) *insert_at = low;
    return -1;
}

// Zero the field, copy what fits (127 and 511 characters), terminate.
Name128& copy_name128(Name128& destination, const char* text);
Text512& copy_text_512(Text512& destination, const char* text);

// printf-style into a name field, leaving room for 126 characters of text.
Name128& format_name(Name128& destination, const char* format, ...) __attribute__((format(printf, 2, 3)));
Name128& format_name128(Name128& destination, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces each "%NAME%" pair, scanned from the left, by the environment
// variable's value (empty when it is not set). The scan goes on after the
// place the closing "%" had before the replacement; a "%" without a partner
// is kept as it is.
std::string expand_environment_variables(const std::string& text);
