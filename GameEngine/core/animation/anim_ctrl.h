#pragma once

#include <cstdint>
#include <iterator>

#include "core/foundation/fixed_text.h"

class AnimationRulesMap;
class AnimationSequence;
class DataStream;
class Model;

// The animation state's vocabulary. Each attribute's values are numbered as
// listed; their texts are the tables below, in the same order.
struct AC_STANCE {
    enum : int32_t { crouch, stand, stand_item, fps, count };
};
struct AC_MOVEMENT {
    enum : int32_t { idle, rotate, walk, run, jump, fall, land, count };
};
struct AC_DIRECTION {
    enum : int32_t {
        none,
        fw,
        bk,
        left,
        right,
        fw_left,
        fw_right,
        bk_left,
        bk_right,
        lturn_walk,
        lturn_run,
        lturn_stay,
        rturn_walk,
        rturn_run,
        rturn_stay,
        count
    };
};
struct AC_ACTION {
    enum : int32_t {
        none,
        open,
        knock,
        glass,
        pick,
        greeting,
        sign,
        look,
        speak,
        listen,
        take_floor,
        take_table,
        take_wall,
        take_up,
        take_front,
        open_door,
        put_floor,
        put_table,
        put_wall,
        put_up,
        count
    };
};
struct AC_LOOK {
    enum : int32_t { high, middle, low, count };
};

inline constexpr const char* kAcStanceNames[] = {"crouch", "stand", "stand_item", "fps"};
inline constexpr const char* kAcMovementNames[] = {"idle", "rotate", "walk", "run", "jump", "fall", "land"};
inline constexpr const char* kAcDirectionNames[] = {
    "none",     "fw",         "bk",        "left",       "right",      "fw+left",   "fw+right",   "bk+left",
    "bk+right", "lturn-walk", "lturn-run", "lturn-stay", "rturn-walk", "rturn-run", "rturn-stay",
};
inline constexpr const char* kAcActionNames[] = {
    "none",       "open",      "knock",     "glass",      "pick",       "greeting",  "sign",
    "look",       "speak",     "listen",    "take_floor", "take_table", "take_wall", "take_up",
    "take_front", "open_door", "put_floor", "put_table",  "put_wall",   "put_up",
};
inline constexpr const char* kAcLookNames[] = {"high", "middle", "low"};
static_assert(std::size(kAcStanceNames) == AC_STANCE::count &&
                  std::size(kAcMovementNames) == AC_MOVEMENT::count &&
                  std::size(kAcDirectionNames) == AC_DIRECTION::count &&
                  std::size(kAcActionNames) == AC_ACTION::count && std::size(kAcLookNames) == AC_LOOK::count,
              "one text per state value");

// The five attributes in their fixed order: the state fields, the rule masks
// and the saved state all follow it.
enum AcAttribute : int32_t { kAcStance, kAcMovement, kAcDirection, kAcAction, kAcLook, kAcAttributeCount };
inline constexpr const char* CONTROLLER_ATTRIBUTES[kAcAttributeCount] = {"stance", "movement", "direction",
                                                                         "action", "look"};

// A character's animation control: turns its animation state into the
// sequences of the best-matching rules of its rules map, appended to the
// model's body and face stacks.
class AnimCtrl {
public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kBodySlot = 0;
    static constexpr int32_t kFaceSlot = 3;
    // slot_rule: reset, or no rule applied.
    static constexpr int32_t kSlotReset = -2;
    static constexpr int32_t kNoRule = -1;

    // flags
    static constexpr uint32_t kEnabled = 0x1;
    static constexpr uint32_t kRulesFound = 0x2;
    // state_flags
    static constexpr uint32_t kStateChanged = 0x1;
    static constexpr uint32_t kWalkToRun = 0x2;
    static constexpr uint32_t kRunToWalk = 0x4;

    AnimCtrl();
    virtual ~AnimCtrl() = default;

    // Belongs to the model from now on: a fresh disabled state (stand, idle,
    // none, none, middle) and the rules map named after the model's resource.
    void initialize(Model& model);
    // Switching on or off resets the slots; switching off marks the state
    // changed, so that the next update after switching on chooses afresh.
    virtual AnimCtrl& enable(bool on);
    // Enables this control and takes the other's five values; a value outside
    // its attribute is logged and that field kept.
    void set_state(const AnimCtrl& source);
    // False (logged) for a value outside AC_MOVEMENT. A change between walk and
    // run is remembered for the next choice's blend.
    bool set_movement(int32_t value);
    // The value of an attribute (kAcStance .. kAcLook).
    int32_t value(int32_t attribute) const;
    // Writes an attribute unchecked, as the character code may: a different
    // value marks the state changed.
    void set_value(int32_t attribute, int32_t value);

    // Finds the rules map "<map>.<object name>", else "<map>"; logged when
    // neither exists.
    void load_rules_map(const char* map_name);
    // After a state change, appends the sequences of the rules chosen for the
    // body and face slots. False when disabled, without rules, or when a
    // choice could not be applied. Not reentrant: the candidates of every
    // control share one list.
    virtual bool update();

    // Bytes, or the first negative result. A load restores the rules map's
    // name without looking the map up again; a name longer than 127 or past
    // the end of the stream is refused (logged, -1).
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    Model* owner = nullptr;
    Name128 rules_name;
    uint32_t flags = 0;
    uint32_t state_flags = 0;
    int32_t stance = AC_STANCE::stand;
    int32_t movement = AC_MOVEMENT::idle;
    int32_t direction = AC_DIRECTION::none;
    int32_t action = AC_ACTION::none;
    int32_t look = AC_LOOK::middle;
    // Per slot: the rule chosen last, its first item's blend period and play time.
    int32_t slot_rule[kSlotCount];
    float slot_blend[kSlotCount];
    float slot_length[kSlotCount];

protected:
    // Hands a chosen sequence to the owner's body (channel 0) or face
    // (channel 3) stack as a normal sequence that reuses a playing instance of
    // the same clip and speed. False, without a message, for a model without
    // an animator or another channel.
    virtual bool append_to_stack(AnimationSequence& sequence, int32_t channel);

private:
    void reset_slots();
    // Stores a state value; a different one marks the state changed.
    void store_value(int32_t& field, int32_t value);
    // Chooses and applies the rule of one slot; false when it could not be applied.
    bool update_slot(int32_t slot, const AnimationRulesMap& rules, bool& stop);
};
