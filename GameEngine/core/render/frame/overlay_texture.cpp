/*
 * Switches an overlay image to another texture name. The name is checked before anything is
 * touched, and the old reference is released before it takes the new name.
 */
#include "core/render/frame/overlay_texture.h"

#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/batch_records.h"
#include "core/render/resources/texture_ref.h"

namespace {

// What an image's texture allocation asks for: a plain texture.
constexpr uint32_t kPlainTextureFlags = 0x300;

}  // namespace

bool set_overlay_texture(OverlayQuad& item, const char* name) {
    if (!name || !*name)
        return log_error("Can't set empty %s name for stillframe [%s]", "texture", item.name.c_str());
    TextureRef* texture = item.texture_state.first;
    if (texture) {
        texture->release(false);
        texture->set(TextureRef::kKind2D, name, 0, 0, 0);
    }
    item.frames.free();
    item.color = {1.0f, 1.0f, 1.0f};
    item.alpha = 1.0f;
    item.texture_name.assign(name);
    const RenderDevice* device = RenderDevice::instance();
    // Without a device the reference only carries the name and the call still returns true, so
    // success does not mean that a texture is allocated.
    if (texture && device && device->has_device()) texture->allocate_default(kPlainTextureFlags);
    return true;
}
