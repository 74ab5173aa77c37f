/*
 * Keeps quest resources loaded and builds the context a quest runs on. Bytes arrive through
 * load_header, from a given stream or from the packages, and read_data turns them into the
 * record's entry data, with the entry's flags telling loaded from unavailable. New then walks the
 * records, loads those not tried yet and copies the matching quests' events and objects into the
 * caller's context. The context holds copies, so it does not point into the records.
 */
#include "game/quest_data_manager.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/foundation/data_stream.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/time_system.h"

namespace {

constexpr const char* kSharedQuest = "shared";

// The quest records as the record's loaded data.
class QuestRecordData : public X4ResourceData {
public:
    void release_header() override { quests.clear(); }

    QuestData quests;
};

const DataManagerDescriptor& quest_descriptor() {
    // The lookup runs once, at the first call, so the descriptor must be registered before the
    // manager is made.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("QuestDataManager");
    return *descriptor;
}

// Appends copies of the items, the room reserved first.
template <class T>
void append_copies(std::vector<T>& to, const std::vector<T>& from) {
    if (from.empty()) return;
    const size_t wanted = to.size() + from.size();
    // At least doubled, so that merging many small quests does not move the items each time: 10
    // items with room for 10 and 3 more reserve 20, not 13.
    if (wanted > to.capacity()) to.reserve(std::max(wanted, to.capacity() * 2));
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// ---- X4QuestData

X4QuestData::X4QuestData(const char* name) : X4ResourceItem(resource_family(kFamilyQuest).descriptor, name) {}

X4QuestData::~X4QuestData() {
    release();
}

int32_t X4QuestData::read_data(DataStream& stream) {
    auto data = std::make_unique<QuestRecordData>();
    const int32_t result = QuestData::read(stream, data->quests);
    if (result < 0) {
        // Nothing of a refused file is kept, nor what the record held before.
        data.reset();
        entry.data.reset();
        entry.flags &= ~kResourceHeaderLoaded;
        log_error("Can't read quest data [%s]", name());
        return result;
    }
    entry.data = std::move(data);
    return result;
}

bool X4QuestData::load_header(DataStream* stream) {
    if (!stream) return X4ResourceItem::load_header();
    if (entry.has(kResourceUnavailable)) return false;
    // A loaded record is refused without touching its data, so read_resource for a name already
    // loaded gives -1.
    if (entry.has(kResourceHeaderLoaded)) {
        return log_resource_error("Can't twice load %s [%s] header resource: Already in RAM", entry.title,
                                  name());
    }
    // Set before reading and taken off on success alone, so each failing return below leaves the
    // record unavailable, and New then skips it.
    entry.flags |= kResourceUnavailable;
    try {
        if (read_data(*stream) < 0)
            return log_resource_error("Fail read %s [%s] header", entry.title, name());
        if (!entry.data) return log_resource_error("Fail while load %s [%s] header", entry.title, name());
    } catch (...) {
        entry.data.reset();
        return log_resource_error("Exception: Failed to load %s [%s] header", entry.title, name());
    }
    entry.flags &= ~kResourceUnavailable;
    entry.flags |= kResourceHeaderLoaded;
    // Loading time must not become one long simulation step.
    if (TimeSystem* time = TimeSystem::instance()) time->reset_world_clock();
    return true;
}

const QuestData* X4QuestData::quests() const {
    // The cast holds because read_data stores nothing but QuestRecordData here.
    const auto* data = static_cast<const QuestRecordData*>(entry.data.get());
    return data ? &data->quests : nullptr;
}

int32_t X4QuestData::read_header(MemoryStream& stream) {
    return read_data(stream);
}

// ---- QuestDataManager

QuestDataManager::QuestDataManager() : DescribedDataManager(quest_descriptor()) {}

QuestDataManager::~QuestDataManager() = default;

int32_t QuestDataManager::read_resource(DataStream& stream, const char* name, uint32_t /*flags*/) {
    X4QuestData* record = find_or_create(text_or_empty(name));
    return record && record->load_header(&stream) ? 0 : -1;
}

bool QuestDataManager::compile(const char* source_path) {
    return log_resource_error("Fail to compile quest data from file [%s]", text_or_empty(source_path));
}

bool QuestDataManager::initialize() {
    return DataManager::initialize();
}

void QuestDataManager::release() {
    clear();
}

bool QuestDataManager::New(QuestLogicData& context, const char* quest_name) {
    const char* wanted = text_or_empty(quest_name);
    // Releases the lists and moves the revision on, but leaves the name, which stays the old one
    // if no quest matches.
    context.clear();
    log_quest("Build quest [%s]", wanted);
    bool merged = false;
    for (int32_t i = 0; i < count(); ++i) {
        X4QuestData* record = item(i);
        // A failed record is never retried.
        if (!record->entry.has(kResourceHeaderLoaded) && !record->entry.has(kResourceUnavailable))
            record->load_header(nullptr);
        const QuestData* data = record->quests();
        if (!data) continue;
        for (const QuestLogicData& quest : data->records) {
            // A "shared" quest joins the context of any name, and alone is enough for success.
            // Asking for "shared" itself adds a quest once, as one test covers both names.
            if (quest.name != wanted && quest.name != kSharedQuest) continue;
            context.name.assign(wanted);
            append_copies(context.events, quest.events);
            append_copies(context.objects, quest.objects);
            merged = true;
        }
    }
    if (!merged) return log_quest_error("Can't create quest context with name [%s]: NOT found", wanted);
    return true;
}
