/*
 * Runs an item's timed effects and computes its blur copies. start stores a rate and the distance
 * from the target to the current value, update turns elapsed game time into progress and writes
 * the interpolated values, and finish_done stops what has ended and sends the events. They share
 * three bit masks: active for running effects, begun for those whose start time is anchored to the
 * clock, done for those waiting for finish_done. Targets such as mx or av have to be set before
 * start, which reads them. The blur uses none of these masks.
 */
#include "core/stillframe/still_frame_effects.h"

#include <cmath>

#include "core/foundation/fixed_text.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"
#include "core/script/script_event_table.h"
#include "core/stillframe/still_frame_script_data_item.h"
#include "core/stillframe/still_frame_services.h"
#include "core/stillframe/stillframe_settings.h"

namespace {

constexpr const char* kEffectsTypeName = "class StillFrameScriptDataItem";
// The index of a name is the value stored in post_effect, so the order has to match
// StillFramePostEffect.
constexpr const char* kPostEffectNames[] = {"none", "bw", "sepia"};
// More rings than this are not drawn: each adds three draws.
constexpr int32_t kMaxBlurRings = 64;

// The order in which one update runs the effects.
constexpr int32_t kUpdateOrder[] = {
    kEffectRotate,          kEffectTextureAnimate,  kEffectAnimate, kEffectShow,       kEffectHide,
    kEffectShowPostProcess, kEffectHidePostProcess, kEffectMove,    kEffectScrollMove, kEffectSize,
    kEffectTrace,
};

constexpr uint32_t bit(int32_t effect) {
    return 1u << effect;
}

bool valid_effect(int32_t effect) {
    return effect >= 0 && effect < kStillFrameEffectCount;
}

// The fraction's part as a positive value.
float fraction(float value) {
    return std::fabs(value - std::trunc(value));
}

}  // namespace

void StillFrameEffects::reset() {
    StillFrameScriptDataItem* const kept = owner;
    *this = StillFrameEffects();
    owner = kept;
}

void StillFrameEffects::start(int32_t effect, float duration) {
    if (!valid_effect(effect))
        return (void)log_script_error("Image [%s]: no effect %d (0..%d)", owner ? owner->name.c_str() : "",
                                      effect, kStillFrameEffectCount - 1);
    rate[effect] = 1.0f / duration;
    start_time[effect] = 0.0;
    active_mask |= bit(effect);
    done_mask &= ~bit(effect);
    begun_mask &= ~bit(effect);
    const double seconds = duration;
    const double alpha = owner ? owner->color.alpha : 0.0f;
    switch (effect) {
        // This also clears bit 0, set just above, so None itself is never left active. Done bits
        // go too, so effects that have ended but are not yet finished send no event.
        case kEffectNone:
            active_mask = 0;
            done_mask = 0;
            begun_mask = 0;
            for (int32_t e = 0; e < kStillFrameEffectCount; ++e) {
                start_time[e] = 0.0;
                rate[e] = 0.0f;
            }
            break;
        // At alpha 0.25 a show of 4 seconds gets a head start of 1 second, so its first update
        // gives 0.25 again and the fade does not jump. Show and Hide both write alpha, hence
        // starting one stops the other.
        case kEffectShow:
            // A fade resumes from the current alpha.
            start_time[effect] = seconds * alpha;
            active_mask &= ~bit(kEffectHide);
            break;
        case kEffectHide:
            start_time[effect] = seconds * (1.0 - alpha);
            active_mask &= ~bit(kEffectShow);
            break;
        case kEffectMove:
        case kEffectTrace:
            if (owner) {
                // The delta points from the target back to the start. From x 100 to mx 300 it is
                // -200, and at progress 0.25 update computes 300 + 0.75 * -200 = 150.
                move_delta[0] = owner->x - mx;
                move_delta[1] = owner->y - my;
            }
            break;
        case kEffectSize:
            if (owner) {
                size_delta[0] = owner->width - sx;
                size_delta[1] = owner->height - sy;
            }
            break;
        case kEffectRotate:
            if (owner) rotate_delta = owner->angle - av;
            break;
        case kEffectShowPostProcess:
            start_time[effect] = seconds * power;
            active_mask &= ~bit(kEffectHidePostProcess);
            break;
        case kEffectHidePostProcess:
            start_time[effect] = seconds * (1.0 - power);
            active_mask &= ~bit(kEffectShowPostProcess);
            break;
        case kEffectScrollMove:
            if (owner) {
                scroll_delta[0] = owner->scroll_x() - mScrollX;
                scroll_delta[1] = owner->scroll_y() - mScrollY;
            }
            break;
        default:
            break;
    }
    // A NaN alpha or power gives no head start.
    if (std::isnan(start_time[effect])) start_time[effect] = 0.0;
}

bool StillFrameEffects::test(int32_t effect) const {
    return valid_effect(effect) && (active_mask & bit(effect)) != 0;
}

bool StillFrameEffects::set_post_effect(const char* name) {
    Name128 lowered(name ? name : "");
    lower_ascii_in_place(lowered.data());
    for (int32_t i = 0; i < 3; ++i) {
        if (lowered == kPostEffectNames[i]) {
            post_effect = i;
            return true;
        }
    }
    return log_error("Invalid post-effect name for sf [%s]. POssible values: [%s] [%s] [%s]",
                     owner ? owner->name.c_str() : "", kPostEffectNames[0], kPostEffectNames[1],
                     kPostEffectNames[2]);
}

double StillFrameEffects::progress(int32_t effect, double elapsed) const {
    const float r = rate[effect];
    // A duration of 0 (an infinite rate), a negative one or NaN ends at once.
    if (!(r >= 0.0f) || std::isinf(r)) return 1.0;
    // A rate of 0, from an infinite duration, gives no progress, so such an effect runs until it
    // is stopped.
    return elapsed * r;
}

bool StillFrameEffects::may_move() const {
    const StillFrameScriptDataItem* parent = owner ? owner->link.parent : nullptr;
    // While this is false, update skips Move and ScrollMove without marking them done. Their clock
    // keeps running, so once the controllers are gone they continue at the position the elapsed
    // time calls for.
    return !parent || !parent->scroll.has_controllers();
}

void StillFrameEffects::update(const CurrentTime& time, StillFrameGeometry& geometry) {
    if (active_mask == 0 || !owner) return;
    const double now = time.game.time;
    StillFrameItemImage& image = owner->image;
    // Trace comes last and so starts from the position Move may just have written.
    for (const int32_t effect : kUpdateOrder) {
        if (!(active_mask & bit(effect))) continue;
        if (!(begun_mask & bit(effect))) {
            // It counts as having begun its head start before now.
            start_time[effect] = now - start_time[effect];
            begun_mask |= bit(effect);
        }
        const double elapsed = now - start_time[effect];
        const double progressed = progress(effect, elapsed);
        // A NaN progress compares false as well and ends the effect. At the end the interpolating
        // branches assign the target itself, so no rounding error remains.
        const bool running = progressed < 1.0;
        const float p = static_cast<float>(progressed);
        switch (effect) {
            case kEffectRotate:
                geometry.angle = running ? av + (1.0f - p) * rotate_delta : av;
                break;
            case kEffectTextureAnimate:
                if (!running) {
                    image.texture_frame_fps = 0.0f;
                } else if (image.texture_frame_fps != 0.0f) {
                    // With a texture_frame_fps of 10, a frame count of 4 and 0.75 seconds elapsed,
                    // pos is 7.5 / 5 = 1.5. Looping turns that into 0.5; without a loop it is held
                    // at 1.
                    const float frames = static_cast<float>(image.slot.texture.frames.count() + 1);
                    const float pos = static_cast<float>(elapsed * image.texture_frame_fps / frames);
                    if (image.texture_frame_loop || (pos >= 0.0f && pos <= 1.0f)) {
                        image.texture_frame_pos = fraction(pos);
                    } else {
                        image.texture_frame_pos = pos < 0.0f ? 0.0f : 1.0f;
                    }
                }
                break;
            case kEffectAnimate:
                // The test for 0 frames keeps fmod from yielding NaN, which must not be cast to an
                // integer. At a speed of 8 and 6 frames, 1.3 seconds give cell 10 and index 4.
                if (running && image.anim_frames != 0 && image.anim_speed != 0) {
                    // In floating point: a long run at a high speed passes any integer's range.
                    const double cell = std::trunc(elapsed * image.anim_speed);
                    image.anim_index = static_cast<int32_t>(std::fmod(cell, image.anim_frames));
                }
                break;
            case kEffectShow:
                owner->set_flag(StillFrameScriptDataItem::kVisible, true);
                owner->color.alpha = running ? p : 1.0f;
                break;
            case kEffectHide:
                owner->set_flag(StillFrameScriptDataItem::kVisible, running);
                owner->color.alpha = running ? 1.0f - p : 0.0f;
                break;
            case kEffectShowPostProcess:
                power = running ? p : 1.0f;
                break;
            case kEffectHidePostProcess:
                power = running ? 1.0f - p : 0.0f;
                break;
            case kEffectMove:
                if (!may_move()) continue;
                geometry.x = running ? mx + (1.0f - p) * move_delta[0] : mx;
                geometry.y = running ? my + (1.0f - p) * move_delta[1] : my;
                break;
            case kEffectScrollMove:
                if (!may_move()) continue;
                owner->set_scroll_x(running ? mScrollX + (1.0f - p) * scroll_delta[0] : mScrollX);
                owner->set_scroll_y(running ? mScrollY + (1.0f - p) * scroll_delta[1] : mScrollY);
                break;
            case kEffectSize:
                geometry.width = running ? sx + (1.0f - p) * size_delta[0] : sx;
                geometry.height = running ? sy + (1.0f - p) * size_delta[1] : sy;
                break;
            case kEffectTrace: {
                float pointer_x = 0.0f;
                float pointer_y = 0.0f;
                if (StillFrameServices* services = StillFrameServices::instance())
                    services->pointer_position(pointer_x, pointer_y);
                const float vx = pointer_x + owner->link.offset_x - geometry.x;
                const float vy = pointer_y + owner->link.offset_y - geometry.y;
                const float distance = std::sqrt(vx * vx + vy * vy);
                const float step = static_cast<float>(elapsed / rate[effect]);
                // On the pointer (or with no usable speed) the item stays this step.
                if (distance > 0.0f && std::isfinite(step) && std::isfinite(distance)) {
                    // Dividing by distance leaves only the direction: an offset of (30, 40) is 50
                    // long, so a step of 5 adds (3, 4).
                    geometry.x += vx / distance * step;
                    geometry.y += vy / distance * step;
                }
                continue;  // Trace never ends by itself.
            }
            default:
                continue;
        }
        // The active bit stays set until finish_done, so no onAction handler runs in the middle of
        // this loop.
        if (!running) done_mask |= bit(effect);
    }
}

bool StillFrameEffects::finish_done() {
    for (int32_t effect = 0; effect < kStillFrameEffectCount; ++effect) {
        // The mask is read again for each effect, because a handler may start None and thereby
        // drop the events still pending. After a handler returns false nothing of this record may
        // be touched, as it went with its item.
        if (!(done_mask & bit(effect))) continue;
        start_time[effect] = 0.0;
        rate[effect] = 0.0f;
        active_mask &= ~bit(effect);
        done_mask &= ~bit(effect);
        begun_mask &= ~bit(effect);
        // The handler may start the effect again; its bits are already clear.
        if (owner && !owner->run_handler(kEffectsTypeName, kOnAction)) return false;
    }
    return true;
}

std::vector<StillFrameBlurCopy> StillFrameEffects::blur_copies(double time) const {
    std::vector<StillFrameBlurCopy> copies;
    if (blur <= 0) return copies;
    const int32_t rings = blur < kMaxBlurRings ? blur : kMaxBlurRings;
    float e = blur_power * stillframe_settings().stillframe.blur_offset_power_multiplier;
    // At speed 0 the offset keeps its full length; otherwise the product of two waves scales it
    // over time, which may also turn its sign.
    if (blur_speed != 0.0f) {
        const double t = time;
        e = static_cast<float>(std::cos(blur_speed * t) * e * std::sin(blur_speed * (t + 0.5)));
    }
    copies.reserve(static_cast<size_t>(rings) * 3);
    for (int32_t i = 1; i <= rings; ++i) {
        // Outer rings are fainter: 1/3, 1/5, 1/7 and so on.
        const float opacity = 1.0f / static_cast<float>(2 * i + 1);
        for (int32_t j = -1; j <= 0; ++j) {
            for (int32_t k = -1; k <= 0; ++k) {
                if (j == 0 && k == 0) continue;
                // Dividing by l puts a ring's three copies at equal distance. With e at 2, ring 2
                // has the offsets (-2.83, -2.83), (-4, 0) and (0, -4). The skipped pair (0, 0)
                // would make l zero.
                const float l = std::sqrt(static_cast<float>(j * j + k * k));
                const float ring = e * static_cast<float>(i);
                copies.push_back(
                    {ring * static_cast<float>(j) / l, ring * static_cast<float>(k) / l, opacity});
            }
        }
    }
    return copies;
}

void StillFrameEffects::draw_blur(const CurrentTime& time, StillFrameBlurCopies& copies) const {
    copies = blur_copies(time.world.time);
}

void StillFrameEffects::draw_blur(StillFrameBlurTarget& target, const CurrentTime& time) const {
    if (!owner || blur <= 0) return;
    for (const StillFrameBlurCopy& copy : blur_copies(time.world.time)) target.draw_copy(*owner, copy);
}
