#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gfx_constants.h"
#include "platform/gfx/gfx_object.h"
#include "platform/gfx/gfx_records.h"
#include "platform/gfx/gfx_resources.h"

namespace platform {

class DeviceShared;
struct DeviceState;
struct AdapterDescription;
struct DeviceTypeSupport;

// The rendering device, in memory: states and bindings are stored and can be
// read back, draws are recorded with their arguments (gfx_environment.h),
// clears and rectangle copies write into surface bytes, and nothing is shown.
// It follows the rules of the runtime it stands in for where the engine
// depends on them: a lost device answers Present and TestCooperativeLevel with
// the loss, Reset is refused while default-pool resources live, draws need a
// scene, and failing calls change nothing.
class GfxDevice : public GfxObject {
public:
    // Made by GfxSystem::create_device, with checked present parameters.
    GfxDevice(std::shared_ptr<DeviceShared> shared, const CreationParameters& creation,
              const PresentParameters& params, const AdapterDescription& adapter);
    const char* kind_name() const override;

    // Device state and frames.
    Result test_cooperative_level();
    Result reset(PresentParameters& params);
    Result begin_scene();
    Result end_scene();
    // Rectangles are allowed only with the copy swap effect. The back
    // buffer's overlay, when one is set, is shown over it.
    Result present(const Rect* source, const Rect* dest, WindowHandle override_window);
    // Sets the image shown over a rectangle of the first back buffer (all of
    // it with none): level 0 of the texture stretched over it, linearly
    // filtered, each pixel sampled where a quad drawn over the rectangle would
    // sample it, blended by the texel's alpha into the colour (the back
    // buffer's alpha stays). It stands for that draw: a backend may fold it
    // into present's copy to the window; anything else that reads or draws
    // into the back buffer, or draws into the texture, has it drawn there
    // first. A clear of the whole back buffer's colour drops it, as does a
    // reset; a second overlay has the first drawn. Null drops it.
    Result set_back_buffer_overlay(Texture* texture, const Rect* rect, BackBufferOverlayBlend blend);
    // Clears the given rectangles (all of the viewport with none), clipped to
    // the viewport, of the render target, depth and stencil.
    Result clear(uint32_t rect_count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil);
    Result set_viewport(const Viewport& viewport);
    Result get_viewport(Viewport& viewport) const;
    // Used while kRsScissorTestEnable is on; setting render target 0 resets it
    // to the target's size.
    Result set_scissor_rect(const Rect& rect);
    Result get_scissor_rect(Rect& rect) const;
    void set_gamma_ramp(uint32_t swap_chain, uint32_t flags, const GammaRamp& ramp);
    void get_gamma_ramp(uint32_t swap_chain, GammaRamp& ramp) const;
    Result set_clip_plane(uint32_t index, const float plane[4]);
    Result get_clip_plane(uint32_t index, float plane[4]) const;
    // Returns whether the cursor was shown before.
    bool show_cursor(bool show);
    // Bytes of default-pool memory still free, rounded down to whole megabytes.
    uint32_t get_available_texture_mem() const;
    Result get_device_caps(DeviceCaps& caps) const;
    Result get_display_mode(uint32_t swap_chain, DisplayMode& mode) const;
    Result get_creation_parameters(CreationParameters& creation) const;

    // States.
    Result set_render_state(RenderStateType state, uint32_t value);
    Result get_render_state(RenderStateType state, uint32_t& value) const;
    Result set_sampler_state(uint32_t sampler, SamplerStateType type, uint32_t value);
    Result get_sampler_state(uint32_t sampler, SamplerStateType type, uint32_t& value) const;
    Result set_texture_stage_state(uint32_t stage, TextureStageStateType type, uint32_t value);
    Result get_texture_stage_state(uint32_t stage, TextureStageStateType type, uint32_t& value) const;
    Result set_transform(TransformStateType state, const GfxMatrix& matrix);
    Result get_transform(TransformStateType state, GfxMatrix& matrix) const;
    Result set_light(uint32_t index, const Light& light);
    Result get_light(uint32_t index, Light& light) const;
    Result light_enable(uint32_t index, bool enable);
    Result get_light_enable(uint32_t index, bool& enable) const;
    Result set_material(const Material& material);
    Result get_material(Material& material) const;
    Result set_texture(uint32_t sampler, BaseTexture* texture);
    Result get_texture(uint32_t sampler, GfxRef<BaseTexture>& texture) const;

    // Shaders, created from their bytecode (a version token first).
    Result create_vertex_shader(const void* bytecode, uint32_t size, GfxRef<VertexShader>& shader);
    Result create_pixel_shader(const void* bytecode, uint32_t size, GfxRef<PixelShader>& shader);
    Result set_vertex_shader(VertexShader* shader);
    Result get_vertex_shader(GfxRef<VertexShader>& shader) const;
    Result set_pixel_shader(PixelShader* shader);
    Result get_pixel_shader(GfxRef<PixelShader>& shader) const;
    // Constant registers: four floats (or four ints) each; bools one each.
    Result set_vertex_shader_constant_f(uint32_t start, const float* data, uint32_t count);
    Result get_vertex_shader_constant_f(uint32_t start, float* data, uint32_t count) const;
    Result set_vertex_shader_constant_i(uint32_t start, const int32_t* data, uint32_t count);
    Result get_vertex_shader_constant_i(uint32_t start, int32_t* data, uint32_t count) const;
    Result set_vertex_shader_constant_b(uint32_t start, const int32_t* data, uint32_t count);
    Result get_vertex_shader_constant_b(uint32_t start, int32_t* data, uint32_t count) const;
    Result set_pixel_shader_constant_f(uint32_t start, const float* data, uint32_t count);
    Result get_pixel_shader_constant_f(uint32_t start, float* data, uint32_t count) const;
    Result set_pixel_shader_constant_i(uint32_t start, const int32_t* data, uint32_t count);
    Result get_pixel_shader_constant_i(uint32_t start, int32_t* data, uint32_t count) const;
    Result set_pixel_shader_constant_b(uint32_t start, const int32_t* data, uint32_t count);
    Result get_pixel_shader_constant_b(uint32_t start, int32_t* data, uint32_t count) const;

    // Vertex input.
    // elements ends with VertexElement::end_element().
    Result create_vertex_declaration(const VertexElement* elements, GfxRef<VertexDeclaration>& declaration);
    Result set_vertex_declaration(VertexDeclaration* declaration);
    Result get_vertex_declaration(GfxRef<VertexDeclaration>& declaration) const;
    Result set_fvf(uint32_t fvf);
    Result get_fvf(uint32_t& fvf) const;
    Result set_stream_source(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    Result get_stream_source(uint32_t stream, GfxRef<VertexBuffer>& buffer, uint32_t& offset,
                             uint32_t& stride) const;
    Result set_indices(IndexBuffer* indices);
    Result get_indices(GfxRef<IndexBuffer>& indices) const;

    // Draws: checked and recorded, not rasterised.
    Result draw_primitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count);
    Result draw_indexed_primitive(PrimitiveType type, int32_t base_vertex_index, uint32_t min_vertex_index,
                                  uint32_t num_vertices, uint32_t start_index, uint32_t primitive_count);
    Result draw_primitive_up(PrimitiveType type, uint32_t primitive_count, const void* vertices,
                             uint32_t stride);
    Result draw_indexed_primitive_up(PrimitiveType type, uint32_t min_vertex_index, uint32_t num_vertices,
                                     uint32_t primitive_count, const void* indices, Format index_format,
                                     const void* vertices, uint32_t stride);

    // Resources.
    Result create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                GfxRef<VertexBuffer>& buffer);
    Result create_index_buffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                               GfxRef<IndexBuffer>& buffer);
    Result create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                          Pool pool, GfxRef<Texture>& texture);
    Result create_cube_texture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                               GfxRef<CubeTexture>& texture);
    Result create_render_target(uint32_t width, uint32_t height, Format format, MultiSampleType multi_sample,
                                uint32_t quality, bool lockable, GfxRef<Surface>& surface);
    Result create_depth_stencil_surface(uint32_t width, uint32_t height, Format format,
                                        MultiSampleType multi_sample, uint32_t quality, bool discard,
                                        GfxRef<Surface>& surface);
    Result create_offscreen_plain_surface(uint32_t width, uint32_t height, Format format, Pool pool,
                                          GfxRef<Surface>& surface);

    // Render targets.
    Result set_render_target(uint32_t index, Surface* surface);
    Result get_render_target(uint32_t index, GfxRef<Surface>& surface) const;
    Result set_depth_stencil_surface(Surface* surface);
    Result get_depth_stencil_surface(GfxRef<Surface>& surface) const;
    Result get_back_buffer(uint32_t swap_chain, uint32_t index, BackBufferType type,
                           GfxRef<Surface>& surface);
    // Copies a rectangle between default-pool surfaces of the same format (or
    // between the 32-bit colour formats), scaling by nearest texel.
    Result stretch_rect(Surface* source, const Rect* source_rect, Surface* dest, const Rect* dest_rect,
                        TextureFilterType filter);
    // Copies a render target into a system-memory surface of the same shape.
    Result get_render_target_data(Surface* render_target, Surface* dest);

    // Inspection for tests.
    const PresentParameters& present_parameters() const;
    const CreationParameters& creation_parameters() const;
    // What the adapter offers the device's type: caps and formats.
    const DeviceTypeSupport& type_support() const;
    bool in_scene() const;
    uint32_t presented_frames() const;
    bool cursor_shown() const;
    // Live tracked resources of the default pool, and all tracked resources.
    uint32_t live_default_pool_resources() const;
    uint32_t live_resources() const;
    const GammaRamp& gamma_ramp() const;
    // Null when none is set.
    Surface* render_target(uint32_t index) const;
    Surface* depth_stencil_surface() const;
    Surface* back_buffer(uint32_t index) const;

    // The loss the environment injects: the device answers device-lost for the
    // given number of cooperative-level tests, then the given answer (device
    // not reset, or a driver failure) until it is reset.
    void lose(uint32_t lost_answers, Result after);

    ~GfxDevice() override;

private:
    std::unique_ptr<DeviceState> state_;
};

}  // namespace platform
