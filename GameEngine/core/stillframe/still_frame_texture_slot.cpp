#include "core/stillframe/still_frame_texture_slot.h"

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/stillframe/still_frame_script_data_item.h"

const char* StillFrameTextureSlot::kind_text() const {
    if (kind & kVideo) return "video";
    if (kind & kAnimated) return "animated texture";
    return "texture";
}

bool StillFrameTextureSlot::set_texture(int32_t new_variant, const StillFrameScriptDataItem& item,
                                        const char* name) {
    if (!name || !*name)
        return log_error("Can't set empty %s name for stillframe [%s]", kind_text(), item.name.c_str());
    if (new_variant == variant && texture.name == name && current_handler()) return true;
    variant = new_variant;
    texture.set(TextureRef::kKind2D, name, 0, 0, 0);
    texture.release(false);
    return allocate_texture(item, true);
}

bool StillFrameTextureSlot::allocate_texture(const StillFrameScriptDataItem& /*item*/, bool /*all_frames*/) {
    const RenderDevice* device = RenderDevice::instance();
    if (!device || !device->has_device()) return false;
    if (!texture.in_use || current_handler()) return true;
    const uint32_t flags = (kind & kVideo) ? kVideoFlags : (kind & kAnimated) ? kAnimatedFlags : kPlainFlags;
    // A texture that cannot be had is reported by the texture service.
    texture.allocate_default(flags);
    return true;
}

bool StillFrameTextureSlot::release_texture() {
    texture.release(false);
    return true;
}

int32_t StillFrameTextureSlot::sample_alpha(float /*u*/, float /*v*/) const {
    return 255;
}

void StillFrameTextureSlot::check_video_end(StillFrameScriptDataItem& /*item*/) {}
