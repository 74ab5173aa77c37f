// The scene objects that trigger, model, particle and light waypoints stand
// for: made, re-linked, placed and released through the pose object services.

#include <cmath>
#include <cstring>
#include <string>

#include "core/foundation/logger.h"
#include "core/scene/pose_object_services.h"
#include "core/scene/x4_pose.h"

// Connects trigger, model, particle and light waypoints to live scene objects through one shared
// PoseObjectServices, with a plain default instance standing in while none is installed. Each
// waypoint holds only an integer handle, where 0 means no object, and the handle is checked
// against the services because an object can disappear on its own. push() finds an existing object
// by name, create() makes one and stores its handle before apply() copies name, size and pose onto
// it. refresh() releases an object that no longer matches its waypoint, recreates it and applies
// again. Model, particle and light waypoints must be released before they are destroyed.
PoseObjectServices& pose_object_services() {
    static PoseObjectServices none;
    PoseObjectServices* installed = PoseObjectServices::instance();
    return installed ? *installed : none;
}

namespace {

// A negative kind from the services means that the handle no longer names an object, so a nonzero
// handle alone proves nothing.
bool resolves(int32_t handle) {
    return handle != 0 && pose_object_services().object_kind(handle) >= 0;
}

bool is_kind(int32_t handle, int32_t kind) {
    return handle != 0 && pose_object_services().object_kind(handle) == kind;
}

// A transform whose first row is (nearly) zero was never placed.
bool degenerate(const Matrix4x3& transform) {
    const Vector3& x = transform.x_axis;
    // The sum is a squared length, so the limit is a length of about 0.032: a row 0.03 long gives
    // 0.0009 and counts as unplaced, while 0.04 gives 0.0016 and passes.
    return x.x * x.x + x.y * x.y + x.z * x.z < 0.001f;
}

Vector3 scaled(const Vector3& row, float factor) {
    return Vector3{row.x * factor, row.y * factor, row.z * factor};
}

// The texture set of a variant, toward zero and within the integer range.
int32_t whole_texture_set(float value) {
    // Written as a negated range test so that NaN, which fails every comparison, also yields 0.
    // Converting a float outside the int32_t range would be undefined behaviour. Inside the range
    // 2.9 becomes 2 and -2.9 becomes -2.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

// The start of "--" in the name when it starts within the first 126 characters.
const char* link_mark(const char* name) {
    const char* mark = std::strstr(name, "--");
    // Only the first "--" is considered: at offset 125 it counts, at 126 the name is treated as
    // having no link.
    return mark && mark - name < 126 ? mark : nullptr;
}

// The part of a waypoint name before its link mark (all of it without one).
Name128 effect_name(const char* name) {
    const char* mark = link_mark(name);
    if (!mark) return Name128(name);
    return Name128(std::string(name, static_cast<size_t>(mark - name)));
}

}  // namespace

// --- Trigger ---------------------------------------------------------------

bool X4Pose_Trigger::push() {
    // A nonzero handle is kept as it is, without a new lookup by name.
    if (trigger_handle) return true;
    const int32_t found = pose_object_services().find_trigger(name.c_str());
    if (!found) {
        log_error("Can't push WP trigger [%s]: Trigger NOT created. Waypoints data changed??", name.c_str());
        // A missing trigger is logged but does not fail the push; the handle simply stays 0.
        return true;
    }
    trigger_handle = found;
    return true;
}

bool X4Pose_Trigger::create() {
    trigger_handle = pose_object_services().create_trigger(*this);
    return trigger_handle != 0;
}

void X4Pose_Trigger::release() {
    if (!resolves(trigger_handle)) return;
    if (!pose_object_services().delete_trigger(trigger_handle))
        log_error("Fail to release trigger %s", name.c_str());
    // Cleared even when the deletion was refused, so a second release does not try again.
    trigger_handle = 0;
}

// --- Model -----------------------------------------------------------------

X4Pose_Model::~X4Pose_Model() {
    // Destruction is only the fallback for a forgotten release: a handle that still resolves is
    // reported and then released here, so the object does not outlive its waypoint.
    if (!resolves(instance_handle)) return;
    log_error("Expected waypoint [%s] model [%s] release call before delete", name.c_str(),
              model_name.c_str());
    release();
}

bool X4Pose_Model::push() {
    if (model_name.empty() || resolves(instance_handle)) return true;
    PoseObjectServices& services = pose_object_services();
    // A leading '^' means that a trigger stands in for the model. It is looked up under '^' plus
    // the waypoint's own name, so waypoint "door1" with model "^use" searches for "^door1".
    if (model_name.c_str()[0] == '^') {
        Name128 trigger;
        trigger.format("^%s", name.c_str());
        instance_handle = services.find_trigger(trigger.c_str());
        if (!instance_handle)
            log_error(
                "Can't push WP action model trigger [%s] (trigger[%s]): Model NOT created. Waypoints changes after this save???",
                name.c_str(), model_name.c_str());
        return true;
    }
    instance_handle = services.find_model(name.c_str(), false);
    // A '$' name may rightly have no object, because create() also succeeds when no NPC could be
    // picked; only other names are reported as missing.
    if (!instance_handle && model_name.c_str()[0] != '$')
        log_error(
            "Can't push WP object [%s] (model [%s]): Model NOT created. Waypoints changes after this save???",
            name.c_str(), model_name.c_str());
    return true;
}

bool X4Pose_Model::create(uint32_t options) {
    if (resolves(instance_handle))
        return log_error("Model [%s]>[%s] already exist", name.c_str(), model_name.c_str());
    // Whatever is left in the handle no longer resolves, so it is dropped before the early returns
    // below can leave it behind.
    instance_handle = 0;
    if (degenerate(current_transform)) current_transform = pose;
    // A waypoint without a model name is valid and just has no object.
    if (model_name.empty()) return true;

    PoseObjectServices& services = pose_object_services();
    const char first = model_name.c_str()[0];
    // The trigger form ends here: scaling, apply() and the quest states below are for real models
    // only.
    if (first == '^') {
        instance_handle = services.create_model_trigger(*this);
        return instance_handle != 0;
    }
    Name128 data_name = model_name;
    if (first == '$') {
        NpcVariant variant;
        // Finding no NPC counts as success and leaves the handle at 0.
        if (!services.pick_npc_for_pose(model_name.c_str() + 1, *this, variant)) return true;
        animation.assign(variant.body.c_str());
        face_animation.assign(variant.face.c_str());
        texture_set = whole_texture_set(variant.texture_set);
        // Only the local data name takes the picked model. model_name keeps its '$' text, so the
        // next create() picks anew.
        data_name = variant.model_name;
    } else if (!trajectory.empty()) {
        return log_error("Trajectory support only randomized NPC: fix this for [%s]", name.c_str());
    }

    // The scale goes into a copy because apply() hands scale and current_transform to
    // place_model() separately; scaling current_transform itself would apply it twice. The fourth
    // row is left unscaled.
    Matrix4x3 placement = current_transform;
    placement.x_axis = scaled(placement.x_axis, scale.x);
    placement.y_axis = scaled(placement.y_axis, scale.y);
    placement.z_axis = scaled(placement.z_axis, scale.z);
    const int32_t made =
        services.create_model(data_name.c_str(), name.c_str(), placement, (options & kCreateHidden) != 0);
    if (!made) return log_error("Can't create model [%s] instance [%s]", model_name.c_str(), name.c_str());
    // Must be set before apply(), which returns at once unless the handle names a model.
    instance_handle = made;
    if (first == '$') services.mark_randomized_npc(made);
    apply(true);
    services.apply_quest_states(made, name.c_str());
    return true;
}

void X4Pose_Model::apply(bool initial) {
    // Also filters out waypoints whose handle is a '^' trigger or 0, so callers need not check
    // first.
    if (!is_kind(instance_handle, kObjectModel)) return;
    PoseObjectServices& services = pose_object_services();
    const int32_t model = instance_handle;
    if (!services.rename_model(model, name.c_str()))
        log_error("Can't rename model [%s] to [%s]", services.object_name(model), name.c_str());
    if (degenerate(current_transform)) current_transform = pose;
    services.place_model(model, scale, current_transform, texture_set);
    // Animations, trajectory and late simulation start only on an initial apply; an ordinary
    // refresh moves the model without restarting them.
    if (!initial) return;

    if (!face_animation.empty()) {
        Text512 text;
        // A face text is passed unchanged only if it begins with '[', so "smile" becomes "[x*
        // smile]".
        if (face_animation.c_str()[0] == '[')
            text.assign(face_animation.c_str());
        else
            text.format("[x* %s]", face_animation.c_str());
        services.play_sequence(model, true, text.c_str());
    }
    if (!animation.empty()) {
        Text512 text;
        const char* body = animation.c_str();
        // The body test is wider than the face test: a leading '$' or a '[' anywhere keeps the
        // text, so "walk[2]" stays as written while the same text as a face would be wrapped.
        if (body[0] == '$' || std::strchr(body, '['))
            text.assign(body);
        else
            text.format("[x* %s]", body);
        services.play_sequence(model, false, text.c_str());
    }
    if (!trajectory.empty()) services.follow_trajectory(model, name.c_str());
    services.simulate_late(model);
}

void X4Pose_Model::release() {
    const int32_t held = instance_handle;
    // The waypoint gives up the handle first, so it ends without an object whichever branch below
    // runs. A handle that no longer resolves matches neither kind and is just forgotten.
    instance_handle = 0;
    if (!held) return;
    PoseObjectServices& services = pose_object_services();
    const int32_t held_kind = services.object_kind(held);
    if (held_kind == kObjectModel) {
        Matrix4x3 last;
        // Remembers where the model last stood, because create() places a new one by
        // current_transform. The temporary keeps the old value if the services cannot report a
        // pose.
        if (services.model_world_pose(held, last)) current_transform = last;
        if (!services.remove_model(held)) log_error("Fail to release WP model object%s", name.c_str());
    } else if (held_kind == kObjectTrigger) {
        if (!services.delete_trigger(held)) log_error("Fail to release WP model trigger %s", name.c_str());
    }
}

bool X4Pose_Model::refresh() {
    PoseObjectServices& services = pose_object_services();
    if (!resolves(instance_handle)) instance_handle = 0;
    current_transform = pose;
    if (instance_handle) {
        const char first = model_name.c_str()[0];
        bool keep = true;
        switch (services.object_kind(instance_handle)) {
            case kObjectModel:
                // For a '$' name the loaded data name is the picked NPC's and would never equal
                // the pattern, so any model is accepted. Otherwise a changed name, such as "box"
                // to "crate", forces a new model.
                keep = first == '$' || model_name == services.model_data_name(instance_handle);
                break;
            case kObjectTrigger:
                // A trigger fits only while the name still starts with '^'.
                keep = first == '^';
                break;
            default:
                break;
        }
        if (!keep) release();
    }
    if (!instance_handle && !create(0)) return false;
    apply(false);
    return true;
}

bool X4Pose_Model::set_resource_name(const char* text, bool refresh_now) {
    model_name.assign(text);
    // A "chr_" model without an animation gets a default one, searched by the name after those
    // four characters; an animation already set is left alone.
    if (animation.empty() && std::strncmp(model_name.c_str(), "chr_", 4) == 0)
        default_character_animation(model_name.c_str() + 4, animation);
    // refresh() keeps any live model for a '$' name, so without this release the old model would
    // stay instead of a new NPC being picked.
    if (model_name.c_str()[0] == '$') release();
    return refresh_now ? refresh() : true;
}

bool X4Pose_Model::set_animation(const char* text, bool refresh_now) {
    animation.assign(text);
    if (!refresh_now) return true;
    const bool result = refresh();
    // refresh() ends with apply(false), which plays nothing; this call is what starts the new
    // animation on a model that was kept. If there is no model it does nothing.
    apply(true);
    return result;
}

bool X4Pose_Model::set_face_animation(const char* text, bool refresh_now) {
    face_animation.assign(text);
    if (!refresh_now) return true;
    const bool result = refresh();
    apply(true);
    return result;
}

bool model_waypoint_npc_test(X4Pose_Model& waypoint, GameObject& entering, bool apply) {
    const char* model_name = waypoint.model_name.c_str();
    // Takes part only when the second character is '$': for "^$guard" the pattern passed on is
    // "guard". The empty test comes first so that index 1 stays within the text.
    if (model_name[0] == '\0' || model_name[1] != '$') return false;
    NpcVariant variant;
    const bool found = pose_object_services().pick_npc_for_model(model_name + 2, entering, !apply, variant);
    // Without apply this is a pure question and the waypoint stays unchanged. The variant's model
    // name and texture set are not used here.
    if (apply && found) {
        waypoint.animation.assign(variant.body.c_str());
        waypoint.face_animation.assign(variant.face.c_str());
    }
    return found;
}

bool X4Pose_Model::match_action_group(GameObject& model, X4Pose_Model& waypoint, bool first) {
    // The first flag becomes apply, so only a first match writes the chosen animations into the
    // waypoint.
    return model_waypoint_npc_test(waypoint, model, first);
}

namespace {

// The first name holding the mark and not ".face"; null when none does.
const char* first_without_face(const NameList& names, const std::string& key, const char* mark) {
    // List order decides between several fits. The result points at an entry's text, so the list
    // must outlive it.
    for (const Name128& candidate : names) {
        const char* text = candidate.c_str();
        if (std::strstr(text, key.c_str()) && std::strstr(text, mark) && !std::strstr(text, ".face"))
            return text;
    }
    return nullptr;
}

bool any_holds(const NameList& names, const std::string& key) {
    for (const Name128& candidate : names)
        if (std::strstr(candidate.c_str(), key.c_str())) return true;
    return false;
}

}  // namespace

// Looks for the longest usable piece of the base name among the animation names: each start is
// shortened from the end, then the start moves on by one. With "guard_old" and only "guard.stay"
// listed, "guard_old." shrinks to "guard", which matches.
void default_character_animation(const char* base_name, Name128& out) {
    out.clear();
    NameList names;
    pose_object_services().animation_names(names);
    // The added dot makes a complete name win first: "guard." matches "guard.stay" but not
    // "guard_old.stay". A null base leaves just ".", too short to search, and out stays empty.
    const std::string whole = std::string(base_name ? base_name : "") + ".";
    for (size_t start = 0; start < whole.size(); ++start) {
        // Pieces need at least four characters, and a leading or trailing underscore does not
        // count as one of them.
        const size_t least_start = whole[start] == '_' ? 5 : 4;
        if (whole.size() - start <= least_start) break;
        std::string key = whole.substr(start);
        bool found = any_holds(names, key);
        while (!found) {
            const size_t least = key.back() == '_' ? 5 : 4;
            if (key.size() <= least) break;
            key.pop_back();
            found = any_holds(names, key);
        }
        if (!found) continue;
        const char* chosen = first_without_face(names, key, ".stay");
        if (!chosen) chosen = first_without_face(names, key, ".speak");
        if (chosen) out.assign(chosen);
        // The first piece found ends the search even if its names offer neither ".stay" nor
        // ".speak"; out is then empty.
        return;
    }
}

// --- Particle --------------------------------------------------------------

X4Pose_Particle::~X4Pose_Particle() {
    if (!resolves(handle)) return;
    log_error("Expected waypoint [%s] particle [%s] release call before delete", name.c_str(),
              resource_name.c_str());
    release();
}

bool X4Pose_Particle::push() {
    if (handle) return true;
    const int32_t found = pose_object_services().find_particle(name.c_str(), true);
    if (!found) {
        log_warning("Can't push WP particle [%s]: Particle NOT created", name.c_str());
        return true;
    }
    handle = found;
    return true;
}

bool X4Pose_Particle::create() {
    if (resolves(handle))
        return log_error("Particle [%s]>[%s] already exist", name.c_str(), resource_name.c_str());
    handle = 0;
    if (resource_name.empty()) return true;
    PoseObjectServices& services = pose_object_services();
    // A leading '-' asks for a hidden particle: "-smoke" loads "smoke" and then switches its
    // display off.
    const bool hidden = resource_name.c_str()[0] == '-';
    const char* data_name = resource_name.c_str() + (hidden ? 1 : 0);
    const int32_t made = services.create_particle(data_name, name.c_str(), pose);
    // Failing to make a particle is not an error here: the waypoint remains without an object.
    if (!made) return true;
    handle = made;
    apply(true);
    services.show_particle(made, !hidden);
    return true;
}

void X4Pose_Particle::apply(bool /*initial*/) {
    if (!is_kind(handle, kObjectParticle)) return;
    PoseObjectServices& services = pose_object_services();
    const Name128 renamed = effect_name(name.c_str());
    // For "fire--lamp.bone1" the particle is renamed "fire" and linked to bone "bone1" of model
    // "lamp". Only the first dot splits, and without one the bone name is empty.
    if (const char* mark = link_mark(name.c_str())) {
        const std::string after(mark + 2);
        const size_t dot = after.find('.');
        const Name128 target(after.substr(0, dot));
        const Name128 bone(dot == std::string::npos ? std::string() : after.substr(dot + 1));
        const int32_t target_handle = services.find_model(target.c_str(), true);
        if (!target_handle)
            services.unlink_particle(handle);
        else if (!services.link_particle(handle, target_handle, bone.c_str()))
            log_error("Fail load particle [%s] (%s)", renamed.c_str(), name.c_str());
    } else {
        // Removes a link left from an earlier name that still had a mark.
        services.unlink_particle(handle);
    }
    if (!services.rename_particle(handle, renamed.c_str()))
        log_error("Can't rename particle [%s] to [%s]", services.object_name(handle), renamed.c_str());
    services.set_particle_scale(handle, size);
    services.set_particle_transform(handle, pose);
}

void X4Pose_Particle::release() {
    if (resolves(handle)) pose_object_services().remove_particle(handle);
    handle = 0;
}

bool X4Pose_Particle::refresh() {
    PoseObjectServices& services = pose_object_services();
    if (!resolves(handle)) handle = 0;
    if (handle) {
        // The '-' is the waypoint's own marker, so it is skipped before comparing with the loaded
        // data name.
        const char* wanted = resource_name.c_str() + (resource_name.c_str()[0] == '-' ? 1 : 0);
        const bool same_data = std::strcmp(services.particle_data_name(handle), wanted) == 0;
        const uint32_t kLive = 0x6001;
        // All bits of the mask must be set: flags of 0x6000 lack the lowest bit, so that particle
        // is replaced.
        if (!same_data || (services.particle_flags(handle) & kLive) != kLive) release();
    }
    if (!handle && !create()) return false;
    apply(false);
    return true;
}

// --- Light -----------------------------------------------------------------

X4Pose_Light::~X4Pose_Light() {
    if (!resolves(handle)) return;
    log_error("Expected waypoint [%s] light [%s] release call before delete", name.c_str(),
              resource_name.c_str());
    release();
}

bool X4Pose_Light::push() {
    if (handle) return true;
    const int32_t found = pose_object_services().find_light(name.c_str(), true);
    // Unlike the trigger, model and particle versions, a miss here returns the logger's result
    // instead of true.
    if (!found) return log_error("Can't push WP light [%s]: Light NOT created", name.c_str());
    handle = found;
    return true;
}

bool X4Pose_Light::create() {
    if (resolves(handle))
        return log_error("Light [%s]>[%s] already exist", name.c_str(), resource_name.c_str());
    handle = 0;
    PoseObjectServices& services = pose_object_services();
    // A scene light that already bears this name is adopted instead of adding a second one, and
    // its resource name replaces the waypoint's. This works even when the waypoint names no
    // resource.
    const int32_t scene_light = services.find_light(name.c_str(), false);
    if (scene_light) {
        log_system("Import scene light [%s] to waypoint light", name.c_str());
        handle = scene_light;
        resource_name.assign(services.light_resource_name(scene_light));
    } else {
        if (resource_name.empty()) return true;
        const int32_t made = services.add_light(resource_name.c_str(), name.c_str(), pose);
        if (!made)
            return log_error("Can't create light [%s] instance [%s]", resource_name.c_str(), name.c_str());
        handle = made;
    }
    apply(true);
    return true;
}

void X4Pose_Light::apply(bool /*initial*/) {
    if (!is_kind(handle, kObjectLight)) return;
    PoseObjectServices& services = pose_object_services();
    if (!services.rename_light(handle, name.c_str()))
        log_error("Can't rename light [%s] to [%s]", services.object_name(handle), name.c_str());
    services.set_light_size(handle, size);
    const uint32_t flags = services.light_flags(handle);
    // The extra bit is added only when both low bits are set: 0x3 becomes 0x20003, while 0x1 stays
    // as it is.
    if ((flags & 0x3) == 0x3) services.set_light_flags(handle, flags | 0x20000);
    services.set_light_world_matrix(handle, pose);
}

void X4Pose_Light::release() {
    if (resolves(handle)) pose_object_services().remove_light(handle);
    handle = 0;
}

bool X4Pose_Light::refresh() {
    PoseObjectServices& services = pose_object_services();
    if (!resolves(handle)) handle = 0;
    // A light cannot change its resource in place here, so a differing name means releasing it and
    // letting create() supply another.
    if (handle && resource_name != services.light_resource_name(handle)) release();
    if (!handle && !create()) return false;
    apply(false);
    return true;
}
