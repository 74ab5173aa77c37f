/*
 * Fills in the records that describe a simulated display adapter, working from constants alone and
 * returning everything by value. The shader model 3 record is the base: the fixed-function record
 * starts as a copy of it and is then lowered, and the default adapter puts it in its HAL slot
 * while the other two slots only get a failing result. The format lists of the default adapter
 * grow by copying, each from the one before it, so the order of those statements decides which
 * formats a list ends up with. No state is kept between calls.
 */
#include "platform/gfx/adapter_description.h"

namespace platform {

namespace {

// These masks are written as plain numbers, whereas the other caps below are combined from named
// bits, so changing one means working out its bits by hand.
constexpr uint32_t kAllCompareFuncs = 0xFF;
constexpr uint32_t kAllBlendFactors = 0x3FFF;
constexpr uint32_t kGouraudShading = 0x84208;
constexpr uint32_t kAllLineCaps = 0x3F;
constexpr uint32_t kAllStencilOps = 0x1FF;
constexpr uint32_t kFvfEightTexCoords = 0x80008;
constexpr uint32_t kAllTextureOps = 0x3FFFFFF;
constexpr uint32_t kFixedFunctionVertexProcessing = 0x17B;
constexpr uint32_t kStreamOffsets = 0x41;
constexpr uint32_t kAllDeclTypes = 0x3FF;

// The back buffer formats, and also the seed of the render target, texture and cube texture lists,
// which start as copies. A format added here is therefore accepted in all four.
const Format kColorFormats[] = {kFormatA8R8G8B8, kFormatX8R8G8B8, kFormatR5G6B5, kFormatX1R5G5B5,
                                kFormatA1R5G5B5};

}  // namespace

// Maps the type to its slot by its distance from kDeviceTypeHal, so the three types must be
// consecutive values in the order of the array. A type outside that range gets slot 0, the HAL
// one, instead of an index past the array.
DeviceTypeSupport& AdapterDescription::device_type(DeviceType type) {
    uint32_t index = type >= kDeviceTypeHal && type <= kDeviceTypeSw ? type - kDeviceTypeHal : 0;
    return device_types[index];
}

const DeviceTypeSupport& AdapterDescription::device_type(DeviceType type) const {
    // Casting const away is harmless because the other overload only picks an element and writes
    // nothing; this keeps the index rule in one place.
    return const_cast<AdapterDescription*>(this)->device_type(type);
}

// The type and ordinal are only stored; no limit or bit depends on them, so a REF record differs
// from a HAL one in device_type alone. A field not assigned here keeps the default that DeviceCaps
// gives it.
DeviceCaps shader_model3_caps(DeviceType type, uint32_t adapter_ordinal) {
    DeviceCaps caps;
    caps.device_type = type;
    caps.adapter_ordinal = adapter_ordinal;
    caps.caps = kCapsReadScanline;
    caps.caps2 = kCaps2FullScreenGamma | kCaps2CanCalibrateGamma | kCaps2CanManageResource |
                 kCaps2DynamicTextures | kCaps2CanAutoGenMipMap;
    caps.caps3 = kCaps3AlphaFullScreenFlipOrDiscard | kCaps3LinearToSrgbPresentation | kCaps3CopyToVidMem |
                 kCaps3CopyToSystemMem;
    caps.presentation_intervals = kPresentIntervalImmediate | kPresentIntervalOne | kPresentIntervalTwo |
                                  kPresentIntervalThree | kPresentIntervalFour;
    caps.cursor_caps = kCursorCapsColor | kCursorCapsLowRes;
    caps.dev_caps = kDevCapsExecuteSystemMemory | kDevCapsExecuteVideoMemory | kDevCapsTlVertexSystemMemory |
                    kDevCapsTlVertexVideoMemory | kDevCapsTextureSystemMemory | kDevCapsTextureVideoMemory |
                    kDevCapsDrawPrimTlVertex | kDevCapsCanRenderAfterFlip | kDevCapsTextureNonLocalVidMem |
                    kDevCapsDrawPrimitives2 | kDevCapsDrawPrimitives2Ex | kDevCapsHwTransformAndLight |
                    kDevCapsCanBltSysToNonLocal | kDevCapsHwRasterization | kDevCapsPureDevice;
    caps.primitive_misc_caps = kPmiscCapsMaskZ | kPmiscCapsCullNone | kPmiscCapsCullCw | kPmiscCapsCullCcw |
                               kPmiscCapsColorWriteEnable | kPmiscCapsClipPlaneScaledPoints |
                               kPmiscCapsTssArgTemp | kPmiscCapsBlendOp | kPmiscCapsIndependentWriteMasks |
                               kPmiscCapsPerStageConstant | kPmiscCapsFogAndSpecularAlpha |
                               kPmiscCapsSeparateAlphaBlend | kPmiscCapsMrtIndependentBitDepths |
                               kPmiscCapsMrtPostPixelShaderBlending | kPmiscCapsFogVertexClamped;
    caps.raster_caps = kRasterCapsDither | kRasterCapsZTest | kRasterCapsFogVertex | kRasterCapsFogTable |
                       kRasterCapsMipMapLodBias | kRasterCapsFogRange | kRasterCapsAnisotropy |
                       kRasterCapsWFog | kRasterCapsZFog | kRasterCapsColorPerspective |
                       kRasterCapsScissorTest | kRasterCapsSlopeScaleDepthBias | kRasterCapsDepthBias |
                       kRasterCapsMultiSampleToggle;
    caps.z_cmp_caps = kAllCompareFuncs;
    caps.alpha_cmp_caps = kAllCompareFuncs;
    caps.src_blend_caps = kAllBlendFactors;
    caps.dest_blend_caps = kAllBlendFactors;
    caps.shade_caps = kGouraudShading;
    caps.texture_caps = kPtextureCapsPerspective | kPtextureCapsAlpha | kPtextureCapsProjected |
                        kPtextureCapsCubeMap | kPtextureCapsVolumeMap | kPtextureCapsMipMap |
                        kPtextureCapsMipVolumeMap | kPtextureCapsMipCubeMap;
    uint32_t filters = kPtFilterCapsMinfPoint | kPtFilterCapsMinfLinear | kPtFilterCapsMinfAnisotropic |
                       kPtFilterCapsMipfPoint | kPtFilterCapsMipfLinear | kPtFilterCapsMagfPoint |
                       kPtFilterCapsMagfLinear | kPtFilterCapsMagfAnisotropic;
    caps.texture_filter_caps = filters;
    caps.cube_texture_filter_caps = filters;
    // Volume textures get the point and linear filters without the two anisotropic ones, which is
    // why the shared mask is not used here.
    caps.volume_texture_filter_caps = kPtFilterCapsMinfPoint | kPtFilterCapsMinfLinear |
                                      kPtFilterCapsMipfPoint | kPtFilterCapsMipfLinear |
                                      kPtFilterCapsMagfPoint | kPtFilterCapsMagfLinear;
    caps.texture_address_caps = kPtAddressCapsWrap | kPtAddressCapsMirror | kPtAddressCapsClamp |
                                kPtAddressCapsBorder | kPtAddressCapsIndependentUV | kPtAddressCapsMirrorOnce;
    // Copied from the line before, so it must stay after that assignment.
    caps.volume_texture_address_caps = caps.texture_address_caps;
    caps.line_caps = kAllLineCaps;
    caps.max_texture_width = 8192;
    caps.max_texture_height = 8192;
    caps.max_volume_extent = 2048;
    caps.max_texture_repeat = 8192;
    caps.max_texture_aspect_ratio = 8192;
    caps.max_anisotropy = 16;
    caps.max_vertex_w = 1e10f;
    caps.guard_band_left = -1e8f;
    caps.guard_band_top = -1e8f;
    caps.guard_band_right = 1e8f;
    caps.guard_band_bottom = 1e8f;
    caps.stencil_caps = kAllStencilOps;
    caps.fvf_caps = kFvfEightTexCoords;
    caps.texture_op_caps = kAllTextureOps;
    caps.max_texture_blend_stages = 8;
    caps.max_simultaneous_textures = 8;
    caps.vertex_processing_caps = kFixedFunctionVertexProcessing;
    caps.max_active_lights = 8;
    caps.max_user_clip_planes = 8;
    caps.max_vertex_blend_matrices = 4;
    caps.max_vertex_blend_matrix_index = 8;
    caps.max_point_size = 8192.0f;
    caps.max_primitive_count = 0xFFFFF;
    caps.max_vertex_index = 0xFFFFFF;
    caps.max_streams = 16;
    caps.max_stream_stride = 255;
    caps.vertex_shader_version = vertex_shader_version(3, 0);
    caps.max_vertex_shader_const = 256;
    caps.pixel_shader_version = pixel_shader_version(3, 0);
    caps.pixel_shader_1x_max_value = 65504.0f;
    caps.dev_caps2 = kStreamOffsets;
    // The adapter forms a group of its own: it is its own master, at place 0 of 1. These three
    // fields have to agree, or code that walks adapter groups would look for members that do not
    // exist.
    caps.master_adapter_ordinal = adapter_ordinal;
    caps.adapter_ordinal_in_group = 0;
    caps.number_of_adapters_in_group = 1;
    caps.decl_types = kAllDeclTypes;
    caps.num_simultaneous_rts = 4;
    caps.stretch_rect_filter_caps =
        kPtFilterCapsMinfPoint | kPtFilterCapsMinfLinear | kPtFilterCapsMagfPoint | kPtFilterCapsMagfLinear;
    caps.vertex_texture_filter_caps = kPtFilterCapsMinfPoint | kPtFilterCapsMagfPoint;
    caps.max_vshader_instructions_executed = 65535;
    caps.max_pshader_instructions_executed = 65535;
    caps.max_vertex_shader30_instruction_slots = 4096;
    caps.max_pixel_shader30_instruction_slots = 4096;
    return caps;
}

// Starts from the shader model 3 record and takes away, so whatever is not touched here, such as
// the 16 streams or the 8 blend stages, stays as it is there. A cap added to that record appears
// here too unless it is removed below.
DeviceCaps fixed_function_caps(DeviceType type, uint32_t adapter_ordinal) {
    DeviceCaps caps = shader_model3_caps(type, adapter_ordinal);
    caps.dev_caps &= ~(kDevCapsHwTransformAndLight | kDevCapsPureDevice);
    // Unlike most bits this one states a restriction: texture sizes must be powers of two. Hence
    // it is added while the others are cleared.
    caps.texture_caps |= kPtextureCapsPow2;
    caps.texture_filter_caps &= ~(kPtFilterCapsMinfAnisotropic | kPtFilterCapsMagfAnisotropic);
    // Copied after the anisotropic bits are gone, so cube textures lose them too. The volume mask
    // never had them, and max_anisotropy drops to 1 to match.
    caps.cube_texture_filter_caps = caps.texture_filter_caps;
    caps.max_texture_width = 2048;
    caps.max_texture_height = 2048;
    caps.max_anisotropy = 1;
    // A version of 0 means no shaders, so the constant counts, instruction limits and slots go to
    // 0 with it; leaving one behind would make the record contradict itself.
    caps.vertex_shader_version = 0;
    caps.max_vertex_shader_const = 0;
    caps.pixel_shader_version = 0;
    caps.num_simultaneous_rts = 1;
    caps.max_vshader_instructions_executed = 0;
    caps.max_pshader_instructions_executed = 0;
    caps.max_vertex_shader30_instruction_slots = 0;
    caps.max_pixel_shader30_instruction_slots = 0;
    return caps;
}

// Only the description text varies; two calls with the same text give equal adapters.
AdapterDescription default_adapter_description(const std::string& description) {
    AdapterDescription adapter;
    adapter.identifier.driver = "gfxmem.dll";
    adapter.identifier.description = description;
    adapter.identifier.device_name = "\\\\.\\DISPLAY1";
    adapter.identifier.driver_version = 0x0001000100010001ull;
    for (size_t i = 0; i < adapter.identifier.device_identifier.size(); ++i) {
        // Consecutive values from 0xA0: byte 0 is 0xA0, byte 1 is 0xA1, and so on, so neighbouring
        // bytes differ and a changed byte order shows.
        adapter.identifier.device_identifier[i] = static_cast<uint8_t>(0xA0 + i);
    }
    adapter.identifier.whql_level = 1;

    const uint32_t sizes[][2] = {{640, 480},  {800, 600},  {1024, 768},  {1152, 864},
                                 {1280, 720}, {1280, 800}, {1280, 1024}, {1366, 768},
                                 {1440, 900}, {1600, 900}, {1680, 1050}, {1920, 1080}};
    // Format is the outer loop, then size, then rate: 12 sizes at 2 rates make 24 modes per format
    // and 48 in all. Entry 0 is 640 x 480 at 60 Hz, entry 1 the same at 75 Hz, and entry 24 starts
    // the R5G6B5 half. Reordering the loops changes the mode behind each index.
    for (Format format : {kFormatX8R8G8B8, kFormatR5G6B5}) {
        for (const auto& size : sizes) {
            for (uint32_t rate : {60u, 75u})
                adapter.display_modes.push_back({size[0], size[1], rate, format});
        }
    }
    // One of the modes listed above, entry 22; keep it in the list when the sizes or rates change.
    adapter.desktop_mode = {1920, 1080, 60, kFormatX8R8G8B8};

    // The reference stays good while the lists grow, since the slots sit in a fixed array inside
    // the adapter.
    DeviceTypeSupport& hal = adapter.device_type(kDeviceTypeHal);
    hal.caps = shader_model3_caps(kDeviceTypeHal, 0);
    hal.back_buffer_formats.assign(std::begin(kColorFormats), std::end(kColorFormats));
    // Five formats are copied and nine appended, so there are 14 render target formats.
    hal.render_target_formats = hal.back_buffer_formats;
    for (Format format : {kFormatA4R4G4B4, kFormatA2R10G10B10, kFormatG16R16, kFormatR16F, kFormatG16R16F,
                          kFormatA16B16G16R16F, kFormatR32F, kFormatG32R32F, kFormatA32B32G32R32F}) {
        hal.render_target_formats.push_back(format);
    }
    hal.depth_stencil_formats = {kFormatD16, kFormatD24X8, kFormatD24S8};
    // Taken after the render target list is complete, so each of its 14 formats can also be a
    // texture; the 16 below make 30. The depth formats are not among them.
    hal.texture_formats = hal.render_target_formats;
    for (Format format :
         {kFormatR8G8B8, kFormatA8, kFormatL8, kFormatA8L8, kFormatL16, kFormatV8U8, kFormatQ8W8V8U8,
          kFormatA8B8G8R8, kFormatX8B8G8R8, kFormatA2B10G10R10, kFormatA16B16G16R16, kFormatDXT1, kFormatDXT2,
          kFormatDXT3, kFormatDXT4, kFormatDXT5}) {
        hal.texture_formats.push_back(format);
    }
    hal.cube_texture_formats = hal.texture_formats;
    hal.multi_samples = {
        {kMultiSampleNonMaskable, 4}, {kMultiSample2, 1}, {kMultiSample4, 1}, {kMultiSample8, 1}};

    DeviceTypeSupport& ref = adapter.device_type(kDeviceTypeRef);
    // Only the result is set: the caps and format lists of this slot stay at their defaults. REF
    // and SW fail with different codes, so callers have to handle more than one kind of failure.
    ref.caps_result = kErrNotAvailable;
    DeviceTypeSupport& sw = adapter.device_type(kDeviceTypeSw);
    sw.caps_result = kErrInvalidCall;
    return adapter;
}

}  // namespace platform
