/*
 * Turns the instances of one model resource into draw entries and later draws from those entries.
 * update walks the LODs, elements and sub-meshes; post_entries tests each instance or static group
 * and posts those that pass to the render registry. draw receives the entries back, unpacks their
 * indices and calls ModelElementDrawing, while draw_all and target_pass go over the instances
 * directly. Entries name instances and groups by position, so those lists should keep their order
 * between update and draw. The scratch vectors are shared by all contexts without a lock, so
 * posting must stay on one thread at a time. The hook at the end lets resources create and fill
 * these contexts.
 */
#include "core/model/model_context.h"

#include <cstring>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/vector_math.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_material.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_mesh_instance.h"
#include "core/model/x4_model.h"
#include "core/render/frame/draw_list.h"
#include "core/render/frame/render_registry.h"
#include "core/render/frame/render_repositories.h"

namespace {

// Nearer than any entry a frame posts.
constexpr float kNoDistance = 10000.0f;

// What entry_test finds out about one element or sub-mesh: the list and key to post under and its
// distance. entry_test leaves `code` at 0; post_entries sets it to the instance index, or to
// ~index for a group.
struct DrawCandidate {
    int32_t list;
    int32_t key;
    int32_t code;
    float distance;
};

// Shared by every model context and only ever grows, so that a frame in
// steady state allocates nothing.
std::vector<DrawCandidate>& candidates() {
    static std::vector<DrawCandidate> shared;
    return shared;
}

// The draw entries of one run of candidates; grows like the candidates.
std::vector<DrawEntry>& run_entries() {
    static std::vector<DrawEntry> shared;
    return shared;
}

// Copies the bits rather than converting the value, so a float can travel in an integer word of a
// DrawEntry and come back exactly through bits_float.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bits_float(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Squared distance from the camera to the box centre less the squared
// bounding radius, never below 0.
float box_distance(const IntersectionOBBox& box, const Vector3& camera) {
    const Vector3& centre = box.pose.position;
    const float dx = centre.x - camera.x;
    const float dy = centre.y - camera.y;
    const float dz = centre.z - camera.z;
    // A centre 3 away with radius 2 gives 9 - 4 = 5; a camera 1 away gives 1 - 4 = -3, which
    // becomes 0. It orders boxes but is not the squared distance to the sphere's surface.
    const float distance = dx * dx + dy * dy + dz * dz - box.sphere.radius * box.sphere.radius;
    return distance < 0.0f ? 0.0f : distance;
}

// kWholeOnly: the element would pass as a whole, but a sub-mesh was asked for.
enum class EntryTest { kPass, kFail, kOutOfRange, kWholeOnly };

// Whether the instance's element posts an entry for the LOD and sub-mesh
// (-1: whole, beyond its texture-LOD range), and where.
EntryTest entry_test(Model& model, int32_t element_index, int32_t lod, int32_t sub_mesh, bool group_mode,
                     const Vector3& camera, DrawCandidate& out) {
    // Comes before any indexing. It has its own result because post_entries counts it as a reason
    // for the whole-element pass, unlike a plain failure.
    if (element_index >= model.elements.count()) {
        log_error("Model: [%s], Animation: [%s]. Model element index [%d] is out of range [%d]",
                  model.get_name(), "INVALID", element_index, model.elements.count());
        return EntryTest::kOutOfRange;
    }
    if (!model.is_shown() || (model.flags & Model::kInView) == 0) return EntryTest::kFail;
    const ModelElement& element = model.elements[element_index];
    const bool grouped = (element.flags & ModelElement::kStaticInstance) != 0;
    // Static-instance elements pass only in group mode and the others only outside it, so one
    // element is not posted by both passes.
    if (grouped != group_mode) return EntryTest::kFail;
    const uint32_t ready = ModelElement::kInView | ModelElement::kLodsReady;
    // Both flags must be set, and an instance posts only for the LOD it currently shows.
    if ((element.flags & ready) != ready || element.current_lod != lod) return EntryTest::kFail;
    const ElementLod& record = element.lods[lod];

    if (element.flags & ModelElement::kBeyondTextureLodRange) {
        if (sub_mesh != -1) return EntryTest::kWholeOnly;
        if (record.meshes.empty()) return EntryTest::kFail;
        // A whole element goes to list 1 under key 0, measured by the box of its first sub-mesh.
        out = {1, 0, 0, box_distance(record.meshes[0].box, camera)};
        return EntryTest::kPass;
    }
    // Within the texture-LOD range -1 is no valid request, so the whole-element pass posts nothing
    // for such an element.
    if (sub_mesh < 0 || sub_mesh >= record.meshes.count()) return EntryTest::kFail;
    const ElementMesh& mesh = record.meshes[sub_mesh];
    const X4Material* material = mesh.material.get();
    if (!material) return EntryTest::kFail;
    // Every bit of the mask must be set; having some of them is not enough.
    if ((material->flags & X4Material::kOpacityBits) != X4Material::kOpacityBits) return EntryTest::kFail;
    // The frame's visibility pass found this sub-mesh in the camera's view.
    if (!(mesh.draw_flags & ElementMesh::kDrawNow)) return EntryTest::kFail;
    if (material->opacity_value == 0.0f) return EntryTest::kFail;
    // The sum is made in 64 bits so it can't wrap: a key of 2147483647 plus 1 is rejected as too
    // large instead of turning negative.
    const int64_t key = static_cast<int64_t>(material->sort_key) + element.sort_key;
    if (key < 0 || key > INT32_MAX) return EntryTest::kFail;
    // The material's depth_write value is itself the list number.
    out = {material->depth_write, static_cast<int32_t>(key), 0, box_distance(mesh.box, camera)};
    return EntryTest::kPass;
}

// The element of a group's first member that may stand for the group.
ModelElement* group_element(X4MeshInstance& group, int32_t element_index, uint32_t required) {
    // Null members and those with too few elements are passed over, and all bits of `required`
    // must be set. Null is returned when no member qualifies.
    for (Model* member : group.members) {
        if (!member || element_index >= member->elements.count()) continue;
        ModelElement& element = member->elements[element_index];
        if ((element.flags & required) == required) return &element;
    }
    return nullptr;
}

}  // namespace

ModelElementDrawing::~ModelElementDrawing() = default;

// Undoes to_entry, so the two must change together. A sub-mesh of -1 travels as 0xFFFFFFFF in its
// unsigned word and comes back as -1.
ModelDrawEntry ModelDrawEntry::from(const DrawEntry& entry) {
    ModelDrawEntry out;
    out.code = entry.instance;
    out.element = entry.pass;
    out.sub_mesh = static_cast<int32_t>(entry.word_a);
    out.lod = static_cast<int32_t>(entry.word_b);
    out.sort_distance = entry.sort_value;
    out.own_distance = bits_float(entry.word_c);
    return out;
}

DrawEntry ModelDrawEntry::to_entry(RenderObjectLink* link) const {
    return DrawEntry{link,
                     code,
                     element,
                     static_cast<uint32_t>(sub_mesh),
                     sort_distance,
                     static_cast<uint32_t>(lod),
                     float_bits(own_distance)};
}

// Only pointers are kept, so the link and the resource must outlive the context.
ModelContext::ModelContext(RenderObjectLink& link, X4ModelData& resource)
    : link_(&link), resource_(&resource) {}

ModelContext::~ModelContext() = default;

// A model listed already is refused with false, as a second listing would post and draw it twice.
bool ModelContext::add_instance(Model& model) {
    for (const Model* listed : instances_) {
        if (listed == &model) return false;
    }
    return instances_.append(&model);
}

bool ModelContext::remove_instance(Model& model) {
    for (int32_t i = 0; i < instances_.count(); ++i) {
        if (instances_[i] != &model) continue;
        // The last model fills the gap, which spares shifting the rest but gives that model a new
        // index.
        instances_[i] = instances_[instances_.count() - 1];
        instances_.remove_at(instances_.count() - 1);
        return true;
    }
    return false;
}

// Brings the resource as far as drawing needs: header loaded, then memory allocated, then the kind
// checked, which makes the final cast valid. Null means there is nothing to draw.
X4ModelDefault* ModelContext::ready_data() {
    X4ResourceEntry& entry = resource_->entry;
    if (!entry.has(kResourceHeaderLoaded)) {
        // A resource already marked unavailable is not loaded again on each call.
        if (entry.has(kResourceUnavailable) || !load_model_resource_header(*resource_)) return nullptr;
    }
    if (!entry.has(kResourceAllocated) && !resource_->allocate()) return nullptr;
    X4Model* model = model_of(*resource_);
    if (!model || model->get_kind() != X4Model::kDefault) return nullptr;
    return static_cast<X4ModelDefault*>(model);
}

bool ModelContext::is_active() {
    bool visible = false;
    for (Model* model : instances_) {
        // The loop doesn't stop at the first visible model, so update_visibility runs for each one
        // listed.
        if (model && model->update_visibility()) visible = true;
    }
    return visible;
}

// Posts the static groups first, then the single instances, each pass with its own minimum
// distance. Returns whether some single instance was beyond its texture-LOD range or lacked the
// element; the group pass has no say in that.
bool ModelContext::post_entries(X4Mesh& mesh, int32_t element, int32_t lod, int32_t sub_mesh,
                                const Vector3& camera) {
    RenderObjectRegistry* registry = link_->registry();
    if (!registry) return false;
    std::vector<DrawCandidate>& list = candidates();
    std::vector<DrawEntry>& run = run_entries();
    // Candidates in a row of one list and key share their sort distance too:
    // they are posted as one run.
    auto post_all = [&](int32_t count, float minimum) {
        // A run is never longer than `count`, so this size covers each write below.
        if (static_cast<int32_t>(run.size()) < count) run.resize(count);
        for (int32_t i = 0; i < count;) {
            const int32_t number = list[i].list;
            const int32_t key = list[i].key;
            int32_t length = 0;
            // Neighbours with keys 5, 5, 7 in one list give a run of two and a run of one. The
            // candidates are not sorted first, so 5, 7, 5 gives three runs.
            for (; i < count && list[i].list == number && list[i].key == key; ++i, ++length) {
                // Each entry carries the pass's smallest distance for sorting, next to its own
                // distance, which draw hands to the drawer.
                const ModelDrawEntry words{list[i].code, element, sub_mesh, lod, minimum, list[i].distance};
                run[length] = words.to_entry(link_);
            }
            // Only lists 0 and 1 are posted as runs; for other numbers the entries go in one by
            // one.
            if (number == 0 || number == 1) {
                registry->post_run(number, key, run.data(), length);
            } else {
                for (int32_t k = 0; k < length; ++k) registry->post(number, key, run[k]);
            }
        }
    };
    DrawCandidate candidate{};

    // The whole-element request, sub-mesh -1, concerns single instances only and skips the groups.
    if (sub_mesh >= 0 && !mesh.instance_groups.empty()) {
        const int32_t groups = mesh.instance_groups.count();
        // Each group adds one candidate at most, so this many slots are enough.
        if (static_cast<int32_t>(list.size()) < groups) list.resize(groups);
        int32_t count = 0;
        float minimum = kNoDistance;
        for (int32_t g = 0; g < groups; ++g) {
            X4MeshInstance* group = mesh.instance_groups[g];
            if (!group) continue;
            for (Model* member : group->members) {
                if (!member) continue;
                if (entry_test(*member, element, lod, sub_mesh, true, camera, candidate) != EntryTest::kPass)
                    continue;
                // The complement makes group codes negative, apart from instance indices: group 0
                // becomes -1 and group 2 becomes -3. draw applies ~ again to get the index back.
                candidate.code = ~g;
                list[count++] = candidate;
                if (candidate.distance < minimum) minimum = candidate.distance;
                // One passing member is enough, since the group is drawn as a unit. The distance
                // is therefore that of the first member that passes, not of the nearest.
                break;
            }
        }
        post_all(count, minimum);
    }

    const int32_t instances = instances_.count();
    // The group candidates have been posted by now, so the shared list is reused from slot 0, with
    // one slot per instance.
    if (static_cast<int32_t>(list.size()) < instances) list.resize(instances);
    int32_t count = 0;
    float minimum = kNoDistance;
    bool whole = false;
    for (int32_t i = 0; i < instances; ++i) {
        Model* model = instances_[i];
        if (!model) continue;
        const EntryTest test = entry_test(*model, element, lod, sub_mesh, false, camera, candidate);
        if (test != EntryTest::kPass) {
            if (test != EntryTest::kFail) whole = true;
            continue;
        }
        candidate.code = i;
        list[count++] = candidate;
        if (candidate.distance < minimum) minimum = candidate.distance;
    }
    post_all(count, minimum);
    return whole;
}

// Posts this frame's entries for the whole model. Nothing is posted while the resource isn't ready
// or the link is inactive.
void ModelContext::update(const Matrix4x3& camera_pose) {
    X4ModelDefault* data = ready_data();
    if (!data || !link_->active()) return;
    const Vector3 camera = camera_pose.position;
    for (int32_t lod = 0; lod < ModelElement::kLodCount; ++lod) {
        for (int32_t e = 0; e < data->elements.count(); ++e) {
            X4Mesh& mesh = data->elements[e].lods[lod];
            // An empty LOD has no mesh instance to draw or to measure a whole element by.
            if (mesh.sub_meshes.empty()) continue;
            // Keeping just the last sub-mesh's answer is enough: the tests behind it don't look at
            // the sub-mesh, so each pass of the loop gives the same one.
            bool whole = false;
            for (int32_t j = 0; j < mesh.sub_meshes.count(); ++j)
                whole = post_entries(mesh, e, lod, j, camera);
            // The whole-element pass tests the instances as the sub-mesh passes did; when none
            // was beyond its texture-LOD range or out of range, it would post and log nothing.
            if (whole) post_entries(mesh, e, lod, -1, camera);
        }
    }
}

// Draws the unbroken stretch of this context's entries that starts at `index`, and returns the
// first position beyond it. If entries 4 and 5 are its own, starting at 4 with step 1 returns 6.
// `step` may be negative to walk backwards but must not be 0, or the loop would not advance.
int32_t ModelContext::draw(const DynamicArray<DrawEntry>& entries, int32_t index, int32_t step) {
    const int32_t count = entries.count();
    auto inside = [&](int32_t i) { return i >= 0 && i < count && entries[i].link == link_; };
    X4ModelDefault* data = ready_data();
    ModelElementDrawing* drawing = ModelElementDrawing::instance();
    // Even with nothing to draw with, the context's own entries are stepped over, so the caller
    // moves on to the next link.
    if (!data || !drawing) {
        while (inside(index)) index += step;
        return index;
    }
    // The mesh is looked up again only when the element or LOD changes, as neighbouring entries
    // often share both.
    X4Mesh* mesh = nullptr;
    int32_t mesh_element = -1;
    int32_t mesh_lod = -1;
    while (inside(index)) {
        const ModelDrawEntry entry = ModelDrawEntry::from(entries[index]);
        // Advancing before the checks lets each `continue` below skip an entry without looping on
        // it forever.
        index += step;
        if (entry.element < 0 || entry.element >= data->elements.count()) continue;
        if (entry.lod < 0 || entry.lod >= ModelElement::kLodCount) continue;
        if (entry.element != mesh_element || entry.lod != mesh_lod) {
            mesh = &data->elements[entry.element].lods[entry.lod];
            mesh_element = entry.element;
            mesh_lod = entry.lod;
        }
        if (entry.code < 0) {
            const int32_t g = ~entry.code;
            if (g >= mesh->instance_groups.count()) continue;
            X4MeshInstance* group = mesh->instance_groups[g];
            if (!group || group->members.empty()) continue;
            Model* first = group->members[0];
            if (!first || entry.element >= first->elements.count()) continue;
            // A group is drawn through its first member's element, with distance 0 and the group's
            // index; single instances pass -1 in that place.
            drawing->draw_element_mesh(first->elements[entry.element], 0.0f, *mesh, entry.sub_mesh, g);
            continue;
        }
        if (entry.code >= instances_.count()) continue;
        Model* model = instances_[entry.code];
        if (!model || entry.element >= model->elements.count()) continue;
        ModelElement& element = model->elements[entry.element];
        if (entry.sub_mesh == -1) {
            drawing->draw_single_mesh_element(element, *mesh);
        } else {
            drawing->draw_element_mesh(element, entry.own_distance, *mesh, entry.sub_mesh, -1);
        }
    }
    return index;
}

// Sends depth draws straight to the drawer, without entries or the registry. An instance must be
// shown, in view and using the PVS, and its element ready, not reflecting and at this LOD.
void ModelContext::draw_all() {
    X4ModelDefault* data = ready_data();
    ModelElementDrawing* drawing = ModelElementDrawing::instance();
    if (!data || !drawing) return;
    const uint32_t ready = ModelElement::kInView | ModelElement::kLodsReady;
    for (int32_t lod = 0; lod < ModelElement::kLodCount; ++lod) {
        for (int32_t e = 0; e < data->elements.count(); ++e) {
            X4Mesh& mesh = data->elements[e].lods[lod];
            bool any = false;
            for (Model* model : instances_) {
                if (!model || !model->is_shown() || (model->flags & Model::kInView) == 0 ||
                    !model->uses_pvs())
                    continue;
                if (e >= model->elements.count()) continue;
                ModelElement& element = model->elements[e];
                if ((element.flags & ready) != ready || (element.flags & ModelElement::kReflecting) ||
                    element.current_lod != lod)
                    continue;
                any = true;
                drawing->draw_element_depth_all(element, mesh, -1);
            }
            // Groups are looked at only if some instance passed for this element and LOD, which
            // saves searching their members otherwise.
            if (!any) continue;
            for (int32_t g = 0; g < mesh.instance_groups.count(); ++g) {
                X4MeshInstance* group = mesh.instance_groups[g];
                if (!group || group->members.empty()) continue;
                if (ModelElement* element = group_element(*group, e, ready))
                    drawing->draw_element_depth_all(*element, mesh, g);
            }
        }
    }
}

// Draws the rain occluders. Unlike ready_data it loads nothing: a resource without its header, or
// of another kind, gives false. A missing drawer still gives true.
bool ModelContext::target_pass(float /*a*/, float /*b*/, float /*c*/) {
    X4ResourceEntry& entry = resource_->entry;
    if (!entry.has(kResourceHeaderLoaded)) return false;
    X4Model* model = model_of(*resource_);
    if (!model || model->get_kind() != X4Model::kDefault) return false;
    X4ModelDefault& data = static_cast<X4ModelDefault&>(*model);
    ModelElementDrawing* drawing = ModelElementDrawing::instance();
    if (!drawing) return true;
    for (int32_t lod = 0; lod < ModelElement::kLodCount; ++lod) {
        for (int32_t e = 0; e < data.elements.count(); ++e) {
            X4Mesh& mesh = data.elements[e].lods[lod];
            for (int32_t i = 0; i < mesh.sub_meshes.count(); ++i) {
                for (Model* instance : instances_) {
                    if (!instance || e >= instance->elements.count()) continue;
                    ModelElement& element = instance->elements[e];
                    // kInView is not asked for, so elements outside the camera's view are drawn as
                    // occluders too.
                    if ((element.flags & ModelElement::kShown) == 0 || element.current_lod != lod) continue;
                    const ElementLod& record = element.lods[lod];
                    // `i` counts the resource's sub-meshes, and the instance's own record may hold
                    // fewer.
                    if (i >= record.meshes.count()) continue;
                    const X4Material* material = record.meshes[i].material.get();
                    if (material && material->colors[0].w != 0.0f)
                        drawing->draw_rain_occluder_mesh(element, i, mesh);
                }
            }
        }
    }
    return true;
}

// Meant for when the resource goes away: true if no instance is left, otherwise each one still
// listed is logged by name, an empty slot with a blank name.
bool ModelContext::check_released() {
    if (instances_.empty()) return true;
    log_error("Not all model references release for model [%s]", resource_->name());
    for (int32_t i = 0; i < instances_.count(); ++i)
        log_error("%2i) %s", i, instances_[i] ? instances_[i]->get_name() : "");
    return false;
}

namespace {

class ModelContextMaker : public ModelContextHook {
public:
    std::unique_ptr<ObjectContext> create_context(X4ModelData& record) override {
        return std::make_unique<ModelContext>(record.link, record);
    }
    // Returns false for an instance that is no Model and for a foreign context; the type test is
    // what makes the static_cast valid.
    bool add_instance(ObjectContext& context, X4ResourceInstance& model) override {
        Model* instance = dynamic_cast<Model*>(&model);
        if (!instance || context.type() != ObjectContext::kModelContext) return false;
        return static_cast<ModelContext&>(context).add_instance(*instance);
    }
    // Returns how many instances remain, also when the model was not listed. A foreign context
    // gives 0.
    int32_t remove_instance(ObjectContext& context, X4ResourceInstance& model) override {
        if (context.type() != ObjectContext::kModelContext) return 0;
        ModelContext& own = static_cast<ModelContext&>(context);
        if (Model* instance = dynamic_cast<Model*>(&model)) own.remove_instance(*instance);
        return own.instances().count();
    }
};

}  // namespace

ModelContextHook& model_context_hook() {
    // The static lives until the program ends, so the pointer handed to set_instance stays valid.
    static ModelContextMaker maker;
    return maker;
}

void install_model_context_hook() {
    ModelContextHook::set_instance(&model_context_hook());
}
