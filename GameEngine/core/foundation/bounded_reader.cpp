/*
 * Checks counts and lengths against the bytes left or the field's size before they are used; a
 * failure leaves the running total negative.
 */
#include "core/foundation/bounded_reader.h"

#include "core/foundation/logger.h"

int32_t claimed_room(DataStream& stream, int32_t count, size_t record_size) {
    // With 960 bytes left, 1000 records of 48 bytes get room for 20; a record size of 0 is taken
    // as 1 to avoid dividing by zero.
    const size_t fits = static_cast<size_t>(stream.remaining()) / (record_size > 0 ? record_size : 1);
    if (count <= 0) return 0;
    return static_cast<size_t>(count) < fits ? count : static_cast<int32_t>(fits);
}

bool BoundedReader::sized_count(const char* what, int32_t smallest, int32_t& count) {
    if (!value(count)) return false;
    const int32_t remaining = stream_.remaining();
    // Dividing avoids the overflow of count * smallest: 100 bytes left at 6 each allow 16.
    // smallest must not be 0.
    if (count < 0 || count > remaining / smallest) {
        log_error("Can't read %s %s count %i: %i bytes left", kind_, what, count, remaining);
        return refuse();
    }
    return true;
}

bool BoundedReader::bytes(void* out, int32_t length) {
    if (length == 0) return true;
    const int32_t got = stream_.read(out, length);
    if (got < 0) return add_count(total, got);
    // After a short read the next fields would be out of step.
    if (got != length) return refuse();
    total += got;
    return true;
}

bool BoundedReader::unallocated(const char* what, int32_t count) {
    log_error("Can't allocate %i %s %s records", count, kind_, what);
    return refuse();
}

bool BoundedReader::name_fits(const char* what, uint32_t length, uint32_t longest) {
    if (length <= longest) return true;
    log_error("Can't read %s %s name: length %u is over %u", kind_, what, length, longest);
    return refuse();
}
