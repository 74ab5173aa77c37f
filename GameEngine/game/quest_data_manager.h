#pragma once

#include <cstdint>

#include "core/foundation/data_manager.h"
#include "core/foundation/singleton.h"
#include "core/foundation/x4_resource_manager.h"
#include "game/quest_data.h"

class DataStream;

// A quest resource record (".quest"): its quest records, read when the
// packages are read at start-up. A record whose file is missing is made
// invalid (warned) and never loads.
class X4QuestData : public X4ResourceItem {
public:
    explicit X4QuestData(const char* name);
    ~X4QuestData() override;

    // Reads a ".quest" into a new record list and makes it the record's data:
    // the bytes read, or negative (logged) with nothing of the file kept.
    int32_t read_data(DataStream& stream);
    // Loads the quest records from the stream, or from the packages without
    // one; false (logged) when invalid, loaded already or unreadable.
    bool load_header(DataStream* stream);
    // The loaded records; null while nothing is loaded.
    const QuestData* quests() const;

protected:
    int32_t read_header(MemoryStream& stream) override;
};

// The quest resources: one record per ".quest" of the packages, sorted by
// name, all read at start-up. Quest sources are never compiled in the game.
class QuestDataManager : public EngineSingleton<QuestDataManager>,
                         public DescribedDataManager,
                         public X4ResourceManager<X4QuestData, 17, 17> {
public:
    QuestDataManager();
    ~QuestDataManager() override;

    // Finds or makes the record of that name and loads it from the stream:
    // 0, or -1 when it cannot be loaded.
    int32_t read_resource(DataStream& stream, const char* name, uint32_t flags) override;
    // Always false, logged.
    bool compile(const char* source_path) override;
    // Every ".quest" of the packages.
    bool initialize() override;
    // Releases and deletes every record.
    void release() override;

    // Builds the quest context of the name from every record of that name
    // and every "shared" record; false (logged) when none was found, the
    // context then empty under its old name.
    bool New(QuestLogicData& context, const char* quest_name);
};
