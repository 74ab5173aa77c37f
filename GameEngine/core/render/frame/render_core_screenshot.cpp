#include "core/foundation/image_buffer.h"
#include "core/foundation/logger.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_core.h"
#include "platform/gfx/gfx_device.h"

namespace {

const char* const kScreenshotTarget = "procSaveScreenShot";

// The render target's 32-bit pixels as a three-byte image, top row first.
bool read_surface(platform::GfxDevice& device, platform::Surface& target, ImageBuffer& image) {
    const uint32_t width = target.width();
    const uint32_t height = target.height();
    platform::GfxRef<platform::Surface> copy;
    if (platform::failed(device.create_offscreen_plain_surface(width, height, target.format(),
                                                               platform::kPoolSystemMem, copy)) ||
        platform::failed(device.get_render_target_data(&target, copy.get())))
        return false;
    platform::LockedRect locked;
    if (platform::failed(copy->lock_rect(locked, nullptr, 0))) return false;
    const bool sized = image.set_size(false, static_cast<int32_t>(height), static_cast<int32_t>(width));
    if (sized) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* source =
                static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
            uint8_t* row = image.pixels() + static_cast<size_t>(image.row_size()) * y;
            for (uint32_t x = 0; x < width; ++x) {
                row[x * 3 + 0] = source[x * 4 + 0];
                row[x * 3 + 1] = source[x * 4 + 1];
                row[x * 3 + 2] = source[x * 4 + 2];
            }
        }
    }
    copy->unlock_rect();
    return sized;
}

}  // namespace

// The frame draws no scene yet, so the view is what the back buffer holds:
// it is scaled into the screenshot target and read back.
bool RenderCore::render_screenshot(ImageBuffer& image, bool /*overlay*/, int32_t width, int32_t height) {
    log_message("Generate screen shot for save game");
    RenderDevice* render_device = RenderDevice::instance();
    platform::GfxDevice* device = render_device ? render_device->device() : nullptr;
    platform::GfxRef<platform::Surface> target;
    const bool made = device && width > 0 && height > 0 &&
                      platform::succeeded(device->create_render_target(
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          platform::kFormatX8R8G8B8, platform::kMultiSampleNone, 0, false, target));
    if (!made) return log_error("Can't render screenshot: RT texture [%s] not allocated", kScreenshotTarget);

    platform::GfxRef<platform::Surface> back_buffer;
    const bool copied =
        platform::succeeded(device->get_back_buffer(0, 0, platform::kBackBufferMono, back_buffer)) &&
        platform::succeeded(
            device->stretch_rect(back_buffer.get(), nullptr, target.get(), nullptr, platform::kTexfNone));
    if (!copied)
        return log_error("Can't render screenshot: the view was not copied into [%s]", kScreenshotTarget);
    if (!read_surface(*device, *target, image)) return log_error("Can't save screen shoot to file in memory");
    return true;
}
