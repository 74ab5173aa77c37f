#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// A ".sky" colour table as a test or the demo writes it: 16 records of 27
// floats, time of day outer, weather inner, little-endian. Each field of
// each record can be set on its own.
class SkyFileWriter {
public:
    static constexpr int kRecords = 16;
    static constexpr int kFields = 27;

    // Every record starts with a new record's values.
    SkyFileWriter() {
        static const float kNew[kFields] = {0.5f, 6.0f, 50.0f, 0.8f,  0.1f,  -2.0f,  4.0f, 4.0f,   0.4f,
                                            1.0f, 0.9f, 0.85f, 0.85f, 0.85f, 100.0f, 1500, 0.002f, 1,
                                            1,    1,    0,     0,     0,     1,      1,    1,      0.01f};
        for (auto& record : values_) std::memcpy(record, kNew, sizeof(kNew));
    }

    SkyFileWriter& set(int time_of_day, int weather, int field, float value) {
        values_[time_of_day * 4 + weather][field] = value;
        return *this;
    }
    // Three fields from the first, 0..1 each.
    SkyFileWriter& set_color(int time_of_day, int weather, int field, float r, float g, float b) {
        return set(time_of_day, weather, field, r)
            .set(time_of_day, weather, field + 1, g)
            .set(time_of_day, weather, field + 2, b);
    }
    float get(int time_of_day, int weather, int field) const {
        return values_[time_of_day * 4 + weather][field];
    }

    std::string bytes() const {
        std::string out;
        for (const auto& record : values_) {
            for (float value : record) {
                uint32_t bits = 0;
                std::memcpy(&bits, &value, sizeof(bits));
                for (int shift = 0; shift < 32; shift += 8)
                    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
            }
        }
        return out;
    }

private:
    float values_[kRecords][kFields];
};
