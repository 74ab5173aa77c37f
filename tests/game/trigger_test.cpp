#include "game/trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/object_repository.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/scene/scene.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"
#include "platform/physics/physics_sdk.h"
#include "support/log_capture.h"
#include "support/scoped_instance.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

const Matrix4x3 kPlace = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 1, -2}};

// A render scene holding a real physics scene (or none).
class RoomScene : public Scene {
public:
    RoomScene() : Scene("room") {}
    PhysicsScene* physics_scene() override { return physics; }
    PhysicsScene* physics = nullptr;
};

class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        physics = std::make_unique<PhysicsScene>("room");
        ASSERT_TRUE(physics->create());
        room.physics = physics.get();
    }
    void TearDown() override {
        if (physics->flags & PhysicsScene::kRegistered) physics->pop();
        physics->release();
        physics.reset();
        engine.release();
    }

    Texts queued() {
        Texts texts;
        for (const ScriptEvent& event : scripts.engine().queue())
            texts.push_back(event.label.str() + ": " + event.text_form());
        return texts;
    }

    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    ScriptSystem scripts;
    ScopedInstance<ScriptSystem> installed_scripts{&scripts};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    ScopedInstance<PhysicsTriggerSources> installed_sources{&game_trigger_sources()};
    RoomScene room;
    std::unique_ptr<PhysicsScene> physics;
};

TEST_F(TriggerTest, EnteringAndLeavingQueueTheHandlersWithBothNamesAndCountOccupants) {
    Trigger door("door", kPlace, Vector3{1, 1, 1}, ObjectHandle(&room));
    TestObject hero("hero");
    TestObject crate("crate");
    Trigger::on_enter(hero, door);
    Trigger::on_enter(crate, door);
    Trigger::on_leave(hero, door);
    EXPECT_EQ(door.occupants(), 1);
    EXPECT_EQ(queued(), (Texts{"Trigger.onEnter: Trigger_onEnter('door', 'hero');",
                               "Trigger.onEnter: Trigger_onEnter('door', 'crate');",
                               "Trigger.onLeave: Trigger_onLeave('door', 'hero');"}));
}

TEST_F(TriggerTest, ActionTriggersAreNotRaisedHere) {
    Trigger action("^lever", kPlace, Vector3{1, 1, 1}, ObjectHandle(&room));
    TestObject hero("hero");
    Trigger::on_enter(hero, action);
    Trigger::on_leave(hero, action);
    EXPECT_EQ(log.count("Expected action trigger for [^lever]"), 2u);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(action.occupants(), 0);
}

TEST_F(TriggerTest, AStaticTriggerGivesItsBoxToThePhysicsSceneWhileEnabled) {
    ASSERT_TRUE(physics->push());
    room.set_pushed(true);
    auto door = std::make_unique<TriggerStatic>("door", kPlace, Vector3{1, 2, 3}, ObjectHandle(&room));
    ASSERT_TRUE(door->create());
    EXPECT_EQ(physics->find_trigger("door"), 0);
    PhysicsTrigger* body = door->physics_trigger();
    ASSERT_NE(body, nullptr);

    ASSERT_TRUE(door->set_enabled(true));
    ASSERT_NE(body->actor(), nullptr);
    EXPECT_TRUE(body->registered());
    const platform::phys::Bounds3 bounds = body->actor()->get_shapes()[0]->get_world_bounds();
    EXPECT_NEAR(bounds.min.x, 3.0f, 0.05f);
    EXPECT_NEAR(bounds.max.z, 1.0f, 0.05f);

    ASSERT_TRUE(door->set_enabled(false));
    EXPECT_EQ(body->actor(), nullptr);
    EXPECT_FALSE(body->registered());

    // A second trigger of the name is refused; destroying the first hands its body back.
    TriggerStatic twin("door", kPlace, Vector3{1, 1, 1}, ObjectHandle(&room));
    EXPECT_FALSE(twin.create());
    EXPECT_TRUE(log.contains("Physics trigger with name [door] already exist"));
    door.reset();
    EXPECT_TRUE(physics->triggers().empty());
    room.set_pushed(false);
}

TEST_F(TriggerTest, AStaticTriggerWithoutPhysicsSceneIsRefused) {
    room.physics = nullptr;
    TriggerStatic door("door", kPlace, Vector3{1, 1, 1}, ObjectHandle(&room));
    EXPECT_FALSE(door.create());
    EXPECT_TRUE(log.contains(" Cannot create static trigger [door]: physics scene not found"));
    EXPECT_FALSE(door.set_enabled(true));
    EXPECT_TRUE(log.contains(" Can't find assigned physics trigger object for trigger [door]"));
}

}  // namespace
