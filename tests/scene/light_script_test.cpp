/*
 * Checks that a script can hide and show a scene light through the global "lamp". SetUp creates
 * the light and stores its address in g_script_light; register_test_light wraps that address when
 * the registrations run, so it has to be set before the script state starts. TearDown lets the
 * base class finish before it clears the pointer and frees the light.
 */
#include <gtest/gtest.h>

#include <luabind/luabind.hpp>
#include <memory>

#include "core/foundation/object_repository.h"
#include "core/render/frame/render_repositories.h"
#include "core/scene/light.h"
#include "core/scene/x4_light.h"
#include "core/script/script_object_ref.h"
#include "support/script_content.h"

namespace {

// The registration is a plain function pointer and cannot capture the fixture's light, so it finds
// the light here.
Light* g_script_light = nullptr;

void register_test_light(lua_State* state) {
    luabind::globals(state)["lamp"] = ScriptObjectRef<Light>(g_script_light, "Light");
}

// A light of the scene reached by the scripts as the global "lamp".
class LightScript : public ScriptContentTest {
protected:
    void SetUp() override {
        ScriptContentTest::SetUp();
        record.entry.data = X4Light::create(X4Light::kPoint);
        record.entry.flags |= kResourceHeaderLoaded;
        light.reset(Light::create(&record, nullptr, "lamp", false));
        g_script_light = light.get();
        add_light_script_registration();
        add_script_api_registration(kApiSound, &register_test_light);
    }
    void TearDown() override {
        ScriptContentTest::TearDown();
        g_script_light = nullptr;
        light.reset();
    }

    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    X4LightData record{"hall.lamp"};
    std::unique_ptr<Light> light;
};

TEST_F(LightScript, HideAndShowSwitchTheLight) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(run("kind = lamp:classof()"));
    EXPECT_EQ(global("kind"), "Light");

    // Cleared first, so that the mark seen after show can only come from show, and hide is seen
    // not to set it.
    light->flags &= ~Light::kDirty;
    ASSERT_TRUE(run("lamp:hide(1)"));
    EXPECT_EQ(light->flags & (Light::kShown | Light::kDirty), 0u);
    EXPECT_FALSE(light->is_on());
    ASSERT_TRUE(run("lamp:show(0)"));
    EXPECT_TRUE(light->is_on());
    EXPECT_NE(light->flags & Light::kDirty, 0u);
    EXPECT_TRUE(log.texts().empty());
}

}  // namespace
