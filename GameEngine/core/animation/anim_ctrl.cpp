/*
 * Chooses a model's clips from its animation state. The setters record that something changed, and
 * update() later scores the rules of the model's map against the five values and sends the
 * winners' sequences to the body and face stacks. initialize() must come first, since it sets the
 * owner and looks for the map. Setters and update() meet in state_flags, so several changes
 * between two updates lead to one choice. slot_rule remembers the last choice, which keeps an
 * unchanged rule playing instead of starting it again.
 */
#include "core/animation/anim_ctrl.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/animation/animation_rules.h"
#include "core/animation/animation_sequence.h"
#include "core/animation/model_animator.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/model/model.h"
#include "core/model/model_animation.h"
#include "core/scene/scene.h"

namespace {

// The state flags and the five values, stored as one block.
constexpr int32_t kStateBlockSize = 4 + 4 * kAcAttributeCount;

// Rows: the slot being chosen; columns: the other slots. A rule above 0 in a
// marked slot drops the choice (the diagonal does not count).
// clang-format off
constexpr bool kExcludedBy[AnimCtrl::kSlotCount][AnimCtrl::kSlotCount] = {
    {true,  true,  true,  false, false},
    {false, true,  false, false, false},
    {false, false, true,  false, false},
    {false, false, false, false, false},
    {false, false, false, false, false},
};
// clang-format on

// Only the body and the face slots are chosen; the others are kept and saved.
constexpr int32_t kChosenSlots[] = {AnimCtrl::kBodySlot, AnimCtrl::kFaceSlot};

// One candidate list for every control, kept allocated between choices.
std::vector<int32_t>& candidates() {
    static std::vector<int32_t> list;
    return list;
}

AnimCtrlRulesManager* rules_manager() {
    AnimationCore* core = AnimationCore::instance();
    return core ? &core->rules() : nullptr;
}

const char* object_name(const GameObject* object) {
    return object ? text_or_empty(object->get_name()) : "";
}

const char* resource_of(const GameObject* object) {
    // The cast gives null both for a null object and for one that is not a Model, so either case
    // yields an empty name.
    const Model* model = dynamic_cast<const Model*>(object);
    return model ? text_or_empty(model->resource_name()) : "";
}

// An item's clip for the carried object: the object's name in place of the
// '*', or after the whole name when there is none.
void name_after_object(Name128& name, const char* object) {
    std::string text = name.str();
    // With the object "cup", "hold_*_idle" becomes "hold_cup_idle" and "hold_" becomes "hold_cup".
    // Only the first '*' is replaced.
    const size_t star = text.find('*');
    if (star == std::string::npos) {
        text += object;
    } else {
        text = text.substr(0, star) + object + text.substr(star + 1);
    }
    name.assign(text);
}

bool valid_value(int32_t value, int32_t count) {
    return value >= 0 && value < count;
}

}  // namespace

AnimCtrl::AnimCtrl() {
    reset_slots();
}

// kSlotReset differs from every choice update_slot() can make, kNoRule included, so the next
// choice is taken as new even if it is the rule that played before. Being negative, it also
// excludes no other slot.
void AnimCtrl::reset_slots() {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        slot_rule[slot] = kSlotReset;
        slot_blend[slot] = 0;
        slot_length[slot] = 0;
    }
}

// The order matters: the owner is set before the map is looked up, because its name is part of the
// first key, and flags is cleared before the lookup sets kRulesFound in it.
void AnimCtrl::initialize(Model& model) {
    owner = &model;
    rules_name.clear();
    flags = 0;
    state_flags = 0;
    stance = AC_STANCE::stand;
    movement = AC_MOVEMENT::idle;
    direction = AC_DIRECTION::none;
    action = AC_ACTION::none;
    look = AC_LOOK::middle;
    reset_slots();
    load_rules_map(model.resource_name());
    // The control is already off here, so no slots are reset. The call is needed for
    // kStateChanged, which makes the first update after switching on choose its rules.
    enable(false);
}

AnimCtrl& AnimCtrl::enable(bool on) {
    const bool was_on = (flags & kEnabled) != 0;
    if (on) {
        flags |= kEnabled;
    } else {
        flags &= ~kEnabled;
        state_flags |= kStateChanged;
    }
    // Only a real switch resets the slots. set_state() calls enable(true) each time, and a reset
    // there would make a rule that is still playing start again at the next choice.
    if (was_on != on) reset_slots();
    return *this;
}

void AnimCtrl::store_value(int32_t& field, int32_t value) {
    if (field == value) return;
    // A differing value of any attribute also drops the walk/run marks, so set_movement() has to
    // set its mark after this call, not before.
    state_flags = (state_flags | kStateChanged) & ~(kWalkToRun | kRunToWalk);
    field = value;
}

void AnimCtrl::set_state(const AnimCtrl& source) {
    enable(true);
    if (valid_value(source.stance, AC_STANCE::count)) {
        store_value(stance, source.stance);
    } else {
        log_error("invalid animation state AC_STANCE value");
    }
    // Checks and logs by itself, and adds the walk/run mark that a plain store_value() would not
    // set.
    set_movement(source.movement);
    if (valid_value(source.direction, AC_DIRECTION::count)) {
        store_value(direction, source.direction);
    } else {
        log_error("invalid animation state AC_DIRECTION value");
    }
    if (valid_value(source.action, AC_ACTION::count)) {
        store_value(action, source.action);
    } else {
        log_error("invalid animation state AC_ACTION value");
    }
    if (valid_value(source.look, AC_LOOK::count)) {
        store_value(look, source.look);
    } else {
        log_error("invalid animation state AC_LOOK value");
    }
}

bool AnimCtrl::set_movement(int32_t value) {
    if (!valid_value(value, AC_MOVEMENT::count))
        return log_error("invalid animation state AC_MOVEMENT value");
    if (value == movement) return true;
    // Kept before the store overwrites it, since the marks below depend on both the old and the
    // new movement.
    const int32_t previous = movement;
    store_value(movement, value);
    if (previous == AC_MOVEMENT::walk && value == AC_MOVEMENT::run) state_flags |= kWalkToRun;
    if (previous == AC_MOVEMENT::run && value == AC_MOVEMENT::walk) state_flags |= kRunToWalk;
    return true;
}

// An unknown attribute reads as 0, which is also a regular value of each attribute, so the result
// alone does not reveal a wrong index.
int32_t AnimCtrl::value(int32_t attribute) const {
    switch (attribute) {
        case kAcStance:
            return stance;
        case kAcMovement:
            return movement;
        case kAcDirection:
            return direction;
        case kAcAction:
            return action;
        case kAcLook:
            return look;
        default:
            return 0;
    }
}

// Movement written this way bypasses set_movement(): a change from walk to run sets no mark, and
// the next choice keeps the blend period of its rule.
void AnimCtrl::set_value(int32_t attribute, int32_t value) {
    switch (attribute) {
        case kAcStance:
            return store_value(stance, value);
        case kAcMovement:
            return store_value(movement, value);
        case kAcDirection:
            return store_value(direction, value);
        case kAcAction:
            return store_value(action, value);
        case kAcLook:
            return store_value(look, value);
        default:
            return;
    }
}

void AnimCtrl::load_rules_map(const char* map_name) {
    flags &= ~kRulesFound;
    const char* map = text_or_empty(map_name);
    // A map for this object alone overrides the map of its model.
    Name128 own_map;
    own_map.format("%s.%s", map, object_name(owner));
    if (AnimCtrlRulesManager* manager = rules_manager()) {
        // The more specific key goes first. For the map "guard" and an object named "bob" the keys
        // are "guard.bob" and then "guard". When both fail, rules_name keeps its old text, but the
        // cleared kRulesFound stops update() from using it.
        for (const char* key : {own_map.c_str(), map}) {
            AnimCtrlRulesData* data = manager->find_or_create(key, X4ResourceItem::MissingFile::kSilent);
            if (!data || data->entry.has(kResourceUnavailable)) continue;
            flags |= kRulesFound;
            rules_name.assign(key);
            return;
        }
    }
    log_error("Object [%s]: Required animation rules map [%s] for model [%s]", object_name(owner), map,
              resource_of(owner));
}

bool AnimCtrl::update() {
    if ((flags & (kEnabled | kRulesFound)) != (kEnabled | kRulesFound)) return false;
    AnimCtrlRulesManager* manager = rules_manager();
    // The map is looked up by name at each update, so the control holds no pointer into the
    // manager between calls.
    AnimCtrlRulesData* data = manager ? manager->find_or_create(rules_name.c_str()) : nullptr;
    if (!data) return false;
    // The rules are loaded by the first update that needs them. An entry already marked
    // unavailable is not tried again.
    if (!data->entry.has(kResourceHeaderLoaded) &&
        (data->entry.has(kResourceUnavailable) || !data->load_header())) {
        return false;
    }
    const AnimationRulesMap* rules = data->rules();
    if (!rules) return false;

    if (!(state_flags & kStateChanged)) return true;
    // Cleared before the choice, so a failure is not retried at every update but waits for the
    // next state change.
    state_flags &= ~kStateChanged;
    bool result = true;
    for (int32_t slot : kChosenSlots) {
        bool stop = false;
        if (!update_slot(slot, *rules, stop)) result = false;
        // A body slot that asks to stop also keeps the face slot from being chosen. Other failures
        // only make the result false.
        if (stop) return false;
    }
    return result;
}

bool AnimCtrl::update_slot(int32_t slot, const AnimationRulesMap& rules, bool& stop) {
    const DynamicArray<AnimCtrlRule>& table = rules.slots[slot];
    std::vector<int32_t>& list = candidates();
    list.clear();
    // Starting at 0 drops rules with a negative score but lets a score of 0 compete. Scores of 0,
    // 3, -1 and 3 leave the rules 1 and 3 in the list: the first 3 clears rule 0, -1 is skipped
    // and the second 3 joins. One of the two is then drawn at random.
    int32_t best = 0;
    for (int32_t i = 0; i < table.count(); ++i) {
        const int32_t score = table[i].score(*this);
        if (score < best) continue;
        if (score > best) {
            list.clear();
            best = score;
        }
        list.push_back(i);
    }
    int32_t choice = kNoRule;
    if (!list.empty()) choice = list[static_cast<size_t>(random_int15()) % list.size()];
    // For the body the table marks slots 1 and 2; the face row marks none, so a face choice is
    // never dropped here.
    for (int32_t other = 0; other < kSlotCount && choice != kNoRule; ++other) {
        if (other != slot && kExcludedBy[slot][other] && slot_rule[other] > 0) choice = kNoRule;
    }
    // The same rule goes on playing; no rule leaves the stack as it is.
    if (choice == slot_rule[slot]) return true;
    // Recorded before the sequence is applied. If a later step fails, the same choice next time
    // counts as already playing, until another choice or a reset comes between.
    slot_rule[slot] = choice;
    if (choice == kNoRule) return true;

    // Works on a copy, because the item names and the blend period are changed below for this one
    // object while the rule table stays as loaded.
    AnimationSequence sequence;
    if (!sequence.copy_from(table[choice].sequence)) {
        return log_error("Can't copy control animation sequence for object [%s]", object_name(owner));
    }
    // In this stance the clip names depend on what the model carries, so without a linked object
    // there is nothing to complete them with.
    if (slot == kBodySlot && stance == AC_STANCE::stand_item) {
        Scene* scene = owner ? owner->scene : nullptr;
        GameObject* attached = scene ? scene->find_model_linked_to(owner) : nullptr;
        if (!attached) {
            stop = true;
            return log_error("Stand Item require attached child object for model [%s] (%s)",
                             object_name(owner), resource_of(owner));
        }
        // The loop goes on after a missing clip, so that one pass logs every name that could not
        // be found.
        bool named = true;
        for (AnimationSequenceItem& item : sequence.items) {
            name_after_object(item.name, object_name(attached));
            if (item.resolve()) continue;
            log_error("Can't find animation [%s] for object [%s] (%s)", item.name.c_str(),
                      object_name(attached), resource_of(attached));
            named = false;
        }
        if (!named) {
            stop = true;
            return false;
        }
    }
    if (sequence.items.count() > 0) {
        AnimationSequenceItem& first = sequence.items[0];
        // Switching between walk and run blends over a full second.
        if (state_flags & (kWalkToRun | kRunToWalk)) first.blend_period = 1.0;
        slot_blend[slot] = static_cast<float>(first.blend_period);
        double length = first.length;
        // A length given in plays is turned into time: 3 plays of a clip of duration 2 at speed
        // 0.5 take 3 * 2 / 0.5 = 12.
        if (first.flags & AnimationSequenceItem::kLengthInPlays) length *= first.duration / first.speed;
        // With a random start one unit is taken off, so 12 becomes 11. A length below 1.0 stays as
        // it is, which keeps the result from going negative here.
        if ((first.flags & AnimationSequenceItem::kRandomStart) && length >= 1.0) length -= 1.0;
        slot_length[slot] = static_cast<float>(length);
    }
    if (!append_to_stack(sequence, slot))
        return log_error("Fail to append control animation sequence for object [%s]", object_name(owner));
    if (owner && owner->animator) owner->animator->mark_sequence_started();
    return true;
}

bool AnimCtrl::append_to_stack(AnimationSequence& sequence, int32_t channel) {
    ModelAnimator* animator = owner ? dynamic_cast<ModelAnimator*>(owner->animator.get()) : nullptr;
    if (!animator) return false;
    // update_slot() passes its slot number as the channel, so the body and face slots must keep
    // the numbers of the matching skeleton channels.
    AnimationStack* stack = channel == SkeletonBone::kBodyChannel   ? &animator->body_stack
                            : channel == SkeletonBone::kFaceChannel ? &animator->face_stack
                                                                    : nullptr;
    return stack && stack->append_sequence(sequence, channel, false, false, true);
}

int32_t AnimCtrl::save(DataStream& stream) const {
    char block[kStateBlockSize];
    // The block is 24 bytes: the state flags at offset 0, then the values in AcAttribute order,
    // with look last at 4 + 4 * 4 = 20. load() must read the same layout.
    std::memcpy(block, &state_flags, 4);
    for (int32_t attribute = 0; attribute < kAcAttributeCount; ++attribute) {
        const int32_t stored = value(attribute);
        std::memcpy(block + 4 + 4 * attribute, &stored, 4);
    }
    int32_t total = 0;
    if (!add_count(total, stream.write(block, kStateBlockSize))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    for (int32_t rule : slot_rule) {
        if (!add_count(total, write_value(stream, rule))) return total;
    }
    for (float blend : slot_blend) {
        if (!add_count(total, write_value(stream, blend))) return total;
    }
    for (float length : slot_length) {
        if (!add_count(total, write_value(stream, length))) return total;
    }
    add_count(total, write_text16(stream, rules_name.str()));
    return total;
}

int32_t AnimCtrl::load(DataStream& stream) {
    char block[kStateBlockSize];
    const int32_t got = stream.read(block, kStateBlockSize);
    // A short read carries no error of its own, so it is turned into -1. Nothing has been changed
    // up to this point.
    if (got != kStateBlockSize) return got < 0 ? got : -1;
    std::memcpy(&state_flags, block, 4);
    // Must list the fields in the order of AcAttribute, which is the order value() gave them to
    // save().
    int32_t* fields[kAcAttributeCount] = {&stance, &movement, &direction, &action, &look};
    for (int32_t attribute = 0; attribute < kAcAttributeCount; ++attribute)
        std::memcpy(fields[attribute], block + 4 + 4 * attribute, 4);
    int32_t total = got;
    // These flags include kRulesFound, which lets update() go straight to the restored name.
    if (!add_count(total, read_value(stream, flags))) return total;
    for (int32_t& rule : slot_rule) {
        if (!add_count(total, read_value(stream, rule))) return total;
    }
    for (float& blend : slot_blend) {
        if (!add_count(total, read_value(stream, blend))) return total;
    }
    for (float& length : slot_length) {
        if (!add_count(total, read_value(stream, length))) return total;
    }
    // Cleared first, so that a refused name leaves the control with an empty one rather than that
    // of its earlier map.
    rules_name.clear();
    std::string name;
    const int32_t result = read_text16(stream, name, AnimationRulesMap::kMaxNameLength);
    if (result < 0) {
        log_error("Animation control of [%s]: the saved rules map name is cut short or longer than %i",
                  object_name(owner), AnimationRulesMap::kMaxNameLength);
        return result;
    }
    rules_name.assign(name);
    return total + result;
}
