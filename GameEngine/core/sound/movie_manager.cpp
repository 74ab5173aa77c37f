#include "core/sound/movie_manager.h"

#include "core/foundation/logger.h"
#include "core/render/resources/dx_texture_handler.h"

movie_manager_t::movie_manager_t() {
    if (!MoviePlayer::instance()) MoviePlayer::set_instance(this);
}

movie_manager_t::~movie_manager_t() {
    stop();
    if (MoviePlayer::instance() == this) MoviePlayer::set_instance(nullptr);
}

bool movie_manager_t::play(const char* name, DXTextureHandler* handler) {
    if (!name || !*name || !handler)
        return log_error("Can't play movie [%s]: no clip or no texture", name ? name : "");
    stop();
    clip_.assign(name);
    handler_ = handler;
    handler->movie_playing = true;
    return true;
}

void movie_manager_t::stop() {
    if (handler_) handler_->movie_playing = false;
    handler_ = nullptr;
    clip_.clear();
}
