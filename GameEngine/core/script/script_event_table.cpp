/*
 * Keeps one Lua handler name per event slot, calls the handler with the owning object when the
 * event fires, and stores the slots in a stream. A slot takes a name only while empty, so
 * replacing a handler needs clear or load first. Each entry's capacity counts the bytes of its
 * buffer with the terminator, and setting, testing and saving rely on it. Firing runs the Lua
 * function at once between the hook's begin and end calls instead of queueing it.
 */
#include "core/script/script_event_table.h"

#include <cstring>
#include <new>
#include <string>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/string_utils.h"
#include "core/script/queued_call_hook.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"

namespace {

// Indexed by event number, so onMouseOver is event 0 and onPlay is 13. The order must match the
// event numbering, and saved tables hold slots by position without names, so moving an event would
// attach old handlers to the wrong one.
const char* const kEventNames[kScriptEventCount] = {
    "onMouseOver",
    "onMouseOut",
    "onMouseDown",
    "onMouseUp",
    "onMouse1Down",
    "onMouse1Up",
    "onAction",
    "onActionOver",
    "onActionOut",
    "onActionLayerOver",
    "onActionLayerOut",
    "onPickerOver",
    "onPickerOut",
    "onPlay",
    "onStop",
    "onRelease",
    "onScrollXShow",
    "onScrollXHide",
    "onScrollYShow",
    "onScrollYHide",
    "onScrollXLimitEnter",
    "onScrollXLimitLeave",
    "onScrollYLimitEnter",
    "onScrollYLimitLeave",
};

bool valid_event(int32_t event) {
    return event >= 0 && event < kScriptEventCount;
}

}  // namespace

const char* script_event_name(int32_t event) {
    return valid_event(event) ? kEventNames[event] : nullptr;
}

bool ScriptEventTable::set_event(const char* type_name, const ScriptEventOwner& owner, int32_t event,
                                 const char* handler) {
    if (!valid_event(event)) {
        return log_script_error("Can't set event %s::[%s].[%i] = [%s]: No such event", type_name,
                                owner.script_owner_name(), event, printable(handler));
    }
    Entry& entry = entries_[event];
    if (!is_empty(event)) {
        return log_script_error("Can't set event %s::[%s].%s = [%s]: Already assigned to [%s]", type_name,
                                owner.script_owner_name(), kEventNames[event], printable(handler),
                                entry.handler.get());
    }
    if (!handler || !*handler) {
        return log_script_error("Can't set event %s::[%s].%s to [%s]", type_name, owner.script_owner_name(),
                                kEventNames[event], printable(handler));
    }

    const size_t length = std::strlen(handler);
    if (length > kLongestHandler) {
        return log_script_error(
            "Can't set event %s::[%s].%s: handler name of %zu characters is longer than %zu", type_name,
            owner.script_owner_name(), kEventNames[event], length, kLongestHandler);
    }
    const size_t needed = length + 1;
    // A slot can be empty yet own a buffer, when its text starts with a zero byte; a large enough
    // buffer is reused. The name "open" needs 5 bytes, so a capacity of 8 is kept.
    if (entry.capacity < needed) {
        entry.handler.reset(new (std::nothrow) char[needed]);
        entry.capacity = entry.handler && needed <= UINT32_MAX ? static_cast<uint32_t>(needed) : 0;
        // Out of memory: the entry stays empty and the call still counts as done.
        if (entry.capacity == 0) {
            entry.handler.reset();
            return true;
        }
    }
    // Zeroing the whole buffer leaves no old bytes behind a shorter name.
    std::memset(entry.handler.get(), 0, entry.capacity);
    std::memcpy(entry.handler.get(), handler, needed);
    return true;
}

const char* ScriptEventTable::get_event(int32_t event) const {
    if (!valid_event(event)) {
        log_script_error("Can't get event [%i]: No such event", event);
        return "";
    }
    const Entry& entry = entries_[event];
    return text_or_empty(entry.handler.get());
}

bool ScriptEventTable::is_empty(int32_t event) const {
    // An unknown event counts as empty, so callers that must report it test valid_event first.
    if (!valid_event(event)) return true;
    const Entry& entry = entries_[event];
    return !entry.handler || entry.capacity == 0 || entry.handler[0] == '\0';
}

bool ScriptEventTable::fire_event(const char* type_name, ScriptEventOwner* owner, S_EVENT event) {
    if (!valid_event(event)) return log_script_error("Can't fire event [%i]: No such event", event);
    // Tested before the owner, so firing an unassigned event with a null owner succeeds silently.
    if (is_empty(event)) return true;
    const char* handler = entries_[event].handler.get();
    if (!owner) return log_error("Try to call NULL ptr event %s(%s NULL)", handler, type_name);

    ScriptSystem* scripts = ScriptSystem::instance();
    if (!scripts) return false;
    if (scripts->disabled()) return true;
    ScriptEngine& engine = scripts->engine();
    if (!engine.has_function(handler)) return false;

    // The handler may free its owner or set another handler: what the error
    // line reads is taken first.
    const std::string called = handler;
    const std::string owner_name = text_or_empty(owner->script_owner_name());
    QueuedCallHook* hook = QueuedCallHook::instance();
    // The returned value goes back to end_queued_call after the handler, whether or not it failed,
    // so each begin is paired with an end.
    const bool previous = hook ? hook->begin_object_event() : false;
    const bool ran = call_event_handler(engine.state(), called.c_str(), owner);
    if (hook) hook->end_queued_call(previous);
    if (!ran)
        return log_script_error("Exception %s(%s* [%s]): Unknown", called.c_str(), type_name,
                                owner_name.c_str());
    return true;
}

int32_t ScriptEventTable::save(DataStream& stream) const {
    int32_t total = 0;
    for (const Entry& entry : entries_) {
        size_t length = entry.handler ? strnlen(entry.handler.get(), entry.capacity) : 0;
        if (length > kLongestHandler) length = kLongestHandler;
        // Every slot writes its length, even 0, because load finds slots by position alone. The
        // text follows without a terminator, so "open" is the length 4 and then 4 bytes.
        if (!add_count(total, write_value(stream, static_cast<uint16_t>(length)))) return total;
        if (length > 0 && !add_count(total, stream.write(entry.handler.get(), static_cast<int32_t>(length))))
            return total;
    }
    return total;
}

int32_t ScriptEventTable::load(DataStream& stream) {
    clear();
    int32_t total = 0;
    for (int32_t event = 0; event < kScriptEventCount; ++event) {
        uint16_t length = 0;
        if (!add_count(total, read_value(stream, length))) {
            clear();
            log_error("Can't load script event table: cut short at event %s", kEventNames[event]);
            return total;
        }
        if (length == 0) continue;
        // Checked before allocating, so a damaged length can't request a buffer for bytes the
        // stream doesn't hold.
        if (length > stream.remaining()) {
            clear();
            log_error("Can't load script event table: handler of %u bytes for %s with %i bytes left", length,
                      kEventNames[event], stream.remaining());
            return -1;
        }
        Entry& entry = entries_[event];
        // The extra zeroed byte is the terminator, which the stream doesn't carry.
        entry.handler.reset(new (std::nothrow) char[length + 1]());
        if (!entry.handler) {
            clear();
            log_error("Can't load script event table: out of memory");
            return -1;
        }
        entry.capacity = length + 1u;
        const int32_t got = stream.read(entry.handler.get(), length);
        if (got != length) {
            clear();
            log_error("Can't load script event table: cut short at event %s", kEventNames[event]);
            // A negative read result is passed on, while a short read becomes -1. The table is
            // already cleared, so no half-loaded set of handlers remains.
            return got < 0 ? got : -1;
        }
        total += got;
    }
    return total;
}

void ScriptEventTable::clear() {
    for (Entry& entry : entries_) {
        // Buffer and capacity must be reset together: set_event allocates only when capacity is
        // too small, so a leftover capacity would make it copy into a null buffer.
        entry.handler.reset();
        entry.capacity = 0;
    }
}
