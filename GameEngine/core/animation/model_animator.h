#pragma once

#include <cstdint>
#include <memory>

#include "core/animation/animation_stack.h"
#include "core/animation/head_tracking.h"
#include "core/animation/model_morph.h"
#include "core/animation/skeleton.h"
#include "core/animation/transform40.h"
#include "core/model/model_animation.h"

class Model;

// A parsed sequence text, as the model's sequence operations hold it.
class ParsedAnimationSequence : public AnimationSequenceText {
public:
    // The items.
    int32_t animation_count() const override { return sequence.items.count(); }

    AnimationSequence sequence;
};

// A model's animator: its skeleton, built from the bones of the element levels
// of detail the model has pushed, posed by the body stack (channel 0) and the
// face stack (channel 3), plus the lip-sync targets and look-at trackers of a
// detailed model; the body stack's root bone yields the root motion.
class ModelAnimator : public ModelAnimation {
public:
    // Flag bits.
    static constexpr uint32_t kAnimationActive = 0x2;
    static constexpr uint32_t kStackChanged = 0x10;
    static constexpr int32_t kLipSyncChannels = 8;

    explicit ModelAnimator(Model& owner);
    ~ModelAnimator() override;
    ModelAnimator(const ModelAnimator&) = delete;
    ModelAnimator& operator=(const ModelAnimator&) = delete;

    // Takes the trackers from the model's tracker map (its resource's name,
    // else "default"); refused, logged, when that map has no data.
    bool add_mesh_bones(const X4Mesh& lod, const X4ModelElement& element) override;
    void remove_mesh_bones(const X4Mesh& lod, const X4ModelElement& element) override;

    int32_t find_bone(const char* name) const override;
    int32_t bone_count() const override;
    const char* bone_name(int32_t bone) const override;
    const Matrix4x3* bone_matrix(int32_t bone) const override;
    const Matrix4x3* bone_rest_matrix(int32_t bone) const override;
    int16_t bone_parent(int32_t bone) const override;
    int32_t first_bone_in_order() const override;

    // Advances both stacks and collects the root bone's motion (not while
    // events are suppressed). Always true.
    bool update(const CurrentTime& time, bool suppress_events) override;
    // Always true.
    bool evaluate_skeleton(const CurrentTime& time, bool full, bool main_character) override;
    // Runs the head tracking of a main character or a detailed model with
    // trackers: while it is rendered, else its target is dropped.
    void update_tracking(const CurrentTime& time, bool main_character) override;
    bool root_motion_pending() const override;
    // From the root-motion block: its position, rotation and scale.
    RootMotion root_motion() const override;
    // Zeroes the block and takes the pending mark.
    void clear_root_motion() override;
    // The lip-sync weights.
    float* channel_weights(int32_t& count) override;

    // Both stacks in step with the source's, when it is an animator too.
    void copy_animation_times(const ModelAnimation& source) override;

    bool push_animations() override;
    bool pop_all() override;
    bool empty_stack(bool face) override;
    // Releases every instance and the idle sequences, then frees the skeleton.
    void release() override;
    bool is_playing() const override;

    // None (logged by the parser) when the text does not parse.
    std::unique_ptr<AnimationSequenceText> parse_sequence(const char* text) override;
    // An idle sequence is kept to replay when the stack runs dry.
    bool append_sequence(AnimationSequenceText& sequence, bool face, bool idle) override;
    void mark_sequence_started() override { flags |= kAnimationActive; }
    std::unique_ptr<ModelMorph> create_morph(const char* name) override {
        return create_model_morph(owner, name);
    }

    // The body stack's: the time left of its schedule, its weighted play
    // position, the first active instance's direction and speed, its instances.
    float animation_period() const override;
    float animation_position() const override;
    float animation_direction() const override;
    float animation_speed() const override;
    int32_t animation_count() const override;
    const char* animation_name(int32_t index) const override;

    // The animator's record: flags, the root-motion byte with three padding
    // bytes and the root motion, the skeleton's flags, the tracking flags and
    // state, the body stack and the face stack. Bytes, or the first negative
    // result.
    int32_t save(DataStream& stream) const override;
    // Reads the same record and marks the skeleton for a rebuild.
    int32_t load(DataStream& stream) override;

    void mark_rebuild() override;
    bool rebuild_pending() const override;
    void rebuild() override;
    bool build_mesh_remap(const X4Mesh& lod, DynamicArray<int32_t>& remap) const override;

    Model& owner;
    uint32_t flags = 0;
    bool root_motion_waiting = false;
    // The root bone's movement of the last update: displacement (position),
    // rotation and three further values (scale). Zero while nothing plays.
    Transform40 root_motion_block{};
    Skeleton skeleton;
    float lip_sync_weights[kLipSyncChannels] = {};
    // The largest reference speed of the pushed elements. The elements' format
    // carries no reference speed, so it stays 0 and every clip plays at rate 1.
    float speed_factor = 0;
    // What the trackers look at; its flags are saved with the animator.
    TrackingState tracking;
    AnimationStack body_stack;
    AnimationStack face_stack;

private:
    bool forced_update() const;
    // Turns a tracked bone's local pose, weighted by how far the hands are
    // from where the bone was.
    void apply_tracker(SkeletonBone& bone, double time, const TrackerTuning& tuning);
    void rebuild_mesh_remaps();
    // Starts every tracker's smoothing afresh at its next use.
    void reset_tracker_smoothing();
};

// The factory that makes a ModelAnimator for every model.
AnimationServices& model_animator_services();
// Installs that factory for the models; the game does this at start-up.
void install_animation_services();
