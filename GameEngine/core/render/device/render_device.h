#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"
#include "core/render/device/adapter_enumerator.h"
#include "core/render/device/sampler_filters.h"
#include "core/render/device/video_settings.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_system.h"

// Where the device is on its way from nothing to a usable device, and back
// after a loss.
enum DeviceState : int32_t {
    kDeviceNone = 0,           // not created yet
    kDeviceFirstFailed = 1,    // the first creation failed; the safe record is next
    kDeviceLost = 2,           // lost: release everything and create again
    kDeviceRebuildFailed = 3,  // the rebuild failed; the safe record is next
    kDeviceReady = 4,
    kDeviceFailed = 5,  // no device can be made; nothing renders
};

// The owner of the graphics device: adapter choice, the three video records,
// device creation and recovery after a loss, and the frame's begin, clear and
// present, with the gamma ramp, texture filters, cursors and clip plane.
class RenderDevice : public EngineSingleton<RenderDevice> {
public:
    static constexpr int32_t kSafeMode = 0;
    static constexpr int32_t kUserMode = 1;
    static constexpr int32_t kSpareMode = 2;
    static constexpr int32_t kVideoModeCount = 3;
    static constexpr int32_t kFilterClassCount = 18;
    static constexpr int32_t kAddressModeCount = 4;

    // A device that is busy elsewhere (lost at creation) is asked again this
    // many times, this far apart, with the window's messages handled between.
    static constexpr int32_t kCreateAttempts = 100;
    static constexpr int32_t kCreateRetryMs = 50;
    // Tests shorten the wait between attempts.
    void set_create_retry_ms(int32_t ms) { create_retry_ms_ = ms; }

    // Creates the graphics system and reads the desktop's display mode.
    RenderDevice();
    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Start-up: the adapter and device type, then the resolution list.
    virtual bool initialize();
    // Creates the device from the current video record, falling back to the
    // safe record; false once the device has failed for good.
    bool initialize_video_device();
    // One step of the device's state machine; true when the device is ready after it.
    bool step_state();
    // Whether the frame can be drawn; a device that must be rebuilt is stepped
    // towards readiness instead (false).
    bool check_device();
    bool create_device();
    // The render core's GPU data, then the device.
    virtual void release_device();
    void drop_device();
    // The render core's GPU data and the textures again, between the save
    // core's reload events.
    virtual bool restore_render_resources();
    // Resets the existing device with the present parameters (a changed video
    // mode); a failure leaves the device to be rebuilt.
    virtual bool reset_device();

    virtual bool begin_frame();
    // Ends the scene and presents it.
    virtual bool end_frame();
    // Around the post-processing passes inside a frame.
    bool end_scene();
    bool begin_scene();
    // Viewports of the whole back buffer and of its letterboxed part, each
    // cleared when asked.
    bool clear_frame(bool clear);
    // Draws the frame again (an inactive window in windowed mode); the caller presents.
    virtual void repaint();
    // False when nobody can see the frames: the game runs without a display.
    // Tests draw every frame (the graphics environment's headless pacing is off).
    virtual bool frames_seen() const;
    // The user clip plane 0 (null for none): loaded into the device and
    // switched on or off in the render core's state cache. No device: nothing.
    void set_clip_plane(const float* plane);
    void update_postprocess_flag();

    // Builds the present parameters of the active video record from the
    // chosen device type's combinations; false when none matches.
    virtual bool fill_present_parameters();
    // Puts back the parameters of the mode the device runs on, after a mode
    // fill_present_parameters could not find; the active record follows.
    void keep_present_parameters(const platform::PresentParameters& kept);
    void log_present_parameters() const;
    void setup_texture_filters();
    bool backbuffer_within_mode() const;
    // Creation flags of the chosen vertex processing, logged.
    uint32_t vertex_processing_flags() const;

    // Lists the adapters of the graphics system once: the settings' quality
    // preset needs the first adapter's class before the adapter is chosen.
    bool enumerate_adapters();
    bool enumerate_adapters(platform::GfxSystem* system);
    bool select_adapter(platform::GfxSystem* system);
    void mark_low_memory();
    // The performance index of an adapter; notes a name that suggests a
    // low-memory chipset.
    int32_t classify_adapter_performance(const AdapterInfo& adapter);
    bool build_resolution_list();
    int32_t find_resolution(int32_t width, int32_t height) const;
    const DynamicArray<ResolutionEntry>& resolutions() const { return resolutions_; }

    // The mouse cursors of the folder "cursor". Cursor images are not loaded
    // here: the cursor chosen is recorded by name.
    void load_cursors();
    void set_cursor(const char* name);
    void show_cursor();
    int32_t cursor_count() const { return cursor_files_.count(); }
    const char* cursor_file(int32_t index) const { return cursor_files_[index].c_str(); }
    // The file of the cursor set last; empty when none matched.
    const char* active_cursor_file() const { return active_cursor_.c_str(); }

    // The caps of the chosen adapter's device type.
    const platform::DeviceCaps& device_caps() const;

    // The active video record: safe (0), user (1) or spare (2).
    VideoSettings& current_mode() { return video_modes_[current_mode_]; }
    const VideoSettings& current_mode() const { return video_modes_[current_mode_]; }
    int32_t current_mode_index() const { return current_mode_; }
    VideoSettings& video_mode(int32_t index) { return video_modes_[index]; }

    int32_t desktop_width() const { return desktop_width_; }
    int32_t desktop_height() const { return desktop_height_; }
    int32_t desktop_refresh_rate() const { return desktop_refresh_rate_; }
    void set_desktop_size(int32_t width, int32_t height);

    virtual bool has_device() const { return device_.get() != nullptr; }
    platform::GfxDevice* device() const { return device_.get(); }
    platform::GfxSystem* system() const { return system_.get(); }
    DeviceState state() const { return state_; }
    void set_state(DeviceState state) { state_ = state; }
    bool post_processing() const { return post_processing_; }

    const AdapterEnumerator& enumerator() const { return *enumerator_; }
    int32_t adapter_ordinal() const { return adapter_ordinal_; }
    platform::DeviceType device_type() const { return device_type_; }
    const platform::PresentParameters& present_parameters() const { return present_parameters_; }
    int32_t performance_index() const { return performance_index_; }
    // Whether the options may not offer the highest details; cleared by initialize.
    bool details_restricted() const { return reserved_ != 0; }
    bool low_end() const { return low_end_; }
    bool low_memory() const { return low_memory_; }
    bool name_suggests_low_memory() const { return name_suggests_low_memory_; }
    int32_t vertex_processing() const { return vertex_processing_; }

    const SamplerFilterClass& filter_class(int32_t index) const { return filter_classes_[index]; }
    SamplerFilterClass& filter_class(int32_t index) { return filter_classes_[index]; }
    uint32_t anisotropy() const { return anisotropy_; }
    uint32_t max_anisotropy() const { return max_anisotropy_; }
    uint32_t address_mode(int32_t selector) const { return address_modes_[selector]; }
    const uint32_t* address_modes() const { return address_modes_; }
    const platform::GammaRamp& gamma_ramp() const { return gamma_ramp_; }

    float back_buffer_width() const { return back_buffer_width_; }
    float back_buffer_height() const { return back_buffer_height_; }
    float screen_width() const { return screen_width_; }
    float screen_height() const { return screen_height_; }
    float physical_width_mm() const { return physical_width_mm_; }
    float physical_height_mm() const { return physical_height_mm_; }

    // What the sky sets for the frame's clears: the alpha weight and the fog colour.
    void set_clear_alpha(float alpha) { clear_alpha_ = alpha; }
    void set_fog_color(const Vector3& color) { fog_color_ = color; }

    // Whether the reflection pass's clip plane is on.
    bool clip_plane_set() const { return clip_plane_set_; }

    // Switched by the developer keys: the HDR effects, and a reset asked of
    // the device (kResetRequested).
    static constexpr int32_t kResetRequested = 2;
    bool hdr_effects = true;
    int32_t reset_request = 0;

private:
    void init_video_modes();
    void log_processors() const;
    void read_desktop_mode();
    // The chosen adapter's record of the chosen device type; null before the choice.
    const DeviceTypeInfo* chosen_device_type() const;
    // The safe record becomes the active one.
    void use_safe_mode();
    bool release_and_create();

    bool post_processing_ = false;
    DeviceState state_ = kDeviceNone;
    int32_t desktop_width_ = 0;
    int32_t desktop_height_ = 0;
    int32_t desktop_refresh_rate_ = 0;
    int32_t reserved_ = 0;
    VideoSettings video_modes_[kVideoModeCount];
    int32_t current_mode_ = kUserMode;

    std::unique_ptr<AdapterEnumerator> enumerator_;
    bool adapters_listed_ = false;
    int32_t adapter_ordinal_ = 0;
    platform::DeviceType device_type_ = platform::kDeviceTypeHal;
    platform::PresentParameters present_parameters_;
    int32_t performance_index_ = 0;
    bool low_end_ = false;
    bool low_memory_ = false;
    bool name_suggests_low_memory_ = false;
    platform::GfxRef<platform::GfxDevice> device_;
    int32_t vertex_processing_ = kVertexProcessingSoftware;
    DynamicArray<ResolutionEntry> resolutions_;
    SamplerFilterClass filter_classes_[kFilterClassCount];
    uint32_t anisotropy_ = 0;
    uint32_t max_anisotropy_ = 0;
    uint32_t address_modes_[kAddressModeCount] = {};
    platform::GammaRamp gamma_ramp_;
    float physical_width_mm_ = 0.0f;
    float physical_height_mm_ = 0.0f;
    float screen_width_ = 0.0f;
    float screen_height_ = 0.0f;
    float back_buffer_width_ = 0.0f;
    float back_buffer_height_ = 0.0f;
    Name128 cursor_name_;
    bool cursors_loaded_ = false;
    DynamicArray<Name128> cursor_files_;
    Name128 active_cursor_;

    float clear_alpha_ = 0.8f;
    Vector3 fog_color_{1.0f, 1.0f, 1.0f};
    bool clip_plane_set_ = false;
    int32_t create_retry_ms_ = kCreateRetryMs;
    // The critical failure is reported once, not at every frame's check.
    bool failure_reported_ = false;

    platform::GfxRef<platform::GfxSystem> system_;
};

// The 256-entry ramp of each channel for a gamma setting from -1 to 1 (0 is
// the identity).
void build_gamma_ramp(platform::GammaRamp& ramp, float gamma);

// The filter triple for a class at a quality (0 none, 2 linear, 3 anisotropic)
// within the masks of filter types the device allows (bit n allows type n).
void choose_sampler_filters(int32_t filter_class, int32_t quality, bool within_mode, uint32_t mip_mask,
                            uint32_t min_mask, uint32_t mag_mask, SamplerFilters& filters);

// The message text of a graphics result.
const char* get_d3d_error_text(uint32_t result);

// The installed render device's graphics device; null without either.
platform::GfxDevice* current_gfx_device();

// The "settings" key custom_cursor: non-zero hides the system cursor.
int32_t custom_cursor_setting();
void set_custom_cursor_setting(int32_t value);
