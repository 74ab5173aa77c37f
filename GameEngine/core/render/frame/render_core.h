#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"
#include "core/render/device/render_state_cache.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_light_state.h"
#include "core/render/frame/render_overlay.h"
#include "core/render/resources/dx_texture_manager.h"
#include "core/render/resources/gpu_buffer.h"
#include "core/render/resources/render_texture_set.h"
#include "core/render/resources/vertex_declaration_table.h"
#include "core/render/shadow/shadow_atlas_pass.h"
#include "core/render/shadow/shadow_frame.h"

class FontData;
class ImageBuffer;
class LightDataManager;
class ModelDataManager;
class ParticleDataManager;
class ProcHDR;
class ProcRenderTarget;
class ProcTopView;
class ShaderObject;
struct PassTapPlan;
class RenderObjectRegistry;
struct RenderEnvironment;
class SceneDataManager;
class ShaderSet;
class SpriteDataManager;
struct RenderView;

// The sampler stages a shader reads the variable's texture from; none when
// it has no such sampler.
TextureStageList shader_sampler_stages(const ShaderObject& shader, int32_t variable);

// The state of the developer's debug render modes.
struct RenderDebugState {
    static constexpr int32_t kItemSlots = 32;

    // Clears the mode word, the array and the counter and deletes the
    // overlay images it made.
    void reset();

    uint32_t mode = 0;
    // Images of the debug displays, in the overlay that holds them.
    RenderOverlay* items_owner = nullptr;
    OverlayItem* items[kItemSlots] = {};
    DynamicArray<int32_t> values;
    uint8_t color[4] = {255, 64, 96, 128};  // alpha, red, green, blue
    int32_t counter = 0;

    // What the developer keys switch; reset leaves them as they are.
    // The scene's render flags as last toggled (its own word without a scene).
    uint32_t scene_render_flags = 0;
    // One bit per render pass; all on.
    uint32_t pass_switches = 0xFFFFFFFFu;
    uint32_t flags = 0;
    // The object the debug displays follow (a repository handle); 0 for none.
    uint32_t debug_object = 0;
    // 0..7.
    int32_t view_index = 0;
    // The debug pause as the developer keys last set it.
    uint8_t pause = 0;
};

// The owner of everything drawn: its data, its passes and the overlay. It is
// also what the dynamic batch draws through.
class RenderCore : public EngineSingleton<RenderCore>, public BatchHost {
public:
    // Objects of the current scene get this flag when the render data is allocated.
    static constexpr uint32_t kObjectAllocatedFlag = 0x40000;
    static constexpr double kModelCacheTickSeconds = 5.0;
    static constexpr int32_t kFrameCounterWrap = 1000;

    static constexpr const char* kDepthOfFieldItem = "hdr_effect_depth_of_field";
    static constexpr const char* kBloomItem = "hdr_effect_bloom";

    RenderCore();
    virtual ~RenderCore();
    RenderCore(const RenderCore&) = delete;
    RenderCore& operator=(const RenderCore&) = delete;

    // ---- lifecycle ----
    virtual bool initialize();
    bool init_device_objects();
    // The shader set loaded again from the package the device's current
    // video mode names (with shadows or without), nothing of the old one
    // left current; false (logged) when the package cannot be loaded.
    bool reload_shaders();
    // The render objects; never fails.
    virtual bool allocate_render_objects();
    // The splash file (the "game" key splash) registered as a loose texture
    // and drawn in one progress frame; true at once when it cannot be registered.
    virtual bool show_splash();
    // Texture cache, data managers and video playback, once per frame.
    virtual void update();
    // Device objects out; callable again.
    virtual void deallocate();
    // The data of the loaded game: referenced textures marked for it, the
    // still frames' device data, sky, rain, models, sprites and particles;
    // false when a model, sprite or particle record could not be allocated.
    virtual bool allocate();
    // The texture manager's allocation of every referenced texture (all) or
    // of those marked for it, reporting progress at stage 14 when asked; the
    // loading screens of the texture set are allocated with them.
    virtual bool allocate_textures(bool all, bool with_progress);
    virtual void release();
    // Before a game or scene is loaded: the batch emptied, the repositories
    // and the texture manager no longer ready.
    virtual void reset_for_load();
    // The textures and records nothing references released; the state cache
    // lets go of streams and shaders and the pass state goes out again.
    virtual void release_unreferenced();
    void read_settings();
    // Every slot of the set released at once, in slot order; their names,
    // kinds and address selectors stay, so they can be allocated again.
    void release_texture_refs(RenderTextureSet& set);

    // The current view drawn into the screenshot target and read back into the
    // image for a save file. False when the target is missing, drawing into it
    // is refused, or it cannot be read.
    virtual bool export_screenshot(ImageBuffer& image, bool always_draw_overlay);
    // The view (and, when asked or without a camera, the still frames) drawn
    // into the target.
    bool render_screenshot(ProcRenderTarget& target, const RenderView& view, bool always_draw_overlay);
    // The current view drawn into the screenshot target (made when missing);
    // false when the target is missing or drawing into it is refused.
    bool render_export_target(bool always_draw_overlay);

    // ---- render targets (sized from the back buffer and the active preset) ----
    // The screenshot target when its reference holds none; false when it cannot be made.
    bool allocate_screenshot_target();
    // The back-buffer copy and the depth-of-field and bloom targets, as far as
    // the active preset uses them; the others are released.
    bool allocate_hdr_targets();
    bool allocate_reflection_target();
    // The shadow splits' atlas (in the first split slot; the others are
    // released); false when the preset has no shadows.
    bool allocate_shadow_targets();
    // The screenshot, HDR, reflection and shadow split targets, in that order,
    // each made where it is missing (a scene load releases them all).
    void allocate_render_targets();
    // The shadow atlas's size (the split size times the tiles across and
    // down), format, depth and clear colour, and the split samplers' border colour.
    void setup_shadow_split_target(ProcRenderTarget& target);
    // The split samplers' settings (stages 12-15) sent again.
    void apply_shadow_split_samplers();
    // The [shadow] split size the scene reads; 2048 x 2048 until set.
    void set_shadow_target_size(int32_t width, int32_t height) {
        shadow_target_width_ = width;
        shadow_target_height_ = height;
    }
    int32_t shadow_split_width() const { return shadow_target_width_; }
    int32_t shadow_split_height() const { return shadow_target_height_; }
    // This frame's dynamic shadows: the splits the scene's casters are drawn
    // into and what the receivers read of them.
    ShadowFrame& shadow_frame() { return shadow_frame_; }
    // The [game] screenshot size; 320 x 240 until set.
    void set_screenshot_size(int32_t width, int32_t height) {
        screenshot_width_ = width;
        screenshot_height_ = height;
    }
    int32_t screenshot_width() const { return screenshot_width_; }
    int32_t screenshot_height() const { return screenshot_height_; }

    // Clear colour of targets without their own.
    uint32_t target_clear_color = 0;
    // Attempts at a surface the device still draws into.
    int32_t still_drawing_retries = 16;

    // ---- the frame ----
    virtual bool render_frame();
    // A frame nobody sees (no display): the scene is prepared and its objects
    // placed as for a drawn frame, so what depends on them goes on, but
    // nothing is drawn or presented.
    virtual void prepare_unseen_frame();
    // A scene was loaded (or read back) and has had no pre-render pass since:
    // a picture taken before its first frame runs the pass first.
    void mark_scene_loaded() { scene_unprepared_ = true; }
    bool render_passes(const RenderView& view);
    // The 2D screens of the contexts active this frame (sprite screens), over
    // the scene's passes and under the overlay.
    void render_screens();
    // The overlay's still frames over the frame; the effects' item among them
    // becomes the back buffer's overlay, shown with the copy to the window.
    bool render_overlay();
    // One frame of the splash or loading screen: the overlay's still frames.
    virtual bool draw_progress_frame();

    // ---- post-processing and auxiliary passes ----
    bool render_hdr_effects();
    void remove_hdr_effects(bool bloom, bool depth_of_field);
    virtual bool clear_hdr_effects();
    // The reflection plane of the mirror target; false without one.
    bool set_current_mirror_plane(const float normal[3], const float point[3]);
    bool render_current_mirror();
    // A full-screen pass into the target: the frame's matrices, vertex shader 6
    // and the pixel shader of the slot with the plan's tap tables, the first
    // source (and the second and third, when given) bound, drawn between the
    // target's begin and end. False when drawing into the target is refused.
    bool render_target_pass(ProcRenderTarget& target, int32_t pixel_slot, const TextureRef& first,
                            const TextureRef* second, const PassTapPlan& plan,
                            const TextureRef* third = nullptr);
    // The full-screen quad that ends each post-processing pass, from the
    // still frames' buffer, after the pass has bound its target, textures,
    // shaders and constants.
    bool render_fullscreen_pass();
    void apply_camera_post_processing();
    // The scene pass for the camera kind; a kind that follows the mode takes
    // the kind of the view's camera (none: of the mode).
    void render_scene_for_camera_mode(int32_t kind, const RenderView* view, bool reflection);
    // The rain occluders of the target's ground area drawn from straight above
    // into it (the texture made on first use), the camera's matrices put back
    // after. False without a device or when drawing into the target is refused.
    bool render_top_view(ProcTopView& target);

    // The 3D table: whether the 3D passes run in the camera mode (0..12).
    static bool mode_draws_3d(int32_t mode);

    // ---- what the dynamic batch draws through ----
    RenderStateCache& state_cache() override { return state_cache_; }
    ShaderSet* shader_set() override { return shader_set_.get(); }
    PassState& pass_state() override;
    const ShaderGlobals& shader_globals() override;
    TextureBindContext texture_bind_context() override;
    void apply_shaders_and_commit(bool force) override;
    void clear_shaders() override;
    bool set_overlay_shader(int32_t slot, float parameter, const BatchTextureState& state) override;
    float screen_aspect() override;

    void set_post_processing(bool on) { post_processing_mode_ = on ? 1 : 0; }
    bool post_processing() const { return post_processing_mode_ != 0; }

    // The installed overlay; without one, a built-in overlay with no images.
    RenderOverlay& overlay() {
        RenderOverlay* installed = RenderOverlay::instance();
        return installed ? *installed : own_overlay_;
    }

    bool objects_allocated() const { return objects_allocated_; }
    int32_t frame_counter() const { return frame_counter_; }
    bool reflection_pass() const { return reflection_pass_; }
    void set_reflection_pass(bool on) { reflection_pass_ = on; }
    // The scene pass leaves the depth of field's blur factor in the alpha of
    // what it draws opaque (only while the effect runs this frame).
    bool blur_factor_pass() const { return blur_factor_pass_; }
    void set_blur_factor_pass(bool on) { blur_factor_pass_ = on; }
    // A frame drawn without the scene's effects (its rain).
    bool skip_scene_effects() const { return skip_scene_effects_; }
    void set_skip_scene_effects(bool skip) { skip_scene_effects_ = skip; }
    double last_model_cache_tick() const { return last_model_cache_tick_; }

    RenderDebugState& debug_state() { return debug_state_; }
    VertexDeclarationTable& declarations() { return declarations_; }
    RenderObjectRegistry& registry() { return *registry_; }
    LightDataManager& light_data() { return *light_data_; }
    RenderLightState& light_state() { return light_state_; }
    ModelDataManager& model_data() { return *model_data_; }
    SpriteDataManager& sprite_data() { return *sprite_data_; }
    ParticleDataManager& particle_data() { return *particle_data_; }
    SceneDataManager& scene_data() { return *scene_data_; }
    FontData& font_data() { return *font_data_; }
    DynamicBatch& dynamic_batch() { return dynamic_batch_; }
    RenderEnvironment& environment() { return *environment_; }
    DXTextureManager& texture_manager() { return texture_manager_; }
    RenderTextureSet& texture_set() { return texture_set_; }
    GpuBuffer& still_frame_buffer() { return still_frame_buffer_; }
    // The still frames' quad buffer; false when it cannot be made.
    bool allocate_still_frame_buffer();

private:
    // Texture binding's view of the state cache and the device.
    class SamplerStages;

    // The procedural target behind a slot of the texture set; null without one.
    ProcHDR* hdr_target(int32_t slot) const;
    void set_up_effect_item(const char* name, const char* texture, int32_t order, uint32_t blend_flag);
    // The texture of the depth of field's item when the overlay holds it
    // (with the bloom too, it shows both); null otherwise.
    const DXTextureHandler* effects_item_texture();
    // The periodic update of the model data in memory.
    void tick_model_cache();
    // tick_model_cache once each kModelCacheTickSeconds of real time.
    void tick_model_cache_when_due();
    void draw_scene_lists();
    void reset_current_shaders();

    bool objects_allocated_ = false;
    bool scene_unprepared_ = false;
    int32_t frame_counter_ = 0;
    int32_t post_processing_mode_ = 0;
    bool skip_scene_effects_ = false;
    bool reflection_pass_ = false;
    bool blur_factor_pass_ = false;
    RenderDebugState debug_state_;
    VertexDeclarationTable declarations_;
    std::unique_ptr<RenderObjectRegistry> registry_;
    RenderStateCache state_cache_;
    std::unique_ptr<ShaderSet> shader_set_;
    std::unique_ptr<LightDataManager> light_data_;
    RenderLightState light_state_;
    std::unique_ptr<ModelDataManager> model_data_;
    std::unique_ptr<SpriteDataManager> sprite_data_;
    std::unique_ptr<ParticleDataManager> particle_data_;
    std::unique_ptr<SceneDataManager> scene_data_;
    DXTextureManager texture_manager_;
    std::unique_ptr<FontData> font_data_;
    RenderTextureSet texture_set_;
    DynamicBatch dynamic_batch_;
    std::unique_ptr<RenderEnvironment> environment_;
    std::unique_ptr<SamplerStages> sampler_stages_;
    RenderOverlay own_overlay_;
    // The overlay's still-frame quad; its flag lives in the overlay's flag word.
    GpuBuffer still_frame_buffer_;
    double last_model_cache_tick_ = -1.0;
    int32_t shadow_target_width_ = 2048;
    int32_t shadow_target_height_ = 2048;
    ShadowFrame shadow_frame_;
    int32_t screenshot_width_ = 320;
    int32_t screenshot_height_ = 240;
};
