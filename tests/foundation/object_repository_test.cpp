/*
 * Tests the table that gives game objects their handles, finds them again, deletes them and saves
 * and loads them as a byte stream. A TestObject enters the installed repository when it is
 * constructed and leaves it when deleted; its handle is its slot index plus one, and freed slots
 * are handed out again. For the stream, decode() reads saved bytes without the repository's help,
 * while record_bytes() and repository_bytes() build sound or damaged streams that load_bytes()
 * feeds to load(). Much of the checking goes through captured log lines, whose exact text and
 * severity are part of what is expected.
 */
#include "core/foundation/object_repository.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/loading_progress.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/sound_lock.h"
#include "platform/system/recursive_lock.h"
#include "support/byte_writer.h"
#include "support/stream_bytes.h"
#include "support/test_objects.h"

namespace {

// What the format says a saved repository holds, decoded independently of
// the repository (the test kind's data is its 32-bit payload).
struct SavedRecord {
    int32_t type = 0;
    uint32_t scene = 0;
    uint32_t handle = 0;
    int32_t subtype = 0;
    std::string name;
    uint32_t payload = 0;
    uint32_t link_target = 0;
    std::string bone;
};

struct SavedRepository {
    std::vector<int32_t> free_list;
    uint32_t slot_count = 0;
    std::vector<SavedRecord> records;
};

std::string read_bytes(MemoryStream& stream, size_t n) {
    std::string text(n, '\0');
    // A length of 0 is not read at all: at the stream's end read() can answer -1, which would pass
    // for a cut stream. The last record of an unlinked object ends in just such an empty bone
    // name.
    if (n > 0 && stream.read(&text[0], static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
        ADD_FAILURE() << "saved stream cut short";
    }
    return text;
}

SavedRepository decode(const std::string& bytes) {
    MemoryStream stream;
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    SavedRepository saved;
    uint32_t free_count = 0;
    read_value(stream, free_count);
    saved.free_list.resize(free_count);
    for (int32_t& index : saved.free_list) read_value(stream, index);
    read_value(stream, saved.slot_count);
    // The format holds no record count, so records follow one another until the bytes run out.
    while (stream.remaining() > 0) {
        SavedRecord record;
        uint8_t name_length = 0;
        uint16_t bone_length = 0;
        read_value(stream, record.type);
        read_value(stream, record.scene);
        read_value(stream, record.handle);
        read_value(stream, record.subtype);
        // The name's length takes one byte and the bone's two; reading either in the wrong size
        // would shift all that follows.
        read_value(stream, name_length);
        record.name = read_bytes(stream, name_length);
        read_value(stream, record.payload);
        read_value(stream, record.link_target);
        // Stepped over, not checked here; the round trip test compares the link's offset after a
        // load.
        read_bytes(stream, 48);
        read_value(stream, bone_length);
        record.bone = read_bytes(stream, bone_length);
        saved.records.push_back(record);
    }
    return saved;
}

// One object record of the test kind, unlinked, with any value in any field.
std::string record_bytes(int32_t type, uint32_t handle, const std::string& name, uint8_t name_length,
                         uint32_t payload = 0) {
    // The name's length is passed apart from the name, so the two may disagree. A record built
    // here takes 75 bytes plus the name: 80 for "first".
    return ByteWriter()
        .u32(static_cast<uint32_t>(type))
        .u32(0)
        .u32(handle)
        .u32(0)
        .u8(name_length)
        .bytes(name)
        .u32(payload)
        .u32(0)
        .bytes(std::string(48, '\0'))
        .u16(0)
        .str();
}

std::string record_bytes(int32_t type, uint32_t handle, const std::string& name) {
    // The size is narrowed to one byte, so the two agree for names of up to 255 characters.
    return record_bytes(type, handle, name, static_cast<uint8_t>(name.size()));
}

std::string repository_bytes(const std::vector<int32_t>& free_list, uint32_t slot_count,
                             const std::string& records) {
    ByteWriter writer;
    writer.u32(static_cast<uint32_t>(free_list.size()));
    for (int32_t index : free_list) writer.u32(static_cast<uint32_t>(index));
    return writer.u32(slot_count).bytes(records).str();
}

int32_t load_bytes(ObjectRepository& repository, const std::string& bytes) {
    MemoryStream stream;
    // The stream does not own these bytes, so the string must outlive the load; it does, as load()
    // is finished before this returns.
    stream.wrap(bytes.data(), static_cast<int32_t>(bytes.size()));
    return repository.load(stream);
}

std::string save_bytes(ObjectRepository& repository) {
    MemoryStream stream;
    // A negative result means failure. The bytes are returned all the same, and the test goes on.
    EXPECT_GE(repository.save(stream), 0);
    return bytes_of(stream);
}

TestObject* as_test_object(ObjectHandle handle) {
    // Null for an empty handle as well as for an object of another class, so callers check it
    // before use.
    return dynamic_cast<TestObject*>(object_from_handle(handle));
}

// Notes the progress calls in the order they come, to be compared after the load.
class RecordingProgress : public LoadingProgress {
public:
    void set_progress(int32_t stage, float fraction) override { reports.emplace_back(stage, fraction); }
    platform::RecursiveLock& lock() override { return lock_; }

    std::vector<std::pair<int32_t, float>> reports;

private:
    platform::RecursiveLock lock_;
};

}  // namespace

class ObjectRepositoryTest : public ObjectRepositoryFixture {};

TEST_F(ObjectRepositoryTest, ReusesFreedIndicesLastFreedFirst) {
    TestObject* a = new TestObject("a");
    TestObject* b = new TestObject("b");
    TestObject* c = new TestObject("c");
    // Handles start at 1, so that 0 can mean no object; the third object has index 2 and handle 3.
    EXPECT_EQ(GameObject::get_handle_word(c), 3u);

    delete b;
    TestObject* d = new TestObject("d");
    EXPECT_EQ(GameObject::get_handle_word(d), 2u);
    EXPECT_EQ(object_slot_from_handle(2), d);

    delete a;
    delete c;
    // Freed were handle 1 and then handle 3, so e takes 3 and f takes 1. The table itself stays at
    // three slots.
    TestObject* e = new TestObject("e");
    TestObject* f = new TestObject("f");
    EXPECT_EQ(GameObject::get_handle_word(e), 3u);
    EXPECT_EQ(GameObject::get_handle_word(f), 1u);
    EXPECT_EQ(repository.slot_count(), 3);
    EXPECT_TRUE(repository.free_list().empty());
}

TEST_F(ObjectRepositoryTest, LookupIgnoresTheUpperEightBits) {
    new TestObject("a");
    TestObject* b = new TestObject("b");
    // The index sits in the lower 24 bits: 0xAB000002 and 0x7F000002 both lead to handle 2.
    EXPECT_EQ(object_from_handle(0xAB000002u), b);
    EXPECT_EQ(object_slot_from_handle(0xFF000002u), b);
    EXPECT_EQ(repository.resolve(0x7F000002u), b);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ObjectRepositoryTest, BadHandlesResolveToNoneWithTheirLine) {
    new TestObject("a");
    TestObject* b = new TestObject("b");
    new TestObject("c");
    // Leaves slot 2 dead inside the table, which is reported more mildly than a handle outside it.
    delete b;

    struct Case {
        uint32_t handle;
        LogSeverity severity;
        const char* line;
    };
    // The lines show the handle after the upper bits are dropped: 0x12000000 counts as 0 and
    // 0x00FFFFFF as 16777215. With three slots, 4 is the first handle too high.
    const Case cases[] = {
        {0, kSeverityError, "OUT OF OBJECT ACCESS index [0]"},
        {4, kSeverityError, "OUT OF OBJECT ACCESS index [4]"},
        {0x12000000u, kSeverityError, "OUT OF OBJECT ACCESS index [0]"},
        {0x00FFFFFFu, kSeverityError, "OUT OF OBJECT ACCESS index [16777215]"},
        {2, kSeverityInformation, "Try to access to dead object pointer [2]. Redirect to null ptr"},
        {0x55000002u, kSeverityInformation, "Try to access to dead object pointer [2]. Redirect to null ptr"},
    };
    for (const Case& c : cases) {
        {
            // A capture of its own for each lookup, so that the count of one line can't be met by
            // the other lookup's report.
            LogCapture lines;
            EXPECT_EQ(object_slot_from_handle(c.handle), nullptr) << c.handle;
            EXPECT_EQ(lines.texts_with(c.severity), std::vector<std::string>{c.line}) << c.handle;
            EXPECT_EQ(lines.texts().size(), 1u);
        }
        // The walks' lookup answers and reports the same.
        LogCapture lines;
        EXPECT_EQ(repository.resolve(c.handle), nullptr) << c.handle;
        EXPECT_EQ(lines.texts_with(c.severity), std::vector<std::string>{c.line}) << c.handle;
        EXPECT_EQ(lines.texts().size(), 1u);
    }
}

TEST_F(ObjectRepositoryTest, NoHandleAndEmptyTableResolveSilently) {
    // Handle 5 would be out of range in a filled table and be logged; with no slots at all it is
    // not.
    EXPECT_EQ(object_slot_from_handle(5), nullptr);  // empty table
    new TestObject("a");
    // object_from_handle takes 0 as a plain "no object", while object_slot_from_handle logs an
    // error for it.
    EXPECT_EQ(object_from_handle(0), nullptr);
    EXPECT_TRUE(log.texts().empty());
}

TEST(ObjectRepositoryFree, BrokenRecordsAreReportedAndLeftAlone) {
    LogCapture log;
    ObjectRepository first;
    ObjectRepository second;

    ScopedInstance<ObjectRepository> installed_first(&first);
    // Takes handle 1 in the first table, the same number that "resident" gets in the second.
    // Handles alone can't tell the two apart, so the pointer in the slot has to be compared.
    TestObject* in_first = new TestObject("wanderer");
    new TestObject("b");
    TestObject* third_of_first = new TestObject("far");
    {
        ScopedInstance<ObjectRepository> installed_second(&second);
        TestObject* in_second = new TestObject("resident");

        // Obj_FREE works on the installed table, here the second, whichever table the object came
        // from.
        Obj_FREE(nullptr);
        Obj_FREE(in_first);        // slot 1 of the second table holds another object
        Obj_FREE(third_of_first);  // handle 3 lies beyond the second table
        // A refused object keeps its handle, so it can still be released from its own table later.
        EXPECT_EQ(GameObject::get_handle_word(in_first), 1u);
        EXPECT_EQ(GameObject::get_handle_word(third_of_first), 3u);
        EXPECT_EQ(object_from_handle(1), in_second);
        EXPECT_TRUE(second.free_list().empty());

        // The record in the slot comes first and the object passed in second. Both are printed as
        // the lower 32 bits of their addresses, hence the casts.
        char corrupted[256];
        std::snprintf(
            corrupted, sizeof(corrupted),
            "Obj_FREE(): Object repository corrupted: deleted object NOT equal to repository record: (%08X!=%08X). Deleted [wanderer]",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(in_second)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(in_first)));
        std::vector<std::string> expected = {"Obj_FREE(): Try release NULL object", corrupted,
                                             "Obj_FREE(): Invalid object index: out of repository"};
        EXPECT_EQ(log.texts_with(kSeverityError), expected);

        // Each table is emptied while it is the installed one, because a dying object unregisters
        // from the installed table. The first is back in place once this block ends.
        second.release_all();
    }
    first.release_all();
}

TEST(ObjectRepositoryExit, ObjectsLeftAreReportedNotDeleted) {
    LogCapture log;
    auto repository = std::make_unique<ObjectRepository>();
    TestObject* survivor = nullptr;
    {
        ScopedInstance<ObjectRepository> installed(repository.get());
        survivor = new TestObject("survivor");
    }
    // Destroying the table leaves its objects alone, so the pointer to the survivor stays good and
    // the test has to delete it.
    repository.reset();

    EXPECT_EQ(log.texts_with(kSeveritySystemError),
              std::vector<std::string>{" Not all repository object released before exit. Call developers."});
    EXPECT_EQ(TestObject::instances, 1);
    delete survivor;  // no repository installed: nothing to unregister from
    EXPECT_EQ(TestObject::instances, 0);
}

TEST_F(ObjectRepositoryTest, ReleaseAllDeletesEveryObjectUnderTheSoundLock) {
    new TestObject("castle", kObjectScene);
    TestObject* gone = new TestObject("gone");
    new TestObject("bell", kObjectSound);
    // Leaves a hole at index 1 that release_all() must pass over without a line or a deletion.
    delete gone;

    SoundLock sound;
    ScopedInstance<SoundLock> installed_sound(&sound);
    std::vector<std::string> deleted;
    bool lock_free_for_others = false;
    // Runs inside each deletion. Another thread tries the sound lock there; a single success sets
    // the flag, and nothing clears it again, so one check at the end covers both deletions.
    TestObject::on_destroy = [&](const TestObject& object) {
        deleted.push_back(object.name().str());
        std::thread([&] {
            if (sound.lock().try_enter()) {
                lock_free_for_others = true;
                sound.lock().leave();
            }
        }).join();
    };
    repository.release_all();
    // The hook refers to local variables of this test, so it must be gone before they are.
    TestObject::on_destroy = nullptr;

    EXPECT_EQ(deleted, (std::vector<std::string>{"castle", "bell"}));
    EXPECT_FALSE(lock_free_for_others);
    EXPECT_EQ(TestObject::instances, 0);
    EXPECT_EQ(repository.slot_count(), 0);
    EXPECT_TRUE(repository.free_list().empty());
    // The number in the line is the slot index, one less than the handle: 0 and 2 for handles 1
    // and 3.
    std::vector<std::string> expected = {
        "Object repository release unreferenced game object [0] [scene] [castle]",
        "Object repository release unreferenced game object [2] [sound] [bell]",
    };
    EXPECT_EQ(log.texts_with(kSeverityInformation), expected);

    // A released table starts again from index 0.
    EXPECT_EQ(GameObject::get_handle_word(new TestObject("next")), 1u);
}

// ---------------------------------------------------------------------------

TEST_F(ObjectRepositoryTest, SaveWritesTheGroupsInTheirOrder) {
    // Thirteen objects in mixed order with two models among them, in slots 4 and 10, so that
    // neither slot order nor type order gives the expected result by chance.
    const GameObjectType slot_order[] = {
        kObjectDialog,   kObjectSound,        kObjectPhysicsTrigger, kObjectModel, kObjectPhysicsModel,
        kObjectTrigger,  kObjectGrid,         kObjectSprite,         kObjectLight, kObjectModel,
        kObjectParticle, kObjectPhysicsScene, kObjectScene};
    for (GameObjectType type : slot_order) new TestObject(game_object_type_name(type), type);

    SavedRepository saved = decode(save_bytes(repository));

    EXPECT_EQ(saved.slot_count, 13u);
    std::vector<int32_t> types;
    std::vector<uint32_t> handles;
    for (const SavedRecord& record : saved.records) {
        types.push_back(record.type);
        handles.push_back(record.handle);
    }
    // The order of the groups is fixed but not numeric. It is part of the format, so a change here
    // changes what a saved stream looks like.
    EXPECT_EQ(types, (std::vector<int32_t>{3, 4, 0, 1, 1, 9, 11, 12, 5, 2, 6, 7, 10}));
    // The two models in slot order.
    EXPECT_EQ(handles[3], 4u);
    EXPECT_EQ(handles[4], 10u);
}

TEST_F(ObjectRepositoryTest, SaveAndLoadRoundTripIsByteIdentical) {
    // The handles follow the order of creation: bell 1, castle 2, gone 3, knight 4, gate 5, world
    // 6. The numbers checked after the load rest on this.
    TestObject* sound = new TestObject("bell", kObjectSound, ObjectHandle(), 2);
    TestObject* scene = new TestObject("castle", kObjectScene);
    TestObject* gone = new TestObject("gone", kObjectModel);
    TestObject* model = new TestObject("knight", kObjectModel, ObjectHandle(scene));
    TestObject* trigger = new TestObject("gate", kObjectTrigger, ObjectHandle(scene));
    new TestObject("world", kObjectPhysicsScene);
    sound->payload = 11;
    model->payload = 0xC0FFEE;
    Matrix4x3 offset;
    matrix4x3_init_diagonal(offset, 2);
    offset.position = Vector3{1.5f, -2, 3};
    // The bone is added before the link that names it is set.
    trigger->bones.push_back({"hinge", Matrix4x3()});
    ASSERT_TRUE(model->link().set(trigger, offset, "hinge"));
    delete gone;

    std::string first = save_bytes(repository);
    // A load is refused while objects live, so the table is emptied first; the objects found
    // afterwards can then only come from the stream.
    repository.release_all();
    ASSERT_EQ(TestObject::instances, 0);

    ASSERT_EQ(load_bytes(repository, first), static_cast<int32_t>(first.size()));
    // Saving what was loaded must give the same bytes, which also covers the fields that are not
    // compared one by one below.
    EXPECT_EQ(save_bytes(repository), first);

    EXPECT_EQ(repository.slot_count(), 6);
    // is_live() takes the slot index, so 2 is the slot of handle 3, freed before the save. It
    // comes back as a hole and the later objects keep their handles.
    EXPECT_FALSE(repository.is_live(2));
    TestObject* knight = as_test_object(4);
    ASSERT_NE(knight, nullptr);
    EXPECT_EQ(knight->name(), "knight");
    EXPECT_EQ(knight->get_scene_handle(), ObjectHandle(2));
    EXPECT_EQ(knight->payload, 0xC0FFEEu);
    EXPECT_EQ(knight->link().target(), ObjectHandle(5));
    EXPECT_EQ(knight->link().bone(), "hinge");
    // Compared byte by byte, so the floats must come back exactly and not just nearly.
    EXPECT_EQ(std::memcmp(&knight->link().offset(), &offset, sizeof(offset)), 0);
    TestObject* bell = as_test_object(1);
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->get_type(), kObjectSound);
    EXPECT_EQ(bell->get_subtype(), 2);
    EXPECT_EQ(bell->payload, 11u);

    // The saved free list is in force again.
    EXPECT_EQ(GameObject::get_handle_word(new TestObject("newcomer")), 3u);
}

TEST_F(ObjectRepositoryTest, LoadReportsKeepAliveBeforeEachRecord) {
    new TestObject("castle", kObjectScene);
    TestObject* gone = new TestObject("gone");
    new TestObject("knight");
    delete gone;
    std::string bytes = save_bytes(repository);
    repository.release_all();

    RecordingProgress progress;
    int32_t result = 0;
    {
        ScopedInstance<LoadingProgress> installed_progress(&progress);
        result = load_bytes(repository, bytes);
    }

    EXPECT_EQ(result, static_cast<int32_t>(bytes.size()));
    // One report for each of the two records; the freed slot has no record and brings none.
    std::vector<std::pair<int32_t, float>> expected(2, {LoadingProgress::kKeepAliveStage, 0.0f});
    EXPECT_EQ(progress.reports, expected);
}

TEST_F(ObjectRepositoryTest, LoadOfOnlyFreeSlotsEndsWithTheStream) {
    // Both slots are on the free list, so no record is due and the stream may end after the slot
    // count. The list is used from its end: index 0 goes first, giving handle 1, then index 1,
    // giving handle 2.
    std::string bytes = repository_bytes({1, 0}, 2, "");
    EXPECT_EQ(load_bytes(repository, bytes), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(repository.slot_count(), 2);
    EXPECT_EQ(GameObject::get_handle_word(new TestObject("a")), 1u);
    EXPECT_EQ(GameObject::get_handle_word(new TestObject("b")), 2u);
}

TEST_F(ObjectRepositoryTest, SaveObjectSkipsAnInvalidType) {
    // 13 is the first number past the valid types. The object still gets a slot, so the fault
    // shows up when it is saved.
    TestObject* bad = new TestObject("bad", static_cast<GameObjectType>(13));
    MemoryStream stream;
    // Nothing may reach the stream, not even the type, or a later load would read the rest out of
    // step. A null object is skipped too, without a line.
    EXPECT_EQ(repository.save_object(stream, bad), 0);
    EXPECT_EQ(repository.save_object(stream, nullptr), 0);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(log.texts_with(kSeveritySystemError),
              std::vector<std::string>{"Found broken object reference [1] (object type is invalid) [bad]"});
}

TEST_F(ObjectRepositoryTest, LoadIsRefusedWhileObjectsLive) {
    new TestObject("resident");
    std::string bytes = repository_bytes({}, 1, record_bytes(kObjectModel, 1, "intruder"));
    EXPECT_LT(load_bytes(repository, bytes), 0);
    EXPECT_EQ(TestObject::instances, 1);
    // The stream holds a record for the same handle, so this shows that the resident was not
    // replaced.
    EXPECT_EQ(as_test_object(1)->name(), "resident");
    EXPECT_EQ(log.texts_with(kSeveritySystemError).size(), 1u);
}

TEST_F(ObjectRepositoryTest, PhysicsSceneWithoutFactoryFailsTheLoad) {
    // Takes the factory for this type away, so the record is read but no object can be made from
    // it.
    register_object_factory(kObjectPhysicsScene, nullptr);
    std::string bytes = repository_bytes({}, 1, record_bytes(kObjectPhysicsScene, 1, "world"));
    EXPECT_EQ(load_bytes(repository, bytes), -1);
    EXPECT_EQ(log.texts_with(kSeverityError),
              std::vector<std::string>{"Can't create physics scene [world] for loading"});
}

TEST_F(ObjectRepositoryTest, DamagedStreamsAreRefused) {
    // A whole record of 80 bytes, used where the fault lies around it or in a piece cut from it.
    const std::string good = record_bytes(kObjectModel, 1, "first", 5, 7);
    struct Case {
        const char* what;
        std::string bytes;
        bool table_kept;   // refused before the table is rebuilt
        int objects;       // test objects alive afterwards
        const char* line;  // the exact system error, or null for a line of our own
    };
    // table_kept holds where the free list or slot count is at fault, as both come before the
    // first record. One object is left where it was made before the fault showed: by the first of
    // two records with handle 1, and by the record cut at 24 bytes, two into its payload. Slots
    // outside the free list need a record each, so 100000 slots against one record are refused
    // early.
    const Case cases[] = {
        {"free slot beyond the slots", repository_bytes({5, 0}, 2, ""), true, 0, nullptr},
        {"negative free slot", repository_bytes({0, -1}, 2, ""), true, 0, nullptr},
        {"free slot listed twice", repository_bytes({1, 1}, 2, ""), true, 0, nullptr},
        {"more slots than the stream can hold", repository_bytes({}, 100000, good), true, 0, nullptr},
        {"free list cut short", ByteWriter().u32(3).u32(0).str(), true, 0, nullptr},
        {"handle beyond the slots", repository_bytes({}, 1, record_bytes(kObjectModel, 2, "far")), false, 0,
         nullptr},
        {"handle with upper bits", repository_bytes({}, 1, record_bytes(kObjectModel, 0x01000001u, "odd")),
         false, 0, nullptr},
        {"handle zero", repository_bytes({}, 1, record_bytes(kObjectModel, 0, "none")), false, 0, nullptr},
        {"handle taken twice", repository_bytes({}, 2, good + record_bytes(kObjectModel, 1, "again")), false,
         1, nullptr},
        {"name over 127", repository_bytes({}, 1, record_bytes(kObjectModel, 1, std::string(200, 'n'))),
         false, 0, nullptr},
        // The free list covers the slot of a cut record, so that the slot count passes and the record is
        // read.
        {"name cut short",
         repository_bytes({0}, 1, ByteWriter().u32(1).u32(0).u32(1).u32(0).u8(20).bytes("short").str()),
         false, 0, "Can't load object: save file data is broken"},
        {"data cut short", repository_bytes({0}, 1, good.substr(0, 24)), false, 1, nullptr},
        {"movie", repository_bytes({}, 1, record_bytes(kObjectMovie, 1, "film")), false, 0,
         " Invalid game object type. Load stream corrupted"},
        {"type 13", repository_bytes({}, 1, record_bytes(13, 1, "x")), false, 0,
         "Can't load object: save file data is broken"},
        {"type -1", repository_bytes({}, 1, record_bytes(-1, 1, "x")), false, 0,
         "Can't load object: save file data is broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A table with a dead slot and a free index, which a refused stream must leave as it is.
        delete new TestObject("old");
        LogCapture lines;

        EXPECT_LT(load_bytes(repository, c.bytes), 0);

        EXPECT_EQ(TestObject::instances, c.objects);
        std::vector<std::string> errors = lines.texts_with(kSeveritySystemError);
        // A refused stream is reported once; a second line would mean that the fault was met again
        // on the way out.
        EXPECT_EQ(errors.size(), 1u);
        // A null line leaves the wording open, and the check for an empty list keeps errors[0]
        // from being read when the count above has already failed.
        if (c.line && !errors.empty()) {
            EXPECT_EQ(errors[0], c.line);
        }
        if (c.table_kept) {
            EXPECT_EQ(repository.slot_count(), 1);
            EXPECT_EQ(std::vector<int32_t>(repository.free_list().begin(), repository.free_list().end()),
                      std::vector<int32_t>{0});
        }
        // Clears objects and slots for the next case. An object left over would have the next load
        // refused for the wrong reason, and "old" would not get index 0.
        repository.release_all();
    }
}
