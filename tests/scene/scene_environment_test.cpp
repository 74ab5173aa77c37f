/*
 * Checks how a Scene picks its ambient area from the camera position, turns entries of the globals
 * tree into sound requests, and starts or fades the matching sounds, plus how it applies lightmap
 * texture sets and model scales. Two recording fakes answer the scene's service calls from plain
 * fields and note what the scene asks for. The fixture installs them before it builds the scene,
 * and loads the globals from serialized records. A typical test fills the globals and the fakes,
 * calls one scene method, then compares the noted calls, the sound rows and the logged errors.
 * Fakes keep their state between calls, so repeated updates can show that nothing is done twice.
 */
#include "core/scene/scene_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/x4_pose.h"
#include "core/script/script_variable.h"
#include "core/script/script_variable_store.h"
#include "support/test_objects.h"
#include "support/variable_records.h"

namespace {

using Texts = std::vector<std::string>;
using R = VariableRecord;

// Sounds made as a sound device would (none while it is off), the camera mode
// as the test sets it, and particle restarts noted.
class SceneSide : public SceneServices {
public:
    GameObject* create_sound(int32_t channel, const char* name, const char* alias, uint32_t flags) override {
        // Noted before the device check, so an attempt that fails is in the list too.
        calls.push_back("create " + std::to_string(channel) + " " + name + " " + alias + " " +
                        std::to_string(flags));
        if (!device_on) return nullptr;
        auto* sound = new TestObject(name, kObjectSound);
        // The payload holds the creation flags; add_sound_flags later ORs its marks into the same
        // value, and the fixture's row() prints the result.
        sound->payload = flags;
        return sound;
    }
    int32_t camera_mode() override { return mode; }
    void restart_particle(GameObject& particle) override {
        calls.push_back(std::string("restart ") + particle.get_name());
    }

    // Tests that set no mode run in this one.
    int32_t mode = kCameraModeGame;
    bool device_on = true;
    Texts calls;
};

// The tests use two bits of flags: 0x1 for an enabled element and 0x4 for one just switched on.
struct SpriteElementState {
    uint32_t flags;
    std::string item;
};

// The defaults matter: the maps in GameSide create an entry on first access, so a model no test
// has touched reads as scale 1 and texture set -1.
struct ModelState {
    float scale = 1.0f;
    int32_t texture_set = -1;
    bool elements_dirty = false;
};

// The game side of the environment: the current scene, the "Game" scene
// text, waypoints, the current camera, sprite elements, models and sound
// fades as the test sets them; what is done to sounds and models is noted.
class GameSide : public EnvironmentServices {
public:
    Scene* current_scene() override { return current; }
    const char* game_scene_text() override { return scene_text.c_str(); }
    void collect_waypoints(WaypointSet*, DynamicArray<X4Pose*>& out) override {
        // Hands out raw pointers while the vector keeps ownership, so waypoints must not be
        // changed while the scene uses the list.
        for (const std::unique_ptr<X4Pose>& pose : waypoints) out.append(pose.get());
    }
    bool camera_position(Scene&, int32_t index, Vector3& out) override {
        // Camera 0 is the one that can exist; for another index, or without a camera, out is left
        // untouched.
        if (!has_camera || index != 0) return false;
        out = camera;
        return true;
    }
    // The presence of the name counts, not the bool stored with it.
    bool sprite_shown(GameObject& sprite) override { return shown_sprites.count(sprite.get_name()) != 0; }
    int32_t sprite_element_count(GameObject& sprite) override {
        // A sprite without an entry gets an empty one here and so counts zero elements. The
        // accessors below index without a range check and rely on the caller staying under this
        // count.
        return static_cast<int32_t>(elements[sprite.get_name()].size());
    }
    uint32_t sprite_element_flags(GameObject& sprite, int32_t e) override {
        return elements[sprite.get_name()][e].flags;
    }
    void set_sprite_element_flags(GameObject& sprite, int32_t e, uint32_t flags) override {
        elements[sprite.get_name()][e].flags = flags;
    }
    const char* sprite_element_item(GameObject& sprite, int32_t e) override {
        // Points into the stored string, so it holds until the element list or that item is
        // changed.
        return elements[sprite.get_name()][e].item.c_str();
    }
    bool set_model_texture_set(GameObject& model, int32_t set) override {
        models[model.get_name()].texture_set = set;
        return true;
    }
    float model_scale_x(GameObject& model) override { return models[model.get_name()].scale; }
    void set_model_scale(GameObject& model, float scale) override {
        // std::to_string prints six decimals, which is why the tests expect texts such as
        // "2.500000".
        calls.push_back(std::string("scale ") + model.get_name() + " " + std::to_string(scale));
        // Stored so that the next model_scale_x call reports the new scale; the test that applies
        // scales twice depends on it.
        models[model.get_name()].scale = scale;
    }
    void mark_model_elements_dirty(GameObject& model) override {
        models[model.get_name()].elements_dirty = true;
    }
    void set_sound_fade(GameObject& sound, float first, float value) override {
        // A later fade for the same sound name replaces the earlier one.
        fades[sound.get_name()] = {first, value};
    }
    void add_sound_flags(GameObject& sound, uint32_t flags) override {
        // The cast holds because the sounds come from SceneSide::create_sound, which makes
        // TestObjects.
        static_cast<TestObject&>(sound).payload |= flags;
    }
    void fade_out_sound(GameObject& sound, float seconds) override {
        // Just noted: the sound is not removed, so it can still be found in its row afterwards.
        calls.push_back(std::string("fade out ") + sound.get_name() + " " + std::to_string(seconds));
    }

    Scene* current = nullptr;
    // Completes the variable name "ambient_<scene text>", here "ambient_village".
    std::string scene_text = "village";
    std::vector<std::unique_ptr<X4Pose>> waypoints;
    bool has_camera = false;
    Vector3 camera = {0, 0, 0};
    std::map<std::string, bool> shown_sprites;
    std::map<std::string, std::vector<SpriteElementState>> elements;
    std::map<std::string, ModelState> models;
    std::map<std::string, std::pair<float, float>> fades;
    Texts calls;
};

// A square floor of side 4 around the point, at its height.
std::unique_ptr<X4Pose> floor_volume(const char* name, const Vector3& centre) {
    auto volume = std::make_unique<X4Pose_Volume>();
    volume->name.assign(name);
    volume->pose.position = centre;
    for (const Vector3& corner : {Vector3{-2, 0, -2}, Vector3{2, 0, -2}, Vector3{2, 0, 2}, Vector3{-2, 0, 2}})
        volume->points.append(Vector3{centre.x + corner.x, centre.y, centre.z + corner.z});
    return volume;
}

// Members are destroyed in reverse order, so each ScopedInstance goes before the object it points
// to. Keep each service declared ahead of its installer, and the scene after them all.
class SceneEnvironmentTest : public ObjectRepositoryFixture {
protected:
    void TearDown() override {
        // The members belong to the test.
        scene->models.free();
        scene->sprites.free();
        scene->particles.free();
        // The order matters: the lists are emptied first so that releasing the scene does not
        // reach objects held in owned, then the scene goes, then the objects, and the base fixture
        // is torn down last.
        scene->release();
        scene.reset();
        owned.clear();
        ObjectRepositoryFixture::TearDown();
    }

    // The globals tree: the root's children.
    void set_globals(std::vector<VariableRecord> children) {
        // A named local, so the buffer outlives the stream that reads from it.
        const std::string bytes = variable_record_bytes(R::array("root", std::move(children)));
        MemoryStream stream;
        stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
        // A failed ASSERT returns from this helper alone; the calling test carries on with
        // whatever globals there are.
        ASSERT_GT(store.globals().read_single_file(stream, "globals", 0), 0);
    }
    // "sounds.ambient.3d.ambient_<scene text>" with the children.
    static VariableRecord area_sounds(const std::string& scene_text, std::vector<VariableRecord> areas) {
        return R::array(
            "sounds",
            {R::array("ambient", {R::array("3d", {R::array("ambient_" + scene_text, std::move(areas))})})});
    }
    ScriptVariable* global(const char* path) {
        ScriptVariable* root = store.globals().tree();
        // Gives null without a tree or for an unknown path; find is reached only after test has
        // confirmed the path.
        return root && root->test(path) ? root->find(path) : nullptr;
    }

    // The list receives a handle while owned keeps the object alive until TearDown.
    TestObject& add_member(DynamicArray<ObjectHandle>& list, const char* name, GameObjectType type) {
        auto* object = new TestObject(name, type);
        owned.emplace_back(object);
        EXPECT_TRUE(list.append(ObjectHandle(object)));
        return *object;
    }
    // The names and creation flags of a row's sounds.
    Texts row(int32_t index) {
        Texts out;
        // Flags come out in decimal, so 0x2006 reads as 8198; the expected texts use
        // std::to_string to match.
        for (ObjectHandle handle : scene->sound_rows[index]) {
            auto* sound = static_cast<TestObject*>(object_from_handle(handle));
            out.push_back(std::string(sound->get_name()) + " " + std::to_string(sound->payload));
        }
        return out;
    }
    // Stands for sounds that have played out. It deletes at index 0 until the row is empty, so
    // each call has to remove an entry for the loop to end.
    void drop_row(int32_t index) {
        while (!scene->sound_rows[index].empty()) scene->delete_sound_at(index, 0, "");
    }
    Texts errors() const { return log.texts_with(kSeverityError); }

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    RenderCore render;
    ScopedInstance<RenderCore> installed_render{&render};
    SceneSide scene_side;
    ScopedInstance<SceneServices> installed_scene_side{&scene_side};
    GameSide game;
    ScopedInstance<EnvironmentServices> installed_game{&game};
    ScriptVariableStore store;
    ScopedInstance<ScriptVariableStore> installed_store{&store};
    std::vector<std::unique_ptr<TestObject>> owned;
    // The name is part of the variable paths: lightmaps are read under "lm_room" and scales under
    // "scale.room".
    std::unique_ptr<Scene> scene = std::make_unique<Scene>("room");
};

}  // namespace

// The spec is peeled in order: one leading "#" sets the explicit flag, then a known row name with
// ":" picks the row. "#ambient_loop:wind" thus becomes "wind" in row 3. Without a row name the
// sound goes to row 2. Just one "#" is removed, so "##effect:x" leaves "#effect:x", which no
// longer starts with a row name.
TEST(AmbientSoundSpecTest, LeadingHashAndRowNameArePeeledOff) {
    struct Case {
        const char* spec;
        const char* name;
        int32_t row;
        bool explicit_flag;
    };
    const Case cases[] = {
        {"wind", "wind", 2, false},
        {"#ambient_loop:wind", "wind", 3, true},
        {"ambient_loop:wind", "wind", 3, false},
        {"ambient:birds", "birds", 2, false},
        {"effect:door", "door", 0, false},
        {"voice:hello", "hello", 1, false},
        {"music:theme", "theme", 4, false},
        // Only a whole row name followed by ":" counts.
        {"loop:wind", "loop:wind", 2, false},
        {"ambient_loopwind", "ambient_loopwind", 2, false},
        {"#", "", 2, true},
        {"##effect:x", "#effect:x", 2, true},
    };
    ScriptVariable link("element");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        AmbientSoundRequest request;
        // Filled with values other than zero so that the checks below prove the parser resets both
        // fields.
        request.keep = 1;
        request.fade = 7;
        parse_ambient_sound(c.spec, request, &link, "");
        EXPECT_EQ(request.name.str(), c.name);
        EXPECT_EQ(request.row, c.row);
        EXPECT_EQ(request.explicit_flag != 0, c.explicit_flag);
        EXPECT_EQ(request.keep, 0);
        EXPECT_EQ(request.fade, 0.0f);
        EXPECT_EQ(request.link, &link);
    }
}

TEST(AmbientSoundSpecTest, AFadeRangeMakesTheRequestExplicitWithAValueInside) {
    struct Case {
        const char* range;
        float low;
        float high;  // exclusive unless equal to low
    };
    // A comma is the decimal sign and a semicolon parts the bounds, so "0,5;1,5" means 0.5 to 1.5.
    // A single number is both bounds.
    const Case cases[] = {{"1;3", 1, 3}, {"2", 2, 2}, {"0,5;1,5", 0.5f, 1.5f}, {"4;4", 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // Any value within the range is correct, so each range is parsed many times to give a
        // stray value a chance to show.
        for (int i = 0; i < 200; ++i) {
            AmbientSoundRequest request;
            parse_ambient_sound("ambient_loop:wind", request, nullptr, c.range);
            // The spec has no "#", so the flag can come from the range alone.
            ASSERT_EQ(request.explicit_flag, 1);
            ASSERT_GE(request.fade, c.low);
            // With equal bounds the fade equals the upper one, and the strict comparison would
            // fail.
            if (c.high > c.low) {
                ASSERT_LT(request.fade, c.high);
            } else {
                ASSERT_EQ(request.fade, c.low);
            }
        }
    }
}

// Among the floors under the camera the one with the smallest drop wins. From height 1,
// "sound:hall" at 0.5 is 0.5 below and "sound:cave" at -3 is 4 below, so the area is "hall", the
// text after the prefix. Without a match the area is "default".
TEST_F(SceneEnvironmentTest, TheLowestSoundVolumeUnderTheCameraNamesTheArea) {
    game.has_camera = true;
    game.camera = {0.5f, 1, 0.3f};
    // Must be 0, the one index for which the fake returns a position.
    scene->current_camera = 0;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> floors;  // name and floor height at x = 0
        const char* area;
    };
    // The camera is at height 1. A floor at 1.05 still counts and one at 1.5 does not, so the
    // tolerance upwards is at least 0.05 and below 0.5.
    const std::vector<Case> cases = {
        {"none", {}, "default"},
        {"the nearer floor wins", {{"sound:cave", -3}, {"sound:hall", 0.5f}}, "hall"},
        {"order does not matter", {{"sound:hall", 0.5f}, {"sound:cave", -3}}, "hall"},
        {"on equal heights the later one", {{"sound:hall", 0.5f}, {"sound:porch", 0.5f}}, "porch"},
        {"a floor just above the camera counts", {{"sound:cave", -3}, {"sound:attic", 1.05f}}, "attic"},
        {"a floor further above does not", {{"sound:attic", 1.5f}}, "default"},
        {"other volumes are not areas", {{"trigger:hall", 0.9f}, {"sound:cave", -3}}, "cave"},
        {"the prefix alone names an empty area", {{"sound:", 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.waypoints.clear();
        for (const auto& floor : c.floors)
            game.waypoints.push_back(floor_volume(floor.first, {0, floor.second, 0}));
        // No case expects "old", so an area left unchanged fails the check.
        scene->ambient_area.assign("old");
        scene->find_ambient_area();
        EXPECT_EQ(scene->ambient_area.str(), c.area);
    }

    // A camera off every floor, and a point waypoint of the name, give no area.
    game.waypoints.clear();
    game.waypoints.push_back(floor_volume("sound:hall", {10, 0, 0}));
    // A plain X4Pose has no outline to stand on, so the matching prefix is not enough.
    auto point = std::make_unique<X4Pose>();
    point->name.assign("sound:point");
    game.waypoints.push_back(std::move(point));
    // The last case left the area empty, so "default" has to come from this call.
    scene->find_ambient_area();
    EXPECT_EQ(scene->ambient_area.str(), "default");
}

// Without a camera a named area is kept, but an empty one still becomes "default". In the 2d mode
// the area is emptied whatever it was, and the floor at the origin plays no part.
TEST_F(SceneEnvironmentTest, TheScreenModeEmptiesTheAreaAndNoCameraLeavesItAsItWas) {
    game.waypoints.push_back(floor_volume("sound:hall", {0, 0, 0}));
    scene->ambient_area.assign("cave");
    scene->find_ambient_area();
    EXPECT_EQ(scene->ambient_area.str(), "cave");
    scene->ambient_area.clear();
    scene->find_ambient_area();
    EXPECT_EQ(scene->ambient_area.str(), "default");

    scene_side.mode = kCameraMode2d;
    scene->find_ambient_area();
    EXPECT_EQ(scene->ambient_area.str(), "");
}

TEST_F(SceneEnvironmentTest, AnAreaSoundIsMadeOnceKeptAndFadedOutInStillFrames) {
    // The outer "default" is the area and the inner one is the variable whose text is the sound
    // spec.
    set_globals({area_sounds("village", {R::array("default", {R::string("default", "ambient_loop:wind")})})});

    scene->update_ambient_sounds();
    // An automatic sound's name is "auto#amb@snd=" plus the sound's own name, which is also passed
    // as the alias. That prefix is how later updates recognise it.
    EXPECT_EQ(scene_side.calls, Texts{"create 3 auto#amb@snd=wind wind 6"});
    // Made with flags 2 and 0x4, then marked 0x2000; its fade starts at 1.0.
    EXPECT_EQ(row(3), Texts{"auto#amb@snd=wind " + std::to_string(0x2006)});
    // The first number is the starting level, the second the request's fade, which is 0 because
    // the spec gives no range.
    EXPECT_EQ(game.fades["auto#amb@snd=wind"], (std::pair<float, float>{1.0f, 0.0f}));

    // The wanted sound is already in its row, so this update neither makes nor fades anything.
    scene->update_ambient_sounds();
    EXPECT_EQ(scene_side.calls.size(), 1u);
    EXPECT_TRUE(game.calls.empty());

    // In this mode the sound is no longer wanted. It is faded out over one second and marked
    // 0x4000, turning 0x2006 into 0x6006, but stays in its row.
    scene_side.mode = kCameraModeStillframe;
    scene->update_ambient_sounds();
    EXPECT_EQ(game.calls, Texts{"fade out auto#amb@snd=wind 1.000000"});
    EXPECT_EQ(row(3), Texts{"auto#amb@snd=wind " + std::to_string(0x6006)});
    EXPECT_EQ(scene_side.calls.size(), 1u);
    EXPECT_TRUE(errors().empty());
}

// Of the three sounds, the automatic rain is unwanted and fades; the plain "wind" lacks the
// automatic prefix and is ignored; the automatic wind meets the request although it is in row 0
// and the spec means row 2.
TEST_F(SceneEnvironmentTest, OtherSoundsAreLeftAloneAndAnUnwantedAutomaticOneFades) {
    set_globals({area_sounds("village", {R::array("default", {R::string("default", "wind")})})});
    scene->add_sound(2, "auto#amb@snd=rain", "rain", 0);
    scene->add_sound(2, "wind", "wind", 0);
    scene->add_sound(0, "auto#amb@snd=wind", "wind", 0);
    // Drops what the setup noted, leaving just the calls of the update to compare.
    scene_side.calls.clear();

    scene->update_ambient_sounds();
    // The automatic wind of row 0 has the wanted name, so it is kept where it is.
    EXPECT_TRUE(scene_side.calls.empty());
    EXPECT_EQ(game.calls, Texts{"fade out auto#amb@snd=rain 1.000000"});
}

// In an array each element's name is the spec and its text the fade range. An "enabled>" element
// makes no request itself but switches the spec named after it on or off. Five elements therefore
// give two requests: wind and owl, with music:theme switched off.
TEST_F(SceneEnvironmentTest, AnArrayOfSpecsGivesOneRequestPerSwitchedOnElement) {
    set_globals({area_sounds(
        "village", {R::array("default", {R::array("default", {
                                                                 R::string("#AMBIENT_LOOP:Wind", "1;3"),
                                                                 R::string("effect:owl", ""),
                                                                 R::string("music:theme", ""),
                                                                 R::boolean("enabled>music:theme", false),
                                                                 R::boolean("enabled>effect:owl", true),
                                                             })})})});
    bool enabled = true;
    DynamicArray<AmbientSoundRequest> requests;
    EXPECT_TRUE(
        scene->resolve_ambient_sounds("default", requests, "sounds.ambient.3d.ambient_", "default", enabled));
    EXPECT_FALSE(enabled);
    ASSERT_EQ(requests.count(), 2);
    // The spec was written "#AMBIENT_LOOP:Wind", so case is folded in both the row name and the
    // sound name.
    EXPECT_EQ(requests[0].name.str(), "wind");
    EXPECT_EQ(requests[0].row, 3);
    EXPECT_EQ(requests[0].explicit_flag, 1);
    EXPECT_EQ(requests[0].keep, 0);
    EXPECT_GE(requests[0].fade, 1.0f);
    EXPECT_LT(requests[0].fade, 3.0f);
    // The link is the very element the request was read from, not the array around it.
    EXPECT_EQ(requests[0].link, &global("sounds.ambient.3d.ambient_village.default.default")->child(0));
    EXPECT_EQ(requests[1].name.str(), "owl");
    EXPECT_EQ(requests[1].row, 0);
    EXPECT_EQ(requests[1].explicit_flag, 0);

    scene->update_ambient_sounds();
    // Creation flags as the device gets them: 2 for an implicit sound, plus 0x4.
    EXPECT_EQ(scene_side.calls,
              (Texts{"create 3 auto#amb@snd=wind wind 4", "create 0 auto#amb@snd=owl owl 6"}));
    // Row 0 fades from 0.
    EXPECT_EQ(game.fades["auto#amb@snd=owl"].first, 0.0f);
    // The update resolves the specs anew and may arrive at another value than requests[0].fade, so
    // just the lower bound is checked.
    EXPECT_GE(game.fades["auto#amb@snd=wind"].second, 1.0f);
}

// The name "ambient_<scene>#<weather>_<time>" is tried first, then the plain "ambient_<scene>".
// Weather 2 with time 2 reads "rain_evening" and gives storm; a form that is absent or holds an
// empty text falls back to wind.
TEST_F(SceneEnvironmentTest, TheWeatherAndTimeOfDayFormComesFirstWhenItHoldsAValue) {
    const auto area = [](const std::string& scene_text, const char* sound) {
        return R::array("ambient_" + scene_text, {R::array("default", {R::string("default", sound)})});
    };
    set_globals(
        {R::array("sounds", {R::array("ambient", {R::array("3d", {
                                                                     area("village", "wind"),
                                                                     area("village#rain_evening", "storm"),
                                                                     area("village#fog_day", ""),
                                                                 })})})});
    // Weather and time are taken from the current scene, not from the scene whose sounds are
    // resolved. With no current scene the values set on this one have no effect.
    Scene current("village");
    struct Case {
        const char* what;
        bool has_current;
        int32_t weather;
        int32_t time_of_day;
        const char* sound;
    };
    const Case cases[] = {
        {"no current scene: clear day", false, 2, 2, "wind"},
        {"rain in the evening", true, 2, 2, "storm"},
        {"an empty value falls back", true, 3, 1, "wind"},
        {"no such form", true, 1, 0, "wind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current.sky().weather = c.weather;
        current.sky().time_of_day = c.time_of_day;
        game.current = c.has_current ? &current : nullptr;
        bool enabled = false;
        DynamicArray<AmbientSoundRequest> requests;
        EXPECT_TRUE(scene->resolve_ambient_sounds("default", requests, "sounds.ambient.3d.ambient_",
                                                  "default", enabled));
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests[0].name.str(), c.sound);
    }
    // The fake outlives this local scene, so its pointer is cleared before the scene is released.
    game.current = nullptr;
    current.release();

    // An unknown area returns false, leaves enabled and the list untouched and logs no error.
    bool enabled = true;
    DynamicArray<AmbientSoundRequest> requests;
    EXPECT_FALSE(
        scene->resolve_ambient_sounds("cellar", requests, "sounds.ambient.3d.ambient_", "default", enabled));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(errors(), Texts{});
}

// The "#" makes the sound explicit, so it is made on entering the area and not again while the
// area stays the same. Its creation flags lack the 2 of an implicit sound: 0x4 plus the 0x2000
// mark gives 0x2004.
TEST_F(SceneEnvironmentTest, AnExplicitAreaSoundPlaysOncePerEntry) {
    set_globals({area_sounds("village", {R::array("hall", {R::string("default", "#effect:gong")})})});
    game.has_camera = true;
    game.camera = {0.5f, 1, 0.3f};
    scene->current_camera = 0;
    game.waypoints.push_back(floor_volume("sound:hall", {0, 0, 0}));

    scene->update_ambient_sounds();
    EXPECT_EQ(row(0), Texts{"auto#amb@snd=gong " + std::to_string(0x2004)});
    // It played out; staying in the hall does not start it again.
    drop_row(0);
    scene->update_ambient_sounds();
    EXPECT_TRUE(row(0).empty());

    // Out and back in.
    game.camera = {20, 1, 0};
    // At x = 20 the camera is off the floor, which ends at x = 2. The area becomes "default",
    // which has no sounds here, and the change lets the gong start on the next entry.
    scene->update_ambient_sounds();
    EXPECT_EQ(scene->ambient_area.str(), "default");
    game.camera = {0.5f, 1, 0.3f};
    scene->update_ambient_sounds();
    EXPECT_EQ(row(0), Texts{"auto#amb@snd=gong " + std::to_string(0x2004)});
}

TEST_F(SceneEnvironmentTest, ASoundTheDeviceCannotMakeClearsItsVariable) {
    set_globals({area_sounds("village", {R::array("default", {R::string("default", "wind")})})});
    scene_side.device_on = false;
    scene->update_ambient_sounds();

    ScriptVariable* area = global("sounds.ambient.3d.ambient_village.default");
    ASSERT_NE(area, nullptr);
    // The variable stays in the tree as a child but loses its name and its text, becoming the
    // number 1. Without a spec to read, the next update does not try the device again.
    ASSERT_EQ(area->child_count(), 1);
    EXPECT_STREQ(area->child(0).name(), "");
    EXPECT_EQ(area->child(0).type(), kVariableNumber);
    EXPECT_EQ(area->child(0).get_float(), 1.0f);
    // The cleared variable asks for nothing more.
    scene_side.calls.clear();
    scene->update_ambient_sounds();
    EXPECT_TRUE(scene_side.calls.empty());
}

// Sprite sounds are looked up by sprite name and then by element item, as in
// "sounds.ambient.sprite.ambient_village.map.door". Sprites that are not shown are passed over, so
// "hidden" keeps its flags.
TEST_F(SceneEnvironmentTest, ShownSpritesAskForTheirEnabledElementsSoundsInTheScreenMode) {
    set_globals({R::array(
        "sounds",
        {R::array("ambient",
                  {R::array("sprite", {R::array("ambient_village",
                                                {R::array("map", {
                                                                     R::string("door", "#effect:creak"),
                                                                     R::string("fire", "crackle"),
                                                                     R::string("off", "hum"),
                                                                 })})})})})});
    add_member(scene->sprites, "map", kObjectSprite);
    add_member(scene->sprites, "hidden", kObjectSprite);
    game.shown_sprites["map"] = true;
    // The door is enabled and just switched on (0x1 and 0x4), the fire is merely enabled, and
    // "off" has 0x4 without being enabled. The explicit creak needs both bits, while the implicit
    // crackle is asked for with 0x1 alone.
    game.elements["map"] = {{0x5, "door"}, {0x1, "fire"}, {0x4, "off"}};
    game.elements["hidden"] = {{0x5, "door"}};
    scene_side.mode = kCameraMode2d;

    scene->update_ambient_sounds();
    EXPECT_EQ(scene_side.calls,
              (Texts{"create 0 auto#amb@snd=creak creak 4", "create 2 auto#amb@snd=crackle crackle 6"}));
    // Bit 0x4 is taken by the request; a disabled element keeps it.
    EXPECT_EQ(game.elements["map"][0].flags, 0x1u);
    EXPECT_EQ(game.elements["map"][1].flags, 0x1u);
    EXPECT_EQ(game.elements["map"][2].flags, 0x4u);
    EXPECT_EQ(game.elements["hidden"][0].flags, 0x5u);
    EXPECT_EQ(scene->ambient_area.str(), "");

    // The creak played out: not again until the element is switched on again.
    drop_row(0);
    // The first update left the door at 0x1, so the explicit creak is not asked for; setting 0x5
    // again below brings it back.
    scene->update_ambient_sounds();
    EXPECT_TRUE(row(0).empty());
    game.elements["map"][0].flags = 0x5;
    scene->update_ambient_sounds();
    EXPECT_EQ(row(0).size(), 1u);
}

TEST_F(SceneEnvironmentTest, LightmapsSetTheListedModelsTextureSetsAndSkipMissingOnes) {
    // The path is lightmap, "lm_" plus the scene name, time of day, weather, model. Time comes
    // before weather here, the reverse of the order in the ambient sound names.
    set_globals({R::array(
        "lightmap",
        {R::array("lm_room", {R::array("day", {R::array("clear",
                                                        {
                                                            R::number_value("crate", 2),
                                                            R::number_value("ghost", 5),
                                                            R::string("barrel", "3"),
                                                        })}),
                              R::array("evening", {R::array("rain", {
                                                                        R::number_value("crate", 7),
                                                                    })})})})});
    add_member(scene->models, "crate", kObjectModel);
    add_member(scene->models, "barrel", kObjectModel);

    // With no current scene the day and clear branch is read. The missing ghost is logged but does
    // not stop the others or change the result, and the text "3" serves as the number 3.
    EXPECT_TRUE(scene->update_lightmaps());
    EXPECT_EQ(game.models["crate"].texture_set, 2);
    EXPECT_EQ(game.models["barrel"].texture_set, 3);
    EXPECT_EQ(errors(), Texts{"Lightmap update: Can't find lightmap object [ghost]: object not exist "
                              "<<setup.lightmap.lm_room.day.clear>>"});

    // The current scene's sky picks the branch.
    Scene current("village");
    current.sky().weather = 2;
    current.sky().time_of_day = 2;
    game.current = &current;
    EXPECT_TRUE(scene->update_lightmaps());
    EXPECT_EQ(game.models["crate"].texture_set, 7);
    current.sky().weather = 3;
    // The ghost error from the first call is still in the log and would fail the check that
    // nothing is logged.
    log.logger().clear();
    // Weather 3 has no branch under evening. With a store present that is a quiet false, unlike
    // the missing store in the next test.
    EXPECT_FALSE(scene->update_lightmaps());
    EXPECT_TRUE(log.texts().empty());
    game.current = nullptr;
    current.release();
}

TEST_F(SceneEnvironmentTest, WithoutAGlobalStoreLightmapsAndScalesLogTheMissingVariable) {
    // Puts a null store in place of the fixture's one.
    ScopedInstance<ScriptVariableStore> none{nullptr};
    EXPECT_FALSE(scene->update_lightmaps());
    // The variable is looked up, and its absence logged, even though the mode is not the 3d one.
    scene->apply_model_scales();
    EXPECT_EQ(errors(), (Texts{"\n\nCan't find script variable [globals.lightmap.lm_room.day.clear]",
                               "\n\nCan't find script variable [globals.scale.room]"}));
}

TEST_F(SceneEnvironmentTest, ListedModelsTakeTheirScaleInThe3dModeAndOneOtherwise) {
    set_globals({R::array(
        "scale", {R::array("room", {R::number_value("Crate", 2.5f), R::number_value("ghost", 3)})})});
    add_member(scene->models, "crate", kObjectModel);
    add_member(scene->models, "barrel", kObjectModel);

    // Outside the 3d mode the target is 1, which both models already have, so no scale is set.
    scene->apply_model_scales();
    EXPECT_TRUE(game.calls.empty());

    scene_side.mode = kCameraMode3d;
    // Applied twice on purpose: the second pass reads back 2.5 and sets nothing. "Crate" matches
    // the model "crate" despite the case, and the unmatched ghost logs no error.
    scene->apply_model_scales();
    scene->apply_model_scales();
    EXPECT_EQ(game.calls, Texts{"scale crate 2.500000"});

    for (int32_t mode : {kCameraModeGame, kCameraModePlayer}) {
        game.calls.clear();
        // Put back to 2.5 for each mode, since a model already at 1 would need no call.
        game.models["crate"].scale = 2.5f;
        scene_side.mode = mode;
        scene->apply_model_scales();
        EXPECT_EQ(game.calls, Texts{"scale crate 1.000000"}) << mode;
    }
    EXPECT_TRUE(errors().empty());
}

// Zero is also the distance at the camera itself, so the result alone does not tell whether a
// camera exists. The other value is a 3-4-5 triangle: from {3, 0, 0} to {0, 0, 4} is the root of 9
// + 16.
TEST_F(SceneEnvironmentTest, DistanceToTheFirstCameraIsZeroWithoutOne) {
    EXPECT_EQ(scene->distance_to_first_camera({3, 0, 0}), 0.0f);
    game.has_camera = true;
    game.camera = {0, 0, 4};
    EXPECT_FLOAT_EQ(scene->distance_to_first_camera({3, 0, 0}), 5.0f);
}

TEST_F(SceneEnvironmentTest, EveryModelAndParticleIsMarked) {
    add_member(scene->models, "crate", kObjectModel);
    add_member(scene->models, "barrel", kObjectModel);
    add_member(scene->particles, "smoke", kObjectParticle);
    add_member(scene->particles, "fire", kObjectParticle);

    scene->mark_models_elements_dirty();
    EXPECT_TRUE(game.models["crate"].elements_dirty);
    EXPECT_TRUE(game.models["barrel"].elements_dirty);
    scene->mark_particles_restart();
    // Restarts go through the scene services, in the order of the particle list.
    EXPECT_EQ(scene_side.calls, (Texts{"restart smoke", "restart fire"}));
}
