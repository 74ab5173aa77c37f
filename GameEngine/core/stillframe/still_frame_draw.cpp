/*
 * Draws the items layer by layer, from the lowest order up, and collects their quads into batches
 * that are submitted at the end of the pass. render asks each item to draw at the current layer;
 * the item queues its entries there or reports the next layer at which it has something to draw.
 * add_draw_entry groups entries of equal state as far as the order allows, and flush_batches hands
 * the groups to the render core. Image entries therefore have to reach the batches in ascending
 * order.
 */
#include <algorithm>

#include "core/foundation/time_system.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/camera_modes.h"
#include "core/render/frame/render_core.h"
#include "core/render/frame/render_view.h"
#include "core/render/resources/dx_texture_handler.h"
#include "core/stillframe/still_frame_data.h"

namespace {

// The layers of a pass: items below the first or from the end on never draw.
constexpr int32_t kFirstLayer = -100;
constexpr int32_t kEndLayer = 100000000;

bool has_loaded_texture(const StillFrameTextureSlot& slot) {
    const DXTextureHandler* handler = slot.current_handler();
    return handler && handler->texture();
}

}  // namespace

void StillFrameData::render(int32_t pass) {
    if (items_.empty()) return;
    const CurrentTime time;
    StillFrameDrawContext context{*this, time, false, true, {}};
    context.hide_early = current_render_view().camera_mode == kCameraModeStillframe;
    const RenderCore* core = RenderCore::instance();
    context.post_effects = !(core && core->post_processing());
    const bool early_pass = pass != 0;
    // Each round draws the items of layer L and finds the lowest layer still needed.
    for (int32_t layer = kFirstLayer; layer >= kFirstLayer && layer < kEndLayer;) {
        // With two items of order 5 and 20 and no particles, the round at -100 draws nothing and
        // yields 5, the round at 5 draws the first item and yields 20, and the round at 20 leaves
        // kEndLayer, which ends the loop.
        int32_t next = kEndLayer;
        for (StillFrameScriptDataItem* item : items_) {
            if (!item || !item->visible()) continue;
            if (((item->image.slot.kind & StillFrameTextureSlot::kEarlyPass) != 0) != early_pass) continue;
            int32_t cursor = layer;
            if (item->draw_at_layer(cursor, context) && cursor < next) next = cursor;
        }
        layer = next;
    }
    flush_batches();
}

bool StillFrameData::add_draw_entry(const StillFrameDrawEntry& entry) {
    for (int32_t i = 0; i < batches_used_; ++i) {
        StillFrameBatch& batch = batches_[static_cast<size_t>(i)];
        const StillFrameDrawEntry& last = batch.back();
        if (!DynamicBatch::same_still_frame_state(last, entry)) continue;
        // Joining an earlier batch is allowed only within one order. With states A and B both at
        // order 5, another A at 5 joins the first batch, but an A at 6 opens a third one, since in
        // the first it would be drawn beneath B.
        if (last.order == entry.order || i == batches_used_ - 1) {
            batch.push_back(entry);
            return true;
        }
    }
    if (batches_used_ == static_cast<int32_t>(batches_.size())) batches_.emplace_back();
    // A used batch is never empty, which back() above relies on: the counter grows only together
    // with this push.
    batches_[static_cast<size_t>(batches_used_++)].push_back(entry);
    return true;
}

void StillFrameData::flush_batches() {
    RenderCore* core = RenderCore::instance();
    for (int32_t i = 0; i < batches_used_; ++i) {
        StillFrameBatch& batch = batches_[static_cast<size_t>(i)];
        if (core)
            core->dynamic_batch().draw_still_frame_batch(batch);
        else
            batch.clear();
    }
    batches_used_ = 0;
}

bool StillFrameScriptDataItem::draw_at_layer(int32_t& cursor, StillFrameDrawContext& context) {
    const bool early = (image.slot.kind & StillFrameTextureSlot::kEarlyPass) != 0;
    if ((early && context.hide_early) || !visible() || !has_loaded_texture(image.slot)) return false;
    const int32_t layer = cursor;
    const int32_t particle_layer = particle.draw_at_layer(layer, context.time, context.frames);
    const bool particle_later = layer < particle_layer;
    cursor = particle_later ? particle_layer : order;
    // A fully transparent image still keeps its particles going, so their next layer decides the
    // result.
    if (color.alpha == 0.0f || order < layer) return particle_later;
    if (order > layer) {
        // The nearer of image and particles wins: at layer 5, with particles next due at 7 and an
        // order of 12, the cursor becomes 7.
        cursor = std::min(order, cursor);
        return true;
    }

    image.apply_animation();
    mask.apply_animation();
    StillFrameDrawEntry entry;
    entry.texture_transform[0] = still_frame_texture_transform(image.u, image.v, image.du, image.dv);
    entry.texture_transform[1] = still_frame_texture_transform(mask.u, mask.v, mask.du, mask.dv);
    entry.state.first = &image.slot.texture;
    entry.state.second = &mask.slot.texture;
    entry.state.first_flags = image.slot.kind;
    entry.state.second_flags = mask.slot.kind;
    if (effects.power > 0.0f && context.post_effects) {
        entry.state.mode = effects.post_effect;
        entry.state.parameter = effects.power;
    }
    if (text.elements && !text.elements->empty()) entry.text = text.elements;
    entry.order = order;
    entry.angle = angle;
    entry.rx = rx;
    entry.ry = ry;
    emit_entries(entry, 0.0f, 0.0f, 1.0f, context.frames);
    effects.draw_blur(context.time, context.blur_copies);
    for (const StillFrameBlurCopy& copy : context.blur_copies)
        emit_entries(entry, copy.dx, copy.dy, copy.opacity, context.frames);
    return particle_later;
}

void StillFrameScriptDataItem::emit_entries(const StillFrameDrawEntry& prepared, float dx, float dy,
                                            float alpha_factor, StillFrameData& frames) const {
    StillFrameDrawEntry entry = prepared;
    entry.background = background;
    // The shadow is queued before the item so that it comes first within the order. Both alphas
    // are scaled: a shadow alpha of 0.6 in a blur copy of opacity 1/3 becomes 0.2.
    if (shadow_color.alpha > 0.0f) {
        entry.x = x + dx + shadow_dx;
        entry.y = y + dy + shadow_dy;
        entry.width = width + shadow_dw;
        entry.height = height + shadow_dh;
        entry.red = shadow_color.red;
        entry.green = shadow_color.green;
        entry.blue = shadow_color.blue;
        entry.alpha = shadow_color.alpha * alpha_factor;
        frames.add_draw_entry(entry);
    }
    entry.x = x + dx;
    entry.y = y + dy;
    entry.width = width;
    entry.height = height;
    entry.red = color.red;
    entry.green = color.green;
    entry.blue = color.blue;
    entry.alpha = color.alpha * alpha_factor;
    frames.add_draw_entry(entry);
}
