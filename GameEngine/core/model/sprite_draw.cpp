#include <algorithm>
#include <cmath>
#include <vector>

#include "core/model/sprite.h"
#include "core/model/x4_model.h"
#include "core/render/frame/batch_records.h"
#include "core/render/frame/batch_renderer.h"
#include "core/render/frame/render_core.h"

namespace {

// One element as the screen draws it.
struct ScreenElement {
    float depth;
    const X4ModelSpriteItem* item;
    TextureRef* texture;
};

// A damaged depth sorts as 0, so the order stays strict.
float sort_depth(float depth) {
    return std::isnan(depth) ? 0.0f : depth;
}

// The item's rectangle of the virtual screen showing the whole texture at
// full intensity (the overlay's colours are halved), kept as placed on any
// screen shape.
void fill_quad(const ScreenElement& element, OverlayQuad& quad) {
    const X4ModelSpriteItem& item = *element.item;
    quad.position = {static_cast<float>(item.x), static_cast<float>(item.y)};
    quad.size = {static_cast<float>(item.dx), static_cast<float>(item.dy)};
    quad.color = {0.5f, 0.5f, 0.5f};
    quad.alpha = 1.0f;
    quad.screen_fixed = true;
    quad.texture_state.first = element.texture;
    quad.texture_state.blended = (item.flags & X4ModelSpriteItem::kHasAlpha) != 0;
}

}  // namespace

void SpriteContext::draw_screen() {
    RenderCore* core = RenderCore::instance();
    if (!core) return;
    std::vector<ScreenElement> drawn;
    for (Sprite* sprite : instances) {
        if (!sprite->shown()) continue;
        for (const std::unique_ptr<SpriteElement>& element : sprite->elements) {
            const uint32_t wanted = SpriteElement::kShown | SpriteElement::kRegistered;
            if ((element->flags & wanted) != wanted || !element->texture.current_handler()) continue;
            const X4ModelSpriteItem* item = sprite->item_of(*element);
            if (item) drawn.push_back({sort_depth(item->depth), item, &element->texture});
        }
    }
    if (drawn.empty()) return;
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const ScreenElement& a, const ScreenElement& b) { return a.depth > b.depth; });

    // The batch keeps the last quad's texture state until it flushes, so the
    // quads outlive the flush.
    std::vector<OverlayQuad> quads(drawn.size());
    DynamicBatch& batch = core->dynamic_batch();
    batch.request_flush();
    for (size_t i = 0; i < drawn.size(); ++i) {
        fill_quad(drawn[i], quads[i]);
        batch.add_overlay_quad(quads[i], -1);
    }
    batch.request_flush();
    batch.texture_state = nullptr;
}
