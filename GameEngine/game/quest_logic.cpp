#include "game/quest_logic.h"

#include <algorithm>
#include <cstring>
#include <utility>

void QuestRuntime::clear() {
    command_queue.commands.clear();
    object_tables.clear();
}

QuestObjectTable& QuestRuntime::current_object_table() {
    const char* wanted = current_name.c_str();
    const auto place = std::lower_bound(object_tables.begin(), object_tables.end(), wanted,
                                        [](const QuestObjectTable& table, const char* name) {
                                            return std::strcmp(table.name.c_str(), name) < 0;
                                        });
    if (place != object_tables.end() && place->name == wanted) return *place;
    return *object_tables.insert(place, QuestObjectTable(wanted));
}

void QuestLogic::run_command_queue(QuestCommandQueue& queue, bool /*flag*/) {
    // Commands queued while running wait for the next frame.
    std::vector<std::function<void()>> pending;
    pending.swap(queue.commands);
    for (std::function<void()>& command : pending) command();
}

// The quest context and object tables come with the quest code; until then a
// game has no quest state to keep.
int32_t QuestLogic::save(QuestRuntime& /*runtime*/, DataStream& /*stream*/) {
    return 0;
}

int32_t QuestLogic::restore(QuestRuntime& /*runtime*/, DataStream& /*stream*/) {
    return 0;
}
