#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Builds file bytes field by field, little-endian, for fixtures that must be
// able to hold any value in any field, damaged ones included.
class ByteWriter {
public:
    ByteWriter& u8(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    ByteWriter& u16(uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    ByteWriter& u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    ByteWriter& f64(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
    }
    ByteWriter& bytes(const std::string& text) {
        bytes_ += text;
        return *this;
    }

    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};
