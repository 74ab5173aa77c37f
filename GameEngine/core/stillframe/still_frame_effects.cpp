#include "core/stillframe/still_frame_effects.h"

#include <cmath>

#include "core/foundation/time_system.h"
#include "core/stillframe/stillframe_settings.h"

void StillFrameEffects::reset() {
    StillFrameScriptDataItem* const kept = owner;
    *this = StillFrameEffects();
    owner = kept;
}

void StillFrameEffects::update(const CurrentTime& /*time*/, StillFrameGeometry& /*geometry*/) {}

void StillFrameEffects::finish_done() {
    done_mask = 0;
}

void StillFrameEffects::draw_blur(const CurrentTime& time, StillFrameBlurCopies& copies) const {
    copies.clear();
    if (blur <= 0) return;
    float e = blur_power * stillframe_settings().stillframe.blur_offset_power_multiplier;
    if (blur_speed != 0.0f) {
        const double t = time.world.time;
        e = static_cast<float>(std::cos(blur_speed * t) * e * std::sin(blur_speed * (t + 0.5)));
    }
    // Each ring: the upper left, the left and the top, all at the ring's distance.
    static const int32_t kDirections[3][2] = {{-1, -1}, {-1, 0}, {0, -1}};
    for (int32_t ring = 1; ring <= blur; ++ring) {
        const float alpha = 1.0f / static_cast<float>(2 * ring + 1);
        for (const auto& d : kDirections) {
            const float length = std::sqrt(static_cast<float>(d[0] * d[0] + d[1] * d[1]));
            copies.push_back({e * ring * d[0] / length, e * ring * d[1] / length, alpha});
        }
    }
}
