#pragma once

#include <cstdint>

#include "core/foundation/data_stream.h"

// The memory-backed stream: it owns a buffer that grows in steps of 4096
// bytes, or wraps bytes owned by somebody else and never grows.
class MemoryStream : public DataStream {
public:
    static constexpr int32_t kGrowthStep = 4096;

    explicit MemoryStream(bool user_flag = false);
    ~MemoryStream() override;

    // Wraps a caller's bytes (position 0, not owned); they must outlive the use.
    void wrap(const void* data, int32_t size);
    // Takes a buffer from std::malloc as the stream's own.
    void adopt(void* data, int32_t size, int32_t capacity);
    // Frees an owned buffer; buffer null, size, position and capacity 0, owning again.
    void clear();
    // Size and position 0; an owned buffer stays for the next fill, wrapped
    // bytes are let go as by clear.
    void empty();
    // Makes the stream n bytes long at position 0 for the caller to fill: an
    // owned buffer whose capacity suffices is reused, else one new block of n
    // bytes replaces it. The bytes are undefined until written. Null when the
    // block cannot be allocated; the stream is then cleared.
    uint8_t* prepare_overwrite(int32_t n);

    bool reserve(int32_t extra) override;
    int32_t write(const void* data, int32_t n) override;
    int32_t read(void* destination, int32_t n) override;
    int32_t tell() override { return position_; }
    int32_t set_position(int32_t position) override { return position_ = position; }
    int32_t size() override { return size_; }

    uint8_t* buffer() { return buffer_; }
    const uint8_t* buffer() const { return buffer_; }
    int32_t capacity() const { return capacity_; }
    bool owns_buffer() const { return owns_buffer_; }
    bool user_flag() const { return user_flag_; }

private:
    int32_t position_ = 0;
    int32_t capacity_ = 0;
    bool owns_buffer_ = true;
    bool user_flag_ = false;
    uint8_t* buffer_ = nullptr;
    int32_t size_ = 0;
};
