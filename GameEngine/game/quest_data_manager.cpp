#include "game/quest_data_manager.h"

#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"

namespace {

const DataManagerDescriptor& quest_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("QuestDataManager");
    return *descriptor;
}

}  // namespace

X4QuestData::X4QuestData(const char* name) : X4ResourceItem(resource_family(kFamilyQuest).descriptor, name) {}

X4QuestData::~X4QuestData() = default;

int32_t X4QuestData::read_data(DataStream& /*stream*/) {
    return -1;
}

bool X4QuestData::load_header(DataStream* /*stream*/) {
    return false;
}

const QuestData* X4QuestData::quests() const {
    return nullptr;
}

int32_t X4QuestData::read_header(MemoryStream& stream) {
    return read_data(stream);
}

QuestDataManager::QuestDataManager() : DescribedDataManager(quest_descriptor()) {}

QuestDataManager::~QuestDataManager() = default;

int32_t QuestDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

bool QuestDataManager::compile(const char* /*source_path*/) {
    return false;
}

bool QuestDataManager::initialize() {
    return true;
}

void QuestDataManager::release() {
    clear();
}

bool QuestDataManager::New(QuestLogicData& context, const char* /*quest_name*/) {
    context.clear();
    return false;
}
