/*
 * Runs one scene through its four frame passes and checks which members are called, in what order
 * and with which update bits. Recording members are put straight into the scene's lists and write
 * to a shared journal as a pass reaches them; the tests then filter that journal by pass code. The
 * repository, clocks and services are installed before the scene is made, and the members are
 * deleted before the scene is released. The first two tests need no scene: they check the
 * arithmetic that spreads model updates over several passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/scene.h"
#include "core/scene/scene_services.h"
#include "core/scene/scene_settings.h"
#include "core/scene/scene_sky.h"
#include "core/scene/x4_light.h"
#include "core/script/timer_core.h"
#include "core/script/timer_item.h"
#include "support/render_device_fixture.h"
#include "support/scene_pass_doubles.h"

namespace {

// The order in which tests that use this table run the passes. A physics scene's late pass is
// journalled while update_frame runs, so calls filtered by the late code are complete only after
// the last entry.
constexpr int32_t kPassCodes[] = {Scene::kPassSimulate, Scene::kPassSimulateLate, Scene::kPassPrepareRender,
                                  Scene::kPassUpdateFrame};

// A scene whose sound deletion and light-set refresh the test sees: a sound
// named in `refuse` refuses to go, as one inside its own handler does.
class PassScene : public Scene {
public:
    explicit PassScene(const char* name) : Scene(name) {}

    // The name is noted before the refusal is decided, so `deletions` counts attempts, not
    // removals.
    bool delete_sound_at(int32_t group, int32_t index, const char* name) override {
        deletions.push_back(name);
        if (refuse.count(name) != 0) return false;
        return Scene::delete_sound_at(group, index, name);
    }

    // Takes the place of the real refresh and so has to clear the time-of-day request itself. With
    // the bit left set, the next prepare_render would ask again, and the test that expects one
    // update over two passes would count two.
    bool update_lightset() override {
        ++lightset_updates;
        scene_flags &= ~kTimeOfDayChanged;
        return lightset_result;
    }

    std::set<std::string> refuse;
    std::vector<std::string> deletions;
    int32_t lightset_updates = 0;
    // What a refresh answers. A false comes back as the result of prepare_render, which still
    // restarts the particles in that pass.
    bool lightset_result = true;
};

class SceneFrameTest : public RenderDeviceTest {
protected:
    // The base fixture and the device come first and the scene last; TearDown goes the other way
    // round.
    void SetUp() override {
        RenderDeviceTest::SetUp();
        make_device();
        scene_ = std::make_unique<PassScene>("room");
    }

    // The members go while the scene's lists still hold their handles, then the scene, then the
    // base fixture. A test that ends early at an ASSERT still gets here, so its members are
    // deleted as well.
    void TearDown() override {
        clear_members();
        scene_->release();
        scene_.reset();
        RenderDeviceTest::TearDown();
    }

    // Deletes the members the test gave the scene and empties its lists and
    // cameras, the scene's own state staying as it is.
    void clear_members() {
        PassScene& s = scene();
        // The array is emptied without touching what it points to, since the still-frame test puts
        // the address of a plain integer in it.
        s.cameras.free();
        // The physics scene is known twice, by this handle and by the grid list. The loop below
        // deletes it through the list, so the handle is reset and doesn't go on naming a deleted
        // object.
        s.physics_scene_handle = ObjectHandle();
        DynamicArray<ObjectHandle>* lists[] = {
            &s.models,        &s.lights,        &s.particles,     &s.sprites,       &s.dialogs,      &s.grids,
            &s.sound_rows[0], &s.sound_rows[1], &s.sound_rows[2], &s.sound_rows[3], &s.sound_rows[4]};
        for (DynamicArray<ObjectHandle>* list : lists) {
            for (ObjectHandle handle : *list) delete object_from_handle(handle);
            list->free();
        }
    }

    // `water_reflection` is on in both cases, so the water level alone switches the 0x2 bit that
    // the staggering tests look for on models.
    void set_reflections(bool on) {
        VideoSettings& video = device().current_mode();
        video.water = on ? VideoSettings::kHigh : VideoSettings::kLow;
        video.water_reflection = VideoSettings::kYes;
    }

    // A light of the scene on the light record, with these flags besides its own.
    Light* add_light(const char* name, uint32_t flags) {
        Light* light = Light::create(&light_record, &scene(), name, false);
        light->flags |= flags;
        scene().lights.append(ObjectHandle(light));
        return light;
    }

    // A member of the scene's list, owned by the scene from now on.
    RecordingMember* add(DynamicArray<ObjectHandle>& list, const char* name, GameObjectType type,
                         uint32_t flag_word = 0) {
        auto* member = new RecordingMember(name, type, journal);
        // The late pass finds its removal marks in this word, and the bit that counts depends on
        // the type: 0x80000000 for a model, 0x2000000 for a particle, 0x8000 for a sound.
        member->payload = flag_word;
        list.append(ObjectHandle(member));
        return member;
    }

    // The names that received the pass, in order.
    std::vector<std::string> called(int32_t code) const {
        // Journal order is kept and nothing is merged, so a member called twice in a pass appears
        // twice.
        std::vector<std::string> names;
        for (const PassCall& call : journal)
            if (call.code == code) names.push_back(call.object);
        return names;
    }

    // The result of the pass is dropped, so tests about success or failure call the scene
    // directly. The default branch stands for update_frame.
    void run_pass(int32_t code) {
        switch (code) {
            case Scene::kPassSimulate:
                scene().simulate(now, 0);
                break;
            case Scene::kPassSimulateLate:
                scene().simulate_late(now, 0);
                break;
            case Scene::kPassPrepareRender:
                scene().prepare_render(now, 0);
                break;
            default:
                scene().update_frame(now, 0);
                break;
        }
    }

    PassScene& scene() { return *scene_; }

    // Members are built in this order and destroyed in reverse. Each installer follows the object
    // it points to and so goes before it, and the journal that members write to outlives the
    // scene.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    X4LightData light_record{"room.lamp"};
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    FrameServicesDouble services;
    ScopedInstance<SceneServices> installed_services{&services};
    std::vector<PassCall> journal;
    // The passes here all get this one time. Running timers advance by 0.5 per update with it,
    // while the grid blocking test moves the game clock instead.
    CurrentTime now{0.5};

private:
    std::unique_ptr<PassScene> scene_;
};

// Bit k of the result belongs to pair k. It is set when the divisor is above zero and the index
// less the offset is a multiple of it; a full update drops the second condition. For index 47,
// offset 7 and divisor 40, 47 - 7 = 40 sets bits 0 and 3, and pair 1 with divisor 1 matches too,
// which gives 0x1 + 0x8 + 0x2 = 0xb.
TEST(UpdateSchedule, FlagsFollowEachPairsDivisorAndOffset) {
    struct Case {
        int32_t divisors[4];
        int32_t offsets[4];
        int32_t index;
        bool full_update;
        uint32_t flags;
    };
    const Case cases[] = {
        {{-1, -1, -1, -1}, {0, 0, 0, 0}, 0, true, 0x0},    // every pair off, even for a full update
        {{40, -1, -1, 40}, {0, 0, 0, 0}, 40, false, 0x9},  // index 40 is 0 modulo 40
        {{40, -1, -1, 40}, {0, 0, 0, 0}, 41, false, 0x0},
        {{40, 1, -1, 40}, {7, 0, 0, 7}, 47, false, 0xb},
        {{40, 1, -1, 40}, {7, 0, 0, 7}, 3, false, 0x2},
        {{40, 1, -1, 40}, {7, 0, 0, 7}, 3, true, 0xb},  // a full update reaches every on pair
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, true, 0x0},     // a divisor of 0 is off
        {{-1, -1, 5, -1}, {0, 0, 2, 0}, 12, false, 0x4},
    };
    for (const Case& c : cases) {
        UpdateSchedule schedule;
        // The table lists divisors before offsets, but a pair takes its offset first.
        for (int32_t k = 0; k < UpdateSchedule::kPairCount; ++k)
            schedule.pairs[k] = {c.offsets[k], c.divisors[k]};
        EXPECT_EQ(schedule.flags_for(c.index, c.full_update), c.flags) << "index " << c.index;
    }
}

// advance() moves an offset on by one and wraps it at its divisor: from 0 with divisor 3 it goes
// 1, 2, 0, 1, 2. With divisor 1 the step lands on 0 again, and pairs 2 and 3 keep their default
// divisor and don't move.
TEST(UpdateSchedule, OffsetsWrapAtTheirDivisorAndOffPairsStayAtZero) {
    UpdateSchedule schedule;
    schedule.pairs[0].divisor = 3;
    schedule.pairs[1].divisor = 1;
    std::vector<int32_t> offsets;
    for (int step = 0; step < 5; ++step) {
        schedule.advance();
        offsets.push_back(schedule.pairs[0].offset);
        EXPECT_EQ(schedule.pairs[1].offset, 0);
        EXPECT_EQ(schedule.pairs[2].offset, 0);
        EXPECT_EQ(schedule.pairs[3].offset, 0);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{1, 2, 0, 1, 2}));
}

// Two of eighty models with bit 0 in a piece fit a divisor of 40, where indexes i and i + 40 come
// up together. The offset moves one step per simulate call, so 80 pieces go round twice and reach
// each model twice, whatever the starting offset. That matters because the second reflection
// setting carries on with the schedule the first one left.
TEST_F(SceneFrameTest, EightyModelsShareTheStaggeredBitsOverEightyPieces) {
    for (bool reflections : {false, true}) {
        SCOPED_TRACE(reflections ? "reflections on" : "reflections off");
        set_reflections(reflections);
        for (int32_t i = 0; i < 80; ++i)
            add(scene().models, ("model" + std::to_string(i)).c_str(), kObjectModel);
        // The light gets the pass but has no part in the schedule, so its flags must stay 0.
        add(scene().lights, "light", kObjectLight);

        std::vector<std::vector<int32_t>> bit0_pieces(80), bit3_pieces(80);
        for (int32_t piece = 0; piece < 80; ++piece) {
            journal.clear();
            scene().simulate(now, 0);
            // Eighty models and the light. This is an assert because the counts below mean nothing
            // if a call is lacking.
            ASSERT_EQ(journal.size(), 81u);
            int32_t with_bit0 = 0;
            for (const PassCall& call : journal) {
                if (call.object == "light") {
                    EXPECT_EQ(call.flags, 0u);
                    continue;
                }
                // What follows the five letters of "model" is the index the member was added with.
                const int32_t model = std::stoi(call.object.substr(5));
                EXPECT_EQ(call.flags & 0x4u, 0u);
                EXPECT_EQ((call.flags & 0x2u) != 0, reflections) << call.object << " piece " << piece;
                if (call.flags & 0x1u) {
                    bit0_pieces[model].push_back(piece);
                    ++with_bit0;
                }
                if (call.flags & 0x8u) bit3_pieces[model].push_back(piece);
            }
            EXPECT_EQ(with_bit0, 2) << "piece " << piece;
        }
        for (int32_t model = 0; model < 80; ++model) {
            EXPECT_EQ(bit0_pieces[model].size(), 2u) << "model " << model;
            // Comparing the pieces themselves, not just their number, shows that pairs 0 and 3 run
            // in step.
            EXPECT_EQ(bit3_pieces[model], bit0_pieces[model]) << "model " << model;
        }

        // Without this the second setting would start with 160 models and two lights.
        clear_members();
    }
}

// A full update gives the 80 models 0x1 + 0x2 + 0x8 = 0xb in a single pass; bit 2 stays off
// because its pair is off. The pass uses up the flag, so the next one is back to two models with
// bit 0.
TEST_F(SceneFrameTest, FullUpdateGivesEveryModelItsBitsOnceAndIsCleared) {
    set_reflections(true);
    for (int32_t i = 0; i < 80; ++i) add(scene().models, ("model" + std::to_string(i)).c_str(), kObjectModel);
    scene().scene_flags |= Scene::kFullUpdate;

    scene().simulate(now, 0);
    ASSERT_EQ(journal.size(), 80u);
    for (const PassCall& call : journal) EXPECT_EQ(call.flags, 0xbu) << call.object;
    EXPECT_EQ(scene().scene_flags & Scene::kFullUpdate, 0u);

    journal.clear();
    scene().simulate(now, 0);
    EXPECT_EQ(
        std::count_if(journal.begin(), journal.end(), [](const PassCall& call) { return call.flags & 1u; }),
        2);
}

// The linked members enter each list first, so list order alone would give the wrong result. A
// pass has to go through models, lights, particles, sprites and sounds for the unlinked members
// and then once more for the linked ones, so a linked member finds the unlinked ones already done.
TEST_F(SceneFrameTest, LinkedMembersRunAfterTheUnlinkedOnesOfEveryList) {
    TestObject parent("parent");
    const Matrix4x3 offset = {};
    for (const char* group : {"linked", "plain"}) {
        const std::string prefix = group;
        RecordingMember* members[] = {
            add(scene().models, (prefix + " model").c_str(), kObjectModel),
            add(scene().lights, (prefix + " light").c_str(), kObjectLight),
            add(scene().particles, (prefix + " particle").c_str(), kObjectParticle),
            add(scene().sprites, (prefix + " sprite").c_str(), kObjectSprite),
            add(scene().sound_rows[2], (prefix + " sound").c_str(), kObjectSound),
        };
        if (prefix == "linked") {
            for (RecordingMember* member : members) ASSERT_TRUE(member->link().set(&parent, offset, nullptr));
        }
    }
    const std::vector<std::string> expected = {
        "plain model",  "plain light",  "plain particle",  "plain sprite",  "plain sound",
        "linked model", "linked light", "linked particle", "linked sprite", "linked sound"};
    // The journal isn't cleared between the passes; the filter by code keeps them apart.
    for (int32_t code : kPassCodes) {
        run_pass(code);
        EXPECT_EQ(called(code), expected) << "pass " << code;
    }
}

// Names carry the mode number, so a call left from an earlier mode can't pass for one of this
// mode. In a still frame the models, lights, particles and sprites are skipped in the four passes,
// while sounds run as before.
TEST_F(SceneFrameTest, StillFrameFreezesMembersButNotSoundsAndDialogs) {
    for (int32_t mode = 0; mode < kCameraModeCount; ++mode) {
        SCOPED_TRACE("camera mode " + std::to_string(mode));
        const bool frozen = mode == kCameraModeStillframe;
        services.mode = mode;
        journal.clear();
        services.camera_updates = 0;
        const std::string tag = std::to_string(mode);
        add(scene().models, ("model" + tag).c_str(), kObjectModel);
        add(scene().lights, ("light" + tag).c_str(), kObjectLight);
        add(scene().particles, ("particle" + tag).c_str(), kObjectParticle);
        add(scene().sprites, ("sprite" + tag).c_str(), kObjectSprite);
        add(scene().sound_rows[4], ("sound" + tag).c_str(), kObjectSound);
        add(scene().dialogs, ("dialog" + tag).c_str(), kObjectDialog);
        // The grid list is where clear_members finds and deletes this member; the scene reaches it
        // through the handle set below.
        RecordingMember* physics = add(scene().grids, ("physics" + tag).c_str(), kObjectPhysicsScene);
        scene().physics_scene_handle = ObjectHandle(physics);
        // One array entry is enough to show whether the camera update is reached. The integer
        // lives for this turn of the loop, and clear_members empties the array before it goes.
        int32_t camera_word = 0;
        scene().cameras.append(reinterpret_cast<SceneCamera*>(&camera_word));  // never dereferenced

        for (int32_t code : kPassCodes) run_pass(code);

        const std::vector<std::string> running = {"model" + tag, "light" + tag, "particle" + tag,
                                                  "sprite" + tag, "sound" + tag};
        const std::vector<std::string> sounds_only = {"sound" + tag};
        for (int32_t code : kPassCodes) {
            std::vector<std::string> members = called(code);
            // The dialog and the physics scene follow rules of their own, checked further down, so
            // they are taken out before the comparison.
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [&](const std::string& name) {
                                             return name == "dialog" + tag || name == "physics" + tag;
                                         }),
                          members.end());
            EXPECT_EQ(members, frozen ? sounds_only : running) << "pass " << code;
        }
        const std::vector<std::string> late = called(Scene::kPassSimulateLate);
        // The dialog was added after the other running members, yet its late pass comes first, in
        // a still frame too.
        EXPECT_EQ(late.front(), "dialog" + tag);
        // The physics scene's late pass comes from update_frame only.
        EXPECT_EQ(std::count(late.begin(), late.end(), "physics" + tag), frozen ? 0 : 1);
        // Four passes have run, but the cameras are updated once among them.
        EXPECT_EQ(services.camera_updates, frozen ? 0 : 1);

        clear_members();
    }
}

// The scene keeps its timers in a core of its own, and the last argument of create() separates
// those a still frame stops from those it doesn't. Over the three frames the scene's game timer
// reads 0.5, 0.5, 1.0, while the other two read 0.5, 1.0, 1.5.
TEST_F(SceneFrameTest, StillFrameStopsOnlyTheScenesGameTimeTimers) {
    TimerCore global;
    ASSERT_NE(scene().timer_core(), nullptr);
    TimerItem* scene_game = scene().timer_core()->create("scene game", 100.0, "", false);
    TimerItem* scene_system = scene().timer_core()->create("scene system", 100.0, "", true);
    TimerItem* global_game = global.create("global game", 100.0, "", false);
    ASSERT_TRUE(scene_game && scene_system && global_game);

    struct Case {
        int32_t mode;
        double scene_game;
    };
    double expected_scene_game = 0.0;
    int32_t frames = 0;
    for (const Case& c :
         {Case{kCameraModeGame, 0.5}, Case{kCameraModeStillframe, 0.0}, Case{kCameraModePlayer, 0.5}}) {
        services.mode = c.mode;
        global.update(now);
        EXPECT_TRUE(scene().update_timers(now));
        ++frames;
        expected_scene_game += c.scene_game;
        EXPECT_DOUBLE_EQ(scene_game->elapsed, expected_scene_game) << "mode " << c.mode;
        EXPECT_DOUBLE_EQ(scene_system->elapsed, 0.5 * frames) << "mode " << c.mode;
        EXPECT_DOUBLE_EQ(global_game->elapsed, 0.5 * frames) << "mode " << c.mode;
    }
    scene().timer_core()->delete_all();
}

// A mark counts for its own type alone: "keep model" carries the particle's bit and "keep
// particle" the model's, and both stay. "gone model 2" has a further bit set, so the mark must be
// tested as a bit and not by equality. Of the 13 members 7 go.
TEST_F(SceneFrameTest, MarkedMembersAreRemovedAfterTheWalk) {
    add(scene().models, "keep model", kObjectModel, 0x2000000);
    add(scene().models, "gone model", kObjectModel, 0x80000000);
    add(scene().models, "keep model 2", kObjectModel);
    add(scene().models, "gone model 2", kObjectModel, 0x80000001);
    add(scene().particles, "gone particle", kObjectParticle, 0x2000000);
    add(scene().particles, "keep particle", kObjectParticle, 0x80000000);
    add(scene().sound_rows[1], "gone sound", kObjectSound, 0x8000);
    add(scene().sound_rows[1], "keep sound", kObjectSound);
    add(scene().sound_rows[1], "gone sound 2", kObjectSound, 0x8000);
    // It stands before another marked sound in its row, so a refusal must not end the search for
    // the rest.
    add(scene().sound_rows[3], "stuck sound", kObjectSound, 0x8000);
    add(scene().sound_rows[3], "gone sound 3", kObjectSound, 0x8000);
    // Of two sounds of one name, the marked one goes.
    add(scene().sound_rows[2], "auto-sound-id", kObjectSound);
    add(scene().sound_rows[2], "auto-sound-id", kObjectSound, 0x8000);
    scene().refuse = {"stuck sound"};
    std::vector<std::string> destroyed;
    // The hook is static and captures a local vector. It is reset right after the pass, because
    // TearDown deletes the remaining members and would otherwise call it when the vector is gone.
    TestObject::on_destroy = [&](const TestObject& object) { destroyed.push_back(object.name().c_str()); };

    EXPECT_TRUE(scene().simulate_late(now, 0));
    TestObject::on_destroy = nullptr;

    // Every member had its pass before anything went.
    EXPECT_EQ(called(Scene::kPassSimulateLate).size(), 13u);
    // The order of removal isn't part of the rule, hence the sort. A vector keeps duplicates, so a
    // member destroyed twice would show.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed,
              (std::vector<std::string>{"auto-sound-id", "gone model", "gone model 2", "gone particle",
                                        "gone sound", "gone sound 2", "gone sound 3"}));
    ASSERT_EQ(scene().sound_rows[2].count(), 1);
    // Both sounds had the same name, so the payload tells which one is left: 0 belongs to the
    // unmarked one.
    EXPECT_EQ(static_cast<TestObject*>(object_from_handle(scene().sound_rows[2][0]))->payload, 0u);
    auto names = [](const DynamicArray<ObjectHandle>& list) {
        std::set<std::string> result;
        for (ObjectHandle handle : list) result.insert(object_from_handle(handle)->get_name());
        return result;
    };
    EXPECT_EQ(names(scene().models), (std::set<std::string>{"keep model", "keep model 2"}));
    EXPECT_EQ(names(scene().particles), (std::set<std::string>{"keep particle"}));
    EXPECT_EQ(names(scene().sound_rows[1]), (std::set<std::string>{"keep sound"}));
    EXPECT_EQ(names(scene().sound_rows[3]), (std::set<std::string>{"stuck sound"}));
    // The refusing sound is asked once in the pass, not again after each rescan.
    EXPECT_EQ(std::count(scene().deletions.begin(), scene().deletions.end(), "stuck sound"), 1);
}

// `character_ready` stays true after the delete, so what ends the second pass is the handle whose
// object is gone. The pass then returns false before it has called a member or tried to delete a
// sound.
TEST_F(SceneFrameTest, MainCharacterThatIsGoneEndsTheLatePassBeforeTheMembers) {
    add(scene().models, "model", kObjectModel);
    add(scene().sound_rows[0], "sound", kObjectSound, 0x8000);
    // Owned by the test and in none of the scene's lists, so it can be deleted between two passes.
    auto* character = new TestObject("hero");
    services.character = ObjectHandle(character);
    services.character_ready = true;

    EXPECT_TRUE(scene().simulate_late(now, 0));
    EXPECT_EQ(scene().action_zones.main_character_ready, 1);
    EXPECT_EQ(called(Scene::kPassSimulateLate), (std::vector<std::string>{"model", "sound"}));

    delete character;
    journal.clear();
    scene().deletions.clear();
    EXPECT_FALSE(scene().simulate_late(now, 0));
    EXPECT_EQ(scene().action_zones.main_character_ready, 0);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(scene().deletions.empty());
}

// The two failures are set one after the other, so the second call differs from the first by the
// physics result alone.
TEST_F(SceneFrameTest, UpdateFrameFailsWhenThePhysicsLatePassFails) {
    RecordingMember* physics = add(scene().grids, "physics", kObjectPhysicsScene);
    scene().physics_scene_handle = ObjectHandle(physics);
    RecordingMember* model = add(scene().models, "model", kObjectModel);
    model->result = false;

    EXPECT_TRUE(scene().update_frame(now, 0));  // a member's failure does not fail the pass
    physics->result = false;
    EXPECT_FALSE(scene().update_frame(now, 0));
}

namespace {

// A sky that counts its updates.
class CountingSky : public SceneSky {
public:
    CountingSky() : SceneSky(nullptr) {}
    bool update(const CurrentTime& /*time*/) override {
        ++updates;
        return true;
    }
    int32_t updates = 0;
};

}  // namespace

// The sky's values follow it while it is hidden too: fog and post-processing
// do not keep those of the last sky shown.
TEST_F(SceneFrameTest, UpdateFrameUpdatesTheSkyShownOrHidden) {
    // The sky is handed over to the scene and not deleted here; the pointer is kept to switch it
    // and read its count.
    auto* sky = new CountingSky;
    Scene scene(nullptr, sky);
    for (bool visible : {true, false, true}) {
        SCOPED_TRACE(visible);
        sky->set_visible(visible);
        // Reset in each turn, so the 1 below means once per pass.
        sky->updates = 0;
        EXPECT_TRUE(scene.update_frame(now, 0));
        EXPECT_EQ(sky->updates, 1);
    }
    scene.release();
}

// Lights are tried in list order, and the first four each fall short in one way: no shadow flag,
// no directional flag, the wrong time of day, not a Light. "night_shadow" has the same flags as
// "later", so its name is what rules it out by day. "chosen" qualifies through kShadowForced,
// which serves as well as kShadow.
TEST_F(SceneFrameTest, PrepareRenderPicksTheFirstShadowCastingLightOfTheTimeOfDay) {
    scene().sky().time_of_day = SceneSky::kDay;
    add_light("no kind", Light::kDirectional);
    add_light("no shadow", Light::kShadow);
    add_light("night_shadow", Light::kDirectional | Light::kShadow);
    // It has the type code of a light but isn't a Light object, so the search has to check more
    // than the code.
    add(scene().lights, "not a light", kObjectLight);
    Light* chosen = add_light("chosen", Light::kDirectional | Light::kShadowForced);
    Light* later = add_light("later", Light::kDirectional | Light::kShadow);

    scene().prepare_render(now, 0);
    EXPECT_EQ(scene().shadow_light, chosen);
    if (scene().shadow_manager) {
        EXPECT_EQ(scene().shadow_manager->light(), chosen);
    }

    // A shadow light that left the scene is replaced by the next one.
    ASSERT_TRUE(scene().delete_light(chosen));
    scene().prepare_render(now, 0);
    EXPECT_EQ(scene().shadow_light, later);
}

// Both requests are served in one pass, and the failed refresh makes the result false without
// holding up the particles. In the second pass `lightset_result` is still false, but the request
// bit is clear, so the refresh isn't called and the pass succeeds.
TEST_F(SceneFrameTest, PrepareRenderRefreshesLightSetsAndRestartsParticlesOnRequest) {
    add(scene().particles, "smoke", kObjectParticle);
    add(scene().particles, "fire", kObjectParticle);
    scene().scene_flags |= Scene::kParticleRestart | Scene::kTimeOfDayChanged;
    scene().lightset_result = false;

    EXPECT_FALSE(scene().prepare_render(now, 0));
    EXPECT_EQ(scene().lightset_updates, 1);
    EXPECT_EQ(services.restarted, (std::vector<std::string>{"smoke", "fire"}));
    EXPECT_EQ(scene().scene_flags & Scene::kParticleRestart, 0u);

    services.restarted.clear();
    EXPECT_TRUE(scene().prepare_render(now, 0));
    EXPECT_EQ(scene().lightset_updates, 1);
    EXPECT_TRUE(services.restarted.empty());

    // A still frame leaves the light-set request for later.
    services.mode = kCameraModeStillframe;
    scene().scene_flags |= Scene::kTimeOfDayChanged;
    EXPECT_TRUE(scene().prepare_render(now, 0));
    EXPECT_EQ(scene().lightset_updates, 1);
}

// States 1 and 3 are dropped, 0 and 2 stay in their order. The dropped groups lie in the middle
// and at the end, so removal has to handle both places.
TEST_F(SceneFrameTest, PrepareRenderDropsEndedFadeGroups) {
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        FadeGroup group;
        group.state = state;
        FadeEntry entry;
        entry.value = static_cast<float>(state);
        group.entries.append(entry);
        scene().fade_groups.append(std::move(group));
    }
    scene().prepare_render(now, 0);
    ASSERT_EQ(scene().fade_groups.count(), 2);
    EXPECT_EQ(scene().fade_groups[0].state, 0u);
    EXPECT_EQ(scene().fade_groups[1].state, 2u);
}

// A refresh stores the game time in `blocking_time`, and the next is due once a period has passed.
// With period 1, 5.5 is only 0.5 after 5.0 and changes nothing, while 6.0 is exactly 1.0 after it
// and refreshes. With period 0 each pass refreshes.
TEST_F(SceneFrameTest, GridBlockingRefreshesOncePerPeriodOfGameTime) {
    SceneGeneralSettings& settings = scene_settings().general;
    // The settings don't belong to the fixture and outlive this test, so the old period is put
    // back at the end.
    const float saved_period = settings.grid_update_period;
    struct Case {
        float period;
        double times[4];
        double refreshed[4];
    };
    const Case cases[] = {
        {1.0f, {5.0, 5.5, 6.0, 6.5}, {5.0, 5.0, 6.0, 6.0}},
        {0.0f, {5.0, 5.0, 5.25, 9.0}, {5.0, 5.0, 5.25, 9.0}},
    };
    for (const Case& c : cases) {
        settings.grid_update_period = c.period;
        // Far enough back for the first step to be due: 5.0 - (-1.0) = 6.0 exceeds both periods.
        scene().blocking_time = -1.0;
        for (int i = 0; i < 4; ++i) {
            clocks.game_clock.time = c.times[i];
            scene().prepare_render(now, 0);
            EXPECT_DOUBLE_EQ(scene().blocking_time, c.refreshed[i]) << "period " << c.period << " step " << i;
        }
    }
    settings.grid_update_period = saved_period;
}

// A directional resource whose name marks it as casting shadows.
TEST_F(SceneFrameTest, AfterOneStepTheDirectionalShadowResourceIsTheShadowLight) {
    scene().sky().time_of_day = SceneSky::kDay;
    // The light below is created on this record, so the record is declared first and is still
    // there when the light is deleted.
    X4LightData sun_record{"room.shadow_sun"};
    sun_record.entry.data = X4Light::create(X4Light::kDirect);
    // The resource is built by hand, not loaded, so the flag that says its header is present has
    // to be set here.
    sun_record.entry.flags |= kResourceHeaderLoaded;
    static_cast<X4Light&>(*sun_record.entry.data).flags |= X4Light::kShadow;
    Light* sun = Light::create(&sun_record, &scene(), "shadow_sun", false);
    ASSERT_NE(sun, nullptr);
    scene().lights.append(ObjectHandle(sun));
    ASSERT_TRUE(sun->push());

    // Its kind is known only once the light has taken its step.
    scene().prepare_render(now, 0);
    EXPECT_EQ(scene().shadow_light, nullptr);
    // add_light puts the directional flag on a light directly. This one has to get its kind from
    // the resource, so a simulate must come between its creation and the prepare_render that finds
    // it.
    scene().simulate(now, 0);
    scene().prepare_render(now, 0);
    EXPECT_EQ(scene().shadow_light, sun);
    ASSERT_NE(scene().shadow_manager, nullptr);
    EXPECT_EQ(scene().shadow_manager->light(), sun);

    // Deleted, it is forgotten by the shadows at once and by the scene at its
    // next pass, even with no other light to take its place.
    ASSERT_TRUE(scene().delete_light(sun));
    EXPECT_EQ(scene().shadow_manager->light(), nullptr);
    scene().prepare_render(now, 0);
    EXPECT_EQ(scene().shadow_light, nullptr);
    EXPECT_EQ(scene().shadow_manager->light(), nullptr);
}

}  // namespace
