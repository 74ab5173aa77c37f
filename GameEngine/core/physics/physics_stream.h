#pragma once

#include <cstdint>

#include "platform/physics/physics_cooking.h"

class DataStream;

// The physics layer's byte stream over an engine stream, for cooked meshes
// and cloths. Values move as their little-endian bytes; the results of the
// engine stream are not examined, so a read past the end gives zeros and
// the layer's own checks of cooked data refuse it.
class PhysicsStream : public platform::phys::Stream {
public:
    // The stream is the caller's and must outlive this one.
    explicit PhysicsStream(DataStream& stream) : stream_(stream) {}

    uint8_t read_byte() const override;
    uint16_t read_word() const override;
    uint32_t read_dword() const override;
    float read_float() const override;
    double read_double() const override;
    void read_buffer(void* buffer, uint32_t size) const override;
    Stream& store_byte(uint8_t value) override;
    Stream& store_word(uint16_t value) override;
    Stream& store_dword(uint32_t value) override;
    Stream& store_float(float value) override;
    Stream& store_double(double value) override;
    Stream& store_buffer(const void* buffer, uint32_t size) override;

    DataStream& stream() const { return stream_; }

private:
    DataStream& stream_;
};
