#pragma once

// Header only: it needs the game library, which only the game's test
// programs and fuzz targets link.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/character/model_controller.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/model/model.h"
#include "core/model/model_commands.h"
#include "core/physics/physics_engine.h"
#include "core/physics/physics_scene.h"
#include "core/physics/physics_trigger.h"
#include "core/scene/scene.h"
#include "core/scene/x4_pose.h"
#include "game/game_services.h"
#include "game/trigger.h"
#include "game/triggers_core.h"
#include "support/stub_model_controller.h"
#include "waypoint_package/waypoint_package.h"

// The scene "room" with its own trigger set and a physics scene (or none).
class TriggerRoom : public Scene {
public:
    TriggerRoom() : Scene("room") {}
    PhysicsScene* physics_scene() override { return physics; }
    TriggersCore* triggers() override { return &set; }

    PhysicsScene* physics = nullptr;
    TriggersCore set{ObjectHandle(this)};
};

// The game around the triggers: one current scene and waypoints by name.
class TriggerGameServices : public GameServices {
public:
    Scene* current_scene() override { return scene; }
    X4Pose* find_waypoint_by_name(const char* name) override {
        auto found = waypoints.find(name ? name : "");
        return found == waypoints.end() ? nullptr : found->second.get();
    }

    Scene* scene = nullptr;
    std::map<std::string, std::unique_ptr<X4Pose>> waypoints;
};

// Walking characters: every controller is one, and the waypoint walks it is
// sent on are recorded as "go <waypoint>".
class WalkRecordingCommands : public ModelCommandServices {
public:
    int32_t controller_kind(ModelController& /*controller*/) override { return kControllerCharacter; }
    bool controller_go_to_waypoint(ModelController& /*controller*/, const char* waypoint) override {
        walks.push_back(std::string("go ") + waypoint);
        return true;
    }

    std::vector<std::string> walks;
};

// A controller that allows trigger actions, or not.
class GateController : public StubModelController {
public:
    explicit GateController(Model& owner) : StubModelController(owner) {}
    bool query0() override { return allows; }

    bool allows = true;
};

// A model of a resource under an instance name, steered by its own controller.
class ActorModel : public Model {
public:
    ActorModel(const char* name, const char* resource) : Model(name), resource_(resource), gate(*this) {
        controller = &gate;
    }
    ~ActorModel() override {
        set_pushed(false);
        controller = nullptr;
    }
    const char* resource_name() const override { return resource_.c_str(); }

private:
    std::string resource_;

public:
    GateController gate;
};

// A waypoint as the waypoint writer stores it, read back by the scene's reader.
inline std::unique_ptr<X4Pose> written_waypoint(const WaypointFileEntry& entry) {
    const std::string bytes = waypoint_record_bytes(entry);
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<X4Pose> pose;
    if (read_pose_record(stream, pose) < 0) pose.reset();
    return pose;
}

inline WaypointFileEntry trigger_waypoint(const std::string& name, float x, float y, float z) {
    WaypointFileEntry entry = waypoint_entry(1, name, x, y, z);
    entry.size = {1, 1, 1};
    return entry;
}

inline WaypointFileEntry action_waypoint(const std::string& name, const std::string& model,
                                         int32_t texture_set) {
    WaypointFileEntry entry = waypoint_entry(2, name);
    entry.model = model;
    entry.texture_set = texture_set;
    return entry;
}

// The engine parts triggers live among, without the script system: clocks,
// the object repository, the physics engine, the game's trigger sources and
// game services naming the room (with a real physics scene) as the current scene.
struct TriggerWorld {
    TriggerWorld() {
        physics = std::make_unique<PhysicsScene>("room");
        physics->create();
        room->physics = physics.get();
        services.scene = room.get();
    }
    ~TriggerWorld() {
        room->set.release();
        room->set_pushed(false);
        if (physics->flags & PhysicsScene::kRegistered) physics->pop();
        physics->release();
        physics.reset();
        room.reset();
        engine.release();
    }
    TriggerWorld(const TriggerWorld&) = delete;
    TriggerWorld& operator=(const TriggerWorld&) = delete;

    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
    ScopedInstance<PhysicsTriggerSources> installed_sources{&game_trigger_sources()};
    TriggerGameServices services;
    ScopedInstance<GameServices> installed_services{&services};
    WalkRecordingCommands commands;
    ScopedInstance<ModelCommandServices> installed_commands{&commands};
    std::unique_ptr<TriggerRoom> room = std::make_unique<TriggerRoom>();
    std::unique_ptr<PhysicsScene> physics;
};
