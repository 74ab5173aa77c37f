/*
 * Hands out handles for game objects, finds objects by handle, and writes and rebuilds the whole
 * table for saved games. A handle is the slot index plus 1, so 0 can mean no object, and a freed
 * slot holds a dead marker until its index is taken again. Saving writes the free list and slot
 * count before the records, because loading must size the table before it can put objects back at
 * their old indices. Each record is recreated by the factory registered for its type, so factories
 * must be installed before a load. The saved handle reaches the new object through forced_index_,
 * which register_object uses up.
 */
#include "core/foundation/object_repository.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/foundation/counted_array.h"
#include "core/foundation/data_stream.h"
#include "core/foundation/loading_progress.h"
#include "core/foundation/logger.h"
#include "core/foundation/sound_lock.h"
#include "core/foundation/string_utils.h"

namespace {

// Saved groups: scenes first, so that the objects after them find their scene.
constexpr int32_t kSaveOrder[] = {
    kObjectScene,        kObjectPhysicsScene,   kObjectParticle, kObjectModel,
    kObjectLight,        kObjectSprite,         kObjectGrid,     kObjectTrigger,
    kObjectPhysicsModel, kObjectPhysicsTrigger, kObjectSound,    kObjectDialog,
};

// type, scene, handle, subtype, name length, link target, link offset, bone length
constexpr int32_t kSmallestRecord = 4 + 4 + 4 + 4 + 1 + 4 + 48 + 2;
// One character of the capacity is kept back for the terminator. Saving cuts names to this length
// and loading refuses longer ones.
constexpr int32_t kLongestName = static_cast<int32_t>(Name128::kCapacity) - 1;
constexpr char kNullRelease[] = "Obj_FREE(): Try release NULL object";
constexpr char kBrokenData[] = "Can't load object: save file data is broken";

using FactoryTable = std::array<ObjectLoadFactory, kGameObjectTypeCount>;

// The table is a local static, built on the first call, so a factory can be registered without
// regard to the order in which source files are initialised.
FactoryTable& factories() {
    static ListedRecord<FactoryTable> table;
    return table.get();
}

// Lookups return a reference to a slot, so the null given when no repository is installed needs
// storage that outlives the call.
GameObject* const g_null_slot = nullptr;

// The dead marker is not a valid address, so an entry must pass this test before it is
// dereferenced.
bool is_object(GameObject* entry) {
    return entry && entry != ObjectRepository::dead_entry();
}

int32_t find_index(const DynamicArray<int32_t>& list, int32_t value) {
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == value) return i;
    }
    return -1;
}

}  // namespace

bool register_object_factory(int32_t type, ObjectLoadFactory factory) {
    if (type < 0 || type >= kGameObjectTypeCount)
        return log_system_error("Can't register loading factory for object type [%i]: no such type", type);
    factories()[type] = factory;
    return true;
}

// A type outside the table gives null, just as a removed factory does, so a caller needs only one
// check.
ObjectLoadFactory object_factory(int32_t type) {
    if (type < 0 || type >= kGameObjectTypeCount) return nullptr;
    return factories()[type];
}

// ---------------------------------------------------------------------------

ObjectRepository::~ObjectRepository() {
    for (GameObject* entry : slots_) {
        if (entry) {
            log_system_error(" Not all repository object released before exit. Call developers.");
            break;
        }
    }
    slots_.free();
    free_list_.free();
}

// Takes a slot index, not a handle: handle 5 is checked as index 4.
bool ObjectRepository::is_live(int32_t index) const {
    return index >= 0 && index < slots_.count() && is_object(slots_[index]);
}

int32_t ObjectRepository::live_count() const {
    int32_t count = 0;
    for (GameObject* entry : slots_) {
        if (is_object(entry)) ++count;
    }
    return count;
}

// Chooses the index in three steps: the forced one if set, else the last entry of the free list,
// else a new slot at the end. What a forced slot already holds is not checked here; load_object
// makes sure beforehand that it is not live.
uint32_t ObjectRepository::register_object(GameObject* object) {
    int32_t index = 0;
    if (forced_index_ != 0) {
        int32_t forced = forced_index_;
        // Cleared before the range check, so that a forced index serves one registration only,
        // even one that fails.
        forced_index_ = 0;
        if (forced < 1 || forced > slots_.count()) return 0;
        index = forced - 1;
        // A forced index may also be listed as free. Left there, it would be handed out again and
        // a second object would overwrite this one.
        int32_t listed = find_index(free_list_, index);
        if (listed >= 0) free_list_.remove_at(listed);
    } else if (!free_list_.empty()) {
        index = free_list_[free_list_.count() - 1];
        free_list_.remove_at(free_list_.count() - 1);
    } else {
        if (!slots_.append(nullptr)) return 0;
        index = slots_.count() - 1;
    }
    slots_[index] = object;
    return static_cast<uint32_t>(index) + 1;
}

// Works only from the handle word the object carries, and changes the table only when the slot
// really holds that object.
void ObjectRepository::unregister_object(GameObject* object) {
    if (!object) {
        log_error("%s", kNullRelease);
        return;
    }
    uint32_t word = object->handle_word_;
    // An object that never got a handle, or was already unregistered, has nothing to give back.
    // This makes a second call harmless, which release_all relies on.
    if (word == 0) return;
    if (word > static_cast<uint32_t>(slots_.count())) {
        log_error("Obj_FREE(): Invalid object index: out of repository");
        return;
    }
    int32_t index = static_cast<int32_t>(word) - 1;
    GameObject* entry = slots_[index];
    if (entry != object) {
        // The line holds 32-bit numbers: addresses are shown by their low 32 bits.
        log_error(
            "Obj_FREE(): Object repository corrupted: deleted object NOT equal to repository record: (%08X!=%08X). Deleted [%s]",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)), object->name().c_str());
        return;
    }
    object->handle_word_ = 0;
    slots_[index] = dead_entry();
    // An index listed twice would give one slot to two objects, and check_free_list would refuse
    // the list when a save of it is loaded.
    if (find_index(free_list_, index) < 0) free_list_.append(index);
}

GameObject* const& ObjectRepository::slot_from_handle(ObjectHandle handle) const {
    // With an empty table every handle gives null without a log line.
    if (slots_.count() == 0) return null_slot_;
    uint32_t index = handle.index_value();
    // Handle 0 also ends here and is logged as an error; object_from_handle filters it out first.
    if (index < 1 || index > static_cast<uint32_t>(slots_.count())) {
        log_error("OUT OF OBJECT ACCESS index [%i]", static_cast<int32_t>(index));
        return null_slot_;
    }
    GameObject* const& slot = slots_[static_cast<int32_t>(index) - 1];
    if (slot == dead_entry()) {
        log_message("Try to access to dead object pointer [%i]. Redirect to null ptr",
                    static_cast<int32_t>(index));
        return null_slot_;
    }
    return slot;
}

// ---------------------------------------------------------------------------

int32_t ObjectRepository::save_object(DataStream& stream, GameObject* object) {
    if (!object) return 0;
    int32_t type = object->get_type();
    // The unsigned comparison also catches negative types: -1 becomes 4294967295, far above the
    // last type allowed.
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(kObjectGrid)) {
        log_system_error("Found broken object reference [%i] (object type is invalid) [%s]",
                         static_cast<int32_t>(object->handle_word_), object->name().c_str());
        return 0;
    }
    // The name the object was made with (a light's or a model's is its
    // resource's): its loading factory finds the resource by it, and the
    // object's own record gives back any name of its own.
    const char* name = object->name().c_str();
    // The cut keeps the length within the single byte it is stored in and within what load_object
    // accepts. The name is written without a terminator.
    uint8_t name_length = static_cast<uint8_t>(strnlen(name, kLongestName));

    int32_t total = 0;
    if (!add_count(total, write_value(stream, type))) return total;
    if (!add_count(total, write_value(stream, object->get_scene_handle().value))) return total;
    if (!add_count(total, write_value(stream, object->handle_word_))) return total;
    if (!add_count(total, write_value(stream, object->get_subtype()))) return total;
    if (!add_count(total, write_value(stream, name_length))) return total;
    if (name_length > 0 && !add_count(total, stream.write(name, name_length))) return total;
    if (!add_count(total, object->save(stream))) return total;
    add_count(total, object->link().save(stream));
    return total;
}

// Walks the slots in index order, so within one type the records come out by rising handle.
int32_t ObjectRepository::save_objects_of_type(DataStream& stream, int32_t type) {
    int32_t total = 0;
    for (int32_t i = 0; i < slots_.count(); ++i) {
        GameObject* entry = slots_[i];
        if (!is_object(entry) || entry->get_type() != type) continue;
        if (!add_count(total, save_object(stream, entry))) return total;
    }
    return total;
}

// Goes over the table once for each entry of kSaveOrder. An object whose type is not in that list
// gets no record.
int32_t ObjectRepository::save(DataStream& stream) {
    int32_t total = 0;
    if (!add_count(total, write_dword_array(stream, free_list_))) return total;
    if (!add_count(total, write_value(stream, static_cast<uint32_t>(slots_.count())))) return total;
    for (int32_t type : kSaveOrder) {
        if (!add_count(total, save_objects_of_type(stream, type))) return total;
    }
    return total;
}

// ---------------------------------------------------------------------------

int32_t ObjectRepository::load_object(DataStream& stream) {
    int32_t total = 0;
    int32_t type = 0;
    if (!add_count(total, read_value(stream, type)) ||
        static_cast<uint32_t>(type) > static_cast<uint32_t>(kObjectGrid)) {
        log_system_error(kBrokenData);
        return -1;
    }
    uint32_t scene = 0;
    uint32_t handle = 0;
    int32_t subtype = 0;
    uint8_t name_length = 0;
    if (!add_count(total, read_value(stream, scene)) || !add_count(total, read_value(stream, handle)) ||
        !add_count(total, read_value(stream, subtype)) ||
        !add_count(total, read_value(stream, name_length))) {
        log_system_error(kBrokenData);
        return -1;
    }
    // The length byte can hold up to 255, more than the name buffer has room for, so it is checked
    // before the characters are read.
    if (name_length > kLongestName) {
        log_system_error("Can't load object: name of %u characters is longer than %i",
                         static_cast<unsigned>(name_length), kLongestName);
        return -1;
    }
    Name128 name;
    if (name_length > 0) {
        int32_t got = stream.read(name.data(), name_length);
        if (got != name_length) {
            log_system_error(kBrokenData);
            return -1;
        }
        total += got;
    }
    // Movies lie within the range of types accepted above but are not among the saved groups, so
    // one found here means the stream is damaged.
    if (type == kObjectMovie) {
        log_system_error(" Invalid game object type. Load stream corrupted");
        return -1;
    }
    if (handle < 1 || handle > static_cast<uint32_t>(slots_.count())) {
        log_system_error("Can't load object [%s]: handle [%u] outside of the %i slots", name.c_str(), handle,
                         slots_.count());
        return -1;
    }
    // Two records with the same handle would otherwise put the second object over the first, which
    // could then no longer be found or released.
    if (is_live(static_cast<int32_t>(handle) - 1)) {
        log_system_error("Can't load object [%s]: handle [%u] already taken by [%s]", name.c_str(), handle,
                         slots_[static_cast<int32_t>(handle) - 1]->name().c_str());
        return -1;
    }

    ObjectLoadFactory factory = object_factory(type);
    // The factory's new object registers itself inside the call below and takes this handle there.
    forced_index_ = static_cast<int32_t>(handle);
    GameObject* object = factory ? factory(name.c_str(), ObjectHandle(scene), subtype) : nullptr;
    // A factory that fails before registering leaves the forced index set, and the next unrelated
    // object would take it.
    forced_index_ = 0;
    if (!object) {
        if (type == kObjectPhysicsScene)
            log_error("Can't create physics scene [%s] for loading", name.c_str());
        else if (!factory)
            log_system_error("Can't load object [%s]: no loading factory for [%s] objects", name.c_str(),
                             game_object_type_name(type));
        return -1;
    }
    // Links and scripts refer to objects by their saved handle, so an object under another one
    // cannot stand in for it. A factory that made some other object first would end here, as that
    // one would have used up the forced index.
    if (object->handle_word_ != handle) {
        log_system_error("Can't load object [%s]: it took handle [%u] in place of its saved [%u]",
                         name.c_str(), object->handle_word_, handle);
        return -1;
    }
    if (!add_count(total, object->load(stream)) || !add_count(total, object->link().load(stream))) {
        log_system_error("Can't load object [%s] [%s]: save file data is broken", game_object_type_name(type),
                         name.c_str());
    }
    return total;
}

// Marks each index as it is met, so one pass finds both strays and repeats: with 4 slots, the list
// 3, 1, 3 is refused at its last entry. read_head bounds slot_count beforehand, which also bounds
// the size of the marks.
bool ObjectRepository::check_free_list(const DynamicArray<int32_t>& free_list, uint32_t slot_count) const {
    std::vector<bool> listed(slot_count, false);
    for (int32_t index : free_list) {
        if (index < 0 || static_cast<uint32_t>(index) >= slot_count)
            return log_system_error("Can't load object repository: free slot [%i] outside of the %u slots",
                                    index, slot_count);
        if (listed[static_cast<size_t>(index)])
            return log_system_error("Can't load object repository: free slot [%i] listed twice", index);
        listed[static_cast<size_t>(index)] = true;
    }
    return true;
}

int32_t ObjectRepository::read_head(DataStream& stream, DynamicArray<int32_t>& free_list,
                                    uint32_t& slot_count) const {
    int32_t total = 0;
    if (!add_count(total, read_dword_array(free_list, stream)) ||
        !add_count(total, read_value(stream, slot_count))) {
        log_system_error("Can't load object repository: save file data is broken");
        return -1;
    }
    // Every slot is either free or has a record, so the count is bounded by
    // the free list and the smallest records that remain.
    int64_t most_slots = static_cast<int64_t>(free_list.count()) + stream.remaining() / kSmallestRecord;
    // A smallest record is 71 bytes, so 3 free slots and 710 bytes left allow at most 3 + 10 = 13
    // slots. This stops a damaged count from asking for a huge table.
    if (static_cast<int64_t>(slot_count) > most_slots) {
        log_system_error("Can't load object repository: %u slots do not fit in the %i bytes left", slot_count,
                         stream.remaining());
        return -1;
    }
    if (!check_free_list(free_list, slot_count)) return -1;
    return total;
}

// Both results are filled in even when the check fails, so they mean something only if the return
// value is not negative. The stream is left after the part that was read.
int32_t ObjectRepository::check_head(DataStream& stream, uint32_t* slot_count,
                                     DynamicArray<int32_t>* free_list) const {
    DynamicArray<int32_t> free_slots;
    uint32_t slots = 0;
    const int32_t total = read_head(stream, free_slots, slots);
    if (slot_count) *slot_count = slots;
    if (free_list) *free_list = std::move(free_slots);
    return total;
}

// Replacing the table would lose the objects still in it, so they must be released first. The new
// free list and slots are built in locals and moved in only once both are complete. If a record
// fails after that, the objects loaded before it stay in the table.
int32_t ObjectRepository::load(DataStream& stream) {
    if (int32_t live = live_count()) {
        log_system_error("Can't load object repository: %i objects are still in it", live);
        return -1;
    }
    DynamicArray<int32_t> free_list;
    uint32_t slot_count = 0;
    int32_t total = read_head(stream, free_list, slot_count);
    if (total < 0) return total;

    DynamicArray<GameObject*> slots;
    if (!slots.resize_exact(static_cast<int32_t>(slot_count))) {
        log_system_error("Can't load object repository: no room for %u slots", slot_count);
        return -1;
    }
    // Starting every slot as dead lets load_object tell an untouched slot from one an earlier
    // record has filled. Slots without a record simply stay dead.
    for (GameObject*& entry : slots) entry = dead_entry();
    slots_ = std::move(slots);
    free_list_ = std::move(free_list);
    // Drops an index left over from set_next_handle, which referred to the table just replaced.
    forced_index_ = 0;

    // The stream ends after the last record, which may come before the slot count.
    for (uint32_t record = 0; record < slot_count && stream.tell() < stream.size(); ++record) {
        // Reported before each record, so that progress calls keep coming however many objects
        // there are.
        report_loading_progress(LoadingProgress::kKeepAliveStage, 0.0f);
        if (!add_count(total, load_object(stream))) return total;
    }
    return total;
}

// ---------------------------------------------------------------------------

void ObjectRepository::release_all() {
    SoundLockGuard lock;
    for (int32_t i = 0; i < slots_.count(); ++i) {
        // Read afresh on each pass: if deleting one object also unregisters others, their slots
        // are dead by now and are skipped.
        GameObject* entry = slots_[i];
        if (!is_object(entry)) continue;
        log_message("Object repository release unreferenced game object [%i] [%s] [%s]", i,
                    game_object_type_name(entry->get_type()), text_or_empty(entry->get_name()));
        // Unregistering first sets the handle word to 0, so the Obj_FREE call made by the
        // destructor returns at once. It also keeps lookups from reaching an object that is half
        // destroyed.
        unregister_object(entry);
        delete entry;
    }
    slots_.free();
    free_list_.free();
}

// ---------------------------------------------------------------------------

void Obj_FREE(GameObject* object) {
    // Without a repository there is no slot to free, so an object destroyed then needs nothing
    // more; a null is logged in either case.
    if (ObjectRepository* repository = ObjectRepository::instance()) {
        repository->unregister_object(object);
    } else if (!object) {
        log_error("%s", kNullRelease);
    }
}

GameObject* const& object_slot_from_handle(ObjectHandle handle) {
    ObjectRepository* repository = ObjectRepository::instance();
    if (!repository) return g_null_slot;
    return repository->slot_from_handle(handle);
}

GameObject* object_from_handle(ObjectHandle handle) {
    // Handle 0 is the ordinary value for no object, so it is answered here before the lookup could
    // log it as out of range.
    if (handle.value == 0) return nullptr;
    return object_slot_from_handle(handle);
}
