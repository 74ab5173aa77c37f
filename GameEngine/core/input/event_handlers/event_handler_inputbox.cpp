#include "core/input/event_handlers/event_handler_inputbox.h"

#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

constexpr uint32_t kScanEscape = 1;
constexpr uint32_t kScanBackspace = 14;
constexpr uint32_t kScanEnter = 28;
constexpr uint32_t kScanC = 46;
constexpr uint32_t kScanPadEnter = 156;
constexpr uint32_t kScanHome = 199;
constexpr uint32_t kScanUp = 200;
constexpr uint32_t kScanPageUp = 201;
constexpr uint32_t kScanLeft = 203;
constexpr uint32_t kScanRight = 205;
constexpr uint32_t kScanEnd = 207;
constexpr uint32_t kScanDown = 208;
constexpr uint32_t kScanPageDown = 209;
constexpr uint32_t kScanDelete = 211;

// Which modifiers a key row asks for.
enum class Mods { any, alone, ctrl_only, shift_only };

bool matches(Mods mods, const key_event_t& event) {
    switch (mods) {
        case Mods::any:
            return true;
        case Mods::alone:
            return !event.alt && !event.ctrl && !event.shift;
        case Mods::ctrl_only:
            return !event.alt && event.ctrl && !event.shift;
        case Mods::shift_only:
            return !event.alt && !event.ctrl && event.shift;
    }
    return false;
}

struct KeyRow {
    uint32_t scan_code;
    Mods mods;
    void (InputBoxControl::*action)();
};

constexpr KeyRow kRows[] = {
    {kScanEscape, Mods::any, &InputBoxControl::cancel},
    {kScanEnter, Mods::any, &InputBoxControl::apply},
    {kScanPadEnter, Mods::any, &InputBoxControl::apply},
    {kScanBackspace, Mods::alone, &InputBoxControl::delete_back},
    {kScanBackspace, Mods::shift_only, &InputBoxControl::clear_text},
    {kScanBackspace, Mods::ctrl_only, &InputBoxControl::delete_word_back},
    {kScanC, Mods::ctrl_only, &InputBoxControl::copy_to_clipboard},
    {kScanUp, Mods::any, &InputBoxControl::select_previous_helper},
    {kScanDown, Mods::any, &InputBoxControl::select_next_helper},
    {kScanPageUp, Mods::any, &InputBoxControl::select_first_helper},
    {kScanPageDown, Mods::any, &InputBoxControl::select_last_helper},
    {kScanLeft, Mods::alone, &InputBoxControl::cursor_left},
    {kScanLeft, Mods::ctrl_only, &InputBoxControl::cursor_home},
    {kScanHome, Mods::any, &InputBoxControl::cursor_home},
    {kScanRight, Mods::alone, &InputBoxControl::cursor_right},
    {kScanRight, Mods::ctrl_only, &InputBoxControl::cursor_end},
    {kScanEnd, Mods::any, &InputBoxControl::cursor_end},
    {kScanDelete, Mods::alone, &InputBoxControl::delete_forward},
};

}  // namespace

bool event_handler_inputbox_t::on_key_pressed(const key_event_t& event) {
    InputOverlayHooks* hooks = InputOverlayHooks::instance();
    InputBoxControl* box = hooks ? hooks->input_box() : nullptr;
    for (const KeyRow& row : kRows) {
        if (row.scan_code != event.scan_code || !matches(row.mods, event)) continue;
        if (box) (box->*row.action)();
        return true;
    }
    if (box) box->insert_char(event.character);
    return false;
}

}  // namespace InputSystem
