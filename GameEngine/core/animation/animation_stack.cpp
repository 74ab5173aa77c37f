/*
 * Plays a model's animations as an ordered list of instances and blends them into bone transforms.
 * append_sequence turns each sequence item into an instance whose envelope is timed against the
 * one before it, so a whole sequence is queued at once. advance moves the envelopes and drops
 * finished instances from the front, and sample_bone then mixes what is running, weighted by those
 * envelopes. The stack's own envelope is a timer for the end of a sequence: when it runs out, the
 * idle sequence is queued again or, without one, the model is told. init must have set the model
 * before anything can be appended.
 */
#include "core/animation/animation_stack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/animation/animation_clip.h"
#include "core/animation/animation_core.h"
#include "core/animation/head_tracking.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"

namespace {

// Names of stacked instances keep 127 characters.
constexpr int32_t kMaxNameLength = 127;
// An instance's state record: play state, envelope, channel, flags, active
// events, root motion and item weight.
constexpr int32_t kStateSize =
    AnimationPlayState::kSavedSize + BlenderHeader::kSavedSize + 4 + 4 + 8 + RootMotionState::kSavedSize + 4;

// A queued instance is active but not yet started while its elapsed time is below the start.
bool started(const BlenderHeader& envelope) {
    return envelope.elapsed >= envelope.start;
}

// Restarts an envelope: the rest value (kept when negative) and full value 1,
// a fade-in from `start` over `start_blend`, and, when `end` is not negative,
// a fade-out from `end` over `end_blend`. One at 0 or not running afterwards
// runs from 0 at elapsed time 0.
void restart_envelope(BlenderHeader& envelope, float rest, double start, double start_blend, double end,
                      double end_blend) {
    if (rest >= 0) envelope.set_low(rest);
    envelope.set_high(1.0f);
    envelope.set_start(start, start_blend);
    if (end >= 0) envelope.set_end(end, end_blend);
    if (!envelope.enabled()) {
        envelope.active = true;
        envelope.value = 0;
        envelope.elapsed = 0;
    }
}

}  // namespace

AnimationStack::~AnimationStack() {
    idle.clear();
    envelope = BlenderHeader();
    clear_instances();
}

void AnimationStack::init(Model& model) {
    // A plain pointer that the stack does not own; each instance created later refers to the same
    // model.
    owner = &model;
}

void AnimationStack::drop_instance(size_t index) {
    std::unique_ptr<AnimationInstance>& instance = instances[index];
    if (instance) {
        instance->reset();
        // An instance still pushed is popped before it is released.
        if (instance->pushed()) instance->pop();
        instance->release();
    }
    // Erasing moves the later instances down by one, which is why the callers that drop several go
    // from high index to low.
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(index));
}

void AnimationStack::clear_instances() {
    while (!instances.empty()) drop_instance(instances.size() - 1);
}

// An idle sequence is copied so that advance can queue it again when it ends. Other sequences
// clear the idle one and stop the timer, unless keep_idle is set. With a '^' the idle list is
// emptied but the timer still armed, so the end of the sequence finds nothing to repeat and
// reaches the model as notify_sequence_finished.
bool AnimationStack::append_sequence(const AnimationSequence& sequence, int32_t channel, bool make_idle,
                                     bool keep_idle, bool reuse_last) {
    const bool caret = (sequence.flags & AnimationSequence::kCaret) != 0;
    if (!keep_idle) {
        if (make_idle || (sequence.flags & AnimationSequence::kIdle)) {
            idle_channel = channel;
            // copy_from frees its target's items first, so copying the idle sequence onto itself
            // would lose it.
            if (&sequence != &idle) idle.copy_from(sequence);
            make_idle = true;
        } else {
            idle.clear();
            envelope.stop();
            if (caret) {
                idle.clear();
                make_idle = true;
            }
        }
    } else if (!make_idle && caret) {
        idle.clear();
        make_idle = true;
    }

    bool result = true;
    const int32_t count = sequence.items.count();
    for (int32_t i = 0; i < count; ++i) {
        // The next item is passed along because its blend period sets how long this one fades out.
        const AnimationSequenceItem* next = i + 1 < count ? &sequence.items[i + 1] : nullptr;
        // A failed item makes the result false but does not keep the later ones from being queued.
        if (!append_item(sequence.items[i], next, i == 0, channel, make_idle, reuse_last)) result = false;
    }
    return result;
}

bool AnimationStack::append_item(const AnimationSequenceItem& item, const AnimationSequenceItem* next,
                                 bool first, int32_t channel, bool make_idle, bool reuse_last) {
    if (!owner) return false;
    // Without a blend period the envelope rests at full value, so the item does not rise from 0.
    float rest = item.blend_period == 0 ? 1.0f : 0.0f;
    if (first) {
        // A new sequence takes over from the running one: enabled instances start fading out at
        // once over the new item's blend period, and the others are reset.
        if (!instances.empty()) {
            for (std::unique_ptr<AnimationInstance>& instance : instances) {
                if (instance->envelope.enabled())
                    restart_envelope(instance->envelope, 0.0f, 0.0, 0.0, 0.0, item.blend_period);
                else
                    instance->reset();
            }
            remaining = 0;
        } else {
            // With an empty stack there is nothing to blend from, so the first item starts at full
            // value.
            rest = 1.0f;
        }
    }

    bool reusing = false;
    if (reuse_last && !instances.empty()) {
        const AnimationInstance& last = *instances.back();
        // Name and speed must both match for the last instance to be used again; it then keeps
        // playing from its present position.
        if (last.name == item.name && last.play.speed == static_cast<float>(item.speed)) {
            reusing = true;
            if (instances.size() == 1) remaining = 0;
        }
    }

    const double duration = item.duration;
    // Phase is a fraction of the clip. A start of 0.5 seconds in a clip of 2 seconds gives 0.25,
    // and a clip without duration gives 0 instead of a division by zero.
    double phase = item.start;
    if (!(item.flags & AnimationSequenceItem::kStartFraction))
        phase = duration > 0 ? item.start / duration : 0;
    if (item.flags & AnimationSequenceItem::kRandomStart) phase = random_unit();

    double length = item.length;
    // The time of one play at the item's speed: 2 seconds at speed 2 take 1 second, so a length of
    // 3 plays becomes 3 seconds.
    const double play_time = item.speed != 0 ? duration / item.speed : 0;
    if (item.flags & AnimationSequenceItem::kLengthInPlays) length *= play_time;
    if (item.flags & AnimationSequenceItem::kRandomStart) {
        const double left = length - (1 - phase * play_time);
        if (left >= 0) length = left;
    }
    remaining += length;

    // An ordinary item waits for the end of the instance before it, a blended one only for its
    // start, so the two run together. If the last envelope ends at 3 and stands at 1, the delay is
    // 2; a moment already past gives 0. This has to be read before the new slot is added, as
    // back() is then the new one.
    double delay = 0;
    if (!instances.empty() && !reusing) {
        const BlenderHeader& last = instances.back()->envelope;
        const double until = (item.flags & AnimationSequenceItem::kBlended) ? last.start : last.end;
        delay = std::max(until - last.elapsed, 0.0);
    }

    AnimationInstance* instance = nullptr;
    bool created = false;
    if (reusing) {
        instance = instances.back().get();
    } else {
        uint32_t flags = 0;
        if (item.flags & AnimationSequenceItem::kReversed) flags |= AnimationInstance::kReversed;
        if (item.flags & AnimationSequenceItem::kClipLoops) flags |= AnimationInstance::kLoop;
        if (item.flags & AnimationSequenceItem::kNoBlendIn) flags |= AnimationInstance::kApplyRootOffset;
        instances.emplace_back();
        if (!create_instance(instances.back(), item.name.c_str(), static_cast<float>(item.speed),
                             static_cast<float>(phase), flags, channel)) {
            // Creation failed before the slot was filled, so the empty entry can simply be
            // removed.
            instances.pop_back();
            return false;
        }
        // The vector holds pointers, so this address stays valid when the vector grows.
        instance = instances.back().get();
        created = true;
    }

    if (next) {
        // Fading out starts when the next item starts and lasts for that item's blend period,
        // which makes a crossfade. With delay 2, length 3 and a next blend of 0.5, this one fades
        // out from 5 to 5.5.
        restart_envelope(instance->envelope, rest, delay, item.blend_period,
                         delay + length >= 0 ? delay + length : -1, next->blend_period);
    } else {
        // The last item gets no fade-out and holds until something replaces it. Where the end
        // matters, the stack's own envelope is set to run out after delay + length, and advance
        // acts on that.
        restart_envelope(instance->envelope, rest, delay, item.blend_period, -1, 0);
        if (make_idle) restart_envelope(envelope, rest, 0, 0, delay + length, 0);
    }
    instance->item_weight = static_cast<float>(item.weight);

    // For a pushed model the new instance has to match the skeleton now; one that does not is
    // taken out again.
    if (owner->pushed() && created && !instance->initialised() && !instance->init()) {
        log_error("\r\n\r\nCan't use animation [%s] for model [%s] (object [%s]) - bone name's DIFFERENT",
                  item.name.c_str(), owner->resource_name(), owner->get_name());
        drop_instance(instances.size() - 1);
        return false;
    }
    return true;
}

bool AnimationStack::create_instance(std::unique_ptr<AnimationInstance>& slot, const char* name, float speed,
                                     float start_position, uint32_t flags, int32_t channel) {
    // Filling a used slot would destroy its instance without the reset, pop and release that
    // drop_instance performs.
    if (slot) return log_error("Can't initialize animation [%s]: Already used", name);
    AnimationCore* core = AnimationCore::instance();
    X4AnimData* data = core && owner ? core->animations().find_or_create(name) : nullptr;
    if (!data) return log_error("Fail create animation [%s]", name);
    slot = std::make_unique<AnimationInstance>(*owner, *data, name, flags);
    slot->channel = channel;
    slot->reset();
    // start comes first because it sets up the play state from the flags; position and speed are
    // then changed only where they differ from what it left.
    slot->play.start(flags);
    if (slot->play.position != start_position) slot->set_position(start_position);
    if (slot->play.speed != speed) slot->set_speed(speed);
    return true;
}

bool AnimationStack::advance(const CurrentTime& time, bool suppress_events) {
    remaining = std::max(remaining - time.game.delta, 0.0);
    // The timer is handled before the instances, so an idle sequence queued here is advanced in
    // the same call. Testing active before and after the update makes the end count once.
    if (envelope.active) {
        envelope.update(time);
        if (!envelope.active) {
            if (idle.items.count() > 0) {
                // keep_idle leaves the idle sequence untouched while its own items are being
                // queued.
                append_sequence(idle, idle_channel, true, true, false);
            } else if (owner) {
                owner->notify_sequence_finished();
            }
        }
    }
    // Tested only now, because the idle sequence may just have refilled an empty stack.
    if (instances.empty()) return false;
    if (suppress_events && owner) owner->flags |= Model::kElementsDirty;

    const float reset_time = tracker_settings().tracker_reset_time;
    if (reset_time > 0 && instances.size() >= 2) {
        const BlenderHeader& second = instances[1]->envelope;
        // The rate is the inverse of the blend time: a rate of 4 means 0.25 seconds. A reset is
        // requested when the second instance is fading in faster than the configured time.
        const double blend_in = second.fade_in.rate > 0 ? 1.0 / second.fade_in.rate : 0.0;
        if (blend_in > 0 && blend_in < reset_time && second.active && second.value > 0)
            tracker_reset_requested = true;
    }

    bool changed = false;
    // Each instance must be advanced, so the loop does not stop at the first change.
    for (std::unique_ptr<AnimationInstance>& instance : instances)
        if (instance->advance(time, suppress_events)) changed = true;

    // Only finished instances at the front are dropped. One behind an active instance stays until
    // those before it are gone, which keeps the order intact.
    size_t first_active = 0;
    while (first_active < instances.size() && !instances[first_active]->envelope.active) ++first_active;
    if (first_active == instances.size()) {
        clear_instances();
    } else {
        for (size_t i = first_active; i > 0; --i) drop_instance(i - 1);
    }
    return changed;
}

// Works in two passes: the first finds each instance's weight for this bone and their sum, the
// second adds up the weighted differences from the incoming pose. When no instance has weight the
// function leaves local untouched and returns false.
bool AnimationStack::sample_bone(Transform40& local, Transform40& root_motion, const Transform40& rest,
                                 int32_t bone_index, const float (&masks)[SkeletonBone::kChannels],
                                 uint32_t mode, const SkeletonBone& bone, float speed_factor) {
    const Transform40 incoming = local;
    if (instances.empty()) return false;

    float sum = 0;
    for (std::unique_ptr<AnimationInstance>& instance : instances) {
        const BlenderHeader& fade = instance->envelope;
        if (!fade.active && !started(fade)) continue;
        const int32_t channel = instance->channel;
        // A channel outside the bone's range counts as fully masked, so the instance adds nothing
        // here.
        const float mask = channel >= 0 && channel < SkeletonBone::kChannels ? masks[channel] : 0.0f;
        // Kept in the instance because the second pass and get_anim_position read it; it holds the
        // value for the bone sampled last.
        instance->effective_weight = fade.active ? instance->item_weight * fade.value * mask : 0.0f;
        sum += instance->effective_weight;
    }
    if (sum == 0) return false;

    float total[10] = {};
    bool contributed = false;
    for (std::unique_ptr<AnimationInstance>& instance : instances) {
        if (!instance->envelope.active || !started(instance->envelope)) continue;
        float rate = 1;
        if (const AnimationClip* clip = instance->loaded_clip()) {
            // A clip made for speed 2 and sampled with a speed factor of 3 gets rate 1.5. Clips
            // without a usable reference speed keep 1.
            if (clip->has_reference_speed() && speed_factor != 0 && clip->reference_speed != 0)
                rate = speed_factor / clip->reference_speed;
        }
        Transform40 sample;
        // The sum was checked against 0 above, so the division is defined.
        if (!instance->sample_bone(sample, bone_index, 1.0f / sum, mode, bone, rate)) continue;
        if (mode & AnimationInstance::kModeCollectRoot) {
            float* into = transform40_components(root_motion);
            float* from = transform40_components(instance->root.delta);
            for (int32_t i = 0; i < 10; ++i) {
                into[i] += from[i];
                // Emptied after being added, so the same root motion is not collected a second
                // time.
                from[i] = 0;
            }
        }
        float* values = transform40_components(sample);
        if (mode & AnimationInstance::kModeNoParent) {
            // The transform is read as ten floats in a row, starting at the rotation, so its
            // members must stay packed in that order.
            const float* base = &rest.rotation.x;
            for (int32_t i = 0; i < 10; ++i) values[i] += base[i];
        }
        const float* in = &incoming.rotation.x;
        float delta[10];
        // Blending differences makes a low weight stay near the incoming pose: from 0 towards 1
        // with weight 0.5 gives 0.5.
        for (int32_t i = 0; i < 10; ++i) delta[i] = values[i] - in[i];
        float dot = in[0] * values[0] + in[1] * values[1] + in[2] * values[2] + in[3] * values[3];
        // Rounding can push the product slightly past 1, where acos would return NaN.
        dot = std::min(1.0f, std::max(-1.0f, dot));
        // A quaternion and its negative are the same rotation. A dot product of -0.6 gives an
        // angle of about 4.43, above pi, so the negated sample is used and the blend takes the
        // shorter way round.
        if (2.0f * std::acos(dot) > 3.1415927f) {
            for (int32_t i = 0; i < 4; ++i) delta[i] = -(values[i] + in[i]);
        }
        for (int32_t i = 0; i < 10; ++i) total[i] += delta[i] * instance->effective_weight;
        contributed = true;
    }

    if (contributed) {
        float* out = transform40_components(local);
        const float* in = &incoming.rotation.x;
        // Only the rotation and the three values after it are blended. The scale is set to 1
        // below, whatever the samples held.
        for (int32_t i = 0; i < 7; ++i) out[i] = in[i] + total[i];
    }
    local.scale = Vector3{1, 1, 1};
    // A weighted sum of quaternions loses its unit length, so it has to be restored.
    quaternion_normalize(local.rotation);
    return contributed;
}

// Reading clears the mark on each instance but leaves the model's kElementsDirty flag, so while
// that is set the answer stays true.
bool AnimationStack::take_changed() {
    bool changed = owner && (owner->flags & Model::kElementsDirty) != 0;
    for (std::unique_ptr<AnimationInstance>& instance : instances) {
        if (instance->flags & AnimationInstance::kChanged) changed = true;
        instance->flags &= ~AnimationInstance::kChanged;
    }
    return changed;
}

// An instance standing exactly at position 0 does not count as moving, even while its envelope
// runs.
bool AnimationStack::is_moving() const {
    for (const std::unique_ptr<AnimationInstance>& instance : instances) {
        if (instance->initialised() && instance->envelope.enabled() && instance->play.position != 0)
            return true;
    }
    return false;
}

// Goes on after a failure so that the others are still pushed; those already pushed are passed
// over, which makes a repeated call harmless.
bool AnimationStack::push_all() {
    bool result = true;
    for (std::unique_ptr<AnimationInstance>& instance : instances)
        if (!instance->pushed() && !instance->push()) result = false;
    return result;
}

bool AnimationStack::pop_all() {
    bool result = true;
    for (std::unique_ptr<AnimationInstance>& instance : instances)
        if (instance->pushed() && !instance->pop()) result = false;
    return result;
}

void AnimationStack::remap_bones() {
    for (std::unique_ptr<AnimationInstance>& instance : instances)
        if (instance->initialised()) instance->remap_bones();
}

namespace {

// Appending happens at the back, so the first match is the one queued earliest.
const AnimationInstance* first_body_instance(
    const std::vector<std::unique_ptr<AnimationInstance>>& instances) {
    for (const std::unique_ptr<AnimationInstance>& instance : instances)
        if (instance->initialised() && instance->channel == SkeletonBone::kBodyChannel) return instance.get();
    return nullptr;
}

}  // namespace

float AnimationStack::get_anim_speed() const {
    const AnimationInstance* instance = first_body_instance(instances);
    return instance ? instance->play.speed : 0.0f;
}

float AnimationStack::get_anim_direction() const {
    const AnimationInstance* instance = first_body_instance(instances);
    return instance ? instance->play.direction : 0.0f;
}

// Mixes positions by the weights left from the last sample_bone call: 0.25 * 0.8 + 0.75 * 0.4 =
// 0.5. The sum is not divided by the total weight.
float AnimationStack::get_anim_position() const {
    double sum = 0;
    for (const std::unique_ptr<AnimationInstance>& instance : instances) {
        if (instance->initialised() && instance->channel == SkeletonBone::kBodyChannel)
            sum += instance->effective_weight * instance->play.position;
    }
    return static_cast<float>(sum);
}

void AnimationStack::copy_times(const AnimationStack& source) {
    // Times are copied pairwise by index, which has a meaning only when both stacks have the same
    // number of instances.
    if (instances.empty() || instances.size() != source.instances.size()) return;
    for (size_t i = 0; i < instances.size(); ++i) {
        // Addresses are compared, so both instances must share the same clip object; other pairs
        // are left alone.
        if (&instances[i]->clip == &source.instances[i]->clip)
            instances[i]->copy_times_from(*source.instances[i]);
    }
}

int32_t AnimationStack::save(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, remaining))) return total;
    if (!add_count(total, envelope.save(stream))) return total;
    if (!add_count(total, write_value(stream, idle_channel))) return total;
    if (!add_count(total, idle.save(stream))) return total;
    if (!add_count(total, write_value(stream, static_cast<int32_t>(instances.size())))) return total;
    for (const std::unique_ptr<AnimationInstance>& instance : instances) {
        // The name is stored as a 16-bit length and its characters without a terminator. With
        // length 0 no state record follows, and load skips such entries the same way.
        const uint16_t length = static_cast<uint16_t>(std::strlen(instance->name.c_str()));
        if (!add_count(total, write_value(stream, length))) return total;
        if (!add_count(total, stream.write(instance->name.c_str(), length))) return total;
        if (length > 0 && !add_count(total, instance->save_state(stream))) return total;
    }
    return total;
}

int32_t AnimationStack::load(DataStream& stream) {
    // Cleared before the first read, so a failed load does not leave old animations mixed with new
    // values.
    clear_instances();
    idle.clear();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, remaining))) return total;
    if (!add_count(total, envelope.load(stream))) return total;
    if (!add_count(total, read_value(stream, idle_channel))) return total;
    if (!add_count(total, idle.load(stream))) return total;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    // Each entry takes at least its length word.
    const int32_t left = stream.remaining();
    // Two bytes are the least an entry can take, so 100 bytes left allow at most 50. The comma
    // after the log call makes the return value -1.
    if (count < 0 || count > left / 2)
        return log_error("Animation stack: %i stored animations don't fit in the %i bytes left", count, left),
               -1;

    for (int32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        if (!add_count(total, read_value(stream, length))) return total;
        if (length > kMaxNameLength || length > stream.remaining())
            return log_error("Animation stack: stored animation name of %i bytes is too long", length), -1;
        // Zero filling gives the name its terminator, as at most 127 of the 128 characters are
        // read.
        char text[kMaxNameLength + 1] = {};
        if (length > 0) {
            const int32_t got = stream.read(text, length);
            if (!add_count(total, got == length ? got : -1)) return total;
        }
        if (length == 0) continue;
        if (text[0] == '\0') {
            // A record without a name is read past: it makes no instance.
            char skipped[kStateSize];
            const int32_t got = stream.read(skipped, kStateSize);
            if (!add_count(total, got == kStateSize ? got : -1)) return total;
            continue;
        }
        std::unique_ptr<AnimationInstance> slot;
        // Speed, position, flags and channel are only starting values; load_state then reads the
        // instance's saved state record.
        if (!create_instance(slot, text, 1.0f, 0.0f, 0, SkeletonBone::kBodyChannel)) return -1;
        instances.push_back(std::move(slot));
        if (!add_count(total, instances.back()->load_state(stream))) return total;
    }
    return total;
}
