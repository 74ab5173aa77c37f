#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/byte_writer.h"

// One bone of an ".amap" tracker map: channel weights 0..3 and the tracker weight.
struct AmapBone {
    std::string name;
    float weights[5] = {1, 1, 1, 0, 0};
};

// A bone driven by the body channel whose tracker has the weight.
inline AmapBone amap_tracked(const std::string& name, float tracker_weight) {
    AmapBone bone;
    bone.name = name;
    bone.weights[4] = tracker_weight;
    return bone;
}

// The ".amap" bytes: an i32 count, then per bone its zero-filled 128-byte
// name and five f32 weights. Bones are stored sorted byte-wise, as the game
// searches them; `sorted` false keeps the given order.
inline std::string amap_bytes(std::vector<AmapBone> bones, bool sorted = true) {
    if (sorted) {
        std::sort(bones.begin(), bones.end(),
                  [](const AmapBone& a, const AmapBone& b) { return a.name < b.name; });
    }
    ByteWriter out;
    out.u32(static_cast<uint32_t>(bones.size()));
    for (const AmapBone& bone : bones) {
        std::string name = bone.name.substr(0, 128);
        name.resize(128, '\0');
        out.bytes(name);
        for (float weight : bone.weights) {
            uint32_t bits = 0;
            std::memcpy(&bits, &weight, sizeof(bits));
            out.u32(bits);
        }
    }
    return out.str();
}
