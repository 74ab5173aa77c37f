#include "game/triggers_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/scene/scene.h"
#include "support/test_objects.h"

namespace {

using Texts = std::vector<std::string>;

// A scene with its own trigger set and, beside it, another scene.
class TriggersCoreTest : public ObjectRepositoryFixture {
protected:
    void TearDown() override {
        room.reset();
        yard.reset();
        ObjectRepositoryFixture::TearDown();
    }

    Texts errors() const { return log.texts_with(kSeverityError); }
    std::string text_of(ObjectHandle handle) const { return std::to_string(handle.value); }

    std::unique_ptr<Scene> room = std::make_unique<Scene>("room");
    std::unique_ptr<Scene> yard = std::make_unique<Scene>("yard");
    TriggersCore set{ObjectHandle(room.get())};
};

TEST_F(TriggersCoreTest, ALoadedSetKeepsOnlyLiveTriggersOfItsSceneOnceEach) {
    auto* gate = new TestObject("gate", kObjectTrigger, ObjectHandle(room.get()));
    auto* crate = new TestObject("crate", kObjectModel, ObjectHandle(room.get()));
    auto* fence = new TestObject("fence", kObjectTrigger, ObjectHandle(yard.get()));
    auto* gone = new TestObject("gone", kObjectTrigger, ObjectHandle(room.get()));
    const ObjectHandle dead(gone);
    delete gone;
    struct Case {
        const char* what;
        ObjectHandle handle;
        bool kept;
    };
    const Case cases[] = {
        {"the scene itself", ObjectHandle(room.get()), false},
        {"a model of the scene", ObjectHandle(crate), false},
        {"a trigger of another scene", ObjectHandle(fence), false},
        {"a trigger that is gone", dead, false},
        {"a trigger of the scene", ObjectHandle(gate), true},
        {"the same trigger again", ObjectHandle(gate), false},
        {"no object", ObjectHandle(0x7777u), false},
    };
    for (const Case& c : cases) set.triggers.append(c.handle);
    MemoryStream stream;
    set.save(stream);
    stream.set_position(0);
    ASSERT_EQ(set.load(stream), stream.size());
    log.logger().clear();

    set.drop_foreign_handles();

    Texts kept;
    Texts lines;
    for (const Case& c : cases) {
        if (c.kept)
            kept.push_back(text_of(c.handle));
        else
            lines.push_back("Trigger set of scene [room] drops handle [" + text_of(c.handle) +
                            "]: no trigger of the scene, or listed twice");
    }
    Texts left;
    for (ObjectHandle handle : set.triggers) left.push_back(text_of(handle));
    EXPECT_EQ(left, kept);
    EXPECT_EQ(errors(), lines);
}

TEST_F(TriggersCoreTest, ReleaseDeletesOnlyTriggersNeverTheSceneOrAnotherKind) {
    auto* gate = new TestObject("gate", kObjectTrigger, ObjectHandle(room.get()));
    auto* crate = new TestObject("crate", kObjectModel, ObjectHandle(room.get()));
    const ObjectHandle crate_handle(crate);
    for (const GameObject* object :
         {static_cast<const GameObject*>(room.get()), static_cast<const GameObject*>(crate),
          static_cast<const GameObject*>(gate)})
        set.triggers.append(ObjectHandle(object));
    const int before = TestObject::instances;

    set.release();

    EXPECT_TRUE(set.triggers.empty());
    EXPECT_EQ(TestObject::instances, before - 1);
    EXPECT_EQ(object_from_handle(crate_handle), crate);
    EXPECT_EQ(errors(), (Texts{"Trigger set releasing: [room] is a scene, not a trigger: not released",
                               "Trigger set releasing: [crate] is a model, not a trigger: not released"}));
}

}  // namespace
