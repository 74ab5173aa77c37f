/*
 * Implements the rendering device the engine calls: arguments are checked against the adapter's
 * capabilities and the current state, and then either change that state or go on to a backend. The
 * state sits in one DeviceState, which the backend is handed to draw, present and clear, so
 * setting a render state merely stores a number. Construction and reset share one path: build the
 * swap chain, restore the default states, then tell the backend. A lost device stays unusable
 * until a reset succeeds; draws need an open scene and present a closed one. A texture laid over
 * the back buffer stays pending until a call is about to touch the pixels involved. Engine calls
 * report through record_call, and many first ask the environment for an injected failure.
 */
#include "platform/gfx/gfx_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gfx/adapter_description.h"
#include "platform/gfx/device_shared.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_backend.h"
#include "platform/gfx/gfx_helpers.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// State tables hold uint32_t, so float-valued states are kept as raw bits: 1.0f is stored as
// 0x3F800000. The copy uses memcpy because reading a float through an integer pointer breaks the
// aliasing rules.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Index into the sampler table, or -1 for a number that names no sampler.
int sampler_slot(uint32_t sampler) {
    // Two separate ranges of sampler numbers are packed into one table. Pixel samplers keep their
    // number; kDMapSampler follows them at kPixelSamplerCount, the next number at
    // kPixelSamplerCount + 1, and so on up to kVertexTextureSampler3. Callers have to test for -1
    // before they index with the result.
    if (sampler < kPixelSamplerCount) return static_cast<int>(sampler);
    if (sampler >= kDMapSampler && sampler <= kVertexTextureSampler3) {
        return static_cast<int>(kPixelSamplerCount + (sampler - kDMapSampler));
    }
    return -1;
}

// Gives the number of vertices or indices that a primitive count reads: 10 triangles take 30 in a
// list but 12 in a strip or fan, where each triangle after the first adds one. Zero primitives
// give 0 rather than the 1 or 2 lead-in elements. The products are 32-bit, so the draw methods run
// check_draw_state first, which holds the count to the caps limit.
uint32_t vertices_for(PrimitiveType type, uint32_t primitives) {
    switch (type) {
        case kPrimitivePointList:
            return primitives;
        case kPrimitiveLineList:
            return primitives * 2;
        case kPrimitiveLineStrip:
            return primitives ? primitives + 1 : 0;
        case kPrimitiveTriangleList:
            return primitives * 3;
        case kPrimitiveTriangleStrip:
        case kPrimitiveTriangleFan:
            return primitives ? primitives + 2 : 0;
    }
    return 0;
}

// Relies on the primitive types being numbered in one run from point list to triangle fan. A type
// added outside that run would need a change here and in vertices_for.
bool valid_primitive(PrimitiveType type) {
    return type >= kPrimitivePointList && type <= kPrimitiveTriangleFan;
}

// Right and bottom are exclusive, so a whole 640x480 surface is {0, 0, 640, 480}. Empty and
// inverted rectangles are refused. The signed tests have to come before the casts: with left >= 0
// and left < right, right is positive and keeps its value as an unsigned number.
bool inside(const Rect& rect, uint32_t width, uint32_t height) {
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           static_cast<uint32_t>(rect.right) <= width && static_cast<uint32_t>(rect.bottom) <= height;
}

// Looks for one area that covers the surface by itself. Two halves that cover it together give
// false; clear then draws the pending overlay and clears over it, which costs a draw but leaves
// the same picture.
bool covers_surface(const std::vector<Rect>& areas, const Surface& surface) {
    for (const Rect& area : areas) {
        if (area.left <= 0 && area.top <= 0 && area.right >= static_cast<int32_t>(surface.width()) &&
            area.bottom >= static_cast<int32_t>(surface.height()))
            return true;
    }
    return false;
}

// Intervals are bit flags that get masked against caps.presentation_intervals. A combination such
// as One | Two would pass that mask if just one of its bits were supported, so the value has to
// equal a single named interval first.
bool single_interval(uint32_t interval) {
    return interval == kPresentIntervalOne || interval == kPresentIntervalTwo ||
           interval == kPresentIntervalThree || interval == kPresentIntervalFour ||
           interval == kPresentIntervalImmediate;
}

// Stands in when light_enable meets an index that set_light has not filled: a white directional
// light shining along +z. Fields not assigned here keep what Light's own construction gives them.
Light default_light() {
    Light light;
    light.type = kLightDirectional;
    light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = {0.0f, 0.0f, 1.0f};
    return light;
}

// These two formats share one 32-bit layout and differ in whether the top byte means alpha. That
// is why stretch_rect lets one be copied to the other, while other formats have to match exactly.
bool is_color32(Format format) {
    return format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8;
}

// A draw writes its render targets: an overlay waiting on one is drawn first.
void draw_on_backend(DeviceState& s, const DrawCall& call) {
    // Unbound targets are null, which settle_overlay ignores. The order matters: settled after the
    // draw, the overlay would land on top of what the draw wrote.
    for (const auto& target : s.render_targets) s.settle_overlay(target.get());
    s.backend->draw(s, call);
}

// More references than the device's own and its bindings' mean the engine
// still holds the object.
bool held_outside(const Resource* resource, uint32_t device_refs) {
    // With device_refs 0, a texture bound to two samplers and held by nobody else has 2 references
    // against 2 binding references, so it is not held. A third reference has to belong to the
    // engine.
    return resource->ref_count() > device_refs + DeviceShared::binding_refs(resource);
}

// Formatting a call's values (registers, planes) is most of a frequent
// call's cost: done only when calls are recorded.
bool recording() {
    // Callers test this after they have changed the state, so switching recording on or off
    // affects the log and not what a call does.
    return gfx_environment().recorder().enabled();
}

}  // namespace

// Pairs a back buffer format with the display mode format used for it full screen. Alpha is
// dropped, so an A8R8G8B8 back buffer is shown in an X8R8G8B8 mode. Both the mode search in
// check_present_parameters and the mode stored by create_swap_chain use this pairing.
// kFormatUnknown means the format has no full-screen mode.
Format display_format_of(Format back_buffer_format) {
    switch (back_buffer_format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
            return kFormatX8R8G8B8;
        case kFormatR5G6B5:
            return kFormatR5G6B5;
        case kFormatA1R5G5B5:
        case kFormatX1R5G5B5:
            return kFormatX1R5G5B5;
        case kFormatA2R10G10B10:
            return kFormatA2R10G10B10;
        default:
            return kFormatUnknown;
    }
}

// Checks presentation settings and replaces zeros that ask for a default. It writes to params as
// it goes, so a failure can leave them partly filled in; reset therefore passes a copy and hands
// it back on success. caps.device_type has to be set beforehand, as it selects the support table.
Result check_present_parameters(const AdapterDescription& adapter, const DeviceCaps& caps,
                                PresentParameters& params) {
    const DeviceTypeSupport& support = adapter.device_type(caps.device_type);
    if (params.swap_effect < kSwapEffectDiscard || params.swap_effect > kSwapEffectCopy)
        return kErrInvalidCall;
    // Zero asks for one back buffer. It has to be replaced before the kSwapEffectCopy test below,
    // which would otherwise refuse it for not being 1.
    if (params.back_buffer_count == 0) params.back_buffer_count = 1;
    if (params.back_buffer_count > 3) return kErrInvalidCall;
    if (params.swap_effect == kSwapEffectCopy && params.back_buffer_count != 1) return kErrInvalidCall;
    if (params.windowed) {
        // In a window, a missing width, height or format comes from the desktop mode, each on its
        // own. Full screen has no such defaults: there the size has to match a listed mode.
        if (params.back_buffer_width == 0) params.back_buffer_width = adapter.desktop_mode.width;
        if (params.back_buffer_height == 0) params.back_buffer_height = adapter.desktop_mode.height;
        if (params.back_buffer_format == kFormatUnknown)
            params.back_buffer_format = adapter.desktop_mode.format;
        // A window is shown at whatever rate the desktop runs, so asking for a rate is an error.
        if (params.full_screen_refresh_rate != 0) return kErrInvalidCall;
        uint32_t interval = params.presentation_interval;
        if (interval != kPresentIntervalDefault && interval != kPresentIntervalOne &&
            interval != kPresentIntervalImmediate) {
            return kErrInvalidCall;
        }
        if (!contains(support.back_buffer_formats, params.back_buffer_format)) return kErrInvalidCall;
    } else {
        // Modes are listed by display format, so the back buffer format is converted before the
        // search. The back buffer format itself still has to be in the adapter's supported list,
        // since a known pairing alone does not show that this adapter offers it.
        Format display = display_format_of(params.back_buffer_format);
        if (display == kFormatUnknown || !contains(support.back_buffer_formats, params.back_buffer_format)) {
            return kErrInvalidCall;
        }
        bool found = false;
        for (const DisplayMode& mode : adapter.display_modes) {
            // A requested rate of 0 matches the first mode with the right size and format,
            // whatever its rate. create_swap_chain later takes the actual rate from the same list.
            if (mode.format == display && mode.width == params.back_buffer_width &&
                mode.height == params.back_buffer_height &&
                (params.full_screen_refresh_rate == 0 ||
                 mode.refresh_rate == params.full_screen_refresh_rate)) {
                found = true;
                break;
            }
        }
        if (!found) return kErrInvalidCall;
        uint32_t interval = params.presentation_interval;
        // The default interval skips both tests, so it is accepted even if the caps list no
        // matching bit.
        if (interval != kPresentIntervalDefault &&
            (!single_interval(interval) || !(caps.presentation_intervals & interval))) {
            return kErrInvalidCall;
        }
    }
    // Windowed sizes can still be zero here when the desktop mode they were taken from has a zero
    // size.
    if (params.back_buffer_width == 0 || params.back_buffer_height == 0) return kErrInvalidCall;
    // A multisampled back buffer has to use the discard swap effect and can't be lockable. Quality
    // counts from 0, so an entry with 4 quality levels accepts 0 to 3. Without multisampling the
    // quality has to be 0, which the else branch checks.
    if (params.multi_sample_type != kMultiSampleNone) {
        if (params.swap_effect != kSwapEffectDiscard) return kErrInvalidCall;
        if (params.flags & kPresentFlagLockableBackBuffer) return kErrInvalidCall;
        bool found = false;
        for (const MultiSampleSupport& entry : support.multi_samples) {
            if (entry.type == params.multi_sample_type &&
                params.multi_sample_quality < entry.quality_levels) {
                found = true;
            }
        }
        if (!found) return kErrInvalidCall;
    } else if (params.multi_sample_quality != 0) {
        return kErrInvalidCall;
    }
    // The depth format is looked at just when an automatic depth surface is wanted; otherwise it
    // may hold anything.
    if (params.enable_auto_depth_stencil &&
        !contains(support.depth_stencil_formats, params.auto_depth_stencil_format)) {
        return kErrInvalidCall;
    }
    return kOk;
}

// Mixed processing counts as software too, so a mixed device gets the wider register and shader
// version limits below.
bool DeviceState::software_vertex_processing() const {
    return creation.behavior_flags & (kCreateSoftwareVertexProcessing | kCreateMixedVertexProcessing);
}

// Software processing guarantees at least 256 registers: hardware with 96 gives 256, while
// hardware with 512 keeps 512. reset_states sizes vs_float from this number, so creation and caps
// have to be filled in before it runs.
uint32_t DeviceState::vertex_float_registers() const {
    uint32_t hardware = caps.max_vertex_shader_const;
    return software_vertex_processing() ? std::max(hardware, 256u) : hardware;
}

// The count follows the major pixel shader version: 224 registers from version 3, 32 for version 2
// and 8 below that. It sizes ps_float in reset_states and so decides which constant ranges the
// pixel setters and getters accept.
uint32_t DeviceState::pixel_float_registers() const {
    uint32_t major = shader_version_major(caps.pixel_shader_version);
    return major >= 3 ? 224 : (major >= 2 ? 32 : 8);
}

// The limit create_vertex_shader tests bytecode against. With software processing, shaders up to
// 3.0 are accepted even if the hardware caps name a lower version.
uint32_t DeviceState::max_vertex_shader_version() const {
    if (software_vertex_processing()) return vertex_shader_version(3, 0);
    return caps.vertex_shader_version;
}

// Drops each reference held by a binding, including a pending overlay, which is thereby discarded
// without being drawn. During a reset this runs before create_swap_chain, so that a binding does
// not keep an old back buffer or depth surface alive while the new ones are made.
void DeviceState::release_bindings() {
    for (auto& texture : textures) texture.set(nullptr);
    for (auto& stream : streams) stream.set(nullptr);
    stream_offsets.fill(0);
    stream_strides.fill(0);
    indices.set(nullptr);
    vertex_shader.set(nullptr);
    pixel_shader.set(nullptr);
    declaration.set(nullptr);
    for (auto& target : render_targets) target.set(nullptr);
    depth_stencil.set(nullptr);
    overlay.set(nullptr);
}

// Draws the pending overlay if the given surface matters to it, and does nothing for a null
// surface or when no overlay waits. Two surfaces matter: back buffer 0, where the overlay has to
// land before later work, and a level of the overlay's own texture, whose pixels have to be used
// before they change. Callers run this before they read or write a surface.
void DeviceState::settle_overlay(const Surface* surface) {
    BaseTexture* image = overlay.get();
    if (!image || !surface) return;
    const bool back_buffer = !back_buffers.empty() && surface == back_buffers[0].get();
    if (!back_buffer && surface->container() != image) return;
    // The backend takes the overlay from this state, so it has to be drawn before the binding is
    // cleared. Clearing it afterwards keeps the same overlay from being drawn a second time.
    backend->draw_back_buffer_overlay(*this);
    overlay.set(nullptr);
}

// Creates the back buffers and the optional depth surface from params and works out display_mode.
// It expects params with their defaults already filled in. The old surfaces are let go first, so
// old and new ones don't take up memory together unless another reference keeps the old ones.
void DeviceState::create_swap_chain() {
    back_buffers.clear();
    auto_depth_stencil.reset();
    Surface::Shape shape;
    shape.width = params.back_buffer_width;
    shape.height = params.back_buffer_height;
    shape.format = params.back_buffer_format;
    shape.pool = kPoolDefault;
    shape.usage = kUsageRenderTarget;
    shape.multi_sample_type = params.multi_sample_type;
    shape.multi_sample_quality = params.multi_sample_quality;
    shape.implicit = true;
    for (uint32_t i = 0; i < params.back_buffer_count; ++i) {
        back_buffers.emplace_back(new Surface(shared, shape, nullptr));
    }
    // The back buffers' shape is reused with a new format and usage. The depth surface therefore
    // has the same size, sample type and quality, which it needs in order to be used together with
    // them.
    if (params.enable_auto_depth_stencil) {
        shape.format = params.auto_depth_stencil_format;
        shape.usage = kUsageDepthStencil;
        auto_depth_stencil = GfxRef<Surface>(new Surface(shared, shape, nullptr));
    }
    if (params.windowed) {
        display_mode = adapter.desktop_mode;
    } else {
        display_mode = {params.back_buffer_width, params.back_buffer_height, params.full_screen_refresh_rate,
                        display_format_of(params.back_buffer_format)};
        // Full screen with a rate of 0 takes the rate of the first listed mode of that size and
        // format. If 1024x768 is listed at 60 and then at 75, display_mode reports 60.
        if (display_mode.refresh_rate == 0) {
            for (const DisplayMode& mode : adapter.display_modes) {
                if (mode.format == display_mode.format && mode.width == display_mode.width &&
                    mode.height == display_mode.height) {
                    display_mode.refresh_rate = mode.refresh_rate;
                    break;
                }
            }
        }
    }
}

// Gives a new or reset device its starting state. Bindings are released first because that step
// also empties target 0 and the depth surface, which the next two lines fill. params, caps and the
// new swap chain have to be in place. The gamma ramp, the cursor flag and the count of presented
// frames are not touched, so they outlive a reset.
void DeviceState::reset_states() {
    release_bindings();
    render_targets[0].set(back_buffers.empty() ? nullptr : back_buffers[0].get());
    depth_stencil.set(auto_depth_stencil.get());
    viewport = Viewport{0, 0, params.back_buffer_width, params.back_buffer_height, 0.0f, 1.0f};
    scissor_rect = Rect{0, 0, static_cast<int32_t>(params.back_buffer_width),
                        static_cast<int32_t>(params.back_buffer_height)};
    for (auto& plane : clip_planes) plane.fill(0.0f);

    // States not listed below keep this 0. Float-valued ones go through float_bits, because
    // whoever reads the table has to turn the bits back into a float.
    render_states.fill(0);
    auto rs = [this](RenderStateType state, uint32_t value) { render_states[state] = value; };
    // Depth testing starts switched on just when the swap chain comes with its own depth surface;
    // otherwise there would be nothing to test against.
    rs(kRsZEnable, params.enable_auto_depth_stencil ? kZbTrue : kZbFalse);
    rs(kRsFillMode, kFillSolid);
    rs(kRsShadeMode, kShadeGouraud);
    rs(kRsZWriteEnable, 1);
    rs(kRsLastPixel, 1);
    rs(kRsSrcBlend, kBlendOne);
    rs(kRsDestBlend, kBlendZero);
    rs(kRsCullMode, kCullCcw);
    rs(kRsZFunc, kCmpLessEqual);
    rs(kRsAlphaFunc, kCmpAlways);
    rs(kRsFogEnd, float_bits(1.0f));
    rs(kRsFogDensity, float_bits(1.0f));
    rs(kRsStencilFail, kStencilOpKeep);
    rs(kRsStencilZFail, kStencilOpKeep);
    rs(kRsStencilPass, kStencilOpKeep);
    rs(kRsStencilFunc, kCmpAlways);
    rs(kRsStencilMask, 0xFFFFFFFF);
    rs(kRsStencilWriteMask, 0xFFFFFFFF);
    rs(kRsTextureFactor, 0xFFFFFFFF);
    rs(kRsClipping, 1);
    rs(kRsLighting, 1);
    rs(kRsColorVertex, 1);
    rs(kRsLocalViewer, 1);
    rs(kRsDiffuseMaterialSource, kMcsColor1);
    rs(kRsSpecularMaterialSource, kMcsColor2);
    rs(kRsAmbientMaterialSource, kMcsMaterial);
    rs(kRsEmissiveMaterialSource, kMcsMaterial);
    rs(kRsPointSize, float_bits(1.0f));
    rs(kRsPointSizeMin, float_bits(1.0f));
    rs(kRsPointScaleA, float_bits(1.0f));
    rs(kRsMultiSampleAntialias, 1);
    rs(kRsMultiSampleMask, 0xFFFFFFFF);
    rs(kRsDebugMonitorToken, 0xFFFFFFFF);
    // Caps that report no maximum point size fall back to 64, so that the upper limit does not
    // start at 0 and below the minimum of 1.
    rs(kRsPointSizeMax, float_bits(caps.max_point_size > 0 ? caps.max_point_size : 64.0f));
    rs(kRsColorWriteEnable, 0xF);
    rs(kRsBlendOp, kBlendOpAdd);
    rs(kRsPositionDegree, 3);
    rs(kRsNormalDegree, 1);
    rs(kRsMinTessellationLevel, float_bits(1.0f));
    rs(kRsMaxTessellationLevel, float_bits(1.0f));
    rs(kRsAdaptiveTessZ, float_bits(1.0f));
    rs(kRsCcwStencilFail, kStencilOpKeep);
    rs(kRsCcwStencilZFail, kStencilOpKeep);
    rs(kRsCcwStencilPass, kStencilOpKeep);
    rs(kRsCcwStencilFunc, kCmpAlways);
    rs(kRsColorWriteEnable1, 0xF);
    rs(kRsColorWriteEnable2, 0xF);
    rs(kRsColorWriteEnable3, 0xF);
    rs(kRsBlendFactor, 0xFFFFFFFF);
    rs(kRsSrcBlendAlpha, kBlendOne);
    rs(kRsDestBlendAlpha, kBlendZero);
    rs(kRsBlendOpAlpha, kBlendOpAdd);

    // Covers the whole packed table, so the samplers past the pixel range start with the same wrap
    // addressing and point filtering.
    for (auto& sampler : samplers) {
        sampler.fill(0);
        sampler[kSampAddressU] = kTaddressWrap;
        sampler[kSampAddressV] = kTaddressWrap;
        sampler[kSampAddressW] = kTaddressWrap;
        sampler[kSampMagFilter] = kTexfPoint;
        sampler[kSampMinFilter] = kTexfPoint;
        sampler[kSampMipFilter] = kTexfNone;
        sampler[kSampMaxAnisotropy] = 1;
    }
    // Stage 0 multiplies the texture with the current colour and takes its alpha from the texture;
    // the later stages start disabled. Each stage reads the texture coordinate set of its own
    // number, so stage 3 starts with set 3.
    for (uint32_t i = 0; i < kTextureStageCount; ++i) {
        auto& stage = stages[i];
        stage.fill(0);
        stage[kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
        stage[kTssColorArg1] = kTaTexture;
        stage[kTssColorArg2] = kTaCurrent;
        stage[kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
        stage[kTssAlphaArg1] = kTaTexture;
        stage[kTssAlphaArg2] = kTaCurrent;
        stage[kTssTexCoordIndex] = i;
        stage[kTssTextureTransformFlags] = kTtffDisable;
        stage[kTssColorArg0] = kTaCurrent;
        stage[kTssAlphaArg0] = kTaCurrent;
        stage[kTssResultArg] = kTaCurrent;
    }
    // An absent entry has a meaning in these maps: get_transform returns a default matrix for it,
    // while get_light and get_light_enable report an error.
    transforms.clear();
    lights.clear();
    light_enables.clear();
    material = Material();
    // These sizes are the limits that write_registers and read_registers check against. Float and
    // integer registers take four values each and boolean ones a single value, so 256 float
    // registers make 1024 floats.
    vs_float.assign(static_cast<size_t>(vertex_float_registers()) * 4, 0.0f);
    vs_int.assign(kIntRegisters * 4, 0);
    vs_bool.assign(kBoolRegisters, 0);
    ps_float.assign(static_cast<size_t>(pixel_float_registers()) * 4, 0.0f);
    ps_int.assign(kIntRegisters * 4, 0);
    ps_bool.assign(kBoolRegisters, 0);
    // The counters go up instead of back to 0. A restarted counter could equal a value that was
    // seen before the reset, and the cleared constants would then look unchanged.
    ++vs_constants_version;
    ++ps_constants_version;
    fvf = 0;
    in_scene = false;
}

// Tells reset whether the engine still has a reference to something in the default pool. Bindings
// need not be released first, because held_outside subtracts their references: a buffer that is
// merely bound does not block a reset.
bool DeviceState::engine_holds_default_pool() const {
    for (const Resource* resource : shared->live()) {
        if (resource->pool() == kPoolDefault && held_outside(resource, 0)) return true;
    }
    for (const GfxRef<Surface>& buffer : back_buffers) {
        // The 1 stands for the reference that back_buffers itself keeps; the automatic depth
        // surface below is counted the same way. Objects in the live list above are compared with
        // 0, as no such device reference is expected on them.
        if (held_outside(buffer.get(), 1)) return true;
    }
    return auto_depth_stencil && held_outside(auto_depth_stencil.get(), 1);
}

// Lists the streams the current vertex layout reads, each once, in the order in which the
// declaration first names them. Elements on streams 0, 2, 0 give {0, 2}. Without a declaration the
// answer is stream 0.
std::vector<uint32_t> DeviceState::used_streams() const {
    std::vector<uint32_t> used;
    if (declaration.get()) {
        for (const VertexElement& element : declaration.get()->elements()) {
            if (std::find(used.begin(), used.end(), element.stream) == used.end()) {
                used.push_back(element.stream);
            }
        }
    } else {
        used.push_back(0);
    }
    return used;
}

// Holds the conditions shared by the four draw methods, which call it before anything else. It has
// to pass before vertices_for is used, since it rules out unknown types and limits the count. A
// count of 0 passes. There has to be a declaration or a non-zero vertex format to describe the
// vertices.
Result DeviceState::check_draw_state(PrimitiveType type, uint32_t primitives) const {
    if (!in_scene || !valid_primitive(type)) return kErrInvalidCall;
    if (primitives > caps.max_primitive_count) return kErrInvalidCall;
    if (!declaration.get() && fvf == 0) return kErrInvalidCall;
    return kOk;
}

// Checks that the vertices from first up to first + count lie inside each stream the layout reads.
// It takes a signed 64-bit start because an indexed draw adds a base that may be negative.
Result DeviceState::check_vertex_range(int64_t first, uint32_t count) const {
    if (first < 0) return kErrInvalidCall;
    // Checked for every draw: the streams are walked without a list of them.
    auto check = [&](uint32_t stream) {
        // A stream without a buffer fails the draw. The end is worked out in 64 bits: with offset
        // 32, stride 16, first 10 and count 3 it is 32 + 13 * 16 = 240, and the buffer has to hold
        // at least 240 bytes.
        if (stream >= kMaxStreams) return false;
        const VertexBuffer* buffer = streams[stream].get();
        if (!buffer) return false;
        uint64_t end = stream_offsets[stream] + static_cast<uint64_t>(first + count) * stream_strides[stream];
        return end <= buffer->size();
    };
    // Without a declaration the vertex format describes a single stream, so stream 0 is the one to
    // check.
    if (!declaration.get()) return check(0) ? kOk : kErrInvalidCall;
    for (const VertexElement& element : declaration.get()->elements()) {
        if (!check(element.stream)) return kErrInvalidCall;
    }
    return kOk;
}

// Checks the arguments shared by flat and cube textures and turns a level count of 0 into the full
// chain. levels is the one argument it changes; width and height come back as they were given.
// Callers need the final level count before they can add up the sizes of the levels.
Result DeviceState::check_texture(uint32_t& width, uint32_t& height, uint32_t& levels, uint32_t usage,
                                  Format format, Pool pool, bool cube) const {
    const DeviceTypeSupport& support = adapter.device_type(creation.device_type);
    if (width == 0 || height == 0 || pool > kPoolScratch) return kErrInvalidCall;
    // Render targets and depth surfaces are restricted to the default pool, and a dynamic texture
    // can't be a managed one.
    if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && pool != kPoolDefault) return kErrInvalidCall;
    if ((usage & kUsageDynamic) && pool == kPoolManaged) return kErrInvalidCall;
    if (format_bits_per_pixel(format) == 0) return kErrInvalidCall;
    // Scratch textures skip the format lists, the size limit and the power-of-two rule and just
    // need a format of known size. They can't be bound for drawing, since set_texture refuses that
    // pool, so the hardware limits don't apply to them.
    if (pool != kPoolScratch) {
        const std::vector<Format>& formats = (usage & kUsageDepthStencil)   ? support.depth_stencil_formats
                                             : (usage & kUsageRenderTarget) ? support.render_target_formats
                                             : cube                         ? support.cube_texture_formats
                                                                            : support.texture_formats;
        if (!contains(formats, format)) return kErrInvalidCall;
        if (width > caps.max_texture_width || height > caps.max_texture_height) return kErrInvalidCall;
        // n & (n - 1) clears the lowest set bit, so it is 0 for powers of two: 256 & 255 is 0,
        // while 300 & 299 is 296. Other sizes are refused just when the adapter demands powers of
        // two and does not offer the conditional exception.
        bool pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
        if ((caps.texture_caps & kPtextureCapsPow2) &&
            !(caps.texture_caps & kPtextureCapsNonPow2Conditional) && !pow2) {
            return kErrInvalidCall;
        }
    }
    // The longer side decides the chain: 256x64 halves eight times until 256 reaches 1, which
    // makes 9 levels. Asking for 0 gives those 9, and asking for 10 is refused.
    uint32_t chain = 1;
    for (uint32_t extent = std::max(width, height); extent > 1; extent >>= 1) ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return kErrInvalidCall;
    return kOk;
}

// The video memory budget applies to the default pool; requests for other pools pass whatever
// their size. Callers test this before they construct a resource, so a refusal leaves nothing to
// undo.
Result DeviceState::check_memory(Pool pool, uint64_t bytes) const {
    if (pool == kPoolDefault && !shared->fits(bytes)) return kErrOutOfVideoMemory;
    return kOk;
}

// The order of the assignments matters. shared has to be set before create_swap_chain, whose
// surfaces take it, and creation, params, adapter and caps before the swap chain and the states
// that are derived from them. The device is added to the environment last, when it is complete.
GfxDevice::GfxDevice(std::shared_ptr<DeviceShared> shared, const CreationParameters& creation,
                     const PresentParameters& params, const AdapterDescription& adapter)
    : state_(std::make_unique<DeviceState>()) {
    DeviceState& s = *state_;
    s.shared = std::move(shared);
    s.creation = creation;
    s.params = params;
    s.adapter = adapter;
    s.caps = adapter.device_type(creation.device_type).caps;
    s.caps.device_type = creation.device_type;
    s.caps.adapter_ordinal = creation.adapter;
    // The starting ramp is linear. Multiplying by 257 stretches 8 bits to the full 16-bit range: 0
    // stays 0, 128 becomes 32896 and 255 becomes 65535.
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i * 257);
        s.gamma.red[i] = value;
        s.gamma.green[i] = value;
        s.gamma.blue[i] = value;
    }
    s.backend = &s.shared->backend();
    s.create_swap_chain();
    s.reset_states();
    s.backend->swap_chain_created(s);
    gfx_environment().add_device(this);
}

// The device leaves the environment's list while state_ still exists, so it can't be found there
// with its state already gone. The bindings are let go before the state that holds them is
// destroyed.
GfxDevice::~GfxDevice() {
    gfx_environment().remove_device(this);
    state_->release_bindings();
    state_.reset();
}

const char* GfxDevice::kind_name() const {
    return "device";
}

// Device state and frames

Result GfxDevice::test_cooperative_level() {
    // Walks a lost device towards its reset. After lose(2, X), the first two calls answer
    // kErrDeviceLost; the third moves health to kNotReset and, in the same call, answers X through
    // the test below. Later calls go on answering X until a reset changes the state.
    DeviceState& s = *state_;
    Result result = kOk;
    if (s.health == Health::kLost) {
        if (s.lost_answers > 0) {
            --s.lost_answers;
            result = kErrDeviceLost;
        } else {
            s.health = Health::kNotReset;
        }
    }
    if (s.health == Health::kNotReset) result = s.after_loss;
    return record_call(result, "test_cooperative_level");
}

// Puts the device into the lost state on request. lost_answers is the number of times
// test_cooperative_level will report the loss before it answers with after. With 0 the lost phase
// is skipped and the very next call gives after.
void GfxDevice::lose(uint32_t lost_answers, Result after) {
    DeviceState& s = *state_;
    s.health = lost_answers > 0 ? Health::kLost : Health::kNotReset;
    s.lost_answers = lost_answers;
    s.after_loss = after;
}

Result GfxDevice::reset(PresentParameters& params) {
    DeviceState& s = *state_;
    // params is captured by reference and read when the call is recorded. A success therefore
    // records the values with defaults filled in, and a failure records what the caller passed.
    auto done = [&](Result result) {
        return record_call(result, "reset", params.back_buffer_width, params.back_buffer_height,
                           params.back_buffer_format, params.back_buffer_count, params.multi_sample_type,
                           params.swap_effect, params.windowed, params.presentation_interval);
    };
    // A reset is refused while loss answers remain. Once they are used up it may go ahead, even if
    // test_cooperative_level has not yet moved health on to kNotReset.
    if (s.health == Health::kLost && s.lost_answers > 0) return done(kErrDeviceLost);
    Result injected = gfx_environment().take_failure(GfxFailKind::kReset, kAnyPool);
    if (injected != kOk) {
        // A failed reset leaves the device unusable: present fails and test_cooperative_level
        // answers kErrDeviceNotReset until a later reset succeeds. Refused parameters below have
        // the same effect.
        s.health = Health::kNotReset;
        s.after_loss = kErrDeviceNotReset;
        return done(injected);
    }
    // Unlike the failures around it, this one leaves health and the whole state alone. The engine
    // can release what it holds and call again.
    if (s.engine_holds_default_pool()) return done(kErrInvalidCall);
    // The check works on a copy, so the caller's parameters stay as they were if it fails.
    PresentParameters checked = params;
    Result result = check_present_parameters(s.adapter, s.caps, checked);
    if (result != kOk) {
        s.health = Health::kNotReset;
        s.after_loss = kErrDeviceNotReset;
        return done(result);
    }
    params = checked;
    // From here on nothing returns an error. The bindings go first, then the new parameters are
    // stored, because both create_swap_chain and reset_states read s.params. The backend is told
    // last, when it can see the finished swap chain and default states.
    s.release_bindings();
    s.params = checked;
    s.create_swap_chain();
    s.reset_states();
    s.backend->swap_chain_created(s);
    s.health = Health::kOperational;
    s.lost_answers = 0;
    return done(kOk);
}

Result GfxDevice::begin_scene() {
    // Scenes don't nest: a second begin fails and leaves the first scene open. An end without a
    // begin fails as well.
    DeviceState& s = *state_;
    Result result = s.in_scene ? kErrInvalidCall : kOk;
    if (result == kOk) s.in_scene = true;
    return record_call(result, "begin_scene");
}

Result GfxDevice::end_scene() {
    DeviceState& s = *state_;
    Result result = s.in_scene ? kOk : kErrInvalidCall;
    s.in_scene = false;
    return record_call(result, "end_scene");
}

Result GfxDevice::present(const Rect* source, const Rect* dest, WindowHandle override_window) {
    DeviceState& s = *state_;
    Result result = kOk;
    // A wrong call is reported before a lost device, so presenting inside a scene gives
    // kErrInvalidCall even when the device is lost. Source and destination rectangles are accepted
    // just with the copy swap effect.
    if (s.in_scene || ((source || dest) && s.params.swap_effect != kSwapEffectCopy)) {
        result = kErrInvalidCall;
    } else if (s.health != Health::kOperational) {
        result = kErrDeviceLost;
    } else {
        // A pending overlay is not settled here; it goes to the backend as part of the state. A
        // frame is counted once the backend reports success.
        result = s.backend->present(s, source, dest);
        if (result == kOk) ++s.presented_frames;
    }
    return record_call(result, "present", source, dest, override_window);
}

// Puts a texture in line to be drawn over back buffer 0 without drawing it yet. One overlay can
// wait at a time. settle_overlay draws it as soon as a draw, clear or copy touches the surfaces it
// depends on.
Result GfxDevice::set_back_buffer_overlay(Texture* texture, const Rect* rect, BackBufferOverlayBlend blend) {
    DeviceState& s = *state_;
    auto done = [&](Result result) {
        return record_call(result, "set_back_buffer_overlay", texture, rect, static_cast<int32_t>(blend));
    };
    Surface* back_buffer = s.back_buffers.empty() ? nullptr : s.back_buffers[0].get();
    // A null texture takes back a waiting overlay: it is dropped and not drawn.
    if (!texture) {
        s.overlay.set(nullptr);
        return done(kOk);
    }
    if (!back_buffer || format_is_depth_stencil(texture->format()) ||
        (blend != BackBufferOverlayBlend::kAlpha && blend != BackBufferOverlayBlend::kPremultiplied))
        return done(kErrInvalidCall);
    const Rect whole{0, 0, static_cast<int32_t>(back_buffer->width()),
                     static_cast<int32_t>(back_buffer->height())};
    const Rect area = rect ? *rect : whole;
    if (!inside(area, back_buffer->width(), back_buffer->height())) return done(kErrInvalidCall);
    // The overlay before stands for a draw made before this one.
    s.settle_overlay(back_buffer);
    // This has to follow the settling above, which ends by clearing the overlay binding. The
    // rectangle and blend mode are also replaced after it, because the earlier overlay is drawn
    // with its own.
    s.overlay.set(texture);
    s.overlay_rect = area;
    s.overlay_blend = blend;
    return done(kOk);
}

Result GfxDevice::clear(uint32_t rect_count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) {
    // Clears within the viewport. The arguments are checked in full before any overlay or area is
    // touched, so a refused call changes nothing in the state.
    DeviceState& s = *state_;
    auto done = [&](Result result) {
        return record_call(result, "clear", rect_count,
                           rect_count ? call_text::rect(rects) : std::string("null"), flags, color, z,
                           stencil);
    };
    Surface* depth = s.depth_stencil.get();
    if ((rect_count && !rects) || !(flags & (kClearTarget | kClearZBuffer | kClearStencil))) {
        return done(kErrInvalidCall);
    }
    if ((flags & (kClearZBuffer | kClearStencil)) && !depth) return done(kErrInvalidCall);
    // depth can be used here because the line above has already refused a stencil clear without a
    // depth surface.
    if ((flags & kClearStencil) && !format_has_stencil(depth->format())) return done(kErrInvalidCall);
    if (z < 0.0f || z > 1.0f) return done(kErrInvalidCall);
    Rect view{static_cast<int32_t>(s.viewport.x), static_cast<int32_t>(s.viewport.y),
              static_cast<int32_t>(s.viewport.x + s.viewport.width),
              static_cast<int32_t>(s.viewport.y + s.viewport.height)};
    // The list lives in the state so that its storage is reused from one clear to the next instead
    // of being allocated each time.
    std::vector<Rect>& areas = s.clear_areas;
    areas.clear();
    if (rect_count == 0) {
        areas.push_back(view);
    } else {
        for (uint32_t i = 0; i < rect_count; ++i) {
            // Each rectangle is cut down to the viewport. With a viewport 640 wide, one from -10
            // to 100 becomes 0 to 100, and one from 700 to 800 comes out inverted and is dropped.
            Rect area{std::max(rects[i].left, view.left), std::max(rects[i].top, view.top),
                      std::min(rects[i].right, view.right), std::min(rects[i].bottom, view.bottom)};
            if (area.left < area.right && area.top < area.bottom) areas.push_back(area);
        }
    }
    Surface* back_buffer = s.back_buffers.empty() ? nullptr : s.back_buffers[0].get();
    for (const auto& target : s.render_targets) {
        // Its colour cleared everywhere, the back buffer shows no overlay.
        if (target.get() == back_buffer && (flags & kClearTarget) && covers_surface(areas, *back_buffer)) {
            s.overlay.set(nullptr);
            continue;
        }
        // The other cases still need the overlay's pixels: a partial clear leaves some of it
        // visible, and clearing its source texture would destroy it before use.
        s.settle_overlay(target.get());
    }
    // areas is empty when all the rectangles fall outside the viewport. The backend is still
    // called and has to cope with an empty list.
    s.backend->clear(s, areas, flags, color, z, stencil);
    return done(kOk);
}

Result GfxDevice::set_viewport(const Viewport& viewport) {
    // The viewport has to lie inside target 0. The sums are made in 64 bits because x and width
    // are both unsigned 32-bit values: x = 0xFFFFFFFF with width 2 would wrap to 1 and pass. The
    // depth range has to stay ordered within 0 to 1.
    DeviceState& s = *state_;
    Surface* target = s.render_targets[0].get();
    Result result = kOk;
    if (!target || static_cast<uint64_t>(viewport.x) + viewport.width > target->width() ||
        static_cast<uint64_t>(viewport.y) + viewport.height > target->height() || viewport.min_z < 0.0f ||
        viewport.max_z > 1.0f || viewport.min_z > viewport.max_z) {
        result = kErrInvalidCall;
    } else {
        s.viewport = viewport;
    }
    return record_call(result, "set_viewport", viewport.x, viewport.y, viewport.width, viewport.height,
                       viewport.min_z, viewport.max_z);
}

Result GfxDevice::get_viewport(Viewport& viewport) const {
    viewport = state_->viewport;
    return record_call(kOk, "get_viewport");
}

Result GfxDevice::set_scissor_rect(const Rect& rect) {
    Result result = kOk;
    // An empty rectangle is accepted, an inverted one is not. The rectangle is not compared with
    // the target's size.
    if (rect.left > rect.right || rect.top > rect.bottom) {
        result = kErrInvalidCall;
    } else {
        state_->scissor_rect = rect;
    }
    return record_call(result, "set_scissor_rect", rect.left, rect.top, rect.right, rect.bottom);
}

Result GfxDevice::get_scissor_rect(Rect& rect) const {
    rect = state_->scissor_rect;
    return record_call(kOk, "get_scissor_rect");
}

void GfxDevice::set_gamma_ramp(uint32_t swap_chain, uint32_t flags, const GammaRamp& ramp) {
    // Swap chain 0 is the one that exists, so a ramp for another number is recorded but not
    // stored. The record carries the last entry of each colour and not the whole table.
    if (swap_chain == 0) state_->gamma = ramp;
    record_call(kOk, "set_gamma_ramp", swap_chain, flags, ramp.red[255], ramp.green[255], ramp.blue[255]);
}

void GfxDevice::get_gamma_ramp(uint32_t swap_chain, GammaRamp& ramp) const {
    ramp = state_->gamma;
    record_call(kOk, "get_gamma_ramp", swap_chain);
}

Result GfxDevice::set_clip_plane(uint32_t index, const float plane[4]) {
    DeviceState& s = *state_;
    Result result = kOk;
    // The number of planes is bounded both by the table and by what the adapter supports,
    // whichever is smaller.
    if (!plane || index >= std::min<uint32_t>(kMaxClipPlanes, s.caps.max_user_clip_planes)) {
        result = kErrInvalidCall;
    } else {
        std::copy(plane, plane + 4, s.clip_planes[index].begin());
    }
    // The plane has been stored by now. This return skips building the text of its four values.
    if (!recording()) return result;
    return record_call(result, "set_clip_plane", index,
                       plane ? call_text::floats(plane, 4) : std::string("null"));
}

Result GfxDevice::get_clip_plane(uint32_t index, float plane[4]) const {
    const DeviceState& s = *state_;
    Result result = kOk;
    if (!plane || index >= kMaxClipPlanes) {
        result = kErrInvalidCall;
    } else {
        std::copy(s.clip_planes[index].begin(), s.clip_planes[index].end(), plane);
    }
    return record_call(result, "get_clip_plane", index);
}

// Returns the earlier setting, so a caller can put it back later.
bool GfxDevice::show_cursor(bool show) {
    bool was = state_->cursor_shown;
    state_->cursor_shown = show;
    record_call(kOk, "show_cursor", show);
    return was;
}

// Starts from the unused part of the budget. The comparison avoids an unsigned subtraction that
// would wrap to a huge number when more than the budget is in use.
uint32_t GfxDevice::get_available_texture_mem() const {
    const DeviceShared& shared = *state_->shared;
    uint64_t budget = shared.budget();
    uint64_t free = budget > shared.used() ? budget - shared.used() : 0;
    // The driver's own figure, where it tells one, is the truer one.
    const int64_t reported = shared.backend().available_video_memory();
    // A negative figure means the backend has none to give. Otherwise the smaller of the two
    // counts, so the answer never exceeds the budget that check_memory works with.
    if (reported >= 0) free = std::min(free, static_cast<uint64_t>(reported));
    constexpr uint64_t kMegabyte = 1024 * 1024;
    // Integer division rounds down to whole megabytes, so 3.5 MB free is reported as 3 MB. The
    // return value below is held to 32 bits, so larger amounts read as 0xFFFFFFFF instead of
    // wrapping to a small number.
    free = free / kMegabyte * kMegabyte;
    record_call(kOk, "get_available_texture_mem");
    return free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
}

Result GfxDevice::get_device_caps(DeviceCaps& caps) const {
    caps = state_->caps;
    return record_call(kOk, "get_device_caps");
}

Result GfxDevice::get_display_mode(uint32_t swap_chain, DisplayMode& mode) const {
    if (swap_chain != 0) return record_call(kErrInvalidCall, "get_display_mode", swap_chain);
    mode = state_->display_mode;
    return record_call(kOk, "get_display_mode", swap_chain);
}

Result GfxDevice::get_creation_parameters(CreationParameters& creation) const {
    creation = state_->creation;
    return record_call(kOk, "get_creation_parameters");
}

// States

Result GfxDevice::set_render_state(RenderStateType state, uint32_t value) {
    Result result = kOk;
    // The injected failure is asked for before the arguments are looked at, so it takes precedence
    // over an invalid state number. In both cases the stored value stays as it was. State numbers
    // start at 1, which is why 0 is refused; the sampler and stage setters follow the same
    // pattern.
    const Result injected = gfx_environment().take_failure(GfxFailKind::kState, kAnyPool);
    if (injected != kOk) {
        result = injected;
    } else if (state == 0 || state >= kRenderStateLimit) {
        result = kErrInvalidCall;
    } else {
        state_->render_states[state] = value;
    }
    return record_call(result, "set_render_state", state, value);
}

Result GfxDevice::get_render_state(RenderStateType state, uint32_t& value) const {
    if (state == 0 || state >= kRenderStateLimit)
        return record_call(kErrInvalidCall, "get_render_state", state);
    value = state_->render_states[state];
    return record_call(kOk, "get_render_state", state);
}

Result GfxDevice::set_sampler_state(uint32_t sampler, SamplerStateType type, uint32_t value) {
    int slot = sampler_slot(sampler);
    Result result = kOk;
    const Result injected = gfx_environment().take_failure(GfxFailKind::kState, kAnyPool);
    if (injected != kOk) {
        result = injected;
    } else if (slot < 0 || type == 0 || type >= kSamplerStateLimit) {
        result = kErrInvalidCall;
    } else {
        state_->samplers[slot][type] = value;
    }
    return record_call(result, "set_sampler_state", sampler, type, value);
}

Result GfxDevice::get_sampler_state(uint32_t sampler, SamplerStateType type, uint32_t& value) const {
    // The number is turned into a slot with the same function the setter uses, so both reach the
    // same entry for samplers beyond the pixel range.
    int slot = sampler_slot(sampler);
    if (slot < 0 || type == 0 || type >= kSamplerStateLimit) {
        return record_call(kErrInvalidCall, "get_sampler_state", sampler, type);
    }
    value = state_->samplers[slot][type];
    return record_call(kOk, "get_sampler_state", sampler, type);
}

Result GfxDevice::set_texture_stage_state(uint32_t stage, TextureStageStateType type, uint32_t value) {
    Result result = kOk;
    const Result injected = gfx_environment().take_failure(GfxFailKind::kState, kAnyPool);
    if (injected != kOk) {
        result = injected;
    } else if (stage >= kTextureStageCount || type == 0 || type >= kTextureStageStateLimit) {
        result = kErrInvalidCall;
    } else {
        state_->stages[stage][type] = value;
    }
    return record_call(result, "set_texture_stage_state", stage, type, value);
}

Result GfxDevice::get_texture_stage_state(uint32_t stage, TextureStageStateType type, uint32_t& value) const {
    if (stage >= kTextureStageCount || type == 0 || type >= kTextureStageStateLimit) {
        return record_call(kErrInvalidCall, "get_texture_stage_state", stage, type);
    }
    value = state_->stages[stage][type];
    return record_call(kOk, "get_texture_stage_state", stage, type);
}

namespace {

// Accepts the view and projection matrices, eight texture matrices and 256 world matrices.
// set_transform depends on this to keep its map from growing without limit.
bool valid_transform(uint32_t state) {
    return state == kTransformView || state == kTransformProjection ||
           (state >= kTransformTexture0 && state <= kTransformTexture7) ||
           (state >= kTransformWorld && state < kTransformWorld + 256);
}

}  // namespace

Result GfxDevice::set_transform(TransformStateType state, const GfxMatrix& matrix) {
    Result result = kOk;
    if (!valid_transform(state)) {
        result = kErrInvalidCall;
    } else {
        state_->transforms[state] = matrix;
    }
    return record_call(result, "set_transform", state, matrix);
}

Result GfxDevice::get_transform(TransformStateType state, GfxMatrix& matrix) const {
    if (!valid_transform(state)) return record_call(kErrInvalidCall, "get_transform", state);
    // A matrix that was not set since the last reset has no entry and is returned as a
    // default-constructed GfxMatrix, with kOk.
    auto it = state_->transforms.find(state);
    matrix = it == state_->transforms.end() ? GfxMatrix() : it->second;
    return record_call(kOk, "get_transform", state);
}

// Lights live in a map, so the index may be any 32-bit number with gaps between them. Setting a
// light does not switch it on; that is kept separately in light_enables.
Result GfxDevice::set_light(uint32_t index, const Light& light) {
    Result result = kOk;
    if (light.type < kLightPoint || light.type > kLightDirectional) {
        result = kErrInvalidCall;
    } else {
        state_->lights[index] = light;
    }
    return record_call(result, "set_light", index, light.type, light.diffuse.r, light.diffuse.g,
                       light.diffuse.b, light.diffuse.a, light.direction.x, light.direction.y,
                       light.direction.z);
}

Result GfxDevice::get_light(uint32_t index, Light& light) const {
    auto it = state_->lights.find(index);
    if (it == state_->lights.end()) return record_call(kErrInvalidCall, "get_light", index);
    light = it->second;
    return record_call(kOk, "get_light", index);
}

Result GfxDevice::light_enable(uint32_t index, bool enable) {
    DeviceState& s = *state_;
    // Enabling a light that was never set gives it the default light.
    if (s.lights.find(index) == s.lights.end()) s.lights[index] = default_light();
    s.light_enables[index] = enable;
    return record_call(kOk, "light_enable", index, enable);
}

Result GfxDevice::get_light_enable(uint32_t index, bool& enable) const {
    auto it = state_->light_enables.find(index);
    // Whether the light exists decides between an error and an answer. A light that was set but
    // never enabled or disabled has no entry in light_enables and counts as off.
    if (state_->lights.find(index) == state_->lights.end()) {
        return record_call(kErrInvalidCall, "get_light_enable", index);
    }
    enable = it != state_->light_enables.end() && it->second;
    return record_call(kOk, "get_light_enable", index);
}

Result GfxDevice::set_material(const Material& material) {
    state_->material = material;
    return record_call(kOk, "set_material", material.diffuse.r, material.diffuse.g, material.diffuse.b,
                       material.diffuse.a, material.ambient.r, material.ambient.g, material.ambient.b,
                       material.ambient.a, material.power);
}

Result GfxDevice::get_material(Material& material) const {
    material = state_->material;
    return record_call(kOk, "get_material");
}

// Null unbinds the sampler. Textures from the default and managed pools can be bound; those in
// system memory or scratch are refused, and the earlier binding stays.
Result GfxDevice::set_texture(uint32_t sampler, BaseTexture* texture) {
    int slot = sampler_slot(sampler);
    Result result = kOk;
    if (slot < 0 || (texture && texture->pool() != kPoolDefault && texture->pool() != kPoolManaged)) {
        result = kErrInvalidCall;
    } else {
        state_->textures[slot].set(texture);
    }
    return record_call(result, "set_texture", sampler, texture);
}

Result GfxDevice::get_texture(uint32_t sampler, GfxRef<BaseTexture>& texture) const {
    int slot = sampler_slot(sampler);
    if (slot < 0) return record_call(kErrInvalidCall, "get_texture", sampler);
    // An empty sampler is not an error here: the call succeeds without a texture, unlike
    // get_render_target, which answers kErrNotFound.
    texture = GfxRef<BaseTexture>::share(state_->textures[slot].get());
    return record_call(kOk, "get_texture", sampler);
}

// Shaders

namespace {

// The version token, or 0 when the bytecode is not of the expected kind.
uint32_t shader_version_token(const void* bytecode, uint32_t size, uint32_t kind) {
    // Bytecode has to hold at least two whole 32-bit words. The first is the version token, copied
    // with memcpy because the pointer may not be aligned. Its upper 16 bits name the shader kind,
    // and as the kinds asked for are not 0, a result of 0 can't be mistaken for a valid token.
    if (!bytecode || size < 8 || size % 4 != 0) return 0;
    uint32_t token;
    std::memcpy(&token, bytecode, sizeof(token));
    return (token & 0xFFFF0000u) == kind ? token : 0;
}

// Compares the lower 16 bits, with the major version in the upper byte: 2.0 is 0x0200 and passes a
// limit of 3.0, 0x0300. A limit of 0 means the adapter has no such shaders, so nothing passes.
bool version_within(uint32_t token, uint32_t limit) {
    if (limit == 0) return false;
    return (token & 0xFFFF) <= (limit & 0xFFFF);
}

// The backend prepares the shader; a refusal is logged and fails the creation.
template <class T>
Result backend_accepts(DeviceState& state, GfxRef<T>& shader, const char* kind) {
    // A refused shader is released here, so the create methods hand back an empty reference
    // together with the error.
    std::string error;
    if (state.backend->shader_created(*shader, error)) return kOk;
    layer_log("Can't create %s shader: %s", kind, error.c_str());
    shader.reset();
    return kErrInvalidCall;
}

}  // namespace

Result GfxDevice::create_vertex_shader(const void* bytecode, uint32_t size, GfxRef<VertexShader>& shader) {
    // The output is emptied first, so any failure below leaves the caller without a shader instead
    // of with the old one. The other create methods do the same with their output.
    shader.reset();
    Result result = gfx_environment().take_failure(GfxFailKind::kVertexShader, kAnyPool);
    uint32_t token = shader_version_token(bytecode, size, 0xFFFE0000u);
    if (result == kOk && (!token || !version_within(token, state_->max_vertex_shader_version()))) {
        result = kErrInvalidCall;
    }
    if (result == kOk) {
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
        // The bytecode is copied into a vector that the shader takes over, so the caller may free
        // its memory after the call.
        shader = GfxRef<VertexShader>(new VertexShader(std::vector<uint8_t>(bytes, bytes + size), token));
        result = backend_accepts(*state_, shader, "vertex");
    }
    return record_call(result, "create_vertex_shader", size, shader.get());
}

Result GfxDevice::create_pixel_shader(const void* bytecode, uint32_t size, GfxRef<PixelShader>& shader) {
    shader.reset();
    Result result = gfx_environment().take_failure(GfxFailKind::kPixelShader, kAnyPool);
    uint32_t token = shader_version_token(bytecode, size, 0xFFFF0000u);
    // The limit comes straight from the caps: software vertex processing widens what vertex
    // shaders may use, not pixel shaders.
    if (result == kOk && (!token || !version_within(token, state_->caps.pixel_shader_version))) {
        result = kErrInvalidCall;
    }
    if (result == kOk) {
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
        shader = GfxRef<PixelShader>(new PixelShader(std::vector<uint8_t>(bytes, bytes + size), token));
        result = backend_accepts(*state_, shader, "pixel");
    }
    return record_call(result, "create_pixel_shader", size, shader.get());
}

Result GfxDevice::set_vertex_shader(VertexShader* shader) {
    state_->vertex_shader.set(shader);
    return record_call(kOk, "set_vertex_shader", shader);
}

Result GfxDevice::get_vertex_shader(GfxRef<VertexShader>& shader) const {
    shader = GfxRef<VertexShader>::share(state_->vertex_shader.get());
    return record_call(kOk, "get_vertex_shader");
}

Result GfxDevice::set_pixel_shader(PixelShader* shader) {
    state_->pixel_shader.set(shader);
    return record_call(kOk, "set_pixel_shader", shader);
}

Result GfxDevice::get_pixel_shader(GfxRef<PixelShader>& shader) const {
    shader = GfxRef<PixelShader>::share(state_->pixel_shader.get());
    return record_call(kOk, "get_pixel_shader");
}

namespace {

// Register i of width `width` lives at i * width in the store.
template <class T>
Result write_registers(std::vector<T>& store, uint32_t width, uint32_t start, const T* data, uint32_t count) {
    // Dividing the store's size by width gives the number of registers. The sum is made in 64
    // bits, so start = 0xFFFFFFFF with count 2 can't wrap to 1 and pass. With width 4, start 10
    // and count 2 the copy fills entries 40 to 47. A range that doesn't fit is refused whole, with
    // nothing written.
    if (!data || static_cast<uint64_t>(start) + count > store.size() / width) return kErrInvalidCall;
    std::copy(data, data + static_cast<size_t>(count) * width,
              store.begin() + static_cast<size_t>(start) * width);
    return kOk;
}

// Mirrors write_registers with the same limits. When it refuses, the caller's memory is left as it
// was.
template <class T>
Result read_registers(const std::vector<T>& store, uint32_t width, uint32_t start, T* data, uint32_t count) {
    if (!data || static_cast<uint64_t>(start) + count > store.size() / width) return kErrInvalidCall;
    auto first = store.begin() + static_cast<size_t>(start) * width;
    std::copy(first, first + static_cast<size_t>(count) * width, data);
    return kOk;
}

std::string float_registers(const float* data, uint32_t count) {
    // count * 4 is a 32-bit product. The limit keeps it at 0x4000000 or less, far from wrapping; a
    // larger count is recorded as a question mark.
    return count <= 0x1000000 ? call_text::floats(data, count * 4) : std::string("?");
}

std::string int_registers(const int32_t* data, uint32_t count, uint32_t width) {
    return count <= 0x1000000 ? call_text::ints(data, count * width) : std::string("?");
}

}  // namespace

// The pattern of the six constant setters: write the registers, raise the stage's version, then
// record if wanted. Float, integer and boolean constants of a stage share one counter, so a reader
// that remembers the last number can tell that something may have changed. A refused write raises
// it too, which at worst causes a needless refresh.
Result GfxDevice::set_vertex_shader_constant_f(uint32_t start, const float* data, uint32_t count) {
    Result result = write_registers(state_->vs_float, 4, start, data, count);
    ++state_->vs_constants_version;
    if (!recording()) return result;
    // Values are formatted just after a successful write. A refused call may have passed a null
    // pointer or a count too large to read.
    return record_call(result, "set_vertex_shader_constant_f", start,
                       result == kOk ? float_registers(data, count) : "null", count);
}

Result GfxDevice::get_vertex_shader_constant_f(uint32_t start, float* data, uint32_t count) const {
    return record_call(read_registers(state_->vs_float, 4, start, data, count),
                       "get_vertex_shader_constant_f", start, count);
}

Result GfxDevice::set_vertex_shader_constant_i(uint32_t start, const int32_t* data, uint32_t count) {
    Result result = write_registers(state_->vs_int, 4, start, data, count);
    ++state_->vs_constants_version;
    if (!recording()) return result;
    return record_call(result, "set_vertex_shader_constant_i", start,
                       result == kOk ? int_registers(data, count, 4) : "null", count);
}

Result GfxDevice::get_vertex_shader_constant_i(uint32_t start, int32_t* data, uint32_t count) const {
    return record_call(read_registers(state_->vs_int, 4, start, data, count), "get_vertex_shader_constant_i",
                       start, count);
}

Result GfxDevice::set_vertex_shader_constant_b(uint32_t start, const int32_t* data, uint32_t count) {
    // Boolean registers hold one int32_t each, hence the width of 1 here and in the formatting
    // below.
    Result result = write_registers(state_->vs_bool, 1, start, data, count);
    ++state_->vs_constants_version;
    if (!recording()) return result;
    return record_call(result, "set_vertex_shader_constant_b", start,
                       result == kOk ? int_registers(data, count, 1) : "null", count);
}

Result GfxDevice::get_vertex_shader_constant_b(uint32_t start, int32_t* data, uint32_t count) const {
    return record_call(read_registers(state_->vs_bool, 1, start, data, count), "get_vertex_shader_constant_b",
                       start, count);
}

Result GfxDevice::set_pixel_shader_constant_f(uint32_t start, const float* data, uint32_t count) {
    Result result = write_registers(state_->ps_float, 4, start, data, count);
    // Pixel constants have a counter of their own, so changing them does not make the vertex
    // constants look changed.
    ++state_->ps_constants_version;
    if (!recording()) return result;
    return record_call(result, "set_pixel_shader_constant_f", start,
                       result == kOk ? float_registers(data, count) : "null", count);
}

Result GfxDevice::get_pixel_shader_constant_f(uint32_t start, float* data, uint32_t count) const {
    return record_call(read_registers(state_->ps_float, 4, start, data, count), "get_pixel_shader_constant_f",
                       start, count);
}

Result GfxDevice::set_pixel_shader_constant_i(uint32_t start, const int32_t* data, uint32_t count) {
    Result result = write_registers(state_->ps_int, 4, start, data, count);
    ++state_->ps_constants_version;
    if (!recording()) return result;
    return record_call(result, "set_pixel_shader_constant_i", start,
                       result == kOk ? int_registers(data, count, 4) : "null", count);
}

Result GfxDevice::get_pixel_shader_constant_i(uint32_t start, int32_t* data, uint32_t count) const {
    return record_call(read_registers(state_->ps_int, 4, start, data, count), "get_pixel_shader_constant_i",
                       start, count);
}

Result GfxDevice::set_pixel_shader_constant_b(uint32_t start, const int32_t* data, uint32_t count) {
    Result result = write_registers(state_->ps_bool, 1, start, data, count);
    ++state_->ps_constants_version;
    if (!recording()) return result;
    return record_call(result, "set_pixel_shader_constant_b", start,
                       result == kOk ? int_registers(data, count, 1) : "null", count);
}

Result GfxDevice::get_pixel_shader_constant_b(uint32_t start, int32_t* data, uint32_t count) const {
    return record_call(read_registers(state_->ps_bool, 1, start, data, count), "get_pixel_shader_constant_b",
                       start, count);
}

// Vertex input

Result GfxDevice::create_vertex_declaration(const VertexElement* elements,
                                            GfxRef<VertexDeclaration>& declaration) {
    // Copies elements up to the end marker and checks them on the way. ended turns true just when
    // the marker is reached, and it alone decides success: a null array, a bad element and a
    // missing marker all leave it false.
    declaration.reset();
    Result result = gfx_environment().take_failure(GfxFailKind::kVertexDeclaration, kAnyPool);
    std::vector<VertexElement> list;
    bool ended = false;
    if (result == kOk && elements) {
        // The <= leaves room for kMaxDeclLength elements plus the marker after them. It also stops
        // the reading when the marker is missing.
        for (uint32_t i = 0; i <= kMaxDeclLength; ++i) {
            const VertexElement& element = elements[i];
            if (element.is_end()) {
                ended = true;
                break;
            }
            // Two elements can't share a usage and usage index, or a shader input would have two
            // sources. The same usage with different indices is fine, such as texture coordinates
            // 0 and 1.
            bool duplicate = false;
            for (const VertexElement& other : list) {
                if (other.usage == element.usage && other.usage_index == element.usage_index)
                    duplicate = true;
            }
            if (element.stream >= kMaxStreams || element.type >= kDeclTypeUnused ||
                element.method > kDeclMethodLookupPresampled || element.usage > kDeclUsageSample ||
                element.offset % 4 != 0 || duplicate) {
                // Leaving the loop without setting ended is what rejects the declaration below.
                break;
            }
            list.push_back(element);
        }
    }
    if (result == kOk && !ended) result = kErrInvalidCall;
    if (result == kOk) declaration = GfxRef<VertexDeclaration>(new VertexDeclaration(list));
    return record_call(result, "create_vertex_declaration", static_cast<uint64_t>(list.size()),
                       declaration.get());
}

Result GfxDevice::set_vertex_declaration(VertexDeclaration* declaration) {
    // The vertex format number is left as it is. If both are present, the declaration decides
    // which streams a draw reads; set_fvf goes the other way and removes the declaration.
    state_->declaration.set(declaration);
    return record_call(kOk, "set_vertex_declaration", declaration);
}

Result GfxDevice::get_vertex_declaration(GfxRef<VertexDeclaration>& declaration) const {
    declaration = GfxRef<VertexDeclaration>::share(state_->declaration.get());
    return record_call(kOk, "get_vertex_declaration");
}

Result GfxDevice::set_fvf(uint32_t fvf) {
    DeviceState& s = *state_;
    s.fvf = fvf;
    // A vertex format replaces the declaration.
    s.declaration.set(nullptr);
    return record_call(kOk, "set_fvf", fvf);
}

Result GfxDevice::get_fvf(uint32_t& fvf) const {
    fvf = state_->fvf;
    return record_call(kOk, "get_fvf");
}

// At least one stream is usable even if the caps report 0. An offset equal to the buffer's size is
// accepted here, because the range actually read is checked at draw time by check_vertex_range.
Result GfxDevice::set_stream_source(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    DeviceState& s = *state_;
    Result result = kOk;
    if (stream >= std::min(kMaxStreams, std::max(1u, s.caps.max_streams)) ||
        (buffer &&
         (offset > buffer->size() || stride > s.caps.max_stream_stride || buffer->pool() == kPoolScratch))) {
        result = kErrInvalidCall;
    } else {
        s.streams[stream].set(buffer);
        // Unbinding a stream also clears its offset and stride, so old values can't be read back
        // or applied to an empty stream.
        s.stream_offsets[stream] = buffer ? offset : 0;
        s.stream_strides[stream] = buffer ? stride : 0;
    }
    return record_call(result, "set_stream_source", stream, buffer, offset, stride);
}

Result GfxDevice::get_stream_source(uint32_t stream, GfxRef<VertexBuffer>& buffer, uint32_t& offset,
                                    uint32_t& stride) const {
    const DeviceState& s = *state_;
    if (stream >= kMaxStreams) return record_call(kErrInvalidCall, "get_stream_source", stream);
    buffer = GfxRef<VertexBuffer>::share(s.streams[stream].get());
    offset = s.stream_offsets[stream];
    stride = s.stream_strides[stream];
    return record_call(kOk, "get_stream_source", stream);
}

Result GfxDevice::set_indices(IndexBuffer* indices) {
    state_->indices.set(indices);
    return record_call(kOk, "set_indices", indices);
}

Result GfxDevice::get_indices(GfxRef<IndexBuffer>& indices) const {
    indices = GfxRef<IndexBuffer>::share(state_->indices.get());
    return record_call(kOk, "get_indices");
}

// Draws

Result GfxDevice::draw_primitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count) {
    // The checks run from general to particular, and the range check gets its vertex count from
    // vertices_for only after the type and count are accepted. The backend is reached when all of
    // them pass; a refused draw is still recorded.
    DeviceState& s = *state_;
    Result result = s.check_draw_state(type, primitive_count);
    if (result == kOk) result = s.check_vertex_range(start_vertex, vertices_for(type, primitive_count));
    if (result == kOk) {
        DrawCall call;
        call.type = type;
        call.primitive_count = primitive_count;
        call.element_count = vertices_for(type, primitive_count);
        call.start_vertex = start_vertex;
        draw_on_backend(s, call);
    }
    return record_call(result, "draw_primitive", type, start_vertex, primitive_count);
}

Result GfxDevice::draw_indexed_primitive(PrimitiveType type, int32_t base_vertex_index,
                                         uint32_t min_vertex_index, uint32_t num_vertices,
                                         uint32_t start_index, uint32_t primitive_count) {
    // Checks two ranges: the indices that will be read from the index buffer, and the vertices
    // that the caller says those indices refer to. The index values themselves are not looked at.
    DeviceState& s = *state_;
    Result result = s.check_draw_state(type, primitive_count);
    const IndexBuffer* indices = s.indices.get();
    if (result == kOk && !indices) result = kErrInvalidCall;
    if (result == kOk) {
        // With 16-bit indices, start index 6 and 4 triangles of a list, (6 + 12) * 2 = 36 bytes
        // have to be in the buffer.
        uint32_t index_bytes = indices->format() == kFormatIndex32 ? 4 : 2;
        uint64_t end =
            (static_cast<uint64_t>(start_index) + vertices_for(type, primitive_count)) * index_bytes;
        if (end > indices->size()) result = kErrInvalidCall;
    }
    if (result == kOk) {
        // The base is widened before the addition, so a negative base works as long as the sum
        // isn't negative: -5 with a minimum index of 8 starts at vertex 3, while -5 with 3 gives
        // -2 and is refused.
        result =
            s.check_vertex_range(static_cast<int64_t>(base_vertex_index) + min_vertex_index, num_vertices);
    }
    if (result == kOk) {
        DrawCall call;
        call.type = type;
        call.primitive_count = primitive_count;
        call.element_count = vertices_for(type, primitive_count);
        call.indexed = true;
        call.base_vertex_index = base_vertex_index;
        call.min_vertex_index = min_vertex_index;
        call.num_vertices = num_vertices;
        call.start_index = start_index;
        call.index_format = indices->format();
        draw_on_backend(s, call);
    }
    return record_call(result, "draw_indexed_primitive", type, base_vertex_index, min_vertex_index,
                       num_vertices, start_index, primitive_count);
}

Result GfxDevice::draw_primitive_up(PrimitiveType type, uint32_t primitive_count, const void* vertices,
                                    uint32_t stride) {
    DeviceState& s = *state_;
    Result result = s.check_draw_state(type, primitive_count);
    // The caller gives no size for its memory, so the length can't be checked as it is for
    // buffers. The caller has to supply element_count vertices of stride bytes each.
    if (result == kOk && (!vertices || stride == 0)) result = kErrInvalidCall;
    if (result == kOk) {
        DrawCall call;
        call.type = type;
        call.primitive_count = primitive_count;
        call.element_count = vertices_for(type, primitive_count);
        call.vertices = vertices;
        call.stride = stride;
        draw_on_backend(s, call);
        // Drawing from memory leaves stream 0 unset, as the runtime does.
        s.streams[0].set(nullptr);
        s.stream_offsets[0] = 0;
        s.stream_strides[0] = 0;
    }
    return record_call(result, "draw_primitive_up", type, primitive_count, stride);
}

Result GfxDevice::draw_indexed_primitive_up(PrimitiveType type, uint32_t min_vertex_index,
                                            uint32_t num_vertices, uint32_t primitive_count,
                                            const void* indices, Format index_format, const void* vertices,
                                            uint32_t stride) {
    // Both vertices and indices come from the caller's memory, again with no size to check
    // against. The index format has to be given and be one of the two known ones, since no index
    // buffer supplies it.
    DeviceState& s = *state_;
    Result result = s.check_draw_state(type, primitive_count);
    if (result == kOk && (!vertices || !indices || stride == 0 ||
                          (index_format != kFormatIndex16 && index_format != kFormatIndex32))) {
        result = kErrInvalidCall;
    }
    if (result == kOk) {
        DrawCall call;
        call.type = type;
        call.primitive_count = primitive_count;
        call.element_count = vertices_for(type, primitive_count);
        call.indexed = true;
        call.min_vertex_index = min_vertex_index;
        call.num_vertices = num_vertices;
        call.vertices = vertices;
        call.stride = stride;
        call.indices = indices;
        call.index_format = index_format;
        draw_on_backend(s, call);
        // Stream 0 and the index buffer are both unbound after the draw, so the engine has to set
        // them again before its next draw from buffers. A refused call leaves them bound.
        s.streams[0].set(nullptr);
        s.stream_offsets[0] = 0;
        s.stream_strides[0] = 0;
        s.indices.set(nullptr);
    }
    return record_call(result, "draw_indexed_primitive_up", type, min_vertex_index, num_vertices,
                       primitive_count, index_format, stride);
}

// Resources

Result GfxDevice::create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                       GfxRef<VertexBuffer>& buffer) {
    DeviceState& s = *state_;
    buffer.reset();
    // An injected failure can be aimed at a pool, so the pool is passed along. The checks below
    // run just when there is none, and the order decides which error the caller sees: injected,
    // then invalid arguments, then lack of memory.
    Result result = gfx_environment().take_failure(GfxFailKind::kVertexBuffer, pool);
    if (result == kOk &&
        (length == 0 || pool > kPoolSystemMem || (usage & (kUsageRenderTarget | kUsageDepthStencil)))) {
        result = kErrInvalidCall;
    }
    if (result == kOk) result = s.check_memory(pool, length);
    if (result == kOk) buffer = GfxRef<VertexBuffer>(new VertexBuffer(s.shared, length, usage, fvf, pool));
    return record_call(result, "create_vertex_buffer", length, usage, fvf, pool, buffer.get());
}

Result GfxDevice::create_index_buffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                      GfxRef<IndexBuffer>& buffer) {
    DeviceState& s = *state_;
    buffer.reset();
    Result result = gfx_environment().take_failure(GfxFailKind::kIndexBuffer, pool);
    if (result == kOk &&
        (length == 0 || pool > kPoolSystemMem || (format != kFormatIndex16 && format != kFormatIndex32) ||
         (usage & (kUsageRenderTarget | kUsageDepthStencil)))) {
        result = kErrInvalidCall;
    }
    // Runs after the argument checks, so a zero length or bad format is reported as an invalid
    // call even if video memory is short.
    if (result == kOk) result = s.check_memory(pool, length);
    if (result == kOk) buffer = GfxRef<IndexBuffer>(new IndexBuffer(s.shared, length, usage, format, pool));
    return record_call(result, "create_index_buffer", length, usage, format, pool, buffer.get());
}

Result GfxDevice::create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, GfxRef<Texture>& texture) {
    DeviceState& s = *state_;
    texture.reset();
    // Copies are passed to check_texture, which replaces a level count of 0. The record at the end
    // then still shows the numbers the caller asked for.
    uint32_t w = width;
    uint32_t h = height;
    uint32_t chain = levels;
    Result result = gfx_environment().take_failure(GfxFailKind::kTexture, pool);
    if (result == kOk) result = s.check_texture(w, h, chain, usage, format, pool, false);
    if (result == kOk) {
        uint64_t bytes = 0;
        // Adds up the chain that check_texture settled. Each side stops at 1: a 256x64 texture has
        // a level 7 of 2x1, because 64 >> 7 is 0 and is raised to 1.
        for (uint32_t level = 0; level < chain; ++level) {
            bytes += surface_size(format, std::max(1u, w >> level), std::max(1u, h >> level));
        }
        result = s.check_memory(pool, bytes);
    }
    if (result == kOk) texture = GfxRef<Texture>(new Texture(s.shared, w, h, chain, usage, format, pool));
    return record_call(result, "create_texture", width, height, levels, usage, format, pool, texture.get());
}

Result GfxDevice::create_cube_texture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                      Pool pool, GfxRef<CubeTexture>& texture) {
    DeviceState& s = *state_;
    texture.reset();
    uint32_t w = edge;
    uint32_t h = edge;
    uint32_t chain = levels;
    Result result = gfx_environment().take_failure(GfxFailKind::kCubeTexture, pool);
    if (result == kOk && !(s.caps.texture_caps & kPtextureCapsCubeMap)) result = kErrInvalidCall;
    if (result == kOk) result = s.check_texture(w, h, chain, usage, format, pool, true);
    if (result == kOk) {
        uint64_t bytes = 0;
        for (uint32_t level = 0; level < chain; ++level) {
            uint32_t extent = std::max(1u, edge >> level);
            // Each level exists once for each of the six faces.
            bytes += surface_size(format, extent, extent) * 6;
        }
        result = s.check_memory(pool, bytes);
    }
    if (result == kOk)
        texture = GfxRef<CubeTexture>(new CubeTexture(s.shared, edge, chain, usage, format, pool));
    return record_call(result, "create_cube_texture", edge, levels, usage, format, pool, texture.get());
}

Result GfxDevice::create_render_target(uint32_t width, uint32_t height, Format format,
                                       MultiSampleType multi_sample, uint32_t quality, bool lockable,
                                       GfxRef<Surface>& surface) {
    DeviceState& s = *state_;
    surface.reset();
    const DeviceTypeSupport& support = s.adapter.device_type(s.creation.device_type);
    Result result = gfx_environment().take_failure(GfxFailKind::kRenderTarget, kPoolDefault);
    // Without multisampling, quality 0 needs no entry in the support list. Other combinations have
    // to be listed, with the quality below the number of levels for that type.
    bool sampled_ok = multi_sample == kMultiSampleNone && quality == 0;
    for (const MultiSampleSupport& entry : support.multi_samples) {
        if (entry.type == multi_sample && quality < entry.quality_levels) sampled_ok = true;
    }
    // A render target that is multisampled can't also be lockable.
    if (result == kOk && (width == 0 || height == 0 || !contains(support.render_target_formats, format) ||
                          !sampled_ok || (lockable && multi_sample != kMultiSampleNone))) {
        result = kErrInvalidCall;
    }
    if (result == kOk) result = s.check_memory(kPoolDefault, surface_size(format, width, height));
    if (result == kOk) {
        Surface::Shape shape{width, height, format, kPoolDefault, kUsageRenderTarget, multi_sample, quality};
        surface = GfxRef<Surface>(new Surface(s.shared, shape, nullptr));
    }
    return record_call(result, "create_render_target", width, height, format, multi_sample, quality, lockable,
                       surface.get());
}

Result GfxDevice::create_depth_stencil_surface(uint32_t width, uint32_t height, Format format,
                                               MultiSampleType multi_sample, uint32_t quality, bool discard,
                                               GfxRef<Surface>& surface) {
    DeviceState& s = *state_;
    surface.reset();
    const DeviceTypeSupport& support = s.adapter.device_type(s.creation.device_type);
    Result result = gfx_environment().take_failure(GfxFailKind::kDepthStencil, kPoolDefault);
    // The same rule for samples as in create_render_target, but the format is looked up in the
    // depth formats.
    bool sampled_ok = multi_sample == kMultiSampleNone && quality == 0;
    for (const MultiSampleSupport& entry : support.multi_samples) {
        if (entry.type == multi_sample && quality < entry.quality_levels) sampled_ok = true;
    }
    if (result == kOk &&
        (width == 0 || height == 0 || !contains(support.depth_stencil_formats, format) || !sampled_ok)) {
        result = kErrInvalidCall;
    }
    if (result == kOk) result = s.check_memory(kPoolDefault, surface_size(format, width, height));
    if (result == kOk) {
        Surface::Shape shape{width, height, format, kPoolDefault, kUsageDepthStencil, multi_sample, quality};
        surface = GfxRef<Surface>(new Surface(s.shared, shape, nullptr));
    }
    return record_call(result, "create_depth_stencil_surface", width, height, format, multi_sample, quality,
                       discard, surface.get());
}

Result GfxDevice::create_offscreen_plain_surface(uint32_t width, uint32_t height, Format format, Pool pool,
                                                 GfxRef<Surface>& surface) {
    DeviceState& s = *state_;
    surface.reset();
    const DeviceTypeSupport& support = s.adapter.device_type(s.creation.device_type);
    Result result = gfx_environment().take_failure(GfxFailKind::kOffscreenSurface, pool);
    // Scratch surfaces just need a format of known size. In the other pools the format has to be
    // usable for textures or for render targets.
    bool known = pool == kPoolScratch ? format_bits_per_pixel(format) != 0
                                      : contains(support.texture_formats, format) ||
                                            contains(support.render_target_formats, format);
    // The managed pool is refused for plain surfaces; default, system memory and scratch remain.
    if (result == kOk &&
        (width == 0 || height == 0 || pool == kPoolManaged || pool > kPoolScratch || !known)) {
        result = kErrInvalidCall;
    }
    if (result == kOk) result = s.check_memory(pool, surface_size(format, width, height));
    if (result == kOk) {
        // A usage of 0 together with no container is what stretch_rect later recognises as a plain
        // surface.
        Surface::Shape shape{width, height, format, pool, 0, kMultiSampleNone, 0};
        surface = GfxRef<Surface>(new Surface(s.shared, shape, nullptr));
    }
    return record_call(result, "create_offscreen_plain_surface", width, height, format, pool, surface.get());
}

// Render targets

Result GfxDevice::set_render_target(uint32_t index, Surface* surface) {
    DeviceState& s = *state_;
    Result result = kOk;
    // Target 0 has to stay bound, because the viewport is measured against it; the others may be
    // removed with null. At least one target is allowed even if the caps report 0.
    if (index >= std::min(kMaxRenderTargets, std::max(1u, s.caps.num_simultaneous_rts)) ||
        (index == 0 && !surface) || (surface && !(surface->usage() & kUsageRenderTarget))) {
        result = kErrInvalidCall;
    } else {
        s.render_targets[index].set(surface);
        // The first target brings a viewport and a scissor rectangle of its whole size.
        if (index == 0) {
            // A viewport set before this call is lost, so callers that want a smaller one have to
            // set it after the target.
            s.viewport = Viewport{0, 0, surface->width(), surface->height(), 0.0f, 1.0f};
            s.scissor_rect =
                Rect{0, 0, static_cast<int32_t>(surface->width()), static_cast<int32_t>(surface->height())};
        }
    }
    return record_call(result, "set_render_target", index, surface);
}

Result GfxDevice::get_render_target(uint32_t index, GfxRef<Surface>& surface) const {
    const DeviceState& s = *state_;
    surface.reset();
    if (index >= kMaxRenderTargets) return record_call(kErrInvalidCall, "get_render_target", index);
    surface = GfxRef<Surface>::share(s.render_targets[index].get());
    // An index in range with nothing bound gives kErrNotFound, which callers can tell from the
    // kErrInvalidCall of a bad index.
    return record_call(surface ? kOk : kErrNotFound, "get_render_target", index);
}

Result GfxDevice::set_depth_stencil_surface(Surface* surface) {
    DeviceState& s = *state_;
    Result result = kOk;
    // Null is accepted and removes the depth surface, after which clear refuses depth and stencil
    // flags.
    if (surface && !(surface->usage() & kUsageDepthStencil)) {
        result = kErrInvalidCall;
    } else {
        s.depth_stencil.set(surface);
    }
    return record_call(result, "set_depth_stencil_surface", surface);
}

Result GfxDevice::get_depth_stencil_surface(GfxRef<Surface>& surface) const {
    surface = GfxRef<Surface>::share(state_->depth_stencil.get());
    return record_call(surface ? kOk : kErrNotFound, "get_depth_stencil_surface");
}

Result GfxDevice::get_back_buffer(uint32_t swap_chain, uint32_t index, BackBufferType type,
                                  GfxRef<Surface>& surface) {
    const DeviceState& s = *state_;
    surface.reset();
    Result result = kOk;
    if (swap_chain != 0 || index >= s.back_buffers.size() || type != kBackBufferMono) {
        result = kErrInvalidCall;
    } else {
        surface = GfxRef<Surface>::share(s.back_buffers[index].get());
    }
    return record_call(result, "get_back_buffer", swap_chain, index, type);
}

Result GfxDevice::stretch_rect(Surface* source, const Rect* source_rect, Surface* dest, const Rect* dest_rect,
                               TextureFilterType filter) {
    auto done = [&](Result result) {
        return record_call(result, "stretch_rect", source, source_rect, dest, dest_rect, filter);
    };
    // Copies between two different surfaces in the default pool. These basic tests come before the
    // injected failure, so a call with null surfaces does not ask for one.
    if (!source || !dest || source == dest || source->pool() != kPoolDefault ||
        dest->pool() != kPoolDefault) {
        return done(kErrInvalidCall);
    }
    const Result injected = gfx_environment().take_failure(GfxFailKind::kStretchRect, kAnyPool);
    if (failed(injected)) return done(injected);
    if (filter != kTexfNone && filter != kTexfPoint && filter != kTexfLinear) return done(kErrInvalidCall);
    Format from = source->format();
    Format to = dest->format();
    // Depth and compressed formats can't be copied this way. Formats have to be equal, except that
    // the two 32-bit colour formats may be mixed.
    if (format_is_depth_stencil(from) || format_is_depth_stencil(to) || format_is_compressed(from) ||
        format_is_compressed(to) || (from != to && !(is_color32(from) && is_color32(to)))) {
        return done(kErrInvalidCall);
    }
    // The target is a render target (surface or texture level) or a plain surface.
    bool plain = !dest->container() && !(dest->usage() & (kUsageRenderTarget | kUsageDepthStencil));
    // A texture level that is not a render target has a container, so it is not plain and is
    // refused.
    if (!(dest->usage() & kUsageRenderTarget) && !plain) return done(kErrInvalidCall);
    Rect src = source_rect ? *source_rect
                           : Rect{0, 0, static_cast<int32_t>(source->width()),
                                  static_cast<int32_t>(source->height())};
    Rect dst = dest_rect
                   ? *dest_rect
                   : Rect{0, 0, static_cast<int32_t>(dest->width()), static_cast<int32_t>(dest->height())};
    if (!inside(src, source->width(), source->height()) || !inside(dst, dest->width(), dest->height())) {
        return done(kErrInvalidCall);
    }
    // Both surfaces are settled before the copy: the source so that the copy includes the overlay,
    // the destination so that the overlay does not end up over the copied pixels.
    state_->settle_overlay(source);
    state_->settle_overlay(dest);
    state_->backend->stretch_rect(*source, src, *dest, dst, filter);
    return done(kOk);
}

Result GfxDevice::get_render_target_data(Surface* render_target, Surface* dest) {
    Result result = kOk;
    // The copy is one to one, without scaling or conversion, so size and format have to match and
    // the target must not be multisampled. The destination has to be in system memory.
    if (!render_target || !dest || !(render_target->usage() & kUsageRenderTarget) ||
        dest->pool() != kPoolSystemMem || render_target->width() != dest->width() ||
        render_target->height() != dest->height() || render_target->format() != dest->format() ||
        render_target->shape_.multi_sample_type != kMultiSampleNone) {
        result = kErrInvalidCall;
    } else {
        // Without this, a pending overlay would be missing from the pixels that are read back.
        state_->settle_overlay(render_target);
        state_->backend->read_render_target(*render_target, *dest);
    }
    return record_call(result, "get_render_target_data", render_target, dest);
}

// Inspection

const PresentParameters& GfxDevice::present_parameters() const {
    return state_->params;
}
// From here to the end are plain accessors that don't go through record_call, so looking at the
// device adds nothing to the recorded calls. The returned references point into the device's state
// and are valid no longer than it is.
const DeviceTypeSupport& GfxDevice::type_support() const {
    return state_->adapter.device_type(state_->creation.device_type);
}

const CreationParameters& GfxDevice::creation_parameters() const {
    return state_->creation;
}
bool GfxDevice::in_scene() const {
    return state_->in_scene;
}
uint32_t GfxDevice::presented_frames() const {
    return state_->presented_frames;
}
bool GfxDevice::cursor_shown() const {
    return state_->cursor_shown;
}

uint32_t GfxDevice::live_default_pool_resources() const {
    return state_->shared->live_in_pool(kPoolDefault);
}

uint32_t GfxDevice::live_resources() const {
    return static_cast<uint32_t>(state_->shared->live().size());
}

const GammaRamp& GfxDevice::gamma_ramp() const {
    return state_->gamma;
}

// Returns a plain pointer without adding a reference for the caller, unlike get_render_target. A
// number out of range and an unbound target both give null. The two accessors below work the same
// way.
Surface* GfxDevice::render_target(uint32_t index) const {
    return index < kMaxRenderTargets ? state_->render_targets[index].get() : nullptr;
}

Surface* GfxDevice::depth_stencil_surface() const {
    return state_->depth_stencil.get();
}

Surface* GfxDevice::back_buffer(uint32_t index) const {
    return index < state_->back_buffers.size() ? state_->back_buffers[index].get() : nullptr;
}

}  // namespace platform
