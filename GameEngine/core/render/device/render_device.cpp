/*
 * Chooses a display adapter, turns the current video settings into Direct3D present parameters,
 * and creates, watches and rebuilds the device. initialize() comes first: it lists the adapters
 * and picks the ordinal and device type that the later steps look up. initialize_video_device()
 * then drives the state machine in step_state(), which falls back to the safe mode when the user's
 * settings give no device. A frame runs from begin_frame() to end_frame(), and both go through
 * check_device(), which also moves recovery forward one step per call. The present parameters and
 * back-buffer size set in fill_present_parameters() are shared by creation, reset, clearing and
 * presenting.
 */
#include "core/render/device/render_device.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/game_paths.h"
#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/render/device/render_device_hooks.h"
#include "core/render/frame/fixed_aspect_viewport.h"
#include "core/render/frame/render_core.h"
#include "core/script/script_system.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/system/clock.h"
#include "platform/system/file.h"
#include "platform/system/paths.h"
#include "platform/window/cursor.h"
#include "platform/window/video.h"
#include "platform/window/window.h"

namespace {

// The game draws its own cursor unless the user settings say otherwise.
int32_t& custom_cursor() {
    // A function-local static is built on the first call, so code running during static
    // initialisation can read the setting whatever order the files are initialised in.
    static ListedRecord<int32_t> setting(1);
    return setting.get();
}

// Bit n of a mask allows filter type n.
constexpr uint32_t filter_bit(uint32_t type) {
    // Valid for types below 32; a larger shift of a 32-bit value is undefined.
    return 1u << type;
}

// The highest type not above min(quality, limit) that the mask allows.
uint32_t pick_filter(int32_t quality, uint32_t limit, uint32_t mask) {
    // Negative values must leave here, because the cast below would turn them into huge unsigned
    // numbers and so into the full limit.
    if (quality <= 0) return platform::kTexfNone;
    // With Direct3D's numbering (none 0, point 1, linear 2, anisotropic 3), quality 3, limit 3 and
    // a mask of binary 0111 start at 3, find bit 3 clear and settle on 2, linear. The walk stops
    // at 0 even if the mask is empty.
    uint32_t type = std::min(static_cast<uint32_t>(quality), limit);
    while (type > 0 && !(mask & filter_bit(type))) --type;
    return type;
}

bool same_resolution(const ResolutionEntry& a, const ResolutionEntry& b) {
    return a.width == b.width && a.height == b.height && a.adapter == b.adapter && a.label == b.label;
}

// The first entry is not smaller than the second in any of the three fields.
bool resolution_not_smaller(const ResolutionEntry& a, const ResolutionEntry& b) {
    // This is only a partial order: of 1280x720 and 1024x768, neither is "not smaller" than the
    // other, since one wins on width and the other on height.
    return a.adapter >= b.adapter && a.width >= b.width && a.height >= b.height;
}

// Indexed by the vsync setting once it is clamped. The order matters, because
// fill_present_parameters() steps down through lower indices until it meets an interval the device
// offers.
const uint32_t kVSyncIntervals[] = {platform::kPresentIntervalImmediate, platform::kPresentIntervalDefault,
                                    platform::kPresentIntervalOne,       platform::kPresentIntervalTwo,
                                    platform::kPresentIntervalThree,     platform::kPresentIntervalFour};

template <class T>
bool array_contains(const DynamicArray<T>& array, T value) {
    for (const T& item : array) {
        if (item == value) return true;
    }
    return false;
}

}  // namespace

platform::GfxDevice* current_gfx_device() {
    RenderDevice* render_device = RenderDevice::instance();
    // Null both before the render device object exists and while it holds no device, so callers
    // need a single test.
    return render_device ? render_device->device() : nullptr;
}

int32_t custom_cursor_setting() {
    return custom_cursor();
}

void set_custom_cursor_setting(int32_t value) {
    custom_cursor() = value;
}

// The order of the body counts: the desktop mode is read through the system, and the safe mode
// then copies the desktop size.
RenderDevice::RenderDevice() : enumerator_(std::make_unique<AdapterEnumerator>()) {
    system_ = platform::create_gfx_system(platform::kSdkVersion);
    log_processors();
    read_desktop_mode();
    init_video_modes();
    // Tested after the modes are set up, so the settings table is filled even when there is no
    // graphics system to create a device with.
    if (!system_) {
        log_error("DirectX9 not present on this PC");
        state_ = kDeviceFailed;
        return;
    }
    state_ = kDeviceNone;
}

RenderDevice::~RenderDevice() {
    // The device is let go before the system that created it.
    device_.reset();
    system_.reset();
}

void RenderDevice::log_processors() const {
    // The standard library may return 0 here when it can't tell the number of processors.
    const int32_t count = static_cast<int32_t>(std::thread::hardware_concurrency());
#if defined(__x86_64__)
    log_message("Detected %i AMD64 CPU(s)", count);
#elif defined(__i386__)
    log_message("Detected %i Intel CPU(s)", count);
#elif defined(__ia64__)
    log_message("Detected %i IA64 CPU(s)", count);
#elif defined(__alpha__)
    log_message("Detected %i Alpha CPU(s)", count);
#else
    log_message("%i Processor(s) architecture unknown", count);
#endif
}

// The primary display is the graphics system's first adapter: its desktop
// mode is the one the device's display modes are listed against.
void RenderDevice::read_desktop_mode() {
    platform::DisplayMode mode;
    // The tests run left to right, so the mode is asked for only when a system and at least one
    // adapter exist. On failure the desktop fields keep their earlier values and construction
    // carries on.
    if (!system_ || system_->get_adapter_count() == 0 ||
        platform::failed(system_->get_adapter_display_mode(0, mode))) {
        log_system_error("Can't get current desktop settings");
        return;
    }
    desktop_width_ = static_cast<int32_t>(mode.width);
    desktop_height_ = static_cast<int32_t>(mode.height);
    desktop_refresh_rate_ = static_cast<int32_t>(mode.refresh_rate);
    log_system("Detected desktop frequency %iHz", desktop_refresh_rate_);
}

void RenderDevice::init_video_modes() {
    // Every slot goes back to its defaults first; only the safe slot is then given values of its
    // own.
    for (VideoSettings& mode : video_modes_) mode = VideoSettings();
    VideoSettings& safe = video_modes_[kSafeMode];
    // Full screen at the desktop's own size is a mode the monitor is already showing, which makes
    // it a good last resort for step_state().
    safe.width = desktop_width_;
    safe.height = desktop_height_;
    safe.window_mode = false;
    safe.bits = VideoSettings::kBits32;
    safe.aa = 0;
    safe.vsync = VideoSettings::kVSyncDefault;
    safe.texture = VideoSettings::kTextureMin;
    safe.details = VideoSettings::kDetailsHigh;
}

void RenderDevice::set_desktop_size(int32_t width, int32_t height) {
    // The new size reaches screen_width_ and screen_height_ at the next fill_present_parameters();
    // the safe mode keeps the size it copied at construction.
    desktop_width_ = width;
    desktop_height_ = height;
}

// ---- start-up ----

bool RenderDevice::initialize() {
    // Must run before the resolution list is built, since that list takes only combinations of the
    // device type chosen here.
    if (!select_adapter(system_.get())) return false;
    if (!build_resolution_list()) return log_error("Can't find valid resolutions for this render device");
    reserved_ = 0;
    return true;
}

bool RenderDevice::enumerate_adapters(platform::GfxSystem* system) {
    // Cleared before the attempt, so a failed enumeration is not taken for a finished one by the
    // overload without arguments.
    adapters_listed_ = false;
    enumerator_->set_system(system);
    enumerator_->set_min_depth_bits(16);
    enumerator_->set_uses_depth_buffer(true);
    if (!enumerator_->enumerate()) return log_system_error("Can't enumerate video adapter modes");
    adapters_listed_ = true;
    return true;
}

bool RenderDevice::enumerate_adapters() {
    // Enumerates at most once while the list stays valid; a failed attempt is tried again on the
    // next call.
    return adapters_listed_ || enumerate_adapters(system_.get());
}

bool RenderDevice::select_adapter(platform::GfxSystem* system) {
    log_system("Find video adapter...");
    // The settings' preset may have listed this device's own system already.
    const bool listed = adapters_listed_ && system == system_.get();
    if (!listed && !enumerate_adapters(system)) return false;

    const AdapterInfo* adapter = enumerator_->find_adapter(current_mode().adapter);
    // With no adapters at all the pointer stays null, both device searches below are skipped and
    // the function ends in failure.
    if (!adapter && enumerator_->adapter_count() > 0) {
        // Settings brought from another machine may name an adapter this one lacks.
        adapter = &enumerator_->adapter(0);
        log_warning("Video adapter [%i] not found: the first adapter [%i] is used", current_mode().adapter,
                    adapter->adapter_ordinal);
        // Written back so that the settings name the adapter really in use.
        current_mode().adapter = adapter->adapter_ordinal;
    }
    if (adapter) {
        for (const DeviceTypeInfo& type : adapter->device_types) {
            // The reference rasteriser is passed over, as it exists for checking results and not
            // for speed. An empty combination list means the type has no usable mode. With the
            // order HAL, REF, SW, a capable HAL device therefore wins over a software one.
            if (type.device_type == platform::kDeviceTypeRef || type.combos.empty()) continue;
            const uint32_t vs = platform::shader_version_major(type.caps.vertex_shader_version);
            const uint32_t ps = platform::shader_version_major(type.caps.pixel_shader_version);
            // Both shader versions must reach 2: a type with vs 3 and ps 1 is skipped and left to
            // the fixed-pipeline path.
            if (vs < 2 || ps < 2) continue;
            log_system("Detected vs%i.0 and ps%i.0", static_cast<int32_t>(vs), static_cast<int32_t>(ps));
            log_system("Found Video accelerator: [%s]", adapter->identifier.description.c_str());
            log_system("DirectX render device connected to [%i:%s]", adapter->adapter_ordinal,
                       device_type_name(type.device_type));
            // Set before mark_low_memory(), which finds its adapter through this ordinal.
            adapter_ordinal_ = adapter->adapter_ordinal;
            device_type_ = type.device_type;
            // The call also sets name_suggests_low_memory_, so it has to come before
            // mark_low_memory(), which reads that flag first.
            performance_index_ = classify_adapter_performance(*adapter);
            // The index runs from 0 to 2, so both 0 and 1 count as low end.
            low_end_ = performance_index_ < 2;
            mark_low_memory();
            return true;
        }
    }

    // No shader model 2 device: the fixed pipeline, with settings it can carry.
    VideoSettings& mode = current_mode();
    // These values overwrite the current mode itself and stay there, whether or not the HAL device
    // below can be used.
    mode.details = VideoSettings::kDetailsMinimum;
    mode.water = VideoSettings::kNormal;
    mode.water_reflection = VideoSettings::kNo;
    mode.shadows = VideoSettings::kYes;
    log_message("Try connect to fixed pipeline");
    if (adapter) {
        // Entry 0 is the HAL type. The shader test is not repeated here, so a device refused above
        // for its old shader version is accepted now.
        const DeviceTypeInfo& hal = adapter->device_types[0];
        if (hal.device_type == platform::kDeviceTypeHal && !hal.combos.empty()) {
            log_system("DirectX render device connected to FIXED PIPELINE adapter [%i:%s]",
                       adapter->adapter_ordinal, device_type_name(hal.device_type));
            adapter_ordinal_ = adapter->adapter_ordinal;
            device_type_ = hal.device_type;
            // The performance index is not worked out on this path, so low memory is judged by the
            // flag as it stands and otherwise by the amount of video memory.
            mark_low_memory();
            return true;
        }
    }
    log_message("All devices failed");
    return false;
}

int32_t RenderDevice::classify_adapter_performance(const AdapterInfo& adapter) {
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it and the two-argument call would not compile.
    return ::classify_adapter_performance(adapter, name_suggests_low_memory_);
}

void RenderDevice::mark_low_memory() {
    // The name outranks the measured size: a card known to share system memory stays marked
    // however much memory it reports.
    if (name_suggests_low_memory_) {
        log_message("The video device is suggested by it's name and is marked as LOW MEMORY DEVICE");
        low_memory_ = true;
        return;
    }
    const AdapterInfo* adapter = enumerator_->find_adapter(adapter_ordinal_);
    const int32_t megabytes = adapter ? query_video_memory_mb(*adapter) : -1;
    // Both -1 (not known) and 0 fall outside the range and leave the device unmarked. A 128 MB
    // card is marked, a 256 MB card is not.
    low_memory_ = megabytes >= 1 && megabytes <= 140;
}

bool RenderDevice::build_resolution_list() {
    // Emptied first, so a second call rebuilds the list instead of adding to it.
    resolutions_.free();
    for (int32_t a = 0; a < enumerator_->adapter_count(); ++a) {
        const AdapterInfo& adapter = enumerator_->adapter(a);
        for (const DeviceTypeInfo& type : adapter.device_types) {
            // Resolutions of all adapters are gathered, but only for the device type that was
            // chosen.
            if (type.device_type != device_type_) continue;
            for (const DeviceCombo& combo : type.combos) {
                ResolutionEntry entry;
                entry.width = static_cast<int32_t>(combo.display_mode.width);
                entry.height = static_cast<int32_t>(combo.display_mode.height);
                entry.adapter = adapter.adapter_ordinal;
                // Adapter 0 gives a plain "1920x1080"; adapter 1 gives "2) 1920x1080", with the
                // ordinal counted from one for the player.
                if (entry.adapter == 0)
                    entry.label.format("%ix%i", entry.width, entry.height);
                else
                    entry.label.format("%i) %ix%i", entry.adapter + 1, entry.width, entry.height);
                // Combinations that differ only in refresh rate, format or window mode give the
                // same entry, so one size would otherwise appear many times.
                bool listed = false;
                for (const ResolutionEntry& other : resolutions_)
                    listed = listed || same_resolution(other, entry);
                if (!listed) resolutions_.append(entry);
            }
        }
    }

    // Adjacent swaps, one pass per entry. Entries equal in all three fields
    // cannot both be listed, so a swapped pair never asks to be swapped back.
    const int32_t count = resolutions_.count();
    // Larger entries move towards the end: 800x600 before 640x480 is swapped, giving the smaller
    // size first. Neighbours that can't be ranked, such as 1280x720 and 1024x768, keep their
    // places. An empty list skips both loops.
    for (int32_t pass = 0; pass < count; ++pass) {
        for (int32_t i = 0; i + 1 < count; ++i) {
            if (resolution_not_smaller(resolutions_[i], resolutions_[i + 1]))
                std::swap(resolutions_[i], resolutions_[i + 1]);
        }
    }
    return count > 0;
}

int32_t RenderDevice::find_resolution(int32_t width, int32_t height) const {
    // The adapter is not compared, so when two adapters offer the same size the result is
    // whichever entry stands first in the list.
    for (int32_t i = 0; i < resolutions_.count(); ++i) {
        if (resolutions_[i].width == width && resolutions_[i].height == height) return i;
    }
    return -1;
}

const DeviceTypeInfo* RenderDevice::chosen_device_type() const {
    // The result points into the enumerator's list, so it must not be kept across another
    // enumeration.
    const AdapterInfo* adapter = enumerator_->find_adapter(adapter_ordinal_);
    if (!adapter) return nullptr;
    for (const DeviceTypeInfo& type : adapter->device_types) {
        if (type.device_type == device_type_) return &type;
    }
    return nullptr;
}

const platform::DeviceCaps& RenderDevice::device_caps() const {
    // An empty record, static so that the returned reference stays valid after the call when no
    // device type is chosen.
    static const platform::DeviceCaps kNoCaps{};
    const DeviceTypeInfo* type = chosen_device_type();
    return type ? type->caps : kNoCaps;
}

// ---- the device's life ----

bool RenderDevice::initialize_video_device() {
    // create_device() refuses to run while a device exists, so a repeated call has to release the
    // old one first.
    if (device_) release_device();
    cursor_name_.clear();
    // Makes create_device() read the cursor folder again.
    cursors_loaded_ = false;
    failure_reported_ = false;
    state_ = kDeviceNone;
    // Ends after at most two creation attempts: the current settings, then the safe mode. The
    // second failure sets kDeviceFailed, which stops the loop.
    while (!step_state()) {
        if (state_ == kDeviceFailed) return false;
    }
    // Done after the loop, because the safe mode may have become the current one and its effect
    // settings are the ones that count.
    update_postprocess_flag();
    return true;
}

void RenderDevice::use_safe_mode() {
    // Only the index changes; the user's own settings stay in their slot.
    current_mode_ = kSafeMode;
}

bool RenderDevice::release_and_create() {
    release_device();
    return create_device();
}

bool RenderDevice::step_state() {
    // Each call makes at most one creation attempt. A first creation goes from kDeviceNone through
    // kDeviceFirstFailed to kDeviceFailed, a rebuild from kDeviceLost through kDeviceRebuildFailed
    // to kDeviceFailed, and in both the second try uses the safe mode. kDeviceFailed is final
    // until initialize_video_device() starts over.
    switch (state_) {
        case kDeviceNone:
            // There are no render resources to restore on this path, unlike the two rebuild states
            // below.
            state_ = create_device() ? kDeviceReady : kDeviceFirstFailed;
            return state_ == kDeviceReady;
        case kDeviceFirstFailed:
            use_safe_mode();
            state_ = create_device() ? kDeviceReady : kDeviceFailed;
            return state_ == kDeviceReady;
        case kDeviceLost:
            if (release_and_create()) {
                // Set before the resources are restored, so a check_device() made during the
                // restore tests the new device instead of stepping into another rebuild.
                state_ = kDeviceReady;
                return restore_render_resources();
            }
            log_error("Can't restore D3D device: Back to safe settings");
            state_ = kDeviceRebuildFailed;
            return false;
        case kDeviceRebuildFailed:
            use_safe_mode();
            if (release_and_create()) {
                state_ = kDeviceReady;
                return restore_render_resources();
            }
            log_error("Can't restore safe D3D device");
            state_ = kDeviceFailed;
            return false;
        case kDeviceReady:
            return true;
        case kDeviceFailed:
            // The game goes on without rendering; saying so once is enough.
            if (!failure_reported_) {
                failure_reported_ = true;
                log_error("Critical D3D error: Can't create D3D Device");
                if (Logger* logger = Logger::instance()) logger->flush();
            }
            return false;
    }
    return false;
}

bool RenderDevice::check_device() {
    // False even when the step just brought the device back: the caller skips this frame, and the
    // next call finds the device ready.
    if (!device_ || state_ != kDeviceReady) {
        step_state();
        return false;
    }
    const platform::Result result = device_->test_cooperative_level();
    if (result == platform::kOk) return true;
    // Rendering goes on into a lost device until it can be reset.
    if (result == platform::kErrDeviceLost) return true;
    if (result == platform::kErrDeviceNotReset)
        log_message("D3DERR_DEVICENOTRESET");
    else if (result == platform::kErrDriverInternalError)
        log_message("D3DERR_DRIVERINTERNALERROR");
    // Every other result leads here, with or without a log line of its own. The next call then
    // releases the device and creates a new one.
    state_ = kDeviceLost;
    return false;
}

uint32_t RenderDevice::vertex_processing_flags() const {
    // Direct3D wants exactly one of the software, mixed and hardware flags, and the pure flag only
    // together with hardware. The fixed-function kinds give the same flags as their programmable
    // partners and differ only in the log. An unknown kind ends up as software.
    switch (vertex_processing_) {
        case kVertexProcessingMixed:
            log_message("[render] Select mixed VP");
            return platform::kCreateMixedVertexProcessing;
        case kVertexProcessingHardware:
            log_message("[render] Select hardware VP");
            return platform::kCreateHardwareVertexProcessing;
        case kVertexProcessingHardwareFixed:
            log_message("[render] Select hardware FFP");
            return platform::kCreateHardwareVertexProcessing;
        case kVertexProcessingPure:
            log_message("[render] Select pure device hardware VP");
            return platform::kCreateHardwareVertexProcessing | platform::kCreatePureDevice;
        case kVertexProcessingPureFixed:
            log_message("[render] Select pure device hardware FFP");
            return platform::kCreateHardwareVertexProcessing | platform::kCreatePureDevice;
        default:
            log_message("[render] Select software VP");
            return platform::kCreateSoftwareVertexProcessing;
    }
}

bool RenderDevice::create_device() {
    // Callers that want a new device release the old one first, as release_and_create() does.
    if (device_) return log_error("Can't create render device: already exist");
    if (!cursors_loaded_) load_cursors();
    // The system is tested first, so nothing is filled in when there is none.
    if (!system_ || !fill_present_parameters()) return false;

    // Must follow fill_present_parameters(), which chooses vertex_processing_ from the combination
    // it settles on.
    uint32_t flags = vertex_processing_flags();
    bool disable_driver_management = false;
    read_setting("render", "disable_driver_management", disable_driver_management);
    if (disable_driver_management) {
        log_system("[render]: Disable driver management");
        flags |= platform::kCreateDisableDriverManagement;
    }

    DeviceWindowHost* host = DeviceWindowHost::instance();
    platform::Window* window = host ? host->device_window() : nullptr;
    // A device busy elsewhere may come free soon: ask again a bounded number
    // of times, keeping the window answering meanwhile.
    platform::Result result = platform::kOk;
    // The wait comes before each retry and not before the first attempt, so the longest total
    // sleep is (kCreateAttempts - 1) times create_retry_ms_.
    for (int32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (attempt > 0) {
            platform::sleep_ms(create_retry_ms_);
            if (host) host->pump_messages();
        }
        result = system_->create_device(static_cast<uint32_t>(adapter_ordinal_), device_type_, window, flags,
                                        present_parameters_, device_);
        // Only a lost device is worth waiting for; success and every other error end the loop at
        // once.
        if (result != platform::kErrDeviceLost) break;
    }
    if (platform::failed(result)) {
        // Leaves the pointer empty after a failure, so the next attempt is not turned away at the
        // top as already having a device.
        device_.reset();
        return log_error("%s", get_d3d_error_text(result));
    }
    // The window is shown and raised only once a device exists to draw into it. The window that
    // had the focus is handed to the host, if there is one.
    if (window) {
        window->show_normal();
        window->raise();
        platform::Window* previous = window->take_focus();
        if (host) host->remember_previous_focus(previous);
    }
    return true;
}

void RenderDevice::release_device() {
    // The render core gives up its resources while the device that made them still exists.
    if (RenderCore* render_core = RenderCore::instance()) render_core->deallocate();
    device_.reset();
}

void RenderDevice::drop_device() {
    // Unlike release_device(), this does not ask the render core to free its resources first.
    device_.reset();
}

bool RenderDevice::restore_render_resources() {
    DeviceReloadEvents* events = DeviceReloadEvents::instance();
    // The start and finish signals enclose the whole restore, so listeners can hold back until
    // resources exist again.
    if (events) events->signal_start_reload();
    RenderCore* render_core = RenderCore::instance();
    bool allocated = true;
    if (render_core) {
        // Render objects come first, then the core's own allocation, and textures only if that
        // succeeded.
        render_core->allocate_render_objects();
        allocated = render_core->allocate();
        if (allocated) render_core->allocate_textures(true, true);
    }
    // Scripts are enabled and the finish signal is sent even when the allocation failed, so a
    // listener that saw the start also sees the end. The result still tells the caller of the
    // failure.
    if (ScriptSystem* scripts = ScriptSystem::instance()) scripts->set_disabled(false);
    if (events) events->signal_finish_reload();
    return allocated;
}

bool RenderDevice::reset_device() {
    if (!device_) return log_error("Can't reset render device: no device");
    const platform::Result result = device_->reset(present_parameters_);
    if (platform::failed(result)) {
        // A device that can't be reset is treated as lost, so the next check_device() goes on to a
        // full release and creation.
        state_ = kDeviceLost;
        return log_error("%s", get_d3d_error_text(result));
    }
    return true;
}

// ---- present parameters ----

void RenderDevice::keep_present_parameters(const platform::PresentParameters& kept) {
    present_parameters_ = kept;
    // A record without a size says nothing about the resolution, so the settings keep theirs; the
    // parameters themselves are already taken over.
    if (kept.back_buffer_width == 0 || kept.back_buffer_height == 0) return;
    VideoSettings& mode = current_mode();
    mode.width = static_cast<int32_t>(kept.back_buffer_width);
    mode.height = static_cast<int32_t>(kept.back_buffer_height);
    mode.window_mode = kept.windowed;
}

bool RenderDevice::fill_present_parameters() {
    const VideoSettings& mode = current_mode();
    const DeviceTypeInfo* type = chosen_device_type();
    if (!type) return false;

    // The depth effect needs a back buffer with an alpha channel. The format is matched exactly
    // below, so turning the effect on changes which combinations are eligible.
    const platform::Format back_buffer =
        mode.pp_depth == VideoSettings::kYes ? platform::kFormatA8R8G8B8 : platform::kFormatX8R8G8B8;
    int32_t target = desktop_refresh_rate_;
    // A desktop at 60 Hz with the automatic setting aims at 60. A desktop rate that is unknown (0)
    // or above 100, such as 144, is not used as the aim, and neither is any desktop rate when the
    // user picked a frequency.
    if (target == 0 || target > 100 || mode.frequency != VideoSettings::kFrequencyAuto) {
        target = frequency_target_hz(mode.frequency);
        log_message("Use user frequency aim [%i]", target);
    }

    auto matches = [&](const DeviceCombo& combo) {
        return combo.back_buffer_format == back_buffer && combo.windowed == mode.window_mode &&
               static_cast<int32_t>(combo.display_mode.width) == mode.width &&
               static_cast<int32_t>(combo.display_mode.height) == mode.height;
    };
    // Finds the highest matching rate that does not exceed the aim: with 60, 75 and 85 Hz on offer
    // and an aim of 75, the result is 75. If all rates lie above the aim it stays 0.
    uint32_t refresh = 0;
    for (const DeviceCombo& combo : type->combos) {
        const uint32_t rate = combo.display_mode.refresh_rate;
        if (matches(combo) && rate <= static_cast<uint32_t>(target) && rate > refresh) refresh = rate;
    }
    const DeviceCombo* chosen = nullptr;
    for (const DeviceCombo& combo : type->combos) {
        // In a window the refresh rate belongs to the desktop, so the first match will do. In full
        // screen the rate must equal the one found above.
        if (matches(combo) && (mode.window_mode || combo.display_mode.refresh_rate == refresh)) {
            chosen = &combo;
            break;
        }
    }
    // Reset before the early return, so a failed search leaves a default record and not the
    // parameters of an earlier mode.
    present_parameters_ = platform::PresentParameters();
    if (!chosen) return false;

    // Mixed is tried before software; software is also what remains when the combination lists
    // neither.
    vertex_processing_ = kVertexProcessingSoftware;
    for (int32_t kind : {kVertexProcessingMixed, kVertexProcessingSoftware}) {
        if (array_contains(chosen->vertex_processing_kinds, kind)) {
            vertex_processing_ = kind;
            break;
        }
    }

    platform::PresentParameters& params = present_parameters_;
    params.windowed = mode.window_mode;
    // Direct3D allows the copy effect with one back buffer only, hence the count below. It is also
    // the effect under which end_frame() may pass a source rectangle.
    params.swap_effect = mode.window_mode ? platform::kSwapEffectCopy : platform::kSwapEffectDiscard;
    params.device_window = nullptr;
    params.back_buffer_count = mode.window_mode ? 1 : 2;
    // Direct3D requires a rate of 0 for a windowed swap chain.
    params.full_screen_refresh_rate = mode.window_mode ? 0 : chosen->display_mode.refresh_rate;

    params.presentation_interval = platform::kPresentIntervalDefault;
    // Settings outside the table are pulled to its ends, which keeps the index below in range.
    const int32_t vsync = std::min(std::max(mode.vsync, 0), static_cast<int32_t>(VideoSettings::kVSyncFour));
    // Asking for interval three on a device that lists only immediate, default and one tries index
    // 4, then 3, and stops at 2, interval one. If nothing matches, the default interval set above
    // remains.
    for (int32_t choice = vsync; choice >= 0; --choice) {
        if (array_contains(chosen->present_intervals, kVSyncIntervals[choice])) {
            params.presentation_interval = kVSyncIntervals[choice];
            break;
        }
    }

    params.back_buffer_format = chosen->back_buffer_format;
    params.back_buffer_width = static_cast<uint32_t>(mode.width);
    params.back_buffer_height = static_cast<uint32_t>(mode.height);
    params.enable_auto_depth_stencil = true;
    // Both formats carry stencil bits, which clear_frame() relies on when it clears the stencil
    // together with the depth.
    params.auto_depth_stencil_format = array_contains(chosen->depth_stencil_formats, platform::kFormatD24S8)
                                           ? platform::kFormatD24S8
                                           : platform::kFormatD15S1;

    params.multi_sample_type = platform::kMultiSampleNone;
    params.multi_sample_quality = 0;
    // Direct3D allows multisampling only with the discard effect, so a window, which uses copy,
    // goes without. The setting is an index into the list of the combination: 6 with four entries
    // becomes 3, the last one.
    if (!mode.window_mode && !chosen->multi_sample_types.empty()) {
        const int32_t last = chosen->multi_sample_types.count() - 1;
        const MultiSampleChoice& sample = chosen->multi_sample_types[std::min(std::max(mode.aa, 0), last)];
        params.multi_sample_type = sample.type;
        // Quality levels count from zero, so a type reporting 4 levels takes 3, its highest.
        params.multi_sample_quality = sample.quality_levels > 0 ? sample.quality_levels - 1 : 0;
    }

    // The filters compare the record with the back buffer in use until now.
    setup_texture_filters();
    build_gamma_ramp(gamma_ramp_, mode.gamma);
    // From here on these hold the new size, which end_frame() presents and clear_frame() uses for
    // its viewport.
    back_buffer_width_ = static_cast<float>(params.back_buffer_width);
    back_buffer_height_ = static_cast<float>(params.back_buffer_height);

    screen_width_ = static_cast<float>(desktop_width_);
    screen_height_ = static_cast<float>(desktop_height_);
    // The physical size of the screen is not known here.
    physical_width_mm_ = 3.0f;
    physical_height_mm_ = 0.0f;

    log_present_parameters();
    return true;
}

void RenderDevice::log_present_parameters() const {
    const platform::PresentParameters& params = present_parameters_;
    log_system(
        "Screen [%i][%i](%i)+[%i] (AA [%i][%i]) %ix%i, %i Hz, %sbit%s",
        static_cast<int32_t>(params.back_buffer_format),
        static_cast<int32_t>(params.auto_depth_stencil_format),
        static_cast<int32_t>(params.back_buffer_count), static_cast<int32_t>(params.presentation_interval),
        static_cast<int32_t>(params.multi_sample_type), static_cast<int32_t>(params.multi_sample_quality),
        static_cast<int32_t>(params.back_buffer_width), static_cast<int32_t>(params.back_buffer_height),
        static_cast<int32_t>(params.full_screen_refresh_rate),
        params.auto_depth_stencil_format == platform::kFormatD16 ? "16" : "32",
        params.windowed ? ", Window mode" : "");
}

// ---- texture filters and gamma ----

bool RenderDevice::backbuffer_within_mode() const {
    // Compares with the size from the previous fill. Going from 1280x720 to 1920x1080 gives true;
    // going to 800x600 gives false.
    const VideoSettings& mode = current_mode();
    return static_cast<float>(mode.width) >= back_buffer_width_ &&
           static_cast<float>(mode.height) >= back_buffer_height_;
}

void choose_sampler_filters(int32_t filter_class, int32_t quality, bool within_mode, uint32_t mip_mask,
                            uint32_t min_mask, uint32_t mag_mask, SamplerFilters& filters) {
    // Each class sets its own ceiling for the three filters, and pick_filter() lowers it to what
    // the quality and the device allow. Classes 6, 9 and 10 return at once, leaving the caller's
    // values as they were.
    switch (filter_class) {
        case 6:
        case 9:
        case 10:
            return;
        case 14: {
            if (!within_mode) log_message("Use point sprite filter for best image quality");
            // Minification and magnification drop to point sampling when the mode is smaller than
            // the back buffer in either direction; the mip filter is limited to point in both
            // cases.
            const uint32_t limit = within_mode ? platform::kTexfAnisotropic : platform::kTexfPoint;
            filters.mip = pick_filter(quality, platform::kTexfPoint, mip_mask);
            filters.min = pick_filter(quality, limit, min_mask);
            filters.mag = pick_filter(quality, limit, mag_mask);
            return;
        }
        case 15:
            filters.mip = platform::kTexfNone;
            filters.min = pick_filter(quality, platform::kTexfPoint, min_mask);
            filters.mag = pick_filter(quality, platform::kTexfAnisotropic, mag_mask);
            return;
        case 16:
            filters.mip = platform::kTexfNone;
            filters.min = pick_filter(quality, platform::kTexfAnisotropic, min_mask);
            filters.mag = pick_filter(quality, platform::kTexfAnisotropic, mag_mask);
            return;
        case 17:
            filters.mip = platform::kTexfNone;
            filters.min = pick_filter(quality, platform::kTexfPoint, min_mask);
            filters.mag = pick_filter(quality, platform::kTexfPoint, mag_mask);
            return;
        default:
            filters.mip = pick_filter(quality, platform::kTexfAnisotropic, mip_mask);
            filters.min = pick_filter(quality, platform::kTexfAnisotropic, min_mask);
            filters.mag = pick_filter(quality, platform::kTexfAnisotropic, mag_mask);
            return;
    }
}

void RenderDevice::setup_texture_filters() {
    const platform::DeviceCaps& caps = device_caps();
    const uint32_t filter_caps = caps.texture_filter_caps;
    // The bit for "none" is set in every mask, so pick_filter() always has an allowed type to end
    // on. A device with linear and point minification gives 1 + 2 + 4 = 7 for min_mask.
    uint32_t min_mask = filter_bit(platform::kTexfNone);
    uint32_t mag_mask = filter_bit(platform::kTexfNone);
    uint32_t mip_mask = filter_bit(platform::kTexfNone);
    if (filter_caps & platform::kPtFilterCapsMinfAnisotropic)
        min_mask |= filter_bit(platform::kTexfAnisotropic);
    if (filter_caps & platform::kPtFilterCapsMinfLinear) min_mask |= filter_bit(platform::kTexfLinear);
    if (filter_caps & platform::kPtFilterCapsMinfPoint) min_mask |= filter_bit(platform::kTexfPoint);
    if (filter_caps & platform::kPtFilterCapsMagfAnisotropic)
        mag_mask |= filter_bit(platform::kTexfAnisotropic);
    if (filter_caps & platform::kPtFilterCapsMagfLinear) mag_mask |= filter_bit(platform::kTexfLinear);
    if (filter_caps & platform::kPtFilterCapsMagfPoint) mag_mask |= filter_bit(platform::kTexfPoint);
    // Direct3D has no anisotropic mip filter, so a mip request of quality 3 comes down to linear
    // at best.
    if (filter_caps & platform::kPtFilterCapsMipfLinear) mip_mask |= filter_bit(platform::kTexfLinear);
    if (filter_caps & platform::kPtFilterCapsMipfPoint) mip_mask |= filter_bit(platform::kTexfPoint);

    max_anisotropy_ = caps.max_anisotropy;
    // Quality 2 reaches up to linear and 3 up to anisotropic. A texture setting outside the three
    // cases keeps 0, which switches the filters off, and leaves anisotropy_ unchanged.
    int32_t quality = 0;
    switch (current_mode().texture) {
        case VideoSettings::kTextureMin:
            quality = 2;
            anisotropy_ = 1;
            break;
        case VideoSettings::kTextureNormal:
            quality = 3;
            // Half the device's maximum, rounded down: 16 gives 8.
            anisotropy_ = static_cast<uint32_t>(static_cast<float>(max_anisotropy_) * 0.5f);
            break;
        case VideoSettings::kTextureMax:
            quality = 3;
            anisotropy_ = max_anisotropy_;
            break;
        default:
            break;
    }

    const bool within_mode = backbuffer_within_mode();
    for (int32_t i = 0; i < kFilterClassCount; ++i) {
        choose_sampler_filters(i, quality, within_mode, mip_mask, min_mask, mag_mask,
                               filter_classes_[i].current);
        // The second set ignores the texture setting and takes the best the device can do.
        choose_sampler_filters(i, 3, within_mode, mip_mask, min_mask, mag_mask, filter_classes_[i].best);
    }

    const uint32_t address_caps = caps.texture_address_caps;
    // Modes the device lacks fall back to wrapping. Entry 3 falls back to entry 0, so entry 0 has
    // to be filled first.
    address_modes_[0] =
        (address_caps & platform::kPtAddressCapsClamp) ? platform::kTaddressClamp : platform::kTaddressWrap;
    address_modes_[1] = platform::kTaddressWrap;
    address_modes_[2] =
        (address_caps & platform::kPtAddressCapsMirror) ? platform::kTaddressMirror : platform::kTaddressWrap;
    address_modes_[3] =
        (address_caps & platform::kPtAddressCapsBorder) ? platform::kTaddressBorder : address_modes_[0];

    // Built here as well, so running the filter set-up alone also picks up a changed gamma
    // setting.
    build_gamma_ramp(gamma_ramp_, current_mode().gamma);
}

void build_gamma_ramp(platform::GammaRamp& ramp, float gamma) {
    // A gamma of 0 gives exponent 1, a straight ramp. A gamma of 0.25 gives 0.5, which lifts entry
    // 64 from about a quarter to about half of full output. From 0.45 upwards the exponent is held
    // at 0.1, since zero or less would no longer give a rising curve.
    float exponent = 1.0f - 2.0f * gamma;
    if (exponent < 0.1f) exponent = 0.1f;
    for (int32_t i = 0; i < 256; ++i) {
        // Entry 0 stays 0 and entry 255 stays 65535 for any exponent, so gamma moves only the
        // tones between black and white.
        const double level = std::pow(static_cast<double>(i) / 255.0, static_cast<double>(exponent));
        const uint16_t value = static_cast<uint16_t>(level * 65535.0);
        ramp.red[static_cast<size_t>(i)] = value;
        ramp.green[static_cast<size_t>(i)] = value;
        ramp.blue[static_cast<size_t>(i)] = value;
    }
}

// ---- frames ----

bool RenderDevice::begin_frame() {
    if (!check_device()) return false;
    if (failed(device_->begin_scene())) return false;
    if (!clear_frame(true)) return false;
    // Direct3D applies the ramp in full screen only, so a window skips the call.
    if (!present_parameters_.windowed) device_->set_gamma_ramp(0, platform::kGammaCalibrate, gamma_ramp_);
    return true;
}

bool RenderDevice::end_frame() {
    if (!check_device()) return false;
    if (failed(device_->end_scene())) return false;
    platform::Rect source;
    source.right = static_cast<int32_t>(back_buffer_width_);
    source.bottom = static_cast<int32_t>(back_buffer_height_);
    const bool copy = present_parameters_.swap_effect == platform::kSwapEffectCopy;
    // Direct3D accepts a source rectangle only with the copy effect, so the others pass null. When
    // presenting fails, check_device() decides: a device that is still lost counts as success,
    // while one that needs a reset is marked for rebuilding and gives false.
    if (platform::failed(device_->present(copy ? &source : nullptr, nullptr, nullptr))) return check_device();
    return true;
}

bool RenderDevice::frames_seen() const {
    // False only when there is no display and headless pacing is on.
    return platform::has_display() || !platform::gfx_environment().headless_pacing();
}

bool RenderDevice::end_scene() {
    if (!check_device()) return false;
    // Ends the scene without presenting it, unlike end_frame().
    return succeeded(device_->end_scene());
}

bool RenderDevice::begin_scene() {
    if (!check_device()) return false;
    // With false this only sets the letterboxed viewport, so what has already been drawn stays in
    // the buffer.
    clear_frame(false);
    return succeeded(device_->begin_scene());
}

bool RenderDevice::clear_frame(bool clear) {
    if (!device_) return false;
    platform::Viewport whole;
    whole.width = static_cast<uint32_t>(back_buffer_width_);
    whole.height = static_cast<uint32_t>(back_buffer_height_);
    whole.min_z = 0.0f;
    whole.max_z = 1.0f;
    // Clearing is confined to the current viewport, so the whole buffer must be set before the
    // bands are cleared.
    device_->set_viewport(whole);

    // Maps clear_alpha_ from 0..1 to 0.5..1 and caps it there: 0 gives 127, stored as 0x7F000000,
    // and 1 gives 255, stored as 0xFF000000.
    const float weight = std::min(1.0f, 0.5f + 0.5f * clear_alpha_);
    const uint32_t alpha = static_cast<uint32_t>(weight * 255.0f) << 24;
    platform::Viewport letterboxed = whole;
    compute_fixed_aspect_viewport(letterboxed, static_cast<int32_t>(whole.width),
                                  static_cast<int32_t>(whole.height), current_mode().width,
                                  current_mode().height);
    // The bands beside a letterboxed picture; where the picture fills the
    // buffer, its own clear below covers every pixel.
    const bool bands = letterboxed.x != whole.x || letterboxed.y != whole.y ||
                       letterboxed.width != whole.width || letterboxed.height != whole.height;
    // The stencil with the depth: each frame starts with nothing marked.
    constexpr uint32_t kFrameClear =
        platform::kClearTarget | platform::kClearZBuffer | platform::kClearStencil;
    // Without colour bits this clears the bands to black; the picture's own area is cleared again
    // below.
    if (clear && bands && platform::failed(device_->clear(0, nullptr, kFrameClear, alpha, 1.0f, 0)))
        return false;

    // Stays in force after the function returns, so later drawing lands inside the picture and not
    // in the bands.
    device_->set_viewport(letterboxed);
    if (clear &&
        platform::failed(device_->clear(0, nullptr, kFrameClear, alpha | color_to_rgb(fog_color_), 1.0f, 0)))
        return false;
    return true;
}

void RenderDevice::repaint() {
    if (!device_) return;
    RenderCore* render_core = RenderCore::instance();
    if (!render_core) return;
    // Handed over before each repaint, so a change made by update_postprocess_flag() shows in the
    // next frame drawn here.
    render_core->set_post_processing(post_processing_);
    render_core->render_frame();
}

void RenderDevice::set_clip_plane(const float* plane) {
    if (!device_) return;
    // A null plane only turns clipping off; the device keeps the last plane it was given. The
    // on/off switch goes through the render core's state cache, so the cache's record matches what
    // is wanted.
    if (plane) device_->set_clip_plane(0, plane);
    clip_plane_set_ = plane != nullptr;
    if (RenderCore* render_core = RenderCore::instance())
        render_core->state_cache().set_clip_plane_enabled(clip_plane_set_);
}

void RenderDevice::update_postprocess_flag() {
    bool disabled = false;
    read_setting("debug", "debug_disable_postprocessing", disabled);
    const VideoSettings& mode = current_mode();
    // Either effect is enough to need post-processing, but the debug setting overrules both.
    const bool effects = mode.pp_depth == VideoSettings::kYes || mode.pp_bloom == VideoSettings::kYes;
    post_processing_ = effects && !disabled;
}

// ---- cursors ----

void RenderDevice::load_cursors() {
    // Set before anything can fail, so a missing path service is not asked again at each creation;
    // initialize_video_device() clears the flag for a fresh try.
    cursors_loaded_ = true;
    cursor_files_.free();
    GamePaths* paths = GamePaths::instance();
    if (!paths) return;
    std::string folder = paths->get(GamePaths::kExecutableFolder);
    // The folder may come with or without its final separator, so one is added only when needed.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder += "cursor";
    std::vector<std::string> names = platform::list_directory(platform::to_os_path(folder));
    // The system's listing order is arbitrary; sorted, the first match is always the same.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (ends_with_ignoring_case(name, ".cur")) cursor_files_.append(Name128(name));
    }
}

void RenderDevice::set_cursor(const char* name) {
    // The name is kept even when no file matches; active_cursor_ then stays on the previous
    // cursor.
    cursor_name_.assign(name);
    const std::string file = std::string(cursor_name_.c_str()) + ".cur";
    for (const Name128& cursor : cursor_files_) {
        if (cursor == file.c_str()) {
            active_cursor_ = cursor;
            return;
        }
    }
}

void RenderDevice::show_cursor() {
    if (custom_cursor_setting() != 0) {
        // The system cursor is visible while its count is 0 or more, and each call moves that
        // count by one. Testing it first stops repeated calls from pushing it further and further
        // in one direction.
        if (platform::cursor_show_count() >= 0) platform::show_cursor(false);
    } else {
        set_cursor(cursor_name_.c_str());
        if (platform::cursor_show_count() < 0) platform::show_cursor(true);
    }
    if (device_) device_->show_cursor(true);
}

// ---- result texts ----

const char* get_d3d_error_text(uint32_t result) {
    // The texts are string literals, so the pointers stay valid and must not be freed. Codes
    // without a case of their own, success included, give "Unknown Error" and never null.
    switch (result) {
        case platform::kFail:
            return "An undetermined error occurred inside the Direct3D subsystem";
        case platform::kOutOfMemory:
            return "Direct3D could not allocate sufficient memory to complete the call.";
        case platform::kInvalidArg:
            return "An invalid parameter was passed to the returning function";
        case platform::kErrOutOfVideoMemory:
            // "\xAE" is the registered sign in the engine's code page.
            return "Microsoft\xAE Direct3D\xAE does not have enough display memory to perform the operation";
        case platform::kErrWrongTextureFormat:
            return "The pixel format of the texture surface is not valid";
        case platform::kErrUnsupportedColorOperation:
            return "The device does not support a specified texture-blending operation for color values";
        case platform::kErrUnsupportedColorArg:
            return "The device does not support a specified texture-blending argument for color values";
        case platform::kErrUnsupportedAlphaOperation:
            return "The device does not support a specified texture-blending operation for the alpha channel";
        case platform::kErrUnsupportedAlphaArg:
            return "The device does not support a specified texture-blending argument for the alpha channel";
        case platform::kErrTooManyOperations:
            return "The application is requesting more texture-filtering operations than the device supports";
        case platform::kErrConflictingTextureFilter:
            return "The current texture filters cannot be used together";
        case platform::kErrUnsupportedFactorValue:
            return "The device does not support the specified texture factor value";
        case platform::kErrConflictingRenderState:
            return "The currently set render states cannot be used together.";
        case platform::kErrUnsupportedTextureFilter:
            return "The device does not support the specified texture filter";
        case platform::kErrConflictingTexturePalette:
            return "The current textures cannot be used simultaneously";
        case platform::kErrDriverInternalError:
            return "Internal driver error. Applications should generally shut down when receiving this error. For more information, see Driver Internal Errors";
        case platform::kErrNotFound:
            return "The requested item was not found";
        case platform::kErrMoreData:
            return "There is more data available than the specified buffer size can hold";
        case platform::kErrDeviceLost:
            return "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible";
        case platform::kErrDeviceNotReset:
            return "The device has been lost but can be reset at this time";
        case platform::kErrNotAvailable:
            return "This device does not support the queried technique";
        case platform::kErrInvalidDevice:
            return "The requested device type is not valid";
        case platform::kErrInvalidCall:
            return "The method call is invalid. For example, a method's parameter may have an invalid value";
        default:
            return "Unknown Error";
    }
}
