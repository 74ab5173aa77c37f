#include <vector>

#include "core/foundation/image_buffer.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/post_process_targets.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_core_host.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_view.h"
#include "core/render/frame/screenshot_camera.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/texture_files.h"

bool RenderCore::render_screenshot(ProcRenderTarget& target, const RenderView& view,
                                   bool always_draw_overlay) {
    if (!target.texture())
        return log_error("Can't render screenshot: RT texture [%s] not allocated", target.name());
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->device()) return false;
    // A scene loaded since the last frame lacks what the frame sets up before
    // drawing (its models' light sets, its shadow splits): that runs first,
    // so that the picture shows it lit.
    RenderCoreHost* host = RenderCoreHost::instance();
    if (view.has_camera && host && scene_unprepared_) {
        host->prepare_scene_render(CurrentTime());
        registry_->lock();
        host->render_shadow_splits(view);
        registry_->unlock();
        scene_unprepared_ = false;
    }
    if (!target.begin_render()) return false;
    if (view.has_camera) {
        registry_->update_contexts(&view.pose);
        // A scene showing a 2D screen is drawn as the screen camera does: no scene.
        ScreenshotCamera* camera = ScreenshotCamera::instance();
        const int32_t kind = camera && camera->shows_screen() ? CAMERA_KIND_SCREEN : CAMERA_KIND_FLY;
        render_scene_for_camera_mode(kind, &view, false);
        dynamic_batch_.flush();
        render_screens();
    }
    if ((always_draw_overlay || !view.has_camera) && overlay().still_frames_shown()) {
        overlay().render_still_frames(0);
        overlay().render_still_frames(1);
        dynamic_batch_.flush();
    }
    return target.end_render();
}

bool RenderCore::export_screenshot(ImageBuffer& image, bool always_draw_overlay) {
    const RenderView before = current_render_view();
    ScreenshotCamera* camera = before.has_camera ? ScreenshotCamera::instance() : nullptr;
    if (before.has_camera) log_system("Generate screen shot for save game");
    if (camera) camera->begin_screenshot();
    const bool rendered = render_export_target(always_draw_overlay);
    if (camera) camera->end_screenshot(before.camera_mode);
    if (!rendered) return false;
    auto* target = dynamic_cast<ProcRenderTarget*>(texture_set_[RenderTextureSet::kSaveScreenshot].handler);
    auto* texture = target ? static_cast<platform::Texture*>(target->texture()) : nullptr;
    std::vector<uint8_t> png;
    if (!texture || platform::failed(platform::save_texture_to_png_in_memory(*texture, png)) || png.empty())
        return log_error("Can't save screen shoot to file in memory");
    image.release();
    return image.load_from_memory(png.data(), static_cast<int32_t>(png.size()), false);
}

bool RenderCore::render_export_target(bool always_draw_overlay) {
    // The camera as readied for the picture.
    const RenderView view = current_render_view();
    // The references are let go of with the game's textures; the target comes back on demand.
    if (!texture_set_[RenderTextureSet::kSaveScreenshot].handler) allocate_screenshot_target();
    auto* target = dynamic_cast<ProcRenderTarget*>(texture_set_[RenderTextureSet::kSaveScreenshot].handler);
    if (!target)
        return log_error("Can't render screenshot: RT texture [%s] not allocated",
                         texture_set_[RenderTextureSet::kSaveScreenshot].name.c_str());
    // Never drawn as a texture, the target is not loaded by the bulk allocation
    // while caching waits for a first draw: it loads at its first screenshot.
    if (!target->texture() && RenderDevice::instance() && RenderDevice::instance()->device())
        target->allocate();
    return render_screenshot(*target, view, always_draw_overlay);
}
