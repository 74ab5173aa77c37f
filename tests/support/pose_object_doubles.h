/*
 * Stands in for the scene behind the waypoints with a map from integer handles to plain records,
 * so that a test can inspect what each call left there. Creating overrides go through made,
 * deletions through removed and renames through renamed; these helpers consult the refusal sets,
 * which a test fills beforehand to force a failure. Many other overrides look the handle up with
 * get and read or change its record. Noted calls share one vector of text, so their relative order
 * can be compared as well.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/game_object.h"
#include "core/scene/pose_object_services.h"

// One object of the recording world, by the fields the waypoints set.
struct PoseWorldObject {
    int32_t kind = kObjectModel;
    std::string name;
    std::string data_name;
    Matrix4x3 world = {};
    Vector3 scale = {1, 1, 1};
    int32_t texture_set = 0;
    uint32_t flags = 0;
    bool hidden = false;
    // Zero means unlinked, as add starts its handles at 1.
    int32_t link_target = 0;
    std::string bone;
};

// A world of objects by handle that the waypoints make, place and remove,
// noting every call that changes something in `calls`.
class RecordingPoseServices : public PoseObjectServices {
public:
    // Puts an object in directly, without a line in calls and without a look at the refusal sets,
    // which lets a test fill the world before the tested code runs. The counter only moves up, so
    // a removed object's handle isn't given to a later one.
    int32_t add(int32_t kind, const std::string& name, const std::string& data_name = "") {
        const int32_t handle = next_handle++;
        PoseWorldObject& object = objects[handle];
        object.kind = kind;
        object.name = name;
        object.data_name = data_name;
        return handle;
    }
    // The pointer goes into the map's own node: later insertions leave it valid, erasing that
    // handle ends it. The kind isn't checked, so callers that care must compare it themselves.
    PoseWorldObject* get(int32_t handle) {
        auto found = objects.find(handle);
        return found == objects.end() ? nullptr : &found->second;
    }
    int32_t find(int32_t kind, const std::string& name) {
        // The map is walked in ascending handle order, so of two objects with equal kind and name
        // the one with the lower handle is found. A model and a light may share a name without
        // hiding each other.
        for (const auto& [handle, object] : objects)
            if (object.kind == kind && object.name == name) return handle;
        return 0;
    }

    int32_t object_kind(int32_t handle) override {
        const PoseWorldObject* object = get(handle);
        return object ? object->kind : -1;
    }
    // The text belongs to the stored record, so copy it before the object is renamed or removed.
    const char* object_name(int32_t handle) override {
        const PoseWorldObject* object = get(handle);
        return object ? object->name.c_str() : "";
    }

    int32_t find_trigger(const char* name) override { return find(kObjectTrigger, name); }
    int32_t create_trigger(X4Pose& waypoint) override {
        return made("create trigger " + waypoint.name.str(), kObjectTrigger, waypoint.name.str());
    }
    // The caret becomes part of the stored name: a waypoint "door" makes the trigger "^door", and
    // both find_trigger and refused_creations match it only in that form.
    int32_t create_model_trigger(X4Pose& waypoint) override {
        return made("create model trigger ^" + waypoint.name.str(), kObjectTrigger,
                    "^" + waypoint.name.str());
    }
    bool delete_trigger(int32_t handle) override { return removed("delete trigger", handle); }

    // The log flag affects only the journal; the search gives the same answer either way.
    int32_t find_model(const char* name, bool log) override {
        if (log) calls.push_back(std::string("find model ") + name);
        return find(kObjectModel, name);
    }
    int32_t create_model(const char* data_name, const char* instance_name, const Matrix4x3& placement,
                         bool hidden) override {
        const int32_t handle =
            made(std::string("create model ") + data_name + " " + instance_name + (hidden ? " hidden" : ""),
                 kObjectModel, instance_name, data_name);
        // A refused creation gives handle 0, which get doesn't find, so the placement is skipped
        // and the 0 goes back to the caller.
        if (PoseWorldObject* object = get(handle)) {
            object->world = placement;
            object->hidden = hidden;
        }
        return handle;
    }
    const char* model_data_name(int32_t handle) override { return data_name_of(handle); }
    bool rename_model(int32_t handle, const char* name) override { return renamed(handle, name); }
    void place_model(int32_t handle, const Vector3& scale, const Matrix4x3& pose,
                     int32_t texture_set) override {
        PoseWorldObject* object = get(handle);
        // An unknown handle leaves no "place" line, unlike a removal, which is noted even when it
        // finds nothing.
        if (!object) return;
        object->scale = scale;
        object->world = pose;
        object->texture_set = texture_set;
        calls.push_back("place " + object->name);
    }
    bool model_world_pose(int32_t handle, Matrix4x3& out) override {
        const PoseWorldObject* object = get(handle);
        if (!object) return false;
        out = object->world;
        return true;
    }
    void mark_randomized_npc(int32_t handle) override { calls.push_back("npc flags " + name_of(handle)); }
    void play_sequence(int32_t handle, bool face, const char* sequence) override {
        calls.push_back(std::string(face ? "face " : "body ") + sequence);
        (void)handle;
    }
    void follow_trajectory(int32_t handle, const char* waypoint) override {
        calls.push_back("follow " + name_of(handle) + " " + waypoint);
    }
    void simulate_late(int32_t handle) override { calls.push_back("simulate late " + name_of(handle)); }
    bool remove_model(int32_t handle) override { return removed("remove model", handle); }
    void apply_quest_states(int32_t handle, const char* name) override {
        calls.push_back("quest states " + name_of(handle) + " " + name);
    }

    int32_t find_particle(const char* name, bool /*log*/) override { return find(kObjectParticle, name); }
    int32_t create_particle(const char* data_name, const char* instance_name,
                            const Matrix4x3& placement) override {
        const int32_t handle = made(std::string("create particle ") + data_name + " " + instance_name,
                                    kObjectParticle, instance_name, data_name);
        if (PoseWorldObject* object = get(handle)) {
            object->world = placement;
            // Gives particle_flags a nonzero answer for a created particle; one put in with plain
            // add keeps 0.
            object->flags = 0x6001;
        }
        return handle;
    }
    const char* particle_data_name(int32_t handle) override { return data_name_of(handle); }
    uint32_t particle_flags(int32_t handle) override {
        const PoseWorldObject* object = get(handle);
        return object ? object->flags : 0;
    }
    // Showing, linking, scaling, moving and renaming a particle leave no line in calls, so a test
    // checks them through the record.
    void show_particle(int32_t handle, bool visible) override {
        if (PoseWorldObject* object = get(handle)) object->hidden = !visible;
    }
    bool link_particle(int32_t handle, int32_t target, const char* bone) override {
        PoseWorldObject* object = get(handle);
        // A refused link leaves the previous target and bone as they were. The bone is turned into
        // a string for the lookup, so it must not be null.
        if (!object || refused_links.count(bone)) return false;
        object->link_target = target;
        object->bone = bone;
        return true;
    }
    void unlink_particle(int32_t handle) override {
        if (PoseWorldObject* object = get(handle)) {
            object->link_target = 0;
            object->bone.clear();
        }
    }
    bool rename_particle(int32_t handle, const char* name) override { return renamed(handle, name); }
    void set_particle_scale(int32_t handle, const Vector3& scale) override {
        if (PoseWorldObject* object = get(handle)) object->scale = scale;
    }
    void set_particle_transform(int32_t handle, const Matrix4x3& pose) override {
        if (PoseWorldObject* object = get(handle)) object->world = pose;
    }
    // The answer of removed is dropped here, so a refused removal shows only in the object still
    // being in the map.
    void remove_particle(int32_t handle) override { removed("remove particle", handle); }

    int32_t find_light(const char* name, bool log) override {
        if (log) calls.push_back(std::string("find light ") + name);
        return find(kObjectLight, name);
    }
    int32_t add_light(const char* resource, const char* name, const Matrix4x3& pose) override {
        const int32_t handle =
            made(std::string("add light ") + resource + " " + name, kObjectLight, name, resource);
        if (PoseWorldObject* object = get(handle)) object->world = pose;
        return handle;
    }
    const char* light_resource_name(int32_t handle) override { return data_name_of(handle); }
    bool rename_light(int32_t handle, const char* name) override { return renamed(handle, name); }
    // Lights and particles keep flags, scale and pose in the same record fields, and the particle
    // methods don't check the kind, so the light methods can call them.
    uint32_t light_flags(int32_t handle) override { return particle_flags(handle); }
    void set_light_flags(int32_t handle, uint32_t flags) override {
        if (PoseWorldObject* object = get(handle)) object->flags = flags;
    }
    void set_light_size(int32_t handle, const Vector3& size) override { set_particle_scale(handle, size); }
    void set_light_world_matrix(int32_t handle, const Matrix4x3& pose) override {
        set_particle_transform(handle, pose);
    }
    void remove_light(int32_t handle) override { removed("remove light", handle); }

    bool pick_npc_for_pose(const char* group, const X4Pose& /*pose*/, NpcVariant& out) override {
        calls.push_back(std::string("pick for pose ") + group);
        // With no variant set the pick fails after it was noted, and out stays untouched. The same
        // variant answers both kinds of pick.
        if (!variant) return false;
        out = *variant;
        return true;
    }
    bool pick_npc_for_model(const char* group, GameObject& model, bool test_only, NpcVariant& out) override {
        calls.push_back(std::string("pick for model ") + group + " " + model.get_name() +
                        (test_only ? " test" : ""));
        if (!variant) return false;
        out = *variant;
        return true;
    }
    void animation_names(NameList& out) override {
        out.free();
        for (const std::string& name : animations) out.append(Name128(name));
    }

    std::map<int32_t, PoseWorldObject> objects;
    std::vector<std::string> calls;
    int32_t next_handle = 1;
    // What the test makes fail: creation of these names, renames of these
    // handles, removals of these handles and links to these bones.
    std::set<std::string> refused_creations;
    std::set<int32_t> refused_renames;
    std::set<int32_t> refused_removals;
    std::set<std::string> refused_links;
    std::optional<NpcVariant> variant;
    std::vector<std::string> animations;

private:
    int32_t made(const std::string& call, int32_t kind, const std::string& name,
                 const std::string& data_name = "") {
        // The call is noted before the refusal is checked, so a test sees the attempt even when 0
        // comes back. Refusals go by instance name, not by data name.
        calls.push_back(call);
        if (refused_creations.count(name)) return 0;
        return add(kind, name, data_name);
    }
    bool removed(const std::string& call, int32_t handle) {
        // The name must be read before the erase, or each line would end in "?". An unknown handle
        // is noted with that mark, and the erase then counts 0, which answers false.
        calls.push_back(call + " " + name_of(handle));
        if (refused_removals.count(handle)) return false;
        return objects.erase(handle) == 1;
    }
    bool renamed(int32_t handle, const char* name) {
        PoseWorldObject* object = get(handle);
        if (!object || refused_renames.count(handle)) return false;
        object->name = name;
        return true;
    }
    std::string name_of(int32_t handle) {
        const PoseWorldObject* object = get(handle);
        return object ? object->name : "?";
    }
    // Serves models, particles and lights alike; for a light the stored text is its resource. The
    // pointer lasts as long as the record.
    const char* data_name_of(int32_t handle) {
        const PoseWorldObject* object = get(handle);
        return object ? object->data_name.c_str() : "";
    }
};
