#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/game_object.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "support/log_capture.h"

// A scene object kind for tests. Its type, scene and subtype are chosen when
// it is made; its saved data is one 32-bit payload. It can stand as a link
// parent with a world matrix and named bones; without them it keeps the base
// behaviour.
class TestObject : public GameObject {
public:
    explicit TestObject(const char* name, GameObjectType type = kObjectModel,
                        ObjectHandle scene = ObjectHandle(), int32_t subtype = 0);
    ~TestObject() override;

    GameObjectType get_type() const override { return type_; }
    int32_t get_subtype() const override { return subtype_; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return scene_; }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool is_link_target() const override { return link_target; }
    bool get_world_matrix(Matrix4x3& out) override;
    bool get_bone_world_matrix(Matrix4x3& out, int32_t bone, int32_t flag) override;
    int32_t find_bone(const char* bone_name) override;
    bool simulate(const CurrentTime&, uint32_t) override { return true; }
    bool simulate_late(const CurrentTime&, uint32_t) override { return true; }
    bool update_frame(const CurrentTime&, uint32_t) override { return true; }
    bool prepare_render(const CurrentTime&, uint32_t) override { return true; }
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    uint32_t payload = 0;
    bool link_target = false;
    // A world matrix to give; none keeps the base behaviour.
    std::unique_ptr<Matrix4x3> world;
    // Named bones with their world matrices; none keeps the base behaviour.
    std::vector<std::pair<std::string, Matrix4x3>> bones;

    // Objects of this kind alive now.
    static int instances;
    // Runs at the start of every destructor, while the object is still whole.
    static std::function<void(const TestObject&)> on_destroy;

private:
    GameObjectType type_;
    ObjectHandle scene_;
    int32_t subtype_;
};

// Installs a loading factory making TestObjects for every kind but the movie.
void register_test_object_factories();
// Removes every loading factory.
void clear_object_factories();

// A test with its own object repository installed and a log capture; the
// objects left are released afterwards and the factories removed.
class ObjectRepositoryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LogCapture log;
    ObjectRepository repository;

private:
    ScopedInstance<ObjectRepository> installed_{&repository};
};
