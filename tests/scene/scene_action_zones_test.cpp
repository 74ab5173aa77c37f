/*
 * Exercises a scene's action zones and its search for a focus target against two fake service
 * classes whose answers are plain fields. The fixture installs the fakes and builds a scene with a
 * main character; the zone tests then add models with items, offer the items and run the late
 * pass, which compares this frame's zones with those already near. World events raised on the way
 * are turned into text by the fake, so a test compares lists of strings. The scene carries state
 * from frame to frame, so the order of frames, and of emptying the event list between them,
 * matters.
 */
#include "core/scene/scene_action_zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/frame/camera_modes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_settings.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

constexpr Matrix4x3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

// One action item of a test model as the zones see it.
struct Item {
    Vector3 position = {0, 0, 0};
    float range = 3.0f;
    bool available = true;
    // Its point on the virtual screen.
    float x = 0;
    float y = 0;
};

// A key holds the item index in its top byte and the model's handle index in the low bits, so
// 0x02000005 reads as item 2 of the object at index 5. A handle that finds no object prints a
// question mark, which keeps a stale key visible in a failed comparison.
std::string zone_text(uint32_t key) {
    if (key == 0) return "none";
    GameObject* model = object_from_handle(ObjectHandle(key & ObjectHandle::kIndexMask));
    return std::string(model ? model->get_name() : "?") + ":" + std::to_string(key >> 24);
}

// The camera, the character's view, the models' items and heads, all set by
// the test; every world event is noted with the record the scene exposes.
class ZoneServices : public ActionZoneServices {
public:
    bool current_camera(Scene&, Vector3& position, int32_t& kind) override {
        position = camera_position;
        kind = camera_kind;
        return has_camera;
    }
    bool first_camera_pose(Scene&, Matrix4x3& pose) override {
        pose = camera_pose;
        return has_camera;
    }
    bool character_view(GameObject&, Vector3& position, Vector3& forward) override {
        position = eye;
        forward = facing;
        return true;
    }
    bool selection_mode(GameObject&) override { return selecting; }
    int32_t quest_object_state(GameObject& model) override {
        // The state is looked up by name, not by pointer, so a test can set it before the model
        // exists; -1 answers for a model without an entry.
        const auto found = quest_states.find(model.get_name());
        return found == quest_states.end() ? -1 : found->second;
    }
    int32_t action_item_count(GameObject& model) override {
        // Indexing the map adds an empty list for an unknown model, so the count is then 0.
        return static_cast<int32_t>(items[&model].size());
    }
    bool action_item_available(GameObject& model, int32_t item, bool mode) override {
        // Noted before the lookup, so the list also counts queries for items that do not exist.
        modes.push_back(mode);
        const Item* found = find(model, item);
        return found && found->available;
    }
    Vector3 action_item_position(GameObject& model, int32_t item) override {
        const Item* found = find(model, item);
        return found ? found->position : Vector3{0, 0, 0};
    }
    float action_item_range(GameObject& model, int32_t item) override {
        const Item* found = find(model, item);
        return found ? found->range : default_range;
    }
    bool project_action_item(GameObject& model, int32_t item, float& x, float& y) override {
        const Item* found = find(model, item);
        // On failure x and y keep the caller's values.
        if (!found) return false;
        x = found->x;
        y = found->y;
        return true;
    }
    bool head_transform(GameObject& model, Matrix4x3& out) override {
        const auto found = heads.find(&model);
        if (found == heads.end()) return false;
        out = found->second;
        return true;
    }
    bool dialog_focus(GameObject& dialog, ObjectHandle model, Matrix4x3& out) override {
        asked.push_back(std::string("dialog ") + dialog.get_name() + " " + zone_text(model.value));
        out = dialog_pose;
        return true;
    }
    void run_pre_update() override { asked.push_back("pre update"); }
    // In the expected texts state 2 goes with a zone that arrives, -2 with one that leaves, -1 and
    // 1 with losing and taking the focus, and 0 with a moved selection. Flag 1 appears when a list
    // reset or a re-announcement caused the event.
    void fire_world_event(S_EVENT event) override {
        // The record has to be filled before the event fires. Its values are copied into text
        // here, so a later change to the record cannot alter an entry already noted.
        const ActionZoneRecord& record = scene->action_zones.event;
        events.push_back(std::string(script_event_name(event)) + " " + zone_text(record.key) + " icon " +
                         std::to_string(record.icon) + " state " + std::to_string(record.state) + " flag " +
                         std::to_string(record.flag));
    }

    // Returns null for an index outside the model's list. The pointer leads into the vector, so it
    // holds only until that list is changed.
    const Item* find(GameObject& model, int32_t item) {
        std::vector<Item>& list = items[&model];
        return item >= 0 && item < static_cast<int32_t>(list.size()) ? &list[item] : nullptr;
    }

    // Not owned. It must be set before the first event, because fire_world_event reads the record
    // through it.
    Scene* scene = nullptr;
    bool has_camera = true;
    Vector3 camera_position = {0, 1, -10};
    Matrix4x3 camera_pose = kIdentity;
    int32_t camera_kind = CAMERA_KIND_GTA;
    Vector3 eye = {0, 1.5f, 0};
    Vector3 facing = {1, 0, 0};
    bool selecting = false;
    float default_range = 3.0f;
    std::map<std::string, int32_t> quest_states;
    std::map<GameObject*, std::vector<Item>> items;
    std::map<GameObject*, Matrix4x3> heads;
    Matrix4x3 dialog_pose = kIdentity;
    std::vector<bool> modes;
    Texts asked;
    Texts events;
};

// The camera mode, the models' flags and shown state, and the physics hit.
class ZoneSceneServices : public SceneServices {
public:
    int32_t camera_mode() override { return mode; }
    uint64_t model_flags(GameObject& model) override {
        const auto found = flags.find(&model);
        // A model without an entry counts as in view; the acceptance test below shows that flags
        // of 0 get its items refused.
        return found == flags.end() ? 0x8 : found->second;
    }
    // Being in the map is what hides a model; an entry holding false would hide it too.
    bool model_visible(GameObject& model) override { return hidden.count(&model) == 0; }
    float raycast_closest(GameObject&, const Vector3&, const Vector3&, float maximum, uint32_t mask,
                          Vector3&) override {
        masks.push_back(mask);
        // A negative setting means nothing was hit, which is reported as the full ray length.
        return hit_distance < 0 ? maximum : hit_distance;
    }

    int32_t mode = kCameraModeGta;
    std::map<GameObject*, uint64_t> flags;
    std::map<GameObject*, bool> hidden;
    float hit_distance = -1;
    std::vector<uint32_t> masks;
};

// A scene "room" with its main character "hero", ready, seen through a GTA
// camera; models with action items are added by the tests.
class SceneActionZonesTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        // The zone globals and the scene settings outlive a scene, so both are put back to their
        // defaults before and after a test; otherwise a changed focus angle would leak into the
        // next one.
        action_zone_globals() = ActionZoneGlobals();
        scene_settings().general = SceneGeneralSettings();
        zones.scene = scene.get();
        hero = add_model("hero", {});
        scene->main_character_handle = ObjectHandle(hero);
        // Without this flag the scene ignores offers, and no zone would be made.
        scene->action_zones.main_character_ready = 1;
    }
    void TearDown() override {
        // The scene goes first, while both fakes are still installed: the scoped instances are
        // members and end only after TearDown.
        scene->release();
        scene.reset();
        action_zone_globals() = ActionZoneGlobals();
        scene_settings().general = SceneGeneralSettings();
        ObjectRepositoryFixture::TearDown();
    }

    TestObject* add_model(const char* name, std::vector<Item> items) {
        auto* model = new TestObject(name, kObjectModel);
        scene->models.append(ObjectHandle(model));
        // Items are stored under the object's address, so two models with the same name keep
        // separate lists.
        zones.items[model] = std::move(items);
        return model;
    }
    // Items in front of the character, 0.1 apart along x from 1, and 100 apart on the screen.
    TestObject* add_row(const char* name, int32_t count) {
        std::vector<Item> items;
        for (int32_t i = 0; i < count; ++i) {
            Item item;
            // Item 2 stands at x 1.2 and at 200 on the screen. Even item 15, at x 2.5, is about
            // 2.55 from the eye and so within the default range of 3.
            item.position = {1.0f + 0.1f * static_cast<float>(i), 1, 0};
            item.x = 100.0f * static_cast<float>(i);
            items.push_back(item);
        }
        return add_model(name, items);
    }
    void add_physics() {
        scene->physics_scene_handle = ObjectHandle(new TestObject("physics", kObjectPhysicsScene));
    }
    // One frame: the items are offered, then the late pass runs.
    void frame(const std::vector<std::pair<TestObject*, int32_t>>& offers) {
        // Icons are handed out as the offers arrive, so the order of this list decides which
        // newcomer gets which number.
        for (const auto& offer : offers) scene->test_action_spot(*offer.first, offer.second);
        scene->update_action_zones();
    }
    Texts current_zones() const {
        Texts names;
        // Entries come in key order, and since the item index is the top byte, lower items come
        // first whatever order they were offered in.
        for (const auto& entry : scene->action_zones.current) names.push_back(zone_text(entry.first));
        return names;
    }
    Texts taken_events() {
        Texts taken;
        // The swap empties the fake's list, so the next call returns only events raised since this
        // one.
        taken.swap(zones.events);
        return taken;
    }

    ZoneServices zones;
    ZoneSceneServices services;
    // Members are built in this order and destroyed in reverse, so the fakes are in place before
    // the scene is constructed and outlast it.
    ScopedInstance<ActionZoneServices> installed_zones{&zones};
    ScopedInstance<SceneServices> installed_services{&services};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("room");
    TestObject* hero = nullptr;
};

TEST_F(SceneActionZonesTest, ItemsNearTheCharacterGetIconsAndAnOverEventOnce) {
    TestObject* chest = add_row("chest", 3);
    frame({{chest, 0}, {chest, 1}, {chest, 2}});

    EXPECT_EQ(taken_events(), (Texts{"onActionOver chest:0 icon 1 state 2 flag 0",
                                     "onActionOver chest:1 icon 2 state 2 flag 0",
                                     "onActionOver chest:2 icon 3 state 2 flag 0"}));
    EXPECT_EQ(scene->objects_near_main_character(), 3u);
    // One late pass asks for the pre-update exactly once, however many zones it handles.
    EXPECT_EQ(zones.asked, Texts{"pre update"});
    // Outside an event the scripts read nothing.
    EXPECT_EQ(scene->parsed_third_person().value, 0u);
    EXPECT_EQ(scene->current_third_person_id(), 0u);

    // Zones that stay near keep their icons and raise nothing; one that
    // leaves frees its icon, which the next newcomer does not reuse at once.
    frame({{chest, 2}, {chest, 1}, {chest, 0}});
    EXPECT_EQ(taken_events(), Texts{});
    // The highest key is chest:2, as its item index fills the top byte; it must still hold icon 3.
    EXPECT_EQ(scene->action_zones.near.at(scene->action_zones.near.rbegin()->first).icon, 3);
    frame({{chest, 0}, {chest, 2}});
    EXPECT_EQ(taken_events(), Texts{"onActionOut chest:1 icon 2 state -2 flag 0"});
    TestObject* box = add_row("box", 1);
    frame({{chest, 0}, {chest, 2}, {box, 0}});
    // Icon 2 has just been freed, yet the box gets 4: the search goes on from the last number
    // given out instead of taking the lowest free one.
    EXPECT_EQ(taken_events(), Texts{"onActionOver box:0 icon 4 state 2 flag 0"});
}

TEST_F(SceneActionZonesTest, TheScriptsReadTheZoneOfTheEventRunningNow) {
    TestObject* chest = add_row("chest", 2);
    Texts read;
    // The exposed record is what the world's getters answer while the handler runs.
    class ReadingZones : public ZoneServices {
    public:
        // Replaces the text recorder and asks the scene's getters from inside the event, the only
        // time they answer with a zone.
        void fire_world_event(S_EVENT) override {
            read->push_back(zone_text(scene->parsed_third_person().value) + " icon " +
                            std::to_string(scene->current_third_person_id()) + " near " +
                            std::to_string(scene->objects_near_main_character()));
        }
        Texts* read = nullptr;
    };
    ReadingZones reading;
    reading.scene = scene.get();
    // Copied after add_row, which fills the fixture's own fake; a copy taken earlier would know no
    // chest and no item would be found.
    reading.items = zones.items;
    reading.read = &read;
    // Takes the place of the fixture's fake for the rest of this test.
    ScopedInstance<ActionZoneServices> installed{&reading};

    frame({{chest, 0}, {chest, 1}});
    // The count is already 2 during the first event, so the near zones are complete before any
    // handler runs.
    EXPECT_EQ(read, (Texts{"chest:0 icon 1 near 2", "chest:1 icon 2 near 2"}));
}

TEST_F(SceneActionZonesTest, ResetActionListSendsEveryNearZoneOutAndFreesTheIcons) {
    TestObject* chest = add_row("chest", 3);
    frame({{chest, 0}, {chest, 1}, {chest, 2}});
    // Drops the arrival events so that the next comparison sees only those of the reset.
    taken_events();

    scene->reset_action_list();

    EXPECT_EQ(taken_events(), (Texts{"onActionOut chest:0 icon 1 state -2 flag 1",
                                     "onActionOut chest:1 icon 2 state -2 flag 1",
                                     "onActionOut chest:2 icon 3 state -2 flag 1"}));
    EXPECT_EQ(scene->objects_near_main_character(), 0u);
    EXPECT_EQ(log.texts(), Texts{});
    for (uint8_t used : scene->action_zones.icons) EXPECT_EQ(used, 0);

    // An icon a zone of this frame holds is not near yet: it is reported and freed.
    scene->test_action_spot(*chest, 0);
    scene->reset_action_list();
    // The zone was never announced as over, so no matching out event is sent.
    EXPECT_EQ(taken_events(), Texts{});
    EXPECT_EQ(log.texts(), Texts{"Remaining icon in indexIdIcoLua list !"});
    EXPECT_TRUE(scene->action_zones.current.empty());
    for (uint8_t used : scene->action_zones.icons) EXPECT_EQ(used, 0);
}

TEST_F(SceneActionZonesTest, TheSixteenthZoneGetsIconZero) {
    TestObject* shelf = add_row("shelf", 16);
    std::vector<std::pair<TestObject*, int32_t>> offers;
    for (int32_t i = 0; i < 16; ++i) offers.push_back({shelf, i});
    frame(offers);

    std::vector<int32_t> icons;
    for (const auto& entry : scene->action_zones.near) icons.push_back(entry.second.icon);
    // The first number given is 1, and after 15 the count wraps to 0. So 0 is a valid icon, not a
    // mark for no icon.
    EXPECT_EQ(icons, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
    EXPECT_EQ(taken_events().size(), 16u);
}

TEST_F(SceneActionZonesTest, TheCameraKindAndTheActionModeGateTheOffers) {
    TestObject* chest = add_row("chest", 1);
    // State 5 is refused only in action mode; the table offers the same model both ways to show
    // that the GTA camera ignores it.
    zones.quest_states["locked"] = 5;
    TestObject* locked = add_row("locked", 1);
    const struct {
        const char* setting;
        int32_t kind;
        int32_t mode;
        uint8_t action_mode;
        TestObject* model;
        bool made;
    } cases[] = {
        {"GTA camera", CAMERA_KIND_GTA, kCameraModeGame, 0, chest, true},
        {"automatic camera", CAMERA_KIND_AUTO, kCameraModeGame, 0, chest, true},
        {"eye camera", CAMERA_KIND_EYE, kCameraModeGame, 0, chest, false},
        {"stack camera", CAMERA_KIND_STACK, kCameraModeGame, 0, chest, false},
        {"stack camera in action mode", CAMERA_KIND_STACK, kCameraModeGame, 1, chest, true},
        {"quest state 5 in action mode", CAMERA_KIND_STACK, kCameraModeGame, 1, locked, false},
        {"quest state 5 with the GTA camera", CAMERA_KIND_GTA, kCameraModeGame, 0, locked, true},
        {"following the GTA mode", CAMERA_KIND_FOLLOW_MODE, kCameraModeGta, 0, chest, true},
        {"following the game mode", CAMERA_KIND_FOLLOW_MODE, kCameraModeGame, 0, chest, false},
        {"following a playing stack", CAMERA_KIND_FOLLOW_MODE, kCameraStackMode, 1, chest, true},
        {"the character itself", CAMERA_KIND_GTA, kCameraModeGame, 0, hero, false},
    };
    // The hero gets a real item, so the refusal in the last case comes from being the main
    // character and not from having nothing to offer.
    zones.items[hero] = zones.items[chest];
    for (const auto& c : cases) {
        // No late pass runs here, so the zones of the previous case have to be cleared by hand or
        // they would count towards this one.
        scene->action_zones.current.clear();
        zones.camera_kind = c.kind;
        services.mode = c.mode;
        // The setter named after the zoomer is what switches the action mode.
        scene->set_zoomer_mode(c.action_mode != 0);
        scene->test_action_spot(*c.model, 0);
        EXPECT_EQ(scene->action_zones.current.size(), c.made ? 1u : 0u) << c.setting;
    }

    // No camera, or a main character that is not ready, offers nothing.
    scene->set_zoomer_mode(false);
    zones.camera_kind = CAMERA_KIND_GTA;
    for (int32_t missing = 0; missing < 2; ++missing) {
        scene->action_zones.current.clear();
        // The first round lacks only the camera and the second only the ready flag, so each
        // condition is shown to block an offer by itself.
        zones.has_camera = missing != 0;
        scene->action_zones.main_character_ready = missing == 0;
        scene->test_action_spot(*chest, 0);
        EXPECT_TRUE(scene->action_zones.current.empty()) << missing;
    }
}

// Outside action mode an item passes if it is within its range or close in front of the character.
// The spots at 2.4 and 2.6 ahead, both with range 1, bracket the forward reach. Action mode waives
// this test, as the spot behind the character shows, but still refuses an item hidden by geometry.
TEST_F(SceneActionZonesTest, AnItemIsAcceptedInRangeOrInFrontOfTheCharacter) {
    // SetUp adds no physics object; this test supplies one because several cases depend on what
    // the ray hits.
    add_physics();
    // The character stands at the origin facing +x; the camera is 10 behind.
    const struct {
        const char* setting;
        Vector3 spot;
        float range;
        uint64_t flags;
        bool shown;
        float hit_before;  // how far before the item the ray hits; negative: nothing hit
        bool available;
        const char* name;
        bool action_mode;
        bool made;
    } cases[] = {
        {"within range", {0, 1, 2.9f}, 3, 0x8, true, -1, true, "chest", false, true},
        {"out of range, behind", {-2.9f, 1, 1}, 2, 0x8, true, -1, true, "chest", false, false},
        {"out of range, in front", {2.4f, 1, 0}, 1, 0x8, true, -1, true, "chest", false, true},
        {"in front beyond the reach", {2.6f, 1, 0}, 1, 0x8, true, -1, true, "chest", false, false},
        {"in front, too far aside", {0.7f, 1, 2}, 1, 0x8, true, -1, true, "chest", false, false},
        {"in range, not in view", {0, 1, 2.9f}, 3, 0, true, -1, true, "chest", false, false},
        {"in range, hidden", {0, 1, 2.9f}, 3, 0x8, false, -1, true, "chest", false, false},
        {"only the height differs", {0, 9, 2.9f}, 3, 0x8, true, -1, true, "chest", false, true},
        {"hit 0.5 before the item", {0, 1, 2.9f}, 3, 0x8, true, 0.5f, true, "chest", false, true},
        {"hit 0.51 before the item", {0, 1, 2.9f}, 3, 0x8, true, 0.51f, true, "chest", false, false},
        {"not available", {0, 1, 2.9f}, 3, 0x8, true, -1, false, "chest", false, false},
        {"see_tamberly outside action mode",
         {0, 1, 2.9f},
         3,
         0x8,
         true,
         -1,
         true,
         "see_tamberly",
         false,
         false},
        {"see_tamberly in action mode", {0, 1, 2.9f}, 3, 0x8, true, -1, true, "see_tamberly", true, true},
        {"not accepted in action mode", {-2.9f, 1, 1}, 2, 0x8, true, -1, true, "chest", true, true},
        {"hidden behind geometry in action mode",
         {0, 1, 2.9f},
         3,
         0x8,
         true,
         0.51f,
         true,
         "chest",
         true,
         false},
    };
    // Level with most spots, so distances are easy to read: {0, 1, 2.9} is 2.9 away. The spot at
    // height 9 is about 8.5 away in space but 2.9 on the ground, and it passes range 3, so height
    // is left out.
    zones.eye = {0, 1, 0};
    for (const auto& c : cases) {
        Item item;
        item.position = c.spot;
        item.range = c.range;
        item.available = c.available;
        // A new model for each case, so flags and hidden state set earlier cannot carry over.
        TestObject* model = add_model(c.name, {item});
        services.flags[model] = c.flags;
        if (!c.shown) services.hidden[model] = true;
        const Vector3 to_spot = {c.spot.x - zones.camera_position.x, c.spot.y - zones.camera_position.y,
                                 c.spot.z - zones.camera_position.z};
        const float reach = std::sqrt(to_spot.x * to_spot.x + to_spot.y * to_spot.y + to_spot.z * to_spot.z);
        // The ray's distance counts from the camera. For the spot {0, 1, 2.9} the reach is 12.9,
        // so a hit 0.5 before the item is reported at 12.4 and still passes, while one at 12.39
        // blocks it.
        services.hit_distance = c.hit_before < 0 ? -1 : reach - c.hit_before;
        scene->set_zoomer_mode(c.action_mode);
        scene->action_zones.current.clear();
        zones.modes.clear();

        // Called directly with the eye and the facing, so the outcome depends on the item and not
        // on the camera kind.
        scene->check_action_spot(*model, 0, zones.eye, zones.facing);

        EXPECT_EQ(scene->action_zones.current.size(), c.made ? 1u : 0u) << c.setting;
        // Availability is asked exactly once per case, even where the item is then refused for its
        // flags or name, and with the current action mode passed along.
        EXPECT_EQ(zones.modes, std::vector<bool>{c.action_mode}) << c.setting;
    }
    // Compares the first ray only, and needs at least one case to have cast a ray.
    EXPECT_EQ(services.masks.front(), 153u);
}

TEST_F(SceneActionZonesTest, TheNearestAcceptedItemIsRecorded) {
    Item near_item, far_item;
    near_item.position = {0.5f, 1.5f, 0};
    far_item.position = {2.0f, 1.5f, 0};
    // The near item sits between two far ones, 0.5 against 2 from the eye, so picking simply the
    // first or the last offer would fail.
    TestObject* chest = add_model("chest", {far_item, near_item, far_item});
    frame({{chest, 0}, {chest, 1}, {chest, 2}});
    EXPECT_EQ(zone_text(scene->action_zones.nearest_key), "chest:1");
    // The second offer took icon 2, so the recorded icon belongs to the recorded key.
    EXPECT_EQ(scene->action_zones.nearest_icon, 2);
}

TEST_F(SceneActionZonesTest, FocusMovesWhenOneZoneMeetsSeveral) {
    TestObject* chest = add_row("chest", 2);
    frame({{chest, 0}});
    EXPECT_EQ(taken_events(), Texts{"onActionOver chest:0 icon 1 state 2 flag 0"});

    // One near zone among several current ones loses the focus.
    frame({{chest, 0}, {chest, 1}});
    EXPECT_EQ(taken_events(), (Texts{"onActionOut chest:0 icon 1 state -1 flag 0",
                                     "onActionOver chest:1 icon 2 state 2 flag 0"}));

    // A single current zone among several near ones takes it.
    frame({{chest, 1}});
    // The zone that takes the focus is sent as onActionOut too; only its state 1 tells it from
    // chest:0, which left with -2.
    EXPECT_EQ(taken_events(), (Texts{"onActionOut chest:0 icon 1 state -2 flag 0",
                                     "onActionOut chest:1 icon 2 state 1 flag 0"}));
    EXPECT_EQ(zone_text(scene->selected_third_person().value), "chest:1");
}

TEST_F(SceneActionZonesTest, InSelectionModeTheDirectionMovesTheSelectionOncePerPush) {
    // Four items on the screen: a at the centre, b right, c further right, d up.
    std::vector<Item> items(4);
    items[0].x = 500, items[0].y = 400;
    items[1].x = 600, items[1].y = 410;
    items[2].x = 800, items[2].y = 400;
    items[3].x = 500, items[3].y = 200;
    TestObject* shelf = add_model("shelf", items);
    // The four items are offered in every frame, so no zone comes or goes and the only events are
    // those of the selection.
    const std::vector<std::pair<TestObject*, int32_t>> all = {{shelf, 0}, {shelf, 1}, {shelf, 2}, {shelf, 3}};
    zones.selecting = true;
    frame(all);
    taken_events();
    EXPECT_EQ(zone_text(scene->selected_third_person().value), "shelf:0");

    const struct {
        Vector3 direction;
        const char* selected;
    } pushes[] = {
        {{1, 0.01f, 0}, "shelf:1"},   // the nearer one to the right
        {{1, 0.01f, 0}, "shelf:1"},   // held: nothing moves
        {{0, 0, 0}, "shelf:1"},       // released
        {{1, 0.01f, 0}, "shelf:2"},   // pushed again
        {{-1, 0.01f, 0}, "shelf:2"},  // held the other way: nothing moves
        {{0, 0, 0}, "shelf:2"},       // released
        {{-1, -1, 0}, "shelf:1"},     // back: the nearest within the cone, not the straightest
    };
    for (const auto& push : pushes) {
        // The direction has to be set before the frame, as the late pass is what reads it.
        scene->action_zones.selection_direction = push.direction;
        frame(all);
        EXPECT_EQ(zone_text(scene->selected_third_person().value), push.selected) << push.selected;
    }
    // Every move sent the old selection out and the new one over.
    EXPECT_EQ(
        taken_events(),
        (Texts{"onActionOut shelf:0 icon 1 state 0 flag 0", "onActionOver shelf:1 icon 2 state 0 flag 0",
               "onActionOut shelf:1 icon 2 state 0 flag 0", "onActionOver shelf:2 icon 3 state 0 flag 0",
               "onActionOut shelf:2 icon 3 state 0 flag 0", "onActionOver shelf:1 icon 2 state 0 flag 0"}));

    // Leaving selection mode clears the selection and re-announces the last one.
    zones.selecting = false;
    frame(all);
    EXPECT_EQ(scene->selected_third_person().value, 0u);
    EXPECT_EQ(taken_events(), (Texts{"onActionOut shelf:1 icon 2 state 0 flag 0",
                                     "onActionOver shelf:1 icon 2 state 0 flag 0"}));
}

TEST_F(SceneActionZonesTest, ScriptsSelectANearZoneByItsModelsName) {
    TestObject* chest = add_row("chest", 1);
    TestObject* door = add_row("door", 1);
    // A frame has to run first, since only zones that are already near can be selected by name.
    frame({{chest, 0}, {door, 0}});

    // An unknown name and a null one are both refused without a selection being made.
    EXPECT_FALSE(scene->select_action_model("well"));
    EXPECT_FALSE(scene->select_action_model(nullptr));
    EXPECT_TRUE(scene->select_action_model("door"));
    EXPECT_EQ(zone_text(scene->selected_third_person().value), "door:0");
    EXPECT_TRUE(scene->select_action_model("chest"));
    // A new selection moves the old one to previous_selected rather than dropping it.
    EXPECT_EQ(zone_text(scene->action_zones.previous_selected.key), "door:0");
}

TEST_F(SceneActionZonesTest, TheReannounceFlagSendsEveryCurrentZoneOverOnce) {
    TestObject* chest = add_row("chest", 2);
    frame({{chest, 0}, {chest, 1}});
    taken_events();

    scene->action_zones.reannounce = 1;
    frame({{chest, 0}, {chest, 1}});
    // The zones keep icons 1 and 2; flag 1 is what separates this repeat from a first arrival.
    EXPECT_EQ(taken_events(), (Texts{"onActionOver chest:0 icon 1 state 2 flag 1",
                                     "onActionOver chest:1 icon 2 state 2 flag 1"}));
    // The late pass clears the request itself, which is why the following frame stays silent.
    EXPECT_EQ(scene->action_zones.reannounce, 0);
    frame({{chest, 0}, {chest, 1}});
    EXPECT_EQ(taken_events(), Texts{});
}

TEST_F(SceneActionZonesTest, WithoutTheRightCameraOrCharacterNothingUpdates) {
    TestObject* chest = add_row("chest", 1);
    const struct {
        const char* setting;
        int32_t kind;
        bool action_mode;
        bool character;
    } cases[] = {
        {"automatic camera", CAMERA_KIND_AUTO, false, true},
        {"stack camera in action mode", CAMERA_KIND_STACK, true, true},
        {"no main character", CAMERA_KIND_GTA, false, false},
    };
    for (const auto& c : cases) {
        // Offered directly and before the case's settings are applied, so there is a zone to drop
        // each time; with nothing offered, the empty lists below would prove nothing.
        scene->check_action_spot(*chest, 0, zones.eye, zones.facing);
        zones.camera_kind = c.kind;
        scene->set_zoomer_mode(c.action_mode);
        scene->main_character_handle = c.character ? ObjectHandle(hero) : ObjectHandle();
        scene->update_action_zones();
        // Even the pre-update is skipped. The list is not emptied between cases, so the single
        // entry expected at the end also covers the whole loop.
        EXPECT_EQ(zones.asked, Texts{}) << c.setting;
        EXPECT_EQ(taken_events(), Texts{}) << c.setting;
        EXPECT_EQ(scene->objects_near_main_character(), 0u) << c.setting;
        // The frame's zones and their icons are dropped all the same.
        EXPECT_EQ(current_zones(), Texts{}) << c.setting;
        for (uint8_t used : scene->action_zones.icons) EXPECT_EQ(used, 0) << c.setting;
    }
    // The stack camera outside action mode does update.
    zones.camera_kind = CAMERA_KIND_STACK;
    scene->set_zoomer_mode(false);
    scene->main_character_handle = ObjectHandle(hero);
    scene->check_action_spot(*chest, 0, zones.eye, zones.facing);
    scene->update_action_zones();
    EXPECT_EQ(zones.asked, Texts{"pre update"});
    // Each dropped offer took the next icon: 1, 2 and 3.
    EXPECT_EQ(taken_events(), Texts{"onActionOver chest:0 icon 4 state 2 flag 0"});
}

// The automatic camera offers zones but compares none: back under the
// third-person camera nothing of that time is announced or holds an icon.
TEST_F(SceneActionZonesTest, ZonesOfferedUnderTheAutomaticCameraAreNotAnnouncedLater) {
    TestObject* chest = add_row("chest", 2);
    zones.camera_kind = CAMERA_KIND_AUTO;
    // These are 40 offers for the 16 numbers 0 to 15, so icons that were not given back each frame
    // would run out.
    for (int32_t i = 0; i < 20; ++i) frame({{chest, 0}, {chest, 1}});
    EXPECT_EQ(taken_events(), Texts{});
    EXPECT_EQ(current_zones(), Texts{});

    zones.camera_kind = CAMERA_KIND_GTA;
    // An empty frame under the GTA camera: zones left over from before would show up here as
    // arriving or leaving.
    frame({});
    EXPECT_EQ(taken_events(), Texts{});
    frame({{chest, 1}});
    const Texts events = taken_events();
    ASSERT_EQ(events.size(), 1u);
    // Only the start of the text is compared, because the dropped offers have moved the icon count
    // on and the exact number is not the point.
    EXPECT_EQ(events[0].rfind("onActionOver chest:1 icon ", 0), 0u) << events[0];
    int32_t used = 0;
    // A taken slot holds 1, so the sum is the number of icons in use.
    for (uint8_t slot : scene->action_zones.icons) used += slot;
    EXPECT_EQ(used, 1);
    EXPECT_NE(scene->action_zones.near.begin()->second.icon, 0);
}

TEST_F(SceneActionZonesTest, TheResetKeepsOnlyTheActionMode) {
    TestObject* chest = add_row("chest", 1);
    frame({{chest, 0}});
    scene->set_zoomer_mode(true);
    scene->action_zones.reannounce = 1;

    scene->reset_action_zones();

    EXPECT_TRUE(scene->zoomer_mode());
    EXPECT_EQ(scene->objects_near_main_character(), 0u);
    EXPECT_EQ(scene->action_zones.reannounce, 0);
    // The ready flag is cleared too, so offers are ignored after a reset until it is set again.
    EXPECT_EQ(scene->action_zones.main_character_ready, 0);
    EXPECT_EQ(scene->selected_third_person().value, 0u);
    for (uint8_t used : scene->action_zones.icons) EXPECT_EQ(used, 0);
}

// The camera at the origin looks along -z; heads are placed in its view.
class SceneFocusTargetTest : public SceneActionZonesTest {
protected:
    // The default flags mark a model that may be a focus target; with 0x8 alone it is passed over.
    TestObject* add_head(const char* name, const Vector3& head, uint64_t flags = 0x2000008) {
        TestObject* model = add_model(name, {});
        Matrix4x3 pose = kIdentity;
        pose.position = head;
        zones.heads[model] = pose;
        services.flags[model] = flags;
        return model;
    }
    std::string focus(bool expected_result = true) {
        Matrix4x3 out = kIdentity;
        // The empty handle names no model, so the heads are searched and no dialog is asked.
        const bool found = scene->query_view_targets(out, ObjectHandle());
        EXPECT_EQ(found, expected_result);
        char text[64];
        // With nothing found the pose keeps its starting position, so the text reads (0, 0, 0).
        std::snprintf(text, sizeof(text), "(%g, %g, %g)", out.position.x, out.position.y, out.position.z);
        return text;
    }
};

TEST_F(SceneFocusTargetTest, TheDeepestHeadAboveTheWideAngleIsTheFocus) {
    zones.camera_pose = kIdentity;
    // Angles above the view axis: atan2(depth, off-axis distance).
    add_head("near_wide", {0, 0.5f, -2});    // 1.33 rad
    add_head("deep_wide", {0, 1, -5});       // 1.37 rad
    add_head("deep_narrow", {3, 0, -8});     // 1.21 rad, still wide
    add_head("aside", {9, 0, -9.5f});        // 0.81 rad: wide too
    add_head("too_far", {0, 0, -21});        // beyond the aim distance
    add_head("no_flags", {0, 0, -15}, 0x8);  // not a character
    TestObject* hidden = add_head("hidden", {0, 0, -14});
    services.hidden[hidden] = true;
    // The aside head is 9.5 deep, more than the 8 of deep_narrow, and so wins although it is
    // furthest off the axis.
    EXPECT_EQ(focus(), "(9, 0, -9.5)");

    // With a narrower wide angle the deepest wide head is kept.
    scene_settings().general.dof_maximum_focus_angle = 1.3f;
    EXPECT_EQ(focus(), "(0, 1, -5)");
    // Nothing above it: the deepest of all candidates.
    scene_settings().general.dof_maximum_focus_angle = 1.5f;
    EXPECT_EQ(focus(), "(9, 0, -9.5)");
}

TEST_F(SceneFocusTargetTest, NoCandidateOrTheThreeDimensionalModeFindsNothing) {
    add_head("behind", {0, 0, 3});
    // Refused outright, unlike a head that merely misses the wide angle, which can still be chosen
    // when no other head passes.
    add_head("flat", {5, 0, -1});  // 0.2 rad, below the smallest angle
    EXPECT_EQ(focus(false), "(0, 0, 0)");

    // A head that would be chosen, so the next failure can only come from the camera mode.
    add_head("ahead", {0, 0, -3});
    services.mode = kCameraMode3d;
    EXPECT_EQ(focus(false), "(0, 0, 0)");
    // While a camera stack plays the mode reads as the stack's.
    services.mode = kCameraStackMode;
    EXPECT_EQ(focus(), "(0, 0, -3)");
}

TEST_F(SceneFocusTargetTest, TheMainDialogAnswersForAGivenModel) {
    add_head("ahead", {0, 0, -3});
    // The dialog is not among the scene's models, and the test deletes it itself.
    auto* dialog = new TestObject("talk", kObjectDialog);
    scene->main_dialog_handle = ObjectHandle(dialog);
    zones.dialog_pose.position = {7, 7, 7};
    TestObject* chest = add_row("chest", 1);

    Matrix4x3 out = kIdentity;
    EXPECT_TRUE(scene->query_view_targets(out, ObjectHandle(chest)));
    EXPECT_EQ(out.position.x, 7.0f);
    // The text comes from the plain handle, whose top byte is 0, so the :0 here is no item index.
    EXPECT_EQ(zones.asked, Texts{"dialog talk chest:0"});
    // Without a model the heads answer.
    EXPECT_EQ(focus(), "(0, 0, -3)");
    delete dialog;
}

}  // namespace
