/*
 * Feeds NpcRandomizer with script variable trees built in memory and checks which variant it
 * picks. A tree leads from npcrandomization through scene, group and time of day to parallel field
 * tables, where the entries at one index together form a variant. The current scene and its sky
 * choose the branch; a pick then filters or weighs the variants and leaves its candidates in a
 * static list, which the tests read through variant_count and variant. The fixture installs the
 * store, the repository and the character services that the picks depend on, and the tests change
 * the tree or the scene before each call.
 */
#include "core/character/npc_randomizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/character/character_services.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_variable_store.h"
#include "support/log_capture.h"
#include "support/tracking_doubles.h"
#include "support/variable_records.h"

namespace {

using R = VariableRecord;
using Texts = std::vector<std::string>;

// One variant as the tables hold it.
struct Variant {
    // Becomes the name of the anim entry, and body its value. A model pick compares this name with
    // the model asked for.
    std::string model;
    std::string body;
    // A negative value fits whatever texture a model pick asks for.
    float texture;
    std::string face;
    // Used for weighing in a pose pick, where a value below 1 counts as 1. A model pick works
    // without this table.
    float frequency;
};

// The time node of a group: its field tables, in the order given, each with
// the variants' entries (a table may be cut shorter).
R time_node(const std::string& time, const std::vector<Variant>& variants,
            const std::vector<std::string>& fields = {"anim", "texture", "face-anim", "frequency"},
            int32_t kind = 7) {
    std::vector<R> tables;
    // Leaving a name out of fields is how a test makes a node that lacks a table. The order
    // matters too, since one test reaches a table by its index.
    for (const std::string& field : fields) {
        std::vector<R> entries;
        for (const Variant& v : variants) {
            // Here the entry name carries the model. The other tables use one name for all their
            // entries, because variants are put together by position and not by name.
            if (field == "anim") entries.push_back(R::string(v.model, v.body));
            if (field == "texture") entries.push_back(R::number_value("t", v.texture));
            if (field == "face-anim") entries.push_back(R::string("f", v.face));
            if (field == "frequency") entries.push_back(R::number_value("n", v.frequency));
        }
        tables.push_back(R::array(field, entries));
    }
    R node = R::table(time, tables);
    // Replaces the kind that R::table gave the node, so that a test can build one the randomizer
    // refuses: 7 is accepted, 6 ends in the array message.
    node.type = kind;
    return node;
}

R npc_tree(std::vector<R> scenes) {
    return R::array("npcrandomization", std::move(scenes));
}

// The order counts, as tests expect candidates in table order. Two villagers differ in texture,
// one frequency lies below 1, and the farmer sits last so that shortening a table drops it.
const std::vector<Variant> kMarketDay = {
    {"villager", "walk", -1, "smile", 2},
    {"villager", "limp", 2, "frown", 0.5f},
    {"farmer", "dig", -1, "squint", 3},
};

// A current scene "market" (present unless the test takes it away) and the
// globals tree the test sets.
class NpcRandomizerTest : public ::testing::Test {
protected:
    class World : public CharacterServices {
    public:
        Scene* current_scene() override { return scene; }
        // Null means there is no current scene. SetUp points it at market, and tests may change it
        // at any time before a pick.
        Scene* scene = nullptr;
    };

    void SetUp() override { world.scene = &market; }

    // Sends the tree through its byte form, so the store loads it the way it reads a file. A
    // failed assertion leaves just this helper, and the calling test runs on.
    void set_globals(std::vector<R> children) {
        const std::string bytes = variable_record_bytes(R::array("root", std::move(children)));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_GT(store.globals().read_single_file(stream, "globals", 0), 0);
    }
    // The sky is left as the scene was built, and the tests using this rely on that being day.
    void set_market_day(const std::vector<Variant>& variants) {
        set_globals({npc_tree({R::array("market", {R::array("villagers", {time_node("day", variants)})})})});
    }
    // Copies the candidates of the latest pick in list order. Call it before the next pick, which
    // fills the same static list anew.
    static Texts bodies() {
        Texts out;
        for (int32_t i = 0; i < NpcRandomizer::variant_count(); ++i)
            out.push_back(NpcRandomizer::variant(i).body.c_str());
        return out;
    }
    Texts errors() const { return log.texts_with(kSeverityError); }

    // Each object stands before the ScopedInstance that installs it, so it is uninstalled before
    // it is destroyed. The log comes first and thus outlives the others.
    LogCapture log;
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    World world;
    ScopedInstance<CharacterServices> installed_world{&world};
    Scene market{"market"};
};

TEST_F(NpcRandomizerTest, ANegativeTextureFitsEveryTextureVariantAndAnotherOnlyItsOwn) {
    set_market_day(kMarketDay);
    struct Case {
        int32_t texture;
        Texts fitting;
        std::vector<float> textures;
    };
    // For texture 2 the villager with -1 fits anyway and the one with 2 fits exactly, while
    // texture 3 leaves just the first. In a model pick the candidate made from -1 reports texture
    // 0.
    const Case cases[] = {
        {0, {"walk"}, {0}},
        {2, {"walk", "limp"}, {0, 2}},
        {3, {"walk"}, {0}},
    };
    for (const Case& c : cases) {
        const NpcVariantRecord* picked =
            NpcRandomizer::pick_npc_variant("villagers", "villager", c.texture, false);
        ASSERT_NE(picked, nullptr) << c.texture;
        EXPECT_EQ(bodies(), c.fitting) << c.texture;
        std::vector<float> textures;
        for (int32_t i = 0; i < NpcRandomizer::variant_count(); ++i)
            textures.push_back(NpcRandomizer::variant(i).texture);
        EXPECT_EQ(textures, c.textures) << c.texture;
    }
    // With the last argument true the search stops at the first fit in table order, so no draw is
    // involved although two variants would fit.
    const NpcVariantRecord* first = NpcRandomizer::pick_npc_variant("villagers", "villager", 2, true);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->body.c_str(), "walk");
    EXPECT_STREQ(first->face.c_str(), "smile");
    EXPECT_EQ(NpcRandomizer::variant_count(), 1) << "the first fitting one ends the search";
    EXPECT_EQ(errors(), Texts{});
}

TEST_F(NpcRandomizerTest, EveryFittingVariantCanBeDrawn) {
    set_market_day(kMarketDay);
    // The fixed seed makes the 32 draws the same on each run, so the test cannot fail by chance.
    random_int15_seed(1);
    std::set<std::string> drawn;
    for (int32_t i = 0; i < 32; ++i) {
        const NpcVariantRecord* picked = NpcRandomizer::pick_npc_variant("villagers", "villager", 2, false);
        ASSERT_NE(picked, nullptr);
        drawn.insert(picked->body.c_str());
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"walk", "limp"}));
}

TEST_F(NpcRandomizerTest, AModelWithoutAnAnimEntryGetsNoVariant) {
    set_market_day(kMarketDay);
    // A model that the group does not list is a normal case: null in both modes, without an error.
    EXPECT_EQ(NpcRandomizer::pick_npc_variant("villagers", "baker", 0, false), nullptr);
    EXPECT_EQ(NpcRandomizer::pick_npc_variant("villagers", "baker", 0, true), nullptr);
    EXPECT_EQ(errors(), Texts{});
}

TEST_F(NpcRandomizerTest, MissingOrMisshapenTablesGiveNoneWithTheirMessages) {
    const std::string path = "npcrandomization.market.villagers.day";
    struct Case {
        const char* what;
        std::optional<R> group;  // none: no globals tree at all
        // Selects the pose pick, which needs the frequency table, in place of the model pick,
        // which does not.
        bool pose_pick;
        Texts logged;
    };
    // A group or time that is absent gives null silently. A missing tree, a node of the wrong kind
    // or a missing field table is reported with the full path down to the time of day.
    const Case cases[] = {
        {"no globals", std::nullopt, false, {"\n\nCan't find script variable [globals." + path + "]"}},
        {"no such group", R::array("guards", {time_node("day", kMarketDay)}), false, {}},
        {"no such time", R::array("villagers", {time_node("evening", kMarketDay)}), true, {}},
        {"a plain array",
         R::array("villagers",
                  {time_node("day", kMarketDay, {"anim", "texture", "face-anim", "frequency"}, 6)}),
         false,
         {"Expected NPC randomization array at [" + path + "] for group [villagers]"}},
        {"no face animations",
         R::array("villagers", {time_node("day", kMarketDay, {"anim", "texture", "frequency"})}),
         false,
         {"Expected NPC randomization field [face-anim] at [" + path + "] for group [villagers]"}},
        {"no frequencies for a pose",
         R::array("villagers", {time_node("day", kMarketDay, {"anim", "texture", "face-anim"})}),
         true,
         {"Expected NPC randomization field [frequency] at [" + path + "] for group [villagers]"}},
    };
    for (const Case& c : cases) {
        // Emptying the store first keeps a case from finding the tree of the case before it. A
        // case without a group then runs on no tree at all.
        store.globals().release();
        if (c.group) set_globals({npc_tree({R::array("market", {*c.group})})});
        log.logger().clear();
        X4Pose_Point pose;
        const NpcVariantRecord* picked =
            c.pose_pick ? NpcRandomizer::pick_npc_for_pose("villagers", pose)
                        : NpcRandomizer::pick_npc_variant("villagers", "villager", 0, false);
        EXPECT_EQ(picked, nullptr) << c.what;
        EXPECT_EQ(errors(), c.logged) << c.what;
    }

    // Without frequencies the model pick still works.
    store.globals().release();
    set_globals({npc_tree({R::array(
        "market",
        {R::array("villagers", {time_node("day", kMarketDay, {"anim", "texture", "face-anim"})})})})});
    EXPECT_NE(NpcRandomizer::pick_npc_variant("villagers", "villager", 0, false), nullptr);
}

TEST_F(NpcRandomizerTest, OnlyEntriesEveryTableHoldsMakeVariants) {
    // The first table has all three variants, the texture table only two.
    R day = time_node("day", kMarketDay);
    // Index 1 is the texture table in the default field order. Dropping its last entry leaves the
    // farmer with an animation but no texture.
    day.children[1].children.pop_back();
    set_globals({npc_tree({R::array("market", {R::array("villagers", {day})})})});
    // The farmer's anim entry is still there, yet index 2 is missing from one table, so it makes
    // no variant. The pose pick below likewise lists two candidates and not three.
    EXPECT_EQ(NpcRandomizer::pick_npc_variant("villagers", "farmer", 0, false), nullptr);
    X4Pose_Point pose;
    ASSERT_NE(NpcRandomizer::pick_npc_for_pose("villagers", pose), nullptr);
    EXPECT_EQ(bodies(), (Texts{"walk", "limp"}));
    EXPECT_EQ(errors(), Texts{});
}

TEST_F(NpcRandomizerTest, TheTimeOfDayChoosesTheTableAndNoSceneMeansDayInAnEmptyScene) {
    std::vector<R> times;
    for (const char* time : {"morning", "day", "evening", "nighttime"})
        times.push_back(time_node(time, {{"villager", std::string("walk_") + time, -1, "smile", 1}}));
    const R no_scene_day = time_node("day", {{"villager", "walk_nowhere", -1, "smile", 1}});
    set_globals({npc_tree({R::array("market", {R::array("villagers", times)}),
                           R::array("", {R::array("villagers", {no_scene_day})})})});
    struct Case {
        bool with_scene;
        int32_t time;
        const char* body;
    };
    // The last case has no current scene, and market's sky is set to night. It still ends at the
    // day table of the second scene entry, so the sky of a scene that is not current has no say.
    const Case cases[] = {
        {true, SceneSky::kMorning, "walk_morning"}, {true, SceneSky::kDay, "walk_day"},
        {true, SceneSky::kEvening, "walk_evening"}, {true, SceneSky::kNight, "walk_nighttime"},
        {false, SceneSky::kNight, "walk_nowhere"},
    };
    for (const Case& c : cases) {
        world.scene = c.with_scene ? &market : nullptr;
        market.sky().time_of_day = c.time;
        // Each time table holds one variant, so the body alone tells which table was read.
        const NpcVariantRecord* picked = NpcRandomizer::pick_npc_variant("villagers", "villager", 0, true);
        ASSERT_NE(picked, nullptr) << c.body;
        EXPECT_STREQ(picked->body.c_str(), c.body);
    }
}

TEST_F(NpcRandomizerTest, APosePickWeighsVariantsByTheNearestRandomisedModelShowingThem) {
    set_market_day(kMarketDay);
    X4Pose_Point pose;
    pose.pose.position = Vector3{0, 0, 0};
    // A randomised villager 10 units away, a plain one (not counted) at 1.
    TrackingModel shown("villager", market, Vector3{6, 0, 8});
    shown.flags |= Model::kRandomizedNpc;
    // Without the randomised flag this nearer model must not count. If it did, the villager's
    // weight would come from distance 1 instead of 10.
    TrackingModel plain("villager", market, Vector3{1, 0, 0});

    // Resetting, reading one number and resetting again tells the test which number the next draw
    // will use, without taking it away from the pick.
    random_reset_unseeded();
    const double draw = random_unit();
    random_reset_unseeded();
    const NpcVariantRecord* picked = NpcRandomizer::pick_npc_for_pose("villagers", pose);
    ASSERT_EQ(NpcRandomizer::variant_count(), 3);
    struct Want {
        const char* model;
        float texture;
        float frequency;
        float weight;
    };
    // A variant that no randomised model shows gets 2500 times its frequency, so frequency 2
    // weighs 5000. Unlike in a model pick, texture -1 is kept as it is here, and therefore does
    // not match the shown villager.
    const Want wants[] = {
        {"villager", -1, 2, 2500 * 2},  // texture -1 is no texture a model shows
        {"villager", 2, 1, 2500 * 1},   // frequency 0.5 raised to 1; the model shows texture 0
        {"farmer", -1, 3, 2500 * 3},
    };
    for (int32_t i = 0; i < 3; ++i) {
        const NpcVariantRecord& got = NpcRandomizer::variant(i);
        EXPECT_STREQ(got.model_name.c_str(), wants[i].model);
        EXPECT_EQ(got.texture, wants[i].texture);
        EXPECT_EQ(got.frequency, wants[i].frequency);
        EXPECT_FLOAT_EQ(got.weight, wants[i].weight) << i;
    }

    // A variant of texture 0 shown 10 units away weighs 100 times its frequency.
    std::vector<Variant> plain_textures = kMarketDay;
    // With texture 0 the first variant matches what the villager shows, so its weight falls from
    // 5000 to 100 * 2 = 200. The farmer is shown by no model and keeps 7500.
    plain_textures[0].texture = 0;
    set_market_day(plain_textures);
    picked = NpcRandomizer::pick_npc_for_pose("villagers", pose);
    ASSERT_NE(picked, nullptr);
    EXPECT_FLOAT_EQ(NpcRandomizer::variant(0).weight, 100 * 2);
    EXPECT_FLOAT_EQ(NpcRandomizer::variant(2).weight, 2500 * 3);

    // The draw: the first whose running sum reaches the draw times the total.
    random_reset_unseeded();
    picked = NpcRandomizer::pick_npc_for_pose("villagers", pose);
    const float total = 200 + 2500 + 7500;
    // The running sums are 200, 2700 and 10200. A draw of 0.1, for example, gives 1020, which
    // passes the first sum and falls to the second variant.
    const double x = draw * total;
    const char* want = x <= 200 ? "walk" : x <= 2700 ? "limp" : "dig";
    ASSERT_NE(picked, nullptr);
    EXPECT_STREQ(picked->body.c_str(), want);
    EXPECT_EQ(errors(), Texts{});
}

TEST_F(NpcRandomizerTest, TheGroupsOfTheCurrentSceneAreListedWithASlash) {
    set_globals({npc_tree({R::array("market", {R::array("villagers"), R::array("guards")}),
                           R::array("harbour", {R::array("sailors")})})});
    NameList list;
    Name128 kept;
    // A name put in beforehand shows that the call appends and does not clear the list.
    kept.assign("barrel");
    list.append(kept);
    NpcRandomizer::list_npc_groups(list);
    Texts names;
    for (const Name128& name : list) names.push_back(name.c_str());
    // Groups keep their tree order, and those of harbour stay out because market is the current
    // scene.
    EXPECT_EQ(names, (Texts{"barrel", "/villagers", "/guards"}));

    // A scene without groups, a scene node of the wrong kind, and no globals.
    Scene pier("pier");
    world.scene = &pier;
    // Emptied so that the count shows what the next call adds.
    list.free();
    NpcRandomizer::list_npc_groups(list);
    EXPECT_EQ(list.count(), 0);
    store.globals().release();
    // Built as a table where the randomizer expects an array. Such a scene node is passed over
    // without groups and without an error.
    R wrong = R::table("market", {R::array("villagers")});
    set_globals({npc_tree({wrong})});
    world.scene = &market;
    NpcRandomizer::list_npc_groups(list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(errors(), Texts{});
    store.globals().release();
    NpcRandomizer::list_npc_groups(list);
    // With no tree at all the lookup does log, and its path ends at the scene because no group or
    // time is involved here.
    EXPECT_EQ(errors(), (Texts{"\n\nCan't find script variable [globals.npcrandomization.market]"}));
}

}  // namespace
