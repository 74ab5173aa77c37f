/*
 * Builds, copies and prints the record of one Lua call and posts it to the engine's queue. The
 * init builders chain, each adding its last argument to what the shorter one built. Posting stamps
 * the label first, then hands the record to push_event, which queues a deep copy, so the caller
 * may reuse its own.
 */
#include "core/script/script_event.h"

#include "core/foundation/logger.h"
#include "core/script/script_engine.h"
#include "core/script/script_system.h"

void ScriptEvent::init1(const char* function) {
    label.clear();
    // The old texts go before the new name is copied, so function must not point into this
    // record's own texts.
    texts.free();
    add_text(function);
}

void ScriptEvent::init2(const char* function, const char* arg1) {
    init1(function);
    add_text(arg1);
}

void ScriptEvent::init3(const char* function, const char* arg1, const char* arg2) {
    init2(function, arg1);
    add_text(arg2);
}

void ScriptEvent::init4(const char* function, const char* arg1, const char* arg2, const char* arg3) {
    init3(function, arg1, arg2);
    add_text(arg3);
}

void ScriptEvent::release() {
    texts.free();
}

bool ScriptEvent::add_text(const char* text) {
    if (!texts.reserve(texts.count() + 1)) return false;
    return texts.append(Name128(text));
}

bool ScriptEvent::assign(const ScriptEvent& other) {
    // Copying onto itself must stop here, because the free below would destroy the texts to be
    // copied.
    if (this == &other) return true;
    label = other.label;
    texts.free();
    if (!texts.reserve(other.texts.count())) return false;
    for (const Name128& text : other.texts) texts.append(text);
    return true;
}

std::string ScriptEvent::text_form() const {
    if (texts.empty()) return "NULL";
    std::string form = texts[0].str();
    form += '(';
    for (int32_t i = 1; i < texts.count(); ++i) {
        if (i > 1) form += ", ";
        form += '\'';
        form += texts[i].c_str();
        form += '\'';
    }
    form += ");";
    return form;
}

bool post_script_event(const char* label, ScriptEvent& event) {
    event.label.assign(label);
    ScriptSystem* system = ScriptSystem::instance();
    if (!system) {
        log_script_error("Can't post script event [%s]: no script system", event.text_form().c_str());
        return true;
    }
    system->engine().push_event(event);
    return true;
}
