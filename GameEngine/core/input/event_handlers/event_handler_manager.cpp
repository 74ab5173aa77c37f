/*
 * Builds the event handlers, keeps one per value and connects the chosen ones to the devices'
 * listener slots. A handler made by make_event_handler has to go through insert before
 * set_event_handler can find and attach it. Attaching a slot 2 handler also decides whether the
 * keys type text, and that answer is copied into each registered handler. The update and blocked
 * calls reach the registered handlers whether attached or not.
 */
#include "core/input/event_handlers/event_handler_manager.h"

#include <utility>

#include "core/foundation/logger.h"
#include "core/input/event_handlers/event_handler_global.h"
#include "core/input/event_handlers/event_handlers.h"
#include "core/input/event_handlers/overlay_controls.h"
#include "core/input/input_services.h"

namespace InputSystem {

namespace {

// The listener slot a handler takes when attached; 0 for a value without one.
int32_t attach_slot(int32_t value) {
    switch (value) {
        case global_handler:
            return 1;
        case default_handler:
        case debug_handler:
        case inputbox_handler:
        case console_handler:
            return 2;
        case empty_handler:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

const char* event_handler_name(int32_t value) {
    static const char* const kNames[] = {"global",  "default",  "debug", "inputbox",
                                         "console", "wpeditor", "empty"};
    // The range test keeps the index inside the seven names, whose order has to follow the enum's
    // values.
    return value >= 0 && value <= 6 ? kNames[value] : nullptr;
}

// Only the global handler needs the virtual input, so a null input fails for that value alone.
std::shared_ptr<event_handler_base_t> make_event_handler(event_handlers_t value,
                                                         const std::shared_ptr<virtual_input_t>& input) {
    switch (value) {
        case global_handler:
            if (!input) {
                log_error("Can't create event handler [global]: no virtual input");
                return nullptr;
            }
            return std::make_shared<event_handler_global_t>(input);
        case default_handler:
            return std::make_shared<event_handler_default_t>();
        case debug_handler:
            return std::make_shared<event_handler_debug_t>();
        case inputbox_handler:
            return std::make_shared<event_handler_inputbox_t>();
        case console_handler:
            return std::make_shared<event_handler_console_t>();
        case empty_handler:
            return std::make_shared<event_handler_empty_t>();
        default:
            return nullptr;
    }
}

event_handler_manager_t::event_handler_manager_t(std::shared_ptr<input_manager_t> devices)
    : devices_(std::move(devices)) {}

void event_handler_manager_t::insert(event_handlers_t value, std::shared_ptr<event_handler_base_t> handler) {
    if (!handler) {
        // The name is null for a value outside 0..6, and %s needs a string, hence the question
        // mark.
        log_error("Can't register event handler [%s]: none given",
                  event_handler_name(value) ? event_handler_name(value) : "?");
        return;
    }
    handlers_[value] = std::move(handler);
}

void event_handler_manager_t::set_event_handler(int32_t value) {
    const int32_t slot = attach_slot(value);
    // wpeditor (5) and unknown values stop here, so event_handler_name below never gives null.
    if (slot == 0) return;
    const auto found = handlers_.find(static_cast<event_handlers_t>(value));
    if (found == handlers_.end()) {
        log_error("Can't attach event handler [%s]: not registered", event_handler_name(value));
        return;
    }
    if (devices_) devices_->attach_handler(slot, found->second);
    log_message("event handler [%s]", event_handler_name(value));
    if (slot == 2) {
        // Slots 1 and 3 leave the text flag as it was: inputbox sets it, attaching global keeps it
        // set, and default then clears it.
        text_input_ = found->second->takes_text();
        for (auto& entry : handlers_) entry.second->text_input = text_input_;
    }
    // Attaching the console's keys is what opens the console.
    if (value == console_handler) {
        // The handler is attached and the text flags are set by the time open runs.
        InputOverlayHooks* hooks = InputOverlayHooks::instance();
        if (ConsoleControl* console = hooks ? hooks->console() : nullptr) console->open();
    }
}

void event_handler_manager_t::update(const CurrentTime& now) {
    for (auto& entry : handlers_) entry.second->update(now);
}

void event_handler_manager_t::set_blocked(bool blocked) {
    for (auto& entry : handlers_) entry.second->blocked = blocked;
}

}  // namespace InputSystem
