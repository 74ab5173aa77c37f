/*
 * Holds a stream's bytes in one memory block, either its own or borrowed, and moves a single
 * position through them for both reads and writes. wrap, adopt and prepare_overwrite drop the old
 * block through clear, which frees it only when owned. Writes to an owned block grow it through
 * reserve, while writes to borrowed bytes stop at their end.
 */
#include "core/foundation/memory_stream.h"

#include <cstdlib>
#include <cstring>

#include "core/foundation/logger.h"

MemoryStream::MemoryStream(bool user_flag) : user_flag_(user_flag) {}

MemoryStream::~MemoryStream() {
    clear();
}

void MemoryStream::wrap(const void* data, int32_t size) {
    clear();
    buffer_ = static_cast<uint8_t*>(const_cast<void*>(data));
    size_ = size < 0 ? 0 : size;
    capacity_ = size_;
    owns_buffer_ = false;
}

void MemoryStream::adopt(void* data, int32_t size, int32_t capacity) {
    clear();
    buffer_ = static_cast<uint8_t*>(data);
    size_ = size;
    capacity_ = capacity;
}

void MemoryStream::clear() {
    if (owns_buffer_) std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    position_ = 0;
    capacity_ = 0;
    owns_buffer_ = true;
}

void MemoryStream::empty() {
    if (!owns_buffer_) {
        clear();
        return;
    }
    size_ = 0;
    position_ = 0;
}

uint8_t* MemoryStream::prepare_overwrite(int32_t n) {
    if (n < 0) n = 0;
    if (!owns_buffer_ || !buffer_ || capacity_ < n) {
        clear();
        // A request for 0 bytes still allocates one, so a null result means only that memory ran
        // out.
        void* block = std::malloc(static_cast<size_t>(n > 0 ? n : 1));
        if (!block) return nullptr;
        buffer_ = static_cast<uint8_t*>(block);
        capacity_ = n;
    }
    size_ = n;
    position_ = 0;
    return buffer_;
}

bool MemoryStream::reserve(int32_t extra) {
    int64_t wanted = static_cast<int64_t>(size_) + (extra < 0 ? 0 : extra);
    // Rounds up to whole steps: 4096 bytes in use plus 1 extra gives 4097, which becomes 8192. The
    // sum is 64-bit, so a result past INT32_MAX is refused below instead of wrapping.
    int64_t capacity = (wanted + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    void* block =
        capacity <= INT32_MAX ? std::malloc(static_cast<size_t>(capacity > 0 ? capacity : 1)) : nullptr;
    if (!block) {
        return log_system_error("Can't allocate reserved memory stream buffer up to %lli",
                                static_cast<long long>(capacity));
    }
    if (size_ > 0) std::memcpy(block, buffer_, static_cast<size_t>(size_));
    // Borrowed bytes stay with their owner; from here on the stream works on its own copy.
    if (owns_buffer_) std::free(buffer_);
    buffer_ = static_cast<uint8_t*>(block);
    capacity_ = static_cast<int32_t>(capacity);
    owns_buffer_ = true;
    return true;
}

int32_t MemoryStream::write(const void* data, int32_t n) {
    if (!data || n <= 0) return 0;
    if (position_ < 0) return -1;
    if (owns_buffer_) {
        int64_t end = static_cast<int64_t>(position_) + n;
        if (end > INT32_MAX) return -1;
        if (end > capacity_ && !reserve(static_cast<int32_t>(end - size_))) return -1;
    } else {
        int32_t room = size_ - position_;
        if (room <= 0) return 0;
        if (n > room) n = room;
    }
    std::memcpy(buffer_ + position_, data, static_cast<size_t>(n));
    position_ += n;
    if (position_ > size_) size_ = position_;
    return n;
}

int32_t MemoryStream::read(void* destination, int32_t n) {
    // At the end the result is -1 even when n is 0; before it, a request past the end is cut to
    // what is left.
    if (!destination || position_ < 0 || position_ >= size_) return -1;
    if (n <= 0) return 0;
    if (n > size_ - position_) n = size_ - position_;
    std::memcpy(destination, buffer_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}
