/*
 * Keeps the screen actions of each scene as a named resource record and turns them into their
 * binary layout on request. A load ends in read_header, which decodes the stream and stores the
 * list in entry.data, where screens() finds it. States are listed with a record by push_instance
 * and taken out by pop_instance, which needs the state's pushed flag and the references list to
 * agree. The manager finds or makes records by name, exports a loaded list, and runs text sources
 * through import and encoding without producing a file.
 */
#include "game/scene_action_data_manager.h"

#include <memory>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/win_file_stream.h"
#include "game/screen_action_state.h"

namespace {

// The screen list as the record's loaded data.
class ScreenActionListData : public X4ResourceData {
public:
    ~ScreenActionListData() override { list.clear(); }
    // Empties the list but leaves this object in place, so while entry.data still holds it,
    // screens() answers an empty list and not null.
    void release_header() override { list.clear(); }

    ScreenActionList list;
};

const DataManagerDescriptor& scene_action_descriptor() {
    // Looked up on the first call and kept for later ones. The result is dereferenced at once, so
    // the descriptor has to be known under this name before the manager is constructed.
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("SceneActionDataManager");
    return *descriptor;
}

}  // namespace

// ---- X4SceneActionData

X4SceneActionData::X4SceneActionData(const char* name)
    : X4ResourceItem(resource_family(kFamilySceneAction).descriptor, name) {}

// The base destructor runs after this body. Dropping the data and the loaded bit together means it
// never sees a record marked as loaded that has no data.
X4SceneActionData::~X4SceneActionData() {
    entry.data.reset();
    entry.flags &= ~kResourceHeaderLoaded;
}

ScreenActionList* X4SceneActionData::screens() {
    // The cast checks nothing; it holds because read_header stores a ScreenActionListData in
    // entry.data.
    auto* data = static_cast<ScreenActionListData*>(entry.data.get());
    return data ? &data->list : nullptr;
}

ScreenActionState* X4SceneActionData::create_instance(Scene* scene) {
    if (entry.has(kResourceUnavailable)) log_error("Can't create screen actions resources [%s]", name());
    // The new state is not in the references list yet: that takes a separate push_instance, and
    // pop_instance refuses the state until then.
    return new ScreenActionState(scene, this);
}

bool X4SceneActionData::push_instance(ScreenActionState& state) {
    return push(state);
}

bool X4SceneActionData::pop_instance(ScreenActionState& state) {
    if (!state.pushed()) return log_error("Can't pop %s [%s]: push first", entry.title, name());
    DynamicArray<X4ResourceInstance*>& list = references.list;
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] != &state) continue;
        // The entry and the flag go together, so a second pop of the same state is refused by the
        // test at the top. Returning at once also keeps the loop from going on with shifted
        // indexes.
        list.remove_at(i);
        state.set_pushed(false);
        return true;
    }
    log_resource_error("Can't delete %s [%s] from %s references list [%s]", entry.object_kind, name(),
                       entry.title, name());
    return log_error("Can't pop %s instance from %s resources repository", entry.title, entry.object_kind);
}

int32_t X4SceneActionData::read_header(MemoryStream& stream) {
    // Decoding goes into a fresh object that reaches entry.data only on success. A failed read
    // frees it, leaves entry.data as it was and passes the negative result on.
    auto data = std::make_unique<ScreenActionListData>();
    const int32_t result = read_screen_actions(stream, data->list);
    if (result < 0) return result;
    entry.data = std::move(data);
    return result;
}

// ---- SceneActionDataManager

SceneActionDataManager::SceneActionDataManager() : DescribedDataManager(scene_action_descriptor()) {}

SceneActionDataManager::~SceneActionDataManager() = default;

int32_t SceneActionDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/,
                                              uint32_t /*flags*/) {
    return -1;
}

int32_t SceneActionDataManager::export_resource(DataStream& stream, const char* name) {
    X4SceneActionData* record = get_data(name);
    // The load's result needs no test here: if it left no data, screens() answers null and the
    // export fails below with its message.
    if (record && !record->entry.has(kResourceHeaderLoaded)) record->load_header();
    const ScreenActionList* list = record ? record->screens() : nullptr;
    if (!list) {
        log_error("Can't export to file screen actions resource [%s]", text_or_empty(name));
        return -1;
    }
    return write_screen_actions(stream, *list);
}

bool SceneActionDataManager::compile(const char* source_path) {
    // The target stays in a local because the call below uses pointers into its two texts.
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool SceneActionDataManager::compile(const char* source_path, const char* destination_path,
                                     const char* name) {
    std::unique_ptr<WinFileStream> source = WinFileStream::open_read(text_or_empty(source_path));
    if (!source) return log_error("Can't open actions source file [%s]", text_or_empty(source_path));
    // The text is read line by line with many small reads and rewinds: from memory.
    MemoryStream text;
    const int32_t size = source->size();
    // A file size of zero or less gives an empty buffer and skips the read, so the import sees an
    // empty text and produces an empty list.
    std::vector<char> bytes(static_cast<size_t>(size > 0 ? size : 0));
    const int32_t got = size > 0 ? source->read(bytes.data(), size) : 0;
    if (got > 0) text.write(bytes.data(), got);
    // The import reads from the current position, so the stream has to go back to its start after
    // the write.
    text.set_position(0);
    source.reset();
    ScreenActionList list;
    import_screen_actions(list, text, source_path);
    MemoryStream compiled;
    // The list is still encoded, so a source that can't be encoded gets a message of its own
    // before the general refusal.
    if (write_screen_actions(compiled, list) < 0)
        return log_resource_error("Can't save actions [%s] data to RAM file", text_or_empty(name));
    // The game never writes compiled data: the destination stays as it is.
    log_error("Stream save not possible in release exe");
    return log_error("Failed while write actions to file [%s]", text_or_empty(destination_path));
}

bool SceneActionDataManager::initialize() {
    return true;
}

void SceneActionDataManager::release() {
    clear();
}

X4SceneActionData* SceneActionDataManager::get_data(const char* name) {
    // A lookup adds the record when it is missing, so this call can't be used to test whether a
    // name exists.
    return find_or_create(text_or_empty(name));
}
