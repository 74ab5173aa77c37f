#pragma once

#include <cstdint>

// The tap tables of the blur and depth-of-field shaders: (u offset, v offset,
// weight) for the Gaussian taps, (u offset, v offset, 0) for the Poisson taps.
struct PassTap {
    float u = 0.0f;
    float v = 0.0f;
    float weight = 0.0f;
};

// What a full-screen pass writes into its pixel shader's tap tables (each only
// when the shader declares it): Gaussian taps of 13 and 5 from the source size,
// steps and coefficient; Poisson taps from the Poisson size and the low size.
struct PassTapPlan {
    float source_width = 0.0f;
    float source_height = 0.0f;
    float step_x = 0.0f;
    float step_y = 0.0f;
    float coefficient = 0.0f;
    float poisson_width = 0.0f;
    float poisson_height = 0.0f;
    float low_width = 0.0f;
    float low_height = 0.0f;
    // 1: the blur weighs each texel by its alpha against the pixel's; 0: plainly.
    float alpha_weight = 0.0f;
};

// `count` taps of a Gaussian along (step_x, step_y) texels of a width x height
// source: the centre, then pairs at +-1, +-3, +-5 ... steps; weights sum to 1.
void gaussian_taps(int32_t count, float width, float height, float step_x, float step_y, float sigma,
                   PassTap* taps);
// The seven Poisson-disc taps scaled by (offset_x / width, offset_y / height).
constexpr int32_t kPoissonTapCount = 7;
void poisson_taps(float width, float height, float offset_x, float offset_y, PassTap* taps);
