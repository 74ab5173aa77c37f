/*
 * Carries out what scripts ask of a model: showing elements, swapping texture sets, hiding it in
 * sprites, controllers, links, animator queries, action ranges and probes of the path grid and
 * camera area. Names are looked up first, and a failed lookup is logged before anything is
 * changed. Questions about the rest of the game go through the script services, whose fallback
 * lets the methods run with nothing installed. The animator, the scene and the model data may each
 * be absent, so methods test for them before use.
 */
#include "core/model/model_script_ops.h"

#include <cstring>

#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/model/model.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/scene/scene.h"

ModelScriptServices& model_script_services() {
    static ModelScriptServices none;
    ModelScriptServices* installed = ModelScriptServices::instance();
    // Callers get a reference and need no null test. The installed services are looked up on every
    // call, so a later installation takes effect at once.
    return installed ? *installed : none;
}

namespace {

// The element's data mesh at the model's current LOD of it; none outside the
// data's or the model's elements.
const X4Mesh* current_lod_mesh(const Model& model, int32_t index) {
    const X4ModelDefault* data = model.default_data();
    // The index has to fit both lists, because the LOD is read from the model's element and the
    // mesh from the data's element of the same index.
    if (!data || index < 0 || index >= data->elements.count() || index >= model.elements.count())
        return nullptr;
    const int32_t lod = model.elements[index].current_lod;
    if (lod < 0 || lod >= ModelElement::kLodCount) return nullptr;
    return &data->elements[index].lods[lod];
}

bool valid_range(int32_t range) {
    return range >= 0 && range < kModelActionRangeCount;
}

}  // namespace

// --- Elements ---

const char* Model::element_name(int32_t index) const {
    const X4ModelDefault* data = default_data();
    // A readable text instead of null, so the result can go straight into a message.
    if (!data || index < 0 || index >= data->elements.count()) return "NOT LOADED";
    return data->elements[index].name.c_str();
}

int32_t Model::element_count() const {
    const X4ModelDefault* data = default_data();
    // Counts the data's elements, not the model's own list, which may differ in length.
    return data ? data->elements.count() : 0;
}

int32_t Model::element_triangles(int32_t index) const {
    const X4Mesh* mesh = current_lod_mesh(*this, index);
    if (!mesh) return 0;
    // Summed in 64 bits so that many sub-meshes can't overflow the sum. Three indices make a
    // triangle: sub-meshes of 300 and 150 indices give 450 / 3 = 150.
    int64_t indices = 0;
    for (const X4SubMesh& sub : mesh->sub_meshes) indices += sub.index_count;
    return static_cast<int32_t>(indices / 3);
}

int32_t Model::element_materials(int32_t index) const {
    // Used only as a check that both the index and the current LOD are in range before the
    // element's own arrays are indexed with them.
    if (!current_lod_mesh(*this, index)) return 0;
    const ModelElement& element = elements[index];
    return element.lods[element.current_lod].meshes.count();
}

bool Model::show_element(const char* element, bool visible) {
    const char* wanted = text_or_empty(element);
    const int32_t index = find_element(wanted);
    if (index < 0) {
        if (visible)
            log_error("ELEMENT_SHOW: Can't find element with name [%s] in model [%s]", wanted, get_name());
        else
            log_error("ELEMENT_HIDE: Can't find element with name [%s] in model [%s]", wanted, get_name());
        // A missing element is logged but still answers true, so the result doesn't tell the
        // caller whether anything changed.
        return true;
    }
    if (visible)
        log_message("Script call: Show element [%s] for model [%s]", wanted, get_name());
    else
        log_message("Script call: Hide element [%s] for model [%s]", wanted, get_name());
    set_element_visible(index, visible);
    return true;
}

bool Model::element_shown(const char* element) {
    const char* wanted = text_or_empty(element);
    const int32_t index = find_element(wanted);
    if (index < 0)
        return log_error("ELEMENT_VISIBLE: Can't find element with name [%s] in model [%s]", wanted,
                         get_name());
    return element_visible(index);
}

void Model::set_highlight(bool on) {
    for (ModelElement& element : elements)
        element.flags =
            on ? element.flags | ModelElement::kHighlighted : element.flags & ~ModelElement::kHighlighted;
}

bool Model::set_element_texture(const char* element_name, int32_t set) {
    const char* wanted = text_or_empty(element_name);
    const int32_t index = find_element(wanted);
    if (index < 0 || index >= elements.count())
        return log_error("Can't find element with name [%s] in model [%s]", wanted, get_name());
    ModelElement& element = elements[index];
    // Doubles as the switch for the second half: it stays null unless the set changes on an
    // element that is shown and has its LODs ready. Otherwise at most the new set is stored and no
    // LOD is pushed here.
    X4ModelDefault* data = nullptr;
    if (set != element.texture_set()) {
        const uint32_t pushed = ModelElement::kShown | ModelElement::kLodsReady;
        // Both bits are needed, hence the comparison with the whole mask rather than a test for
        // nonzero.
        if ((element.flags & pushed) == pushed) data = default_data();
        // The pushed LODs are popped while the element still carries the old texture set; the new
        // one is stored only after this loop.
        for (int32_t k = 0; data && k < ModelElement::kLodCount; ++k)
            if (element.lods[k].flags & ElementLod::kPushed)
                pop_lod(k, element.lods[k], element, *data, index, true);
        // The light list holds the reflections the pushed materials found.
        element.lights.free();
        element.flags &= ~ModelElement::kLodsReady;
        element.set_texture_set_byte(set);
    }
    if (data) {
        // Cleared before the pushes, so that the test after them sees only what the new set's
        // materials brought.
        element.flags &= ~ModelElement::kReflecting;
        bool ready = true;
        // A failed LOD doesn't end the loop: the others are still pushed, but the element is then
        // marked neither ready nor lit.
        for (int32_t k = 0; k < ModelElement::kLodCount; ++k)
            if (!push_lod(element.lods[k], element, *data, index, k, element.texture_set())) ready = false;
        const int32_t lod = element.current_lod;
        // Lighting is judged by the current LOD alone. The range test comes before the array
        // access and must stay in front of it.
        const bool lit = ready && lod >= 0 && lod < ModelElement::kLodCount &&
                         (element.lods[lod].flags & ElementLod::kSomeLit) != 0;
        element.flags = lit ? element.flags | ModelElement::kLit : element.flags & ~ModelElement::kLit;
        element.flags =
            ready ? element.flags | ModelElement::kLodsReady : element.flags & ~ModelElement::kLodsReady;
        if (element.flags & ModelElement::kReflecting)
            log_system("Connected reflection for %s:%s (%s)", get_name(), element.get_name(),
                       resource_name());
    }
    // Runs even when the set was already the wanted one.
    update_lightset();
    return true;
}

// --- Sprites ---

bool Model::hide_in_sprite(const char* sprite_name) {
    const char* wanted = text_or_empty(sprite_name);
    // Without a scene the sprite counts as not found and is reported the same way.
    Sprite* sprite = scene ? scene->find_sprite(wanted) : nullptr;
    if (!sprite)
        return log_error("Can't hide object [%s] for sprite [%s]: Sprite NOT found", get_name(), wanted);
    Sprite::set_listed(sprite->hidden_objects, ObjectHandle(this), false);
    log_message("Script call: Hide object [%s] for sprite [%s]", get_name(), wanted);
    return true;
}

bool Model::show_in_sprite(const char* sprite_name) {
    const char* wanted = text_or_empty(sprite_name);
    Sprite* sprite = scene ? scene->find_sprite(wanted) : nullptr;
    if (!sprite)
        return log_error("Can't show object [%s] for sprite [%s]: Sprite NOT found", get_name(), wanted);
    if (Sprite::set_listed(sprite->hidden_objects, ObjectHandle(this), true))
        log_message("Script call: Show object [%s] for sprite [%s]", get_name(), wanted);
    return true;
}

// --- Controller and links ---

bool Model::add_control(const char* kind) {
    // The position in this list is the controller kind handed to set_controller, so the order must
    // follow the kind values: "boat" gives 2. A new name also needs the loop bound of 4 raised.
    static const char* const kKinds[] = {"none", "character", "boat", "position"};
    const char* given = text_or_empty(kind);
    Name128 wanted(given);
    // Makes the match ignore ASCII case, so "Boat" finds "boat"; the messages still show the text
    // as given.
    lower_ascii_in_place(wanted.data());
    int32_t found = -1;
    // An empty name skips the search and gets only the second error, while an unknown one gets
    // both.
    if (!wanted.empty()) {
        for (int32_t i = 0; i < 4 && found < 0; ++i)
            if (wanted == kKinds[i]) found = i;
        if (found < 0) log_error("Invalid ModelControllerType map name [%s]", given);
    }
    if (found < 0) return log_error("Unsupported controller type [%s] for object [%s]", given, get_name());
    if (found == kControllerNone)
        release_controller();
    else
        set_controller(found);
    return true;
}

bool Model::link_object(const char* target, const char* bone) {
    const char* parent_name = text_or_empty(target);
    GameObject* parent = model_script_services().find_object(parent_name);
    if (!parent)
        return log_error("Object  [%s] link: Can't find parent object [%s] to link", get_name(), parent_name);
    Name128 bone_name(text_or_empty(bone));
    if (bone_name.empty() && animator) {
        // A pending rebuild is finished before the bone order is read, so the first bone comes
        // from the animator's current state.
        if (animator->rebuild_pending()) animator->rebuild();
        const int32_t first = animator->first_bone_in_order();
        bone_name.assign(text_or_empty(first >= 0 ? animator->bone_name(first) : nullptr));
        // No bone was asked for: a parent without a bone of that name (only
        // models have bones) is followed itself rather than refused.
        if (!bone_name.empty() &&
            (parent->get_type() != kObjectModel || parent->find_bone(bone_name.c_str()) < 0))
            bone_name.clear();
    }
    ModelPhysicsServices* physics = ModelPhysicsServices::instance();
    // Only a character-controller body is removed before linking; a body of another sort stays.
    // Unlinking attaches physics again if the model has none.
    if (physics_model != 0 && physics &&
        (physics->model_flags(physics_model) & ModelPhysicsServices::kCharacterController))
        remove_physics();
    if (!link().set(parent, kIdentityPose, bone_name.c_str()))
        return log_error("Object [%s] link: Fail link to [%s] bone [%s]", get_name(), parent_name,
                         bone_name.c_str());
    // The type test is what makes the static cast to Model valid. The rules map is named after the
    // pair: a model with resource "rider" linked to one with "horse" selects "rider&horse".
    // Unlinking goes back to the model's own resource name.
    if (controller && parent->get_type() == kObjectModel) {
        Name128 rules;
        rules.format("%s&%s", resource_name(), static_cast<Model*>(parent)->resource_name());
        model_script_services().select_rules_map(*controller, rules.c_str());
    }
    update_lightset();
    return true;
}

bool Model::unlink() {
    if (physics_model == 0) attach_physics();
    if (controller) model_script_services().select_rules_map(*controller, resource_name());
    link().clear();
    return true;
}

// --- Animator ---

float Model::anim_period() const {
    return animator ? animator->animation_period() : 0.0f;
}

float Model::anim_position() const {
    return animator ? animator->animation_position() : 0.0f;
}

float Model::anim_direction() const {
    return animator ? animator->animation_direction() : 0.0f;
}

float Model::anim_speed() const {
    return animator ? animator->animation_speed() : 0.0f;
}

int32_t Model::animation_count() const {
    return animator ? animator->animation_count() : 0;
}

const char* Model::animation_name(int32_t index) const {
    if (!animator || index < 0 || index >= animator->animation_count()) return nullptr;
    return animator->animation_name(index);
}

// --- Action items ---

int32_t Model::action_index(const char* name) {
    // Binary search, so the items must be sorted by name in strcmp order. A miss returns -1 - low,
    // which is always negative and holds the place where the name would go. With items "a" and
    // "c", a search for "b" ends at low = 1 and returns -2, and -1 - (-2) gives 1 again.
    const Name128 wanted(text_or_empty(name));
    int32_t low = 0;
    int32_t high = action_items.count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(action_items.items[middle].name.c_str(), wanted.c_str());
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    log_error("Can't find model [%s] actions with name [%s]", get_name(), wanted.c_str());
    return -1 - low;
}

float Model::action_range(int32_t item, int32_t range) const {
    if (!valid_range(range)) return 0.0f;
    // An item the model doesn't hold gets the ranges from the settings instead of an error; a bad
    // range number gives 0.
    if (!action_items.inside(item)) return model_settings().action.ranges[range];
    return action_items.items[item].ranges[range];
}

void Model::set_action_range(int32_t item, int32_t range, float value) {
    // A bad item or range is ignored silently, and the shared settings are never written from
    // here.
    if (valid_range(range) && action_items.inside(item)) action_items.items[item].ranges[range] = value;
}

bool Model::action_valid(int32_t item) {
    return scene && action_items.is_available(item, scene->zoomer_mode());
}

// --- Path grid and camera ---

bool Model::is_on_path_grid() {
    // The probe starts half a unit above the model's position, so a cell slightly higher than the
    // model is still found below the probe.
    const Vector3 probe = {world_matrix.position.x, world_matrix.position.y + 0.5f, world_matrix.position.z};
    float cell_height = 0;
    const ModelScriptServices::GridProbe found =
        scene ? model_script_services().probe_path_grid(*scene, probe, cell_height)
              : ModelScriptServices::GridProbe::kNoGrid;
    // A missing grid is logged as an error, while a grid with no cell here is an ordinary no.
    if (found == ModelScriptServices::GridProbe::kNoGrid)
        return log_error("Can't find grid [%s]", resource_name());
    if (found == ModelScriptServices::GridProbe::kNoCell) return false;
    const float drop = probe.y - cell_height;
    // With the probe's lift, the cell may lie from 0.5 above the model to just under 1.5 below it.
    // For a model at height 10 the probe is at 10.5: a cell at 9 gives a drop of 1.5 and passes,
    // one at 8.5 gives 2.0 and fails.
    return drop >= 0.0f && drop < 2.0f;
}

bool Model::is_in_camera_area() {
    Matrix4x3 world;
    if (!scene || !get_world_matrix(world)) return false;
    return model_script_services().in_camera_area(*scene, world);
}
