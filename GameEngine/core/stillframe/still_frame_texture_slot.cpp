/*
 * Gives still-frame items their textures, from plain pictures to videos, and answers alpha lookups
 * on them. The by-name setters adjust the kind word and pass through set_texture, which gives back
 * the old handlers and has allocate_texture resolve and load the new ones. A video is started
 * there too, but only while the movie player has no clip in progress. check_video_end later
 * notices that the clip is over, tells the item and releases the texture unless the item's handler
 * has set it again.
 */
#include "core/stillframe/still_frame_texture_slot.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/movie_player.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/still_frame_script_data_item.h"

namespace {

// Without a movie player no clip counts as in progress. The player is shared, so a clip shown by
// one slot keeps another slot's video from starting.
bool clip_in_progress() {
    const MoviePlayer* player = MoviePlayer::instance();
    return player && player->clip_in_progress();
}

// Into [0, 1): wrapped, or clamped just below 1.
float texture_coordinate(float value, bool wrap) {
    // Infinity and NaN have no usable fraction, so they fall back to 0. When wrapping, -0.25
    // becomes 0.75.
    if (!std::isfinite(value)) return 0.0f;
    if (wrap) {
        value -= std::floor(value);
        // A tiny negative value such as -1e-9 rounds to exactly 1.0 after the subtraction, which
        // lies outside the range, so it becomes 0.
        return value < 1.0f ? value : 0.0f;
    }
    return std::clamp(value, 0.0f, std::nextafter(1.0f, 0.0f));
}

}  // namespace

const char* StillFrameTextureSlot::kind_text() const {
    if (kind & kVideo) return "video";
    if (kind & kAnimated) return "animated texture";
    return "texture";
}

bool StillFrameTextureSlot::set_texture(int32_t new_variant, const StillFrameScriptDataItem& item,
                                        const char* name) {
    if (!name || !*name)
        return log_error("Can't set empty %s name for stillframe [%s]", kind_text(), item.name.c_str());
    // Counted before the early return below, so check_video_end also sees a handler that sets the
    // very same clip again.
    ++sets;
    if (new_variant == variant && texture.name == name && current_handler()) return true;
    variant = new_variant;
    texture.set(TextureRef::kKind2D, name, 0, 0, 1);
    texture.release(false);
    return allocate_texture(item, true);
}

bool StillFrameTextureSlot::allocate_texture(const StillFrameScriptDataItem& item, bool all_frames) {
    const RenderDevice* device = RenderDevice::instance();
    if (!device || !device->has_device()) return false;
    // A held main handler means the frame index only ran past the frames;
    // allocating again would count it twice.
    if (!texture.in_use || current_handler() || texture.handler) return true;

    const uint32_t flags = (kind & kVideo) ? kVideoFlags : (kind & kAnimated) ? kAnimatedFlags : kPlainFlags;
    const DXTextureManager* manager = DXTextureManager::instance();
    const int32_t quality = manager ? manager->texture_quality() : 0;
    // The variant picks the "-mNN" variant of the texture; the plain one when there is none.
    if (!texture.allocate(quality, std::max(variant, 0), flags, false)) return true;

    bool result = true;
    if (all_frames) {
        // Index 0 is the main handler and the extra frames follow it: with three frames i runs
        // from 0 to 3 and reads frames 0 to 2. A failed load does not end the loop, so each
        // failing frame is logged.
        for (int32_t i = 0; i <= texture.frames.count(); ++i) {
            DXTextureHandler* handler = i == 0 ? texture.handler : texture.frames[i - 1];
            if (!handler || handler->texture()) continue;
            if (!handler->allocate()) {
                log_error("Can't allocate %s [%s](%i) for stillframe [%s]", kind_text(), texture.name.c_str(),
                          i, item.name.c_str());
                result = false;
            }
        }
    }
    // A video starts only after its loads succeeded. When another clip is in progress this is not
    // an error, and the slot keeps its handlers without playing.
    if (result && (kind & kVideo) && !clip_in_progress()) {
        DXTextureHandler* handler = current_handler();
        if (!handler || !handler->play_movie()) {
            return log_error("Can't play %s [%s] on stillframe [%s]", kind_text(), texture.name.c_str(),
                             item.name.c_str());
        }
    }
    return result;
}

bool StillFrameTextureSlot::release_texture() {
    texture.release(false);
    return true;
}

int32_t StillFrameTextureSlot::sample_alpha(float u, float v) const {
    DXTextureHandler* handler = current_handler();
    if (!handler) return 255;
    const int32_t alpha = handler->get_pixel(texture_coordinate(u, (kind & kWrapU) != 0),
                                             texture_coordinate(v, (kind & kWrapV) != 0), true);
    // A texture without an alpha image is opaque.
    return alpha < 0 ? 255 : std::min(alpha, 255);
}

ImageBuffer* StillFrameTextureSlot::current_image() const {
    DXTextureHandler* handler = current_handler();
    return handler ? handler->get_mask_image() : nullptr;
}

bool StillFrameTextureSlot::check_video_end(StillFrameScriptDataItem& item, StillFrameData& frames) {
    if (!(kind & kVideo) || !current_handler() || clip_in_progress()) return true;
    // The counter is remembered before the event, because the difference afterwards is the sign
    // that the handler set this slot again.
    const uint32_t sets_before = sets;
    StillFrameItemWatch watch(item);
    frames.send_event(&item, kOnAction);
    // The event can delete the item and this slot with it, so no member may be touched before the
    // watch has been asked.
    if (watch.deleted()) return false;
    // Releasing leaves no current handler, so the next call returns at the top and the event is
    // not sent a second time.
    if (sets == sets_before) return release_texture();
    // The handler set the slot again: a clip it started plays on, and the
    // ended clip set again plays from its start.
    if ((kind & kVideo) && !clip_in_progress()) {
        release_texture();
        allocate_texture(item, true);
    }
    return true;
}

bool StillFrameTextureSlot::set_plain(const StillFrameScriptDataItem& item, const char* name,
                                      int32_t new_variant) {
    kind &= ~(kVideo | kAnimated);
    return set_texture(new_variant, item, name);
}

bool StillFrameTextureSlot::set_animated(const StillFrameScriptDataItem& item, const char* name) {
    kind |= kAnimated;
    return set_texture(0, item, name);
}

bool StillFrameTextureSlot::set_video(const StillFrameScriptDataItem& item, const char* name) {
    kind |= kVideo;
    // Only the handler that stays is marked: a marked handler about to be
    // given back would stop whatever clip plays, another item's too.
    DXTextureHandler* handler = current_handler();
    // The conditions match the early return of set_texture for variant 0, so the marked handler is
    // the one that call keeps.
    if (handler && variant == 0 && name && texture.name == name) handler->movie_playing = true;
    return set_texture(0, item, name);
}

void StillFrameTextureSlot::stop_video() {
    if (!(kind & kVideo)) return;
    if (MoviePlayer* player = MoviePlayer::instance()) player->stop();
}
