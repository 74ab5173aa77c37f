#pragma once

#include <cstdint>

class DataStream;

// One screen of action icons, drawn in layers.
class ActionsScreen {
public:
    virtual ~ActionsScreen() = default;
    // The layer's name; none outside the screen's layers.
    virtual const char* layer_name(int32_t /*index*/) const { return nullptr; }
};

// The action screens of a scene and the one selected. The screens come with
// the screen-action code; until then none can be selected.
class ScreenActionState {
public:
    // Flags.
    static constexpr uint32_t kShown = 4;
    static constexpr uint32_t kDraw = 8;
    static constexpr uint32_t kNoDraw = 16;

    virtual ~ScreenActionState() = default;

    virtual bool select_screen(const char* /*name*/) { return false; }
    // None while no screen is selected.
    virtual ActionsScreen* get_selected_screen() { return nullptr; }
    // The selected screen's index, -1 when none.
    virtual int32_t selected_index() const { return -1; }

    // Saved with the scene: the flags and the cursor. Bytes moved or the
    // first negative result; a failed load changes nothing.
    int32_t save(DataStream& stream) const;
    int32_t load(DataStream& stream);

    uint32_t flags = 0;
    int32_t cursor_id = 0;
};
