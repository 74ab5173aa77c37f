#pragma once

class CurrentTime;
class PhysicsScene;
struct WaypointData;

// A loaded scene: its timers, its objects' update passes and its physics
// scene. The scene's content comes with the scene code; this is what the
// frame drives.
class Scene {
public:
    Scene() = default;
    virtual ~Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    virtual bool update_timers(const CurrentTime& time);
    virtual void update_frame(const CurrentTime& time, unsigned flags);
    virtual void simulate(const CurrentTime& time, unsigned flags);
    virtual void simulate_late(const CurrentTime& time, unsigned flags);
    // The scene's physics scene; none when it has no physics.
    virtual PhysicsScene* physics_scene();
    // The scene's waypoints, handed to the non-player refresh.
    virtual WaypointData* waypoint_data();

    // Game-clock seconds of the last non-player refresh.
    double last_npc_refresh_time = 0;
    // Game-clock seconds at the end of the scene's last loading.
    double start_time = 0;
};
