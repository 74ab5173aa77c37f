/*
 * Checks that loading a rain material fills its colour rows from the light set that the scene's
 * sky currently selects. The fixture gives the scene a day light set with known colours. The tests
 * load materials by name through the rain services and read the rows back, then take away the name
 * or the light set and expect a refusal.
 */
#include "app/services/game_rain_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/scene/light_set.h"
#include "core/scene/light_set_library.h"
#include "core/scene/rain_state.h"
#include "core/scene/scene.h"
#include "core/scene/scene_sky.h"
#include "support/test_objects.h"

namespace {

// A scene "yard" at daytime with the light-set library's "default" set as its
// day light set, its exterior ambient and diffuse colours known.
class GameRainServicesTest : public ObjectRepositoryFixture {
protected:
    void SetUp() override {
        ObjectRepositoryFixture::SetUp();
        library.initialize();
        LightSet* day = library.request("default");
        ASSERT_NE(day, nullptr);
        day->exterior.ambient = {0.125f, 0.25f, 0.375f};
        day->exterior.diffuse = {0.25f, 0.5f, 0.75f};
        scene.sky().time_of_day = SceneSky::kDay;
        ASSERT_TRUE(scene.set_default_light_set("default", SceneSky::kDay));
    }
    void TearDown() override {
        scene.release();
        owned.reset();
        ObjectRepositoryFixture::TearDown();
    }

    LightSetLibrary library;
    ScopedInstance<LightSetLibrary> installed_library{&library};
    std::unique_ptr<Scene> owned = std::make_unique<Scene>("yard");
    Scene& scene = *owned;
};

TEST_F(GameRainServicesTest, ARainMaterialTakesTheColourRowsOfTheLightSetInForce) {
    RainMaterial material;
    ASSERT_TRUE(game_rain_services().load_material(scene, "$rain_drop", material));
    // Row 0 is the diffuse colour as it stands. Row 1 reads 1.0 and 1.5, which is four times the
    // ambient 0.25 and 0.375 and, with these colours, also twice the diffuse 0.5 and 0.75.
    EXPECT_EQ(material.rows[0].x, 0.25f);
    EXPECT_EQ(material.rows[0].z, 0.75f);
    EXPECT_EQ(material.rows[1].y, 1.0f);
    EXPECT_EQ(material.rows[1].z, 1.5f);
    // The block's own values stay.
    EXPECT_EQ(material.color.x, 1.0f);
    EXPECT_EQ(material.strength, 1.0f);
}

TEST_F(GameRainServicesTest, WithoutALightSetInForceOrANameNothingLoads) {
    RainMaterial material;
    EXPECT_FALSE(game_rain_services().load_material(scene, "", material));
    // SetUp assigned a light set for kDay alone, so at night none is in force.
    scene.sky().time_of_day = SceneSky::kNight;
    EXPECT_FALSE(game_rain_services().load_material(scene, "$rain_ripple", material));
    EXPECT_EQ(material.rows[1].x, 0.0f);
}

}  // namespace
