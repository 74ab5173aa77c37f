#include "core/input/event_handlers/event_handler_console.h"

#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_buttons.h"
#include "core/input/input_core.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

constexpr uint32_t kScanBackspace = 14;
constexpr uint32_t kScanTab = 15;
constexpr uint32_t kScanEnter = 28;
constexpr uint32_t kScanGrave = 41;
constexpr uint32_t kScanC = 46;
constexpr uint32_t kScanV = 47;
constexpr uint32_t kScanPadEnter = 156;
constexpr uint32_t kScanHome = 199;
constexpr uint32_t kScanUp = 200;
constexpr uint32_t kScanPageUp = 201;
constexpr uint32_t kScanLeft = 203;
constexpr uint32_t kScanRight = 205;
constexpr uint32_t kScanEnd = 207;
constexpr uint32_t kScanDown = 208;
constexpr uint32_t kScanPageDown = 209;
constexpr uint32_t kScanInsert = 210;
constexpr uint32_t kScanDelete = 211;

bool alone(const key_event_t& e) {
    return !e.alt && !e.ctrl && !e.shift;
}
bool ctrl_only(const key_event_t& e) {
    return e.ctrl && !e.alt && !e.shift;
}
bool shift_only(const key_event_t& e) {
    return e.shift && !e.alt && !e.ctrl;
}

// The console operation of a listed key; null for any other.
using Operation = void (ConsoleControl::*)();
Operation operation_of(const key_event_t& e) {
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
            return ctrl_only(e) ? &ConsoleControl::scroll_up_line
                   : alone(e)   ? &ConsoleControl::history_previous
                                : nullptr;
        case kScanDown:
            return ctrl_only(e) ? &ConsoleControl::scroll_down_line
                   : alone(e)   ? &ConsoleControl::history_next
                                : nullptr;
        case kScanLeft:
            return ctrl_only(e) ? &ConsoleControl::word_left
                   : alone(e)   ? &ConsoleControl::cursor_left
                                : nullptr;
        case kScanRight:
            return ctrl_only(e) ? &ConsoleControl::word_right
                   : alone(e)   ? &ConsoleControl::cursor_right
                                : nullptr;
        case kScanHome:
            return &ConsoleControl::cursor_home;
        case kScanEnd:
            return &ConsoleControl::cursor_end;
        case kScanC:
        case kScanInsert:
            return ctrl_only(e) ? &ConsoleControl::copy_to_clipboard : nullptr;
        case kScanV:
            return ctrl_only(e) ? &ConsoleControl::paste : nullptr;
        case kScanBackspace:
            return shift_only(e)  ? &ConsoleControl::clear_line
                   : ctrl_only(e) ? &ConsoleControl::delete_word_back
                   : alone(e)     ? &ConsoleControl::backspace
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
    if (console) console->release_frames();
    input_core().handlers().set_event_handler(default_handler);
}

}  // namespace

bool event_handler_console_t::on_key_pressed(const key_event_t& event) {
    ConsoleControl* console = overlay_console();
    const Operation operation = operation_of(event);
    if (!operation) {
        if (console) console->insert_char(event.character);
        return false;
    }
    if (event.scan_code == kScanGrave) {
        close_console(console);
    } else if (console) {
        (console->*operation)();
    }
    return true;
}

bool event_handler_console_t::on_pov_changed(const joystick_state_t& state, int32_t pov) {
    const bool known = pov >= 0 && pov < state.pov_count && pov < static_cast<int32_t>(state.pov.size());
    if (known && (static_cast<uint32_t>(state.pov[static_cast<size_t>(pov)]) & kPovNorth) != 0)
        close_console(overlay_console());
    return true;
}

}  // namespace InputSystem
