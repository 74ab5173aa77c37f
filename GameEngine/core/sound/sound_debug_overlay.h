#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OverlayItem;

// The sound device's developer overlay: a grid of still-frame text items on
// the installed render overlay, one column per channel with its caption above
// 17 line items. It only lays the grid out; nothing writes into the lines.
class SoundDebugOverlay {
public:
    static constexpr int32_t kRows = 17;
    static constexpr int32_t kColumnStep = 204;
    static constexpr int32_t kRowStep = 45;
    static constexpr int32_t kFirstRowY = 20;
    // Above everything else on the screen.
    static constexpr int32_t kDrawOrder = 99999999;
    static constexpr float kCaptionSize = 0.75f;
    static constexpr const char* kCaptionFont = "console";

    SoundDebugOverlay() = default;
    SoundDebugOverlay(const SoundDebugOverlay&) = delete;
    SoundDebugOverlay& operator=(const SoundDebugOverlay&) = delete;

    // Builds the grid (a grid already shown goes first); active. Without an
    // installed overlay nothing is built (logged).
    void show();
    // The five captions; part of show.
    void create_captions();
    // Deletes every item it made and empties the lists; not active.
    void hide();
    // Hands the grid (items, captions, active) to `kept` and is left hidden
    // with nothing to delete: a game load sets the overlay's items aside and
    // puts them back when it is refused, and the grid goes and comes with them.
    void move_grid_to(SoundDebugOverlay& kept);

    int32_t rows = 0;
    bool active = false;
    std::vector<OverlayItem*> line_items;
    std::vector<OverlayItem*> caption_items;
    std::vector<std::string> captions;
};
