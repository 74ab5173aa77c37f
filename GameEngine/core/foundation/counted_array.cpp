/*
 * Tests a counted array's claimed size against the stream before room is made for it.
 */
#include "core/foundation/counted_array.h"

#include "core/foundation/logger.h"

bool counted_array_fits(DataStream& stream, uint32_t count, int32_t element_size) {
    // In 32 bits, 0x40000000 elements of 4 bytes would wrap to 0 and pass.
    int64_t bytes = static_cast<int64_t>(count) * element_size;
    int32_t left = stream.remaining();
    if (bytes <= left) return true;
    return log_error(
        "Counted array of %u elements (%lld bytes) does not fit in the %i bytes left in the stream", count,
        static_cast<long long>(bytes), left);
}
