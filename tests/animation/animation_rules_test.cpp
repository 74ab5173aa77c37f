/*
 * Checks how animation rules turn a character's state into clips to play: reading and writing a
 * rules map, scoring a rule against a state, and the control that picks rules, appends their
 * sequences, saves itself and reports failures. Tests describe a map with the Adb helpers, add it
 * as content and call start(), which builds the content before the control looks for its map. Most
 * then enable the control, set a state and call update(). The fixture's control records its
 * appends in a list, so the choices can be checked without real stacks.
 */
#include "core/animation/animation_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation_package/adb_writer.h"
#include "core/animation/anim_ctrl.h"
#include "core/animation/animation_core.h"
#include "core/animation/model_animator.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "support/animation_writer.h"
#include "support/byte_writer.h"
#include "support/log_capture.h"
#include "support/resource_content.h"

namespace {

using Texts = std::vector<std::string>;

// Leaves the stream at its start, so that the reader under test begins with the first byte.
void fill(MemoryStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.set_position(0);
}

AdbItem item(const char* name, double duration = 1.0) {
    AdbItem made;
    made.name = name;
    made.duration = duration;
    return made;
}

// A rule accepting the masks given (stance, movement, direction, action, look) that plays one item.
AdbRule rule(std::initializer_list<uint32_t> masks, const AdbItem& played) {
    AdbRule made;
    int32_t i = 0;
    // Nothing here fills in a mask that is left out, so callers pass all five; a mask of zero
    // would match no state at all.
    for (uint32_t mask : masks) made.masks[i++] = mask;
    made.items.push_back(played);
    return made;
}

// Scores 5 in any state, one point for each mask, so a matching rule with even one exact mask
// beats it.
AdbRule any_state(const AdbItem& played) {
    return rule({kAdbAny, kAdbAny, kAdbAny, kAdbAny, kAdbAny}, played);
}

// ---- the stream ----

TEST(AnimationRulesMap, ReadsTheStoredMapAndWritesTheSameBytes) {
    AdbMap map;
    map.name = "hero";
    // The fields get values that differ from one another, so that two of them swapped or one
    // skipped would show. The doubles can be compared exactly, as the stream keeps them in full.
    AdbItem walk = item("walk", 1.04);
    walk.flags = 0x22;
    walk.blend_period = 0.25;
    walk.start = 0.5;
    walk.length = 3;
    walk.speed = 1.5;
    walk.weight = 0.4;
    map.slots[0].push_back(rule({adb_mask({1}), adb_mask({2, 3}), kAdbAny, 1, 2}, walk));
    map.slots[0].push_back(any_state(item("idle")));
    map.slots[0][1].sequence_flags = 1;
    map.slots[0][1].items.push_back(item("idle2"));
    map.slots[1].push_back(any_state(item("wave")));
    map.slots[3].push_back(any_state(item("blink")));
    const std::string bytes = adb_bytes(map);
    MemoryStream stream;
    fill(stream, bytes);

    std::unique_ptr<AnimationRulesMap> read;
    // The name passed in differs from the stored one on purpose: the map has to take its name from
    // the stream. The return value is the number of bytes read.
    EXPECT_EQ(AnimationRulesMap::read("hero_rules", stream, read), static_cast<int32_t>(bytes.size()));

    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name.str(), "hero");
    const int32_t counts[5] = {2, 1, 0, 1, 0};
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(read->slots[slot].count(), counts[slot]) << slot;
    const AnimCtrlRule& first = read->slots[0][0];
    EXPECT_EQ(first.masks[1], adb_mask({2, 3}));
    EXPECT_EQ(first.masks[4], 2u);
    const AnimationSequenceItem& stored = first.sequence.items[0];
    EXPECT_EQ(stored.name.str(), "walk");
    EXPECT_EQ(stored.flags, 0x22u);
    EXPECT_EQ(stored.duration, 1.04);
    EXPECT_EQ(stored.blend_period, 0.25);
    EXPECT_EQ(stored.start, 0.5);
    EXPECT_EQ(stored.length, 3.0);
    EXPECT_EQ(stored.speed, 1.5);
    EXPECT_EQ(stored.weight, 0.4);
    EXPECT_EQ(read->slots[0][1].sequence.flags, 1u);
    EXPECT_EQ(read->slots[0][1].sequence.items.count(), 2);

    MemoryStream written;
    // Writing the map back byte for byte also covers the rules and fields not looked at above.
    EXPECT_EQ(read->write(written), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(stream_text(written), bytes);
}

TEST(AnimationRulesMap, DamagedStreamsAreRefusedBeforeTheirCountsAreUsed) {
    AdbMap one_rule;
    one_rule.name = "hero";
    one_rule.slots[0].push_back(any_state(item("walk")));
    const std::string whole = adb_bytes(one_rule);
    // Where slot 0's first item count lies: the name's length byte, the four letters, the rule
    // count, five masks of four bytes and the sequence flags, 33 bytes in. Setting the byte there
    // to 2 claims a second item for which too few bytes follow.
    const size_t item_count_at = 1 + 4 + 4 + 5 * 4 + 4;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Well formed apart from its length: 128 letters really follow, and then five empty tables, so
    // only the limit of 127 can refuse it.
    std::string long_name = ByteWriter().u8(128).bytes(std::string(128, 'n')).str();
    for (int32_t i = 0; i < 5; ++i) long_name += std::string(4, '\0');
    std::string many_items = whole;
    many_items[item_count_at] = 2;
    std::string negative_rules = whole;
    // Slot 0's rule count starts at byte 5, after the length and the four letters; four 0xFF bytes
    // read as -1.
    negative_rules.replace(1 + 4, 4, std::string(4, '\xFF'));
    // The last four tables are empty and take 4 bytes each. Cutting 20 bytes removes those 16 and
    // the last 4 of the item, while cutting 4 removes only the last table's count.
    const Case cases[] = {
        {"a name longer than 127", long_name},
        {"a name past the end", ByteWriter().u8(20).bytes("hero").str()},
        {"a negative rule count", negative_rules},
        {"more rules than bytes", ByteWriter().u8(0).u32(1000).bytes(std::string(100, '\0')).str()},
        {"more items than bytes", many_items},
        {"an item cut short", whole.substr(0, whole.size() - 20)},
        {"the last table missing", whole.substr(0, whole.size() - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        MemoryStream stream;
        fill(stream, c.bytes);
        // Holds a map beforehand, so the null expected below shows that a failed read drops the
        // old map and does not leave it in place.
        std::unique_ptr<AnimationRulesMap> read = std::make_unique<AnimationRulesMap>("old");

        EXPECT_LT(AnimationRulesMap::read("hero", stream, read), 0);

        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(log.texts_with(kSeveritySystemError), Texts{"Failed read animation rules [hero] data"});
    }
}

// A mask with only the state's bit gives 10 points and one that accepts it among others gives 1:
// 50 for all exact, 5 for all open, 10 + 4 = 14 for one exact. Two accepted values count no more
// than all of them. A single mask without the state's bit makes the score -1, however well the
// others fit.
TEST(AnimCtrlRule, AnExactMaskOutscoresAWideOne) {
    struct Case {
        uint32_t masks[5];
        int32_t score;
    };
    // The state: stand, walk, fw, none, middle.
    const Case cases[] = {
        {{1u << 1, 1u << 2, 1u << 1, 1u << 0, 1u << 1}, 50},
        {{kAdbAny, kAdbAny, kAdbAny, kAdbAny, kAdbAny}, 5},
        {{1u << 1, kAdbAny, kAdbAny, kAdbAny, kAdbAny}, 14},
        {{adb_mask({0, 1}), 1u << 2, kAdbAny, kAdbAny, kAdbAny}, 14},
        {{kAdbAny, adb_mask({0, 3}), kAdbAny, kAdbAny, kAdbAny}, -1},
        {{1u << 1, 1u << 2, 1u << 1, 1u << 0, 0}, -1},
    };
    AnimCtrl state;
    state.set_movement(AC_MOVEMENT::walk);
    state.direction = AC_DIRECTION::fw;
    for (const Case& c : cases) {
        AnimCtrlRule rule;
        for (int32_t i = 0; i < 5; ++i) rule.masks[i] = c.masks[i];
        EXPECT_EQ(rule.score(state), c.score) << c.masks[0] << " " << c.masks[1] << " " << c.masks[4];
    }
}

// ---- the control ----

// A model placed in a scene under its own name, of a resource of another name.
class StandInModel : public Model {
public:
    // The model enters itself into the scene's list and the destructor takes it out again, so the
    // scene has to outlive it. That is why the fixture declares its scene before hero.
    StandInModel(const char* name, const char* resource, Scene& owner) : Model(name), resource_(resource) {
        scene = &owner;
        owner.models.append(ObjectHandle(static_cast<const GameObject*>(this)));
    }
    ~StandInModel() override {
        const ObjectHandle own(static_cast<const GameObject*>(this));
        for (int32_t i = 0; i < scene->models.count(); ++i) {
            if (scene->models[i].value == own.value) scene->models.remove_ordered(i);
        }
    }
    // Answers with the text given to the constructor, so maps can be looked up by resource name
    // without a loaded resource.
    const char* resource_name() const override { return resource_.c_str(); }

private:
    std::string resource_;
};

// A control whose appends land in a list, as the stacks would take them.
class RecordingControl : public AnimCtrl {
public:
    struct Append {
        int32_t channel;
        uint32_t flags;
        std::vector<std::string> names;
        std::vector<double> blends;
    };

    // Names and blend periods are copied as they stand at the call, so the tests see what the
    // control changed before appending, such as a filled-in name or a replaced blend. Returning
    // true tells the control that the append worked.
    bool append_to_stack(AnimationSequence& sequence, int32_t channel) override {
        Append made{channel, sequence.flags, {}, {}};
        for (const AnimationSequenceItem& item : sequence.items) {
            made.names.push_back(item.name.str());
            made.blends.push_back(item.blend_period);
        }
        appends.push_back(made);
        return true;
    }

    std::vector<Append> appends;
};

class AnimCtrlTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // A fixed seed makes the random choices, such as the one between rules of equal score,
        // come out the same on each run.
        random_int15_seed(1);
    }

    void add_rules(const AdbMap& map) { add(".adb", map.name, adb_bytes(map)); }
    void add_clip(const std::string& name, int32_t frames) { add(".ani4", name, Ani4Writer(frames).bytes()); }
    // Builds the content and gives the hero its control.
    void start() {
        // The content has to be built first, because initialize() already looks for the map and
        // notes whether it was found.
        ASSERT_TRUE(build());
        control.initialize(hero);
    }
    std::vector<int32_t> slot_rules() const {
        return std::vector<int32_t>(control.slot_rule, control.slot_rule + AnimCtrl::kSlotCount);
    }

    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository_{&repository};
    AnimationCore core;
    ScopedInstance<AnimationCore> installed_core_{&core};
    Scene scene;
    StandInModel hero{"hero_1", "hero", scene};
    RecordingControl control;
};

TEST_F(AnimCtrlTest, TheObjectsOwnMapIsPreferredToItsModels) {
    // The lookup tries resource and object name together, then the resource alone: hero_1 finds
    // hero.hero_1, hero_2 falls back to hero, and the guard, which has neither, logs an error and
    // goes without the found flag.
    for (const char* name : {"hero.hero_1", "hero"}) {
        AdbMap map;
        map.name = name;
        add_rules(map);
    }
    ASSERT_TRUE(build());
    StandInModel other("hero_2", "hero", scene);
    StandInModel guard("guard_1", "guard", scene);
    struct Case {
        Model* model;
        uint32_t flags;
        const char* rules_name;
        Texts errors;
    };
    const Case cases[] = {
        {&hero, AnimCtrl::kRulesFound, "hero.hero_1", {}},
        {&other, AnimCtrl::kRulesFound, "hero", {}},
        {&guard, 0, "", {"Object [guard_1]: Required animation rules map [guard] for model [guard]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->get_name());
        LogCapture capture;
        RecordingControl made;

        made.initialize(*c.model);

        EXPECT_EQ(made.flags, c.flags);
        EXPECT_EQ(made.rules_name.str(), c.rules_name);
        EXPECT_EQ(capture.texts(), c.errors);
        // A new control stands idle, disabled, with its state still to choose.
        EXPECT_EQ(made.owner, c.model);
        EXPECT_EQ(made.state_flags, AnimCtrl::kStateChanged);
        const int32_t state[] = {1, 0, 0, 0, 1};
        for (int32_t i = 0; i < kAcAttributeCount; ++i) EXPECT_EQ(made.value(i), state[i]);
        EXPECT_FALSE(made.update());
    }
}

TEST_F(AnimCtrlTest, AnUpdateAppendsTheBestRuleOfTheBodyAndFaceSlots) {
    AdbMap map;
    map.name = "hero";
    AdbItem slow = item("walk_slow", 1.2);
    slow.blend_period = 0.4;
    slow.length = 2;
    slow.speed = 2;
    map.slots[0].push_back(any_state(item("walk_any")));
    // Scores 14 while walking against 5 for walk_any, so slot 0 ends up with index 1 although the
    // open rule comes first.
    map.slots[0].push_back(rule({kAdbAny, adb_mask({2}), kAdbAny, kAdbAny, kAdbAny}, slow));
    // Fits any state as well, yet an update chooses only for slots 0 and 3; the -2 expected for
    // slots 1, 2 and 4 shows that they were left alone.
    map.slots[1].push_back(any_state(item("never_chosen")));
    AdbItem blink = item("blink", 2.0);
    blink.flags = 0x10;
    blink.length = 3;
    blink.blend_period = 0.2;
    map.slots[3].push_back(any_state(blink));
    add_rules(map);
    start();
    control.enable(true);
    ASSERT_TRUE(control.set_movement(AC_MOVEMENT::walk));
    // Gives the update an animator to mark as active. The clips still go to the recorded list and
    // not to its stacks.
    hero.animator = std::make_unique<ModelAnimator>(hero);

    EXPECT_TRUE(control.update());

    ASSERT_EQ(control.appends.size(), 2u);
    EXPECT_EQ(control.appends[0].channel, 0);
    EXPECT_EQ(control.appends[0].names, Texts{"walk_slow"});
    EXPECT_EQ(control.appends[1].channel, 3);
    EXPECT_EQ(control.appends[1].names, Texts{"blink"});
    EXPECT_EQ(slot_rules(), (std::vector<int32_t>{1, -2, -2, 0, -2}));
    // Two plays of 1.2 s at double speed; three seconds less the random start's one.
    EXPECT_FLOAT_EQ(control.slot_length[0], 1.2f);
    EXPECT_FLOAT_EQ(control.slot_blend[0], 0.4f);
    EXPECT_FLOAT_EQ(control.slot_length[3], 2.0f);
    EXPECT_FLOAT_EQ(control.slot_blend[3], 0.2f);
    EXPECT_TRUE(static_cast<ModelAnimator&>(*hero.animator).flags & ModelAnimator::kAnimationActive);

    // Nothing changed: nothing more is chosen.
    EXPECT_TRUE(control.update());
    EXPECT_EQ(control.appends.size(), 2u);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(AnimCtrlTest, RulesOfEqualScoreAreChosenAlike) {
    AdbMap map;
    map.name = "hero";
    // Both rules accept idle, value 0, through a mask of two values, so each scores 5 in that
    // state and neither has an advantage.
    map.slots[0].push_back(rule({kAdbAny, adb_mask({0, 1}), kAdbAny, kAdbAny, kAdbAny}, item("idle_a")));
    map.slots[0].push_back(rule({kAdbAny, adb_mask({0, 2}), kAdbAny, kAdbAny, kAdbAny}, item("idle_b")));
    add_rules(map);
    start();
    control.enable(true);

    int32_t first = 0;
    const int32_t rounds = 400;
    for (int32_t i = 0; i < rounds; ++i) {
        // Jump fits neither rule and leaves the slot without one, so the return to idle makes a
        // fresh choice and adds exactly one append per round.
        control.set_movement(AC_MOVEMENT::jump);
        control.update();
        control.set_movement(AC_MOVEMENT::idle);
        control.update();
        ASSERT_EQ(control.appends.size(), static_cast<size_t>(i + 1));
        if (control.appends.back().names[0] == "idle_a") ++first;
    }
    // An even choice gives about 200 of 400 with a standard deviation of 10, so the limits of 160
    // and 240 lie four deviations away.
    EXPECT_GT(first, rounds * 4 / 10);
    EXPECT_LT(first, rounds * 6 / 10);
}

TEST_F(AnimCtrlTest, WithoutAMatchingRuleTheStackKeepsPlayingUntilTheStateMatchesAgain) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(rule({kAdbAny, adb_mask({0}), kAdbAny, kAdbAny, kAdbAny}, item("idle")));
    add_rules(map);
    start();
    control.enable(true);
    EXPECT_TRUE(control.update());
    ASSERT_EQ(control.appends.size(), 1u);

    control.set_movement(AC_MOVEMENT::run);
    EXPECT_TRUE(control.update());
    // Finding no rule is not a failure: update() still returns true and nothing is appended. As
    // the slot no longer holds rule 0, coming back to idle appends that rule again.
    EXPECT_EQ(control.slot_rule[0], AnimCtrl::kNoRule);
    EXPECT_EQ(control.appends.size(), 1u);

    control.set_movement(AC_MOVEMENT::idle);
    EXPECT_TRUE(control.update());
    ASSERT_EQ(control.appends.size(), 2u);
    EXPECT_EQ(control.appends[1].names, Texts{"idle"});
}

TEST_F(AnimCtrlTest, SwitchingBetweenWalkAndRunBlendsOverASecond) {
    struct Case {
        int32_t from;
        int32_t to;
        double blend;
    };
    const Case cases[] = {
        {AC_MOVEMENT::walk, AC_MOVEMENT::run, 1.0},
        {AC_MOVEMENT::run, AC_MOVEMENT::walk, 1.0},
        {AC_MOVEMENT::idle, AC_MOVEMENT::run, 0.3},
        {AC_MOVEMENT::walk, AC_MOVEMENT::jump, 0.3},
    };
    AdbMap map;
    map.name = "hero";
    AdbItem moving = item("move");
    // Each item asks for 0.3, so the 1.0 expected between walk and run can only come from the
    // control, which replaces the period for a change between those two.
    moving.blend_period = 0.3;
    for (int32_t movement = 0; movement < AC_MOVEMENT::count; ++movement) {
        AdbItem own = moving;
        own.name = kAcMovementNames[movement];
        map.slots[0].push_back(rule({kAdbAny, adb_mask({movement}), kAdbAny, kAdbAny, kAdbAny}, own));
        // The face gets the same rules as the body, hence two appends per change, and the replaced
        // blend has to reach both.
        map.slots[3].push_back(rule({kAdbAny, adb_mask({movement}), kAdbAny, kAdbAny, kAdbAny}, own));
    }
    add_rules(map);
    start();
    control.enable(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kAcMovementNames[c.from]) + " to " + kAcMovementNames[c.to]);
        control.set_movement(c.from);
        control.update();
        // Forgets what reaching the starting movement appended, so only the switch itself is
        // checked.
        control.appends.clear();

        control.set_movement(c.to);
        EXPECT_TRUE(control.update());

        ASSERT_EQ(control.appends.size(), 2u);
        for (const RecordingControl::Append& append : control.appends) {
            EXPECT_EQ(append.names, Texts{kAcMovementNames[c.to]});
            EXPECT_EQ(append.blends, std::vector<double>{c.blend});
        }
        EXPECT_FLOAT_EQ(control.slot_blend[0], static_cast<float>(c.blend));
    }
}

TEST_F(AnimCtrlTest, CarryingAnItemNamesTheAnimationsAfterTheObject) {
    AdbMap map;
    map.name = "hero";
    // A star in the name is replaced by the carried object's name, and a name without one gets it
    // added at the end: hold_*_idle becomes hold_cup_idle and hold_ becomes hold_cup.
    AdbRule holding = rule({adb_mask({2}), kAdbAny, kAdbAny, kAdbAny, kAdbAny}, item("hold_*_idle"));
    holding.items.push_back(item("hold_"));
    map.slots[0].push_back(holding);
    map.slots[3].push_back(any_state(item("blink")));
    add_rules(map);
    // 51 frames are 50 intervals, 2 s at 25 frames per second, while the item itself says 1.0. The
    // slot length of 2 below therefore shows that the duration was taken from the clip.
    add_clip("hold_cup_idle", 51);
    add_clip("hold_cup", 26);
    start();
    StandInModel cup("cup", "cup_model", scene);
    // The link makes the cup a child of the hero, which is where the control finds what is
    // carried. Its object name, cup, goes into the clip names, not its resource name.
    ASSERT_TRUE(cup.link().set(&hero, Matrix4x3(), ""));
    control.enable(true);
    control.set_value(kAcStance, AC_STANCE::stand_item);

    EXPECT_TRUE(control.update());

    ASSERT_EQ(control.appends.size(), 2u);
    EXPECT_EQ(control.appends[0].names, (Texts{"hold_cup_idle", "hold_cup"}));
    // The renamed items play for their own clips' durations.
    EXPECT_FLOAT_EQ(control.slot_length[0], 2.0f);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(AnimCtrlTest, CarryingWithoutAnItemOrItsAnimationStopsTheUpdate) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(rule({adb_mask({2}), kAdbAny, kAdbAny, kAdbAny, kAdbAny}, item("hold_*_idle")));
    map.slots[3].push_back(any_state(item("blink")));
    add_rules(map);
    start();
    control.enable(true);
    control.set_value(kAcStance, AC_STANCE::stand_item);

    // This stance needs a child object to fill the star. Without one the update stops at the body
    // slot and does not get to the face, whose slot stays reset although its rule fits any state.
    EXPECT_FALSE(control.update());
    EXPECT_EQ(log.texts(), Texts{"Stand Item require attached child object for model [hero_1] (hero)"});
    EXPECT_TRUE(control.appends.empty());
    EXPECT_EQ(control.slot_rule[3], AnimCtrl::kSlotReset);

    StandInModel cup("cup", "cup_model", scene);
    ASSERT_TRUE(cup.link().set(&hero, Matrix4x3(), ""));
    // Going to stand and back makes the state count as changed, so the rule is tried again, this
    // time with a cup but without a clip named hold_cup_idle. The append made on the way is
    // cleared to leave only the last update's result.
    control.set_value(kAcStance, AC_STANCE::stand);
    control.update();
    control.appends.clear();
    control.set_value(kAcStance, AC_STANCE::stand_item);
    LogCapture missing;

    EXPECT_FALSE(control.update());
    EXPECT_TRUE(missing.contains("Can't find animation [hold_cup_idle] for object [cup] (cup_model)"));
    EXPECT_TRUE(control.appends.empty());
}

TEST_F(AnimCtrlTest, StateValuesOutsideTheirAttributeAreRefusedOneByOne) {
    struct Case {
        int32_t values[5];
        int32_t refused;
        const char* error;
    };
    // Each row has one value out of range and four good ones, and a refusal must cost only that
    // attribute. With movement 7 the target keeps its movement of 0 and still takes stance 0,
    // direction 3, action 4 and look 2.
    const Case cases[] = {
        {{4, 2, 3, 4, 2}, kAcStance, "invalid animation state AC_STANCE value"},
        {{0, 7, 3, 4, 2}, kAcMovement, "invalid animation state AC_MOVEMENT value"},
        {{0, 2, 15, 4, 2}, kAcDirection, "invalid animation state AC_DIRECTION value"},
        {{0, 2, -1, 4, 2}, kAcDirection, "invalid animation state AC_DIRECTION value"},
        {{0, 2, 3, 20, 2}, kAcAction, "invalid animation state AC_ACTION value"},
        {{0, 2, 3, 4, 3}, kAcLook, "invalid animation state AC_LOOK value"},
    };
    const int32_t start_state[] = {1, 0, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        AnimCtrl source;
        // The bad value goes in through the source, so it is set_state() on the target that has to
        // find and report it.
        for (int32_t i = 0; i < kAcAttributeCount; ++i) source.set_value(i, c.values[i]);
        AnimCtrl target;
        LogCapture capture;

        target.set_state(source);

        EXPECT_EQ(capture.texts(), Texts{c.error});
        // Taking over a state also switches the target on, although the source itself was not
        // enabled.
        EXPECT_TRUE(target.flags & AnimCtrl::kEnabled);
        EXPECT_TRUE(target.state_flags & AnimCtrl::kStateChanged);
        for (int32_t i = 0; i < kAcAttributeCount; ++i)
            EXPECT_EQ(target.value(i), i == c.refused ? start_state[i] : c.values[i]) << i;
    }

    // The same state again changes nothing.
    AnimCtrl target;
    AnimCtrl same;
    target.set_state(same);
    // Cleared by hand to see whether anything marks the state as changed again. Neither an equal
    // state nor a refused movement may do so, as that would start a new choice of rules.
    target.state_flags = 0;
    target.set_state(same);
    EXPECT_FALSE(target.set_movement(AC_MOVEMENT::count));
    EXPECT_EQ(target.state_flags, 0u);
    EXPECT_EQ(target.movement, AC_MOVEMENT::idle);
}

TEST_F(AnimCtrlTest, SwitchingTheControlOnOrOffResetsItsSlots) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(any_state(item("idle")));
    add_rules(map);
    start();
    control.enable(true);
    ASSERT_TRUE(control.update());
    ASSERT_EQ(control.slot_rule[0], 0);

    // Enabling a control that is already on must leave its slots alone, or the rule now playing
    // would be appended a second time.
    control.enable(true);
    EXPECT_EQ(control.slot_rule[0], 0);
    control.enable(false);
    // Switching off forgets the rules in all five slots. Until the control is switched on again
    // update() returns false and appends nothing.
    EXPECT_EQ(slot_rules(), std::vector<int32_t>(5, AnimCtrl::kSlotReset));
    EXPECT_FALSE(control.update());
    EXPECT_EQ(control.appends.size(), 1u);

    // Back on, the same rule is chosen and appended afresh.
    control.enable(true);
    EXPECT_TRUE(control.update());
    EXPECT_EQ(control.appends.size(), 2u);
}

TEST_F(AnimCtrlTest, ARuleHeldByAnotherBodySlotKeepsTheBodyFromChoosing) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(any_state(item("idle")));
    map.slots[3].push_back(any_state(item("blink")));
    add_rules(map);
    start();
    control.enable(true);
    struct Case {
        int32_t slot1;
        int32_t slot2;
        bool body_chosen;
    };
    // An index above 0 in slot 1 or 2 keeps the body from choosing, while 0 in both does not. The
    // blocked body slot becomes kNoRule, but the face is still served and the update still
    // succeeds.
    const Case cases[] = {{1, -2, false}, {-2, 3, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot1 * 10 + c.slot2);
        // Slots 1 and 2 are set by hand because an update does not fill them. Resetting slots 0
        // and 3 and marking the state as changed lets each row choose afresh, whatever the row
        // before left behind.
        control.slot_rule[0] = AnimCtrl::kSlotReset;
        control.slot_rule[1] = c.slot1;
        control.slot_rule[2] = c.slot2;
        control.slot_rule[3] = AnimCtrl::kSlotReset;
        control.state_flags |= AnimCtrl::kStateChanged;
        control.appends.clear();

        EXPECT_TRUE(control.update());

        EXPECT_EQ(control.slot_rule[0], c.body_chosen ? 0 : AnimCtrl::kNoRule);
        ASSERT_EQ(control.appends.size(), c.body_chosen ? 2u : 1u);
        EXPECT_EQ(control.appends.back().channel, 3);
    }
}

TEST_F(AnimCtrlTest, WithoutStacksTheAppendFailsAndIsReported) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(any_state(item("idle")));
    map.slots[3].push_back(any_state(item("blink")));
    add_rules(map);
    start();
    // The plain class brings the real append_to_stack(), and the hero has no animator in this
    // test, so there is no stack to append to.
    AnimCtrl plain;
    plain.initialize(hero);
    plain.enable(true);

    EXPECT_FALSE(plain.update());

    // One message for the body and one for the face: the first failure does not stop the second
    // slot. The slots keep the chosen indices even though nothing was appended.
    EXPECT_EQ(log.texts(), Texts(2, "Fail to append control animation sequence for object [hero_1]"));
    EXPECT_EQ(plain.slot_rule[0], 0);
    EXPECT_EQ(plain.slot_rule[3], 0);
}

TEST_F(AnimCtrlTest, AMissingOrDamagedRulesFileFailsEveryUpdate) {
    AdbMap map;
    map.name = "hero";
    map.slots[0].push_back(any_state(item("idle")));
    // 30 bytes end one byte into the sequence flags: 5 for the name, 4 for the rule count, 20 for
    // the masks and 1 more. The file exists, so the control still finds it at the start, and the
    // damage shows only when update() reads it.
    add(".adb", "hero", adb_bytes(map).substr(0, 30));
    start();
    control.enable(true);

    EXPECT_FALSE(control.update());
    EXPECT_TRUE(log.contains("Failed read animation rules [hero] data"));
    EXPECT_TRUE(log.contains("Fail read anim rules data [hero] header"));
    EXPECT_FALSE(control.update());
    EXPECT_TRUE(control.appends.empty());

    // Now the file is absent and not damaged, which is logged as a warning that names the
    // resource.
    control.rules_name.assign("gone");
    LogCapture missing;
    EXPECT_FALSE(control.update());
    EXPECT_EQ(missing.texts_with(kSeverityWarning),
              Texts{"Fail while create anim rules data [gone]: Resource file [gone.adb] not found"});
}

TEST_F(AnimCtrlTest, ASavedControlLoadsBackAsItWasAndChoosesNothingNew) {
    AdbMap map;
    map.name = "hero";
    AdbItem idle = item("idle", 2.0);
    idle.blend_period = 0.5;
    map.slots[0].push_back(any_state(idle));
    map.slots[3].push_back(any_state(item("blink")));
    add_rules(map);
    start();
    control.enable(true);
    // Passing through walk makes this a change from walk to run, so a blend of 1.0 replaces the
    // item's 0.5. The loaded control must show 1.0 without having chosen a rule itself.
    control.set_movement(AC_MOVEMENT::walk);
    control.set_movement(AC_MOVEMENT::run);
    control.direction = AC_DIRECTION::fw_left;
    ASSERT_TRUE(control.update());
    // Set only after the update, because a rule held in slot 2 would have kept the body from
    // choosing. The update does not write this slot, so the 7 found after loading must come from
    // the stream.
    control.slot_rule[2] = 7;
    MemoryStream saved;
    const int32_t size = control.save(saved);
    ASSERT_GT(size, 0);

    RecordingControl loaded;
    // The owner is set by hand and initialize() is not called, so the name, flags and slots have
    // to come from the stream.
    loaded.owner = &hero;
    saved.set_position(0);
    EXPECT_EQ(loaded.load(saved), size);
    MemoryStream again;
    EXPECT_EQ(loaded.save(again), size);
    EXPECT_EQ(stream_text(again), stream_text(saved));
    EXPECT_EQ(loaded.rules_name.str(), "hero");
    EXPECT_EQ(loaded.slot_rule[2], 7);
    EXPECT_FLOAT_EQ(loaded.slot_blend[0], 1.0f);

    // True because the enabled flag was saved as well, and without appends because the saved state
    // no longer counts as changed.
    EXPECT_TRUE(loaded.update());
    EXPECT_TRUE(loaded.appends.empty());
}

TEST_F(AnimCtrlTest, ADamagedSaveIsRefused) {
    MemoryStream saved;
    control.rules_name.assign("hero");
    const int32_t size = control.save(saved);
    const std::string bytes = stream_text(saved);
    // The stream ends with the name, as a two-byte length and the four letters. Replacing those 6
    // bytes by a length of 128 and as many letters gives a name that is complete but too long.
    std::string long_name =
        bytes.substr(0, bytes.size() - 6) + ByteWriter().u16(128).str() + std::string(128, 'n');
    struct Case {
        const char* what;
        std::string bytes;
        bool at_name;
    };
    // Cutting one byte leaves the name a letter short. Cutting 10 takes the name's 6 bytes and 4
    // more from the slots stored before it.
    const Case cases[] = {
        {"a name longer than 127", long_name, true},
        {"a name cut short", bytes.substr(0, bytes.size() - 1), true},
        {"the state cut short", bytes.substr(0, 20), false},
        {"the slots cut short", bytes.substr(0, size - 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream;
        fill(stream, c.bytes);
        AnimCtrl loaded;
        loaded.rules_name.assign("old");
        LogCapture capture;

        EXPECT_LT(loaded.load(stream), 0);

        // A failure at the name leaves rules_name empty and logs one message. A failure before it
        // does not touch the old name and logs nothing.
        EXPECT_EQ(loaded.rules_name.str(), c.at_name ? "" : "old");
        EXPECT_EQ(capture.texts().size(), c.at_name ? 1u : 0u);
    }
}

TEST(AnimCtrlRulesManager, RulesTablesAreNotCompiledByTheGame) {
    LogCapture log;
    AnimCtrlRulesManager rules;

    // Refused whatever the table holds, with two messages: first the reason, then the path of the
    // table. initialize() below succeeds without any content or services being set up.
    EXPECT_FALSE(rules.compile("tables/hero.xls"));

    EXPECT_EQ(log.texts(), (Texts{"animation rules compilation NOT possible in game",
                                  "Can't compile animation rules file [tables/hero.xls]"}));
    EXPECT_STREQ(rules.title(), "Game animation rules DB");
    EXPECT_TRUE(rules.initialize());
}

}  // namespace
