#pragma once

#include <cstdint>

class CurrentTime;
class DataStream;

// One fade curve of an envelope: from one level to another over a length,
// shaped by a coefficient (1 is linear).
struct BlenderFade {
    // 1 / length in seconds; -1 for an instant fade.
    double rate = -1.0;
    // 1 / coefficient.
    float shape = 1.0f;
    float from = 0.0f;
    float to = 0.0f;

    // A coefficient outside 0..20 makes the curve linear and fails (logged);
    // the levels and the rate are stored either way.
    bool set(float coefficient, float from_level, float to_level, double length);
};

// A fade envelope between a low and a high level: it fades in from a start
// time, holds, and fades out from an end time. Sounds, animations, cameras and
// scene state embed one, advance it once per frame and read its value.
struct BlenderHeader {
    // The bytes of the saved record.
    static constexpr int32_t kSavedSize = 81;
    // Curve coefficients accepted by the fades.
    static constexpr float kMaxCoefficient = 20.0f;

    float value = 0.0f;
    bool active = false;
    BlenderFade fade_in;
    BlenderFade fade_out;
    // Seconds after the envelope was run; negative when not set.
    double start = -1.0;
    double end = -1.0;
    double elapsed = 0.0;
    float low = 0.0f;
    float high = 1.0f;
    // 0 until a fade is set, then 1 unless the owner chose another.
    float coefficient = 0.0f;

    // The fade-in from `start` seconds, lasting `blend`; false (logged) for a
    // negative time or length, the start stored already.
    bool set_start(double start_time, double blend);
    // The fade-out from `end_time` (from now on a running envelope); false
    // (logged) for a negative time or length, the end stored already.
    bool set_end(double end_time, double blend);
    bool set_low(float level);
    bool set_high(float level);

    // Starts from zero; false while it already runs with a value.
    bool run();
    void stop();
    bool enabled() const;

    // Advances by the game clock's delta; once per frame.
    bool update(const CurrentTime& time);

    // The saved record: bytes moved, or the first negative result.
    int32_t save(DataStream& stream) const;
    // A short record leaves the envelope unchanged.
    int32_t load(DataStream& stream);

private:
    int32_t read_fields(DataStream& stream);
};

// The "Blender" script class (no constructor: envelopes belong to other objects).
void add_blender_script_registration();
