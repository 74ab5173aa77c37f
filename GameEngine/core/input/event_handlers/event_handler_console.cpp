/*
 * Turns key presses and the joystick's hat into operations on the overlay's console while this
 * handler is in charge of input. A key is first mapped to a console method by scan code and
 * modifiers. A key with no operation is passed on as a typed character, while the grave key and
 * hat north both close the console and hand input back to the default handler. The console is
 * looked up for each event and may be absent, so every use of it is guarded.
 */
#include "core/input/event_handlers/event_handler_console.h"

#include "core/input/event_handlers/key_codes.h"
#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_buttons.h"
#include "core/input/input_core.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

// The console operation of a listed key; null for any other.
using Operation = void (ConsoleControl::*)();
// Modifiers are compared for equality, so Ctrl+Shift+Up is neither "alone" nor "ctrl only" and
// yields null. Keys without such a test, such as Enter, Tab or Home, act under any modifiers.
Operation operation_of(const key_event_t& e) {
    const uint32_t mods = modifiers_of(e);
    const bool alone = mods == kAlone;
    const bool ctrl_only = mods == kCtrl;
    switch (e.scan_code) {
        case kScanGrave:
            return &ConsoleControl::release_frames;
        case kScanEnter:
        case kScanPadEnter:
            return &ConsoleControl::execute;
        case kScanTab:
            return &ConsoleControl::complete_command;
        case kScanPageUp:
            return &ConsoleControl::page_up;
        case kScanPageDown:
            return &ConsoleControl::page_down;
        case kScanUp:
            return ctrl_only ? &ConsoleControl::scroll_up_line
                   : alone   ? &ConsoleControl::history_previous
                             : nullptr;
        case kScanDown:
            return ctrl_only ? &ConsoleControl::scroll_down_line
                   : alone   ? &ConsoleControl::history_next
                             : nullptr;
        case kScanLeft:
            return ctrl_only ? &ConsoleControl::word_left : alone ? &ConsoleControl::cursor_left : nullptr;
        case kScanRight:
            return ctrl_only ? &ConsoleControl::word_right : alone ? &ConsoleControl::cursor_right : nullptr;
        case kScanHome:
            return &ConsoleControl::cursor_home;
        case kScanEnd:
            return &ConsoleControl::cursor_end;
        case kScanC:
        case kScanInsert:
            return ctrl_only ? &ConsoleControl::copy_to_clipboard : nullptr;
        case kScanV:
            return ctrl_only ? &ConsoleControl::paste : nullptr;
        case kScanBackspace:
            return mods == kShift ? &ConsoleControl::clear_line
                   : ctrl_only    ? &ConsoleControl::delete_word_back
                   : alone        ? &ConsoleControl::backspace
                                  : nullptr;
        case kScanDelete:
            return &ConsoleControl::delete_char;
        default:
            return nullptr;
    }
}

ConsoleControl* overlay_console() {
    InputOverlayHooks* hooks = InputOverlayHooks::instance();
    return hooks ? hooks->console() : nullptr;
}

// The console goes and normal play takes the mode slot again.
void close_console(ConsoleControl* console) {
    // The handler is switched back even without a console, so input can't stay stuck in this mode.
    if (console) console->release_frames();
    input_core().handlers().set_event_handler(default_handler);
}

}  // namespace

bool event_handler_console_t::on_key_pressed(const key_event_t& event) {
    ConsoleControl* console = overlay_console();
    const Operation operation = operation_of(event);
    if (!operation) {
        // Also reached by listed keys whose modifiers don't match: a plain C is typed, Ctrl+C
        // copies.
        if (console) console->insert_char(event.character);
        return false;
    }
    // Grave is handled apart from the table's method, because closing must also restore the
    // default handler.
    if (event.scan_code == kScanGrave) {
        close_console(console);
    } else if (console) {
        (console->*operation)();
    }
    // A mapped key counts as handled even when there is no console to act on.
    return true;
}

bool event_handler_console_t::on_pov_changed(const joystick_state_t& state, int32_t pov) {
    // The index must lie within both the reported hat count and the array. The test for negatives
    // comes first, as the cast to size_t below would turn -1 into a huge index.
    const bool known = pov >= 0 && pov < state.pov_count && pov < static_cast<int32_t>(state.pov.size());
    if (known && (static_cast<uint32_t>(state.pov[static_cast<size_t>(pov)]) & kPovNorth) != 0)
        close_console(overlay_console());
    return true;
}

}  // namespace InputSystem
