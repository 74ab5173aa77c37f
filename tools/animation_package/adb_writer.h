#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Animation control rules files (".adb") for tests, fuzz seeds and the demo,
// written byte by byte (little-endian) from their layout: the map's name
// (8-bit length), then five tables of rules, each an i32 count and that many
// rules of five masks, the sequence flags, an i32 item count and 184-byte
// items. Header only.
struct AdbItem {
    std::string name;
    // Seconds of one play, as the compiler fills it.
    double duration = 1.0;
    uint32_t flags = 0x02;
    double blend_period = 1.0;
    double start = 0;
    double length = 1;
    double speed = 1;
    double weight = 1;
};

struct AdbRule {
    // stance, movement, direction, action, look
    uint32_t masks[5] = {};
    uint32_t sequence_flags = 0;
    std::vector<AdbItem> items;
};

struct AdbMap {
    std::string name;
    std::vector<AdbRule> slots[5];
};

// The mask that accepts the listed values.
inline uint32_t adb_mask(std::initializer_list<int32_t> values) {
    uint32_t mask = 0;
    for (int32_t value : values) mask |= 1u << value;
    return mask;
}

// A mask that accepts every value of an attribute.
constexpr uint32_t kAdbAny = 0xFFFFFFFFu;

class AdbByteWriter {
public:
    AdbByteWriter& u8(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    AdbByteWriter& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    AdbByteWriter& f64(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
    }
    AdbByteWriter& bytes(const std::string& text) {
        bytes_ += text;
        return *this;
    }

    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// One stored item: flags, the zero-filled 128-byte name, 4 bytes of padding
// and the six values.
inline void write_adb_item(AdbByteWriter& out, const AdbItem& item) {
    std::string name = item.name.substr(0, 127);
    name.resize(128, '\0');
    out.u32(item.flags).bytes(name).u32(0);
    out.f64(item.duration)
        .f64(item.blend_period)
        .f64(item.start)
        .f64(item.length)
        .f64(item.speed)
        .f64(item.weight);
}

inline void write_adb_rule(AdbByteWriter& out, const AdbRule& rule) {
    for (uint32_t mask : rule.masks) out.u32(mask);
    out.u32(rule.sequence_flags).u32(static_cast<uint32_t>(rule.items.size()));
    for (const AdbItem& item : rule.items) write_adb_item(out, item);
}

inline std::string adb_bytes(const AdbMap& map) {
    AdbByteWriter out;
    out.u8(static_cast<uint8_t>(map.name.size())).bytes(map.name);
    for (const std::vector<AdbRule>& rules : map.slots) {
        out.u32(static_cast<uint32_t>(rules.size()));
        for (const AdbRule& rule : rules) write_adb_rule(out, rule);
    }
    return out.str();
}
