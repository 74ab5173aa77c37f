/*
 * Plays a video clip into a texture, one at a time, with an optional ambient sound beside it.
 * play() opens the clip and only remembers the target handler; the per-frame update() then creates
 * the texture if there is none, advances the clock and copies the picture due. Ending, failing to
 * get a texture and starting another clip all go through stop(), which resets the shared state.
 * The handler is borrowed and written to until then, so it must outlive the movie. The sound
 * belongs to the device and is looked up again before its last use.
 */
#include "core/sound/movie_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/foundation/game_paths.h"
#include "core/foundation/logger.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/texture_settings.h"
#include "core/sound/sound.h"
#include "core/sound/sound_channels.h"
#include "core/sound/sound_device.h"
#include "core/sound/sound_package.h"
#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_resources.h"
#include "platform/video/video_clip.h"

namespace {

// A forced index that makes the next registration take no slot.
constexpr uint32_t kNoRepositorySlot = static_cast<uint32_t>(-1);

constexpr size_t kBytesPerPixel = 4;

// copy_frame() counts four bytes for each pixel, so a surface of another format has to be refused
// before its memory is touched.
bool is_four_byte_format(platform::Format format) {
    return format == platform::kFormatA8R8G8B8 || format == platform::kFormatX8R8G8B8;
}

}  // namespace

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
    // This runs after the argument check and before the opening: a call without a name or handler
    // leaves the current movie running, while a clip that fails to open has already ended it.
    stop();

    GamePaths* paths = GamePaths::instance();
    const std::string path =
        std::string(paths ? paths->get(GamePaths::kMovieFolder) : "") + "\\" + name + ".ogv";
    std::string error;
    clip_ = platform::VideoClip::open(path, &error);
    if (!clip_) return log_error("Can't play movie [%s]: %s", path.c_str(), error.c_str());
    clip_->start();

    // Playback state is set only once the clip is open. After a failed opening handler_ stays
    // null, and update() returns at once.
    clip_name_.assign(name);
    handler_ = handler;
    time_ = 0.0;
    handler->movie_playing = true;
    handler->width = static_cast<int32_t>(clip_->width());
    handler->height = static_cast<int32_t>(clip_->height());
    start_sound_track(name);
    return true;
}

void movie_manager_t::start_sound_track(const char* name) {
    SoundDevice* device = SoundDevice::instance();
    if (!device || !sound_resource_exists(kSoundAmbient, name)) return;
    const ResolvedSoundName resolved = resolve_sound_alias(kSoundAmbient, name);
    if (resolved.resource_name.empty()) return;

    Sound* sound = nullptr;
    {
        SoundLockGuard sound_lock_guard;
        // The track is the device's alone: no repository slot, so no scene
        // walk or save ever meets it.
        ObjectRepository* repository = ObjectRepository::instance();
        // The forced index applies to the next registration, so it is set just before the sound is
        // created and put back to 0 even when no alias was found. Otherwise an unrelated object
        // registered later would take it.
        if (repository) repository->set_next_handle(kNoRepositorySlot);
        SoundAlias* alias = device->packages().get_alias(kSoundAmbient, resolved.resource_name.c_str(),
                                                         resolved.alias_path.c_str());
        if (alias) sound = alias->create_sound(0, "AUTO", true, false);
        if (repository) repository->set_next_handle(0);
        if (sound) {
            Name128 track_name;
            // The counter is raised before use and not reset by stop(), so successive tracks get
            // different names: the first ends in 00000001, the eleventh in 0000000B.
            track_name.format("AUTO-%s-%08X", sound_channel_key_name(kSoundAmbient), ++track_number_);
            sound->own_name.assign(track_name.c_str());
            device->append_global_sound(kSoundAmbient, sound);
        }
    }
    track_ = sound;
    if (track_) track_->set_fade(kTrackFadeSeconds, 0.0f);
}

void movie_manager_t::stop_sound_track() {
    Sound* sound = track_;
    track_ = nullptr;
    SoundDevice* device = SoundDevice::instance();
    if (!sound || !device) return;
    SoundLockGuard sound_lock_guard;
    // The device may have deleted the track already (a release of all sounds).
    const std::vector<Sound*>& listed = device->global_sounds(kSoundAmbient);
    // Until the address is found in the device's list it is only compared, not followed, since the
    // sound behind it may be gone. The lock keeps the list unchanged between this search and the
    // deletion.
    if (std::find(listed.begin(), listed.end(), sound) == listed.end()) return;
    sound->fade_out(kTrackFadeSeconds);
    sound->flags |= Sound::kAutoreleaseAsked;
    device->delete_global_sound_object(sound);
}

void movie_manager_t::stop() {
    if (!clip_ && !track_) return;
    stop_sound_track();
    if (handler_) {
        handler_->movie_playing = false;
        if (handler_->texture()) handler_->release_texture();
    }
    handler_ = nullptr;
    clip_.reset();
    clip_name_.clear();
    time_ = 0.0;
}

bool movie_manager_t::clip_in_progress() const {
    return clip_ && !clip_->finished();
}

void movie_manager_t::update(double game_delta) {
    if (!handler_ || !clip_) return;
    // A frame that finds no texture is spent on creating one and leaves time_ alone, so no part of
    // the clip is skipped while it waits.
    if (!handler_->texture()) {
        const int32_t width = static_cast<int32_t>(clip_->width());
        const int32_t height = static_cast<int32_t>(clip_->height());
        handler_->width = width;
        handler_->height = height;
        // Asking again every frame would only log the same failure again.
        if (!handler_->create_dynamic_texture(width, height)) {
            log_error("Can't play movie [%s]: no texture for it", clip_name_.c_str());
            stop();
        }
        return;
    }
    if (texture_settings().enable_texture_caching) {
        if (TimeSystem* clocks = TimeSystem::instance()) handler_->last_use_time = clocks->real_clock.time;
    }
    // A zero or negative step keeps the time where it is, so the clip never runs backwards and a
    // paused game goes on showing the same picture.
    if (game_delta > 0.0) time_ += game_delta;
    // The last picture stays shown for one frame after the end was asked for.
    if (clip_->finished()) {
        stop();
        return;
    }
    copy_frame();
}

void movie_manager_t::copy_frame() {
    platform::BaseTexture* base = handler_->texture();
    if (!base || base->resource_type() != platform::kResourceTexture) return;
    platform::Texture& texture = *static_cast<platform::Texture*>(base);
    platform::GfxRef<platform::Surface> surface;
    // Starting from a failure means that success can only come from a real call. Only a surface
    // still being drawn is asked for again; another result ends the loop at once, and a failure
    // just skips this frame's picture.
    platform::Result result = platform::kFail;
    for (int32_t tries = 0; tries < DXTextureHandler::kStillDrawingTries; ++tries) {
        result = texture.get_surface_level(0, surface);
        if (result != platform::kErrWasStillDrawing) break;
    }
    if (platform::failed(result) || !surface || !is_four_byte_format(surface->format())) return;

    platform::LockedRect locked;
    if (platform::failed(surface->lock_rect(locked, nullptr, platform::kLockNoSysLock))) return;
    uint8_t* bits = static_cast<uint8_t*>(locked.bits);
    // A pitch that is not positive becomes 0. The direct path is then closed to a clip with any
    // width, and the clipped copy comes to 0 bytes a row.
    const size_t pitch = locked.pitch > 0 ? static_cast<size_t>(locked.pitch) : 0;
    const uint32_t width = clip_->width();
    const uint32_t height = clip_->height();
    const size_t row = static_cast<size_t>(width) * kBytesPerPixel;
    // The direct path needs room for the whole picture. A clip 640 wide has rows of 2560 bytes;
    // with a pitch of 2816 the decoder is given that pitch and steps over the 256 spare bytes.
    if (bits && surface->width() >= width && surface->height() >= height && pitch >= row) {
        clip_->current_frame(time_, bits, pitch);
    } else if (bits) {
        // A texture made smaller than the clip shows its top left part.
        scratch_.resize(row * height);
        if (clip_->current_frame(time_, scratch_.data(), row)) {
            // Example: a 640x480 clip on a 512x256 surface with pitch 2048 is decoded into 1228800
            // bytes, then 256 rows of min(2560, 2048, 2048) = 2048 bytes are copied. Source rows
            // step by row, target rows by pitch.
            const uint32_t rows = std::min(height, surface->height());
            const size_t bytes =
                std::min({row, static_cast<size_t>(surface->width()) * kBytesPerPixel, pitch});
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(bits + y * pitch, scratch_.data() + y * row, bytes);
        }
    }
    surface->unlock_rect();
}
