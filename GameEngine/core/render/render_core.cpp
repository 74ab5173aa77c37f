#include "core/render/render_core.h"

#include <string>

#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/time_system.h"
#include "core/render/dx_texture_handler.h"
#include "core/render/render_core_host.h"
#include "core/render/render_core_settings.h"
#include "core/render/render_device.h"
#include "core/render/vertex_format.h"

namespace {

RenderCoreHost* g_host = nullptr;

constexpr int32_t kCameraModeCount = 13;
// The draw kind of a camera that takes its kind from the camera mode.
constexpr int32_t kKindByModeTable[kCameraModeCount] = {2, 4, 4, 4, 6, 0, 1, 1, 2, 7, 8, 9, 5};

// The still frames' quad: two triangles of the 24-byte vertex format.
constexpr int32_t kStillFrameVertexCount = 6;
constexpr int32_t kStillFrameVertexStride = 24;
constexpr uint8_t kDynamicBuffer = 2;

constexpr uint32_t kColorWriteAll = 15;
constexpr uint32_t kColorWriteRgb = 7;
constexpr uint32_t kColorWriteAlpha = 8;

platform::GfxDevice* gfx_device() {
    RenderDevice* device = RenderDevice::instance();
    return device ? device->device() : nullptr;
}

double real_time() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->real_clock.time : 0.0;
}

}  // namespace

// A screen camera draws nothing of the scene; the sound thread still gets its
// turn at the lock the draw lists would have taken.
void sync_with_sound_thread() { SoundLockGuard guard; }

RenderCoreHost* RenderCoreHost::instance() { return g_host; }
void RenderCoreHost::set_instance(RenderCoreHost* host) { g_host = host; }

void RenderDebugState::reset() {
    mode = 0;
    values.free();
    counter = 0;
    for (StillFrameItemImage*& item : items) {
        if (item && items_owner) items_owner->delete_item(item);
        item = nullptr;
    }
}

RenderCore::RenderCore() {
    if (!DXTextureManager::instance()) DXTextureManager::set_instance(&texture_manager_);
    state_cache_.set_declarations(&declarations_);
}

RenderCore::~RenderCore() {
    debug_state_.reset();
    if (DXTextureManager::instance() == &texture_manager_) DXTextureManager::set_instance(nullptr);
}

// ---- lifecycle ----

bool RenderCore::initialize() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->initialize_video_device()) return log_error("Can't initialize video device");
    init_device_objects();
    read_settings();
    return true;
}

bool RenderCore::init_device_objects() {
    state_cache_.init();
    state_cache_.set_device(gfx_device());
    state_cache_.reset(false);
    debug_state_.items_owner = &overlay().still_frames;
    debug_state_.reset();
    return true;
}

bool RenderCore::allocate_render_objects() {
    platform::GfxDevice* device = gfx_device();
    state_cache_.set_device(device);
    declarations_.create_declarations(device);
    if (overlay().flags & OverlayOwner::kStillFrameBufferAllocated) {
        log_error("Can't allocate stillframe twice");
    } else if (allocate_still_frame_buffer()) {
        overlay().flags |= OverlayOwner::kStillFrameBufferAllocated;
    }
    state_cache_.reset(false);
    objects_allocated_ = true;
    return true;
}

bool RenderCore::allocate_still_frame_buffer() {
    platform::GfxDevice* device = gfx_device();
    if (!device) return false;
    return still_frame_buffer_.allocate_vertex_buffer(kStillFrameVertexCount, *device, kStillFrameVertexStride,
                                                      kTempVertexFormat, kDynamicBuffer);
}

bool RenderCore::allocate() {
    allocate_textures(false, false);
    overlay().flags |= OverlayOwner::kStillFrameDeviceData;
    if (RenderCoreHost* host = RenderCoreHost::instance()) host->mark_scene_objects(kObjectAllocatedFlag);
    return true;
}

bool RenderCore::allocate_textures(bool all, bool /*with_progress*/) {
    bool allocated = true;
    for (int32_t i = 0; i < texture_manager_.handler_count(); ++i) {
        DXTextureHandler* handler = texture_manager_.handler_at(i);
        if (!handler || handler->texture() || handler->reference_count <= 0) continue;
        if (!all && !(handler->use_flags & DXTextureHandler::kUseFirstPass)) continue;
        if (!handler->allocate()) allocated = log_error("Can't allocate texture handler [%s]", handler->name());
    }
    texture_manager_.set_allocated(true);
    return allocated;
}

void RenderCore::deallocate() {
    log_system("Deallocate render core data");
    declarations_.release_declarations();
    still_frame_buffer_.release();
    overlay().flags &= ~(OverlayOwner::kStillFrameBufferAllocated | OverlayOwner::kStillFrameDeviceData);
    log_system("Deallocate all textures");
    for (int32_t i = 0; i < texture_manager_.handler_count(); ++i) {
        if (DXTextureHandler* handler = texture_manager_.handler_at(i)) handler->deallocate();
    }
    texture_manager_.set_allocated(false);
    objects_allocated_ = false;
}

void RenderCore::release() {
    deallocate();
    overlay().still_frames.clear();
    debug_state_.reset();
    release_texture_refs(texture_set_);
    texture_manager_.destroy();
}

void RenderCore::reset_for_load() { texture_manager_.set_allocated(false); }

void RenderCore::release_unreferenced() {
    for (int32_t i = 0; i < texture_manager_.handler_count(); ++i) {
        DXTextureHandler* handler = texture_manager_.handler_at(i);
        if (handler && handler->reference_count <= 0) handler->deallocate();
    }
    texture_manager_.set_allocated(false);
    state_cache_.set_vertex_shader(nullptr);
    state_cache_.set_pixel_shader(nullptr);
}

void RenderCore::read_settings() { read_render_core_settings(); }

void RenderCore::release_texture_refs(RenderTextureSet& set) {
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) set[slot].release(true);
}

void RenderCore::update() {}

// ---- the frame ----

bool RenderCore::mode_draws_3d(int32_t mode) { return mode != RenderCoreHost::kCameraModeStillframe; }

bool RenderCore::mode_allows_post_effects(int32_t mode) { return mode != RenderCoreHost::kCameraModeStillframe; }

int32_t RenderCore::kind_for_mode(int32_t mode) {
    if (mode < 0 || mode >= kCameraModeCount) return 0;
    return kKindByModeTable[mode];
}

void RenderCore::tick_model_cache() {}

bool RenderCore::render_frame() {
    const double now = real_time();
    const double since = now - last_model_cache_tick_;
    if (last_model_cache_tick_ < 0.0 || since < 0.0 || since > kModelCacheTickSeconds) {
        last_model_cache_tick_ = now;
        tick_model_cache();
    }

    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->check_device()) return false;
    if (!objects_allocated_) allocate_render_objects();
    state_cache_.set_device(device->device());

    RenderCoreHost* host = RenderCoreHost::instance();
    SceneCamera* camera = host ? host->current_camera() : nullptr;
    if (camera && mode_draws_3d(host->camera_mode_index())) {
        const CurrentTime time;
        host->prepare_scene_render(time);
        render_current_mirror();
        set_registry_locked(true);
        host->render_shadow_splits(*camera);
        update_contexts(*camera);
    }

    // A frame that cannot begin leaves nothing locked: render contexts stay
    // creatable until the next frame tries again.
    if (!device->begin_frame()) {
        set_registry_locked(false);
        return false;
    }
    if (camera) render_passes(*camera);
    render_overlay();

    set_registry_locked(false);
    if (++frame_counter_ >= kFrameCounterWrap) frame_counter_ = 0;
    return true;
}

bool RenderCore::render_passes(SceneCamera& camera) {
    RenderCoreHost* host = RenderCoreHost::instance();
    const int32_t mode = host ? host->camera_mode_index() : 0;
    const bool post_effects = mode_allows_post_effects(mode);
    if (post_effects) {
        reset_current_shaders();
        int32_t kind = host ? host->camera_kind(camera) : 0;
        if (kind == kKindByMode) kind = kind_for_mode(mode);
        const bool saved = reflection_pass_;
        reflection_pass_ = false;
        if (kind == kKindScreen) {
            sync_with_sound_thread();
        } else {
            draw_scene_lists();
        }
        reflection_pass_ = saved;
        flush_batch();
    }

    RenderDevice* device = RenderDevice::instance();
    if (!post_effects || post_processing_mode_ == 0 || !device) {
        clear_hdr_effects();
    } else {
        VideoSettings& video = device->current_mode();
        if (video.pp_depth == VideoSettings::kYes) {
            state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteAlpha);
            state_cache_.commit();
            if (platform::GfxDevice* gfx = device->device()) gfx->clear(0, nullptr, platform::kClearZBuffer, 0, 1.0f, 0);
            apply_camera_post_processing();
            state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteRgb);
        }
        if (!device->end_scene()) return false;
        if (!render_hdr_effects()) {
            video.pp_bloom = VideoSettings::kNo;
            video.pp_depth = VideoSettings::kNo;
            log_system_error("Failed Post-processing effects disabled");
        }
        if (!device->begin_scene()) return false;
    }
    flush_batch();
    return true;
}

bool RenderCore::render_overlay() {
    OverlayOwner& owner = overlay();
    if (owner.still_frames_shown()) owner.render_still_frames(1);
    request_batch_flush();
    if (owner.still_frames_shown()) owner.render_still_frames(0);
    return true;
}

bool RenderCore::show_splash() {
    // The splash file is named here; loose-file textures are registered by
    // the texture code once it has handlers of its own for them.
    std::string splash = "splash_screen.dds";
    read_setting("game", "splash", splash);
    OverlayOwner& owner = overlay();
    if (!(owner.flags & OverlayOwner::kStillFrameBufferAllocated)) {
        if (!allocate_still_frame_buffer()) return false;
        owner.flags |= OverlayOwner::kStillFrameBufferAllocated;
    }
    StillFrameItemImage* item = owner.still_frames.create_image("splash");
    if (!item) return false;
    item->texture_flags &= ~(StillFrameItemImage::kTextureBit2 | StillFrameItemImage::kTextureBit3);
    item->set_texture("splash_screen");
    item->x = 0.0f;
    item->y = 0.0f;
    item->width = 1024.0f;
    item->height = 768.0f;
    declarations_.create_declarations(gfx_device());
    const bool drawn = draw_progress_frame();
    owner.still_frames.delete_item(item);
    return drawn;
}

bool RenderCore::draw_progress_frame() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->begin_frame()) return false;
    if (overlay().still_frames_shown()) overlay().render_still_frames(0);
    return device->end_frame();
}

// ---- what the owners of the registry, the shaders and the batch provide ----

void RenderCore::draw_scene_lists() {}

void RenderCore::draw_all_locked() {}

void RenderCore::reset_current_shaders() {}

void RenderCore::flush_batch() {}

void RenderCore::request_batch_flush() { flush_batch(); }

void RenderCore::set_registry_locked(bool locked) { registry_locked_ = locked; }

void RenderCore::update_contexts(SceneCamera& /*camera*/) {}
