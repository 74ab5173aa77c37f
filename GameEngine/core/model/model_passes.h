#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shaders/shader_permutations.h"
#include "platform/gfx/gfx_records.h"

class Light;
class PassState;
class Scene;
class ShaderObject;
struct RenderLightState;
class RenderStateCache;
class ShaderSet;
class ShadowManager;
struct ShadowFootprint;
class VertexData;
class ModelElementDrawing;
class X4Material;
class X4Mesh;
struct ModelElement;
struct ElementLod;
struct ElementMesh;
struct X4MeshBone;

// The pass that draws a mesh instance, chosen by its material's shader kind.
enum class ElementPass : int32_t {
    kNone = 0,  // water while the water reflection is being drawn
    kSimple,
    kDynamic,
    kKind62,
    kWater,
    kWaterNormal,
};

// Kinds 16 and 17 simple, 26 to 28 water (the normal-water pass below video
// water 2, none while the reflection draws), 62 the fallback, any other dynamic.
ElementPass choose_element_pass(int32_t shader_kind, int32_t video_water, bool drawing_water_reflection);

// Render-state cull value of a mesh's cull kind (0, 1 or 2) in pass 0 or 1;
// an unknown kind draws without culling (0).
int32_t element_cull_value(int32_t cull_kind, int32_t pass, bool mirrored);
// Two passes for a two-sided mesh (kind 2) unless states are left alone.
int32_t element_cull_pass_count(int32_t cull_kind, bool no_state);

// What the permutation choice reads of a mesh instance's material.
struct PassMaterial {
    int32_t dynamic_stream = 0;
    int32_t terrain_kind = 0;
    int32_t nmap_kind = 0;
    int32_t envmap_kind = 0;
    int32_t ambient_kind = 0;
    int32_t specular_kind = 0;
    int32_t wave_count = 0;
    int32_t blend_mode = 0;
    int32_t blend_state = 0;
    int32_t shader_kind = 0;
    // The height-map slot has a handler for its current frame.
    bool height_map = false;
};

// The fields of a run-time material and the wave count of its mesh.
PassMaterial pass_material(const X4Material& material, int32_t wave_count);

// The BONES value of a dynamic_stream: negative 0, at most 4.
int32_t bones_axis(int32_t dynamic_stream);

// Light flag bits the passes read.
struct PassLightFlags {
    static constexpr uint32_t kLmodeOn = 1u << 6;
    static constexpr uint32_t kLmodeMap = 1u << 7;
    static constexpr uint32_t kMask = 1u << 8;
    static constexpr uint32_t kThreePasses = 0x200;
    static constexpr uint32_t kPoint = 1u << 10;
};

// One draw of a dynamic-family pass.
struct DynamicDraw {
    enum Kind : int32_t {
        kEnvironmentPrePass = 0,  // without the environment, before the additive rest
        kSplitBase = 1,           // without the light, with "vLightV1"/"vLightV2" set
        kFinal = 2,               // with the shadow constants
    };
    MultyShaderDynamic20::Setup setup;
    Kind kind = kFinal;
    // Drawn with blend mode 7 (source alpha, one).
    bool additive = false;
};

// The draws of one dynamic pass, in order; the last one is the final draw.
struct DynamicPassPlan {
    DynamicDraw draws[3];
    int32_t count = 0;
};

// The permutations and blending of one dynamic pass of a mesh instance:
// `light_flags` null for the base pass without a light, `pass` the element's
// running pass number, `sub_pass` the sub-pass of a three-pass light.
DynamicPassPlan plan_dynamic_pass(const PassMaterial& material, const uint32_t* light_flags, int32_t pass,
                                  int32_t sub_pass);

// The axes of the simple pass (kinds 16 and 17), the fallback pass (kind 62),
// the depth pass and the shadow-caster pass over the previous setup.
void setup_simple_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_kind62_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_depth_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);
void setup_shadow_caster_pass(MultyShaderDynamic20::Setup& setup, const PassMaterial& material);

// Pass state of the depth pass.
constexpr int32_t kDepthPassBlendMode = 14;
constexpr int32_t kDepthPassAlphaTest = 3;
constexpr int32_t kAdditiveBlendMode = 7;

// Pixel "vTT0" of the depth pass from near, focus, far and scale.
Vector4 depth_pass_tt0(float near_plane, float focus, float far_plane, float scale);

// WATER of a water shader kind: 27 river (0), 26 lake (1), 28 ocean (2).
int32_t water_axis(int32_t shader_kind);
// Reflection is on with video "waterReflection" 1 and "water" at least 1.
bool water_reflection_on(int32_t video_water_reflection, int32_t video_water);

// The draws of one water pass: the base pass below pass number 1, then the
// light pass from pass number 0 on when there is a light.
struct WaterPassPlan {
    WaterSetup base;
    WaterSetup light;
    bool draw_base = false;
    bool draw_light = false;
};
WaterPassPlan plan_water_pass(const PassMaterial& material, bool normal_family, bool reflection,
                              const uint32_t* light_flags, int32_t pass);

// Light flag bits the element draw reads to plan its per-light passes.
struct ElementLightFlags {
    static constexpr uint32_t kEnabledActive = 0x3;
    static constexpr uint32_t kFill = 0x4000;
    static constexpr uint32_t kExcluded = 0x8000 | 0x10000 | 0x80000;
    static constexpr uint32_t kLevel0 = 0x100000;
    static constexpr uint32_t kLevel1 = 0x200000;
};

// The ranges that fold lights into colour offsets at a squared distance:
// a range counts when it is not negative and below the distance; no_light
// only below video details 2 ("high").
struct ElementLightRanges {
    bool far_light = false;
    bool no_light = false;
};
ElementLightRanges element_light_ranges(float fill_light_range, float no_light_range, float distance_squared,
                                        int32_t video_details);

// How one light of an element's list takes part in a mesh's draw.
struct ElementLightUse {
    enum Kind : int32_t { kSkipped = 0, kColorOffset = 1, kPerLightPass = 2 };
    Kind kind = kSkipped;
    int32_t level = 0;   // the fill colour's level (colour offset)
    int32_t passes = 0;  // 1, or 3 for a light of flag 0x200 (per-light pass)
};
ElementLightUse plan_element_light(uint32_t light_flags, bool switched_off, int32_t light_mode,
                                   const ElementLightRanges& ranges);

// Writes palette matrix i, made 4x4 (last column 0, 0, 0, 1), at the slot of
// bone i's word for every bone that has one. A slot outside the palette or
// past `out_count` matrices is skipped, never written. Returns the matrices written.
int32_t write_bone_palette(const DynamicArray<X4MeshBone>& bones, const DynamicArray<Matrix4x3>& palette,
                           Matrix4* out, int32_t out_count);

// The same into a shader's "mBones" matrix array, bounded by the array's
// length; a constant that is no matrix array takes nothing.
int32_t set_bones_constant(VertexData& constant, const DynamicArray<X4MeshBone>& bones,
                           const DynamicArray<Matrix4x3>& palette);

// A 4x3 pose as a 4x4 matrix with the last column 0, 0, 0, 1.
void matrix4_from_4x3(Matrix4& out, const Matrix4x3& m);

// The shared render services a pass draws with and the settings it reads.
struct ModelPassContext {
    ShaderSet* shaders = nullptr;
    // Fill mode goes here; none leaves it alone.
    RenderStateCache* cache = nullptr;
    // Depth of field of the depth pass: near, focus, far and scale.
    float dof_near = 0.0f;
    float dof_focus = 1.0f;
    float dof_far = 2.0f;
    float dof_scale = 1.0f;
    int32_t hdr_depth_alpha_clip = 127;
    // The scene pass writes the depth of field's blur factor in alpha.
    bool blur_factor_pass = false;
    // The active video preset's options ("details", "water", "waterReflection", "shadows").
    int32_t video_details = 2;
    int32_t video_water = 2;
    int32_t video_water_reflection = 1;
    int32_t video_shadows = 0;
    // The render core is drawing the water reflection.
    bool drawing_water_reflection = false;
    // The pass's lighting record; none in tests that draw without lights.
    RenderLightState* lights = nullptr;
    // The scene drawn (its lights, shadows and current camera); may be none.
    Scene* scene = nullptr;
    // Where material, light and shadow textures are bound.
    TextureBindContext bind;
    // The world matrix of the mesh being drawn (set with its constants),
    // which the receivers' light space starts from.
    Matrix4x3 mesh_world = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
};

// The context the installed drawing draws an element of this scene with:
// the render core's shaders, state cache, light state and texture binding,
// the active video preset, the water-reflection pass, the game's depth of
// field and the "HDR_depth_alpha_clip" key. Without a render core or device
// the fields keep their defaults.
ModelPassContext model_pass_context(Scene* scene);

// The sampler stage of the shadow atlas, which holds every split.
constexpr int32_t kShadowSplitFirstSampler = 12;

// The shadow light the dynamic pass shades with: the scene's shadow
// manager's while it is still alive; none without a scene or while video
// shadows are off.
Light* pass_shadow_light(const ModelPassContext& context);
// Pixel "vShadowParams" with the split depths, the atlas, the split
// depths' offsets and the light direction, and the current vertex program's
// "mShadow" (the mesh's object space to the splits' light space) and the
// splits' places, when there is a shadow light (see above); without one the
// unshadowed (0, 0, 1, 0).
void set_shadow_constants(ModelPassContext& context, ShaderObject* pixel);

// The receivers' split constants, a split a lane (splits past the manager's
// count 0): vertex "mWorldToShadowSplit0" from the light space across the
// light into each split's tile (registers: scale u, scale v, offset u,
// offset v) and "mWorldToShadowSplit1" each split's normal offset in metres;
// pixel "mWorldToShadowSplit2" each split's depth offset less its bias, then
// (depth scale, 0, 0, 0).
struct ShadowSplitConstants {
    Matrix4 places;
    Vector4 normal_offsets;
    Matrix4 depths;
};
ShadowSplitConstants shadow_split_constants(const ShadowManager& shadows);

// The device rectangles of a footprint's, in its order, each a pixel wider
// each way and cut to the viewport (empty where nothing of it is left);
// their count, none when the footprint is not known.
int32_t shadow_scissor_rects(const ShadowFootprint& footprint, const platform::Viewport& viewport,
                             platform::Rect (&out)[4]);

// What a pass asks of the element draw for one mesh instance.
class ElementPassSteps {
public:
    virtual ~ElementPassSteps() = default;
    // The element's constants for the pass's light (-1 none) into the current shaders.
    virtual bool set_constants(int32_t light) = 0;
    // The mesh drawn under the current shaders and states.
    virtual bool draw() = 0;
};

// The shader passes over the context's shader set. Each makes the chosen
// permutations current, falls the material back (and returns false) when one
// is missing, sets the pass's constants and states, and draws through the
// steps. A material whose colour row 0 alpha is 0 is not drawn (false),
// except in the fallback pass.
bool draw_dynamic_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                       const uint32_t* light_flags, int32_t light, int32_t pass, int32_t sub_pass,
                       ElementPassSteps& steps);
bool draw_simple_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                      int32_t light, ElementPassSteps& steps);
bool draw_kind62_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                      int32_t light, ElementPassSteps& steps);
bool draw_depth_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                     ElementPassSteps& steps);

// The water passes (plain family, or normal-water family): the base pass
// below pass number 1, then from pass number 0 the light's additive pass;
// a negative pass number draws the base pass alone, a missing light makes
// the light pass fail.
bool draw_water_pass(ModelPassContext& context, X4Material& material, const PassMaterial& selection,
                     bool normal_family, bool reflection, const uint32_t* light_flags, int32_t light,
                     int32_t pass, ElementPassSteps& steps);

// The pass of `kind` for one mesh instance; kNone draws nothing (false).
bool draw_element_pass(ModelPassContext& context, ElementPass kind, X4Material& material,
                       const PassMaterial& selection, bool water_reflection, const uint32_t* light_flags,
                       int32_t light, int32_t pass, int32_t sub_pass, ElementPassSteps& steps);

// One mesh draw of a LOD under a cull value.
class CulledMeshDraw {
public:
    virtual ~CulledMeshDraw() = default;
    virtual bool draw_mesh() = 0;
};

// The cull passes of a mesh: each pass's cull value goes into the pass state
// when it differs (none with no_state), then the mesh draws. False when a draw failed.
bool draw_cull_passes(PassState& state, int32_t cull_kind, bool mirrored, bool no_state,
                      CulledMeshDraw& mesh);

// Whether a world matrix mirrors (its axes have a negative determinant).
bool world_mirrored(const Matrix4x3& world);

// What the per-mesh constants are made of.
struct MeshConstants {
    Matrix4x3 world{};
    // The instance's colour offset, added to the ambient colour's red, green and blue.
    Vector4 color_offset = {0.0f, 0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;
    // The camera position in the world; none leaves "vObjectSpaceEyePos" alone.
    const Vector3* eye = nullptr;
    // The LOD's mesh skeleton and palette; none leaves "mBones" alone.
    const DynamicArray<X4MeshBone>* bones = nullptr;
    const DynamicArray<Matrix4x3>* palette = nullptr;
};

// The constants every pass sets for a mesh into the current shaders: the
// world matrix plain, with view and projection and with the view; the view
// transforms; the time; the ambient colour (plus the offset, alpha times the
// opacity), main and global colours; the diffuse and specular colours when
// the pass has no light; the eye in object space; the bone palette.
void set_mesh_constants(ShaderSet& shaders, const X4Material& material, const MeshConstants& mesh,
                        bool with_light);

// Run-time bits of ElementMesh::instance_flags the element draw keeps.
constexpr uint32_t kMeshLitPerLight = 0x8;
constexpr uint32_t kMeshMirrored = 0x10;

// One sub-mesh of a LOD under its cull passes (every sub-mesh for a negative
// one): with a group code >= 0 from the mesh's instance group of that index,
// which draws every member at once (false when there is no such group); else
// the whole mesh for a negative sub-mesh, else the sub-mesh from its anim
// instance or from the plain mesh (whose data must be in memory). False when
// a draw failed.
bool draw_lod_mesh(PassState& state, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state);
// The same drawing with the context's pass state, shaders and state cache
// applied before each draw.
bool draw_lod_mesh(ModelPassContext& context, ElementLod& lod, X4Mesh& mesh, const ElementMesh& instance,
                   int32_t cull_kind, int32_t sub_mesh, int32_t group_code, bool no_state);

// The constants of a mesh instance of the element's LOD into the current
// shaders: the world matrix (its mirroring marks the instance), view
// transforms, time, colours with the light state's fill colour as the colour
// offset, the camera in object space, the bone palette; with a light index
// >= 0 that light of the element's list for the sub-pass of a three-pass
// light; then the material's textures and states. False when the world
// matrix cannot be made or the light does not resolve or apply. For an
// instance group's draw (`group`) the world matrix is the identity, the
// merged copies being placed already, and the instance is marked mirrored,
// their triangles running reversed.
bool set_element_constants(ModelPassContext& context, ModelElement& element, ElementLod& lod, X4Mesh& mesh,
                           ElementMesh& instance, int32_t light, int32_t sub_pass, bool group = false);

// The draw of sub-mesh `sub_mesh` of the element's current LOD at squared
// camera distance `distance_squared`. An element whose LODs are not ready
// logs, is hidden and draws nothing (false); a negative sub-mesh, or a model
// outside the visible-set system, draws nothing (true). The element's lights
// beyond the resource's "no_light" range (below video details "high"), and
// its fill lights beyond "fill_light", fold into the colour offset; the
// others draw one pass each (three for a hollywood light) when the material
// is lit per light, up to the scene's light limit of the element's LOD.
// Without such passes the mesh draws once without a light.
bool draw_element_mesh(ModelPassContext& context, ModelElement& element, float distance_squared, X4Mesh& mesh,
                       int32_t sub_mesh, int32_t group_code);

// The depth pass of every mesh of the element's current LOD whose material
// is not fully transparent; only for a shown element in view with ready LODs,
// and not for a static instance when `pass` is negative. A `pass` >= 0 is the
// index of the mesh's instance group drawn through this member's element.
void draw_element_depth_all(ModelPassContext& context, ModelElement& element, X4Mesh& mesh, int32_t pass);

// The element drawing the model contexts call, over the render core's
// shaders and state cache; installed at start-up.
ModelElementDrawing& model_element_drawing();
void install_model_element_drawing();
