/*
 * Owns the render data and takes it through its life: set-up, allocation on the device, drawing,
 * giving up the device objects and final release. Drawing shares one state cache, which the pass
 * state, the shader set and the dynamic batch work through, so it is given the current device
 * before a frame starts. render_frame prepares the scene, updates the registry's contexts, then
 * draws the scene passes, the 2D screens and the still frames in that order. deallocate lowers
 * objects_allocated_, and the next frame then makes the render objects again; release goes further
 * and clears the repositories and the overlay's items too.
 */
#include "core/render/frame/render_core.h"

#include <string>

#include "core/foundation/debug_flags.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/pass_render_state.h"
#include "core/render/frame/render_core_host.h"
#include "core/render/frame/render_core_settings.h"
#include "core/render/frame/render_environment.h"
#include "core/render/frame/render_rain_hook.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/frame/render_sky_hook.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/render/resources/movie_player.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/resources/vertex_data.h"
#include "core/render/resources/vertex_format.h"
#include "core/render/shaders/shader_globals.h"
#include "core/render/shaders/shader_object.h"
#include "core/render/shaders/shader_set.h"
#include "core/render/shaders/shader_variables.h"

namespace {

// The still frames' quad: two triangles of the 24-byte vertex format.
constexpr int32_t kStillFrameVertexCount = 6;
// Six vertices of 24 bytes give a still-frame buffer of 144 bytes.
constexpr int32_t kStillFrameVertexStride = 24;
constexpr uint8_t kDynamicBuffer = 2;

// The overlay shaders' parameter and the filter class of their textures.
constexpr int32_t kOverlayParameter = kVarColorMain;
constexpr int32_t kOverlayFilterClass = 16;

// Without a time system the time stands at 0.0. tick_model_cache_when_due then ticks once, from
// its start value of -1.0, and not again.
double real_time() {
    TimeSystem* clocks = TimeSystem::instance();
    return clocks ? clocks->real_clock.time : 0.0;
}

}  // namespace

// The sampler stages a shader reads the variable's texture from; none when
// it has no such sampler.
TextureStageList shader_sampler_stages(const ShaderObject& shader, int32_t variable) {
    TextureStageList list;
    const VertexData* sampler = shader.constant(variable);
    if (!sampler) return list;
    // Bounded by both limits, so neither the sampler's register slots nor the list is overrun.
    // Stages past the smaller limit keep the value the list was constructed with.
    for (int32_t slot = 0; slot < VertexData::kRegisterSlots && slot < TextureStageList::kMaxStages; ++slot)
        list.stages[slot] = sampler->register_index(slot);
    return list;
}

// Samplers go through the cache; textures straight to the device, as the
// pass state binds them.
class RenderCore::SamplerStages : public SamplerStageCache {
public:
    explicit SamplerStages(RenderStateCache& cache) : cache_(cache) {}

    void set_stage_texture(int32_t stage, platform::BaseTexture* texture) override {
        // The device is asked of the cache at each call instead of being stored, so a device set
        // later is picked up. Without one the texture is simply not bound.
        if (platform::GfxDevice* device = cache_.device())
            device->set_texture(static_cast<uint32_t>(stage), texture);
    }
    void set_sampler_state(int32_t stage, platform::SamplerStateType state, uint32_t value) override {
        cache_.set_sampler_state(stage, state, value);
    }

private:
    // Refers to the owner's state_cache_, which is declared before sampler_stages_ and is
    // therefore destroyed after it.
    RenderStateCache& cache_;
};

// Images are deleted through items_owner, so it must be the overlay that holds them; without an
// owner the slots are only emptied. Each slot is nulled, which makes a second reset harmless.
void RenderDebugState::reset() {
    mode = 0;
    values.free();
    counter = 0;
    for (OverlayItem*& item : items) {
        if (item && items_owner) items_owner->delete_item(item);
        item = nullptr;
    }
}

// Members are built in the order the class declares them, not in the order of this list. registry_
// is declared before the repositories that take a reference to it, and state_cache_ before
// sampler_stages_; moving those declarations would hand out references to objects not yet built.
RenderCore::RenderCore()
    : registry_(std::make_unique<RenderObjectRegistry>()),
      shader_set_(std::make_unique<ShaderSet>()),
      light_data_(std::make_unique<LightDataManager>()),
      model_data_(std::make_unique<ModelDataManager>(*registry_)),
      sprite_data_(std::make_unique<SpriteDataManager>(*registry_)),
      particle_data_(std::make_unique<ParticleDataManager>(*registry_)),
      scene_data_(std::make_unique<SceneDataManager>(*registry_)),
      font_data_(std::make_unique<FontData>()),
      environment_(std::make_unique<RenderEnvironment>()),
      sampler_stages_(std::make_unique<SamplerStages>(state_cache_)) {
    // A manager that is already installed stays in place. The destructor makes the matching check,
    // so it only uninstalls its own.
    if (!DXTextureManager::instance()) DXTextureManager::set_instance(&texture_manager_);
    state_cache_.set_declarations(&declarations_);
    shader_set_->set_state_cache(&state_cache_);
    dynamic_batch_.set_host(this);
    // This is own_overlay_ as long as no overlay is installed.
    debug_state_.items_owner = &overlay();
}

RenderCore::~RenderCore() {
    // Done in the body because debug_state_ is declared before own_overlay_: by the time its own
    // turn to be destroyed comes, the built-in overlay that may hold its images is already gone.
    debug_state_.reset();
    // The targets sized at render-object allocation go back before the manager goes.
    release_texture_refs(texture_set_);
    if (DXTextureManager::instance() == &texture_manager_) DXTextureManager::set_instance(nullptr);
}

// ---- lifecycle ----

bool RenderCore::initialize() {
    texture_manager_.create_procedural_textures();
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->initialize_video_device()) return log_error("Can't initialize video device");
    // Needs the video device from the step above, because the state cache takes its device pointer
    // here.
    init_device_objects();
    particle_data_->initialize();
    // The dome logs its own failure; the frame goes on without it, and without rain.
    RenderSkyHook* sky = RenderSkyHook::instance();
    RenderRainHook* rain = RenderRainHook::instance();
    // A missing sky hook does not hold the rain back; only a sky that fails to initialize does.
    if ((!sky || sky->initialize()) && rain) rain->initialize();
    read_settings();
    return true;
}

bool RenderCore::init_device_objects() {
    state_cache_.init();
    state_cache_.set_device(current_gfx_device());
    state_cache_.reset(false);
    // An overlay may have been installed since the constructor ran, so the owner is looked up
    // again before the reset below uses it.
    debug_state_.items_owner = &overlay();
    overlay().clear_hovered_item();
    overlay().load_console();
    debug_state_.reset();
    shader_set_->load();
    return true;
}

bool RenderCore::reload_shaders() {
    shader_set_->unload();
    state_cache_.reset(false);
    return shader_set_->load();
}

// render_frame and prepare_unseen_frame call this when objects_allocated_ is off, which is the
// case at the start and after deallocate. The flag records that allocation has run, not that each
// target could be made.
bool RenderCore::allocate_render_objects() {
    platform::GfxDevice* device = current_gfx_device();
    state_cache_.set_device(device);
    declarations_.create_declarations(device);
    overlay().allocate();
    state_cache_.reset(false);
    allocate_render_targets();
    objects_allocated_ = true;
    return true;
}

// The results are dropped on purpose of the order: a target that cannot be made does not keep the
// ones after it from being tried.
void RenderCore::allocate_render_targets() {
    allocate_screenshot_target();
    allocate_hdr_targets();
    allocate_reflection_target();
    allocate_shadow_targets();
}

bool RenderCore::allocate_still_frame_buffer() {
    platform::GfxDevice* device = current_gfx_device();
    if (!device) return false;
    return still_frame_buffer_.allocate_vertex_buffer(
        kStillFrameVertexCount, *device, kStillFrameVertexStride, kTempVertexFormat, kDynamicBuffer);
}

bool RenderCore::allocate() {
    allocate_textures(false, false);
    overlay().allocate_textures();
    overlay().flags |= RenderOverlay::kStillFrameDeviceData;
    // A cached dome makes its buffers at its first draw.
    RenderSkyHook* sky = RenderSkyHook::instance();
    // Evaluation stops at the first true term, so buffers are allocated only for a sky that is
    // present and not cached. Only a failed allocation leaves sky_ready false, and then the rain
    // maps are skipped.
    const bool sky_ready = !sky || sky->buffers_cached() || sky->allocate_buffers();
    if (RenderRainHook* rain = RenderRainHook::instance(); rain && sky_ready) rain->allocate_rain_maps();
    // Every repository is tried, whatever the ones before it gave.
    bool allocated = model_data_->allocate_all();
    // The call stands on the left of && so that it runs even when allocated is already false; the
    // other way round, a failed model would skip the sprites and particles.
    allocated = sprite_data_->allocate_all() && allocated;
    allocated = particle_data_->allocate_all() && allocated;
    if (RenderCoreHost* host = RenderCoreHost::instance()) host->mark_scene_objects(kObjectAllocatedFlag);
    return allocated;
}

bool RenderCore::allocate_textures(bool all, bool with_progress) {
    const bool allocated = texture_manager_.allocate_all(all, with_progress);
    // The loading screens attach after the bulk load, so they load at once.
    for (int32_t slot : {RenderTextureSet::kStartupLoading, RenderTextureSet::kLoading}) {
        TextureRef& screen = texture_set_[slot];
        // A slot that already has a handler keeps it. A loading screen that fails to attach does
        // not change the result, which is the texture manager's alone.
        if (!screen.handler) screen.allocate_default(0);
    }
    return allocated;
}

// The shader set, the repositories, the sky and the rain give up their device objects before the
// texture manager does.
void RenderCore::deallocate() {
    if (debug_flag(kDebugResourceLog)) log_system("Deallocate render core data");
    shader_set_->release_device_objects();
    model_data_->deallocate_all();
    sprite_data_->deallocate_all();
    particle_data_->deallocate_all();
    declarations_.release_declarations();
    if (RenderSkyHook* sky = RenderSkyHook::instance()) sky->release_buffers();
    dynamic_batch_.release();
    if (RenderRainHook* rain = RenderRainHook::instance()) rain->release_rain_maps();
    overlay().deallocate();
    still_frame_buffer_.release();
    // show_splash tests the buffer flag to decide whether the overlay must be allocated, so the
    // flag has to go down together with the buffer.
    overlay().flags &= ~(RenderOverlay::kStillFrameBufferAllocated | RenderOverlay::kStillFrameDeviceData);
    texture_manager_.deallocate_all();
    objects_allocated_ = false;
}

// Device objects go first, while the records that hold them still exist; only then are the
// repositories cleared.
void RenderCore::release() {
    deallocate();
    overlay().release_console_frames();
    overlay().clear_items();
    overlay().release_still_frame_physics();
    debug_state_.reset();
    shader_set_->unload();
    light_data_->clear();
    scene_data_->clear();
    model_data_->clear();
    sprite_data_->clear();
    particle_data_->release();
    // The references must be let go while the texture manager can still take them back, so this
    // comes before its destroy.
    release_texture_refs(texture_set_);
    if (RenderSkyHook* sky = RenderSkyHook::instance()) sky->release();
    if (RenderRainHook* rain = RenderRainHook::instance()) rain->release();
    texture_manager_.destroy();
    font_data_->clear();
    // Comes after the repositories are cleared, since they were built on this registry.
    registry_->free_lists();
}

void RenderCore::reset_for_load() {
    dynamic_batch_.reset_counters();
    model_data_->clear_ready();
    sprite_data_->clear_ready();
    particle_data_->clear_ready();
    scene_data_->clear_ready();
    texture_manager_.set_allocated(false);
}

void RenderCore::release_unreferenced() {
    texture_manager_.purge_unreferenced();
    model_data_->release_unreferenced();
    sprite_data_->release_unreferenced();
    particle_data_->release_unreferenced();
    scene_data_->release_unreferenced();
    // The cache may still name buffers and shaders of records released above, so those entries are
    // dropped before the pass state is applied afresh.
    state_cache_.clear_streams();
    state_cache_.set_vertex_shader(nullptr);
    state_cache_.set_pixel_shader(nullptr);
    PassState& pass = shader_set_->pass_state();
    pass.reset_applied();
    pass.apply(state_cache_, shader_set_.get());
}

void RenderCore::read_settings() {
    read_render_core_settings();
}

void RenderCore::release_texture_refs(RenderTextureSet& set) {
    for (int32_t slot = 0; slot < RenderTextureSet::kSlotCount; ++slot) set[slot].release(true);
}

void RenderCore::update() {
    texture_manager_.update_cache();
    if (MoviePlayer* movies = MoviePlayer::instance()) {
        TimeSystem* clocks = TimeSystem::instance();
        // Movies advance by the game clock, not by the real clock the model cache tick uses.
        // Without clocks the step is 0.0.
        movies->update(clocks ? clocks->game_clock.delta : 0.0);
    }
    model_data_->age_cache();
    sprite_data_->age_cache();
    particle_data_->age_cache();
    scene_data_->age_cache();
}

// ---- the frame ----

bool RenderCore::mode_draws_3d(int32_t mode) {
    // There is no range check: any value other than the still-frame mode counts as 3D.
    return mode != kCameraModeStillframe;
}

void RenderCore::tick_model_cache() {
    model_data_->update_loaded();
}

void RenderCore::tick_model_cache_when_due() {
    const double now = real_time();
    const double since = now - last_model_cache_tick_;
    // Ticks on the first call (last is -1.0), when the clock has gone back, and after more than
    // five seconds. With last at 100.0, a time of 105.0 does not tick and 105.1 does. A clock
    // restarted at 3.0 gives -97.0 and ticks at once; without that test the next tick would wait
    // until the clock had passed 105 again.
    if (last_model_cache_tick_ < 0.0 || since < 0.0 || since > kModelCacheTickSeconds) {
        last_model_cache_tick_ = now;
        tick_model_cache();
    }
}

// Follows the first half of render_frame but draws no mirror and no shadow splits, and holds the
// registry lock only for the context update.
void RenderCore::prepare_unseen_frame() {
    tick_model_cache_when_due();
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->check_device()) return;
    if (!objects_allocated_) allocate_render_objects();
    const RenderView before = current_render_view();
    // Without a camera, or in the still-frame mode, the scene is not prepared and
    // scene_unprepared_ keeps its value.
    if (!before.has_camera || !mode_draws_3d(before.camera_mode)) return;
    if (RenderCoreHost* host = RenderCoreHost::instance()) host->prepare_scene_render(CurrentTime());
    scene_unprepared_ = false;
    // Read again because preparing the scene may have moved the camera, and the contexts must be
    // updated with the final pose.
    const RenderView view = current_render_view();
    registry_->lock();
    registry_->update_contexts(&view.pose);
    registry_->unlock();
}

// Returns false when the device is not usable or the frame cannot begin. On true the frame has
// been begun but not ended here, unlike in draw_progress_frame, which does both.
bool RenderCore::render_frame() {
    tick_model_cache_when_due();

    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->check_device()) return false;
    if (!objects_allocated_) allocate_render_objects();
    // Set on every frame, because allocate_render_objects, which also sets it, is skipped once the
    // objects exist.
    state_cache_.set_device(device->device());

    RenderCoreHost* host = RenderCoreHost::instance();
    RenderView view = current_render_view();
    const bool contexts_updated = view.has_camera && mode_draws_3d(view.camera_mode);
    if (contexts_updated) {
        const CurrentTime time;
        if (host) host->prepare_scene_render(time);
        scene_unprepared_ = false;
        // The scene's pre-render pass may have moved the camera.
        view = current_render_view();
        // The mirror and the shadow splits are drawn ahead of begin_frame, so their pictures are
        // ready when the scene passes read them.
        render_current_mirror();
        registry_->lock();
        if (host) host->render_shadow_splits(view);
        registry_->update_contexts(&view.pose);
    }

    // A frame that cannot begin leaves nothing locked, so render contexts can
    // be created and released until the next frame tries again.
    if (!device->begin_frame()) {
        registry_->unlock();
        return false;
    }
    if (view.has_camera) render_passes(view);
    // Only the contexts updated this frame know whether they are active.
    if (contexts_updated) render_screens();
    render_overlay();

    registry_->unlock();
    // The counter runs from 0 to 999: after 999 it reaches 1000 and goes back to 0.
    if (++frame_counter_ >= kFrameCounterWrap) frame_counter_ = 0;
    return true;
}

// Draws the scene and then runs the effects over it. False means only that the device's scene
// could not be ended or begun again around the effects.
bool RenderCore::render_passes(const RenderView& view) {
    const int32_t mode = view.camera_mode;
    const bool post_effects = post_effects_allow_mode(mode);
    RenderDevice* device = RenderDevice::instance();
    const int32_t kind =
        view.camera_kind == CAMERA_KIND_FOLLOW_MODE ? camera_kind_of_mode(mode) : view.camera_kind;
    // A 2D screen is its own picture: no effect of the 3D frame lies over it.
    const bool effects = post_effects && kind != CAMERA_KIND_SCREEN && post_processing_mode_ != 0 && device;
    // This gates the scene lists as well as the effects. In a mode that is not allowed, nothing of
    // the scene is drawn here and only the effects' leftovers are cleared.
    if (post_effects) {
        reset_current_shaders();
        const bool saved = reflection_pass_;
        // The main view must not be drawn as a reflection, so the flag is lowered for the pass and
        // the caller's value put back afterwards.
        reflection_pass_ = false;
        if (kind == CAMERA_KIND_SCREEN) {
            sync_with_sound_thread();
        } else {
            // The depth of field's blur factor comes with the colours, in alpha.
            blur_factor_pass_ = effects && device->current_mode().pp_depth == VideoSettings::kYes;
            // With alpha writes off by default, a draw reaches the alpha channel only if it turns
            // them on itself, which keeps other draws from overwriting the blur factor.
            if (blur_factor_pass_) state_cache_.set_render_state(kStateColorWriteEnable, kColorWriteRgb);
            draw_scene_lists();
            blur_factor_pass_ = false;
        }
        reflection_pass_ = saved;
        // Geometry still waiting in the batch has to be in the picture before the effects read it.
        dynamic_batch_.flush();
    }

    if (!effects) {
        clear_hdr_effects();
    } else {
        // A reference into the device's own settings: switching bloom and depth of field off after
        // a failure lasts beyond this frame.
        VideoSettings& video = device->current_mode();
        // The effects run between the end of one device scene and the start of the next, and the
        // overlay is later drawn into the reopened one.
        if (!device->end_scene()) return false;
        if (!render_hdr_effects()) {
            video.pp_bloom = VideoSettings::kNo;
            video.pp_depth = VideoSettings::kNo;
            log_system_error("Failed Post-processing effects disabled");
        }
        if (!device->begin_scene()) return false;
    }
    dynamic_batch_.flush();
    return true;
}

void RenderCore::draw_scene_lists() {
    registry_->draw_lists(1, false);
    registry_->draw_lists(0, false);
}

void RenderCore::reset_current_shaders() {
    shader_set_->reset_current();
}

void RenderCore::render_screens() {
    registry_->draw_screens();
    dynamic_batch_.request_flush();
}

bool RenderCore::render_overlay() {
    RenderOverlay& owner = overlay();
    dynamic_batch_.set_back_buffer_overlay_texture(effects_item_texture());
    if (owner.still_frames_shown()) owner.render_still_frames(1);
    // Separates the two groups of still frames, so that group 0 is drawn after group 1 and lies
    // over it.
    dynamic_batch_.request_flush();
    if (owner.still_frames_shown()) owner.render_still_frames(0);
    // Taken back at once, so that batches drawn later do not carry the effects' texture.
    dynamic_batch_.set_back_buffer_overlay_texture(nullptr);
    return true;
}

bool RenderCore::show_splash() {
    std::string splash = "splash_screen.dds";
    read_setting("game", "splash", splash);
    // A game without a splash file starts without a splash.
    if (!texture_manager_.register_external_texture(splash.c_str())) return true;
    RenderOverlay& owner = overlay();
    // The splash can come before any render objects exist, so the overlay is allocated here unless
    // its buffer flag shows that this was done.
    if (!(owner.flags & RenderOverlay::kStillFrameBufferAllocated) && !owner.allocate()) return false;
    OverlayItem* item = owner.create_item("splash");
    if (!item) return false;
    // The splash is drawn before anything else is allocated, so its texture
    // is loaded here and unloaded with the item.
    owner.set_item_texture(*item, "splash_screen");
    TextureRef* texture = owner.item_texture(*item);
    // A handler is attached only if the item has none, and the texture is loaded only if the
    // handler does not hold one yet.
    if (texture && (texture->handler || texture->allocate_default(0)) && !texture->handler->texture())
        texture->handler->allocate();
    // A copy: the changes below take effect only when set_item_fields writes them back.
    OverlayItemFields fields = owner.item_fields(*item);
    fields.image_flags &= ~(BatchTextureState::kBit2 | BatchTextureState::kBit3);
    fields.x = 0.0f;
    fields.y = 0.0f;
    fields.width = 1024.0f;
    fields.height = 768.0f;
    owner.set_item_fields(*item, fields);
    // allocate_render_objects normally makes these, but it may not have run yet and the progress
    // frame draws with them.
    declarations_.create_declarations(current_gfx_device());
    // The result is kept instead of returned, so that the splash is cleaned up whether or not the
    // frame was drawn.
    const bool drawn = draw_progress_frame();
    // Nothing else holds the splash: its texture is unloaded at once.
    if (texture) texture->release(true);
    owner.delete_item(item);
    return drawn;
}

// A complete frame of its own, from begin to end, with only group 0 of the still frames and
// nothing of the scene. False when there is no device or the frame cannot begin or end.
bool RenderCore::draw_progress_frame() {
    RenderDevice* device = RenderDevice::instance();
    if (!device || !device->begin_frame()) return false;
    if (overlay().still_frames_shown()) overlay().render_still_frames(0);
    return device->end_frame();
}

// ---- what the dynamic batch draws through ----

PassState& RenderCore::pass_state() {
    return shader_set_->pass_state();
}

const ShaderGlobals& RenderCore::shader_globals() {
    return shader_set_->globals();
}

// Without a device only the cache is filled in and the other fields keep their defaults.
TextureBindContext RenderCore::texture_bind_context() {
    TextureBindContext context;
    context.cache = sampler_stages_.get();
    if (RenderDevice* device = RenderDevice::instance()) {
        context.address_modes = device->address_modes();
        context.address_mode_count = RenderDevice::kAddressModeCount;
        // Points at the first of the device's filter classes, which are read as an array of
        // kFilterClassCount. Nothing is copied, so the context must not outlive the device.
        context.filters = &device->filter_class(0);
        context.filter_count = RenderDevice::kFilterClassCount;
        context.anisotropy = device->anisotropy();
        context.max_anisotropy = device->max_anisotropy();
    }
    return context;
}

// With both shaders current they are applied; with a pixel shader alone only when force is set;
// without a pixel shader not at all, even when forced. The state cache is committed in each case.
void RenderCore::apply_shaders_and_commit(bool force) {
    // The pass state first: its fog constants go into the shaders' bindings
    // that are committed next.
    shader_set_->pass_state().apply(state_cache_, shader_set_.get());
    // A pixel shader alone is only committed when asked: the overlay shaders
    // run without a vertex shader.
    if (shader_set_->current_pixel() && (shader_set_->current_vertex() || force))
        shader_set_->apply_current();
    state_cache_.commit();
}

// Cleared on both sides: in the shader set, which records what is current, and in the state cache,
// which holds what goes to the device.
void RenderCore::clear_shaders() {
    shader_set_->clear_current();
    state_cache_.set_vertex_shader(nullptr);
    state_cache_.set_pixel_shader(nullptr);
}

// Sets a pixel shader only, so without a current vertex shader it takes a forced
// apply_shaders_and_commit to send it. A slot without a shader returns false before anything is
// bound.
bool RenderCore::set_overlay_shader(int32_t slot, float parameter, const BatchTextureState& state) {
    ShaderObject* shader = shader_set_->set_pixel_shader(slot);
    if (!shader) return false;
    // The parameter goes into x with the rest zero; a shader that does not declare it is used
    // without it.
    if (VertexData* constant = shader->constant(kOverlayParameter))
        constant->set_xyzw(parameter, 0.0f, 0.0f, 0.0f);
    const TextureBindContext context = texture_bind_context();
    // The stages come from the shader's own registers, so each texture lands where that shader
    // samples it.
    if (state.first)
        state.first->bind_stages(shader_sampler_stages(*shader, kVarDiffuseMap), kOverlayFilterClass, true,
                                 context);
    // The second texture is optional and bound only when it has a handler at the moment; the first
    // is bound whenever it is given.
    if (state.second && state.second->current_handler()) {
        state.second->bind_stages(shader_sampler_stages(*shader, kVarLightMap), kOverlayFilterClass, true,
                                  context);
    }
    return true;
}

float RenderCore::screen_aspect() {
    RenderDevice* device = RenderDevice::instance();
    if (!device) return 1024.0f / 768.0f;
    const VideoSettings& mode = device->current_mode();
    // The casts come before the division: 1920 by 1080 gives about 1.78, where whole numbers would
    // give 1. A height of zero gives 1.0 instead of a division by zero.
    return mode.height > 0 ? static_cast<float>(mode.width) / static_cast<float>(mode.height) : 1.0f;
}
