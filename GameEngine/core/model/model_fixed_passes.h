#pragma once

#include <cstdint>

#include "core/foundation/vector_math.h"

class RenderStateCache;
class Scene;
class ShadowManager;
class X4Material;
class X4Mesh;
struct ElementMesh;
struct ModelElement;
struct ModelPassContext;

// The fixed-function texture factor of a material: the mean of its main and
// global colours (rows 4 and 5) with alpha 1, as 0xFFRRGGBB; each component
// is held to 0..1 and scaled to 255 (truncated).
uint32_t ffp_texture_factor(const X4Material& material);

// The four texture stages of a fixed-function element: stage 0 texture times
// factor into the temporary register, stage 1 texture plus diffuse with the
// temporary's alpha, stage 2 current times temporary times 2, stage 3 off.
void set_ffp_texture_stages(RenderStateCache& cache);

// The lights a fixed-function element draws with, in list order.
class FfpLightList {
public:
    virtual ~FfpLightList() = default;
    virtual int32_t count() const = 0;
    // Light i into the slot; false when it takes no part (not marked for a
    // per-light pass, unresolved, or its setup failed).
    virtual bool apply(int32_t i, int32_t slot, RenderStateCache& cache) = 0;
};

// The slots a fixed-function draw may fill: the setting, held to 0..8.
int32_t ffp_light_limit(int32_t max_ffp_model_lights);

// Fills the fixed-function light slots from the list, up to `limit` lights
// and never past the eight slots, and switches the other slots off. With a
// light applied the fixed-function lighting is on; without, it is off and
// the default material is set. Returns the lights applied.
int32_t set_ffp_lights(RenderStateCache& cache, FfpLightList& lights, int32_t limit);

// The element's fixed-function transforms (its world matrix, the view and
// projection of the current shader globals) and lights ([render_ffp]
// max_ffp_model_lights of the element's marked lights). False when the
// element's world matrix cannot be made.
bool set_element_ffp_constants(ModelPassContext& context, ModelElement& element, ElementMesh& instance);

// Draws the element's current LOD without shaders: the fixed-function
// pipeline, transforms and lights, the texture factor, the light mask on
// stage 0 and the lightmap on stage 1, the four stages, then the whole mesh.
// A material whose colour row 0 alpha is 0 is not drawn (false).
bool draw_element_fixed_function(ModelPassContext& context, X4Mesh& mesh, ElementMesh& instance,
                                 ModelElement& element);
// The same for one sub-mesh (all below 0) through the instance group the
// code names (none below 0), with the diffuse texture on stage 0 when the
// material has no light mask: how meshes draw when the shader set has no
// package loaded.
bool draw_mesh_fixed_function(ModelPassContext& context, X4Mesh& mesh, ElementMesh& instance,
                              ModelElement& element, int32_t sub_mesh, int32_t group_code);

// An element beyond its texture-LOD range: the fixed-function state from the
// first mesh instance of its current LOD, then each sub-mesh i through the
// LOD's instance group or the mesh with the code -1 - i.
bool draw_single_mesh_element(ModelPassContext& context, ModelElement& element, X4Mesh& mesh);

// The render core's water textures for the current water shaders: the wave
// texture on the "sLightMap" stages and the normal texture on the
// "sNormalMap" stages; with reflection, the mirror on the "sSpecularMap"
// stages and the mirror's size into vertex "vTT1". A shader without the
// sampler takes nothing. False without a render core.
bool bind_water_textures(ModelPassContext& context, bool reflection);

// The rain occluder pass: the fixed rain-map shaders, the element's
// constants without a light, no alpha test, opaque, no culling, no fog,
// pixel "vColorAmbient" (1, 1, 1, 1), then every sub-mesh of the current LOD.
bool draw_rain_occluder_mesh(ModelPassContext& context, ModelElement& element, int32_t sub_mesh,
                             X4Mesh& mesh);

// The shadow casters of the scene's shadow manager into its current split:
// the depth permutation with ambient 1, for every caster the manager saw
// (not the main character in camera modes 1 and 2), every element that casts
// from its current LOD and every opaque mesh of it, with the split's
// view-projection and clockwise culling. Returns the meshes drawn.
int32_t render_model_shadow_casters(ModelPassContext& context, Scene& scene);
