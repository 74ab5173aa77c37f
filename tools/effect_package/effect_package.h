#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model_package/model_package.h"

// Particle effect files (".effect") for tests, fuzz seeds and the demo,
// written byte by byte. A layer is kept as its four stored blocks; fields are
// set by their offset in the layer (block 1 from 0, block 2 from 14616, block
// 4 from 28256, block 3 from 28336) and land in the block that holds them. The
// writer stores what it is given, so damaged files can be described too.
struct EffectFileLayer {
    static constexpr int32_t kBlock1Size = 14616;
    static constexpr int32_t kBlock2Start = 14616;
    static constexpr int32_t kBlock2Size = 12184;
    static constexpr int32_t kBlock4Start = 28256;
    static constexpr int32_t kBlock4Size = 80;
    static constexpr int32_t kBlock3Start = 28336;
    static constexpr int32_t kBlock3Size = 40;
    static constexpr int32_t kCurvePoints = 100;

    // Zero blocks but the block-3 words at 28340, 28344, 28348, 28356 and 28360, which are 1.
    EffectFileLayer();

    void set_i32(int32_t offset, int32_t value);
    void set_f32(int32_t offset, float value);
    void set_u8(int32_t offset, uint8_t value);
    // A 128-byte name field, zero-filled after the text.
    void set_name(int32_t offset, const std::string& text);
    // 100 doubles; a shorter list repeats its last value (none: zeros).
    void set_curve(int32_t offset, const std::vector<double>& points);
    // Raw bytes at an offset, all inside one block.
    void set_bytes(int32_t offset, const void* bytes, int32_t size);

    std::string block1;
    std::string block2;
    std::string third_name;  // a text16
    std::string block3;
    ModelFileMaterial material;
    std::array<float, 4> colour{};
    std::array<int32_t, 3> render_values{};  // stored in this order (layer offsets 28116, 28120, 28124)
    std::string block4;
};

struct EffectFile {
    std::string name;
    std::string sound;
    uint32_t value = 0;
    int32_t kind = 1;
    std::vector<EffectFileLayer> layers;
    // When set, stored instead of the number of layers.
    bool override_layer_count = false;
    int32_t layer_count = 0;
};

std::string effect_file_bytes(const EffectFile& file);

// A kind-1 effect with one layer "puff": a 4 s cycle that does not loop, the
// cumulative emission stepping from 0 to 0.5 at mid-cycle, 1 s lives, at most
// 100 points, scale 1, time scale 1, a diffuse texture "smoke".
EffectFile smoke_effect();
