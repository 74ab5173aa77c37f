#pragma once

#include <cstdint>
#include <string>

// Little-endian fields, appended: the physics writers build their records with
// it so that any field can hold any value, damaged ones included.
class PhysicsByteWriter {
public:
    PhysicsByteWriter& u8(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    PhysicsByteWriter& u16(uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    PhysicsByteWriter& u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    PhysicsByteWriter& bytes(const std::string& text) {
        bytes_ += text;
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};
