#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "game/quest_data.h"

class DataStream;

// The quest state of one object: a model name, "model:item", or any other
// key (those beginning with "action." never reach models).
struct QuestObjectState {
    QuestObjectState() = default;
    explicit QuestObjectState(const char* object_name) : name(object_name) {}

    // Steps 0 (state) and 1 (tag) do nothing; step 2 switches the model's
    // action items on (action 0 or more) or off.
    void apply_step(int32_t step) const;
    // Steps 0, 1 and 2.
    void apply() const { apply_step(0), apply_step(1), apply_step(2); }

    Name128 name;
    Name64 mode;
    int32_t state = 0;
    int32_t tag = 0;
    int32_t action = -1;
    float numbers[3] = {0, 0, 0};
};

// The object states of one quest, sorted by object name in byte order.
struct QuestObjectTable {
    QuestObjectTable() = default;
    explicit QuestObjectTable(const char* table_name) : name(table_name) {}

    // Binary search; none when missing.
    QuestObjectState* find_object(const char* object_name);
    // Found, or made with the defaults at its place and applied.
    QuestObjectState* get_object(const char* object_name);
    // Applies the state of the model and then its "<model>:" states in order.
    void apply_object_states(const char* model_name);
    // Every state to state 0, tag 0, action -1, applied again.
    void reset_entries();
    // Every state, all three steps, in order.
    void apply_all();

    std::vector<QuestObjectState> states;
    Name128 name;
};

using QuestObjectTables = std::vector<QuestObjectTable>;

// Binary search by quest name; none when missing.
QuestObjectTable* find_quest_object_table(QuestObjectTables& tables, const char* quest_name);
// Found, or made empty at its place.
QuestObjectTable* get_quest_object_table(QuestObjectTables& tables, const char* quest_name);
// reset_entries on every table.
void reset_quest_object_tables(QuestObjectTables& tables);

// The script accessors. The quest's table and the object's state are made
// when missing, a new state applied at once.
QuestObjectState* get_quest_object_state(QuestObjectTables& tables, const char* quest_name,
                                         const char* object_name);
// Step 0 sets the state, 1 the tag, 2 the action; that step is applied.
void set_quest_object_value(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                            int32_t step, int32_t value);
// 63 characters; nothing applied.
void set_quest_object_mode(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                           const char* mode);
// Numbers 0 to 2; another index is refused (logged) before anything is made,
// a get then giving 0.
void set_quest_object_number(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                             int32_t index, float value);
float get_quest_object_number(QuestObjectTables& tables, const char* quest_name, const char* object_name,
                              int32_t index);
// Whether the quest's table holds a state of the name; makes nothing.
bool quest_object_defined(QuestObjectTables& tables, const char* quest_name, const char* object_name);

// The table list in the saved quest section. Bytes counted or the first
// negative result; a load refuses (logged) names and counts that do not fit
// and applies nothing.
int32_t save_quest_object_tables(DataStream& stream, const QuestObjectTables& tables);
int32_t load_quest_object_tables(DataStream& stream, QuestObjectTables& tables);
