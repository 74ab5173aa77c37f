#include <algorithm>
#include <cstring>

#include "core/foundation/logger.h"
#include "game/quest_data.h"
#include "game/quest_data_manager.h"
#include "game/quest_logic.h"

namespace {

constexpr const char kNone[] = "(null)";

bool has_text(const char* text) {
    return text && *text;
}

const char* text_or_none(const char* text) {
    return has_text(text) ? text : kNone;
}

// A walk over the quest context. Its conditions are Lua predicates, and a
// predicate may rebuild or clear the context ("begin", a restored game): then
// nothing the walk holds is there any more, so each loop asks after every call
// that may reach a script and, once the context went, ends without another
// look at what it held.
class ContextWalk {
public:
    ContextWalk() : runtime_(QuestRuntime::instance()), revision_(runtime_ ? runtime_->data.revision : 0) {}

    bool ended() const { return runtime_ && runtime_->data.revision != revision_; }

private:
    const QuestRuntime* runtime_;
    uint32_t revision_;
};

bool verbose() {
    const QuestRuntime* runtime = QuestRuntime::instance();
    return runtime && runtime->verbose();
}

bool action_less(const QuestAction& action, const char* name) {
    return action.name.order(name) < 0;
}

bool has_name(const std::vector<Name128>& names, const char* name) {
    auto at = std::lower_bound(names.begin(), names.end(), name, name_less);
    return at != names.end() && at->holds(name);
}

// The action of one object name by its quest mode: "action=mode" first, then
// the plain name. When neither is there, `missing` is the name the warnings
// give.
const QuestAction* choose_action(const QuestObject& object, const char* action, const char* name,
                                 Name128& missing) {
    Name128 key;
    QuestRuntime* runtime = QuestRuntime::instance();
    const QuestObjectState* state =
        runtime ? get_quest_object_state(runtime->object_tables, runtime->data.name.c_str(), name) : nullptr;
    key.format("%s=%s", action, state ? state->mode.c_str() : "");
    const std::vector<QuestAction>& actions = object.actions;
    auto at = std::lower_bound(actions.begin(), actions.end(), key.c_str(), action_less);
    if (at != actions.end() && at->name.holds(key.c_str())) return &*at;
    // The plain name sorts before its keys: it cannot be there when the key
    // comes before every action.
    if (at == actions.begin()) {
        missing = key;
        return nullptr;
    }
    at = std::lower_bound(actions.begin(), actions.end(), action, action_less);
    if (at != actions.end() && at->name.holds(action)) return &*at;
    missing = action;
    return nullptr;
}

void warn_unknown_action(const QuestObject& object, const char* missing, const char* filter) {
    if (filter) {
        log_warning("ERROR: Unknown quest action [%s] for object [%s]. Possible actions is:", missing,
                    filter);
    } else {
        log_warning("ERROR: Unknown quest action [%s] for objects:", missing);
        const int32_t names = static_cast<int32_t>(object.names.size());
        for (int32_t i = 0; i < names; ++i) log_warning("%i/%i)\t\t%30s", i, names, object.names[i].c_str());
        log_warning("Possible actions is:");
    }
    const int32_t actions = static_cast<int32_t>(object.actions.size());
    for (int32_t i = 0; i < actions; ++i)
        log_warning("%i/%i)\t\t%30s", i, actions, object.actions[i].name.c_str());
}

// The object's names an action visits: the filter alone, or all of them.
template <class Visit>
bool visit_names(const QuestObject& object, const char* filter, Visit visit) {
    if (filter) return has_name(object.names, filter) && visit(filter);
    const ContextWalk walk;
    bool result = true;
    for (size_t i = 0; i < object.names.size(); ++i) {
        // A name is copied: the visit runs scripts.
        const Name128 name = object.names[i];
        if (!visit(name.c_str())) result = false;
        if (walk.ended()) return result;
    }
    return result;
}

// Loads a condition into the current command so that the predicate reads its
// object and arguments through the script class.
void load_current(const QuestCall& call, const char* object, const char* action) {
    QuestRuntime* runtime = QuestRuntime::instance();
    if (!runtime) return;
    QuestCommand current;
    current.call = call;
    current.object = object;
    current.source = action;
    runtime->stack.set_current(current);
}

bool via_cmd() {
    const QuestRuntime* runtime = QuestRuntime::instance();
    return runtime && (runtime->flags & QuestRuntime::kGlobal) != 0;
}

// "action", "init" and "recall": do_action on every quest object, the last
// first; with an object, the first that answers ends the walk. A walk whose
// context went answers what it had, without a warning about the new one.
bool do_on_objects(QuestRuntime& runtime, const char* object, const char* action, bool warn) {
    const std::vector<QuestObject>& objects = runtime.data.objects;
    const ContextWalk walk;
    bool result = false;
    for (size_t i = objects.size(); i-- > 0;) {
        const bool done = objects[i].do_action(action, object, warn);
        if (done && object) return true;
        if (done) result = true;
        if (walk.ended()) return result;
    }
    if (!result)
        log_warning("Q: Error:  Unknown object [%s] in quest [%s].", text_or_none(object),
                    runtime.data.name.c_str());
    return result;
}

}  // namespace

bool QuestCase::test_conditions(const char* object, const char* action) const {
    const ContextWalk walk;
    for (const std::vector<QuestCall>& list : conditions) {
        bool holds = true;
        for (const QuestCall& call : list) {
            load_current(call, object, action);
            const bool held = QuestLogic::invoke_quest_function(call.name.c_str(), true, via_cmd());
            // The case is gone with its context: it holds no more.
            if (walk.ended()) return false;
            if (!held) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

bool QuestCase::push_commands(const char* object, const char* action) const {
    if (verbose()) log_quest("RUN CASE [%s]", name.c_str());
    QuestRuntime* runtime = QuestRuntime::instance();
    if (!runtime) return true;
    for (size_t i = commands.size(); i-- > 0;) {
        QuestCommand command;
        command.index = static_cast<int32_t>(i + 1);
        command.call = commands[i];
        command.object = object;
        command.source = action;
        runtime->stack.commands.push_back(command);
    }
    return true;
}

bool QuestAction::can_do(const char* object) const {
    const ContextWalk walk;
    for (const QuestCase& one : cases) {
        if (one.test_conditions(object, name.c_str())) return true;
        if (walk.ended()) return false;
    }
    return false;
}

bool QuestAction::run(const char* object) const {
    const ContextWalk walk;
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool holds = cases[i].test_conditions(object, name.c_str());
        if (walk.ended()) return true;
        if (!holds) continue;
        if (verbose())
            log_quest("ACTION [%s] ->CASE [%s]%i", name.c_str(), cases[i].name.c_str(),
                      static_cast<int32_t>(i));
        return cases[i].push_commands(object, name.c_str());
    }
    return true;
}

bool QuestObject::can_do_action(const char* action, const char* filter) const {
    return visit_names(*this, filter, [&](const char* name) {
        Name128 missing;
        const QuestAction* chosen = choose_action(*this, action, name, missing);
        if (!chosen) {
            warn_unknown_action(*this, missing.c_str(), filter);
            return false;
        }
        if (verbose())
            log_quest("----------------------------- OBJECT [%s] ---------Call action [%s]", name,
                      chosen->name.c_str());
        return chosen->can_do(name);
    });
}

bool QuestObject::do_action(const char* action, const char* filter, bool warn) const {
    return visit_names(*this, filter, [&](const char* name) {
        Name128 missing;
        const QuestAction* chosen = choose_action(*this, action, name, missing);
        if (!chosen) {
            if (!warn) return true;
            warn_unknown_action(*this, missing.c_str(), filter);
            return false;
        }
        if (verbose())
            log_quest("----------------------------- OBJECT [%s] ---------Call action [%s]", name,
                      chosen->name.c_str());
        return chosen->run(name);
    });
}

namespace QuestLogic {

bool begin(QuestRuntime& runtime, const char* quest_name) {
    const char* name = quest_name ? quest_name : "";
    QuestDataManager* quests = QuestDataManager::instance();
    const bool found = quests && quests->New(runtime.data, name);
    if (!found) log_script_error("Can't select quest [%s]: Quest NOT found", name);
    if (QuestObjectTable* table = get_quest_object_table(runtime.object_tables, name)) table->apply_all();
    runtime.stack.functions.clear();
    return found;
}

bool event(QuestRuntime& runtime, const char* event_name) {
    const char* name = event_name ? event_name : "";
    if (runtime.verbose()) log_quest("Call quest event [%s]", name);
    for (const QuestEvent& event : runtime.data.events) {
        if (event.name == name) return push_event(runtime, event);
    }
    return log_quest_error("Q: Error: Unknown event [%s] in quest [%s].", name, runtime.data.name.c_str());
}

bool action(QuestRuntime& runtime, const char* object, const char* action) {
    return do_on_objects(runtime, has_text(object) ? object : nullptr, action ? action : "", true);
}

bool init(QuestRuntime& runtime, const char* action) {
    // The two log lines are each other's, as the scripts have always seen them.
    if (runtime.verbose()) log_quest("Recall action [%s] for all objects", action ? action : "");
    return do_on_objects(runtime, nullptr, action ? action : "", true);
}

bool recall(QuestRuntime& runtime, const char* action) {
    if (runtime.verbose()) log_quest("Do action [%s] for all possible objects", action ? action : "");
    return do_on_objects(runtime, nullptr, action ? action : "", false);
}

bool can_do_action(QuestRuntime& runtime, const char* object, const char* action) {
    const char* filter = has_text(object) ? object : nullptr;
    const std::vector<QuestObject>& objects = runtime.data.objects;
    const ContextWalk walk;
    bool result = false;
    for (size_t i = objects.size(); i-- > 0;) {
        const bool can = objects[i].can_do_action(action ? action : "", filter);
        if (can && filter) return true;
        if (can) result = true;
        if (walk.ended()) return result;
    }
    return result;
}

}  // namespace QuestLogic
