#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/foundation/fixed_text.h"
#include "core/foundation/singleton.h"

class DataStream;

// The quest commands waiting for the end of the frame.
struct QuestCommandQueue {
    std::vector<std::function<void()>> commands;
};

// The stored quest states of the objects of one named table.
struct QuestObjectTable {
    explicit QuestObjectTable(const char* table_name) : name(table_name) {}
    // Applies the stored states to the model of that name and to its entries
    // "<object>:<element>". The states come with the quest code: a table holds
    // none yet, so nothing changes.
    void apply_object_states(const char* /*object_name*/) {}

    Name128 name;
};

// The quest run-time record: flags, the quest context, the command queue and
// the quest object tables.
struct QuestRuntime : EngineSingleton<QuestRuntime> {
    static constexpr uint32_t kQueueFlag = 0x08;

    uint32_t flags = 0;
    QuestCommandQueue command_queue;

    // Empties the context, the command queue and the object tables.
    void clear();
    // The object table named by the current name, found by byte order or
    // inserted empty at its place.
    QuestObjectTable& current_object_table();

    // Names the object table of the current quest context.
    Name128 current_name;
    // Sorted by name in byte order.
    std::vector<QuestObjectTable> object_tables;
};

namespace QuestLogic {

// Runs the queued quest commands once; the last step of every frame.
void run_command_queue(QuestCommandQueue& queue, bool flag);

// The quest state of a saved game. Bytes moved or a negative result.
int32_t save(QuestRuntime& runtime, DataStream& stream);
int32_t restore(QuestRuntime& runtime, DataStream& stream);

}  // namespace QuestLogic
