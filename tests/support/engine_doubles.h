/*
 * Lets a test check which engine calls the code under test makes, and in what order. The recording
 * doubles hold one Calls vector by reference, so entries from scene, physics, sound and rendering
 * interleave in call order; that vector must outlive them. Many overrides push a text and report
 * success without running the base class, some forward to the base after recording, and public
 * flags decide the allocation results. ManualCounter stands apart: it records nothing and supplies
 * the time.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/animation/animation_core.h"
#include "core/character/waypoint_data_manager.h"
#include "core/foundation/time_system.h"
#include "core/physics/physics_scene.h"
#include "core/render/frame/render_core.h"
#include "core/scene/scene.h"
#include "core/sound/sound_device.h"
#include "core/stillframe/overlay_owner.h"

// Doubles of the engine singletons and scene parts that the frame and the
// loading screen drive: each records its calls by name in a shared list.
using Calls = std::vector<std::string>;

// A performance counter the test moves by hand, in microseconds.
class ManualCounter : public PerformanceCounter {
public:
    int64_t counter() override { return ticks; }
    int64_t frequency() override { return 1000000; }
    // Rounds to the nearest microsecond: advance(0.0166667) adds 16667 ticks, where plain
    // truncation would add 16666.
    void advance(double seconds) { ticks += std::llround(seconds * 1e6); }

    // Starts at 1.0 s, since 1000000 ticks pass per second at the frequency above.
    int64_t ticks = 1000000;
};

class RecordingPhysics : public PhysicsScene {
public:
    explicit RecordingPhysics(Calls& calls) : calls_(calls) {}
    // Overriding one overload hides the base's others of that name; the using-declarations below
    // keep them callable on this type.
    void simulate(const CurrentTime&) override { calls_.push_back("physics"); }
    void fetch_results() override { calls_.push_back("fetch"); }
    using PhysicsScene::simulate;
    using PhysicsScene::simulate_late;
    bool simulate_late(const CurrentTime& time, uint32_t) override {
        calls_.push_back("physics late");
        late_deltas = {time.game.delta, time.world.delta, time.real.delta};
        return true;
    }

    // Game, world and real delta of the latest late step, in that order; each call replaces them,
    // and the list is empty before the first.
    std::vector<double> late_deltas;

private:
    Calls& calls_;
};

// Game time and step of one simulate call on the scene: a frame simulated in two steps leaves two
// entries, so a test can check how it was split.
struct Piece {
    double time;
    double delta;
};

class RecordingScene : public Scene {
public:
    // The scene's physics writes to the same list, so its entries fall between the scene's own.
    explicit RecordingScene(Calls& calls) : calls_(calls), physics_(calls) {}
    bool update_timers(const CurrentTime&) override {
        calls_.push_back("scene timers");
        return true;
    }
    bool update_frame(const CurrentTime& time, uint32_t) override {
        calls_.push_back("scene frame");
        // Keeps the latest frame's time, whereas simulate appends to its list.
        frame_time = time.game.time;
        return true;
    }
    bool simulate(const CurrentTime& time, uint32_t) override {
        calls_.push_back("simulate");
        pieces.push_back({time.game.time, time.game.delta});
        return true;
    }
    bool simulate_late(const CurrentTime&, uint32_t) override {
        calls_.push_back("simulate late");
        return true;
    }
    // With the flag cleared the scene reports no physics, which exercises the caller's null path.
    PhysicsScene* physics_scene() override { return with_physics ? &physics_ : nullptr; }

    RecordingPhysics& physics() { return physics_; }

    std::vector<Piece> pieces;
    double frame_time = 0;
    bool with_physics = true;

private:
    Calls& calls_;
    RecordingPhysics physics_;
};

class RecordingSound : public SoundDevice {
public:
    explicit RecordingSound(Calls& calls) : calls_(calls) {}
    bool update(const CurrentTime&) override {
        calls_.push_back("sound");
        return true;
    }
    bool allocate_sound_data() override {
        calls_.push_back("sound data");
        return allocates;
    }
    bool deallocate_unused_sound_data() override {
        calls_.push_back("sound unused data");
        return true;
    }
    void release_global_sounds() override { calls_.push_back("sound globals released"); }
    void set_current_scene(Scene* scene) override {
        // A null scene is recorded as "sound scene none"; the base call after it still does the
        // device's own switch.
        calls_.push_back(std::string("sound scene ") + (scene ? scene->get_name() : "none"));
        SoundDevice::set_current_scene(scene);
    }

    // When false, allocate_sound_data reports failure, but the call is still recorded first.
    bool allocates = true;

private:
    Calls& calls_;
};

class RecordingOverlay : public OverlayOwner {
public:
    explicit RecordingOverlay(Calls& calls) : calls_(calls) {}
    bool update(const CurrentTime&) override {
        calls_.push_back("overlay");
        return true;
    }

private:
    Calls& calls_;
};

class RecordingWaypoints : public WaypointDataManager {
public:
    explicit RecordingWaypoints(Calls& calls) : calls_(calls) {}
    // Scenes get no waypoint set: only the refreshes are of interest here.
    WaypointSet* create_waypoint_set(WaypointDataInstance*, Scene*) override { return nullptr; }
    void refresh_model_waypoints(WaypointSet*, bool visible_too, bool unseen_too) override {
        // The suffixes tell the flags apart: both set gives "npc refresh a b", unseen_too alone
        // gives "npc refresh b".
        calls_.push_back(std::string("npc refresh") + (visible_too ? " a" : "") + (unseen_too ? " b" : ""));
    }

private:
    Calls& calls_;
};

class RecordingRenderCore : public RenderCore {
public:
    explicit RecordingRenderCore(Calls& calls) : calls_(calls) {}
    void update() override { calls_.push_back("render update"); }
    bool render_frame() override {
        calls_.push_back("render frame");
        return true;
    }
    void prepare_unseen_frame() override { calls_.push_back("unseen frame"); }
    bool allocate() override {
        calls_.push_back("render data");
        return allocates;
    }
    bool allocate_textures(bool all, bool with_progress) override {
        // Both flags set records "textures all with progress"; neither set records just
        // "textures".
        calls_.push_back(std::string("textures") + (all ? " all" : "") +
                         (with_progress ? " with progress" : ""));
        return allocates_textures;
    }
    bool draw_progress_frame() override {
        calls_.push_back("progress frame");
        return true;
    }
    bool clear_hdr_effects() override {
        calls_.push_back("render clear effects");
        // This and the next two overrides record and then run the real work, so the core's state
        // changes as it would without the double.
        return RenderCore::clear_hdr_effects();
    }
    void reset_for_load() override {
        calls_.push_back("render reset for load");
        RenderCore::reset_for_load();
    }
    void release_unreferenced() override {
        calls_.push_back("render release unreferenced");
        RenderCore::release_unreferenced();
    }

    // Separate switches, so a test can fail the render data and the textures independently.
    bool allocates = true;
    bool allocates_textures = true;

private:
    Calls& calls_;
};

class RecordingAnimation : public AnimationCore {
public:
    explicit RecordingAnimation(Calls& calls) : calls_(calls) {}
    bool allocate_animations() override {
        calls_.push_back("animations");
        return allocates;
    }

    // False makes the animation step fail after it was recorded.
    bool allocates = true;

private:
    Calls& calls_;
};
