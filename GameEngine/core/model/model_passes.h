#pragma once

#include <cstdint>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/vector_math.h"
#include "core/model/model_bone_palette.h"
#include "core/model/model_pass_plans.h"
#include "core/render/resources/texture_ref.h"
#include "core/render/shadow/shadow_constants.h"
#include "platform/gfx/gfx_records.h"

class IntersectionOBBox;
class Light;
class PassState;
class Scene;
class ShaderObject;
struct RenderLightState;
class RenderStateCache;
class ShaderSet;
class ModelElementDrawing;
class X4Material;
class X4Mesh;
struct ModelElement;
struct ElementLod;
struct ElementMesh;
struct X4MeshBone;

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
    // The world box around every vertex of that mesh; none when it does not
    // hold them all (an instance group, a skinned or cloth mesh).
    const IntersectionOBBox* mesh_box = nullptr;
};

// The context the installed drawing draws an element of this scene with:
// the render core's shaders, state cache, light state and texture binding,
// the active video preset, the water-reflection pass, the game's depth of
// field and the "HDR_depth_alpha_clip" key. Without a render core or device
// the fields keep their defaults.
ModelPassContext model_pass_context(Scene* scene);

// The sampler stage of the shadow atlas, which holds every split.
constexpr int32_t kShadowSplitFirstSampler = shadow_slots::kAtlasSampler;

// The shadow light the dynamic pass shades with: the scene's shadow
// manager's while it is still alive; none without a scene or while video
// shadows are off.
Light* pass_shadow_light(const ModelPassContext& context);
// The render core's shadow frame's receiver constants into the pixel
// program and the current vertex program, and its atlas bound, when there
// is a shadow light (see above) and the context's mesh box may take a
// caster's shadow; otherwise the unshadowed (0, 0, 1, 0), no atlas bound.
void set_shadow_constants(ModelPassContext& context, ShaderObject* pixel);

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
