/*
 * Builds the bytes of a particle effect file from a description in memory. A layer's fields are
 * addressed by offset: the typed setters all end in set_bytes, which finds the block holding the
 * range, and effect_file_bytes then joins blocks, texts, material and render values in stored
 * order. Field values are not checked for sense, so odd ones reach the output too.
 */
#include "effect_package/effect_package.h"

#include <cstring>

namespace {

void put(std::string& out, const void* bytes, size_t size) {
    out.append(static_cast<const char*>(bytes), size);
}

// Copies the value as it lies in memory, so the type of the argument fixes the stored width and
// the host fixes the byte order.
template <class T>
void put_value(std::string& out, T value) {
    put(out, &value, sizeof(T));
}

void put_text16(std::string& out, const std::string& text) {
    put_value(out, static_cast<uint16_t>(text.size()));
    out += text;
}

}  // namespace

EffectFileLayer::EffectFileLayer()
    : block1(kBlock1Size, '\0'),
      block2(kBlock2Size, '\0'),
      block3(kBlock3Size, '\0'),
      block4(kBlock4Size, '\0') {
    // Goes through set_bytes, which measures the blocks, so they must have their full size by now.
    // 28340 lands at byte 4 of block 3.
    for (int32_t offset : {28340, 28344, 28348, 28356, 28360}) set_i32(offset, 1);
}

// A range that no single block holds is dropped silently: block 2 ends at 26800, so offsets from
// there up to 28256 write nothing. Those parts of a layer are set through its members instead.
void EffectFileLayer::set_bytes(int32_t offset, const void* bytes, int32_t size) {
    struct Block {
        std::string* bytes;
        int32_t start;
    };
    const Block blocks[] = {
        {&block1, 0}, {&block2, kBlock2Start}, {&block4, kBlock4Start}, {&block3, kBlock3Start}};
    for (const Block& block : blocks) {
        const int32_t end = block.start + static_cast<int32_t>(block.bytes->size());
        if (offset < block.start || offset + size > end) continue;
        std::memcpy(&(*block.bytes)[static_cast<size_t>(offset - block.start)], bytes,
                    static_cast<size_t>(size));
        return;
    }
}

void EffectFileLayer::set_i32(int32_t offset, int32_t value) {
    set_bytes(offset, &value, 4);
}

void EffectFileLayer::set_f32(int32_t offset, float value) {
    set_bytes(offset, &value, 4);
}

void EffectFileLayer::set_u8(int32_t offset, uint8_t value) {
    set_bytes(offset, &value, 1);
}

void EffectFileLayer::set_name(int32_t offset, const std::string& text) {
    char field[128] = {};
    // A text of 128 bytes or more fills the field and leaves no terminating zero; the rest is cut.
    std::memcpy(field, text.data(), text.size() < sizeof(field) ? text.size() : sizeof(field));
    set_bytes(offset, field, sizeof(field));
}

void EffectFileLayer::set_curve(int32_t offset, const std::vector<double>& points) {
    double curve[kCurvePoints] = {};
    // {0.5, 1.0} gives 0.5 once and then 1.0 for the other 99 points. The empty test also keeps
    // size() - 1 from wrapping.
    for (int32_t i = 0; i < kCurvePoints && !points.empty(); ++i) {
        curve[i] =
            points[static_cast<size_t>(i) < points.size() ? static_cast<size_t>(i) : points.size() - 1];
    }
    set_bytes(offset, curve, sizeof(curve));
}

std::string effect_file_bytes(const EffectFile& file) {
    std::string out;
    put_text16(out, file.name);
    put_text16(out, file.sound);
    put_value(out, file.value);
    put_value(out, file.kind);
    // An overriding count changes only this number; the layers in the list are all still written.
    put_value(out, file.override_layer_count ? file.layer_count : static_cast<int32_t>(file.layers.size()));
    for (const EffectFileLayer& layer : file.layers) {
        out += layer.block1;
        out += layer.block2;
        put_text16(out, layer.third_name);
        // Block 3 is stored ahead of block 4 although its offsets are higher, so the blocks can't
        // be written in offset order.
        out += layer.block3;
        out += model_material_bytes(layer.material);
        for (float channel : layer.colour) put_value(out, channel);
        for (int32_t value : layer.render_values) put_value(out, value);
        out += layer.block4;
    }
    return out;
}

EffectFile smoke_effect() {
    EffectFile file;
    file.name = "smoke";
    file.kind = 1;
    EffectFileLayer layer;
    layer.set_name(0, "puff");
    layer.set_f32(9800, 4.0f);  // cycle duration
    std::vector<double> emission(EffectFileLayer::kCurvePoints, 0.0);
    // Points 0 to 49 stay 0 and points 50 to 99 hold 0.5, which makes the step at mid-cycle.
    for (int32_t i = EffectFileLayer::kCurvePoints / 2; i < EffectFileLayer::kCurvePoints; ++i) {
        emission[static_cast<size_t>(i)] = 0.5;
    }
    // Both cumulative emission curves, so that any blend of them emits two puffs a cycle.
    layer.set_curve(7400, emission);
    layer.set_curve(8200, emission);
    // A single point is repeated by set_curve, so these curves are constant.
    layer.set_curve(5000, {1.0});  // life
    layer.set_curve(5800, {1.0});
    layer.set_curve(14792, {1.0});  // size over life
    layer.set_curve(19592, {1.0});  // colour over life
    layer.set_curve(20392, {1.0});
    layer.set_curve(21192, {1.0});
    layer.set_curve(21992, {1.0});
    layer.set_f32(28256, 1.0f);  // time scale
    layer.set_f32(28272, 1.0f);  // scale factor
    layer.set_i32(28284, 100);   // max points
    layer.material.slots[0].in_use = true;
    layer.material.slots[0].name = "smoke";
    layer.colour = {{1.0f, 1.0f, 1.0f, 1.0f}};
    file.layers.push_back(layer);
    return file;
}
