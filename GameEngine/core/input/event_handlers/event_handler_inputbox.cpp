/*
 * Turns key presses into edits of the overlay's input box by way of one table of keys. A press
 * walks the rows from the top, and the first row whose scan code and modifiers both fit names the
 * InputBoxControl method to run. A press that fits no row goes to insert_char as text. The box is
 * looked up on each press, so no pointer to it is kept.
 */
#include "core/input/event_handlers/event_handler_inputbox.h"

#include "core/input/event_handlers/key_codes.h"
#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

struct KeyRow {
    uint32_t scan_code;
    uint32_t modifiers;
    void (InputBoxControl::*action)();
};

// A row other than kAnyModifiers needs exactly its set of modifiers: Ctrl+Left gives 2 and fits
// the kCtrl row, but Ctrl+Shift+Left gives 2 | 4 = 6, fits neither Left row and reaches
// insert_char.
constexpr KeyRow kRows[] = {
    {kScanEscape, kAnyModifiers, &InputBoxControl::cancel},
    {kScanEnter, kAnyModifiers, &InputBoxControl::apply},
    {kScanPadEnter, kAnyModifiers, &InputBoxControl::apply},
    {kScanBackspace, kAlone, &InputBoxControl::delete_back},
    {kScanBackspace, kShift, &InputBoxControl::clear_text},
    {kScanBackspace, kCtrl, &InputBoxControl::delete_word_back},
    {kScanC, kCtrl, &InputBoxControl::copy_to_clipboard},
    {kScanUp, kAnyModifiers, &InputBoxControl::select_previous_helper},
    {kScanDown, kAnyModifiers, &InputBoxControl::select_next_helper},
    {kScanPageUp, kAnyModifiers, &InputBoxControl::select_first_helper},
    {kScanPageDown, kAnyModifiers, &InputBoxControl::select_last_helper},
    {kScanLeft, kAlone, &InputBoxControl::cursor_left},
    {kScanLeft, kCtrl, &InputBoxControl::cursor_home},
    {kScanHome, kAnyModifiers, &InputBoxControl::cursor_home},
    {kScanRight, kAlone, &InputBoxControl::cursor_right},
    {kScanRight, kCtrl, &InputBoxControl::cursor_end},
    {kScanEnd, kAnyModifiers, &InputBoxControl::cursor_end},
    {kScanDelete, kAlone, &InputBoxControl::delete_forward},
};

}  // namespace

bool event_handler_inputbox_t::on_key_pressed(const key_event_t& event) {
    InputOverlayHooks* hooks = InputOverlayHooks::instance();
    InputBoxControl* box = hooks ? hooks->input_box() : nullptr;
    for (const KeyRow& row : kRows) {
        if (row.scan_code != event.scan_code || !modifiers_match(row.modifiers, event)) continue;
        // The key counts as taken even when there is no box to act on.
        if (box) (box->*row.action)();
        return true;
    }
    if (box) box->insert_char(event.character);
    return false;
}

}  // namespace InputSystem
