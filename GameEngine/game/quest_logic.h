#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/foundation/singleton.h"

class DataStream;

// The quest commands waiting for the end of the frame.
struct QuestCommandQueue {
    std::vector<std::function<void()>> commands;
};

// The quest run-time record: flags, the quest context, the command queue and
// the quest object tables.
struct QuestRuntime : EngineSingleton<QuestRuntime> {
    static constexpr uint32_t kQueueFlag = 0x08;

    uint32_t flags = 0;
    QuestCommandQueue command_queue;

    // Empties the context, the command queue and the object tables.
    void clear();
};

namespace QuestLogic {

// Runs the queued quest commands once; the last step of every frame.
void run_command_queue(QuestCommandQueue& queue, bool flag);

// The quest state of a saved game. Bytes moved or a negative result.
int32_t save(QuestRuntime& runtime, DataStream& stream);
int32_t restore(QuestRuntime& runtime, DataStream& stream);

}  // namespace QuestLogic
