#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"

class CurrentTime;
class StillFrameData;

// The still-frame scene's trigger report. The SDK calls it inside the fetch,
// where a script could delete items or switch bodies under the step: it only
// keeps the reports (actor names, enter before leave) for the scene to raise
// once the fetch is over.
class SFReportsTrigger final : public platform::phys::UserTriggerReport {
public:
    struct Report {
        bool enter = true;
        std::string trigger;
        std::string other;
    };

    void on_trigger(platform::phys::Shape& trigger_shape, platform::phys::Shape& other_shape,
                    uint32_t status) override;
    // The kept reports, taken out.
    std::vector<Report> take();

private:
    std::vector<Report> reports_;
};

// The 2D physics of the still frames: one more SDK scene, made when the first
// body is enabled, whose actors follow the items. The scene itself sits in
// the physics engine's still-frame slot, so that a release of the SDK takes it
// and a loaded game hands its restored one over; this object takes over
// whatever scene it finds there. Main thread.
class StillFramePhysicsScene {
public:
    // Bit of the flag word: a step is running (between simulate and fetch).
    static constexpr uint32_t kStepping = 0x1;
    static constexpr float kStep = 0.0125f;
    static constexpr double kMaxFrameTime = 0.0625;
    static constexpr uint32_t kMaxSubSteps = 32;
    // What a body of the scene is woken with.
    static constexpr float kWakeCounter = 0.4f;

    // frames: the manager whose trigger handlers the reports go to.
    explicit StillFramePhysicsScene(StillFrameData* frames = nullptr) : frames_(frames) {}
    // A scene still held is logged.
    ~StillFramePhysicsScene();
    StillFramePhysicsScene(const StillFramePhysicsScene&) = delete;
    StillFramePhysicsScene& operator=(const StillFramePhysicsScene&) = delete;

    // Makes the scene (with the configured gravity) and reads its surfaces.
    bool create();
    // The surfaces of "sf_surface.ini" as materials; the list position is the
    // material index, 0 being "default". False (logged) when the file can't be read.
    bool load_surfaces();
    // The material index of a surface name (any case), -1 when unknown.
    int32_t find_surface(const char* name) const;
    // Without a scene nothing happens; otherwise every actor wakes.
    void set_gravity(const platform::phys::Vec3& gravity);
    // Adds the frame's delta and runs the whole steps of it (at most
    // kMaxFrameTime a frame; the rest waits).
    void simulate(const CurrentTime& time);
    void fetch_results();
    // A frame: simulate, fetch, then the trigger reports of the step.
    void update(const CurrentTime& time);
    // The scene goes through the SDK; the surface names in any case.
    void release();

    // The live scene, taken over first when the engine's slot holds another.
    platform::phys::Scene* scene();
    // The SDK, made when missing; none (logged) when it can't be.
    platform::phys::Sdk* sdk();
    double accumulated_time() const { return accumulated_time_; }
    const std::vector<Name128>& surfaces() const { return surfaces_; }
    uint32_t flags = 0;

private:
    // A scene this object did not make (a loaded game's): its actors belong
    // to no item, as items are not saved, and go; the report and timing are
    // set again and the surface names rebuilt.
    void adopt(platform::phys::Scene& scene);
    // Items whose actors were in a scene that went without them forget them.
    void forget_actors();
    void raise_reports();

    StillFrameData* frames_;
    platform::phys::Scene* scene_ = nullptr;
    double accumulated_time_ = 0.0;
    std::vector<Name128> surfaces_;
    SFReportsTrigger report_;
};

// The still-frame scene of the installed overlay owner; none without one.
StillFramePhysicsScene* still_frame_physics();
