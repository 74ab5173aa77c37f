#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace platform {

// The output of tests: a clock the test moves on pulls the mixer and keeps
// every mixed sample. The device must outlive it.
class NullAudioOutput {
public:
    explicit NullAudioOutput(AudioDevice& device);

    // Mixes the frames the given time covers at the device's rate; the
    // fraction of a frame left over is carried to the next call.
    void advance(double seconds);
    void advance_frames(uint32_t frames);

    // Stereo interleaved 16-bit samples, oldest first.
    const std::vector<int16_t>& captured() const { return captured_; }
    uint64_t frames() const { return captured_.size() / 2; }
    void clear() { captured_.clear(); }

private:
    AudioDevice& device_;
    double carry_ = 0.0;
    std::vector<int16_t> captured_;
};

// The output of the game: SDL's audio thread pulls the mixer, stereo 16-bit
// at the device's rate. The device must outlive it, or it must be closed first.
class SdlAudioOutput {
public:
    SdlAudioOutput() = default;
    ~SdlAudioOutput();
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    // Starts SDL's audio on its default driver (SDL_AUDIODRIVER chooses) and
    // starts playing; false with error_text when it cannot.
    bool open(AudioDevice& device);
    void close();
    bool is_open() const { return id_ != 0; }
    // Frames SDL's thread has taken from the mixer since open.
    uint64_t frames_consumed() const { return consumed_.load(); }
    const std::string& error_text() const { return error_; }

private:
    static void callback(void* self, uint8_t* stream, int bytes);

    AudioDevice* device_ = nullptr;
    uint32_t id_ = 0;
    std::atomic<uint64_t> consumed_{0};
    std::string error_;
};

}  // namespace platform
