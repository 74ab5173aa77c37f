/*
 * Poses a model's skeleton from a body stack and a face stack. Bones arrive and leave with the
 * model's pushed meshes, and a marked rebuild renews the bone order and the index maps before the
 * next update or evaluation. update advances the stacks and raises kStackChanged, which
 * evaluate_skeleton then reads to decide whether to sample the stacks into bone matrices, so
 * update has to come first in a frame. The evaluation also applies lip-sync weights and look-at
 * trackers, while save and load walk the same fields in the same order.
 */
#include "core/animation/model_animator.h"

#include <algorithm>
#include <iterator>

#include "core/animation/animation_core.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_element.h"
#include "core/model/x4_mesh.h"
#include "core/model/x4_model.h"
#include "core/model/x4_model_element.h"

namespace {

class ModelAnimatorServices : public AnimationServices {
public:
    std::unique_ptr<ModelAnimation> create_animator(Model& owner) override {
        return std::make_unique<ModelAnimator>(owner);
    }
};

// Reads the shared settings afresh at each call, so a changed setting shows in the next evaluation
// that runs trackers.
TrackerTuning tuning_from_settings() {
    const TrackerSettings& settings = tracker_settings();
    TrackerTuning tuning;
    tuning.eye_angle_limit = settings.eye_angle_limit;
    tuning.head_angle_limit = settings.head_angle_limit;
    tuning.min_hands_distance = settings.min_hands_distance;
    tuning.max_hands_distance = settings.max_hands_distance;
    tuning.head_amp_x = settings.head_amp_x;
    tuning.head_phase_x = settings.head_phase_x;
    tuning.head_amp_y = settings.head_amp_y;
    tuning.head_phase_y = settings.head_phase_y;
    return tuning;
}

}  // namespace

AnimationServices& model_animator_services() {
    // Made at the first call and kept until the process ends, so the pointer handed to
    // set_instance stays valid.
    static ModelAnimatorServices services;
    return services;
}

void install_animation_services() {
    AnimationServices::set_instance(&model_animator_services());
}

// The tracking state and both stacks are given the same model. The animator refers to it without
// owning it, so the model has to outlive the animator.
ModelAnimator::ModelAnimator(Model& owner)
    : owner(owner), tracking(&owner), body_stack(owner), face_stack(owner) {}

ModelAnimator::~ModelAnimator() {
    release();
}

bool ModelAnimator::add_mesh_bones(const X4Mesh& lod, const X4ModelElement& /*element*/) {
    AnimationCore* core = AnimationCore::instance();
    // Without an animation core there is no map at all, and the message below then names the
    // default map.
    AnimationMapData* map = core ? core->tracker_maps().map_for_model(owner.resource_name()) : nullptr;
    const TrackerMap* data = map ? map->map() : nullptr;
    if (!data) {
        return log_error("Expected character tracker data for model [%s]",
                         map ? map->name() : AnimationTrackerMapManager::kDefaultMap);
    }
    // Refers to the map's records without copying them and lives only for this call. It is built
    // after the check above, so a refusal comes before the first bone is added.
    const MapTrackerSource trackers(data->records);
    for (int32_t i = 0; i < lod.bones.count(); ++i)
        skeleton.add_bone(lod.bones, i, lod.pivot_transform, &lod.bone_limits, &trackers);
    return true;
}

void ModelAnimator::remove_mesh_bones(const X4Mesh& lod, const X4ModelElement& element) {
    for (int32_t i = 0; i < lod.bones.count(); ++i) skeleton.remove_bone(lod.bones, i);
}

int32_t ModelAnimator::find_bone(const char* name) const {
    return skeleton.find_bone(name);
}

int32_t ModelAnimator::bone_count() const {
    return skeleton.bones.count();
}

// The pointer leads into the skeleton's own bone, so it holds only while the bone array stays
// unchanged.
const char* ModelAnimator::bone_name(int32_t bone) const {
    if (bone < 0 || bone >= skeleton.bones.count()) return nullptr;
    return skeleton.bones[bone].name.c_str();
}

// Gives the matrix the last evaluation of this bone left. A bone skipped while the model was out
// of view still has its older one.
const Matrix4x3* ModelAnimator::bone_matrix(int32_t bone) const {
    if (bone < 0 || bone >= skeleton.bones.count()) return nullptr;
    return &skeleton.bones[bone].world;
}

const Matrix4x3* ModelAnimator::bone_rest_matrix(int32_t bone) const {
    if (bone < 0 || bone >= skeleton.bones.count()) return nullptr;
    return &skeleton.bones[bone].reference;
}

// -1 answers a bad index, and evaluate_skeleton takes a negative parent index as a bone without a
// parent, so a caller can't tell the two apart by this result.
int16_t ModelAnimator::bone_parent(int32_t bone) const {
    if (bone < 0 || bone >= skeleton.bones.count()) return -1;
    return skeleton.bones[bone].parent_index;
}

// Does not rebuild first: while a rebuild is pending the answer comes from the order as it stands.
int32_t ModelAnimator::first_bone_in_order() const {
    return skeleton.order.empty() ? -1 : skeleton.order[0];
}

// Either bit is enough. It lets update and evaluate_skeleton run for a model whose stacks are idle
// or unchanged.
bool ModelAnimator::forced_update() const {
    return (owner.flags & (Model::kForceAnimationUpdate | Model::kForceVisible)) != 0;
}

bool ModelAnimator::update(const CurrentTime& time, bool suppress_events) {
    // Has to come first, because the sampling below addresses bones by their index in the rebuilt
    // skeleton.
    rebuild();
    // An idle animator leaves here with kStackChanged and its root motion as they were.
    // mark_sequence_started sets kAnimationActive, which gets a new sequence past this test.
    if (!(flags & kAnimationActive) && !forced_update()) return true;
    // Both bits are cleared once, before the loop, so that either stack can raise them again: with
    // no body instance and one face instance the animator stays active.
    flags &= ~(kAnimationActive | kStackChanged);
    for (AnimationStack* stack : {&body_stack, &face_stack}) {
        if (stack->advance(time, suppress_events)) flags |= kStackChanged;
        if (stack->instance_count() > 0) flags |= kAnimationActive;
        if (stack->take_changed()) owner.flags |= Model::kElementsDirty;
    }
    if (skeleton.bones.empty() || skeleton.order.empty()) return true;
    // Cleared before the tests below, so suppressed events or a root without kRootMotion leave no
    // motion pending. The block itself keeps its values.
    root_motion_waiting = false;
    const int32_t index = skeleton.order[0];
    SkeletonBone& root = skeleton.bones[index];
    if (suppress_events || !(root.flags & SkeletonBone::kRootMotion)) return true;
    // The motion goes to root_motion_block. What this leaves in root.local does not build up,
    // since the evaluation starts each bone from its rest pose again.
    root_motion_waiting = body_stack.sample_bone(
        root.local, root_motion_block, root.rest, index, root.channel_masks,
        AnimationInstance::kModeNoParent | AnimationInstance::kModeCollectRoot, root, speed_factor);
    return true;
}

bool ModelAnimator::evaluate_skeleton(const CurrentTime& time, bool full, bool main_character) {
    rebuild();
    // Set before the early return, so a model with unchanged stacks has the bit too. Only the
    // out-of-view branch below takes it away again.
    owner.flags |= Model::kSkeletonState;
    if (!(flags & kStackChanged) && !forced_update()) return true;
    int32_t count = skeleton.order.count();
    // Out of view, a full evaluation poses just the leading part of the order and any other poses
    // nothing: with 60 bones and a partial_count of 12, that is 12 or 0. The main character is
    // always posed whole.
    if (!(owner.flags & Model::kInView) && !main_character) {
        count = full ? skeleton.partial_count : 0;
        owner.flags &= ~Model::kSkeletonState;
    }
    bool detail = main_character || (owner.flags & Model::kPvsVisible);
    // With all the weights at zero, the morph step is skipped for every bone.
    bool morphs = detail && std::any_of(std::begin(lip_sync_weights), std::end(lip_sync_weights),
                                        [](float w) { return w != 0; });
    bool trackers = detail && !skeleton.trackers.empty();
    // Copied once for the whole pass, so all bones of one evaluation use the same tuning.
    const TrackerTuning tuning = trackers ? tuning_from_settings() : TrackerTuning();
    // A request from either stack restarts the smoothing of all trackers, and both requests are
    // then dropped so that it happens once. This runs even when no bone is posed in this pass.
    if (body_stack.tracker_reset_requested || face_stack.tracker_reset_requested) {
        reset_tracker_smoothing();
        body_stack.tracker_reset_requested = face_stack.tracker_reset_requested = false;
    }
    // Only the update collects root motion; the evaluation's share goes nowhere.
    Transform40 unused_motion{};
    // The order must list a parent before its children, because each bone is multiplied by the
    // world matrix its parent got earlier in this same loop.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = skeleton.order[i];
        SkeletonBone& bone = skeleton.bones[index];
        uint32_t mode = bone.parent_index < 0 ? AnimationInstance::kModeNoParent : 0;
        if (bone.flags & SkeletonBone::kRootMotion) mode |= AnimationInstance::kModeRootBone;
        // From the rest pose; a bone no instance drives keeps it.
        bone.local = bone.rest;
        // The body goes first and the face stack then receives the pose the body left in
        // bone.local, so swapping the two calls could change the result.
        body_stack.sample_bone(bone.local, unused_motion, bone.rest, index, bone.channel_masks, mode, bone,
                               speed_factor);
        if (detail)
            face_stack.sample_bone(bone.local, unused_motion, bone.rest, index, bone.channel_masks, mode,
                                   bone, speed_factor);
        if (morphs && bone.morph_set >= 0)
            apply_morph_targets(skeleton.morph_sets[bone.morph_set], lip_sync_weights, bone.local);
        // Runs before bone.world is rewritten, since the tracker measures the hand distance from
        // the bone's previous position. It also has to follow the stacks and morphs, as it turns
        // the pose they produced.
        if (trackers && bone.tracker >= 0) apply_tracker(bone, time.game.time, tuning);
        transform40_to_matrix(bone.local, bone.world);
        if (bone.parent_index >= 0) matrix4x3_multiply(skeleton.bones[bone.parent_index].world, bone.world);
    }
    return true;
}

// Gathers what the free function of the same name needs for one bone. The leading :: on that call
// is required, because this member hides the free function.
void ModelAnimator::apply_tracker(SkeletonBone& bone, double time, const TrackerTuning& tuning) {
    BoneTracker& tracker = skeleton.trackers[bone.tracker];
    Matrix4x3 parent_world;
    TrackerFrame frame;
    // The frame only points at the local matrix, which lives until this method returns. A bone
    // without a parent, or whose parent matrix can't be had, leaves the frame's pointer at its
    // default.
    if (bone.parent_index >= 0 && owner.get_bone_world_matrix(parent_world, bone.parent_index, 0))
        frame.parent_world = &parent_world;
    frame.look = &tracking;
    // The reach grows with the model: a scale of 2 and a factor of 3 give 6 units. A negative
    // factor on a positive scale gives a negative limit, which look_point takes as a request for
    // the camera's view point.
    frame.look_limit = owner.scale.y * tracker.distance_factor;
    frame.time = time;
    frame.weight = hand_distance_weight(skeleton, bone.world.position, tuning);
    ::apply_tracker(tracker, bone.local, bone.rest, frame, tuning);
}

void ModelAnimator::update_tracking(const CurrentTime& time, bool main_character) {
    // Here and at the next test the tracking state is left untouched, so an earlier target stays
    // in place.
    if (!main_character && !(owner.flags & Model::kPvsVisible)) return;
    if (skeleton.trackers.empty()) return;
    if (owner.flags & Model::kInView) {
        tracking.update(time);
    } else {
        // Only the target mark is dropped. The look timers keep their values and go on from there
        // once the model is in view again.
        tracking.has_target = 0;
    }
}

bool ModelAnimator::root_motion_pending() const {
    return root_motion_waiting;
}

// Copies the block whether or not motion is pending, so ask root_motion_pending first.
RootMotion ModelAnimator::root_motion() const {
    RootMotion motion;
    motion.displacement = root_motion_block.position;
    motion.rotation = root_motion_block.rotation;
    motion.further = root_motion_block.scale;
    return motion;
}

// Both parts are needed: update lowers the mark by itself but leaves old values in the block.
void ModelAnimator::clear_root_motion() {
    root_motion_waiting = false;
    root_motion_block = Transform40{};
}

// Hands out the animator's own array, so what the caller writes is used by the next evaluation
// with detail. The count is only an output.
float* ModelAnimator::channel_weights(int32_t& count) {
    count = kLipSyncChannels;
    return lip_sync_weights;
}

void ModelAnimator::reset_tracker_smoothing() {
    for (BoneTracker& tracker : skeleton.trackers) tracker.flags &= ~BoneTracker::kSmoothingStarted;
}

void ModelAnimator::copy_animation_times(const ModelAnimation& source) {
    const ModelAnimator* other = dynamic_cast<const ModelAnimator*>(&source);
    if (!other) return;
    body_stack.copy_times(other->body_stack);
    face_stack.copy_times(other->face_stack);
}

// Each stack is pushed in its own statement because a direct && would skip the face stack whenever
// the body stack failed.
bool ModelAnimator::push_animations() {
    const bool body = body_stack.push_all();
    const bool face = face_stack.push_all();
    return body && face;
}

// Pops both stacks before combining the results, for the same reason as in push_animations.
bool ModelAnimator::pop_all() {
    const bool body = body_stack.pop_all();
    const bool face = face_stack.pop_all();
    return body && face;
}

// Only the instances go. The idle sequences stay with the stack, unlike in release.
bool ModelAnimator::empty_stack(bool face) {
    (face ? face_stack : body_stack).clear_instances();
    return true;
}

void ModelAnimator::release() {
    // The stacks are emptied before the skeleton, because their instances' tracks refer to bones
    // by index. The destructor calls this as well, so it has to work on an animator already
    // released.
    for (AnimationStack* stack : {&body_stack, &face_stack}) {
        stack->clear_instances();
        stack->idle.clear();
    }
    skeleton.clear();
}

bool ModelAnimator::is_playing() const {
    return body_stack.is_moving() || face_stack.is_moving();
}

std::unique_ptr<AnimationSequenceText> ModelAnimator::parse_sequence(const char* text) {
    auto parsed = std::make_unique<ParsedAnimationSequence>();
    if (!parsed->sequence.parse(text)) return nullptr;
    return parsed;
}

// Takes only a sequence made by parse_sequence of this class; another kind is refused without a
// log line.
bool ModelAnimator::append_sequence(AnimationSequenceText& sequence, bool face, bool idle) {
    ParsedAnimationSequence* parsed = dynamic_cast<ParsedAnimationSequence*>(&sequence);
    if (!parsed) return false;
    AnimationStack& stack = face ? face_stack : body_stack;
    const int32_t channel = face ? SkeletonBone::kFaceChannel : SkeletonBone::kBodyChannel;
    return stack.append_sequence(parsed->sequence, channel, idle, false, false);
}

float ModelAnimator::animation_period() const {
    return static_cast<float>(body_stack.remaining);
}

float ModelAnimator::animation_position() const {
    return body_stack.get_anim_position();
}

float ModelAnimator::animation_direction() const {
    return body_stack.get_anim_direction();
}

float ModelAnimator::animation_speed() const {
    return body_stack.get_anim_speed();
}

int32_t ModelAnimator::animation_count() const {
    return body_stack.instance_count();
}

// Looks at the body stack only. The name belongs to the instance, so the pointer ends with it.
const char* ModelAnimator::animation_name(int32_t index) const {
    if (index < 0 || index >= body_stack.instance_count()) return nullptr;
    return body_stack.instances[index]->name.c_str();
}

namespace {

// The order is part of the saved record, and load rebuilds the pose from the same ten floats:
// rotation in 0 to 3, position in 4 to 6, scale in 7 to 9.
void pose_floats(const Transform40& pose, float (&out)[10]) {
    const float values[10] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w,
                              pose.position.x, pose.position.y, pose.position.z, pose.scale.x,
                              pose.scale.y,    pose.scale.z};
    std::copy(std::begin(values), std::end(values), out);
}

}  // namespace

int32_t ModelAnimator::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, flags))) return total;
    // The mark takes four bytes, and load reads back just as many, so the two must change
    // together.
    const uint8_t pending[4] = {static_cast<uint8_t>(root_motion_waiting ? 1 : 0), 0, 0, 0};
    if (!add_count(total, stream.write(pending, 4))) return total;
    float pose[10];
    pose_floats(root_motion_block, pose);
    if (!add_count(total, write_floats(stream, pose, 10))) return total;
    // The rebuild mark is left out: a load sets it whatever it reads.
    if (!add_count(total, write_value(stream, skeleton.flags & ~Skeleton::kRebuild))) return total;
    if (!add_count(total, write_value(stream, tracking.flags))) return total;
    if (!add_count(total, tracking.save(stream))) return total;
    if (!add_count(total, body_stack.save(stream))) return total;
    // No test is needed after the last part, since total is returned either way.
    add_count(total, face_stack.save(stream));
    return total;
}

int32_t ModelAnimator::load(DataStream& stream) {
    int32_t total = 0;
    // Marked before the first read, so a load that fails at once still leads to a rebuild.
    mark_rebuild();
    if (!add_count(total, read_value(stream, flags))) return total;
    uint8_t pending[4];
    int32_t got = stream.read(pending, 4);
    // A short read counts as a failure: 2 bytes become -1, while 4 and a negative result pass as
    // they are.
    if (!add_count(total, got != 4 && got >= 0 ? -1 : got)) return total;
    root_motion_waiting = pending[0] != 0;
    float pose[10];
    if (!add_count(total, read_floats(stream, pose, 10))) return total;
    root_motion_block = transform40_from_floats(pose);
    // Overwrites the mark set at the start, and save wrote the flags without it, so it has to be
    // set again below.
    if (!add_count(total, read_value(stream, skeleton.flags))) return total;
    // The loaded bones still need their order, whatever the saved flags say.
    skeleton.flags |= Skeleton::kRebuild;
    if (!add_count(total, read_value(stream, tracking.flags))) return total;
    if (!add_count(total, tracking.load(stream))) return total;
    if (!add_count(total, body_stack.load(stream))) return total;
    add_count(total, face_stack.load(stream));
    return total;
}

void ModelAnimator::mark_rebuild() {
    skeleton.flags |= Skeleton::kRebuild;
}

bool ModelAnimator::rebuild_pending() const {
    return (skeleton.flags & Skeleton::kRebuild) != 0;
}

// Costs one test when nothing is marked, so update and evaluate_skeleton can call it each time.
// The hierarchy is built before the maps, which depend on its bone indices.
void ModelAnimator::rebuild() {
    if (!rebuild_pending()) return;
    skeleton.build_hierarchy();
    skeleton.flags &= ~Skeleton::kRebuild;
    rebuild_mesh_remaps();
}

bool ModelAnimator::build_mesh_remap(const X4Mesh& lod, DynamicArray<int32_t>& remap) const {
    return skeleton.build_mesh_remap(lod.bones, remap);
}

void ModelAnimator::rebuild_mesh_remaps() {
    // The instances' tracks follow the new bone indices.
    body_stack.remap_bones();
    face_stack.remap_bones();
    // Without default data only the stacks are remapped and the meshes keep their bone maps.
    const X4ModelDefault* data = owner.default_data();
    if (!data) return;
    // The two lists may differ in length: 5 elements against 3 in the data gives 3, which keeps
    // both indexings in range.
    int32_t count = std::min(owner.elements.count(), data->elements.count());
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < 3; ++k) {
            ElementLod& lod = owner.elements[i].lods[k];
            if (lod.flags & ElementLod::kPushed)
                skeleton.build_mesh_remap(data->elements[i].lods[k].bones, lod.bone_map);
        }
    }
}
