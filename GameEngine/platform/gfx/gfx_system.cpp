/*
 * Answers adapter queries and format checks from a list of adapter descriptions and creates
 * devices on top of them. The checks and device creation share one order: an adapter or device
 * type out of range gives kErrInvalidCall, a type whose caps failed gives kErrNotAvailable, and
 * only then are formats, flags or parameters looked at. Queries, checks and creation pass their
 * result through record_call, refused calls included. create_gfx_system settles the adapters and
 * the backend provider once; create_device later asks that provider for a backend and falls back
 * to memory when it gets none.
 */
#include "platform/gfx/gfx_system.h"

#include <algorithm>

#include "platform/gfx/device_shared.h"
#include "platform/gfx/gfx_environment.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/gfx/gl_provider.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// A range test on the enum's value, which comes straight from the caller. In this file
// device_type() is only called once it has passed.
bool valid_type(DeviceType type) {
    return type >= kDeviceTypeHal && type <= kDeviceTypeSw;
}

}  // namespace

GfxSystem::GfxSystem(std::vector<AdapterDescription> adapters, std::shared_ptr<BackendProvider> provider)
    : adapters_(std::move(adapters)), provider_(std::move(provider)) {}

const char* GfxSystem::renderer_name() const {
    return provider_ ? provider_->name() : "memory";
}

const char* GfxSystem::kind_name() const {
    return "system";
}

// Null stands for two cases: arguments out of range, and a device type whose caps failed. Callers
// that must answer them with different errors test the range themselves first, so for them null
// means only the second.
const DeviceTypeSupport* GfxSystem::usable_type(uint32_t adapter, DeviceType type) const {
    if (adapter >= adapters_.size() || !valid_type(type)) return nullptr;
    const DeviceTypeSupport& support = adapters_[adapter].device_type(type);
    return failed(support.caps_result) ? nullptr : &support;
}

uint32_t GfxSystem::get_adapter_count() const {
    record_call(kOk, "get_adapter_count");
    return static_cast<uint32_t>(adapters_.size());
}

// flags has no effect on the answer and is only recorded. On a bad adapter the caller's identifier
// is left as it was.
Result GfxSystem::get_adapter_identifier(uint32_t adapter, uint32_t flags,
                                         AdapterIdentifier& identifier) const {
    if (adapter >= adapters_.size())
        return record_call(kErrInvalidCall, "get_adapter_identifier", adapter, flags);
    identifier = adapters_[adapter].identifier;
    return record_call(kOk, "get_adapter_identifier", adapter, flags);
}

// There is no error result here: an adapter out of range counts 0 modes, the same as a format
// without modes, and the call is still recorded as kOk.
uint32_t GfxSystem::get_adapter_mode_count(uint32_t adapter, Format format) const {
    uint32_t count = 0;
    if (adapter < adapters_.size()) {
        for (const DisplayMode& mode : adapters_[adapter].display_modes) {
            if (mode.format == format) ++count;
        }
    }
    record_call(kOk, "get_adapter_mode_count", adapter, format);
    return count;
}

// mode numbers only the modes of the given format, so it runs from 0 to get_adapter_mode_count() -
// 1 for that format. With modes of formats A, B, A in the list, mode 1 of A is the third entry.
// Past the end, display_mode is left untouched.
Result GfxSystem::enum_adapter_modes(uint32_t adapter, Format format, uint32_t mode,
                                     DisplayMode& display_mode) const {
    if (adapter < adapters_.size()) {
        uint32_t index = 0;
        for (const DisplayMode& candidate : adapters_[adapter].display_modes) {
            if (candidate.format != format) continue;
            // The index moves on for each matching mode, whether or not it is the one asked for;
            // the comparison uses the value before the step.
            if (index++ == mode) {
                display_mode = candidate;
                return record_call(kOk, "enum_adapter_modes", adapter, format, mode);
            }
        }
    }
    return record_call(kErrInvalidCall, "enum_adapter_modes", adapter, format, mode);
}

Result GfxSystem::get_adapter_display_mode(uint32_t adapter, DisplayMode& display_mode) const {
    if (adapter >= adapters_.size()) return record_call(kErrInvalidCall, "get_adapter_display_mode", adapter);
    display_mode = adapters_[adapter].desktop_mode;
    return record_call(kOk, "get_adapter_display_mode", adapter);
}

// A bad adapter or type leaves caps alone, but a type whose caps failed still writes them:
// defaults with the type and adapter filled in, together with that type's own error code.
Result GfxSystem::get_device_caps(uint32_t adapter, DeviceType type, DeviceCaps& caps) const {
    if (adapter >= adapters_.size() || !valid_type(type)) {
        return record_call(kErrInvalidCall, "get_device_caps", adapter, type);
    }
    const DeviceTypeSupport& support = adapters_[adapter].device_type(type);
    if (failed(support.caps_result)) {
        caps = DeviceCaps();
        caps.device_type = type;
        caps.adapter_ordinal = adapter;
        return record_call(support.caps_result, "get_device_caps", adapter, type);
    }
    // The type and ordinal are set after the copy, so they name what the caller asked for whatever
    // the description holds.
    caps = support.caps;
    caps.device_type = type;
    caps.adapter_ordinal = adapter;
    return record_call(kOk, "get_device_caps", adapter, type);
}

// Adapter format and back-buffer format are looked up separately: the first must belong to one of
// the adapter's display modes, the second to the device type's back-buffer list. Only full screen
// then ties the two together.
Result GfxSystem::check_device_type(uint32_t adapter, DeviceType type, Format adapter_format,
                                    Format back_buffer_format, bool windowed) const {
    auto done = [&](Result result) {
        return record_call(result, "check_device_type", adapter, type, adapter_format, back_buffer_format,
                           windowed);
    };
    if (adapter >= adapters_.size() || !valid_type(type)) return done(kErrInvalidCall);
    const DeviceTypeSupport* support = usable_type(adapter, type);
    if (!support) return done(kErrNotAvailable);
    bool shown = false;
    for (const DisplayMode& mode : adapters_[adapter].display_modes) {
        if (mode.format == adapter_format) shown = true;
    }
    if (!shown || !contains(support->back_buffer_formats, back_buffer_format)) return done(kErrNotAvailable);
    // Full screen shows the back buffer as it is; a window may convert.
    if (!windowed && display_format_of(back_buffer_format) != adapter_format) return done(kErrNotAvailable);
    return done(kOk);
}

// Works in two steps: the resource type picks the lists the format must be in, then the usage bits
// narrow or replace that answer.
Result GfxSystem::check_device_format(uint32_t adapter, DeviceType type, Format adapter_format,
                                      uint32_t usage, ResourceType resource_type, Format check_format) const {
    auto done = [&](Result result) {
        return record_call(result, "check_device_format", adapter, type, adapter_format, usage, resource_type,
                           check_format);
    };
    if (adapter >= adapters_.size() || !valid_type(type)) return done(kErrInvalidCall);
    const DeviceTypeSupport* support = usable_type(adapter, type);
    if (!support) return done(kErrNotAvailable);
    bool shown = false;
    for (const DisplayMode& mode : adapters_[adapter].display_modes) {
        if (mode.format == adapter_format) shown = true;
    }
    if (!shown) return done(kErrNotAvailable);
    bool ok;
    switch (resource_type) {
        case kResourceVertexBuffer:
            ok = check_format == kFormatVertexData;
            break;
        case kResourceIndexBuffer:
            ok = check_format == kFormatIndex16 || check_format == kFormatIndex32;
            break;
        case kResourceCubeTexture:
            ok = contains(support->cube_texture_formats, check_format);
            break;
        case kResourceSurface:
            ok = contains(support->texture_formats, check_format) ||
                 contains(support->render_target_formats, check_format) ||
                 contains(support->depth_stencil_formats, check_format);
            break;
        // Resource types without a case of their own are judged by the texture list.
        default:
            ok = contains(support->texture_formats, check_format);
            break;
    }
    // Render-target usage narrows the answer: the format must be in the resource type's list and
    // in the render-target list. Depth-stencil usage replaces it, so a depth format missing from
    // the texture list can still pass for a texture.
    if (usage & kUsageRenderTarget) ok = ok && contains(support->render_target_formats, check_format);
    if (usage & kUsageDepthStencil) ok = contains(support->depth_stencil_formats, check_format);
    if (!ok) return done(kErrNotAvailable);
    // Block formats get no generated mip levels.
    if ((usage & kUsageAutoGenMipMap) && format_is_compressed(check_format)) return done(kOkNoAutoGen);
    return done(kOk);
}

// The formats match when each is supported by itself; there is no table of pairs. A back-buffer
// format counts as a render target too, since a depth buffer is also used with the back buffer.
Result GfxSystem::check_depth_stencil_match(uint32_t adapter, DeviceType type, Format adapter_format,
                                            Format render_target_format, Format depth_stencil_format) const {
    auto done = [&](Result result) {
        return record_call(result, "check_depth_stencil_match", adapter, type, adapter_format,
                           render_target_format, depth_stencil_format);
    };
    if (adapter >= adapters_.size() || !valid_type(type)) return done(kErrInvalidCall);
    const DeviceTypeSupport* support = usable_type(adapter, type);
    if (!support) return done(kErrNotAvailable);
    if (!contains(support->depth_stencil_formats, depth_stencil_format) ||
        !(contains(support->render_target_formats, render_target_format) ||
          contains(support->back_buffer_formats, render_target_format))) {
        return done(kErrNotAvailable);
    }
    return done(kOk);
}

Result GfxSystem::check_device_multi_sample_type(uint32_t adapter, DeviceType type, Format surface_format,
                                                 bool windowed, MultiSampleType multi_sample,
                                                 uint32_t* quality_levels) const {
    // Each return goes through here, so a caller that passed quality_levels gets a value on
    // failure as well: 0 for a refusal.
    auto done = [&](Result result, uint32_t levels) {
        if (quality_levels) *quality_levels = levels;
        return record_call(result, "check_device_multi_sample_type", adapter, type, surface_format, windowed,
                           multi_sample);
    };
    if (adapter >= adapters_.size() || !valid_type(type) || multi_sample > kMultiSample16) {
        return done(kErrInvalidCall, 0);
    }
    const DeviceTypeSupport* support = usable_type(adapter, type);
    if (!support) return done(kErrNotAvailable, 0);
    if (!contains(support->render_target_formats, surface_format) &&
        !contains(support->back_buffer_formats, surface_format) &&
        !contains(support->depth_stencil_formats, surface_format)) {
        return done(kErrNotAvailable, 0);
    }
    // No multisampling needs no entry in multi_samples: a format that got this far supports it
    // with one quality level.
    if (multi_sample == kMultiSampleNone) return done(kOk, 1);
    for (const MultiSampleSupport& entry : support->multi_samples) {
        if (entry.type == multi_sample) return done(kOk, entry.quality_levels);
    }
    return done(kErrNotAvailable, 0);
}

// Refusals come in a fixed order: adapter and type, behavior flags, injected failure, then present
// parameters. Nothing is built before all have passed, and device is emptied first, so a failed
// call leaves it null.
Result GfxSystem::create_device(uint32_t adapter, DeviceType type, WindowHandle focus_window,
                                uint32_t behavior_flags, PresentParameters& params,
                                GfxRef<GfxDevice>& device) {
    device.reset();
    // params and device are captured by reference and read when the call is recorded, so a
    // successful call shows the completed back-buffer size and format and the new device.
    auto done = [&](Result result) {
        return record_call(result, "create_device", adapter, type, focus_window, behavior_flags,
                           params.back_buffer_width, params.back_buffer_height, params.back_buffer_format,
                           params.windowed, device.get());
    };
    if (adapter >= adapters_.size() || !valid_type(type)) return done(kErrInvalidCall);
    const DeviceTypeSupport* support = usable_type(adapter, type);
    if (!support) return done(kErrNotAvailable);
    const DeviceCaps& caps = support->caps;
    // Exactly one processing mode must be set. The masked value is compared with each single flag,
    // so none at all, or software and hardware together, equals none of them and is refused.
    uint32_t processing = behavior_flags & (kCreateSoftwareVertexProcessing |
                                            kCreateHardwareVertexProcessing | kCreateMixedVertexProcessing);
    if (processing != kCreateSoftwareVertexProcessing && processing != kCreateHardwareVertexProcessing &&
        processing != kCreateMixedVertexProcessing) {
        return done(kErrInvalidCall);
    }
    // Mixed processing needs hardware transform and lighting just as hardware processing does.
    if (processing != kCreateSoftwareVertexProcessing && !(caps.dev_caps & kDevCapsHwTransformAndLight)) {
        return done(kErrInvalidCall);
    }
    // A pure device goes only with hardware processing, and the caps must offer it.
    if ((behavior_flags & kCreatePureDevice) &&
        (processing != kCreateHardwareVertexProcessing || !(caps.dev_caps & kDevCapsPureDevice))) {
        return done(kErrInvalidCall);
    }
    // Asked only after the arguments and flags have passed, so a call refused for those does not
    // reach the injected failure.
    Result injected = gfx_environment().take_failure(GfxFailKind::kDevice, kAnyPool);
    if (injected != kOk) return done(injected);
    DeviceCaps device_caps = caps;
    device_caps.device_type = type;
    device_caps.adapter_ordinal = adapter;
    // The check may fill in values, so it works on a copy: params changes only once the check has
    // succeeded, and a refused call leaves the caller's values as they were.
    PresentParameters checked = params;
    Result result = check_present_parameters(adapters_[adapter], device_caps, checked);
    if (result != kOk) return done(result);
    params = checked;
    const AdapterDescription& description = adapters_[adapter];
    // The window named in the parameters wins; the focus window serves when there is none.
    WindowHandle shown_in = checked.device_window ? checked.device_window : focus_window;
    // A provider that cannot make a backend does not fail the call. It is logged and the memory
    // backend takes over; without a provider memory was the choice, and nothing is logged.
    std::shared_ptr<GfxBackend> backend = provider_ ? provider_->make_backend(shown_in) : nullptr;
    if (provider_ && !backend) {
        layer_log("The %s backend cannot draw in the device window: the device keeps its frames in memory",
                  provider_->name());
    }
    if (!backend) backend = make_memory_backend();
    // The cast comes before the multiplication to keep it in 64 bits: 4096 MB is 4294967296 bytes,
    // one more than 32 bits can hold.
    auto shared = std::make_shared<DeviceShared>(
        static_cast<uint64_t>(description.video_memory_mb) * 1024 * 1024, std::move(backend));
    CreationParameters creation{adapter, type, focus_window, behavior_flags};
    device = GfxRef<GfxDevice>(new GfxDevice(shared, creation, checked, description));
    return done(kOk);
}

GfxRef<GfxSystem> create_gfx_system(uint32_t sdk_version) {
    GfxRef<GfxSystem> system;
    if (gfx_environment().runtime_available() && sdk_version == kSdkVersion) {
        std::shared_ptr<BackendProvider> provider;
        std::vector<AdapterDescription> adapters = gfx_environment().adapters();
        // The memory renderer keeps the environment's adapters and a null provider, which makes
        // create_device use the memory backend.
        if (gfx_environment().renderer() != GfxRenderer::kMemory) {
            AdapterDescription adapter;
            std::string error;
            provider = make_opengl_provider(adapter, error);
            if (provider) {
                // With OpenGL the environment's whole list gives way to the one adapter the
                // provider described, so adapter 0 is then the only valid index.
                adapters = {adapter};
                // The display-memory query answers from the environment's
                // adapters: it must describe the same machine.
                gfx_environment().set_adapters(adapters);
            } else {
                layer_log("OpenGL is not available (%s): the device keeps its frames in memory",
                          error.c_str());
            }
        }
        system = GfxRef<GfxSystem>(new GfxSystem(std::move(adapters), std::move(provider)));
    }
    // A refused creation is recorded too, as kFail with a null system.
    record_call(system ? kOk : kFail, "create_gfx_system", sdk_version, system.get());
    return system;
}

}  // namespace platform
