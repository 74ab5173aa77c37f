#include "game/quest_logic.h"

void QuestCommandStack::push(const char* /*name*/, const char* /*arg1*/, const char* /*arg2*/,
                             int32_t /*index*/) {}

bool QuestCommandStack::pop_function(const char* /*name*/) {
    return false;
}

bool QuestCommandStack::push_function(const char* /*name*/) {
    return false;
}

bool QuestCommandStack::has_function(const char* /*name*/) const {
    return false;
}

bool QuestCommandStack::add_target(const char* /*name*/) {
    return false;
}

void QuestCommandStack::clear() {
    commands.clear();
    functions.clear();
    current = QuestCommand();
}

bool QuestRuntime::verbose() const {
    return false;
}

void QuestRuntime::clear() {
    data.clear();
    stack.clear();
    object_tables.clear();
}

QuestObjectTable& QuestRuntime::current_object_table() {
    static QuestObjectTable none;
    QuestObjectTable* table = get_quest_object_table(object_tables, data.name.c_str());
    return table ? *table : none;
}

namespace QuestLogic {

bool run_command_queue(QuestCommandStack& /*stack*/, bool /*via_cmd*/) {
    return false;
}

bool run(QuestCommandStack& /*stack*/, bool /*via_cmd*/) {
    return false;
}

bool invoke_quest_function(const char* /*name*/, bool /*test*/, bool /*via_cmd*/) {
    return true;
}

bool push_event(QuestRuntime& /*runtime*/, const QuestEvent& /*event*/) {
    return true;
}

int32_t save(QuestRuntime& /*runtime*/, DataStream& /*stream*/) {
    return 0;
}

int32_t restore(QuestRuntime& /*runtime*/, DataStream& /*stream*/) {
    return 0;
}

}  // namespace QuestLogic
