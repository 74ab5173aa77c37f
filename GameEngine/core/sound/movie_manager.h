#pragma once

#include "core/foundation/fixed_text.h"
#include "core/render/resources/movie_player.h"

class DXTextureHandler;

// The video player behind the texture handlers' movies. It installs itself
// as the movie player when none is installed and takes itself out when
// destroyed. Clips are not decoded yet: playing records the clip and marks
// the handler as playing until the clip is stopped.
class movie_manager_t : public MoviePlayer {
public:
    movie_manager_t();
    ~movie_manager_t() override;
    movie_manager_t(const movie_manager_t&) = delete;
    movie_manager_t& operator=(const movie_manager_t&) = delete;

    // Stops what plays, then takes the clip for the handler; false, logged,
    // without a name or a handler.
    bool play(const char* name, DXTextureHandler* handler) override;
    // The handler's mark is cleared and the clip forgotten.
    void stop() override;
    bool clip_loaded() const override { return handler_ != nullptr; }

    const char* clip() const { return clip_.c_str(); }
    DXTextureHandler* target() const { return handler_; }

private:
    Name128 clip_;
    DXTextureHandler* handler_ = nullptr;
};
