#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VideoDecoder;

// An Ogg Theora clip (".ogv"), decoded on one worker thread of its own into
// pictures of 4 bytes a pixel (B, G, R, X), each due at its granule's time.
// Other logical streams of the file (a sound track) are ignored. The whole
// file is read and its pages checked when it is opened: a file that is not
// Ogg, holds no Theora stream, is damaged or cut short is refused then.
class VideoClip {
public:
    // Largest picture side accepted, and the largest file read.
    static constexpr uint32_t kMaxSide = 4096;
    static constexpr int64_t kMaxFileSize = int64_t(512) << 20;

    // Null, with the reason logged and put in *error (when given), for a file
    // that cannot be read or is no usable clip. path is an engine path.
    static std::unique_ptr<VideoClip> open(const std::string& path, std::string* error = nullptr);
    // The same from bytes in memory; name only labels the messages.
    static std::unique_ptr<VideoClip> open_memory(std::string bytes, const std::string& name,
                                                  std::string* error = nullptr);

    // Stops the worker and waits for it.
    ~VideoClip();
    VideoClip(const VideoClip&) = delete;
    VideoClip& operator=(const VideoClip&) = delete;

    // The shown picture's size, in pixels.
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Frames a second, and the end time of the last frame in seconds.
    double frame_rate() const { return frame_rate_; }
    double duration() const { return duration_; }

    // Starts decoding; a second call does nothing.
    void start();

    // Copies the newest decoded picture due at time (seconds from the clip's
    // start) into pixels: height() rows of width() * 4 bytes, pitch bytes
    // apart (at least width() * 4). False, nothing copied, while no picture is
    // due yet or decoding has not reached one. Frames passed over are dropped.
    bool current_frame(double time, uint8_t* pixels, size_t pitch);

    // True once every frame has been decoded and taken and a time at or
    // after the clip's end has been asked for; also after a decoding error.
    bool finished() const;

    // Waits up to timeout_ms for the worker to have decoded every frame due
    // at time (or to have ended): what current_frame(time) would then show
    // is ready. False on timeout. For callers that must not race the decoder.
    bool wait_decoded(double time, int timeout_ms);

private:
    VideoClip() = default;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    double frame_rate_ = 0.0;
    double duration_ = 0.0;
    std::unique_ptr<VideoDecoder> decoder_;
};

}  // namespace platform
