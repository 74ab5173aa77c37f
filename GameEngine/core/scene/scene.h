#pragma once

#include "core/foundation/game_object.h"

class CurrentTime;
class PhysicsScene;
struct WaypointData;

// A loaded scene: a game object of its own with its timers, its objects'
// update passes and its physics scene. The scene's content comes with the
// scene code; this is what the frame and the save core drive.
class Scene : public GameObject {
public:
    explicit Scene(const char* name = "scene") : GameObject(name) {}

    GameObjectType get_type() const override { return kObjectScene; }
    const char* get_name() const override { return name().c_str(); }
    ObjectHandle get_scene_handle() const override { return ObjectHandle(this); }
    bool push() override { return true; }
    bool pop() override { return true; }
    int32_t save(DataStream& stream) override;
    int32_t load(DataStream& stream) override;
    bool validate() override { return true; }
    bool simulate(const CurrentTime& time, uint32_t update_flags) override;
    bool simulate_late(const CurrentTime& time, uint32_t update_flags) override;
    bool update_frame(const CurrentTime& time, uint32_t update_flags) override;
    bool prepare_render(const CurrentTime& time, uint32_t update_flags) override;
    bool update_lightset() override { return true; }
    bool release() override { return true; }

    virtual bool update_timers(const CurrentTime& time);
    // The scene's physics scene; none when it has no physics.
    virtual PhysicsScene* physics_scene();
    // The scene's waypoints, handed to the non-player refresh.
    virtual WaypointData* waypoint_data();

    // Game-clock seconds of the last non-player refresh.
    double last_npc_refresh_time = 0;
    // Game-clock seconds at the end of the scene's last loading.
    double start_time = 0;
};
