/*
 * Keeps the state a model holds for each element of its resource: it builds the records, pushes
 * and pops their LODs, places their boxes and refreshes their bone palettes. push_lod turns a
 * resource mesh into materials, mesh instances and a palette and may register the model with that
 * mesh; pop_lod undoes this and has to run before the next push. refresh_lod fills the palette,
 * which place_lod reads for boxes that follow a bone. Visibility and texture-set changes go
 * through the same push and pop helpers, and releasing an element pops what is still pushed.
 */
#include "core/model/model_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/foundation/debug_flags.h"
#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_pvs.h"
#include "core/model/model_settings.h"
#include "core/model/model_transform.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/model/x4_model.h"
#include "core/render/device/gpu_device_mode.h"
#include "core/render/device/render_device.h"
#include "core/scene/light_set.h"
#include "core/scene/scene.h"

namespace {

// A model with one of these bits set asks for no instance group in push_lod. pop_lod does not test
// them again: the bits can change between push and pop, so it asks the mesh through mesh_holds
// instead.
constexpr uint64_t kNoInstancingBits =
    Model::kHasSkeleton | Model::kPhysicsController | Model::kShadowReceiver | Model::kGridDebug;
constexpr uint32_t kRefreshBonesOption = 0x1;
// The throttle counter takes eight bits inside the LOD's flags, so what is stored there must stay
// below 256; with a cycle of 200 it does.
constexpr uint32_t kThrottleMask = 0xffu << ElementLod::kThrottleShift;
constexpr int32_t kThrottleCycle = 200;

// A 3x4 pose read from the four points of a bounds block.
Matrix4x3 pose_of(const MeshBounds& bounds) {
    Matrix4x3 m;
    m.x_axis = bounds.points[0];
    m.y_axis = bounds.points[1];
    m.z_axis = bounds.points[2];
    m.position = bounds.points[3];
    return m;
}

// The margin is added to half sizes, so it counts on both sides: a half size of 2 with a margin of
// 0.5 gives a box 5 wide instead of 4.
Vector3 grown(const Vector3& half, float margin) {
    return Vector3{half.x + margin, half.y + margin, half.z + margin};
}

// The world matrix with its axis rows scaled.
Matrix4x3 scaled_world(const Model& model) {
    // Works on a copy, so the model's own matrix stays unscaled. The position row is left alone:
    // the model grows about its origin and does not move.
    Matrix4x3 w = model.world_matrix;
    vec3_scale(w.x_axis, model.scale.x);
    vec3_scale(w.y_axis, model.scale.y);
    vec3_scale(w.z_axis, model.scale.z);
    return w;
}

// pose × a × b: row vectors, so the pose is carried through a, then b.
Matrix4x3 carried(const Matrix4x3& pose, const Matrix4x3& a, const Matrix4x3& b) {
    // Each multiply changes out in place by appending its matrix on the right, so the order of the
    // two calls is the order of the transforms.
    Matrix4x3 out = pose;
    matrix4x3_multiply(a, out);
    matrix4x3_multiply(b, out);
    return out;
}

// The one bounds check for element and LOD numbers. Null stands for no data, a bad element or a
// bad LOD, and callers test for it. The pointer leads into the resource, which models may share;
// push_lod and pop_lod cast the const away because they change the mesh's lists.
const X4Mesh* data_lod(const X4ModelDefault* data, int32_t element, int32_t lod) {
    if (!data || element < 0 || element >= data->elements.count()) return nullptr;
    if (lod < 0 || lod >= ModelElement::kLodCount) return nullptr;
    return &data->elements[element].lods[lod];
}

// Without a render device the answer is false, and push_lod then makes no anim instances.
bool fixed_function_device() {
    RenderDevice* device = RenderDevice::instance();
    return device && device->device() && is_fixed_function_device(*device->device());
}

// Baked animation frames replace the skeleton: such a LOD adds no bones.
bool is_baked(const X4Mesh& mesh) {
    return (mesh.mesh_flags & X4Mesh::kMeshSkinned) != 0;
}

// Whether the mesh lists the model as waiting for or belonging to an instance group.
bool mesh_holds(const X4Mesh& mesh, const Model* model) {
    for (const Model* waiting : mesh.requests) {
        if (waiting == model) return true;
    }
    for (const X4MeshInstance* group : mesh.instance_groups) {
        for (const Model* member : group->members) {
            if (member == model) return true;
        }
    }
    return false;
}

// The stored opacity of the first sub-mesh whose material is not fully
// transparent decides whether the LOD may join an instance group.
bool has_opaque_sub_mesh(const X4Mesh& mesh) {
    // One sub-mesh with an opacity other than 0 is enough. A mesh without sub-meshes gives false
    // and so joins no group.
    for (const X4SubMesh& sub : mesh.sub_meshes) {
        if (sub.material.params.opacity != 0.0f) return true;
    }
    return false;
}

void place_box(IntersectionOBBox& box, const Matrix4x3& pose, const Vector3& half) {
    box.set(pose, half);
}

}  // namespace

// ---- ModelElement ----

const char* ModelElement::get_name() const {
    // The text "NULL" is returned instead of a null pointer, so the result can go straight into a
    // %s of the log calls. A real name points into the resource's data and lives no longer than
    // that.
    X4ModelDefault* data = model ? model->default_data() : nullptr;
    if (!data || index < 0 || index >= data->elements.count()) return "NULL";
    return data->elements[index].name.c_str();
}

// ---- Model: elements ----

namespace {

// Pushes the element's three LODs with the set and records the outcome in
// its flags, as a push of the whole model does.
bool push_element_lods(Model& model, ModelElement& element, X4ModelDefault& data, int32_t texture_set) {
    // Cleared before the loop because push_lod only ever raises it: afterwards it tells whether
    // any of the LODs just pushed has a water material.
    element.flags &= ~ModelElement::kReflecting;
    bool ready = true;
    for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
        // A failed LOD does not stop the others. It can remain marked as pushed with part of its
        // data, and pop_element_lods then clears it like a complete one.
        if (!model.push_lod(element.lods[k], element, data, element.index, k, texture_set)) ready = false;
    }
    if (ready) {
        element.flags |= ModelElement::kLodsReady;
    } else {
        element.flags &= ~ModelElement::kLodsReady;
    }
    // kLit follows the current LOD alone. A lit material in another LOD does not count, and a
    // current_lod outside the range means not lit.
    int32_t current = element.current_lod;
    bool lit = current >= 0 && current < ModelElement::kLodCount &&
               (element.lods[current].flags & ElementLod::kSomeLit) != 0;
    if (lit) {
        element.flags |= ModelElement::kLit;
    } else {
        element.flags &= ~ModelElement::kLit;
    }
    if (element.flags & ModelElement::kReflecting) {
        log_system("Connected reflection for %s:%s (%s)", model.get_name(), element.get_name(),
                   model.resource_name());
    }
    return ready;
}

// Pops every pushed LOD of the element and frees its light list.
void pop_element_lods(Model& model, ModelElement& element, X4ModelDefault& data, bool release_materials) {
    // LODs that were not pushed are skipped, since pop_lod reports an error for them.
    for (int32_t k = 0; k < ModelElement::kLodCount; ++k) {
        if (element.lods[k].flags & ElementLod::kPushed) {
            model.pop_lod(k, element.lods[k], element, data, element.index, release_materials);
        }
    }
    element.lights.free();
    element.flags &= ~ModelElement::kLodsReady;
}

// Reports everything a released LOD still holds. A LOD still pushed is then
// popped, so that no mesh keeps the model in its instance lists or anim
// instances once the model is gone.
void release_lod_record(Model& model, ModelElement& element, int32_t k) {
    ElementLod& lod = element.lods[k];
    if (lod.flags & ElementLod::kMaterialsAllocated) log_error("Pop model element lod before releasing");
    if (!lod.meshes.empty()) log_error("Model lod materials not deallocated");
    if (lod.group) log_error("Model lod instance not deallocated");
    // A cloth made for the attached physics model is that model's: it is released with it, once the
    // element data has gone, so only a cloth without such an owner is left behind.
    if (lod.cloth && model.physics_model == 0) log_error("Model lod cloth not deallocated");
    // The reports above come first because the pop clears what they look at. Without model data
    // the mesh cannot be reached, so the LOD's own lists are freed below and nothing is popped.
    X4ModelDefault* data = model.default_data();
    if ((lod.flags & ElementLod::kPushed) && data)
        model.pop_lod(k, lod, element, *data, element.index, false);
    lod.meshes.free();
    lod.palette.free();
    lod.bone_map.free();
    lod.group = nullptr;
    // The cloth is let go of, not deleted: its owner does that.
    lod.cloth = nullptr;
}

// A static instance is reported, but the release still goes on. Running this twice on an element
// finds the LODs already emptied, which lets destroy_elements follow release_element_data.
void release_element_record(Model& model, ModelElement& element) {
    if (element.flags & ModelElement::kStaticInstance) {
        log_error("Can't release model [%s] element [%s]: Release static instance first", model.get_name(),
                  element.get_name());
    }
    element.flags &= ~ModelElement::kShown;
    element.lights.free();
    for (int32_t k = 0; k < ModelElement::kLodCount; ++k) release_lod_record(model, element, k);
    element.light_set = nullptr;
}

}  // namespace

// Only the query is lowered, not the stored name: "Wheel_L" finds an element stored as "wheel_l",
// while one stored with capitals is not found. With duplicate names the first index wins; a null
// name or missing data gives -1.
int32_t Model::find_element(const char* element_name) {
    X4ModelDefault* model_data = default_data();
    if (!model_data || !element_name) return -1;
    Name128 query(element_name);
    lower_ascii_in_place(query.data());
    for (int32_t i = 0; i < model_data->elements.count(); ++i) {
        if (model_data->elements[i].name == query) return i;
    }
    return -1;
}

// Starts from nothing each time: old records are destroyed first, and a model without data ends up
// with zero elements. Pointers into the old elements array are invalid afterwards.
void Model::create_elements() {
    if (!elements.empty()) destroy_elements();
    X4ModelDefault* model_data = default_data();
    int32_t count = model_data ? model_data->elements.count() : 0;
    if (!elements.resize_exact(count)) {
        log_error("Can't create %i elements for model [%s]", count, get_name());
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ModelElement& element = *new (&elements[i]) ModelElement();
        // The back link and the index are set before anything else because get_name, used by the
        // log call below, reads both.
        element.model = this;
        element.index = i;
        if (!model_data) continue;
        const X4ModelElement& source = model_data->elements[i];
        element.flags |= ModelElement::kShown;
        // One such element marks the whole model as animated; nothing in this loop takes the flag
        // back.
        if (source.flags & kElementNoRootBone) flags |= kAnimated;
        if (source.flags & kElementHidden) {
            element.flags &= ~ModelElement::kShown;
            if (debug_flag(kDebugResourceLog)) {
                log_error("Hide custom model [%s] element [%s]", get_name(), element.get_name());
            }
        }
    }
    int32_t wanted = static_cast<int32_t>(properties.texture_set);
    for (ModelElement& element : elements) {
        // The element keeps its set in a byte, so only the low byte of the wanted value is
        // compared. A wanted set of 300 would be compared as 44.
        if (element.texture_set() != (wanted & 0xff)) {
            bool ready = (element.flags & (ModelElement::kShown | ModelElement::kLodsReady)) ==
                         (ModelElement::kShown | ModelElement::kLodsReady);
            if (ready && model_data) {
                pop_element_lods(*this, element, *model_data, true);
                element.set_texture_set_byte(wanted);
                push_element_lods(*this, element, *model_data, wanted);
            } else {
                element.set_texture_set_byte(wanted);
            }
        }
        // Gives shown elements a box at once, without waiting for a push. Where no meshes are
        // pushed yet, only the LOD's own box is placed, as the sub-mesh loop in place_lod then has
        // nothing to visit.
        if ((element.flags & ModelElement::kShown) && model_data) {
            int32_t k = element.current_lod;
            place_lod(element.lods[k], element, *model_data, element.index, k);
        }
    }
}

// False means a bad index and nothing else. A request for the state the element already has
// returns true before any flag or LOD is touched, so repeated calls do not push twice.
bool Model::set_element_visible(int32_t index, bool visible) {
    if (index < 0 || index >= elements.count()) return false;
    ModelElement& element = elements[index];
    bool shown = (element.flags & ModelElement::kShown) != 0;
    if (visible == shown) return true;
    log_system("%s object element [%s.%s] (%s)", visible ? "Show" : "Hide", get_name(), element.get_name(),
               resource_name());
    if (visible) {
        element.flags |= ModelElement::kShown;
    } else {
        element.flags &= ~ModelElement::kShown;
    }
    if (visible && uses_pvs()) {
        element.flags |= ModelElement::kInView;
    } else {
        element.flags &= ~ModelElement::kInView;
    }
    // Only a registered model holds pushed LODs; one whose scene is away gets
    // them with its next push.
    X4ModelDefault* model_data = default_data();
    if (is_shown() && pushed() && model_data) {
        if (visible) {
            // Uses the set stored in the element, which set_texture_set keeps up to date for
            // hidden elements too.
            push_element_lods(*this, element, *model_data, element.texture_set());
            flags |= kElementsDirty | kFirstFrame;
        } else {
            pop_element_lods(*this, element, *model_data, true);
        }
    }
    // Popping the element when it was hidden freed its light list, so lights and light set are
    // marked for another round.
    if (visible) flags |= kLightsDirty | kLightsetDirty;
    return true;
}

bool Model::set_texture_set(int32_t set) {
    // With kTextureSetPending raised, even an unchanged value goes on to the loop, where each
    // element is compared on its own.
    if (set == static_cast<int32_t>(properties.texture_set) && !(flags & kTextureSetPending)) return true;
    // An invalid number does not fail the call: -1 or 120 is logged, becomes set 0 and is then
    // applied like any other.
    if (set < 0 || set > 99) {
        log_error("Invalid texture set [%i] for model [%s]: Choice default value", set, get_name());
        set = 0;
    }
    properties.texture_set = static_cast<uint32_t>(set);
    X4ModelDefault* model_data = default_data();
    for (ModelElement& element : elements) {
        if (element.texture_set() == set) continue;
        // An element that is hidden, or whose push did not fully succeed, takes just the new
        // number; no LOD is popped or pushed for it here.
        bool ready = (element.flags & (ModelElement::kShown | ModelElement::kLodsReady)) ==
                     (ModelElement::kShown | ModelElement::kLodsReady);
        if (ready && model_data) {
            // The pop has to come first, because push_lod refuses a LOD that is still pushed. True
            // also gives the old set's materials the release request.
            pop_element_lods(*this, element, *model_data, true);
            element.set_texture_set_byte(set);
            push_element_lods(*this, element, *model_data, set);
        } else {
            element.set_texture_set_byte(set);
        }
    }
    flags &= ~kTextureSetPending;
    return true;
}

bool Model::push_lod(ElementLod& lod, ModelElement& element, X4ModelDefault& model_data,
                     int32_t element_index, int32_t lod_index, int32_t texture_set) {
    // The phase shifts this LOD's place in a baked animation cycle. A double just below 1 can
    // round up to 1.0f as a float; it becomes 0, which is the same point of the cycle.
    float phase = static_cast<float>(random_unit());
    lod.phase = phase < 1.0f ? phase : 0.0f;
    if ((lod.flags & ElementLod::kPushed) || !lod.meshes.empty()) {
        return log_error("Can't PUSH model element lod: POP first");
    }
    X4Mesh* mesh = const_cast<X4Mesh*>(data_lod(&model_data, element_index, lod_index));
    if (!mesh) return false;
    const X4ModelElement& source = model_data.elements[element_index];
    // Raised before anything is allocated, so that a push failing halfway can still be undone by
    // pop_lod. Full success is recorded apart from it, in kMaterialsAllocated at the end.
    lod.flags |= ElementLod::kPushed;

    bool result = true;
    if (!lod.palette.resize_exact(mesh->bones.count())) {
        result = log_error("Can't make the bone palette of model [%s] element [%s]", get_name(),
                           element.get_name());
    }
    // Until refresh_lod computes real poses, identity matrices leave the vertices and boxes that
    // use the palette where the mesh has them.
    for (Matrix4x3& m : lod.palette) m = kIdentityPose;
    lod.flags &= ~(ElementLod::kSomeLit | ElementLod::kSomeReflecting);
    // Ends as the highest dynamic_stream among the sub-meshes whose material was allocated.
    // place_lod takes any value but 0 to mean that boxes may follow palette bones.
    lod.skin_mark = 0;

    int32_t sub_count = mesh->sub_meshes.count();
    if (!lod.meshes.resize_exact(sub_count)) {
        result = log_error("Can't make the mesh instances of model [%s] element [%s]", get_name(),
                           element.get_name());
        // Keeps the loop below from building mesh instances in an array that did not get its size.
        // The rest of the push still runs.
        sub_count = 0;
    }
    bool make_anim_instances = fixed_function_device();
    for (int32_t s = 0; s < sub_count; ++s) {
        ElementMesh& instance = *new (&lod.meshes[s]) ElementMesh();
        const X4SubMesh& sub = mesh->sub_meshes[s];
        instance.material = std::make_unique<X4Material>();
        instance.material->setup(sub.material);
        instance.instance_flags = ElementMesh::kMaterialInUse;
        instance.draw_flags = ElementMesh::kMayDraw;
        instance.blend_mode = instance.material->blend_mode;
        instance.alpha_reference = sub.material.params.alpha_test;
        if (instance.instance_flags & ElementMesh::kMaterialInUse) {
            instance.texture_set = texture_set;
            if (!instance.material->allocate()) {
                log_error("Can't allocate material %i for element [%s] texture %i", s, element.get_name(),
                          texture_set);
                result = false;
            }
        }
        // The material's flags are read only after a successful allocation, so a failed material
        // makes the LOD neither lit nor reflecting.
        if (instance.material->allocated) {
            if (instance.material->flags & X4Material::kCaps80) lod.flags |= ElementLod::kSomeLit;
            if (instance.material->flags & X4Material::kWater) lod.flags |= ElementLod::kSomeReflecting;
            if (sub.material.params.dynamic_stream > lod.skin_mark) {
                lod.skin_mark = sub.material.params.dynamic_stream;
            }
        }
        // Without shaders the CPU skins the streams that carry blend weights.
        bool weighted = sub.stream >= 0 && sub.stream < mesh->streams.count() && mesh->streams[sub.stream] &&
                        mesh->streams[sub.stream]->has_bone_weights();
        if (make_anim_instances && weighted) {
            auto anim = std::make_unique<X4MeshAnimInstance>(mesh);
            // The unique_ptr gives up ownership only after the mesh has listed the object. If the
            // append fails, the anim instance is destroyed at the end of this block and the
            // sub-mesh goes without one.
            if (mesh->anim_instances.append(anim.get())) instance.anim_instance = anim.release();
        }
    }
    // Has to come before the instancing test below, which turns reflecting elements away.
    if (lod.flags & ElementLod::kSomeReflecting) element.flags |= ModelElement::kReflecting;

    // pop_lod repeats these conditions to remove the bones again. Change both places together, or
    // bones stay behind in the animator or are removed without having been added.
    if (!is_baked(*mesh) && animator && !mesh->bones.empty()) animator->add_mesh_bones(*mesh, source);

    // Only boneless meshes with something to show qualify, on elements that do not reflect. This
    // is a request; mesh_holds looks for the model both among the waiting requests and among group
    // members.
    if (has_opaque_sub_mesh(*mesh) && mesh->bones.empty() && !(element.flags & ModelElement::kReflecting) &&
        !(flags & kNoInstancingBits)) {
        mesh->request_instance(*this, element_index);
    }
    element.flags |= ModelElement::kLodChanged | ModelElement::kPushedMark;
    // Shown again, a cloth starts afresh rather than where it was hidden.
    if (lod.cloth) {
        lod.cloth->flags |= X4MeshCloth::kResetMarks;
        lod.cloth->reset();
    }

    // Reached after partial failures as well, so kPushed can be set without kMaterialsAllocated.
    // push_element_lods learns of it from the returned result.
    if (result) {
        lod.flags |= ElementLod::kMaterialsAllocated;
    } else {
        lod.flags &= ~ElementLod::kMaterialsAllocated;
    }
    return result;
}

// Undoes push_lod and refuses a LOD that is not pushed. model_data must be the resource the LOD
// was pushed from, because the mesh to leave is looked up in it again.
bool Model::pop_lod(int32_t lod_index, ElementLod& lod, ModelElement& element, X4ModelDefault& model_data,
                    int32_t element_index, bool release_materials) {
    (void)element;
    if (!(lod.flags & ElementLod::kPushed)) return log_error("Can't pop model LOD element: push first");
    lod.flags &= ~(ElementLod::kPushed | ElementLod::kMaterialsAllocated);
    lod.palette.free();

    X4Mesh* mesh = const_cast<X4Mesh*>(data_lod(&model_data, element_index, lod_index));
    if (lod.group && mesh) {
        X4MeshInstance* group = lod.group;
        if (group->group_flags & X4MeshInstance::kAllocated) group->deallocate();
        // The group leaves the mesh's list before it is deleted, since mesh_holds walks that list
        // further down and would otherwise read a freed group. The break is needed too: remove_at
        // has changed the array being walked.
        for (int32_t g = 0; g < mesh->instance_groups.count(); ++g) {
            if (mesh->instance_groups[g] == group) {
                mesh->instance_groups.remove_at(g);
                delete group;
                break;
            }
        }
    }
    lod.group = nullptr;

    for (ElementMesh& instance : lod.meshes) {
        if (instance.material) instance.material->release(release_materials);
        // The mesh must drop its reference before the mesh instances are freed, or its list would
        // keep an entry this LOD no longer knows about.
        if (instance.anim_instance && mesh) mesh->remove_anim_instance(instance.anim_instance);
        instance.anim_instance = nullptr;
    }
    // push_lod also checks that this array is empty, so without the free the LOD could not be
    // pushed again.
    lod.meshes.free();

    if (mesh) {
        if (!is_baked(*mesh) && animator && !mesh->bones.empty()) {
            animator->remove_mesh_bones(*mesh, model_data.elements[element_index]);
        }
        // Leaves whatever the push joined, even when the element's state has
        // changed since.
        if (mesh_holds(*mesh, this)) mesh->leave_instance(*this, element_index);
    }
    lod.flags &= ~(ElementLod::kSomeLit | 0x2u | 0x1u);
    // The cloth is stopped but lod.cloth is kept, which is how the next push_lod finds it and
    // resets it.
    if (lod.cloth) lod.cloth->stop();
    return true;
}

// Picks the first source that applies: the fixed debug box, then the cloth's bounds, then the
// mesh's bounds carried into the world. The first two return early. The debug case sets only the
// LOD's box and leaves the sub-mesh boxes as they were.
void Model::place_lod(ElementLod& lod, ModelElement& element, X4ModelDefault& model_data,
                      int32_t element_index, int32_t lod_index) {
    (void)element;
    float margin = (flags & kPhysicsMargin) ? 0.5f : 0.0f;
    if (flags & kGridDebug) {
        place_box(lod.box, kIdentityPose, grown(Vector3{1000.0f, 1000.0f, 1000.0f}, margin));
        return;
    }
    const X4Mesh* mesh = data_lod(&model_data, element_index, lod_index);
    if (!mesh) return;
    Matrix4x3 cloth_pose;
    Vector3 cloth_half;
    // The cloth's pose is used as it comes, without pivot or world matrix, and every sub-mesh gets
    // the same box as the LOD.
    if (lod.cloth && lod.cloth->get_bounds(cloth_pose, cloth_half)) {
        place_box(lod.box, cloth_pose, grown(cloth_half, margin));
        for (ElementMesh& instance : lod.meshes)
            place_box(instance.box, cloth_pose, grown(cloth_half, margin));
        return;
    }
    Matrix4x3 world = scaled_world(*this);
    const Matrix4x3& pivot = mesh->pivot_transform;
    // Both parts are needed: a material that uses a dynamic stream, and a palette to take the bone
    // from.
    bool skinned = lod.skin_mark != 0 && !lod.palette.empty();
    // A box that follows a palette bone moves as that bone's skinned vertices do.
    auto pose_for = [&](const Matrix4x3& box, int32_t bone) {
        // A missing or out-of-range bone falls back to the rigid path of box, pivot, world.
        if (!skinned || bone < 0 || bone >= lod.palette.count()) return carried(box, pivot, world);
        Matrix4x3 out = box;
        // The palette goes before the pivot because refresh_lod ends each posed entry with the
        // inverse pivot. The two cancel, leaving box, bone offset, bone pose and world.
        matrix4x3_multiply(lod.palette[bone], out);
        matrix4x3_multiply(pivot, out);
        matrix4x3_multiply(world, out);
        return out;
    };
    place_box(lod.box, pose_for(mesh->box_transform, mesh->bounds.bone),
              grown(mesh->bounds.half_size, margin));
    // The two counts can differ: after a failed or missing push lod.meshes is empty while the
    // resource still lists its sub-meshes.
    int32_t count = std::min(lod.meshes.count(), mesh->sub_meshes.count());
    for (int32_t s = 0; s < count; ++s) {
        const MeshBounds& bounds = mesh->sub_meshes[s].bounds;
        // A sub-mesh without a usable bone follows the mesh's bone. With 12 palette entries, bone
        // 15 or -1 is replaced by mesh->bounds.bone, which pose_for checks once more.
        int32_t bone =
            bounds.bone >= 0 && bounds.bone < lod.palette.count() ? bounds.bone : mesh->bounds.bone;
        place_box(lod.meshes[s].box, pose_for(pose_of(bounds), bone), grown(bounds.half_size, margin));
    }
}

bool Model::refresh_lod(ElementLod& lod, ModelElement& element, int32_t element_index, int32_t lod_index,
                        uint32_t options) {
    if (options & kRefreshBonesOption) lod.flags |= ElementLod::kBonesDirty;
    if (lod.cloth) {
        // The cloth moves every step: new vertices to draw and a new box.
        lod.cloth->upload();
        element.flags |= ModelElement::kLodChanged;
    }
    X4ModelDefault* model_data = default_data();
    const X4Mesh* mesh = data_lod(model_data, element_index, lod_index);
    // A LOD without bones, or one not pushed, is finished here. The cloth was handled above
    // because it needs no palette.
    if (lod.palette.empty() || !mesh) return true;

    int32_t bone_count = mesh->bones.count();
    if (is_baked(*mesh)) {
        // Frames of bone matrices, one block of bone_count per frame.
        int32_t frames = bone_count > 0 ? mesh->bind_matrices.count() / bone_count : 0;
        if (frames > 0) {
            float speed;
            // The field's bits are a float, copied bytewise since reading them through a float
            // pointer would break the aliasing rules.
            std::memcpy(&speed, &mesh->bind_word_a, sizeof(speed));
            TimeSystem* clocks = TimeSystem::instance();
            double now = clocks ? clocks->game_clock.time : 0.0;
            double position = static_cast<double>(speed) * now + lod.phase;
            // Keeps the fraction of the cycle; floor also makes this work for a negative position,
            // where -0.3 gives 0.7. With 5 frames, speed 0.5, time 3 and phase 0.2, position is
            // 1.7, f is 0.7 and u is 2.8: frames 2 and 3 are mixed with t = 0.8.
            double f = position - std::floor(position);
            double u = static_cast<double>(frames - 1) * f;
            int32_t a = static_cast<int32_t>(std::floor(u));
            if (a < 0 || a >= frames) a = 0;
            // A single frame has no successor, so it is mixed with itself.
            int32_t b = a + 1 < frames ? a + 1 : 0;
            float t = static_cast<float>(u - a);
            int32_t count = std::min(lod.palette.count(), bone_count);
            for (int32_t j = 0; j < count; ++j) {
                // Matrices lie frame after frame: with 30 bones, bone 4 of frame 2 is at 2 * 30 +
                // 4 = 64.
                matrix_interpolate(lod.palette[j], mesh->bind_matrices[b * bone_count + j], t,
                                   mesh->bind_matrices[a * bone_count + j]);
            }
        }
        element.flags |= ModelElement::kLodChanged | ModelElement::kPushedMark;
    } else if (lod.flags & ElementLod::kBonesDirty) {
        element.flags |= ModelElement::kLodChanged | ModelElement::kPushedMark;
        int32_t count = std::min(lod.palette.count(), bone_count);
        // Every entry starts again from the bone's offset, because the multiplies below work in
        // place and would otherwise pile up from one refresh to the next. A bone without a pose
        // keeps just this offset.
        for (int32_t j = 0; j < count; ++j) lod.palette[j] = mesh->bones[j].offset;
        // bone_map gives the animator's bone for each palette entry, so it is used only when both
        // have the same length. A negative entry means no bone.
        if (animator && lod.bone_map.count() == lod.palette.count()) {
            // The palette carries mesh space to the bone's current pose and
            // back into the mesh's space, which the element's pivot then
            // places in the model.
            Matrix4x3 unpivot;
            matrix4x3_inverse(mesh->pivot_transform, unpivot);
            for (int32_t j = 0; j < count; ++j) {
                int32_t bone = lod.bone_map[j];
                const Matrix4x3* pose = bone >= 0 ? animator->bone_matrix(bone) : nullptr;
                if (!pose) continue;
                matrix4x3_multiply(*pose, lod.palette[j]);
                matrix4x3_multiply(unpivot, lod.palette[j]);
            }
        }
    }

    // False when the palette could not be given its size in push_lod; the anim instances are then
    // not updated from it.
    bool complete = lod.palette.count() == bone_count;
    // Element and model must both be in view and the model shown. Otherwise the palette is up to
    // date, but the CPU-skinned vertices are not renewed.
    bool seen = (element.flags & ModelElement::kInView) && (flags & kInView) && is_shown();
    bool has_anim_instances = false;
    for (const ElementMesh& instance : lod.meshes) {
        if (instance.anim_instance) has_anim_instances = true;
    }
    if (!complete || !seen || !has_anim_instances) return true;

    const ModelLodSettings& settings = model_settings().model;
    if (settings.enable_ffp_animation_lod_update) {
        int32_t counter = static_cast<int32_t>((lod.flags & kThrottleMask) >> ElementLod::kThrottleShift);
        // A counter not yet started begins at a random frame, so that models spread their updates.
        int32_t frame = counter <= 1 ? 1 + random_int15() % kThrottleCycle : counter - 1;
        int32_t next = frame + 1 >= kThrottleCycle ? 1 : frame + 1;
        lod.flags =
            (lod.flags & ~kThrottleMask) | (static_cast<uint32_t>(next) << ElementLod::kThrottleShift);
        int32_t period = settings.ffp_animation_lod_update_period[lod_index];
        // A period of 0 would make the remainder below divide by zero.
        if (period < 1) period = 1;
        if (frame % period != 0) return true;
    }
    // Within this method the mark falls only here, behind the early returns. A LOD that left
    // sooner keeps it and rebuilds its palette at the next refresh.
    if (flags & kSkeletonState) lod.flags &= ~ElementLod::kBonesDirty;
    for (ElementMesh& instance : lod.meshes) {
        if (instance.anim_instance) instance.anim_instance->update(lod.palette.data(), lod.palette.count());
    }
    return true;
}

// out is null whenever the result is false, and a hidden element counts as having no mesh.
bool Model::get_lod_data(const ModelElement& element, const X4Mesh*& out) const {
    out = nullptr;
    if (!(element.flags & ModelElement::kShown)) return false;
    out = data_lod(default_data(), element.index, element.current_lod);
    return out != nullptr;
}

void Model::get_instancing_key(const ModelElement& element, InstancingKey& key) const {
    key.texture_set = element.texture_set();
    // Members of one group are drawn together: they share the area too.
    key.area = model_pvs_first_area(*this, element.index);
    if (element.light_set) {
        // Elements without a light set all get one fixed name, so this part of the key does not
        // keep them apart.
        key.light_set = element.light_set->name;
    } else {
        key.light_set = "UNDEFINED";
    }
}

bool Model::apply_wave_parameters() {
    if (flags & kNoWaveParameters) return true;
    // Raised in advance and taken back below only if values were found. A model without any is
    // looked up once and later calls return at once; one with values is read again at each call.
    flags |= kNoWaveParameters;
    const char* scene_name = scene ? scene->get_name() : "";
    auto copy_into = [](ModelElement& element, const MaterialWave& wave) {
        int32_t k = element.current_lod;
        if (k < 0 || k >= ModelElement::kLodCount) return;
        // Only the current LOD's meshes get the values, so the other LODs keep what they had.
        for (ElementMesh& instance : element.lods[k].meshes) instance.wave = wave;
    };
    bool found = false;
    MaterialWave wave;
    // An empty value names the model as a whole; an element's name only that element.
    if (read_material_wave(scene_name, get_name(), "", wave)) {
        for (ModelElement& element : elements) copy_into(element, wave);
        found = true;
    } else {
        for (ModelElement& element : elements) {
            // A new record for each element, so that nothing read for one carries over to the
            // next.
            MaterialWave own;
            if (!read_material_wave(scene_name, get_name(), element.get_name(), own)) continue;
            copy_into(element, own);
            found = true;
        }
    }
    if (found) flags &= ~kNoWaveParameters;
    return true;
}

// Empties the records but keeps the array. It also clears kShown and the lights, the two things
// destroy_elements complains about, so it belongs before that call.
bool Model::release_element_data() {
    for (ModelElement& element : elements) release_element_record(*this, element);
    return true;
}

bool Model::destroy_elements() {
    if (animator) animator->release();
    for (ModelElement& element : elements) {
        if ((element.flags & ModelElement::kShown) || !element.lights.empty()) {
            log_error(" Can't right delete model [%s] element: Release first", get_name());
        }
        release_element_record(*this, element);
    }
    elements.free();
    return true;
}

bool Model::element_world_matrix(int32_t element_index, Matrix4x3& out) const {
    // An index without a record uses LOD 0, so the matrix can be had from the resource even before
    // create_elements. An index the resource does not have returns false and leaves out untouched.
    int32_t k =
        element_index >= 0 && element_index < elements.count() ? elements[element_index].current_lod : 0;
    const X4Mesh* mesh = data_lod(default_data(), element_index, k);
    if (!mesh) return false;
    // Pivot first, then the scaled world, the same chain place_lod uses for rigid boxes. Bones and
    // cloth have no part in it.
    out = mesh->pivot_transform;
    matrix4x3_multiply(scaled_world(*this), out);
    return true;
}
