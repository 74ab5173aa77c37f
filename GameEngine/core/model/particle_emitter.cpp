/*
 * Simulates the points of one particle layer, from birth to removal, and measures the box around
 * them. For a particle system, update runs emit, which turns elapsed time into owed points for
 * spawn, and then advance, which steps the points with update_points, applies the kill box and
 * places them in the world. A single billboard has one point, made by reset and moved to its owner
 * by update. For a particle system, live follows the length of points through spawn and
 * remove_point, while cycle carries the phase and the unspent fraction of a point between frames.
 * init comes first, as it sets the owner and layer that the rest relies on.
 */
#include "core/model/particle_emitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/time_system.h"
#include "core/model/model_settings.h"
#include "core/model/particle.h"
#include "core/model/particle_data_block.h"
#include "core/model/particle_layer.h"

namespace {

// A cycle whose duration comes out at or below 0 (or not a number) lasts this
// long instead, so its rate stays finite and positive.
constexpr double kShortestCycle = 0.01;
// Emission steps at most this long, or 1 % of the cycle when that is shorter.
constexpr double kEmissionStep = 0.01;
// The longest motion step, about 0.0118 s; drag and force are applied once per step, so the length
// of a step shapes the path.
constexpr double kMotionStep = 1.0 / 85.0;
// The most points a full layer may carry over as owed. Without it a layer that stays full would
// save up an ever larger burst for the moment it has room.
constexpr double kMostOwed = 1000.0;
// The pre-simulation runs one cycle, but never more than this many seconds.
constexpr double kLongestPrewarm = 60.0;
// Just under a full circle in radians; a unit draw times this is a random angle.
constexpr float kTurn = 6.283f;
constexpr float kWidestPoint = 100.0f;
constexpr int32_t kPointSize = static_cast<int32_t>(sizeof(ParticlePoint));
static_assert(std::is_trivially_copyable<ParticlePoint>::value, "points are saved as their bytes");

// Between a and b whichever is larger, with a fresh unit draw.
double uniform_between(double a, double b) {
    // The smaller bound is always the base: 2 and 5 with a draw of 0.5 give 3.5 in either order.
    const double r = random_unit();
    return b > a ? a + r * (b - a) : b + r * (a - b);
}

// -j .. j.
double jitter(double j) {
    // A draw of 0 gives -j, 0.5 gives 0.
    return -j + random_unit() * 2.0 * j;
}

// True 49 times in 100.
bool coin() {
    return random_int15() % 100 > 50;
}

int32_t random_index(int32_t n) {
    // A count below 1 gives index 0, which also keeps the remainder from dividing by zero.
    return n > 0 ? random_int15() % n : 0;
}

// The next piece of the game clock. The world and real clocks can hold more
// pieces than the game clock (a slowed game), and those would repeat the
// game's last delta.
bool next_game_step(CurrentTime& time) {
    return time.game.remaining != 0.0 && time.next_step();
}

// A count from a product that may be huge, negative or not a number.
int32_t held_count(double value) {
    // Written as a negation so that a value that is not a number ends here too. Both limits are
    // tested before the cast, which is undefined for values an int32 can't hold.
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int32_t>(value);
}

double held_duration(double duration) {
    // Not-a-number fails the first comparison and infinity the second test, so the rate 1 /
    // duration is a usable number.
    return duration > 0.0 && std::isfinite(duration) ? duration : kShortestCycle;
}

// v x the rotation rows of m.
Vector3 rotated(const Vector3& v, const Matrix4x3& m) {
    return Vector3{v.x * m.x_axis.x + v.y * m.y_axis.x + v.z * m.z_axis.x,
                   v.x * m.x_axis.y + v.y * m.y_axis.y + v.z * m.z_axis.y,
                   v.x * m.x_axis.z + v.y * m.y_axis.z + v.z * m.z_axis.z};
}

// p x m, translation included.
Vector3 transformed(const Vector3& p, const Matrix4x3& m) {
    return vec3_add(rotated(p, m), m.position);
}

// The owner's world transform with its rotation rows scaled by `scaled`.
Matrix4x3 scaled_rows(const Matrix4x3& world, const Vector3& scaled) {
    // Scaling the rows scales a point along the owner's own axes before it is turned; the position
    // row is left alone, so the emitter itself doesn't move.
    Matrix4x3 m = world;
    m.x_axis = vec3_scaled(m.x_axis, scaled.x);
    m.y_axis = vec3_scaled(m.y_axis, scaled.y);
    m.z_axis = vec3_scaled(m.z_axis, scaled.z);
    return m;
}

// Drag of a layer over one step: v^power x c x s^size_power per velocity
// component, the power of v keeping its sign only when odd (modes 0..8 are
// power 1..3 by size power 0..2; other modes drag nothing).
struct Drag {
    // Mode 5, for example, gives power 1 + 5 / 3 = 2 and size power 5 % 3 = 2: the velocity
    // squared times c times the size squared.
    Drag(const ParticleLayer& layer, double dt)
        : power(layer.drag_mode >= 0 && layer.drag_mode <= 8 ? 1 + layer.drag_mode / 3 : 0),
          size_power(layer.drag_mode % 3),
          c(static_cast<float>(layer.drag * dt)) {}

    void apply(Vector3& v, float size) const {
        if (power == 0) return;
        const float k = size_power == 0 ? c : size_power == 1 ? c * size : c * size * size;
        v.x -= term(v.x) * k;
        v.y -= term(v.y) * k;
        v.z -= term(v.z) * k;
    }
    float term(float v) const { return power == 1 ? v : power == 2 ? v * v : v * v * v; }

    int32_t power;
    int32_t size_power;
    float c;
};

// A curve at a pair made by curve_sample_at, which is always inside it.
inline float value_at(const ParticleCurve& curve, const CurveSample& at) {
    // The indices are used unchecked for speed inside the point loop. A sample that comes from a
    // save must go through sample_curve, which holds them inside the curve.
    const double f = at.fraction;
    return static_cast<float>(curve.points[at.index] * (1.0 - f) + curve.points[at.next] * f);
}

// Written field by field, with the padding in its place, so the stored layout doesn't depend on
// how the struct is laid out in memory. read_cycle must follow exactly the same order.
int32_t write_cycle(DataStream& stream, const EmitterCycle& cycle) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, cycle.active))) return total;
    if (!add_count(total, stream.write(cycle.padding0, sizeof(cycle.padding0)))) return total;
    for (double value : {cycle.phase, cycle.rate, cycle.accumulator, cycle.last}) {
        if (!add_count(total, write_value(stream, value))) return total;
    }
    if (!add_count(total, write_value(stream, cycle.blend))) return total;
    if (!add_count(total, stream.write(cycle.padding1, sizeof(cycle.padding1)))) return total;
    if (!add_count(total, write_value(stream, cycle.duration))) return total;
    if (!add_count(total, write_value(stream, cycle.sample.index))) return total;
    if (!add_count(total, write_value(stream, cycle.sample.next))) return total;
    add_count(total, write_value(stream, cycle.sample.fraction));
    return total;
}

int32_t read_bytes(DataStream& stream, void* bytes, int32_t size) {
    const int32_t got = stream.read(bytes, size);
    if (got < 0) return got;
    // A short read counts as failure, so a truncated save can't leave a buffer half filled and
    // still pass.
    return got == size ? got : -1;
}

int32_t read_cycle(DataStream& stream, EmitterCycle& cycle) {
    int32_t total = 0;
    if (!add_count(total, read_value(stream, cycle.active))) return total;
    if (!add_count(total, read_bytes(stream, cycle.padding0, sizeof(cycle.padding0)))) return total;
    for (double* value : {&cycle.phase, &cycle.rate, &cycle.accumulator, &cycle.last}) {
        if (!add_count(total, read_value(stream, *value))) return total;
    }
    if (!add_count(total, read_value(stream, cycle.blend))) return total;
    if (!add_count(total, read_bytes(stream, cycle.padding1, sizeof(cycle.padding1)))) return total;
    if (!add_count(total, read_value(stream, cycle.duration))) return total;
    if (!add_count(total, read_value(stream, cycle.sample.index))) return total;
    if (!add_count(total, read_value(stream, cycle.sample.next))) return total;
    add_count(total, read_value(stream, cycle.sample.fraction));
    return total;
}

}  // namespace

CurveSample curve_sample_at(double t) {
    // The negated comparison also sends a value that is not a number to 0.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double x = (ParticleCurve::kPoints - 1) * t;
    // x is never negative: truncation is its floor, without a call into the library.
    const int32_t i = static_cast<int32_t>(x);
    CurveSample at;
    // Were kPoints 5, t = 0.6 would give x = 2.4: index 2, next 3 and fraction 0.4.
    if (i + 1 < ParticleCurve::kPoints) {
        at.index = i;
        at.next = i + 1;
        at.fraction = x - i;
    } else {
        // At t = 1 there is no next point; both indices name the last one, so mixing them gives
        // its value whatever the fraction.
        at.index = at.next = ParticleCurve::kPoints - 1;
        at.fraction = 1.0;
    }
    return at;
}

float sample_curve(const ParticleCurve& curve, const CurveSample& at) {
    // A pair read from a save may lie outside the curve.
    const auto held = [](int32_t i) { return std::min(std::max(i, 0), ParticleCurve::kPoints - 1); };
    const double f = at.fraction;
    return static_cast<float>(curve.points[held(at.index)] * (1.0 - f) + curve.points[held(at.next)] * f);
}

ParticleEmitter::~ParticleEmitter() = default;

// Null without an owner, without a loaded block or with a layer index outside it. The pointer
// leads into the block's own array and must not be kept past the release of its layers.
const ParticleLayer* ParticleEmitter::layer_data() const {
    const ParticleDataBlock* block = owner ? owner->block() : nullptr;
    if (!block || layer < 0 || layer >= block->layers.count()) return nullptr;
    return &block->layers[layer];
}

void ParticleEmitter::init(Particle& o, int32_t layer_index, const CurrentTime& time) {
    // Owner and layer come first, since set_scale and reset look the layer up through them.
    owner = &o;
    layer = layer_index;
    free_points();
    box.set(o.world, Vector3{0.0f, 0.0f, 0.0f});
    extents = Vector3{0.0f, 0.0f, 0.0f};
    // Both scales get a value here because set_scale changes neither when the layer's data is
    // missing.
    scale = scaled = Vector3{1.0f, 1.0f, 1.0f};
    set_scale(Vector3{1.0f, 1.0f, 1.0f});
    // reset keeps this bit: it touches only the enabled, visible and local-space bits.
    if (o.is_screen()) flags |= kAlwaysVisible;
    // Last, because for a billboard it already runs an update, which needs the owner and the
    // scales.
    reset(time);
}

bool ParticleEmitter::set_scale(const Vector3& value) {
    const ParticleLayer* data = layer_data();
    if (!data) return false;
    scale = value;
    // scale stays as the caller gave it, while scaled includes the layer's factor: 2 with a factor
    // of 0.5 gives 1. Points are placed with scaled.
    scaled = vec3_scaled(value, data->scale_factor);
    return true;
}

void ParticleEmitter::reset(const CurrentTime& time) {
    flags = (flags | kEnabled) & ~kVisible;
    live = 0;
    free_points();
    cycle = EmitterCycle();
    cycle.active = 1;
    // Marks a cycle that has not begun; start_cycle puts in the real duration once emit or prewarm
    // finds a rate of 0.
    cycle.duration = -1.0;
    reserved[0] = reserved[1] = 0.0;

    const ParticleLayer* data = layer_data();
    if (!data) return;
    if (data->world_space == 0)
        flags |= kLocalSpace;
    else
        flags &= ~kLocalSpace;

    const ParticleDataBlock& block = *owner->block();
    // A particle system starts empty and gets its points from emit; only the billboard needs its
    // one point now.
    if (block.kind != ParticleDataBlock::kSingleBillboard) return;
    // Without room the emitter is left with no point, and update then does nothing, as it wants
    // exactly one.
    if (!points.append(ParticlePoint{})) return;
    ParticlePoint& point = points[0];
    point.u_size = point.v_size = 1.0f;
    point.rotation = Vector3{0.0f, 1.0f, 0.0f};
    point.color[0] = point.color[1] = point.color[2] = 0.5f;
    point.color[3] = 1.0f;
    point.width = scale.x;
    point.height = scale.y;
    // Run as a detailed update, so that the billboard has its owner's position and the layer's
    // colour before its first frame.
    update(block, time, true);
}

void ParticleEmitter::start_cycle(const ParticleLayer& data) {
    // Drawn once per cycle, so a whole cycle follows one fixed mix of the two emission curves and
    // the next cycle may follow another.
    cycle.blend = static_cast<float>(random_unit());
    cycle.phase = 0.0;
    cycle.sample = curve_sample_at(0.0);
    cycle.last = 0.0;
    // A duration of 4 with a jitter of 1 gives 3 to 5 seconds; at 4 the rate is 0.25 of a cycle
    // per second.
    const float duration = static_cast<float>(data.cycle_duration + jitter(data.cycle_jitter));
    cycle.duration = held_duration(duration);
    cycle.rate = 1.0 / cycle.duration;
}

void ParticleEmitter::emit(const ParticleLayer& data, const CurrentTime& time) {
    // The loop below runs at least once, so a frame without time has to leave before it.
    if (time.game.delta == 0.0) return;
    // The cycle must begin before the step is limited, since the limit depends on its duration.
    if (cycle.rate == 0.0) start_cycle(data);
    CurrentTime steps(time);
    // A cycle of 0.5 s is cut into steps of at most 0.005 s; one of 4 s uses 0.01 s, because 1 %
    // of it would be longer.
    steps.limit_step(std::min(kEmissionStep, kEmissionStep * held_duration(cycle.duration)), data.time_scale);
    do {
        // In this loop, continue goes to the condition, so the remaining steps are still used up
        // after the cycle ends.
        if (!cycle.active) continue;
        // After a wrap the rate is 0, and the next step begins a new cycle with its own duration
        // and blend.
        if (cycle.rate == 0.0) start_cycle(data);
        // The phase is the fraction of the cycle passed: a rate of 0.25 and a step of 0.01 s add
        // 0.0025.
        cycle.phase += cycle.rate * steps.game.delta;
        bool ended = false;
        bool wrapped = false;
        if (cycle.phase < 1.0) {
            cycle.sample = curve_sample_at(cycle.phase);
        } else if (data.cycle_loop == 0) {
            // The last cycle stops here, but the curve's end is still sampled below, so what it
            // owes up to its end is not lost.
            cycle.active = 0;
            cycle.phase = 1.0;
            cycle.rate = 0.0;
            cycle.sample = curve_sample_at(1.0);
            ended = true;
        } else {
            cycle.sample = curve_sample_at(1.0);
            wrapped = true;
        }
        const float blend = cycle.blend;
        const float value = static_cast<float>((1.0 - blend) * sample_curve(data.emission_a, cycle.sample) +
                                               blend * sample_curve(data.emission_b, cycle.sample));
        // The emission curves are running totals: only the rise since the last step is owed, times
        // the duration. That makes the number of points independent of how finely the frame is
        // cut.
        cycle.accumulator += (value - cycle.last) * cycle.duration;
        cycle.last = value;
        if (ended) cycle.phase = 0.0;
        if (wrapped) {
            // The next cycle's curves count from their start again. With the old value kept, its
            // first step would see a fall and take points away from what is owed.
            cycle.last = 0.0;
            cycle.phase = cycle.phase < 2.0 ? cycle.phase - 1.0 : 0.0;
            cycle.rate = 0.0;
        }
        // A whole point owed is spawned: a cumulative rise of 0.5 over 4 s gives exactly 2.
        if (cycle.accumulator >= 1.0) {
            const double whole = std::floor(cycle.accumulator);
            // The fraction waits for later steps: of 2.7 owed points, 2 are spawned now and 0.7
            // stay.
            cycle.accumulator -= whole;
            const int32_t n = held_count(whole);
            if (n > 0) {
                spawn(data, n);
                if (owner) owner->flags |= Particle::kSpawned;
            }
        }
    } while (next_game_step(steps));
}

// Makes room for new points by removing old ones and returns how many requested places were not
// freed. spawn puts that number back into the accumulator and doesn't create those points now.
// Method 0 removes nothing, so the whole request comes back.
int32_t ParticleEmitter::replace_points(const ParticleLayer& data, int32_t request) {
    switch (data.replace_method) {
        case 0:
            return request;
        case 1: {
            // The oldest point goes first.
            const int32_t freed = std::min(request, points.count());
            for (int32_t k = 0; k < freed; ++k) {
                // The strict comparison keeps the lower index among equal ages. Age is a share of
                // the lifetime, so the first to go is the point nearest its end and not the one
                // with the most seconds.
                int32_t oldest = 0;
                for (int32_t i = 1; i < points.count(); ++i) {
                    if (points[i].age > points[oldest].age) oldest = i;
                }
                remove_point(oldest);
            }
            return request - freed;
        }
        case 2: {
            const int32_t freed = std::min(request, points.count());
            // The index is drawn anew from the current count each time, since each removal
            // shortens the array.
            for (int32_t k = 0; k < freed; ++k) remove_point(random_index(points.count()));
            return 0;
        }
        default: {
            const ParticleLayer* known = layer_data();
            log_error("Invalid replace method in particle layer %s", known ? data.name.c_str() : "invalid");
            return 0;
        }
    }
}

bool ParticleEmitter::spawn(const ParticleLayer& data, int32_t n) {
    if (!owner) return false;
    int32_t limit = data.max_points;
    const int32_t emission_points = owner->emission_points.count();
    if (emission_points > 0) {
        // Both the limit and the request grow with the emission points: 10 of them at a density of
        // 0.5 give a factor of 5, so a limit of 100 becomes 500 and a request for 2 becomes 10.
        const double k = static_cast<double>(emission_points) * owner->point_density;
        limit = held_count(limit * k);
        n = held_count(k * n);
    }
    // Applied after the scaling, so many emission points can't lift a layer above the setting.
    limit = std::min(limit, model_settings().particle.max_particle_layer_points_count);
    n = std::min(n, limit);
    // With 95 alive, a limit of 100 and 10 requested, the overflow is 5. Method 0 then spawns 5
    // and owes 5; method 1 removes the five oldest and spawns all 10. The sum is made in 64 bits
    // so it can't wrap.
    const int64_t overflow = static_cast<int64_t>(live) - limit + n;
    if (overflow > 0) {
        const int32_t rest = replace_points(data, static_cast<int32_t>(std::min<int64_t>(overflow, INT_MAX)));
        cycle.accumulator = std::min(cycle.accumulator + rest, kMostOwed);
        n -= rest;
    }
    if (n <= 0) return true;

    // One transform serves all points of this call; each keeps a copy as its birth_transform.
    const Matrix4x3 m = scaled_rows(owner->world, scaled);
    Matrix3x3 unrotate;
    // Placement later multiplies the position by m. Taking the emission point offsets through the
    // inverse of its rows first cancels that, so they keep their length and direction in the world
    // whatever the owner's turn and scale.
    if (emission_points > 0) matrix3_inverse_from_rows(m.x_axis, m.y_axis, m.z_axis, unrotate);
    const CurveSample& t = cycle.sample;
    // One number for a scale that may differ by axis: 1, 2 and 3 give about 2. It later enlarges
    // the point's width and height.
    const float mean_scale = (scaled.x + scaled.y + scaled.z) * 0.3333f;
    int32_t cursor = 0;
    for (int32_t k = 0; k < n; ++k) {
        Vector3 offset{0.0f, 0.0f, 0.0f};
        if (emission_points > 0) {
            offset = owner->emission_points[cursor];
            // The emission points are used in turn: five new points on three of them take 0, 1, 2,
            // 0, 1. The turn starts again at 0 in each call.
            cursor = (cursor + 1) % emission_points;
            vec3_transform_matrix3(offset, unrotate);
        }
        // When the array can't grow, the points made so far stay and the call still counts as
        // done.
        if (!points.append(ParticlePoint{})) return true;
        ++live;
        const int32_t index = points.count() - 1;
        const float lifetime = static_cast<float>(
            uniform_between(sample_curve(data.life_min, t), sample_curve(data.life_max, t)));
        // A lifetime of 0 would divide by zero in the age rate. The point just added is taken back
        // and the call ends, leaving the rest of the request unspawned.
        if (lifetime == 0.0f) {
            remove_point(index);
            return false;
        }
        // Taken only after the append, because a growing array may move its points and leave an
        // earlier reference dangling.
        ParticlePoint& p = points[index];
        // In a world-space layer this copy places the point for its whole life, so it doesn't
        // follow the owner; local points use the owner's current transform instead.
        p.birth_transform = m;

        // Shape 0 fills a box and shape 1 a sphere; with another value the point starts at the
        // layer's offset.
        if (data.emit_shape == 0) {
            p.position.z = static_cast<float>(uniform_between(data.box_min.z, data.box_max.z));
            p.position.y = static_cast<float>(uniform_between(data.box_min.y, data.box_max.y));
            p.position.x = static_cast<float>(uniform_between(data.box_min.x, data.box_max.x));
        } else if (data.emit_shape == 1) {
            const float inner = data.sphere_inner_radius;
            const float outer = data.sphere_outer_radius;
            const bool within = coin();
            const float r = static_cast<float>(random_unit());
            // With radii 1 and 3, a point within lands between 0 and 1. The others get 1 + 2 / (1
            // + 9r): 3 for r = 0, about 1.36 for 0.5 and 1.2 for 1, so they gather near the inner
            // radius.
            const float radius = within ? r * inner : inner + (outer - inner) / (1.0f + 9.0f * r);
            const float a = static_cast<float>(random_unit()) * kTurn;
            const float b = static_cast<float>(random_unit()) * kTurn;
            // a is the angle from the y axis and b the turn around it.
            p.position = Vector3{radius * std::sin(a) * std::sin(b), radius * std::cos(a),
                                 radius * std::sin(a) * std::cos(b)};
        }
        p.position = vec3_add(p.position, vec3_add(data.emit_offset, offset));

        p.velocity = Vector3{sample_curve(data.velocity_x, t), sample_curve(data.velocity_y, t),
                             sample_curve(data.velocity_z, t)};
        p.velocity.x += static_cast<float>(jitter(data.velocity_jitter.x));
        p.velocity.y += static_cast<float>(jitter(data.velocity_jitter.y));
        p.velocity.z += static_cast<float>(jitter(data.velocity_jitter.z));
        const float speed = static_cast<float>(
            uniform_between(sample_curve(data.speed_min, t), sample_curve(data.speed_max, t)));
        // Adds a push of this length in a random direction to the velocity from the curves; at
        // speed 0 the two angles aren't drawn.
        if (speed != 0.0f) {
            const float a = static_cast<float>(random_unit()) * kTurn;
            const float b = static_cast<float>(random_unit()) * kTurn;
            p.velocity = vec3_add(p.velocity, Vector3{speed * std::sin(a) * std::sin(b), speed * std::cos(a),
                                                      speed * std::sin(a) * std::cos(b)});
        }
        // Size and rotation factors are drawn once and kept for life; update_points multiplies the
        // curves by them, so points of one layer differ but each changes smoothly.
        p.size_factor = static_cast<float>(
            uniform_between(sample_curve(data.size_factor_min, t), sample_curve(data.size_factor_max, t)));
        p.rotation_factor = static_cast<float>(uniform_between(sample_curve(data.rotation_factor_min, t),
                                                               sample_curve(data.rotation_factor_max, t)));

        p.age = 0.0f;
        // Age runs from 0 to 1 over the lifetime: 4 seconds give a rate of 0.25. A negative
        // lifetime gives a negative age, and the point is removed at its first step.
        p.age_rate = 1.0f / lifetime;
        p.force_direction = Vector3{0.0f, -1.0f, 0.0f};
        // A local layer keeps the downward direction in the emitter's own axes. A world-space
        // layer turns it once, with the owner's inverse at birth, so later turns of the owner
        // don't change it.
        if (data.world_space) p.force_direction = rotated(p.force_direction, owner->inverse);

        p.start_frame = 0.0f;
        p.frame_direction = 1.0f;
        const int32_t variant = random_index(data.variant_count);
        if (data.frame_mode == 1) {
            if (data.random_start_frame) p.start_frame = static_cast<float>(random_index(data.frame_count));
            if (data.random_frame_direction) p.frame_direction = coin() ? -1.0f : 1.0f;
        }
        // A mirrored point covers the same strip from its far edge backwards: variant 1 of width
        // 0.25 starts at 0.5 with size -0.25, where an unmirrored one starts at 0.25 with size
        // 0.25.
        if (data.random_mirror_u && coin()) {
            p.u_offset = (variant + 1) * data.variant_width;
            p.u_size = -data.variant_width;
        } else {
            p.u_offset = variant * data.variant_width;
            p.u_size = data.variant_width;
        }
        if (data.random_mirror_v && coin()) {
            p.mirrored_v = 1;
            p.v_size = -data.frame_height;
        } else {
            p.mirrored_v = 0;
            p.v_size = data.frame_height;
        }
        p.frame_rate = static_cast<float>(uniform_between(data.frame_rate_min, data.frame_rate_max));
        p.start_angle = static_cast<float>(uniform_between(data.rotation_min, data.rotation_max));
        p.rotation_direction = data.random_rotation_direction && coin() ? -1.0f : 1.0f;

        p.frame_position = p.start_frame;
        // A mirrored point starts one frame further because its v_size is negative: frame 2 of
        // height 0.125 gives 0.375 instead of 0.25. update_points repeats this formula whenever
        // the frame changes.
        p.v_offset = std::floor(p.frame_position + (p.mirrored_v ? 1.0f : 0.0f)) * data.frame_height;
        p.seconds_alive = 0.0;
        p.mean_emitter_scale = mean_scale;
    }
    return true;
}

bool ParticleEmitter::update(const ParticleDataBlock& data, const CurrentTime& time, bool detailed) {
    // Nothing to do counts as success; false is kept for a billboard whose camera position can't
    // be had.
    if (particle_services().hard_paused() || !(flags & kEnabled) || !owner) return true;
    if (layer < 0 || layer >= data.layers.count()) return true;
    const ParticleLayer& layer_data = data.layers[layer];

    if (data.kind == ParticleDataBlock::kParticleSystem) {
        // A paused owner stops only the births. The points already there go on ageing and moving
        // through advance below.
        if (detailed && cycle.active && !(owner->flags & Particle::kPaused)) emit(layer_data, time);
        // Colours, frames and turns are worked out only for a visible emitter; an unseen one gets
        // motion, size and placement, which its bounds need.
        advance(layer_data, time, detailed, (flags & kEnabled) && (flags & kVisible));
        return true;
    }
    if (data.kind != ParticleDataBlock::kSingleBillboard || points.count() != 1) return true;

    ParticlePoint& point = points[0];
    point.world_position = owner->world.position;
    if (detailed) {
        Vector3 camera;
        if (!particle_services().camera_position(camera)) return false;
        // Shifts the billboard along the line from the camera: at distance 10 an offset of -2 puts
        // it at 8, a positive one moves it away.
        if (layer_data.view_offset != 0.0f) {
            Vector3 along{point.world_position.x - camera.x, point.world_position.y - camera.y,
                          point.world_position.z - camera.z};
            float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
            // With the camera exactly on the billboard there is no direction; a length of 1 avoids
            // dividing by zero and the shift comes out as 0.
            if (length == 0.0f) length = 1.0f;
            point.world_position =
                vec3_add(point.world_position, vec3_scaled(along, layer_data.view_offset / length));
        }
        point.width = scale.x * scaled.x;
        point.height = scale.y * scaled.y;
        // Copied and not multiplied, so the colour is the same however many updates have run.
        std::memcpy(point.color, layer_data.colour, sizeof(point.color));
    }
    // The copy is what update_bounds measures, so it must be taken after the shift.
    point.world_position_copy = point.world_position;
    return true;
}

// Moves all points by one step. A full step also works out frame, colour, stretch and turn, which
// advance then places; for a step that isn't full, the points are placed here with the given
// transform, as advance won't do it afterwards.
void ParticleEmitter::update_points(const ParticleLayer& data, double dt, bool full,
                                    const Matrix4x3* unseen) {
    const Drag drag(data, dt);
    const float step = static_cast<float>(dt);
    const float force = static_cast<float>(data.force_strength * dt);
    const int32_t frame_mode = data.frame_mode;
    const float frames = static_cast<float>(data.frame_count);
    const float frame_height = data.frame_height;
    const bool flat = data.orientation_mode == 5;
    const bool stretched = data.velocity_stretch != 0;
    const bool local = (flags & kLocalSpace) != 0;
    // The index moves on only for a point that stays, since a removal brings another point into
    // the same slot.
    for (int32_t i = 0; i < points.count();) {
        ParticlePoint& p = points[i];
        p.age = static_cast<float>(p.age + p.age_rate * dt);
        // An age of exactly 1 lives this step; the point moved into the slot is handled next.
        if (p.age < 0.0f || p.age > 1.0f) {
            remove_point(i);
            continue;
        }
        p.sample = curve_sample_at(p.age);
        // Read before the drag, which may depend on it; this is the size without stretch or
        // emitter scale.
        const float size = value_at(data.size, p.sample) * p.size_factor;
        drag.apply(p.velocity, size);
        if (force != 0.0f) p.velocity = vec3_add(p.velocity, vec3_scaled(p.force_direction, force));
        // The position uses the velocity already changed by drag and force in this step; moving
        // first would shift every path.
        p.position = vec3_add(p.position, vec3_scaled(p.velocity, step));
        ++i;
        if (!full) {
            p.width = p.height = size / 2.0f;
            p.rotation = Vector3{0.0f, 1.0f, 0.0f};
            if (!unseen) continue;
            const Matrix4x3& placed = local ? *unseen : p.birth_transform;
            p.world_position = transformed(p.position, placed);
            p.world_position_copy = p.world_position;
            if (stretched) p.world_velocity = rotated(p.velocity, placed);
            // The width was set afresh a few lines above, so the scale is applied once however
            // many steps a frame has.
            p.width *= p.mean_emitter_scale;
            p.height *= p.mean_emitter_scale;
            continue;
        }

        // Counted only in full steps, so frames that run by time stand still while the emitter is
        // unseen.
        p.seconds_alive += dt;
        if (frame_mode == 0) {
            // The frames are spread over the lifetime: of 8 frames, half an age reaches position
            // 4.
            p.frame_position = frames * p.age;
        } else if (frame_mode == 1) {
            // A remainder, so that no frame rate can hold the step in a loop.
            double position = p.start_frame + p.frame_direction * p.seconds_alive * p.frame_rate;
            if (frames >= 1.0f) {
                position = std::fmod(position, static_cast<double>(frames));
                // Playing backwards gives a negative remainder: start 2, rate 10 and direction -1
                // after 0.5 s give -3, which becomes 5 of 8 frames.
                if (position < 0.0) position += frames;
                // A tiny negative remainder can round up to the frame count itself, one past the
                // last frame; that and a value that is not a number become 0.
                if (!(position < frames)) position = 0.0;
            } else {
                position = 0.0;
            }
            p.frame_position = static_cast<float>(position);
        } else {
            p.frame_position = 0.0f;
        }
        p.v_offset = std::floor(p.frame_position + (p.mirrored_v ? 1.0f : 0.0f)) * frame_height;
        // Set from the curves in each full step, which undoes the tint that advance multiplied in
        // after the previous frame.
        p.color[0] = value_at(data.red, p.sample);
        p.color[1] = value_at(data.green, p.sample);
        p.color[2] = value_at(data.blue, p.sample);
        p.color[3] = value_at(data.alpha, p.sample);
        p.width = p.height = size;
        // The faster a point moves, the longer it gets: a speed of 3 and a curve value of 0.5
        // multiply the height by 2.5, while at rest the factor is 1.
        if (stretched) {
            const Vector3& v = p.velocity;
            p.height *=
                std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * value_at(data.stretch, p.sample) + 1.0f;
        }
        // Direction and factor act on the curve's part alone; the start angle is added unchanged.
        const float angle =
            p.start_angle + value_at(data.rotation, p.sample) * p.rotation_direction * p.rotation_factor;
        // An angle of 0 points along y, or along z for orientation mode 5, whose turn lies in the
        // xz plane.
        const float s = std::sin(angle);
        const float c = std::cos(angle);
        // Of unit length already; the placement that follows every step normalises it.
        p.rotation = flat ? Vector3{s, 0.0f, c} : Vector3{s, c, 0.0f};
    }
}

void ParticleEmitter::apply_kill_box(const ParticleLayer& data) {
    if (data.kill_box_mode != 1) return;
    // The limits grow with the emitter's scale: -1 to 1 at a scale of 2 becomes -2 to 2. They are
    // compared with the point's own position, before it is placed in the world.
    const Vector3 lo{data.kill_box_min.x * scaled.x, data.kill_box_min.y * scaled.y,
                     data.kill_box_min.z * scaled.z};
    const Vector3 hi{data.kill_box_max.x * scaled.x, data.kill_box_max.y * scaled.y,
                     data.kill_box_max.z * scaled.z};
    for (int32_t i = 0; i < points.count();) {
        const Vector3& p = points[i].position;
        // The comparisons are strict, so a point exactly on a face of the box is removed.
        const bool inside = p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
        if (inside) {
            ++i;
        } else {
            remove_point(i);
        }
    }
}

// Steps the points and places them in the world. With simulate and full it does both; with
// simulate alone, placement happens inside update_points; without simulate nothing ages, and only
// the points of a local layer are moved along with their owner.
void ParticleEmitter::advance(const ParticleLayer& data, const CurrentTime& time, bool simulate, bool full) {
    if (points.empty() || time.game.delta == 0.0 || !owner) return;
    const Matrix4x3 m = scaled_rows(owner->world, scaled);
    if (simulate) {
        CurrentTime steps(time);
        steps.limit_step(kMotionStep, data.time_scale);
        // Unseen points are placed as they move, in one pass over them; each
        // keeps the colour and turn of its last seen frame, which its next
        // one makes again (tinted here, it would be tinted anew each frame).
        do {
            update_points(data, steps.game.delta, full, full ? nullptr : &m);
        } while (next_game_step(steps));
        // Applied once after all steps, so a point that leaves the box and returns within one
        // frame survives.
        apply_kill_box(data);
        if (!full) return;
    } else if (!(flags & kLocalSpace)) {
        return;
    }

    const bool local = (flags & kLocalSpace) != 0;
    const bool stretched = data.velocity_stretch != 0;
    const float colour[4] = {data.colour[0], data.colour[1], data.colour[2], data.colour[3]};
    for (ParticlePoint& p : points) {
        // A local point follows the owner's present transform, a world-space one stays bound to
        // the one it was born with.
        const Matrix4x3& placed = local ? m : p.birth_transform;
        p.world_position = transformed(p.position, placed);
        p.world_position_copy = p.world_position;
        if (stretched) p.world_velocity = rotated(p.velocity, placed);
        // Unsimulated points only follow their emitter: their sizes, colours
        // and turns were placed when they were last simulated.
        if (!simulate) continue;
        p.width *= p.mean_emitter_scale;
        p.height *= p.mean_emitter_scale;
        // For a stretched point the direction has to turn with its path. The rows carry the
        // emitter's scale, so its length must be put right afterwards.
        if (stretched) p.rotation = rotated(p.rotation, placed);
        const float squared =
            p.rotation.x * p.rotation.x + p.rotation.y * p.rotation.y + p.rotation.z * p.rotation.z;
        // A rotation of almost no length, as a scale near 0 can leave, has no direction to
        // normalise and is replaced by the upright one.
        if (squared > 1e-6f)
            p.rotation = vec3_scaled(p.rotation, 1.0f / std::sqrt(squared));
        else
            p.rotation = Vector3{0.0f, 1.0f, 0.0f};
        // Once per frame, after all steps. It relies on update_points having written fresh curve
        // colours just before; repeated on old ones, the tint would build up.
        for (int32_t c = 0; c < 4; ++c) p.color[c] *= colour[c];
    }
}

// Runs up to one cycle ahead, so that the effect begins with its points already under way.
void ParticleEmitter::prewarm(const ParticleDataBlock& data) {
    if (data.kind != ParticleDataBlock::kParticleSystem || !(flags & kEnabled) || !owner) return;
    if (layer < 0 || layer >= data.layers.count()) return;
    const ParticleLayer& layer_data = data.layers[layer];
    // The cycle has to begin here because its duration sets how long the run is.
    if (cycle.rate == 0.0) start_cycle(layer_data);
    // A cycle of hours would hold the frame for its whole length.
    CurrentTime steps(std::min(held_duration(cycle.duration), kLongestPrewarm));
    steps.limit_step(model_settings().particle.bg_particle_simulation_step, 1.0);
    do {
        // emit cuts each of these steps further on its own copy of the time, so this loop's clock
        // isn't disturbed.
        if (cycle.active && !(owner->flags & Particle::kPaused)) emit(layer_data, steps);
        // Asks for full points even if the emitter isn't visible yet, so they are complete when it
        // is first drawn.
        advance(layer_data, steps, true, true);
    } while (next_game_step(steps));
}

// Builds a world-aligned box around the placed points, so it must run after they are placed.
// Without points it is a smallest box in the owner's own pose.
void ParticleEmitter::update_bounds() {
    if (!owner) return;
    const float smallest = model_settings().particle.min_particle_aabb_size;
    if (points.empty()) {
        box.set(owner->world, Vector3{smallest, smallest, smallest});
    } else {
        Vector3 lo{INFINITY, INFINITY, INFINITY};
        Vector3 hi{-INFINITY, -INFINITY, -INFINITY};
        for (const ParticlePoint& p : points) {
            // Width plus height is more than a turned rectangle can reach from its centre: 3 by 4
            // has a diagonal of 5, while the radius is 7.
            float radius = p.width + p.height;
            // A size that is not a number or is above kWidestPoint counts as the smallest, so one
            // broken point can't blow up the box of the whole emitter.
            if (std::isnan(radius) || radius > kWidestPoint) radius = smallest;
            const Vector3& c = p.world_position_copy;
            lo = Vector3{std::min(lo.x, c.x - radius), std::min(lo.y, c.y - radius),
                         std::min(lo.z, c.z - radius)};
            hi = Vector3{std::max(hi.x, c.x + radius), std::max(hi.y, c.y + radius),
                         std::max(hi.z, c.z + radius)};
        }
        Vector3 half{(hi.x - lo.x) / 2.0f, (hi.y - lo.y) / 2.0f, (hi.z - lo.z) / 2.0f};
        for (float* h : {&half.x, &half.y, &half.z}) {
            // A half size of 0.1 becomes 0.5, so even a single tiny point or a flat sheet of
            // points has a box with some depth.
            if (*h < 0.2f) *h = 0.5f;
        }
        Matrix4x3 pose;
        matrix4x3_init_diagonal(pose, 1);
        pose.position = vec3_add(lo, half);
        box.set(pose, half);
    }
    const Vector3& half = box.half_sizes;
    // extents holds the largest half sizes so far and never shrinks here. A refresh is therefore
    // asked for only when the box outgrows them, not each time the points move.
    if (half.x > extents.x || half.y > extents.y || half.z > extents.z) {
        extents =
            Vector3{std::max(extents.x, half.x), std::max(extents.y, half.y), std::max(extents.z, half.z)};
        owner->flags |= Particle::kPvsRefresh;
    }
}

// The order is the stored format, and load must read the same fields in the same order. The owner
// is not stored, so it has to be set apart from load.
int32_t ParticleEmitter::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, live))) return total;
    if (!add_count(total, write_value(stream, flags))) return total;
    if (!add_count(total, box.save(stream))) return total;
    if (!add_count(total, write_cycle(stream, cycle))) return total;
    const int32_t count = points.count();
    if (!add_count(total, write_value(stream, count))) return total;
    // The points go out as one run of raw bytes, so a change to ParticlePoint changes the format;
    // with no points, only the count is written.
    if (count > 0 && !add_count(total, stream.write(points.data(), count * kPointSize))) return total;
    if (!add_count(total, write_value(stream, layer))) return total;
    if (!add_count(total, write_value(stream, reserved[0]))) return total;
    if (!add_count(total, write_value(stream, reserved[1]))) return total;
    if (!add_count(total, write_vector3(stream, scaled))) return total;
    add_count(total, write_vector3(stream, scale));
    return total;
}

int32_t ParticleEmitter::load(DataStream& stream) {
    free_points();
    int32_t total = 0;
    if (!add_count(total, read_value(stream, live))) return total;
    if (!add_count(total, read_value(stream, flags))) return total;
    if (!add_count(total, box.load(stream))) return total;
    if (!add_count(total, read_cycle(stream, cycle))) return total;
    int32_t count = 0;
    if (!add_count(total, read_value(stream, count))) return total;
    if (count < 0) return log_error("Can't load particle emitter: negative point count [%i]", count), -1;
    // Checked in 64 bits and before the allocation, so a broken count can't wrap to a small size
    // or ask for more memory than the stream could fill.
    if (static_cast<int64_t>(count) * kPointSize > stream.remaining()) {
        log_error("Can't load particle emitter: [%i] points don't fit in the [%i] bytes left", count,
                  stream.remaining());
        return -1;
    }
    if (count > 0) {
        if (!points.resize_exact(count))
            return log_error("Can't load particle emitter: no room for [%i] points", count), -1;
        if (!add_count(total, read_bytes(stream, points.data(), count * kPointSize))) {
            // Points read in part are dropped, so a failed load doesn't leave an array with unread
            // entries.
            free_points();
            return total;
        }
        // A point whose age is no number would never die.
        for (int32_t i = 0; i < count; ++i) {
            if (std::isfinite(points[i].age)) continue;
            free_points();
            return log_error("Can't load particle emitter: point [%i] has no finite age", i), -1;
        }
    }
    // The index is taken as stored; layer_data and update compare it with the block's layer count
    // before they use it.
    if (!add_count(total, read_value(stream, layer))) return total;
    if (!add_count(total, read_value(stream, reserved[0]))) return total;
    if (!add_count(total, read_value(stream, reserved[1]))) return total;
    if (!add_count(total, read_vector3(stream, scaled))) return total;
    if (!add_count(total, read_vector3(stream, scale))) return total;
    // The largest extents aren't stored. Starting from the loaded box, update_bounds asks for a
    // refresh only once the points outgrow it.
    extents = box.half_sizes;
    return total;
}

void ParticleEmitter::free_points() {
    // live is left alone here: reset sets it to 0 itself, and load reads its stored value.
    points.free();
}

void ParticleEmitter::remove_point(int32_t index) {
    if (index < 0 || index >= points.count()) return;
    // The last point moves into the freed place. Loops that remove must look at the same index
    // again, and a reference to that slot now means another point.
    points.remove_at(index);
    --live;
}
