#pragma once

#include <cstdint>
#include <memory>

#include "core/foundation/dynamic_array.h"
#include "core/foundation/singleton.h"
#include "core/foundation/vector_math.h"

class AnimationSequenceText;
class CurrentTime;
class DataStream;
class Model;
class ModelMorph;
class X4Mesh;
struct X4ModelElement;

// The movement of the root bone an animation produced in one update.
struct RootMotion {
    Vector3 displacement = {0, 0, 0};
    Quaternion rotation = {0, 0, 0, 0};
    Vector3 further = {0, 0, 0};
};

// What a model asks of its skeleton animator: the bones of its pushed element
// levels of detail, their poses, and the animation passes. The animation code
// implements it; a model without an installed implementation has no skeleton.
class ModelAnimation {
public:
    virtual ~ModelAnimation() = default;

    // Adds the bones of a level-of-detail mesh of the element; a bone already
    // present is shared (its use count grows). False when the bones could not
    // be added.
    virtual bool add_mesh_bones(const X4Mesh& lod, const X4ModelElement& element) = 0;
    // Drops one use of each of the mesh's bones; a bone leaves the skeleton
    // with its last use.
    virtual void remove_mesh_bones(const X4Mesh& lod, const X4ModelElement& element) = 0;

    // The bone's index in the name-sorted bone table (byte-wise,
    // case-sensitive); -1 when absent or when the name is null or empty.
    virtual int32_t find_bone(const char* name) const = 0;
    virtual int32_t bone_count() const = 0;
    // The bone's name; null outside the table.
    virtual const char* bone_name(int32_t bone) const = 0;
    // The bone's current model-space matrix; null outside the table.
    virtual const Matrix4x3* bone_matrix(int32_t bone) const = 0;
    // The bone's model-space matrix at rest (its rest pose composed with its
    // parents'); null outside the table. Current after the next rebuild.
    virtual const Matrix4x3* bone_rest_matrix(int32_t bone) const = 0;
    // The parent's index, -1 for a root or outside the table. Current after
    // the next rebuild.
    virtual int16_t bone_parent(int32_t bone) const = 0;
    // The first bone of the evaluation order (a root), -1 when there is none.
    virtual int32_t first_bone_in_order() const = 0;

    // First update pass: rebuilds a changed skeleton and advances the stacks.
    virtual bool update(const CurrentTime& time, bool cheap) = 0;
    // Second update pass: poses every bone and composes the model-space
    // matrices (sets or clears the model's skeleton-state flag).
    virtual bool evaluate_skeleton(const CurrentTime& time, bool full, bool main_character) = 0;
    // Third pass: head and eye tracking.
    virtual void update_tracking(const CurrentTime& time, bool main_character) = 0;
    // True when root motion was produced by the last update.
    virtual bool root_motion_pending() const = 0;
    // The root motion of the last update: the displacement in model space,
    // the rotation and the block's three further values. Zero when none.
    virtual RootMotion root_motion() const { return RootMotion(); }
    // Takes the root motion: the pending mark and the whole block.
    virtual void clear_root_motion() {}
    // Plays in step with the source: its stacks' animation times into both
    // of this animator's stacks.
    virtual void copy_animation_times(const ModelAnimation& /*source*/) {}
    // The morph channel weights the animator blends its face with, and their
    // count; none (0) when it has no channels.
    virtual float* channel_weights(int32_t& count) {
        count = 0;
        return nullptr;
    }

    // Pushes every animation instance of both stacks; false when one failed.
    virtual bool push_animations() = 0;
    // Empties both animation stacks.
    virtual bool pop_all() = 0;
    // Empties the face or the body stack, releasing and deleting its
    // animation instances; an animator without stacks holds none.
    virtual bool empty_stack(bool /*face*/) { return true; }
    // Drops every animation instance and frees the skeleton's arrays.
    virtual void release() = 0;
    // True while a stack plays a moving animation.
    virtual bool is_playing() const = 0;

    // --- Sequences and morphs of the model's commands ---
    // The parsed text; none when it does not parse.
    virtual std::unique_ptr<AnimationSequenceText> parse_sequence(const char* /*text*/) { return nullptr; }
    // Appends to the face stack or the body stack, as an idle or a normal sequence.
    virtual bool append_sequence(AnimationSequenceText& /*sequence*/, bool /*face*/, bool /*idle*/) {
        return false;
    }
    // Sets the flag word's sequence-started bit.
    virtual void mark_sequence_started() {}
    // The morph of that name for the model, its resource found or made; none on failure.
    virtual std::unique_ptr<ModelMorph> create_morph(const char* /*name*/) { return nullptr; }

    // --- What the scripts read of the first animation stack ---
    // The animation period, the weighted play position of the active
    // animations, the first active one's direction and speed; 0 while none plays.
    virtual float animation_period() const { return 0; }
    virtual float animation_position() const { return 0; }
    virtual float animation_direction() const { return 0; }
    virtual float animation_speed() const { return 0; }
    // The stack's animations; a name is null outside them.
    virtual int32_t animation_count() const { return 0; }
    virtual const char* animation_name(int32_t /*index*/) const { return nullptr; }

    // Marks the skeleton for a rebuild before its next use.
    virtual void mark_rebuild() = 0;
    virtual bool rebuild_pending() const = 0;
    // Rebuilds now when marked: the parent order, the rest matrices and the
    // bone maps of the model's pushed element levels of detail.
    virtual void rebuild() = 0;
    // For each bone of the mesh, the index of the skeleton bone of its name
    // (0 when absent). False when a name was missing, or (remap untouched)
    // while a rebuild is pending.
    virtual bool build_mesh_remap(const X4Mesh& lod, DynamicArray<int32_t>& remap) const = 0;

    // --- Save and load of the model's record ---
    // The animator's own record: bytes, or the first negative result. Its
    // stacks and tracking come with the animation code; until then the record
    // is empty and a load only marks the skeleton for a rebuild.
    virtual int32_t save(DataStream& /*stream*/) const { return 0; }
    virtual int32_t load(DataStream& /*stream*/) {
        mark_rebuild();
        return 0;
    }
};

// A model's morph: tracks played over time that set the animator's channel
// weights. The animation code implements it.
class ModelMorph {
public:
    virtual ~ModelMorph() = default;
    // Advances the morph and writes `count` channel weights (none when null).
    virtual void update(const CurrentTime& time, float* weights, int32_t count) = 0;

    // --- Save and load of the model's record ---
    // The record's first word: a morph follows, or the model has none
    // (nothing follows; the model writes it).
    static constexpr int32_t kSavedTag = 256;
    static constexpr int32_t kNoMorphTag = 2048;
    // The whole record: the tag, the track's name (8-bit length), the flags
    // and the start (seconds before now, at most -0.0001). Bytes, or the first
    // negative result. The base keeps no play state: it saves a morph that
    // has not started.
    virtual int32_t save(DataStream& stream) const;
    // The fields after the name, into the morph its owner made for that
    // track: the flags and the start; the morph is left unpushed. The base
    // reads them and keeps nothing.
    virtual int32_t load(DataStream& stream);

    // --- Voice commands ---
    // The morph resource's name.
    virtual const char* resource_name() const { return ""; }
    // Registers the instance for updates; false when it could not be.
    virtual bool push() { return true; }
    // Takes it off again; false (logged) when it was not pushed.
    virtual bool pop() { return true; }
    // A loaded morph is not: its model pushes it with itself.
    virtual bool pushed() const { return true; }
    // Starts the tracks and their voice sound; false when nothing started.
    virtual bool play() { return false; }
    virtual void stop() {}
    virtual bool is_playing() const { return false; }
    // Seconds the tracks last.
    virtual float get_duration() const { return 0; }
};

// --- Animation events ---
// A playing animation as the model's event handler sees it. The animation
// code implements it.
class EventSoundOwner {
public:
    virtual ~EventSoundOwner() = default;
    // Plays an event sound at the position as the instance's own, so that
    // stop_event_sounds() stops it.
    virtual void play_event_sound(const char* name, const Vector3& position) = 0;
    // Stops the sounds the instance owns when it is flagged to release them.
    virtual void stop_event_sounds() = 0;
};

// An animation sequence text parsed by the animation code.
class AnimationSequenceText {
public:
    virtual ~AnimationSequenceText() = default;
    virtual int32_t animation_count() const = 0;
};

// Makes a model's animator; installed by the animation code at start-up.
class AnimationServices : public EngineSingleton<AnimationServices> {
public:
    virtual ~AnimationServices() = default;

    virtual std::unique_ptr<ModelAnimation> create_animator(Model& owner) = 0;

    // The installed services' animator for the model; none when nothing is installed.
    static std::unique_ptr<ModelAnimation> make_animator(Model& owner) {
        AnimationServices* services = instance();
        return services ? services->create_animator(owner) : nullptr;
    }
};
