/*
 * Runs the commands scripts give a model: playing body and face sequences, speaking, teleporting,
 * following waypoints and playing the scene's animation rule. A command goes from the model to two
 * doubles: SequenceAnimation parses and appends the sequences and makes the morphs, and
 * RecordingCommands receives what the controller and the physics model are told. Both keep lists
 * that the tests compare in order, so a test clears them after its preparation to see only the
 * command at hand. CommandModel ties these together without a resource and owns its animation
 * double, while the tests keep a plain pointer to it.
 */
#include "core/model/model_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "support/animation_doubles.h"
#include "support/log_capture.h"
#include "support/stub_model_controller.h"

namespace model_commands_test {

namespace {

class ListedSequence : public AnimationSequenceText {
public:
    // Carries the text along so that append_sequence can record which sequence reached it; the
    // count decides whether an idle may loop.
    ListedSequence(std::string text, int32_t count) : text(std::move(text)), count(count) {}
    int32_t animation_count() const override { return count; }
    std::string text;
    int32_t count;
};

// A morph that starts when told to and records its end in the shared list.
class ListedMorph : public ModelMorph {
public:
    ListedMorph(std::string name, bool starts, std::vector<std::string>& ended)
        : name(std::move(name)), starts(starts), ended(ended) {}
    // Runs when the model drops the morph, and tells one that was stopped first from one that was
    // simply discarded.
    ~ListedMorph() override { ended.push_back(name + (stopped ? " stopped" : "")); }
    void update(const CurrentTime&, float*, int32_t) override {}
    const char* resource_name() const override { return name.c_str(); }
    // Assigns and returns in one step: a morph that does not start answers false and is not
    // playing afterwards.
    bool play() override { return playing = starts; }
    void stop() override { stopped = true; }
    bool is_playing() const override { return playing; }
    float get_duration() const override { return 2.5f; }

    std::string name;
    bool starts;
    bool playing = false;
    bool stopped = false;
    // Refers to the list inside the animation double, so a morph must be gone before that double
    // is.
    std::vector<std::string>& ended;
};

// Parses the texts the test lists (with their animation counts) and records
// what is appended, marked and made.
class SequenceAnimation : public FakeModelAnimation {
public:
    struct Appended {
        std::string text;
        bool face;
        bool idle;
    };

    std::unique_ptr<AnimationSequenceText> parse_sequence(const char* text) override {
        // Text the test did not list counts as unparsable, so the double also checks the exact
        // text the model builds.
        auto found = parses.find(text);
        if (found == parses.end()) return nullptr;
        return std::make_unique<ListedSequence>(text, found->second);
    }
    bool append_sequence(AnimationSequenceText& sequence, bool face, bool idle) override {
        if (!appends) return false;
        // The cast holds because parse_sequence makes nothing but ListedSequence objects.
        appended.push_back({static_cast<ListedSequence&>(sequence).text, face, idle});
        return true;
    }
    void mark_sequence_started() override { ++started; }
    std::unique_ptr<ModelMorph> create_morph(const char* name) override {
        // The name is noted before the refusal, so made_morphs lists attempts as well as
        // successes.
        made_morphs.push_back(name);
        if (!morphs) return nullptr;
        return std::make_unique<ListedMorph>(name, morphs_start, ended_morphs);
    }

    std::map<std::string, int32_t> parses;
    bool appends = true;
    std::vector<Appended> appended;
    int32_t started = 0;
    bool morphs = true;
    bool morphs_start = true;
    std::vector<std::string> made_morphs;
    std::vector<std::string> ended_morphs;
};

// Records what the model tells its controller and physics model, answers
// waypoints from its table and knows the group "guards".
class RecordingCommands : public ModelCommandServices {
public:
    ModelController* create_controller(int32_t kind, Model&) override {
        events.push_back("create " + std::to_string(kind));
        // Only the character kind yields a controller; any other kind lets a test see what the
        // model does when none can be made. The controller is a member of this double, so
        // releasing it only leaves a note.
        return kind == kControllerCharacter ? &controller : nullptr;
    }
    void release_controller(ModelController&) override { events.push_back("release"); }
    int32_t controller_kind(ModelController&) override { return kind; }
    void controller_placed(ModelController&, const Matrix4x3& pose, const CurrentTime&) override {
        // std::to_string writes six decimals, so x = 4 is recorded as "placed 4.000000".
        events.push_back("placed " + std::to_string(pose.position.x));
    }
    void controller_teleported(ModelController&) override { events.push_back("teleported"); }
    void controller_sequence_started(ModelController&) override { events.push_back("sequence started"); }
    bool controller_go_to_waypoint(ModelController&, const char* waypoint) override {
        events.push_back(std::string("go to ") + waypoint);
        return true;
    }
    bool controller_go_trajectory(ModelController&, const char* waypoint) override {
        events.push_back(std::string("trajectory ") + waypoint);
        return true;
    }
    bool physics_drives_pose(Model&) override { return drives; }
    void move_physics_model(Model&, const Matrix4x3& pose) override {
        events.push_back("physics moved " + std::to_string(pose.position.x));
    }
    void mark_physics_teleported(Model&) override { events.push_back("physics teleported"); }
    X4Pose* find_waypoint_by_name(Model&, const char* name) override {
        auto found = waypoints.find(name);
        return found == waypoints.end() ? nullptr : found->second;
    }
    bool pick_npc_variant(const char* group, const char* resource, int32_t texture_set,
                          NpcVariantSequences& out) override {
        // The group arrives without the dollar sign the script wrote, and unknown groups are noted
        // too.
        picked.push_back(std::string(group) + " " + resource + " " + std::to_string(texture_set));
        if (std::string(group) != "guards") return false;
        out.body = "[guard_idle ,1]";
        out.face = "[guard_frown ,1]";
        return true;
    }

    StubModelController controller;
    // Kept apart from the kind asked for at creation, so a test can turn an existing controller
    // into another kind.
    int32_t kind = kControllerCharacter;
    bool drives = false;
    std::vector<std::string> events;
    std::map<std::string, X4Pose*> waypoints;
    std::vector<std::string> picked;
};

class WaypointScene : public Scene {
public:
    WaypointScene() : Scene("room") {}
    // Teleports look waypoints up here, in the scene, while waypoint sequences go through the
    // table in RecordingCommands; a test has to fill the one its command uses.
    X4Pose* find_waypoint(const char* name) override {
        auto found = waypoints.find(name);
        return found == waypoints.end() ? nullptr : found->second;
    }
    std::map<std::string, X4Pose*> waypoints;
};

// A shown model without a resource, with the test's animator and `elements` elements.
class CommandModel : public Model {
public:
    CommandModel(const char* name, Scene& owner, SequenceAnimation* animation, int32_t element_count = 0)
        : Model(name) {
        scene = &owner;
        // Both bits make the model count as visible; a hidden one refuses to speak.
        flags |= kShown | kQualityVisible;
        // The model takes ownership, so the test's pointer is good only as long as the model. With
        // null the model has no animator at all.
        if (animation) animator.reset(animation);
        EXPECT_TRUE(elements.resize_exact(element_count));
        for (int32_t i = 0; i < element_count; ++i) {
            // The resize only makes room; each element is constructed in place, then tied to its
            // model and index.
            ModelElement& element = *new (&elements[i]) ModelElement();
            element.model = this;
            element.index = i;
        }
    }
};

Matrix4x3 at(float x, float y, float z) {
    Matrix4x3 pose = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
    return pose;
}

class ModelCommandsTest : public ::testing::Test {
protected:
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> clocks_installed{&clocks};
    RecordingCommands commands;
    // The services are installed before the model is made and outlast it, since members are
    // destroyed in reverse order. The animation too has to stand before the model, which is built
    // from it.
    ScopedInstance<ModelCommandServices> commands_installed{&commands};
    WaypointScene scene;
    SequenceAnimation* animation = new SequenceAnimation();
    CommandModel model{"kate", scene, animation, 1};
};

TEST_F(ModelCommandsTest, SequenceCommandsAppendToTheirStackOrLogTheirOwnFailure) {
    using Command = bool (Model::*)(const char*);
    struct Case {
        const char* what;
        Command command;
        int32_t animations;  // 0: the text does not parse
        bool appends;
        bool result;
        const char* message;  // null: nothing logged
        bool face;
        bool idle;
    };
    const char* const single_idle =
        "Animation idle must be at least 2 different animations or more. Don't use idle in case of single "
        "animation. (object [kate], model [kate]), animation {[walk ,1]}";
    const char* const single_face_idle =
        "Face idle must be at least 2 different animations or more. Don't use idle in case of single "
        "animation. (object [kate], model [kate]), animation {[walk ,1]}";
    // Two outcomes are less plain than the rest. An idle with one animation succeeds but logs an
    // error and is appended as a sequence that plays once, so its idle flag is false. A refused
    // append fails with a message of its own, different from the one for text that does not parse.
    // The last two columns are compared only when something was appended.
    const std::vector<Case> cases = {
        {"body", &Model::sequence, 2, true, true, nullptr, false, false},
        {"body idle", &Model::sequence_idle, 2, true, true, nullptr, false, true},
        {"face", &Model::face_sequence, 2, true, true, nullptr, true, false},
        {"face idle", &Model::face_sequence_idle, 2, true, true, nullptr, true, true},
        {"single body idle plays once", &Model::sequence_idle, 1, true, true, single_idle, false, false},
        {"single face idle plays once", &Model::face_sequence_idle, 1, true, true, single_face_idle, true,
         false},
        {"body unparsed", &Model::sequence, 0, true, false,
         "Fail to play animation sequence for object [kate]", false, false},
        {"body idle unparsed", &Model::sequence_idle, 0, true, false,
         "Fail to play animation sequence IDLE for object [kate]", false, true},
        {"face unparsed", &Model::face_sequence, 0, true, false,
         "Fail to play face animation sequence for object [kate]", true, false},
        {"face idle unparsed", &Model::face_sequence_idle, 0, true, false,
         "Fail to play face animation sequence IDLE for object [kate]", true, true},
        {"body refused", &Model::sequence, 2, false, false,
         "Fail to append animation sequence for object [kate]", false, false},
        {"body idle refused", &Model::sequence_idle, 2, false, false,
         "Fail to append animation sequence IDLE for object [kate]", false, true},
        {"face refused", &Model::face_sequence, 2, false, false,
         "Fail to append face animation sequence for object [kate]", true, false},
        {"face idle refused", &Model::face_sequence_idle, 2, false, false,
         "Fail to append face animation sequence IDLE for object [kate]", true, true},
    };
    for (const Case& c : cases) {
        // Each case has its own animator, owned by the walker, so nothing appended in one case is
        // counted in the next.
        SequenceAnimation* fresh = new SequenceAnimation();
        CommandModel walker("kate", scene, fresh);
        walker.set_controller(kControllerCharacter);
        // Setting the controller left a create event, which is dropped here so that only the
        // command's events remain.
        commands.events.clear();
        // A count of 0 leaves the text out of the table, which makes the parse fail.
        if (c.animations > 0) fresh->parses["[walk ,1]"] = c.animations;
        fresh->appends = c.appends;
        // Captures this case's log alone; the exact comparison of errors below would otherwise
        // meet those of earlier cases.
        LogCapture case_log;

        EXPECT_EQ((walker.*c.command)("[walk ,1]"), c.result) << c.what;

        const bool appended = c.result;
        ASSERT_EQ(fresh->appended.size(), appended ? 1u : 0u) << c.what;
        if (appended) {
            EXPECT_EQ(fresh->appended[0].face, c.face) << c.what;
            EXPECT_EQ(fresh->appended[0].idle, c.idle) << c.what;
        }
        // The animator is told of a start only after a successful append, unlike the controller
        // below, which hears of a refused one as well.
        EXPECT_EQ(fresh->started, appended ? 1 : 0) << c.what;
        // The controller hears of every parsed sequence, appended or not.
        const std::vector<std::string> told = {"sequence started"};
        EXPECT_EQ(commands.events, c.animations > 0 ? told : std::vector<std::string>()) << c.what;
        const std::vector<std::string> errors = case_log.texts_with(kSeverityError);
        EXPECT_EQ(errors, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>())
            << c.what;
    }
}

TEST_F(ModelCommandsTest, AGroupSequencePlaysTheVariantsBodyAndFaceOrLogsTheMapFailure) {
    animation->parses = {{"[guard_idle ,1]", 2}, {"[guard_frown ,1]", 2}};
    // Variants depend on the texture set, which the model takes from its first element; it comes
    // back as the 3 in the picked entries.
    model.elements[0].set_texture_set_byte(3);

    // A dollar sign at the start makes the text the name of a group instead of a sequence. The
    // group is unknown, so nothing may be appended.
    EXPECT_FALSE(model.sequence("$nobody"));
    EXPECT_TRUE(
        log.contains("Can't map object [kate] model [kate] to group [$nobody]: Animation play failed"));
    EXPECT_TRUE(animation->appended.empty());

    EXPECT_TRUE(model.sequence("$guards"));
    // One call appends two sequences, the variant's body first and then its face.
    ASSERT_EQ(animation->appended.size(), 2u);
    EXPECT_EQ(animation->appended[0].text, "[guard_idle ,1]");
    EXPECT_FALSE(animation->appended[0].face);
    EXPECT_EQ(animation->appended[1].text, "[guard_frown ,1]");
    EXPECT_TRUE(animation->appended[1].face);
    // The middle word is the resource; this model has none, so its own name is used.
    EXPECT_EQ(commands.picked, (std::vector<std::string>{"nobody kate 3", "guards kate 3"}));
}

TEST_F(ModelCommandsTest, VoiceOnAHiddenModelAnswersZeroAndKeepsItsMorph) {
    ASSERT_FLOAT_EQ(model.voice("hello"), 2.5f);
    // Kept to show that the refused call leaves the very same morph in place, not a new one of the
    // same name.
    ModelMorph* first = model.morph;
    model.show(false, 0);

    EXPECT_EQ(model.voice("again"), 0.0f);

    EXPECT_EQ(model.morph, first);
    EXPECT_TRUE(log.contains("Can't play voice [again] invisible object [kate]"));
    // The visibility check comes before any work on morphs, so "again" never reached the animator.
    EXPECT_EQ(animation->made_morphs, std::vector<std::string>{"hello"});
}

TEST_F(ModelCommandsTest, ASecondVoiceEndsTheFirstMorphBeforeMakingItsOwn) {
    // Set by hand, so that the zeros expected later show that the change of voice clears the old
    // mouth shape.
    animation->weights[0] = animation->weights[1] = 0.75f;
    EXPECT_FLOAT_EQ(model.voice("hello"), 2.5f);
    EXPECT_TRUE(model.test_voice());

    EXPECT_FLOAT_EQ(model.voice("bye"), 2.5f);

    // The first morph was stopped and then destroyed. The second is still held by the model, so it
    // is not listed.
    EXPECT_EQ(animation->ended_morphs, std::vector<std::string>{"hello stopped"});
    EXPECT_STREQ(model.morph->resource_name(), "bye");
    EXPECT_EQ(animation->weights[0], 0.0f);
    EXPECT_EQ(animation->weights[1], 0.0f);
    // Stopping also gives the morph up, which is why the pointer is null afterwards.
    model.stop_voice();
    EXPECT_FALSE(model.test_voice());
    EXPECT_EQ(model.morph, nullptr);
}

TEST_F(ModelCommandsTest, AVoiceThatDoesNotStartOrCannotBeMadeAnswersZero) {
    animation->morphs_start = false;
    EXPECT_EQ(model.voice("hello"), 0.0f);
    EXPECT_TRUE(log.contains("Can't play morph [hello] for model [kate]"));
    EXPECT_EQ(model.morph, nullptr);
    // The morph was made but did not start, so it is dropped at once, without a stop, and the
    // model keeps none.
    EXPECT_EQ(animation->ended_morphs, std::vector<std::string>{"hello"});

    // Now the animator makes no morph at all, which is a different failure with a message of its
    // own.
    animation->morphs = false;
    EXPECT_EQ(model.voice("bye"), 0.0f);
    EXPECT_TRUE(log.contains("Fail to create morph [bye] for object [kate]"));
}

TEST_F(ModelCommandsTest, AMorphIsNotMadeOverAnother) {
    ASSERT_TRUE(model.create_morph("hello"));
    // voice ends the old morph by itself, but create_morph refuses while one is held, and leaves
    // it untouched.
    EXPECT_FALSE(model.create_morph("bye"));
    EXPECT_TRUE(log.contains("Can't create model [kate] morph [bye]: First release old morph [hello]"));
    EXPECT_STREQ(model.morph->resource_name(), "hello");
}

TEST_F(ModelCommandsTest, ScriptTeleportLandsOnTheWaypointMovedAlongItsFirstRow) {
    X4Pose door;
    // The first row is (0, 0, -1), so the offset moves the model along z alone: 2 gives z = 2 - 2
    // = 0, and -1.5 gives z = 2 + 1.5 = 3.5.
    door.pose = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 1, 2}};
    scene.waypoints["door"] = &door;
    struct Case {
        float offset;
        Vector3 position;
    };
    const std::vector<Case> cases = {{0.0f, {5, 1, 2}}, {2.0f, {5, 1, 0}}, {-1.5f, {5, 1, 3.5f}}};
    for (const Case& c : cases) {
        EXPECT_TRUE(model.teleport("door", c.offset)) << c.offset;
        EXPECT_EQ(model.world_matrix.position.x, c.position.x) << c.offset;
        EXPECT_EQ(model.world_matrix.position.y, c.position.y) << c.offset;
        EXPECT_EQ(model.world_matrix.position.z, c.position.z) << c.offset;
        // The model takes over the waypoint's orientation along with its position.
        EXPECT_EQ(model.world_matrix.x_axis.z, -1.0f) << c.offset;
    }

    const Matrix4x3 before = model.world_matrix;
    // Neither name is in the scene's table, so both calls must fail and leave the model where the
    // last case put it.
    EXPECT_FALSE(model.teleport("", 0));
    EXPECT_FALSE(model.teleport("cellar", 0));
    EXPECT_TRUE(log.contains("Required waypoint with name [cellar] to execute TELEPORT for object [kate]"));
    EXPECT_EQ(model.world_matrix.position.z, before.position.z);
}

TEST_F(ModelCommandsTest, PlacementMovesTheControllerOrThePhysicsModel) {
    struct Case {
        const char* what;
        bool with_controller;
        int32_t physics_model;
        bool drives;
        bool teleport;
        std::vector<std::string> events;
        float x;  // where the model is afterwards
    };
    // When physics drives the pose, only the physics model is moved and the model's own matrix
    // stays at x = 0. In the teleport with both, the physics model is marked as teleported but not
    // moved, and the controller is placed before it is told of the teleport.
    const std::vector<Case> cases = {
        {"alone", false, 0, false, false, {}, 4},
        {"controller", true, 0, false, false, {"placed 4.000000"}, 4},
        {"following physics", false, 7, false, false, {"physics moved 4.000000"}, 4},
        {"driving physics", false, 7, true, false, {"physics moved 4.000000"}, 0},
        {"teleported with both",
         true,
         7,
         false,
         true,
         {"physics teleported", "placed 4.000000", "teleported"},
         4},
    };
    for (const Case& c : cases) {
        CommandModel placed("box", scene, nullptr);
        if (c.with_controller) placed.set_controller(kControllerCharacter);
        placed.physics_model = c.physics_model;
        commands.drives = c.drives;
        // The flag may have been set by the case before and the create event was just recorded;
        // only what follows should be compared.
        commands.events.clear();
        // Cleared so that finding them set afterwards shows that this placement set them.
        placed.flags &=
            ~(Model::kLightsetDirty | Model::kPvsDirty | Model::kLightsDirty | Model::kPhysicsResync);

        if (c.teleport)
            EXPECT_TRUE(placed.teleport(at(4, 0, 0), CurrentTime(0.0))) << c.what;
        else
            placed.place(at(4, 0, 0), CurrentTime(0.0));

        EXPECT_EQ(commands.events, c.events) << c.what;
        EXPECT_EQ(placed.world_matrix.position.x, c.x) << c.what;
        const uint64_t bits =
            Model::kLightsetDirty | Model::kPvsDirty | Model::kLightsDirty | Model::kPhysicsResync;
        // All four bits are expected in every case, even where physics drives the pose and the
        // model itself has not moved yet.
        EXPECT_EQ(placed.flags & bits, bits) << c.what;
    }
}

TEST_F(ModelCommandsTest, ControllersAreReplacedAndMarkedByBit16) {
    EXPECT_NE(model.set_controller(kControllerCharacter), nullptr);
    EXPECT_NE(model.flags & Model::kControlled, 0u);

    // The double has no controller for kind 2. The old one is released before the new one is asked
    // for, so the failure leaves the model with none and the bit has to go.
    EXPECT_EQ(model.set_controller(2), nullptr);

    EXPECT_EQ(commands.events, (std::vector<std::string>{"create 1", "release", "create 2"}));
    EXPECT_EQ(model.flags & Model::kControlled, 0u);
    EXPECT_EQ(model.controller, nullptr);
}

TEST_F(ModelCommandsTest, WaypointSequencesNeedACharacterAndADirectOneAModelWaypoint) {
    X4Pose spot;
    X4Pose_Model chair;
    chair.animation = "[sit ,1]";
    commands.waypoints = {{"spot", &spot}, {"chair", &chair}};
    // For direct control the model puts ^ in front of the waypoint's own animation, so the text
    // has to be listed with it.
    animation->parses["^[sit ,1]"] = 1;

    // There is no controller yet, so the command is refused. The next refusal is for a controller
    // of the wrong kind.
    EXPECT_FALSE(model.play_waypoint_sequence("chair", true));
    model.set_controller(kControllerCharacter);
    commands.kind = 3;
    EXPECT_FALSE(model.play_waypoint_sequence("chair", true));
    commands.kind = kControllerCharacter;
    commands.events.clear();

    // Without direct control the waypoint is handed to the controller, which goes there; no
    // sequence is played here.
    EXPECT_TRUE(model.play_waypoint_sequence("spot", false));
    // Direct control needs the animation that only a model waypoint carries. A plain one is logged
    // and plays nothing, yet the call still answers true.
    EXPECT_TRUE(model.play_waypoint_sequence("spot", true));
    EXPECT_TRUE(
        log.contains("Model [kate]: Expected model waypoint destination (spot) for direct control target"));
    EXPECT_TRUE(animation->appended.empty());
    EXPECT_TRUE(model.play_waypoint_sequence("chair", true));

    ASSERT_EQ(animation->appended.size(), 1u);
    EXPECT_EQ(animation->appended[0].text, "^[sit ,1]");
    // The direct calls add no "go to" entry: the chair's sequence was played on the spot.
    EXPECT_EQ(commands.events, (std::vector<std::string>{"go to spot", "sequence started"}));
}

TEST_F(ModelCommandsTest, TheOwnTrajectoryIsTheOneNamedAfterTheModel) {
    // Without a controller there is nobody to send, which counts as success and records nothing.
    EXPECT_TRUE(model.start_own_trajectory());
    EXPECT_TRUE(commands.events.empty());
    model.set_controller(kControllerCharacter);
    EXPECT_TRUE(model.start_own_trajectory());
    EXPECT_EQ(commands.events.back(), "trajectory kate");
}

TEST_F(ModelCommandsTest, SceneSequencePlaysTheLastRuleOnTheFirstPush) {
    PropertySet source;
    source.texture_set = 2;
    source.light_rules[1] = "noon";
    const char* const names[] = {"stand", "wave"};
    for (const char* name : names) {
        // Each name becomes a rule with two animations, so "wave" gives wave_a at speed 0.5 and
        // wave_b at 2. The model later turns such a pair into text of the form [wave_a ,0.500000].
        AnimationRule rule;
        rule.name = name;
        RuleAnimation first;
        first.name = std::string(name) + "_a";
        first.speed = 0.5f;
        RuleAnimation second;
        second.name = std::string(name) + "_b";
        second.speed = 2.0f;
        rule.animations.append(first);
        rule.animations.append(second);
        source.rules.append(std::move(rule));
    }
    // Only the texts of the last rule are listed, so playing any other rule would fail to parse.
    animation->parses = {{"[wave_a ,0.500000]", 1}, {"[wave_b ,2.000000]", 1}};

    // Copies the rules and light rules into the model's own properties and marks them pending;
    // nothing plays until the push.
    model.copy_scene_properties(source);
    ASSERT_EQ(model.properties.rules.count(), 2);
    EXPECT_STREQ(model.properties.rules[1].animations[1].name.c_str(), "wave_b");
    EXPECT_STREQ(model.properties.light_rules[1].c_str(), "noon");
    EXPECT_NE(model.flags & Model::kSceneModelPending, 0u);

    EXPECT_TRUE(model.push());
    // The push clears the mark once the rule has played, which is why the second push below
    // appends nothing more.
    EXPECT_EQ(model.flags & Model::kSceneModelPending, 0u);
    ASSERT_EQ(animation->appended.size(), 2u);
    EXPECT_EQ(animation->appended[0].text, "[wave_a ,0.500000]");
    EXPECT_EQ(animation->appended[1].text, "[wave_b ,2.000000]");
    // A model without a resource stays unregistered, so it may be pushed again.
    EXPECT_TRUE(model.push());
    EXPECT_EQ(animation->appended.size(), 2u);

    // The first rule's animations do not parse: the rule fails.
    EXPECT_FALSE(model.play_rule(0));
    // Two rules have indices 0 and 1, so 2 lies just past the end and is refused.
    EXPECT_FALSE(model.play_rule(2));
}

}  // namespace

}  // namespace model_commands_test
