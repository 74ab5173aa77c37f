#pragma once

#include <cstdint>

// The core's lighting record of the current pass. The fixed-function light
// table and its enabled bytes live in the state cache.
struct RenderLightState {
    static constexpr int32_t kExterior = 0;
    static constexpr int32_t kInterior = 1;

    // Forgets the fill colours gathered for the previous mesh.
    void clear_fill() { fill_color[0] = fill_color[1] = fill_color[2] = 0.0f; }

    int32_t pass_environment = kExterior;
    float light_set_diffuse[3] = {1.0f, 1.0f, 1.0f};
    float light_set_specular[3] = {1.0f, 1.0f, 1.0f};
    float fill_color[3] = {0.0f, 0.0f, 0.0f};
};
