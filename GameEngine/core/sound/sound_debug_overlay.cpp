/*
 * Lays out a grid of text items on the render overlay and takes it down again. show places the
 * line items and then the captions above them; hide deletes both sets through the overlay. The
 * lists hold plain pointers to items the overlay creates and deletes, so move_grid_to has to leave
 * its source empty, or two objects would delete the same items.
 */
#include "core/sound/sound_debug_overlay.h"

#include <iterator>
#include <utility>

#include "core/foundation/logger.h"
#include "core/render/frame/render_overlay.h"

namespace {

// Indexed by column, so the texts follow the channel order and their count has to equal kColumns.
constexpr const char* kCaptionTexts[] = {"[EFFECT]", "[VOICE]", "[AMBIENT]", "[AMBIENT_LOOP]", "[MUSIC]"};
constexpr int32_t kColumns = 5;
// Made-up names: the overlay names each item itself.
constexpr const char* kAutoName = "$auto";

// An item placed on top of everything, or none when the overlay makes none.
OverlayItem* place_item(RenderOverlay& overlay, float x, float y, float width) {
    OverlayItem* item = overlay.create_item(kAutoName);
    if (!item) return nullptr;
    OverlayItemFields fields = overlay.item_fields(*item);
    fields.x = x;
    fields.y = y;
    fields.width = width;
    fields.height = 0.0f;
    fields.order = SoundDebugOverlay::kDrawOrder;
    overlay.set_item_fields(*item, fields);
    return item;
}

}  // namespace

void SoundDebugOverlay::show() {
    // Hiding first keeps the old items from staying on the screen beside the new ones.
    if (active) hide();
    rows = kRows;
    // Set before the overlay is looked up, so it is true even when nothing could be built.
    active = true;
    RenderOverlay* overlay = RenderOverlay::instance();
    if (!overlay) return (void)log_error("Sound debug overlay: no still frames to show it on");
    for (int32_t column = 0; column < kColumns; ++column) {
        for (int32_t row = 0; row < rows; ++row) {
            // Column 2, row 3 stands at x = 2 * 204 = 408 and y = 3 * 45 + 20 = 155.
            OverlayItem* item = place_item(*overlay, static_cast<float>(column * kColumnStep),
                                           static_cast<float>(row * kRowStep + kFirstRowY), 300.0f);
            if (item) line_items.push_back(item);
        }
    }
    create_captions();
}

void SoundDebugOverlay::create_captions() {
    RenderOverlay* overlay = RenderOverlay::instance();
    if (!overlay) return;
    captions.assign(std::begin(kCaptionTexts), std::end(kCaptionTexts));
    for (int32_t column = 0; column < kColumns; ++column) {
        OverlayItem* item = place_item(*overlay, static_cast<float>(column * kColumnStep), 0.0f, 100.0f);
        if (!item) continue;
        overlay->set_item_text(*item, kCaptionFont, captions[column].c_str(), kCaptionSize);
        caption_items.push_back(item);
    }
}

void SoundDebugOverlay::hide() {
    if (RenderOverlay* overlay = RenderOverlay::instance()) {
        for (OverlayItem* item : line_items) overlay->delete_item(item);
        for (OverlayItem* item : caption_items) overlay->delete_item(item);
    }
    line_items.clear();
    line_items.shrink_to_fit();
    caption_items.clear();
    caption_items.shrink_to_fit();
    captions.clear();
    active = false;
}

void SoundDebugOverlay::move_grid_to(SoundDebugOverlay& kept) {
    kept.rows = rows;
    kept.active = active;
    kept.line_items = std::move(line_items);
    kept.caption_items = std::move(caption_items);
    kept.captions = std::move(captions);
    // A moved-from vector is only promised to be valid, so clearing makes sure it is empty.
    line_items.clear();
    caption_items.clear();
    captions.clear();
    active = false;
}
