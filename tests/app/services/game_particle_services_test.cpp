/*
 * Checks the answers particles get about the game around them: view mode, pause, camera, screen
 * sprite, scene objects, waypoints and sounds. The fixture makes a recording scene the save game's
 * current one, and the tests change that scene, its camera or the game core and read the effect
 * through services(). Unlike the model services, the camera queries here take no scene and go by
 * the current one. Where the calls made matter as well as the answers, the recorded call list is
 * compared too.
 */
#include "app/services/game_particle_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/save/save_game.h"
#include "app/startup/game_core.h"
#include "core/foundation/scoped_instance.h"
#include "core/model/particle.h"
#include "core/scene/intersection.h"
#include "core/scene/x4_pose.h"
#include "core/sound/sound_device.h"
#include "support/engine_globals.h"
#include "support/world_doubles.h"

namespace game_particle_services_test {

namespace {

Matrix4x3 at(float x, float y, float z) {
    return Matrix4x3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
}

// A perspective projection looking down +z from the origin (view = identity):
// 90 degrees wide and high, near 1, far 100.
Matrix4 looking_down_z() {
    // With w equal to z the side planes lie at |x| = z and |y| = z, and depth runs from 0 at z = 1
    // to 1 at z = 100.
    const float n = 1.0f;
    const float f = 100.0f;
    return Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
}

// The engine's globals with a current recording scene: a model "hero", a
// particle "spark", the screen sprite "menu" and a camera at (4, 1, 0) as the
// active one.
class GameParticleServicesTest : public EngineGlobalsTest {
protected:
    void SetUp() override {
        EngineGlobalsTest::SetUp();
        scene = std::make_unique<RecordingWorldScene>(calls);
        hero = &scene->add(std::make_unique<RecordingModel>("hero", calls), kObjectModel);
        spark = &scene->add(std::make_unique<RecordingParticle>("spark", calls), kObjectParticle);
        menu = &scene->add(std::make_unique<RecordingSprite>("menu", calls), kObjectSprite);
        camera = std::make_unique<RecordingCamera>(calls);
        camera->pose = at(4, 1, 0);
        // The scene holds only a pointer; the camera belongs to the fixture and is destroyed after
        // the scene.
        scene->cameras.push_back(camera.get());
        scene->active_camera = 0;
        SaveGame::instance()->set_current_scene(scene.get());
    }
    void TearDown() override {
        // Done first, so that the save game does not point at a destroyed scene.
        SaveGame::instance()->forget_scenes();
        scene.reset();
        EngineGlobalsTest::TearDown();
    }

    ParticleServices& services() { return particle_services(); }
    // Sets the view volume but leaves the pose at (4, 1, 0). The volume still starts at the
    // origin: a small sphere at (6, 0, 5) is expected outside it, though seen from x = 4 it would
    // be well inside.
    void look_down_z() {
        camera->projection = looking_down_z();
        camera->view_projection = looking_down_z();
    }

    CallList calls;
    std::unique_ptr<RecordingWorldScene> scene;
    std::unique_ptr<RecordingCamera> camera;
    // Owned by the scene, like the two below, and gone once TearDown resets it.
    RecordingModel* hero = nullptr;
    RecordingParticle* spark = nullptr;
    RecordingSprite* menu = nullptr;
};

TEST_F(GameParticleServicesTest, AreTheParticlesServicesWhileTheGlobalsLive) {
    EXPECT_EQ(ParticleServices::instance(), &game_particle_services());
}

TEST_F(GameParticleServicesTest, ViewFlagAndHardPauseAreTheRootsState) {
    EXPECT_FALSE(services().view_3d());
    game_core().state_flags |= GameCore::kCameraModeFlag2;
    EXPECT_TRUE(services().view_3d());
    game_core().state_flags &= ~GameCore::kCameraModeFlag2;
    EXPECT_FALSE(services().view_3d());

    EXPECT_FALSE(services().hard_paused());
    game_core().hard_pause = true;
    EXPECT_TRUE(services().hard_paused());
    // The flag lives in the game core and not in the fixture, so it is cleared again.
    game_core().hard_pause = false;
}

TEST_F(GameParticleServicesTest, TheCameraIsTheCurrentScenesActiveOne) {
    Vector3 position{};
    ASSERT_TRUE(services().camera_position(position));
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(position.y, 1.0f);

    // Without a camera a box counts as seen and a sphere as not.
    scene->active_camera = -1;
    EXPECT_FALSE(services().camera_position(position));
    IntersectionOBBox box;
    box.set(at(0, 0, -50), Vector3{1, 1, 1});
    EXPECT_TRUE(services().camera_sees(box));
    EXPECT_FALSE(services().camera_sees(Vector3{0, 0, 5}, 1.0f));
}

TEST_F(GameParticleServicesTest, BoxesAndSpheresAreSeenWhenTheyMeetTheClipVolume) {
    struct Case {
        const char* what;
        Vector3 centre;
        float radius;
        bool seen;
    };
    // One expectation serves both shapes. At x = 5.5, z = 5 the centre is 0.5 / sqrt(2), about
    // 0.35, outside the side plane, so a radius of 1 reaches in; at x = 20 it is 15 / sqrt(2),
    // about 10.6, outside. Past the far plane, a centre at 100.5 reaches back to 99.5 and one at
    // 102 only to 101.
    const std::vector<Case> cases = {
        {"ahead", {0, 0, 5}, 1.0f, true},
        {"behind", {0, 0, -5}, 1.0f, false},
        {"off to the side", {20, 0, 5}, 1.0f, false},
        {"straddling the side plane", {5.5f, 0, 5}, 1.0f, true},
        {"above", {0, 20, 5}, 1.0f, false},
        {"beyond the far plane", {0, 0, 102}, 1.0f, false},
        {"reaching over the far plane", {0, 0, 100.5f}, 1.0f, true},
    };
    look_down_z();
    for (const Case& c : cases) {
        IntersectionOBBox box;
        box.set(at(c.centre.x, c.centre.y, c.centre.z), Vector3{c.radius, c.radius, c.radius});
        EXPECT_EQ(services().camera_sees(box), c.seen) << c.what;
        EXPECT_EQ(services().camera_sees(c.centre, c.radius), c.seen) << c.what;
    }
    // The side plane at x = z: a sphere whose centre is 1 off it needs a radius above 1 / sqrt(2).
    EXPECT_FALSE(services().camera_sees(Vector3{6, 0, 5}, 0.7f));
    // The distance is about 0.707, so 0.7 stops just short of the plane and 0.72 just crosses it;
    // a test that left the plane's normal unnormalised would reject both.
    EXPECT_TRUE(services().camera_sees(Vector3{6, 0, 5}, 0.72f));

    // A camera without a perspective projection has no view volume yet.
    camera->projection = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The same sphere was rejected as "behind" above. This differs from having no camera at all,
    // where a sphere counts as not seen.
    EXPECT_TRUE(services().camera_sees(Vector3{0, 0, -5}, 1.0f));
}

TEST_F(GameParticleServicesTest, TheScreenSpriteHidesTheParticlesItLists) {
    EXPECT_FALSE(services().hidden_by_screen(*spark));
    scene->screen = "menu";
    // The sprite is the screen now but does not list the particle yet, so nothing is hidden.
    EXPECT_FALSE(services().hidden_by_screen(*spark));
    menu->objects.push_back(spark);
    EXPECT_TRUE(services().hidden_by_screen(*spark));
    scene->screen = "";
    EXPECT_FALSE(services().hidden_by_screen(*spark));
}

TEST_F(GameParticleServicesTest, FindsTheScenesModelsAndWaypointsWithoutLogging) {
    EXPECT_EQ(services().find_object("hero"), hero);
    // The scene does hold an object of this name, but it is a particle, and the search answers
    // only with models.
    EXPECT_EQ(services().find_object("spark"), nullptr);
    EXPECT_EQ(services().find_object("nobody"), nullptr);

    X4Pose altar;
    altar.name.assign("altar");
    altar.kind = X4Pose::kAny;
    altar.pose = at(1, 2, 3);
    scene->waypoints.push_back(altar);
    // Starts at the origin, so the 2 read below can only have come from the waypoint.
    Matrix4x3 pose = at(0, 0, 0);
    // Drops what was recorded so far, so that the comparison at the end covers just the two
    // waypoint searches.
    calls.clear();
    ASSERT_TRUE(services().find_waypoint("altar", pose));
    EXPECT_EQ(pose.position.y, 2.0f);
    EXPECT_FALSE(services().find_waypoint("well", pose));
    // The exact list also shows that the failed search for "well" adds no entry beyond the search
    // itself.
    EXPECT_EQ(calls, (CallList{"find waypoint 7 altar", "find waypoint 7 well"}));
}

TEST_F(GameParticleServicesTest, SoundsAreTheRootsGlobalSounds) {
    // A list of its own keeps the device's calls apart from those of the scene.
    CallList asked;
    RecordingSoundDevice device(asked);
    // Declared after the device, so the device is uninstalled before it is destroyed.
    ScopedInstance<SoundDevice> installed(&device);
    services().play_sound_at("whoosh", Vector3{1, 2, 3});
    services().play_auto_sound("crackle", 0.2f);
    // The positioned sound gets as far as the device's global sound call, while the automatic one
    // leaves only the lookup of its name.
    EXPECT_EQ(asked, (CallList{"global sound whoosh whoosh 0 9", "resolve crackle"}));
}

}  // namespace

}  // namespace game_particle_services_test
