/*
 * Runs a particle effect attached to a still-frame item. set_particle creates the particle and
 * centres it on its owner, and the set_effect overloads record which item effects resume or pause
 * it. Once a frame, update applies those masks, rebuilds the emission points from the mask texture
 * when due, and simulates the particle at the item's current geometry. draw_at_layer then draws it
 * when the caller's layer walk reaches its order. The particle belongs to this object, while the
 * owner item is only pointed to.
 */
#include "core/stillframe/still_frame_particle.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/foundation/logger.h"
#include "core/foundation/random.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/model/model_action_items.h"
#include "core/model/particle.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_repositories.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/still_frame_data.h"
#include "core/stillframe/stillframe_settings.h"

namespace {

// By value of STILLFRAME_EFFECT.
constexpr const char* kEffectNames[kStillFrameEffectCount] = {"none",    "show",    "hide",    "move",
                                                              "mouse",   "resize",  "rotate",  "animate",
                                                              "texture", "show_pp", "hide_pp", "scroll"};

constexpr float kPi = 3.14159265358979f;
// Screen pixels per particle unit.
constexpr float kUnit = 0.01f;

// The rotation about z by -angle degrees, placed at the point.
Matrix4x3 particle_pose(float angle, float x, float y) {
    const float radians = -angle * kPi / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The fourth row is the translation. Subtracting y from the screen height turns y down the
    // screen into y up, so x = 250 lands at 2.5 units.
    return {{c, s, 0.0f},
            {-s, c, 0.0f},
            {0.0f, 0.0f, 1.0f},
            {x * kUnit, (kVirtualScreenHeight - y) * kUnit, 0.0f}};
}

// Between -1 and 1.
float random_signed() {
    return static_cast<float>(random_unit() * 2.0 - 1.0);
}

// Whole units off a coordinate above 1, leaving (0, 1] (0 for an infinite
// one); in one step, since subtracting 1 at a time never ends for a large value.
float below_one(float value) {
    // Written as a negated comparison so that NaN also returns here, unchanged like zero and
    // negative values.
    if (!(value > 1.0f)) return value;
    if (!std::isfinite(value)) return 0.0f;
    const double wide = value;
    // 2.5 gives 2.5 - ceil(1.5) = 0.5, and 2.0 gives 2.0 - ceil(1.0) = 1.0, so a whole number ends
    // at 1 and not at 0.
    return static_cast<float>(wide - std::ceil(wide - 1.0));
}

// Half a side of the mask's sample grid: one sample per two pixels, held to
// the item size limit whatever set the size; none for a size that is no number.
float half_side(float size) {
    if (!(size > 0.0f)) return 0.0f;
    return std::min(size, kStillFrameItemSizeLimit) * 0.5f;
}

}  // namespace

// The item is dereferenced without a null check when a particle is set, updated or drawn, so it
// has to outlive this object.
StillFrameParticle::StillFrameParticle(StillFrameScriptDataItem* item) : owner(item) {}

StillFrameParticle::~StillFrameParticle() {
    release();
}

void StillFrameParticle::clear() {
    play_effects = 0;
    pause_effects = 0;
}

// Takes the particle out of its pushed state before releasing and deleting it. The mask is
// released even when there is no particle, and calling this twice does no harm to the particle,
// since the pointer is nulled.
void StillFrameParticle::release() {
    if (particle) {
        if (particle->pushed()) particle->pop();
        particle->release();
        delete particle;
        particle = nullptr;
    }
    mask.release_texture();
}

// Names are compared in lower case after a cut to 127 characters. The name already loaded returns
// at once and leaves the running particle untouched; a null or empty name removes the particle,
// the mask and both effect masks.
bool StillFrameParticle::set_particle(const char* name) {
    std::string wanted = to_lower_ascii(name ? std::string(name).substr(0, 127) : std::string());
    if (particle && to_lower_ascii(particle->name().str()) == wanted) return true;
    if (wanted.empty()) {
        release();
        clear();
        return true;
    }
    // Only the particle goes here: the mask and the effect masks carry over to its replacement. If
    // a later step fails, the item is left without a particle.
    if (particle) {
        if (particle->pushed()) particle->pop();
        particle->release();
        delete particle;
        particle = nullptr;
    }
    particle_x = owner->width * 0.5f;
    particle_y = owner->height * 0.5f;
    const char* item_name = owner->name.c_str();

    RenderCore* core = RenderCore::instance();
    X4ParticleData* record = core ? core->particle_data().find_or_create(wanted.c_str()) : nullptr;
    Particle* made = record ? create_screen_particle(*record, item_name) : nullptr;
    if (!made) return log_error("SF[%s]->setParticle: Can't create particle [%s]", item_name, name);
    made->source_texture_name = owner->image.slot.texture.name.c_str();
    // Each failure undoes just what has succeeded: a failed setup needs only the delete, a failed
    // push also the release. The member is assigned after both, so it never holds a half-made
    // particle.
    if (!made->setup(particle_pose(owner->angle, owner->x + particle_x, owner->y + particle_y), false)) {
        delete made;
        return log_error("SF[%s]->setParticle: Can't initialize particle [%s]", item_name, name);
    }
    if (!made->push()) {
        made->release();
        delete made;
        return log_error("SF[%s]->setParticle: Can't push particle [%s]", item_name, name);
    }
    particle = made;
    particle->set_visible(true);
    particle->set_paused(false, false);
    if (ends_with_ignoring_case(wanted, "_bg")) particle->flags |= Particle::kPresimulate;
    return true;
}

bool StillFrameParticle::set_effect(bool play, const char* effect) {
    const std::string wanted = to_lower_ascii(effect ? std::string(effect).substr(0, 511) : std::string());
    for (int32_t k = 0; k < kStillFrameEffectCount; ++k) {
        if (wanted == kEffectNames[k]) return set_effect(play, k);
    }
    return log_error("Can't set undefined effect [%s] for [%s] Sf particle", effect ? effect : "",
                     owner->name.c_str());
}

bool StillFrameParticle::set_effect(bool play, int32_t effect) {
    if (effect < 0 || effect >= kStillFrameEffectCount)
        return log_error("Can't set undefined effect [%d] for [%s] Sf particle", effect, owner->name.c_str());
    // One bit per effect value, so effect 3 is mask 8. Setting it in one mask clears it in the
    // other, so an effect can't both play and pause.
    const uint32_t bit = 1u << effect;
    uint32_t& add = play ? play_effects : pause_effects;
    uint32_t& drop = play ? pause_effects : play_effects;
    add |= bit;
    drop &= ~bit;
    return true;
}

// Resuming also restarts the particle, whereas pausing only sets the state. False means there is
// no particle.
bool StillFrameParticle::pause(bool paused) {
    if (!particle) return false;
    particle->set_paused(paused, false);
    if (!paused) particle->restart(CurrentTime());
    return true;
}

void StillFrameParticle::update(const CurrentTime& time, const StillFrameGeometry& geometry) {
    if (!particle || !owner->visible()) return;
    if (play_effects || pause_effects) {
        // An effect that runs or ended this frame happened to the item.
        const uint32_t happened = owner->effects.active_mask | owner->effects.done_mask;
        // Read once before either branch, so a frame changes the state at most once even if a play
        // and a pause effect happen together.
        const bool paused = (particle->flags & Particle::kPaused) != 0;
        if (paused && (play_effects & happened)) {
            pause(false);
        } else if (!paused && (pause_effects & happened)) {
            pause(true);
        }
    }
    if (!particle->active()) return;

    bool emitting = false;
    for (const auto& emitter : particle->emitters) emitting = emitting || (emitter && emitter->cycle.active);
    const DXTextureHandler* handler = mask.current_handler();
    if (handler && handler->texture() && !(particle->flags & Particle::kPaused) && emitting) {
        // The points are rebuilt once a period; between rebuilds they stay.
        const double period = stillframe_settings().stillframe.sf_particle_mask_update_period;
        // mask_time moves only on a rebuild. With a period of 0.5, a build at 10.0 is followed by
        // the next at the first update from 10.5 on.
        if (time.world.time - mask_time >= period) {
            mask_time = time.world.time;
            build_emission_points(geometry);
        }
    } else {
        // Without a mask texture, while paused or with no active emitter, the points are dropped.
        // mask_time stays, so the next build still waits out the period.
        particle->emission_points.free();
    }

    particle->simulate(time, 0);
    // The transform is set between the two simulation steps, so the late step sees this frame's
    // item position and angle.
    place(geometry);
    particle->simulate_late(time, 0);
}

void StillFrameParticle::place(const StillFrameGeometry& geometry) {
    particle->set_transform(particle_pose(geometry.angle, geometry.x + particle_x, geometry.y + particle_y));
}

void StillFrameParticle::build_emission_points(const StillFrameGeometry& geometry) {
    DynamicArray<Vector3>& points = particle->emission_points;
    points.free();
    const float radians = -geometry.angle * kPi / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const StillFrameItemImage& image = owner->image;
    const float uo = below_one(image.u);
    const float vo = below_one(image.v);
    const float us = below_one(image.du);
    const float vs = below_one(image.dv);
    const float hw = half_side(geometry.width);
    const float hh = half_side(geometry.height);
    // i and j count samples two pixels apart. A width of 100 gives hw = 50 and i from 0 to 49,
    // with px running from -50 to 48 before the random shift of up to one pixel.
    for (int32_t i = 0; static_cast<float>(i) < hw; ++i) {
        for (int32_t j = 0; static_cast<float>(j) < hh; ++j) {
            const int32_t alpha =
                mask.sample_alpha(uo + us * static_cast<float>(i) / hw, vo + vs * static_cast<float>(j) / hh);
            // Alpha acts as a probability: the remainder is 0 to 254, so 0 never passes, 127
            // passes for 128 of the 255 remainders, and 254 or more always passes.
            if (alpha <= 0 || random_int15() % 255 > alpha) continue;
            const float px = 2.0f * static_cast<float>(i) + random_signed() - hw;
            const float py = hh - 2.0f * static_cast<float>(j) - random_signed();
            points.append(
                Vector3{kUnit * (c * px - s * py - owner->rx), kUnit * (s * px + c * py - owner->ry), 0.0f});
        }
    }
    particle->point_density = particle_mask_power;
    const int32_t count = points.count();
    // Points were appended column by column; five rounds of random swaps break up that order. The
    // count check keeps the modulo from dividing by zero.
    for (int32_t n = 0; count > 0 && n < 5 * count; ++n) {
        const int32_t other = random_int15() % count;
        std::swap(points[n % count], points[other]);
    }
}

// Returns the particle's order while it lies above the given layer, so the caller knows where to
// come back. With order 5, layer 3 returns 5, layer 5 draws, and layer 6 returns kNoLayer.
int32_t StillFrameParticle::draw_at_layer(int32_t layer, const CurrentTime& time, StillFrameData& frames) {
    if (!particle || particle_order < layer) return kNoLayer;
    if (particle_order > layer) return particle_order;
    particle->update_frame(time, 0);
    particle->prepare_render(time, 0);
    if (!particle->active()) return kNoLayer;
    // What was added before lies beneath the particle.
    frames.flush_batches();
    particle->draw_layers();
    return kNoLayer;
}
