#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/render/resources/movie_player.h"

class DXTextureHandler;
class Sound;

namespace platform {
class VideoClip;
}

// Plays one Theora clip at a time into a texture handler's texture, with the
// Ambient ".ogg" of the same name as its sound track. It installs itself as
// the movie player when none is installed and takes itself out when destroyed.
class movie_manager_t : public MoviePlayer {
public:
    // Seconds of the sound track's fade-in and fade-out.
    static constexpr float kTrackFadeSeconds = 1.0f;

    movie_manager_t();
    ~movie_manager_t() override;
    movie_manager_t(const movie_manager_t&) = delete;
    movie_manager_t& operator=(const movie_manager_t&) = delete;

    // Stops what plays, then opens "<movie folder>\<name>.ogv" for the
    // handler and starts its sound track when the Ambient folder has one.
    // False, logged, without a name or a handler or when the clip cannot be
    // opened; nothing plays then.
    bool play(const char* name, DXTextureHandler* handler) override;
    // Fades the sound track out and deletes it, releases the handler's
    // texture and closes the clip; nothing when nothing plays.
    void stop() override;
    bool clip_loaded() const override { return clip_ != nullptr; }
    bool clip_in_progress() const override;
    // Without a texture the handler is asked for one, and the clip waits.
    // Otherwise the clip moves on by the step and its newest picture is
    // copied row by row at the texture's pitch; a clip past its end stops.
    void update(double game_delta) override;

    const char* clip() const { return clip_name_.c_str(); }
    DXTextureHandler* target() const { return handler_; }
    Sound* sound_track() const { return track_; }
    // Seconds of the clip played so far.
    double clip_time() const { return time_; }
    platform::VideoClip* video() const { return clip_.get(); }

private:
    void start_sound_track(const char* name);
    void stop_sound_track();
    // Copies the picture due now into the handler's texture.
    void copy_frame();

    DXTextureHandler* handler_ = nullptr;
    std::unique_ptr<platform::VideoClip> clip_;
    Sound* track_ = nullptr;
    Name128 clip_name_;
    double time_ = 0.0;
    // Numbers the tracks' names.
    uint32_t track_number_ = 0;
    // A picture for a texture made smaller than the clip.
    std::vector<uint8_t> scratch_;
};
