#include "game/quest_object_state.h"

void QuestObjectState::apply_step(int32_t /*step*/) const {}

QuestObjectState* QuestObjectTable::find_object(const char* /*object_name*/) {
    return nullptr;
}

QuestObjectState* QuestObjectTable::get_object(const char* /*object_name*/) {
    return nullptr;
}

void QuestObjectTable::apply_object_states(const char* /*model_name*/) {}

void QuestObjectTable::reset_entries() {}

void QuestObjectTable::apply_all() {}

QuestObjectTable* find_quest_object_table(QuestObjectTables& /*tables*/, const char* /*quest_name*/) {
    return nullptr;
}

QuestObjectTable* get_quest_object_table(QuestObjectTables& /*tables*/, const char* /*quest_name*/) {
    return nullptr;
}

void reset_quest_object_tables(QuestObjectTables& /*tables*/) {}

int32_t save_quest_object_tables(DataStream& /*stream*/, const QuestObjectTables& /*tables*/) {
    return 0;
}

int32_t load_quest_object_tables(DataStream& /*stream*/, QuestObjectTables& /*tables*/) {
    return 0;
}
