// One frame of a particle layer at the 3,000-point cap (emission refused at
// the cap, then the point update and placement), seen and unseen, each
// against a plain loop over a copy of the same point array doing the work the
// frame must do at least, written out inline: for the seen frame the ageing,
// curves, frames, drag, force, rotation and placement; for the unseen frame
// the ageing, the size curve, drag, force and placement. Each pair runs in
// turns inside one benchmark (the side going first swapping each turn), a
// batch of frames at a time: "ratio" is the emitter's wall time per frame over
// the plain loop's, "cpu_ratio" the same in CPU time. The target: at most
// twice the plain loop, in turns for at least three seconds. Both sides put their points back to the spawned
// ones before each batch (outside the timing), so that each times the same frames over the same values
// however many turns it runs: left to run on, the velocities and positions drift into values that cost more
// or less to compute.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench_ratio.h"
#include "core/foundation/random.h"
#include "core/foundation/time_system.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/particle_emitter.h"

namespace {

constexpr int32_t kPoints = 3000;
constexpr double kFrame = 0.01;
// The frames of one timed batch of each side; the points go back to the
// spawned ones before each.
constexpr int32_t kFramesPerBatch = 25;

void fill(ParticleCurve& curve, double value) {
    for (double& v : curve.points) v = value;
}

// A looping layer that owes far more points than it may keep, with lives too
// long to end during the run.
struct Scene {
    Scene() : owner("bench") {
        TimeSystem::set_instance(&clocks);
        block.kind = ParticleDataBlock::kParticleSystem;
        block.layers.resize_exact(1);
        ParticleLayer& layer = block.layers[0];
        layer.cycle_duration = 4.0f;
        layer.cycle_loop = 1;
        for (int32_t k = 0; k < ParticleCurve::kPoints; ++k) {
            layer.emission_a.points[k] = layer.emission_b.points[k] = k * 100.0;
        }
        fill(layer.life_min, 1e6);
        fill(layer.life_max, 1e6);
        fill(layer.speed_min, 1.0);
        fill(layer.speed_max, 3.0);
        fill(layer.size_factor_min, 0.5);
        fill(layer.size_factor_max, 1.5);
        fill(layer.rotation_factor_min, 1.0);
        fill(layer.rotation_factor_max, 1.0);
        for (int32_t k = 0; k < ParticleCurve::kPoints; ++k) {
            layer.size.points[k] = 1.0 + k * 0.01;
            layer.rotation.points[k] = k * 0.05;
            layer.alpha.points[k] = 1.0 - k * 0.01;
        }
        fill(layer.red, 1.0);
        fill(layer.green, 0.5);
        fill(layer.blue, 0.25);
        layer.box_min = Vector3{-1.0f, -1.0f, -1.0f};
        layer.box_max = Vector3{1.0f, 1.0f, 1.0f};
        layer.force_strength = -9.8f;
        layer.drag = 0.5f;
        layer.drag_mode = 0;
        layer.frame_count = 4;
        layer.time_scale = 1.0f;
        layer.scale_factor = 1.0f;
        layer.max_points = kPoints;
        layer.colour[0] = layer.colour[1] = layer.colour[2] = layer.colour[3] = 1.0f;

        matrix4x3_init_diagonal(owner.world, 1);
        matrix4x3_init_diagonal(owner.inverse, 1);
        emitter.owner = &owner;
        emitter.flags = ParticleEmitter::kEnabled | ParticleEmitter::kVisible | ParticleEmitter::kLocalSpace;
        emitter.cycle.active = 1;
        random_reset_unseeded();
        emitter.start_cycle(layer);
        emitter.spawn(layer, kPoints);
    }
    ~Scene() { TimeSystem::set_instance(nullptr); }

    TimeSystem clocks;
    ParticleDataBlock block;
    Particle owner;
    ParticleEmitter emitter;
};

// Puts the points back to the spawned ones; none dies during a run, so the counts agree.
void reset(ParticlePoint* points, const std::vector<ParticlePoint>& spawned) {
    std::copy(spawned.begin(), spawned.end(), points);
}

float at(const ParticleCurve& curve, const CurveSample& s) {
    return static_cast<float>(curve.points[s.index] * (1.0 - s.fraction) + curve.points[s.next] * s.fraction);
}

CurveSample sample_at(float age) {
    const double x = 99.0 * age;
    const int32_t i = static_cast<int32_t>(x);
    return i < 99 ? CurveSample{i, i + 1, x - i} : CurveSample{99, 99, 1.0};
}

Vector3 placed(const Vector3& q, const Matrix4x3& m) {
    return Vector3{q.x * m.x_axis.x + q.y * m.y_axis.x + q.z * m.z_axis.x + m.position.x,
                   q.x * m.x_axis.y + q.y * m.y_axis.y + q.z * m.z_axis.y + m.position.y,
                   q.x * m.x_axis.z + q.y * m.y_axis.z + q.z * m.z_axis.z + m.position.z};
}

// The seen frame's per-point work written out: ageing, curves, frames, drag,
// force, rotation and the placement in the world.
void plain_seen_frame(std::vector<ParticlePoint>& points, const ParticleLayer& layer, const Matrix4x3& m) {
    const double dt = kFrame;
    const float c = static_cast<float>(layer.drag * dt);
    const float f = static_cast<float>(layer.force_strength * dt);
    for (ParticlePoint& p : points) {
        p.age = static_cast<float>(p.age + p.age_rate * dt);
        p.sample = sample_at(p.age);
        p.seconds_alive += dt;
        p.frame_position = layer.frame_count * p.age;
        p.v_offset = std::floor(p.frame_position) * layer.frame_height;
        p.color[0] = at(layer.red, p.sample) * layer.colour[0];
        p.color[1] = at(layer.green, p.sample) * layer.colour[1];
        p.color[2] = at(layer.blue, p.sample) * layer.colour[2];
        p.color[3] = at(layer.alpha, p.sample) * layer.colour[3];
        const float s = at(layer.size, p.sample) * p.size_factor;
        p.width = p.height = s * p.mean_emitter_scale;
        const float angle =
            p.start_angle + at(layer.rotation, p.sample) * p.rotation_direction * p.rotation_factor;
        p.velocity.x += f * p.force_direction.x - p.velocity.x * c;
        p.velocity.y += f * p.force_direction.y - p.velocity.y * c;
        p.velocity.z += f * p.force_direction.z - p.velocity.z * c;
        p.position.x += p.velocity.x * static_cast<float>(dt);
        p.position.y += p.velocity.y * static_cast<float>(dt);
        p.position.z += p.velocity.z * static_cast<float>(dt);
        p.rotation = Vector3{std::sin(angle), std::cos(angle), 0.0f};
        p.world_position = placed(p.position, m);
        p.world_position_copy = p.world_position;
    }
}

// What an unseen frame must do for each point at least: age it, size it by
// its curve (the drag depends on the size), apply the drag and the force, move
// it and place it in the world.
void plain_unseen_frame(std::vector<ParticlePoint>& points, const ParticleLayer& layer, const Matrix4x3& m) {
    const double dt = kFrame;
    const float c = static_cast<float>(layer.drag * dt);
    const float f = static_cast<float>(layer.force_strength * dt);
    for (ParticlePoint& p : points) {
        p.age = static_cast<float>(p.age + p.age_rate * dt);
        p.sample = sample_at(p.age);
        const float s = at(layer.size, p.sample) * p.size_factor;
        p.width = p.height = s * 0.5f * p.mean_emitter_scale;
        p.velocity.x += f * p.force_direction.x - p.velocity.x * c;
        p.velocity.y += f * p.force_direction.y - p.velocity.y * c;
        p.velocity.z += f * p.force_direction.z - p.velocity.z * c;
        p.position.x += p.velocity.x * static_cast<float>(dt);
        p.position.y += p.velocity.y * static_cast<float>(dt);
        p.position.z += p.velocity.z * static_cast<float>(dt);
        p.world_position = placed(p.position, m);
        p.world_position_copy = p.world_position;
    }
}

// Argument 1: the points are seen (the full update with frames, colour and
// rotation) against plain_seen_frame; 0: the layer is in view but no point is
// seen (the reduced update) against plain_unseen_frame.
void BM_EmitterFrameAgainstPlainLoop(benchmark::State& state) {
    const bool seen = state.range(0) != 0;
    Scene scene;
    if (!seen) scene.emitter.flags &= ~ParticleEmitter::kVisible;
    const ParticleLayer& layer = scene.block.layers[0];
    const Matrix4x3& m = scene.owner.world;
    const CurrentTime time(kFrame);
    const std::vector<ParticlePoint> spawned(scene.emitter.points.begin(), scene.emitter.points.end());
    std::vector<ParticlePoint> points = spawned;
    PairedTimer timer;
    for (auto _ : state) {
        reset(scene.emitter.points.data(), spawned);
        reset(points.data(), spawned);
        timer.turn(
            kFramesPerBatch,
            [&] {
                for (int32_t i = 0; i < kFramesPerBatch; ++i) {
                    scene.emitter.update(scene.block, time, true);
                    benchmark::DoNotOptimize(scene.emitter.points.data());
                }
                return true;
            },
            kFramesPerBatch,
            [&] {
                for (int32_t i = 0; i < kFramesPerBatch; ++i) {
                    if (seen) {
                        plain_seen_frame(points, layer, m);
                    } else {
                        plain_unseen_frame(points, layer, m);
                    }
                    benchmark::DoNotOptimize(points.data());
                }
                return true;
            });
    }
    timer.report(state);
    state.counters["points"] = scene.emitter.points.count();
    state.counters["plain_points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_EmitterFrameAgainstPlainLoop)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(turns_for_seconds<3>);

}  // namespace
