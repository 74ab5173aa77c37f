/*
 * Computes texture-coordinate offsets for multi-tap passes: a weighted Gaussian line through the
 * centre, or a fixed disc of scattered points. Pixel steps are divided by the texture size, and a
 * size that is not positive collapses its axis to 0.
 */
#include "core/render/frame/pass_taps.h"

#include <cmath>

#include "core/foundation/math_constants.h"

namespace {

// A zero or negative width is the narrowest Gaussian: all weight at the centre
// (the formula itself would give no number).
float gaussian(float x, float y, float sigma) {
    if (!(sigma > 0.0f)) return x == 0.0f && y == 0.0f ? 1.0f : 0.0f;
    const float variance = sigma * sigma;
    return std::exp(-(x * x + y * y) / (2.0f * variance)) / std::sqrt(2.0f * kPi * variance);
}

}  // namespace

void gaussian_taps(int32_t count, float width, float height, float step_x, float step_y, float sigma,
                   PassTap* taps) {
    if (count < 1 || !taps) return;
    const float du = width > 0.0f ? step_x / width : 0.0f;
    const float dv = height > 0.0f ? step_y / height : 0.0f;
    // The weights use the tap's step number instead of its texture distance, so sigma is measured
    // in steps. Three taps along x with sigma 1 weigh about 0.452, 0.274 and 0.274.
    const float a = du > 0.0f ? 1.0f : 0.0f;
    const float b = dv > 0.0f ? 1.0f : 0.0f;
    taps[0] = {0.0f, 0.0f, 2.0f * gaussian(0.0f, 0.0f, sigma)};
    int32_t filled = 1;
    // i grows by 2, so five taps sit at 0, 1, -1, 3 and -3 steps. An even count ends on a positive
    // tap without its mirror.
    for (int32_t i = 1; filled < count; i += 2) {
        const float fi = static_cast<float>(i);
        taps[filled++] = {fi * du, fi * dv, 2.0f * gaussian(fi * a, fi * b, sigma)};
        if (filled < count) taps[filled++] = {-fi * du, -fi * dv, 2.0f * gaussian(-fi * a, -fi * b, sigma)};
    }
    float sum = 0.0f;
    // Scaling to a sum of 1 keeps the brightness and cancels the factor 2 and the Gaussian's
    // divisor.
    for (int32_t k = 0; k < count; ++k) sum += taps[k].weight;
    if (sum > 0.0f)
        for (int32_t k = 0; k < count; ++k) taps[k].weight /= sum;
}

void poisson_taps(float width, float height, float offset_x, float offset_y, PassTap* taps) {
    static const float kDisc[kPoissonTapCount][2] = {
        {-0.326212f, -0.40581f}, {-0.840144f, -0.07358f}, {-0.695914f, 0.457137f}, {-0.203345f, 0.620716f},
        {0.96234f, -0.194983f},  {0.473434f, -0.480026f}, {0.519456f, 0.767022f},
    };
    const float su = width > 0.0f ? offset_x / width : 0.0f;
    const float sv = height > 0.0f ? offset_y / height : 0.0f;
    // Weights stay 0, so only the offsets are of use; taps must have room for kPoissonTapCount
    // entries.
    for (int32_t k = 0; k < kPoissonTapCount; ++k) taps[k] = {kDisc[k][0] * su, kDisc[k][1] * sv, 0.0f};
}
