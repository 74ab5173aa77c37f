#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/foundation/data_stream.h"
#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"

// The records to make room for before reading `count` records that take
// `record_size` bytes each in memory: at most what the rest of the stream
// would hold were they as large there. A count is bounded only by the
// records' smallest size in the stream, which may be far below their size in
// memory, so arrays grow past this room as their records are read.
int32_t claimed_room(DataStream& stream, int32_t count, size_t record_size);

// Appends one record of zero bytes to an array read record by record up to
// `count` records: the first makes the room claimed_room gives, later ones
// double the room when it is full, never past `count`. False when the room
// cannot be had.
template <class T>
bool append_record(DataStream& stream, DynamicArray<T>& array, int32_t count) {
    const int32_t size = array.count();
    if (size == 0 && !array.reserve(claimed_room(stream, count, sizeof(T)))) return false;
    if (size == array.capacity()) {
        int64_t room = int64_t{2} * (size > 0 ? size : 1);
        if (room > count) room = count;
        if (room <= size) room = int64_t{size} + 1;
        if (room > INT32_MAX || !array.reserve(static_cast<int32_t>(room))) return false;
    }
    return array.resize_exact(size + 1);
}

// The base of the readers of the game's data files: fields read in order,
// their byte counts added to `total`; the first failure leaves it negative.
// Counts are bounded by what the rest of the stream can hold and names by
// their field, each refusal logged as "Can't read <kind> ...".
class BoundedReader {
public:
    BoundedReader(DataStream& stream, const char* kind) : stream_(stream), kind_(kind) {}

    int32_t total = 0;

protected:
    template <class T>
    bool value(T& out) {
        return add_count(total, read_value(stream_, out));
    }

    bool refuse() {
        total = -1;
        return false;
    }

    // A count no larger than the rest of the stream can hold in records of
    // at least `smallest` bytes.
    bool sized_count(const char* what, int32_t smallest, int32_t& count);
    // Reads `count` records into the emptied array with read_one, appending
    // each as it is read: a count the stream does not back costs no more than
    // the claimed room and the records read.
    template <class T, class ReadOne>
    bool records(std::vector<T>& out, int32_t count, ReadOne&& read_one) {
        out.clear();
        out.reserve(static_cast<size_t>(claimed_room(stream_, count, sizeof(T))));
        for (int32_t i = 0; i < count; ++i) {
            out.emplace_back();
            if (!read_one(out.back())) return false;
        }
        return true;
    }
    // The same for the engine's arrays, whose new records start as zero bytes
    // and whose room grows by doubling; room that cannot be had is refused.
    template <class T, class ReadOne>
    bool records(DynamicArray<T>& out, const char* what, int32_t count, ReadOne&& read_one) {
        out.free();
        for (int32_t i = 0; i < count; ++i) {
            if (!append_record(stream_, out, count)) return unallocated(what, count);
            if (!read_one(out[i])) return false;
        }
        return true;
    }
    // Exactly length bytes, counted.
    bool bytes(void* out, int32_t length);
    // A name of `length` bytes into its zeroed field; longer than the field
    // allows is refused.
    template <size_t N>
    bool name(const char* what, uint32_t length, FixedText<N>& out) {
        out.clear();
        if (!name_fits(what, length, N - 1)) return false;
        return bytes(out.data(), static_cast<int32_t>(length));
    }

    DataStream& stream_;

private:
    bool unallocated(const char* what, int32_t count);
    bool name_fits(const char* what, uint32_t length, uint32_t longest);

    const char* kind_;
};
