#include "game/quest_logic.h"

#include <utility>

void QuestRuntime::clear() {
    command_queue.commands.clear();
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
