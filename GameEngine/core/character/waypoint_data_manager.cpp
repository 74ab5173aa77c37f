/*
 * Turns waypoint text into compiled pose lists, loads those lists on demand and ties them to
 * scenes. Text goes through import_text, which keeps the list sorted, and then write; at run time
 * create_from_stream rebuilds the list in file order and parks it in the instance's entry. A set
 * holds no poses of its own: each set step fetches the list through its instance, so sets on one
 * instance share poses and allocation state. The name order used by insert is also what the binary
 * searches rely on, so it is part of the file format.
 */
#include "core/character/waypoint_data_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/character/character_services.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/file_resources.h"
#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/resource_families.h"
#include "core/foundation/string_utils.h"
#include "core/foundation/text_lines.h"
#include "core/foundation/win_file_stream.h"
#include "core/model/model.h"
#include "core/model/model_settings.h"
#include "platform/system/file.h"

namespace {

// Byte order of unsigned characters; an empty name sorts after every other.
bool name_less(const char* a, const char* b) {
    // Testing `a` first makes two empty names compare as equal, which the strict ordering needed
    // by std::lower_bound requires. Changing this order would also break lookups in files compiled
    // earlier, because reading does not sort again.
    if (!*a) return false;
    if (!*b) return true;
    return std::strcmp(a, b) < 0;
}

// The character after the word has to be a blank, a tab or the end, so a line starting with
// "types" is not taken for an entry.
bool is_type_line(const char* line) {
    return std::strncmp(line, "type", 4) == 0 && (line[4] == ' ' || line[4] == '\t' || line[4] == '\0');
}

// Moves the reader to the start of the next "type" line, past at least one
// line when `skip_current`; false at the end of the text.
bool skip_to_next_entry(DataStream& reader, bool skip_current) {
    char line[kTextLineBufferSize];
    if (skip_current && read_text_line(reader, line) <= 0) return false;
    for (;;) {
        const int32_t start = reader.tell();
        const int32_t lines = reader.line_counter;
        if (read_text_line(reader, line) <= 0) return false;
        if (is_type_line(line)) {
            // The "type" line has been consumed by the test, so position and line counter both go
            // back; the next record read then starts on it and line counts stay right.
            reader.set_position(start);
            reader.line_counter = lines;
            return true;
        }
    }
}

// Holds the sound device while a model place makes its model anew.
class SoundDeviceLock {
public:
    // The services pointer is fetched once and kept, so the unlock goes to the same object as the
    // lock; without services both do nothing.
    SoundDeviceLock() : services_(CharacterServices::instance()) {
        if (services_) services_->lock_sound_device();
    }
    ~SoundDeviceLock() {
        if (services_) services_->unlock_sound_device();
    }
    SoundDeviceLock(const SoundDeviceLock&) = delete;
    SoundDeviceLock& operator=(const SoundDeviceLock&) = delete;

private:
    CharacterServices* services_;
};

// Null for handle 0, for a handle that no longer resolves and for an object that is not a Model,
// so callers need only one test.
Model* model_by_handle(int32_t handle) {
    if (handle == 0) return nullptr;
    return dynamic_cast<Model*>(object_from_handle(ObjectHandle(static_cast<uint32_t>(handle))));
}

// Whether a random model place is left as it is this time.
bool keeps_model(const Model& model, bool in_view_too, bool unseen_too) {
    if ((model.flags & Model::kShown) == 0 || (model.flags & Model::kQualityVisible) == 0) return true;
    if (unseen_too) return false;
    if (model.flags & Model::kNpcUnseen) return true;
    return !in_view_too && (model.flags & Model::kPvsVisible) != 0;
}

// The loaded list as the record's header data.
class WaypointDataHolder : public X4ResourceData {
public:
    explicit WaypointDataHolder(std::unique_ptr<WaypointData> list) : list(std::move(list)) {}
    std::unique_ptr<WaypointData> list;
};

const DataManagerDescriptor& waypoint_descriptor() {
    static const DataManagerDescriptor* descriptor = find_data_manager_descriptor("WaypointDataManager");
    return *descriptor;
}

}  // namespace

// ---- WaypointData

WaypointData::~WaypointData() {
    clear_poses();
}

bool WaypointData::allocate() {
    if (allocated_) return log_error("Can't allocate waypoints data: Already allocated");
    bool all = true;
    for (const std::unique_ptr<X4Pose>& pose : poses_) {
        // No early exit here: one failed pose must not keep the later ones from being created. An
        // empty list ends up allocated.
        if (pose->create()) continue;
        log_error("Can't initialize waypoint %s", pose->name.c_str());
        all = false;
    }
    allocated_ = all;
    return allocated_;
}

bool WaypointData::deallocate() {
    if (!allocated_) return log_error("Can't deallocate waypoints data: Allocate first");
    allocated_ = false;
    for (const std::unique_ptr<X4Pose>& pose : poses_) pose->release();
    return true;
}

bool WaypointData::push() {
    bool all = true;
    // The result is gathered in a flag instead of returned at once, so poses after a failed one
    // are still linked.
    for (const std::unique_ptr<X4Pose>& pose : poses_)
        if (!pose->push()) all = false;
    return all;
}

bool WaypointData::pop() {
    bool all = true;
    for (const std::unique_ptr<X4Pose>& pose : poses_)
        if (!pose->pop()) all = false;
    return all;
}

void WaypointData::clear_poses() {
    // Scene objects are released while their poses still exist; the loop does not look at
    // allocated_, so objects left from a partly failed allocate are released too.
    for (const std::unique_ptr<X4Pose>& pose : poses_) pose->release();
    poses_.clear();
    poses_.shrink_to_fit();
}

int32_t WaypointData::read(DataStream& stream) {
    clear_poses();
    uint32_t count = 0;
    int32_t total = read_value(stream, count);
    if (total < 0) return total;
    // A count the rest of the stream cannot hold is a damaged file, not a request for memory.
    const int32_t remaining = std::max(stream.remaining(), 0);
    // Compared before reserve, so a bad count cannot ask for a huge block. With 120 bytes left,
    // 120 / 57 gives 2, and a count of 3 is refused.
    if (count > static_cast<uint32_t>(remaining / kSmallestRecord)) {
        log_error("Can't read waypoints: %u records do not fit in %i bytes", count, remaining);
        return -1;
    }
    poses_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<X4Pose> pose;
        const int32_t got = read_pose_record(stream, pose);
        // Stored in file order without sorting or a duplicate test: find_by_name works only
        // because write emits a list that insert has already ordered. The pose is added before the
        // byte count is checked, so one handed back along with a failure is kept as well.
        if (pose) poses_.push_back(std::move(pose));
        if (!add_count(total, got)) return total;
    }
    return total;
}

int32_t WaypointData::create_from_stream(DataStream& stream, X4ResourceEntry& entry) {
    auto data = std::make_unique<WaypointData>();
    // The old data goes before reading starts, so a failed read cannot leave the previous list
    // behind. A count of zero is a success and stores an empty list.
    entry.data.reset();
    const int32_t result = data->read(stream);
    if (result >= 0) entry.data = std::make_unique<WaypointDataHolder>(std::move(data));
    return result;
}

int32_t WaypointData::write(DataStream& stream) const {
    int32_t total = 0;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(poses_.size())))) return total;
    for (const std::unique_ptr<X4Pose>& pose : poses_)
        if (!add_count(total, write_pose_record(stream, *pose))) return total;
    return total;
}

// No count is written, unlike the compiled form; import_text finds the end from the text itself.
int32_t WaypointData::write_text(DataStream& stream) const {
    int32_t total = 0;
    for (const std::unique_ptr<X4Pose>& pose : poses_)
        if (!add_count(total, write_pose_text(stream, *pose))) return total;
    return total;
}

int32_t WaypointData::import_text(DataStream& reader, const char* display_name) {
    if (FileResources* resources = FileResources::instance()) {
        if (!resources->initialized()) resources->initialize();
    }
    int32_t total = 0;
    for (;;) {
        const int32_t start = reader.tell();
        std::unique_ptr<X4Pose> pose;
        const int32_t got = read_pose_text(reader, display_name, pose);
        // Two ways to finish: the result -2, or nothing read and no pose made. Other failures
        // concern a single entry and are skipped below.
        if (got == -2 || (got == 0 && !pose)) return total;
        if (got < 0 || !pose) {
            // The keyed reader leaves a line it did not expect unread: move on to the next entry.
            if (!skip_to_next_entry(reader, reader.tell() == start)) return total;
            continue;
        }
        // Counts accepted entries only, so the total can be smaller than the text; a duplicate
        // that insert drops afterwards is still included.
        total += got;
        pose->forget();
        insert(std::move(pose));
    }
}

bool WaypointData::insert(std::unique_ptr<X4Pose> pose) {
    if (!pose) return false;
    const char* name = pose->name.c_str();
    // Finds the first pose not ordered before the new name, which is both the insertion place and
    // the only spot where an equal name can be. Adding "b" to "a", "c" lands on "c" and goes in
    // front of it.
    const auto place = std::lower_bound(poses_.begin(), poses_.end(), name,
                                        [](const std::unique_ptr<X4Pose>& listed, const char* wanted) {
                                            return name_less(listed->name.c_str(), wanted);
                                        });
    if (*name && place != poses_.end() && std::strcmp((*place)->name.c_str(), name) == 0) {
        log_error("Ignore waypoint name duplicate [%s]", name);
        return false;
    }
    // Empty names go after every other, among themselves in arrival order.
    auto at = *name ? place : poses_.end();
    poses_.insert(at, std::move(pose));
    return true;
}

// Binary search, valid only while the list is in name_less order. The kind does not filter, so a
// caller that wants to cast the result has to check the pose's own kind first.
X4Pose* WaypointData::find_by_name(int32_t kind, const char* name, bool report) const {
    if (name && *name) {
        const auto found = std::lower_bound(poses_.begin(), poses_.end(), name,
                                            [](const std::unique_ptr<X4Pose>& listed, const char* wanted) {
                                                return name_less(listed->name.c_str(), wanted);
                                            });
        if (found != poses_.end() && std::strcmp((*found)->name.c_str(), name) == 0) return found->get();
    }
    if (report)
        log_error("Can't find [%s] with name [%s]", text_or_empty(X4Pose::type_name(kind)),
                  text_or_empty(name));
    return nullptr;
}

X4Pose* WaypointData::find_nearest(const char* prefix, const Vector3& point) const {
    const size_t length = prefix ? std::strlen(prefix) : 0;
    // No stored name is that long.
    if (length >= Name128::kCapacity) return nullptr;
    X4Pose* nearest = nullptr;
    float best = 0;
    for (const std::unique_ptr<X4Pose>& pose : poses_) {
        if (pose->kind != X4Pose::kPoint && pose->kind != X4Pose::kModel) continue;
        if (length && std::strncmp(pose->name.c_str(), prefix, length) != 0) continue;
        const float dx = pose->pose.position.x - point.x;
        const float dy = pose->pose.position.y - point.y;
        const float dz = pose->pose.position.z - point.z;
        // Squared distance is enough for comparing and saves the root. From the origin, (3, 0, 0)
        // gives 9 and (1, 2, 0) gives 5, so the second wins; the strict comparison below keeps the
        // earlier pose on a tie.
        const float distance = dx * dx + dy * dy + dz * dz;
        if (!nearest || distance < best) {
            nearest = pose.get();
            best = distance;
        }
    }
    return nearest;
}

// ---- WaypointDataInstance

WaypointDataInstance::WaypointDataInstance(const char* name)
    : X4ResourceItem(resource_family(kFamilyWaypoints).descriptor, name) {}

WaypointDataInstance::~WaypointDataInstance() {
    // The list is the header; the repository's clear has normally released it.
    release();
}

WaypointData* WaypointDataInstance::data() const {
    const auto* holder = static_cast<const WaypointDataHolder*>(entry.data.get());
    return holder ? holder->list.get() : nullptr;
}

// The unavailable flag is tested before loading, so a name whose file failed once costs no further
// file access on later calls.
WaypointData* WaypointDataInstance::data_when_needed() {
    if (!entry.has(kResourceHeaderLoaded)) {
        if (entry.has(kResourceUnavailable) || !load_data()) return nullptr;
    }
    return data();
}

// Replaces and destroys any earlier list, so pose pointers taken from it become invalid. Clearing
// the unavailable flag lets a name without a file work with a supplied list; passing null clears
// both flags, and the next data_when_needed tries the file again.
void WaypointDataInstance::set_data(std::unique_ptr<WaypointData> list) {
    if (list)
        entry.data = std::make_unique<WaypointDataHolder>(std::move(list));
    else
        entry.data.reset();
    entry.flags &= ~kResourceUnavailable;
    if (entry.data)
        entry.flags |= kResourceHeaderLoaded;
    else
        entry.flags &= ~kResourceHeaderLoaded;
}

int32_t WaypointDataInstance::read_header(MemoryStream& stream) {
    return WaypointData::create_from_stream(stream, entry);
}

// ---- WaypointSet

const char* WaypointSet::instance_name() const {
    // The empty string lets the log calls print the name of a set that has no instance.
    return instance ? instance->name() : "";
}

void WaypointSet::set_pushed(bool pushed) {
    if (pushed)
        flags |= kPushed;
    else
        flags &= ~kPushed;
}

// ---- WaypointDataManager

WaypointDataManager::WaypointDataManager() : DescribedDataManager(waypoint_descriptor()) {}

WaypointDataManager::~WaypointDataManager() = default;

int32_t WaypointDataManager::read_resource(DataStream& /*stream*/, const char* /*name*/, uint32_t /*flags*/) {
    return -1;
}

int32_t WaypointDataManager::export_resource(DataStream& stream, const char* name) {
    WaypointDataInstance* instance = find_or_create_instance(name);
    WaypointData* data = instance ? instance->data_when_needed() : nullptr;
    if (!data) {
        log_error("Can't export to file waypoint resource [%s]", text_or_empty(name));
        return -1;
    }
    return data->write_text(stream);
}

bool WaypointDataManager::compile(const char* source_path) {
    const CompileTarget target = compile_target(source_path, compiled_extension());
    return compile(source_path, target.destination.c_str(), target.name.c_str());
}

bool WaypointDataManager::compile(const char* source, const char* destination, const char* display_name) {
    const std::string path = text_or_empty(source);
    const std::string target = text_or_empty(destination);
    // The length test keeps the unsigned subtraction from wrapping. In "x#ab.txt", length 8, index
    // 4 is the dot and index 1 the '#'; the pattern therefore needs a three-letter extension and
    // exactly two characters after the '#'.
    const size_t length = path.size();
    // Sources named like "x#ab.txt" are variants kept out of the compile.
    if (length >= 7 && path[length - 4] == '.' && path[length - 7] == '#') return true;

    std::unique_ptr<WinFileStream> file = WinFileStream::open_read(path.c_str());
    if (!file) return log_error("Can't open waypoint source file [%s]", path.c_str());
    WaypointData data;
    const int32_t imported = data.import_text(*file, text_or_empty(display_name));
    file.reset();
    if (imported < 0) return log_error("Can't import waypoint data [%s]", path.c_str());

    // The whole result is built in memory first, so a failure to serialize is known before any
    // file is created.
    MemoryStream bytes;
    if (data.write(bytes) < 0)
        return log_resource_error("Can't save waypoints[%s] data to RAM file", text_or_empty(display_name));

    // Written beside the destination and moved onto it at the end, so that a
    // failed write leaves the old file as it was.
    const std::string temporary = target + ".tmp";
    std::unique_ptr<WinFileStream> out = WinFileStream::open_write(temporary.c_str());
    if (!out) return log_error("Can't open waypoint destination file [%s]", target.c_str());
    const int32_t size = bytes.size();
    const bool written = size == 0 || out->write(bytes.buffer(), size) == size;
    // Closes the temporary file before the rename, since Windows normally refuses to rename a file
    // that is still open.
    out.reset();
    if (!written || !platform::rename_file(temporary, target)) {
        platform::delete_file(temporary);
        return log_error("Failed while write waypoints to file [%s]", target.c_str());
    }
    return true;
}

bool WaypointDataManager::initialize() {
    return true;
}

void WaypointDataManager::release() {
    clear();
}

WaypointDataInstance* WaypointDataManager::find_or_create_instance(const char* name) {
    return find_or_create(text_or_empty(name));
}

WaypointSet* WaypointDataManager::create_waypoint_set(WaypointDataInstance* instance, Scene* owner) {
    // Only reports a failure already recorded on the instance; nothing is loaded here. The set is
    // returned as a raw pointer for the caller to own, and a null instance is accepted.
    if (instance && instance->entry.has(kResourceUnavailable))
        log_error("Can't crate waypoint resources [%s]", instance->name());
    return new WaypointSet(instance, owner);
}

bool WaypointDataManager::initialize_set(WaypointSet& set) {
    WaypointData* data = get_set_data(&set);
    // Allocation belongs to the shared list, so while one set on an instance is initialized,
    // initializing another on it is refused and logged.
    if (!data || !data->allocate())
        return log_error("Waypoints initialize: Can't load WP [%s] data", set.instance_name());
    return true;
}

bool WaypointDataManager::release_set(WaypointSet& set) {
    WaypointData* data = get_set_data(&set);
    // The allocated test avoids the error that deallocate logs when nothing was allocated, so
    // releasing a set that was never initialized is quiet and still succeeds.
    if (data && data->allocated()) data->deallocate();
    return true;
}

bool WaypointDataManager::push_set(WaypointSet& set) {
    if (!set.instance) return log_error("Waypoints PUSH: Can't load WP [%s] data", set.instance_name());
    // The set is listed before its poses are linked, and a failure of the poses does not take it
    // off the list again. True needs both steps to succeed.
    const bool listed = set.instance->push(set);
    WaypointData* data = get_set_data(&set);
    if (!data || !data->push())
        return log_error("Waypoints PUSH: Can't load WP [%s] data", set.instance_name());
    return listed;
}

bool WaypointDataManager::pop_set(WaypointSet& set) {
    if (!set.instance) return log_error("Waypoints POP: Can't load WP [%s] data", set.instance_name());
    const bool unlisted = set.instance->pop(set);
    WaypointData* data = get_set_data(&set);
    if (!data || !data->pop())
        return log_error("Waypoints POP: Can't load WP [%s] data", set.instance_name());
    return unlisted;
}

// May read the file on first use, so any set operation or lookup that comes through here can
// trigger the load.
WaypointData* WaypointDataManager::get_set_data(WaypointSet* set) {
    return set && set->instance ? set->instance->data_when_needed() : nullptr;
}

X4Pose* WaypointDataManager::find_by_name(WaypointSet* set, int32_t kind, const char* name, bool report) {
    WaypointData* data = get_set_data(set);
    return data ? data->find_by_name(kind, name, report) : nullptr;
}

X4Pose* WaypointDataManager::find_nearest(WaypointSet* set, const char* prefix, const Vector3& point) {
    WaypointData* data = get_set_data(set);
    return data ? data->find_nearest(prefix, point) : nullptr;
}

void WaypointDataManager::refresh_model_waypoints(WaypointSet* set, bool in_view_too, bool unseen_too) {
    WaypointData* data = get_set_data(set);
    if (!data) return;
    ObjectRepository* repository = ObjectRepository::instance();
    for (const std::unique_ptr<X4Pose>& pose : data->poses()) {
        if (pose->kind != X4Pose::kModel) continue;
        auto* place = static_cast<X4Pose_Model*>(pose.get());
        if (place->model_name.c_str()[0] != '$') continue;
        Model* old_model = model_by_handle(place->instance_handle);
        // A place with no live model gets past this test and is created afresh; only an existing
        // model can be kept.
        if (old_model && keeps_model(*old_model, in_view_too, unseen_too)) continue;

        // Taken inside the loop, after the tests, so the device is held only for places that are
        // really remade and is let go between them.
        SoundDeviceLock lock;
        float ranges[kModelActionRangeCount];
        // Read before the release below, while the place still refers to the old model.
        const uint32_t old_index = ObjectHandle(place->instance_handle).index_value();
        if (old_model) {
            const ModelActionItems& items = old_model->action_items;
            // The ranges are copied out because the release ends the old model's use. They come
            // from its first action item, or from the general settings when it has none.
            const float* kept = items.count() > 0 ? items.items[0].ranges : model_settings().action.ranges;
            std::copy(kept, kept + kModelActionRangeCount, ranges);
            place->release();
            // The new model answers to the old one's handle, which scripts may hold.
            if (repository && !repository->is_live(static_cast<int32_t>(old_index) - 1))
                repository->set_next_handle(old_index);
        }
        place->create();
        // Withdraws the request even if create made no object, so that an unrelated object created
        // later cannot take the old handle.
        if (repository) repository->set_next_handle(0);
        // Stays null when there was no old model, because `ranges` was never filled in that case
        // and must not be copied.
        Model* new_model = old_model ? model_by_handle(place->instance_handle) : nullptr;
        if (new_model && new_model->action_items.count() > 0)
            std::copy(ranges, ranges + kModelActionRangeCount, new_model->action_items.items[0].ranges);
    }
}
