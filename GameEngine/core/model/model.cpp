/*
 * Places a model resource in a scene and carries it through its life: construction, setup() with a
 * pose, push and pop, release. The scale is kept apart from world_matrix and multiplied in where
 * model-space points are carried into the world. set_world_matrix() takes a new pose, marks what
 * depends on it dirty in the shared flags word and re-places the shown elements. show() records in
 * the flags whether the model is wanted, and apply_visibility() turns that into push() or pop().
 */
#include "core/model/model.h"

#include <cmath>
#include <cstring>

#include "core/foundation/ini_settings.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model_attachments.h"
#include "core/model/model_commands.h"
#include "core/model/model_pvs.h"
#include "core/model/model_world.h"
#include "core/model/x4_material.h"
#include "core/model/x4_model.h"
#include "core/render/device/render_device.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/scene.h"

namespace {

// "npc_" and "pb_npc_" names are of the first kind, "npc2_" and
// "pb_npc2_" of the second; 0 for any other name.
int32_t npc_kind(const char* name) {
    // The digit keeps the two kinds apart: "npc2_guard" does not start with "npc_", so the order
    // of the tests does not matter.
    if (starts_with(name, "npc_") || starts_with(name, "pb_npc_")) return 1;
    if (starts_with(name, "npc2_") || starts_with(name, "pb_npc2_")) return 2;
    return 0;
}

// The row-vector product v * (x, y, z rows).
Vector3 rotate_by_rows(const Vector3& v, const Vector3& x, const Vector3& y, const Vector3& z) {
    return vec3_add(vec3_add(vec3_scaled(x, v.x), vec3_scaled(y, v.y)), vec3_scaled(z, v.z));
}

// Walks both matrices as twelve consecutive floats from x_axis.x on, so Matrix4x3 must hold its
// rows and position without gaps. A difference of 0.0005 in a value is no change, one of 0.002 is.
bool differs(const Matrix4x3& a, const Matrix4x3& b) {
    const float* p = &a.x_axis.x;
    const float* q = &b.x_axis.x;
    for (int32_t i = 0; i < 12; ++i)
        if (std::fabs(p[i] - q[i]) > 0.001f) return true;
    return false;
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves the box as it
// was.
void widen(Vector3& min, Vector3& max, const Vector3& point) {
    min.x = std::fmin(min.x, point.x);
    min.y = std::fmin(min.y, point.y);
    min.z = std::fmin(min.z, point.z);
    max.x = std::fmax(max.x, point.x);
    max.y = std::fmax(max.y, point.y);
    max.z = std::fmax(max.z, point.z);
}

void widen_by_box(Vector3& min, Vector3& max, const IntersectionOBBox& box) {
    for (const Vector3& corner : box.corners) widen(min, max, corner);
}

// A snapshot with every clock at zero.
CurrentTime zero_time() {
    CurrentTime time(0.0);
    time.game = ClockSnapshot{};
    time.world = ClockSnapshot{};
    time.real = ClockSnapshot{};
    return time;
}

}  // namespace

// The name comes before the initial flags because it can set kGridDebug and kNoPvs, which the |=
// at the end preserves. kRegistered stays clear until the model is pushed.
Model::Model(X4ModelData& resource, Scene& owner, const char* name_text)
    : GameObject(resource.name()), data(&resource), scene(&owner) {
    animator = AnimationServices::make_animator(*this);
    read_setting("character", "interest_distance", interest_distance, 0.0f, kMaxSettingDistance);
    read_setting("character", "hiding_distance", hiding_distance, 0.0f, kMaxSettingDistance);
    read_setting("character", "restore_distance", restore_distance, 0.0f, kMaxSettingDistance);
    read_setting("character", "pathfind_companion_distance", pathfind_companion_distance, 0.0f,
                 kMaxSettingDistance);
    if (name_text) set_instance_name(name_text);
    flags &= ~kInView;
    flags |= kPvsVisible | kShown | kQualityVisible | kLightsetDirty | kPvsDirty | kLightsDirty;
}

// Flags stay 0, so such a model counts as not shown.
Model::Model(const char* name_text) : GameObject(name_text) {
    own_name.assign(name_text);
}

// release() still needs the elements and the animator, so both go after it. Called from a
// destructor, it runs this class's version, not an override of a derived class.
Model::~Model() {
    release();
    properties.clear();
    elements.free();
    animator.reset();
}

// Both flags are read from the stored text, since own_name may have shortened the argument.
// "yard_nopvs" has 10 characters, so the comparison starts at offset 5 and sets kNoPvs; the length
// test keeps a shorter name from being read before its start.
void Model::set_instance_name(const char* text) {
    own_name.assign(text);
    const char* stored = own_name.c_str();
    const size_t n = own_name.length();
    flags = starts_with(stored, "grid_") ? flags | kGridDebug : flags & ~kGridDebug;
    const bool no_pvs = n >= 5 && std::strcmp(stored + n - 5, "nopvs") == 0;
    flags = no_pvs ? flags | kNoPvs : flags & ~kNoPvs;
    if (flags & kGridDebug)
        log_system("Registered path finding grid debug render object [%s] in scene", stored);
}

// Null for an unnamed model leaves own_name empty, and setup() then makes no elements, particles
// or lights.
Model* create_model(X4ModelData& data, Scene& scene, const char* name, bool unnamed) {
    if (data.entry.has(kResourceUnavailable)) {
        log_error("Resource for model [%s] is invalid", data.name());
        return nullptr;
    }
    return new Model(data, scene, unnamed ? nullptr : name);
}

void Model::set_pushed(bool pushed) {
    flags = pushed ? flags | kRegistered : flags & ~kRegistered;
}

ObjectHandle Model::get_scene_handle() const {
    ObjectHandle handle;
    GameObject::get_handle(scene, handle);
    return handle;
}

// Const for the model only: the call can load the resource's header, so a plain query may cost a
// load the first time.
X4Model* Model::loaded_data() const {
    if (!data) return nullptr;
    // The header loads on first use; a record that failed once stays unavailable and is not retried.
    if (!data->entry.has(kResourceHeaderLoaded) && !data->entry.has(kResourceUnavailable))
        load_model_resource_header(*data);
    return model_of(*data);
}

// static_cast checks nothing, so the kind must be tested before it.
X4ModelDefault* Model::default_data() const {
    X4Model* model = loaded_data();
    return model && model->get_kind() == X4Model::kDefault ? static_cast<X4ModelDefault*>(model) : nullptr;
}

const char* Model::resource_name() const {
    return name().c_str();
}

// --- Placement ---

bool Model::setup(const Matrix4x3& pose, uint32_t options) {
    // A hidden setup still builds everything; only kShown is dropped, so a later show(true) can
    // push the model.
    if (options & kSetupHidden) flags &= ~kShown;
    Matrix4x3 unit_pose;
    set_scale_from_pose(pose, unit_pose);
    // Stored directly, ahead of the create steps, so that code run by them finds the new placement
    // in world_matrix.
    world_matrix = unit_pose;
    if (!own_name.empty()) {
        if (loaded_data()) {
            light_set.assign(properties.light_rules[sky_time_of_day(scene)].c_str());
            create_elements();
            create_particles(unit_pose);
            create_lights(unit_pose);
        } else {
            log_error("Can't create model [%s]: resource not found", resource_name());
        }
    }
    // The index is reset before set_world_matrix(), which marks the visible set dirty only for an
    // index of 0 or more. Registration follows once the pose and its inverse are in place.
    pvs_index = -1;
    set_world_matrix(unit_pose);
    if (uses_pvs()) register_model_pvs(*this);
    update_lightset();
    flags |= kTextureSetPending;
    set_texture_set(static_cast<int32_t>(properties.texture_set));
    if (options & kSetupClearRules) properties.rules.free();
    // Evaluates the skeleton once with all clocks at zero, before the action items, the visible
    // set and the physics model are brought up to date.
    if (animator) {
        const CurrentTime zero = zero_time();
        animator->update(zero, false);
        animator->evaluate_skeleton(zero, true, false);
    }
    action_items.update();
    if (pvs_index >= 0) refresh_model_pvs(*this, false);
    return attach_physics();
}

// A row {0, 0, 2} has length 2 and gives the unit row {0, 0, 1} and a scale of 2 for that axis. A
// row of length zero is copied unchanged, which avoids a division by zero, and its scale becomes
// 0.
void Model::set_scale_from_pose(const Matrix4x3& pose, Matrix4x3& unit_pose) {
    unit_pose = pose;
    float lengths[3];
    for (int32_t i = 0; i < 3; ++i) {
        lengths[i] = vec3_length(pose.row(i));
        if (lengths[i] > 0) unit_pose.row(i) = vec3_scaled(pose.row(i), 1.0f / lengths[i]);
    }
    scale = {lengths[0], lengths[1], lengths[2]};
    const Matrix4x3 current = world_matrix;
    set_world_matrix(current);
    if (controller)
        if (ModelCommandServices* commands = ModelCommandServices::instance())
            commands->controller_transform_changed(*controller);
}

bool Model::set_scale(const Vector3& value) {
    scale = value;
    const Matrix4x3 current = world_matrix;
    set_world_matrix(current);
    return true;
}

// Takes the heading from x and z alone. For {3, 5, 4} the horizontal length is 5, so the first row
// becomes {0.6, 0, 0.8}, the second points straight up and the third is {-0.8, 0, 0.6}, at right
// angles to both. The direction must have a horizontal part, as two rows are built from it.
bool Model::face_direction(const Vector3& direction) {
    float x = direction.x;
    float z = direction.z;
    const float horizontal = std::sqrt(x * x + z * z);
    if (horizontal > 0) {
        x /= horizontal;
        z /= horizontal;
    }
    Matrix4x3 pose = world_matrix;
    pose.x_axis = {x, 0, z};
    pose.y_axis = {0, 1, 0};
    Vector3 third = {-z, 0, x};
    const float third_length = vec3_length(third);
    if (third_length > 0) third = vec3_scaled(third, 1.0f / third_length);
    pose.z_axis = third;
    set_world_matrix(pose);
    return true;
}

// The comparison must run before world_matrix is overwritten. The pose and its inverse are stored
// even when the change is too small to count; the dirty flags, the element placement and the two
// updates at the end are then skipped. The inverse takes no account of `scale`.
bool Model::set_world_matrix(const Matrix4x3& pose) {
    const bool changed = differs(pose, world_matrix);
    if (changed) flags |= kMoved;
    world_matrix = pose;
    matrix4x3_inverse(world_matrix, inverse_world_matrix);
    if (!changed) return false;
    if (pvs_index >= 0) flags |= kPvsDirty;
    flags |= kLightsDirty | kLightsetDirty | kPhysicsResync;
    if (X4ModelDefault* model = default_data()) {
        for (int32_t i = 0; i < elements.count(); ++i) {
            ModelElement& element = elements[i];
            if (!(element.flags & ModelElement::kShown)) continue;
            const int32_t lod = element.current_lod;
            if (lod >= 0 && lod < ModelElement::kLodCount)
                place_lod(element.lods[lod], element, *model, i, lod);
        }
    }
    // Hiding goes first because it can change the opacity that the mesh settings are made from.
    apply_character_hiding();
    apply_mesh_settings();
    return true;
}

// Without a scene there is no other model to compare with, so any non-null name is taken.
bool Model::rename(const char* new_name) {
    if (!new_name) return false;
    if (own_name.holds(new_name)) return true;
    Model* other = scene ? scene->find_model(new_name) : nullptr;
    if (other && other != this)
        return log_error("Model with name [%s] already exist in this scene", own_name.c_str());
    own_name.assign(new_name);
    return true;
}

// A fade of 2 begun at world time 100 sets the deadline to 102; a fade time of 0 leaves an earlier
// deadline as it is. The push or pop happens at once, not at the deadline.
bool Model::show(bool visible, float fade_time) {
    if (fade_time > 0) {
        fade_deadline = world_time_now() + fade_time;
        fade_duration = fade_time;
    }
    if (visible != ((flags & kShown) != 0))
        log_message("%s object %s", visible ? "Show" : "Hide", get_name());
    flags = visible ? flags | kShown : flags & ~kShown;
    return apply_visibility();
}

void Model::set_visible(bool visible) {
    show(visible, 0);
}

// A model without a scene does not count as away, so it can still be pushed.
bool Model::scene_away() const {
    return scene && !scene->pushed();
}

// Brings registration in line with is_shown(), which needs both kShown and kQualityVisible. When
// the two already agree nothing is pushed or popped. The result is true even when push() or pop()
// reports a failure.
bool Model::apply_visibility() {
    ModelPhysicsServices* physics = ModelPhysicsServices::instance();
    if (physics_model != 0 && physics) physics->set_visible(physics_model, is_shown());
    if (is_shown() && !pushed() && !scene_away()) {
        push();
        flags |= kPvsDirty | kLightsDirty | kPhysicsResync;
    } else if (!is_shown() && pushed()) {
        pop(true);
    }
    return true;
}

// Runs the frame passes once with the deltas at zero, so state is recomputed without time moving
// on. The dirty and visibility bits are raised first so that the passes find them set.
bool Model::refresh_now(const CurrentTime& time) {
    flags |= kPvsVisible | kInView | kForceAnimationUpdate | kLightsetDirty | kPvsDirty | kLightsDirty |
             kElementsDirty;
    CurrentTime still = time;
    still.game.delta = 0;
    still.world.delta = 0;
    still.real.delta = 0;
    simulate(still, 0);
    simulate_late(still, 0);
    prepare_render(still, 0);
    if (X4ModelDefault* model = default_data()) {
        for (int32_t i = 0; i < elements.count(); ++i) {
            ModelElement& element = elements[i];
            element.flags |= ModelElement::kLodChanged;
            const int32_t lod = element.current_lod;
            if (lod >= 0 && lod < ModelElement::kLodCount)
                place_lod(element.lods[lod], element, *model, i, lod);
        }
    }
    return update_visibility();
}

// --- Registration ---

bool Model::push() {
    const char* instance = get_name();
    if (flags & kRegistered) return log_error("Can't push object [%s] twice", instance);
    const int32_t npc = npc_kind(instance);
    if (npc != 0) {
        RenderDevice* device = RenderDevice::instance();
        // Without a device the details count as high, so no model is hidden for quality.
        const int32_t details = device ? device->current_mode().details : VideoSettings::kDetailsHigh;
        // Leaving the model unregistered is intended here, hence the true result.
        // apply_visibility() does not come back into push(), because with kQualityVisible cleared
        // is_shown() is false.
        if (details <= VideoSettings::kDetailsNormal && npc == 2) {
            log_message("NPC optimization: Hide object [%s]", instance);
            flags &= ~kQualityVisible;
            apply_visibility();
            return true;
        }
        // Undoes an earlier hiding for quality once the details allow it. A model hidden by
        // show(false) still lacks kShown and is refused by the next test.
        if (!is_shown()) {
            log_message("NPC optimization: Restore object [%s]", instance);
            flags |= kQualityVisible;
        }
    }
    if (!is_shown()) return log_error("Can't push invisible model: push only at visible phase");

    bool result = true;
    if (data && !data->push_instance(*this)) result = false;
    if (pvs_index >= 0) refresh_model_pvs(*this, false);
    update_shadow_receiver();
    X4ModelDefault* model = default_data();
    for (int32_t i = 0; i < elements.count(); ++i) {
        ModelElement& element = elements[i];
        if (!(element.flags & ModelElement::kShown)) continue;
        // Cleared before the LODs are pushed, so the test further down reports only what
        // push_lod() set this time.
        element.flags &= ~ModelElement::kReflecting;
        bool ready = model != nullptr;
        // All LODs are pushed, not just the current one, and one failure makes the whole element
        // not ready. Without mesh data the element is not ready either, but the result is left
        // alone.
        for (int32_t k = 0; model && k < ModelElement::kLodCount; ++k)
            if (!push_lod(element.lods[k], element, *model, i, k, element.texture_set())) ready = false;
        element.flags =
            ready ? element.flags | ModelElement::kLodsReady : element.flags & ~ModelElement::kLodsReady;
        // Only the current LOD decides kLit; an index out of range counts as not lit.
        const int32_t lod = element.current_lod;
        const bool lit =
            lod >= 0 && lod < ModelElement::kLodCount && (element.lods[lod].flags & ElementLod::kSomeLit);
        element.flags = lit ? element.flags | ModelElement::kLit : element.flags & ~ModelElement::kLit;
        if (element.flags & ModelElement::kReflecting)
            log_system("Connected reflection for %s:%s (%s)", instance, element.get_name(), resource_name());
        if (model && !ready) {
            log_error("Can't push %i element from model [%s]", i, instance);
            result = false;
        }
    }
    update_shadow_caster();
    // A model named "guard" with the bone "bip01" becomes a story character, while "npc_guard"
    // does not.
    if (find_bone("bip01") >= 0 && npc == 0 && !starts_with(instance, "npc2_") &&
        !starts_with(instance, "pb_npc2_"))
        flags |= kStoryCharacter;
    if (morph && !morph->pushed() && !morph->push()) result = false;
    if (animator && !animator->push_animations()) result = false;
    if (controller)
        if (ModelCommandServices* commands = ModelCommandServices::instance())
            if (!commands->push_controller(*controller)) result = false;
    set_lights_active(true);
    // kPushComplete tells a push without failures from a partial one. pop() asks only for
    // kRegistered, so a partial push can be undone as well.
    flags = result ? flags | kPushComplete : flags & ~kPushComplete;
    if (pvs_index >= 0) flags |= kPvsDirty;
    flags |= kLightsDirty | kLightsetDirty | kPhysicsResync | kPvsVisible;
    if (find_bone("bip01") >= 0) flags |= kHasSkeleton;
    flags |= kFirstFrame;
    if (flags & kSceneModelPending) start_scene_sequence();
    return result;
}

bool Model::pop(bool unload) {
    if (!(flags & kRegistered)) return log_error("Can't pop object [%s]: push first", get_name());
    bool result = true;
    flags &= ~kPushComplete;
    if (data && !data->pop_instance(*this)) result = false;
    X4ModelDefault* model = default_data();
    for (int32_t i = 0; i < elements.count(); ++i) {
        ModelElement& element = elements[i];
        // The test of kPushed for each LOD passes over those that a partial push left out.
        for (int32_t k = 0; model && k < ModelElement::kLodCount; ++k)
            if ((element.lods[k].flags & ElementLod::kPushed) &&
                !pop_lod(k, element.lods[k], element, *model, i, unload))
                result = false;
        element.lights.free();
        element.flags &= ~ModelElement::kLodsReady;
    }
    set_shadow_caster(false);
    set_shadow_receiver(false);
    // A hidden or departing model stops talking; a later push pushes the morph again.
    if (morph) {
        if (morph->is_playing()) morph->stop();
        if (morph->pushed() && !morph->pop()) result = false;
    }
    if (animator && !animator->pop_all()) result = false;
    if (controller)
        if (ModelCommandServices* commands = ModelCommandServices::instance())
            if (!commands->pop_controller(*controller)) result = false;
    set_lights_active(false);
    // An unregistered model must not count as visible or in view; push() sets kPvsVisible again.
    flags &= ~(kPvsVisible | kInView | kNpcUnseen);
    return result;
}

// All checks run to the end, so one call logs every problem instead of the first.
bool Model::validate() {
    bool valid = true;
    for (const ModelElement& element : elements) {
        if (element.current_lod < 0 || element.current_lod >= ModelElement::kLodCount) {
            log_error("Object element lod index is invalid");
            valid = false;
        }
    }
    if (elements.empty()) valid = log_error("Fail to validate object: Object must has at least 1 element");
    if (own_name.empty()) valid = log_error("Fail to validate object: Object must have a name");
    return valid;
}

bool Model::release() {
    // The pop has to come before the element data is freed, as it walks the elements and their
    // LODs.
    if (flags & kRegistered) {
        log_error("Model Destructor: Object [%s] is registered: Unregister before release", get_name());
        pop(false);
    }
    // A model with a record leaves it even when it no longer takes part.
    unregister_model_pvs(*this);
    if (!elements.empty()) release_element_data();
    release_lights();
    release_particles();
    remove_physics();
    release_controller();
    release_morph();
    // The element records go only after physics, controller and morph are released, so those steps
    // still find them.
    if (!elements.empty()) destroy_elements();
    if (animator) animator->release();
    return true;
}

// --- Queries ---

bool Model::get_world_matrix(Matrix4x3& out) {
    out = world_matrix;
    return true;
}

// Positions go through the scaled rows, axes through the unscaled ones, so the scale moves a bone
// without stretching its axes. With identity rows, a world position of {10, 0, 0} and scale.x = 2,
// a bone at {1, 0, 0} lands at {12, 0, 0}.
bool Model::world_of_model_matrix(const Matrix4x3& model_space, Matrix4x3& out) const {
    const Vector3 sx = vec3_scaled(world_matrix.x_axis, scale.x);
    const Vector3 sy = vec3_scaled(world_matrix.y_axis, scale.y);
    const Vector3 sz = vec3_scaled(world_matrix.z_axis, scale.z);
    out.position = vec3_add(rotate_by_rows(model_space.position, sx, sy, sz), world_matrix.position);
    for (int32_t i = 0; i < 3; ++i)
        out.row(i) =
            rotate_by_rows(model_space.row(i), world_matrix.x_axis, world_matrix.y_axis, world_matrix.z_axis);
    return true;
}

bool Model::get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t /*strict*/) {
    if (bone < 0) return false;
    const Matrix4x3* model_space = animator ? animator->bone_matrix(bone) : nullptr;
    if (!model_space) return false;
    world_of_model_matrix(*model_space, out);
    // The scene's bone check is never set: a strict query answers as a plain one.
    return true;
}

int32_t Model::find_bone(const char* bone_name) {
    if (!bone_name || !bone_name[0] || !animator) return -1;
    return animator->find_bone(bone_name);
}

// The range test comes first, so bone_parent() is asked only about bones of the skeleton. On
// failure `out` stays untouched.
bool Model::get_linked_bone_matrix(Matrix4x3& out, int32_t bone) {
    if (!animator || bone < 0 || bone >= animator->bone_count()) return false;
    const int16_t linked = animator->bone_parent(bone);
    if (linked < 0) return false;
    const Matrix4x3* model_space = animator->bone_matrix(linked);
    return model_space && world_of_model_matrix(*model_space, out);
}

// Without the bone find_bone() gives a negative index, the lookup fails before writing `out`, and
// the model's own matrix is used.
void Model::get_head_matrix(Matrix4x3& out) {
    if (!get_bone_world_matrix(out, find_bone("bip01 head"), 0)) out = world_matrix;
}

void Model::get_pelvis_matrix(Matrix4x3& out) {
    if (!get_bone_world_matrix(out, find_bone("bip01 pelvis"), 0)) out = world_matrix;
}

float Model::get_head_height(bool /*rest_pose*/) {
    ModelCommandServices* commands = ModelCommandServices::instance();
    if (controller && animator && commands &&
        commands->controller_kind(*controller) == kControllerCharacter) {
        int32_t bone = find_bone("eyel");
        if (bone < 0) bone = find_bone("bip01 head");
        const Matrix4x3* model_space = bone >= 0 ? animator->bone_matrix(bone) : nullptr;
        // Just above the eyes.
        if (model_space) return model_space->position.y * scale.y + 0.15f;
    }
    X4Model* model = loaded_data();
    return model ? model->get_bbox_size().y : 0.0f;
}

// `out` is written only on success.
bool Model::get_look_point(Vector3& out) {
    ModelCommandServices* commands = ModelCommandServices::instance();
    Matrix4x3 pose;
    if (!controller || !commands || !commands->controller_eye_pose(*controller, pose)) return false;
    out = pose.position;
    return true;
}

// Starts from an inside-out box, so the first corner sets both ends as long as coordinates stay
// within 10000 of the origin. With no contributing element the box comes back inside out. Hidden
// elements count too. `max` is the first parameter, the reverse of get_view_bounds().
void Model::get_bounds(Vector3& max, Vector3& min) {
    if (!uses_pvs()) return;
    min = {10000, 10000, 10000};
    max = {-10000, -10000, -10000};
    for (const ModelElement& element : elements) {
        const int32_t lod = element.current_lod;
        if (lod >= 0 && lod < ModelElement::kLodCount) widen_by_box(min, max, element.lods[lod].box);
    }
}

// `any` tells a real box from the inside-out starting values, so min and max must not be used
// after a false result.
bool Model::get_view_bounds(Vector3& min, Vector3& max) {
    if (!is_shown()) return false;
    min = {10000, 10000, 10000};
    max = {-10000, -10000, -10000};
    bool any = false;
    for (const ModelElement& element : elements) {
        const int32_t lod = element.current_lod;
        if (!(element.flags & ModelElement::kShown) || lod < 0 || lod >= ModelElement::kLodCount) continue;
        for (const ElementMesh& mesh : element.lods[lod].meshes) {
            widen_by_box(min, max, mesh.box);
            any = true;
        }
    }
    return any;
}

// Reads the element's own flag only: an element of a hidden model can still answer true.
bool Model::element_visible(int32_t index) const {
    return index >= 0 && index < elements.count() && (elements[index].flags & ModelElement::kShown) != 0;
}
