#pragma once

#include <cstdint>

#include "core/foundation/data_stream.h"
#include "core/foundation/fixed_text.h"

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
    bool name_fits(const char* what, uint32_t length, uint32_t longest);

    const char* kind_;
};
