#include <vector>

#include "core/foundation/logger.h"
#include "core/render/frame/render_core.h"
#include "core/stillframe/still_frame_data.h"

bool StillFrameData::update(const CurrentTime& time) {
    update_hover();
    for (StillFrameScriptDataItem* item : items_) item->flags &= ~StillFrameScriptDataItem::kUpdated;
    bool settled = true;
    for (int32_t pass = 0; pass < kMaxUpdatePasses; ++pass) {
        if (items_.empty()) return true;
        settled = true;
        for (StillFrameScriptDataItem* item : items_) settled = item->update(time) && settled;
        if (settled) return true;
    }
    log_script_error("Found SF loop: break all items parent links in loop:");
    for (StillFrameScriptDataItem* item : items_) {
        if (item->flags & StillFrameScriptDataItem::kUpdated) continue;
        item->link.clear();
        log_script_error("Found SF loop: break sf [%s]", item->name.c_str());
    }
    return true;
}

void StillFrameData::render(int32_t pass) {
    std::vector<StillFrameScriptDataItem*> drawn;
    for (StillFrameScriptDataItem* item : items_) {
        const bool early = (item->image.slot.kind & StillFrameTextureSlot::kEarlyPass) != 0;
        if (item->visible() && early == (pass == 1)) drawn.push_back(item);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const StillFrameScriptDataItem* a, const StillFrameScriptDataItem* b) {
                         return a->order < b->order;
                     });
    RenderCore* core = RenderCore::instance();
    if (!core || drawn.empty()) return;

    while (quads_.size() < drawn.size()) quads_.push_back(std::make_unique<OverlayQuad>());
    DynamicArray<OverlayQuad*> list;
    for (size_t i = 0; i < drawn.size(); ++i) {
        StillFrameScriptDataItem& item = *drawn[i];
        OverlayQuad& quad = *quads_[i];
        item.image.apply_animation();
        item.mask.apply_animation();
        quad.position = {item.x, item.y};
        quad.size = {item.width, item.height};
        quad.angle = item.angle;
        quad.pivot = {item.width * 0.5f + item.rx, item.height * 0.5f + item.ry};
        quad.color = {item.color.red, item.color.green, item.color.blue};
        quad.alpha = item.color.alpha;
        quad.frames.free();
        const StillFrameItemImage& image = item.image;
        quad.frames.append(OverlayQuadFrame{{-0.5f, -0.5f, 0.5f, 0.5f},
                                            {image.u, image.v, image.u + image.du, image.v + image.dv}});
        quad.texture_state.first = &item.image.slot.texture;
        quad.texture_state.first_flags = item.image.slot.kind;
        quad.texture_state.second = &item.mask.slot.texture;
        quad.texture_state.second_flags = item.mask.slot.kind;
        quad.name.assign(item.name.c_str());
        quad.texture_name.assign(item.image.slot.texture.name.c_str());
        quad.order = item.order;
        list.append(&quad);
    }
    core->dynamic_batch().draw_overlay_items(list);
}
