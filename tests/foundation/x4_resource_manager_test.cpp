/*
 * Follows resource records from their files through header, data and allocation to release, using
 * a small made-up resource family. The family's data objects write their calls into a shared list,
 * and the tests compare that list, the log lines, the progress reports and the record flags. A
 * record is loaded header first, then data, then allocated, and instances are pushed onto it to
 * count as its users. The repository allocates the referenced records and can drop the
 * unreferenced ones. Most tests therefore pop their instances and release their records before the
 * end, since anything still held is reported when it is destroyed.
 */
#include "core/foundation/x4_resource_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/memory_stream.h"
#include "core/foundation/random.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "support/log_capture.h"
#include "support/recording_loading_progress.h"
#include "support/resource_content.h"

namespace x4_resource_manager_test {

namespace {

using Texts = std::vector<std::string>;

// The first two texts name the resource and its users in log lines. The record name followed by
// ".th" gives the header file, and followed by ".td" the data file.
const X4ResourceDescriptor kTestFamily{"test data", "tester", ".th", "", ".td", "", ""};

// What the test family's data objects did, in order.
Texts g_calls;
// Lets TestData::allocate see whether the loading lock is held. The fixture sets it for the length
// of one test; while it is null, calls are recorded as unlocked.
RecordingLoadingProgress* g_progress = nullptr;

class TestData : public X4ResourceData {
public:
    explicit TestData(std::string record, std::string header_text)
        : record_(std::move(record)), header(std::move(header_text)) {}
    // Recording the destructor lets tests see when the data object itself goes, as opposed to the
    // release calls made on it before.
    ~TestData() override { g_calls.push_back("delete " + record_); }

    // The header text decides the outcome: "refuse" returns false, "throw on allocate" throws, and
    // anything else succeeds. The call is recorded before that, so a failed attempt shows up in
    // g_calls too.
    bool allocate(const char* name) override {
        const bool locked = g_progress && g_progress->is_held();
        g_calls.push_back(std::string("allocate ") + name + (locked ? " locked" : " unlocked"));
        if (header == "throw on allocate") throw std::runtime_error("device lost");
        return header != "refuse";
    }
    void deallocate() override { g_calls.push_back("deallocate " + record_); }
    void deallocate_debug() override { g_calls.push_back("deallocate debug " + record_); }
    void release_data() override {
        g_calls.push_back("release data " + record_);
        data.clear();
    }
    void release_header() override { g_calls.push_back("release header " + record_); }

    std::string record_;
    std::string header;
    std::string data;
};

// Header files: "throw", "negative" and "empty" make the reader fail in
// those ways; any other text becomes the header. Data files: "throw",
// "false" and "drop" (the data object deleted) fail; any other text is the data.
class TestItem : public X4ResourceItem {
public:
    explicit TestItem(const char* name, MissingFile missing = MissingFile::kWarn)
        : X4ResourceItem(kTestFamily, name, missing) {}

    // The cast holds because read_header stores nothing but TestData in the entry. The result is
    // null before the header is read and after the data object is gone.
    TestData* test_data() const { return static_cast<TestData*>(entry.data.get()); }

protected:
    // A positive result is the success case; 0 and a negative number are two different failures.
    // For "negative" the data object is already in the entry when the reader fails, so the caller
    // has to discard it. "throw" and "empty" leave before anything is built.
    int32_t read_header(MemoryStream& stream) override {
        const std::string text = stream_text(stream);
        if (text == "throw") throw std::runtime_error("damaged header");
        if (text == "empty") return 0;
        entry.data = std::make_unique<TestData>(name(), text);
        return text == "negative" ? -1 : stream.size();
    }
    bool read_data(MemoryStream& stream) override {
        const std::string text = stream_text(stream);
        if (text == "throw") throw std::runtime_error("damaged data");
        if (text == "false") return false;
        // Reports success although the data object is gone, so the caller cannot rely on the
        // return value alone and must look at the entry again.
        if (text == "drop") {
            entry.data.reset();
            return true;
        }
        test_data()->data = text;
        return true;
    }
};

// The pushed flag lives in the instance, while the list of references lives in the record. Tests
// can set the flag by hand to make the two disagree.
class TestInstance : public X4ResourceInstance {
public:
    explicit TestInstance(std::string name) : name_(std::move(name)) {}
    const char* instance_name() const override { return name_.c_str(); }
    bool pushed() const override { return pushed_; }
    void set_pushed(bool pushed) override { pushed_ = pushed; }

private:
    std::string name_;
    bool pushed_ = false;
};

// A link the test can block, as the render registry does while it is locked.
class TestRenderLink : public X4RenderLinkHook {
public:
    bool release() override {
        // Blocked attempts count as well, so a test can tell how often the repository tried.
        ++attempts;
        return !blocked;
    }
    bool blocked = false;
    int attempts = 0;
};

// The model family's stages: released at 2, allocated at 8.
using StagedRepository = X4ResourceManager<TestItem, 2, 8>;
using PlainRepository = X4ResourceManager<TestItem, 17, 17>;

// Counts the repository's two hooks and lets a test refuse readiness through allocated_answer. Its
// base uses 17 for both stages, which stands for no stage of its own: progress then arrives as
// "16:0.0000" for the records visited and not as rising fractions.
class CountingRepository : public PlainRepository {
public:
    bool on_all_allocated() override {
        ++allocated_calls;
        return allocated_answer;
    }
    void on_all_deallocated() override { ++deallocated_calls; }

    bool allocated_answer = true;
    int allocated_calls = 0;
    int deallocated_calls = 0;
};

class X4ResourceManagerTest : public ResourceContentTest {
protected:
    void SetUp() override {
        ResourceContentTest::SetUp();
        // The list is global, and objects destroyed at the end of an earlier test may have added
        // to it after that test's last check.
        g_calls.clear();
        g_progress = &progress;
    }
    void TearDown() override {
        // The progress object belongs to the fixture and is about to be destroyed, so the global
        // pointer must not outlive it.
        g_progress = nullptr;
        ResourceContentTest::TearDown();
    }

    // A record with a header and a data file.
    void add_record(const std::string& name, const std::string& header = "header",
                    const std::string& data = "data") {
        // Files have to be added before build(), and items constructed after it, because the item
        // constructor already looks for the header file.
        add(".th", name, header);
        add(".td", name, data);
    }

    // The progress reports so far, as "stage:fraction" texts.
    Texts reports() const {
        Texts texts;
        for (const RecordingLoadingProgress::Report& report : progress.reports) {
            char text[64];
            // Four decimals make thirds comparable as text: 1/3 becomes "0.3333".
            std::snprintf(text, sizeof(text), "%d:%.4f", report.stage, report.fraction);
            texts.push_back(text);
        }
        return texts;
    }

    LogCapture log;
    RecordingLoadingProgress progress;
    TimeSystem time;

private:
    // Declared after time so that it is destroyed first; the installed pointer never refers to a
    // destroyed TimeSystem.
    ScopedInstance<TimeSystem> installed_time_{&time};
};

}  // namespace

TEST_F(X4ResourceManagerTest, MissingHeaderFileWarnsOnceAndMakesTheRecordUnusable) {
    ASSERT_TRUE(build());
    // The constructor alone finds out that the header file does not exist, warns and sets the
    // unavailable flag. No load has been asked for yet.
    TestItem item("ghost");
    EXPECT_EQ(log.texts_with(kSeverityWarning),
              Texts{"Fail while create test data [ghost]: Resource file [ghost.th] not found"});
    EXPECT_TRUE(item.entry.has(kResourceUnavailable));

    log.logger().clear();
    // Later steps fail because of the flag and log nothing, so one absent file does not fill the
    // log.
    EXPECT_FALSE(item.load_header());
    EXPECT_FALSE(item.allocate());
    EXPECT_TRUE(log.texts().empty());

    TestInstance user("user");
    // A refused push must leave no trace: the instance stays unpushed and the reference list
    // empty.
    EXPECT_FALSE(item.push(user));
    EXPECT_FALSE(user.pushed());
    EXPECT_EQ(item.references.count(), 0);
    EXPECT_EQ(log.texts(), (Texts{"Can't push test data: resourse [ghost] is invalid",
                                  "Can't push test data instance to tester resource repository"}));
}

TEST_F(X4ResourceManagerTest, MissingHeaderFileCanBeSilent) {
    ASSERT_TRUE(build());
    TestItem item("ghost", X4ResourceItem::MissingFile::kSilent);
    EXPECT_TRUE(item.entry.has(kResourceUnavailable));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(X4ResourceManagerTest, SubstituteRecordIsPushedAlthoughItsFilesAreMissing) {
    ASSERT_TRUE(build());
    TestItem item("ghost", X4ResourceItem::MissingFile::kSilent);
    // This flag outweighs kResourceUnavailable when an instance is pushed. Without it the push
    // would be refused as in the first test.
    item.entry.flags |= kResourceUsableWithoutFiles;
    TestInstance user("user");
    EXPECT_TRUE(item.push(user));
    EXPECT_TRUE(item.pop(user));
}

TEST_F(X4ResourceManagerTest, HeaderThenDataLoadFromTheirFilesAndResetTheWorldClock) {
    add_record("barrel", "barrel header", "barrel data");
    ASSERT_TRUE(build());
    TestItem item("barrel");
    EXPECT_EQ(item.entry.flags, 0u);

    // A value other than 0 is put in before each step, so the 0 found afterwards proves that this
    // very step reset the clock.
    time.world_clock.counter_frequency = 1000;
    ASSERT_TRUE(item.load_header());
    EXPECT_EQ(item.entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded));
    EXPECT_EQ(item.test_data()->header, "barrel header");
    EXPECT_EQ(time.world_clock.counter_frequency, 0);

    time.world_clock.counter_frequency = 1000;
    ASSERT_TRUE(item.load_data());
    EXPECT_EQ(item.entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded | kResourceDataLoaded));
    EXPECT_EQ(item.test_data()->data, "barrel data");
    EXPECT_EQ(time.world_clock.counter_frequency, 0);

    time.world_clock.counter_frequency = 1000;
    ASSERT_TRUE(item.allocate());
    EXPECT_TRUE(item.entry.has(kResourceAllocated));
    EXPECT_EQ(time.world_clock.counter_frequency, 0);
    EXPECT_TRUE(log.texts().empty());
    // The destructor logs a line for each state still held, so a record is released before it goes
    // out of scope.
    item.release();
}

TEST_F(X4ResourceManagerTest, StepsOutOfOrderAreRefused) {
    add_record("barrel");
    ASSERT_TRUE(build());
    TestItem item("barrel");

    // Data needs the data object that the header reader creates, so loading it first is refused.
    // The refusal does not mark the record unavailable: the steps work afterwards in the right
    // order.
    EXPECT_FALSE(item.load_data());
    ASSERT_TRUE(item.load_header());
    EXPECT_FALSE(item.load_header());
    ASSERT_TRUE(item.load_data());
    EXPECT_FALSE(item.load_data());
    EXPECT_EQ(log.texts(), (Texts{"Can't load test data [barrel] data resource: First load header",
                                  "Can't twice load test data [barrel] header resource: Already in RAM",
                                  "Can't twice load test data [barrel] data resource: Already in RAM"}));
    // The refusals changed nothing.
    EXPECT_EQ(item.entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded | kResourceDataLoaded));
    item.release();
}

TEST_F(X4ResourceManagerTest, FailedHeaderReaderLeavesTheRecordUnavailable) {
    // Each record is named after what its header file makes the reader do.
    struct Case {
        const char* name;
        const char* line;
        Texts calls;
    };
    const Case cases[] = {
        {"throw", "Exception: Failed to load test data [throw] header", {}},
        // What the failed reader built goes with it.
        {"negative", "Fail read test data [negative] header", {"delete negative"}},
        {"empty", "Fail while load test data [empty] header", {}},
    };
    // The header file's contents equal the record name, so the name selects the failure in
    // TestItem::read_header.
    for (const Case& c : cases) add(".th", c.name, c.name);
    ASSERT_TRUE(build());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainRepository repository;
        TestInstance user("user");
        TestItem* item = repository.find_or_create(c.name);
        // The push succeeds because the header file exists; that its contents cannot be used shows
        // only when it is read.
        ASSERT_TRUE(item->push(user));
        log.logger().clear();
        g_calls.clear();

        EXPECT_FALSE(item->load_header());
        EXPECT_EQ(log.texts(), Texts{c.line});
        EXPECT_EQ(item->entry.data, nullptr);
        // The flags hold kResourceUnavailable and nothing else, so the header does not count as
        // loaded. A second load_header then fails without another line.
        EXPECT_EQ(item->entry.flags, static_cast<uint32_t>(kResourceUnavailable));
        EXPECT_EQ(g_calls, c.calls);

        log.logger().clear();
        EXPECT_FALSE(item->load_header());
        EXPECT_TRUE(log.texts().empty());
        // The record is referenced, so its failure makes the whole repository not ready. Had it no
        // users, allocate_all would skip it.
        EXPECT_FALSE(repository.allocate_all());
        EXPECT_EQ(log.texts(), Texts{"Can't allocate test data resource [" + std::string(c.name) + "]"});
        EXPECT_FALSE(repository.ready());
        // Without this the repository would log a lost reference when it is destroyed at the end
        // of the pass.
        ASSERT_TRUE(item->pop(user));
    }
}

TEST_F(X4ResourceManagerTest, FailedDataStepsAreReported) {
    add_record("missing");
    add(".th", "refused", "header");
    add(".td", "refused", "false");
    add(".th", "dropped", "header");
    add(".td", "dropped", "drop");
    add(".th", "thrown", "header");
    add(".td", "thrown", "throw");
    ASSERT_TRUE(build());
    struct Case {
        const char* name;
        Texts lines;
    };
    // The wording tells the cases apart: "Fail read" when the reader returns false, "Fail while
    // load" when it returns true but leaves no data object, and "Exception" when it throws.
    const Case cases[] = {
        {"refused", {"Fail read test data [refused] data"}},
        {"dropped", {"Fail while load test data [dropped] data"}},
        {"thrown", {"Exception: Failed to load test data [thrown] data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestItem item(c.name);
        ASSERT_TRUE(item.load_header());
        log.logger().clear();
        EXPECT_FALSE(item.load_data());
        EXPECT_EQ(log.texts(), c.lines);
        EXPECT_TRUE(item.entry.has(kResourceUnavailable));
        EXPECT_FALSE(item.entry.has(kResourceDataLoaded));
        log.logger().clear();
        // A failed data step is final: the unavailable flag makes allocation give up without
        // reading the file again or logging.
        EXPECT_FALSE(item.allocate());
        EXPECT_TRUE(log.texts().empty());
        item.release();
    }
}

TEST_F(X4ResourceManagerTest, MissingDataFileIsReported) {
    add(".th", "half", "header");
    ASSERT_TRUE(build());
    // Only the header file is looked for on construction, so the absent data file goes unnoticed
    // until load_data.
    TestItem item("half");
    ASSERT_TRUE(item.load_header());
    EXPECT_FALSE(item.load_data());
    EXPECT_EQ(log.texts(), (Texts{"\t\tFailed load resource [half.td] with mask []: NOT FOUND",
                                  "Can't load test data resource [half] data: resource not found"}));
    item.release();
}

TEST_F(X4ResourceManagerTest, AllocationRunsUnderTheSaveCoreLockAndLoadsTheDataItself) {
    add_record("barrel");
    ASSERT_TRUE(build());
    TestItem item("barrel");
    ASSERT_TRUE(item.load_header());
    // Only the header has been loaded. Allocation fetches the data on its own, which is why the
    // data flag is set afterwards.
    ASSERT_TRUE(item.allocate());
    EXPECT_EQ(item.entry.flags,
              static_cast<uint32_t>(kResourceHeaderLoaded | kResourceDataLoaded | kResourceAllocated));
    // "locked" was recorded inside the allocate call, so the lock was held at that moment. The
    // next check shows that it was given back.
    EXPECT_EQ(g_calls, Texts{"allocate barrel locked"});
    EXPECT_FALSE(progress.is_held());

    // A second allocation is a success that does nothing.
    EXPECT_TRUE(item.allocate());
    EXPECT_EQ(g_calls.size(), 1u);
    item.release();
}

TEST_F(X4ResourceManagerTest, FailedAllocationIsReportedAndMayBeRetried) {
    add_record("weak", "refuse");
    add_record("fragile", "throw on allocate");
    ASSERT_TRUE(build());
    for (const char* name : {"weak", "fragile"}) {
        SCOPED_TRACE(name);
        TestItem item(name);
        ASSERT_TRUE(item.load_header());
        log.logger().clear();
        // A refusal and an exception lead to the same log line and the same flags. The lock must
        // also be given back when the device code throws, or loading would stay locked.
        EXPECT_FALSE(item.allocate());
        EXPECT_EQ(log.texts(),
                  Texts{"Can't allocate test data [" + std::string(name) + "]: Allocation failed"});
        EXPECT_FALSE(progress.is_held());
        // Header and data stay loaded and kResourceUnavailable is not set, so a later attempt
        // needs only the allocation itself.
        EXPECT_EQ(item.entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded | kResourceDataLoaded));
        item.release();
    }
}

TEST_F(X4ResourceManagerTest, PushAndPopKeepTheReferenceList) {
    add_record("barrel");
    ASSERT_TRUE(build());
    TestItem item("barrel");
    TestInstance a("a"), b("b"), c("c");
    ASSERT_TRUE(item.push(a));
    ASSERT_TRUE(item.push(b));
    ASSERT_TRUE(item.push(c));
    EXPECT_TRUE(a.pushed());

    // The last reference fills the gap.
    ASSERT_TRUE(item.pop(a));
    EXPECT_FALSE(a.pushed());
    // Popping from [a, b, c] moves c into slot 0 and leaves [c, b]. The order of references is not
    // kept, so an index is not valid beyond the next pop.
    ASSERT_EQ(item.references.count(), 2);
    EXPECT_EQ(item.references.at(0), &c);
    EXPECT_EQ(item.references.at(1), &b);
    EXPECT_TRUE(log.texts().empty());
    ASSERT_TRUE(item.pop(b));
    ASSERT_TRUE(item.pop(c));
}

TEST_F(X4ResourceManagerTest, PushAndPopMisuseIsRefused) {
    add_record("barrel");
    add_record("crate");
    ASSERT_TRUE(build());
    TestItem barrel("barrel");
    TestItem crate("crate");
    TestInstance user("user");

    // This refusal and the double push below are decided by the instance's own flag, before the
    // list of the record matters.
    EXPECT_FALSE(barrel.pop(user));
    ASSERT_TRUE(barrel.push(user));
    EXPECT_FALSE(barrel.push(user));
    EXPECT_EQ(log.texts(),
              (Texts{"Can't pop test data [user]: push first", "Can't push test data [user] twice"}));

    // Listed already, though its flag says otherwise.
    log.logger().clear();
    // With the flag cleared by hand, only the search through the list can stop the instance from
    // being entered twice.
    user.set_pushed(false);
    EXPECT_FALSE(barrel.push(user));
    EXPECT_EQ(barrel.references.count(), 1);
    EXPECT_EQ(log.texts(), (Texts{"Can't push tester [user] to test data [barrel]: Already registered",
                                  "Can't push test data instance to tester resource repository"}));

    // Pushed, but onto another record.
    log.logger().clear();
    user.set_pushed(true);
    // The pop fails because crate does not list the instance, yet it still clears the pushed flag.
    EXPECT_FALSE(crate.pop(user));
    EXPECT_FALSE(user.pushed());
    EXPECT_EQ(log.texts(), (Texts{"Can't delete tester [user] from test data references list [crate]",
                                  "Can't pop test data instance from tester resources repository"}));

    // The flag has to be restored by hand, as barrel still lists the instance and would otherwise
    // refuse to let it go.
    user.set_pushed(true);
    ASSERT_TRUE(barrel.pop(user));
}

TEST_F(X4ResourceManagerTest, RecordsAreKeptSortedByNameInByteOrderAndNamedOnce) {
    for (const char* name : {"b", "a", "B", "a", "ab"}) add_record(name);
    const std::string long_name(200, 'x');
    add_record(long_name.substr(0, 63));
    ASSERT_TRUE(build());
    PlainRepository repository;
    TestItem* first_a = repository.find_or_create("a");
    for (const char* name : {"b", "B", "a", "ab"}) repository.find_or_create(name);
    // Asking for a known name returns the existing record at the same address, although others
    // have been inserted before and after it.
    EXPECT_EQ(repository.find_or_create("a"), first_a);
    EXPECT_EQ(repository.find("a"), first_a);
    EXPECT_EQ(repository.find("c"), nullptr);

    Texts names;
    for (int32_t i = 0; i < repository.count(); ++i) names.push_back(repository.item(i)->name());
    // Comparison is by byte value, so "B" (0x42) comes before "a" (0x61), and a name comes before
    // longer names that begin with it.
    EXPECT_EQ(names, (Texts{"B", "a", "ab", "b"}));

    // A name longer than the field is cut, and the cut name finds the same record.
    log.logger().clear();
    TestItem* long_item = repository.find_or_create(long_name.c_str());
    // The field holds 127 characters and a terminator. Searches cut the name in the same way, so
    // the full 200 characters and the first 127 find one record. Two long names that differ only
    // after that point would share it.
    EXPECT_EQ(std::string(long_item->name()), long_name.substr(0, 127));
    EXPECT_EQ(repository.find_or_create(long_name.substr(0, 127).c_str()), long_item);
    EXPECT_EQ(repository.find(long_name.c_str()), long_item);
    EXPECT_EQ(repository.count(), 5);
}

// A repository takes exactly one number from the shared generator when it is built. Creating one
// more, or drawing a different number of times, shifts the values that later callers receive.
TEST_F(X4ResourceManagerTest, ConstructionDrawsFromTheEngineGenerator) {
    random_reset_unseeded();
    const double first = random_unit();
    const double second = random_unit();
    // Replays the same sequence: the repository must get the first value, and the next caller the
    // second.
    random_reset_unseeded();
    PlainRepository repository;
    EXPECT_EQ(repository.random_value(), first);
    EXPECT_EQ(random_unit(), second);
}

TEST_F(X4ResourceManagerTest, AllocateAllReportsItsStageWhileLoadingReferencedRecords) {
    for (const char* name : {"c", "a", "b", "idle"}) add_record(name);
    ASSERT_TRUE(build());
    StagedRepository repository;
    TestInstance users[3] = {TestInstance("ua"), TestInstance("ub"), TestInstance("uc")};
    int i = 0;
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(repository.find_or_create(name)->push(users[i++]));
    // Has files but no user, so allocate_all should not even read its header.
    repository.find_or_create("idle");

    EXPECT_TRUE(repository.allocate_all());
    EXPECT_TRUE(repository.ready());
    // Three referenced records give 0/3, 1/3 and 2/3, each reported for one record, and then 1 for
    // the finished stage. Counting the idle record as well would give quarters.
    EXPECT_EQ(reports(), (Texts{"8:0.0000", "8:0.3333", "8:0.6667", "8:1.0000"}));
    EXPECT_EQ(g_calls, (Texts{"allocate a locked", "allocate b locked", "allocate c locked"}));
    EXPECT_FALSE(repository.find("idle")->entry.has(kResourceHeaderLoaded));
    EXPECT_TRUE(log.texts().empty());

    // Nothing left to allocate: only the end of the stage.
    progress.reports.clear();
    EXPECT_TRUE(repository.allocate_all());
    EXPECT_EQ(reports(), Texts{"8:1.0000"});

    i = 0;
    // The users have to go first; records released with references left would be logged as having
    // lost them.
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(repository.find(name)->pop(users[i++]));
    repository.release_all();
}

TEST_F(X4ResourceManagerTest, AllocateAllWithoutStageKeepsTheLoadingScreenAlive) {
    add_record("a");
    add_record("b", "refuse");
    ASSERT_TRUE(build());
    CountingRepository repository;
    TestInstance ua("ua"), ub("ub");
    ASSERT_TRUE(repository.find_or_create("a")->push(ua));
    ASSERT_TRUE(repository.find_or_create("b")->push(ub));

    // One failure does not stay local: the repository is not ready even though "a" was allocated.
    // The log has a line from the record and one from the repository.
    EXPECT_FALSE(repository.allocate_all());
    EXPECT_FALSE(repository.ready());
    EXPECT_EQ(reports(), (Texts{"16:0.0000", "16:0.0000"}));
    EXPECT_EQ(log.texts(), (Texts{"Can't allocate test data [b]: Allocation failed",
                                  "Can't allocate test data resource [b]"}));

    // Everything allocated, but the repository's own hook says no.
    ASSERT_TRUE(repository.find("b")->pop(ub));
    repository.allocated_answer = false;
    EXPECT_FALSE(repository.allocate_all());
    EXPECT_FALSE(repository.ready());
    // One call after two runs: the hook is asked only when the records themselves have succeeded,
    // so the first run did not reach it.
    EXPECT_EQ(repository.allocated_calls, 1);
    ASSERT_TRUE(repository.find("a")->pop(ua));
    repository.release_all();
}

TEST_F(X4ResourceManagerTest, ReleaseUnreferencedDropsOnlyUnusedAllocatedRecords) {
    for (const char* name : {"a", "b", "kept", "loaded"}) add_record(name);
    ASSERT_TRUE(build());
    StagedRepository repository;
    TestInstance ua("ua"), ub("ub"), user("user");
    ASSERT_TRUE(repository.find_or_create("a")->push(ua));
    ASSERT_TRUE(repository.find_or_create("b")->push(ub));
    ASSERT_TRUE(repository.find_or_create("kept")->push(user));
    ASSERT_TRUE(repository.allocate_all());
    // Loaded only after allocate_all and without a user, so it has a header but was never
    // allocated.
    ASSERT_TRUE(repository.find_or_create("loaded")->load_header());
    ASSERT_TRUE(repository.find("a")->pop(ua));
    ASSERT_TRUE(repository.find("b")->pop(ub));
    progress.reports.clear();
    g_calls.clear();

    repository.release_unreferenced();
    EXPECT_FALSE(repository.ready());
    // Only the two records to be dropped are counted: 0/2, 1/2 and then the end of the stage.
    EXPECT_EQ(reports(), (Texts{"2:0.0000", "2:0.5000", "2:1.0000"}));
    // Each record is taken down in the reverse of loading: device side, data, header, and last the
    // data object. One record is finished before the next is started.
    EXPECT_EQ(g_calls, (Texts{"deallocate a", "release data a", "release header a", "delete a",
                              "deallocate b", "release data b", "release header b", "delete b"}));
    for (const char* name : {"a", "b"}) {
        // The emptied records stay in the repository under their names with no flags set, so
        // pointers to them remain valid.
        EXPECT_EQ(repository.find(name)->entry.flags, 0u) << name;
        EXPECT_EQ(repository.find(name)->entry.data, nullptr) << name;
    }
    EXPECT_TRUE(repository.find("kept")->entry.has(kResourceAllocated));
    // Never allocated: not this operation's business.
    EXPECT_TRUE(repository.find("loaded")->entry.has(kResourceHeaderLoaded));

    ASSERT_TRUE(repository.find("kept")->pop(user));
    repository.release_all();
}

// A record released while nobody referenced it reads its header and data
// again; one whose files are gone stays unavailable and says so once.
TEST_F(X4ResourceManagerTest, ReleasedRecordIsLoadedAgainHeaderAndData) {
    add_record("back", "header", "data");
    add(".th", "gone", "header");
    ASSERT_TRUE(build());
    PlainRepository repository;
    TestItem* back = repository.find_or_create("back");
    // released() is about having been released, not about being empty: a new record holds no data
    // either but answers false.
    EXPECT_FALSE(back->released());
    ASSERT_TRUE(back->load_header() && back->allocate());
    back->release();
    ASSERT_EQ(back->entry.data, nullptr);
    EXPECT_TRUE(back->released());

    EXPECT_TRUE(back->load_again());
    EXPECT_FALSE(back->released());
    ASSERT_NE(back->test_data(), nullptr);
    EXPECT_EQ(back->test_data()->header, "header");
    EXPECT_EQ(back->test_data()->data, "data");
    EXPECT_TRUE(back->entry.has(kResourceHeaderLoaded) && back->entry.has(kResourceDataLoaded));
    // load_again restores what comes from the files and stops there. Allocation remains a separate
    // step for the caller.
    EXPECT_FALSE(back->entry.has(kResourceAllocated));
    // Already whole: nothing is read twice.
    log.logger().clear();
    g_calls.clear();
    EXPECT_TRUE(back->load_again());
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(g_calls.empty());

    TestItem* gone = repository.find_or_create("gone");
    // The header can be read but the data file does not exist, so the record becomes unavailable.
    // The second call returns false on account of that and adds no line.
    EXPECT_FALSE(gone->load_again());
    EXPECT_TRUE(gone->entry.has(kResourceUnavailable));
    EXPECT_FALSE(gone->entry.has(kResourceDataLoaded));
    EXPECT_EQ(log.count("Can't load test data resource [gone] data: resource not found"), 1u);
    const size_t logged = log.texts().size();
    EXPECT_FALSE(gone->load_again());
    EXPECT_EQ(log.texts().size(), logged);
    repository.release_all();
}

TEST_F(X4ResourceManagerTest, ReleaseUnreferencedWithoutStageReportsKeepAlivesOnly) {
    add_record("a");
    ASSERT_TRUE(build());
    PlainRepository repository;
    ASSERT_TRUE(repository.find_or_create("a")->load_header());
    // Allocated directly and never pushed, so the record counts as unreferenced at once.
    ASSERT_TRUE(repository.find("a")->allocate());
    repository.release_unreferenced();
    // One report for the one record dropped. A repository with a stage would also have reported
    // its end.
    EXPECT_EQ(reports(), Texts{"16:0.0000"});
}

TEST_F(X4ResourceManagerTest, DeallocateAllKeepsTheHeaders) {
    add_record("a");
    add_record("b");
    ASSERT_TRUE(build());
    CountingRepository repository;
    TestInstance ua("ua");
    ASSERT_TRUE(repository.find_or_create("a")->push(ua));
    ASSERT_TRUE(repository.find_or_create("b")->load_header());
    ASSERT_TRUE(repository.allocate_all());
    // Set by hand, because nothing in this test allocates the debug part. It makes the release go
    // through deallocate_debug as well.
    repository.find("a")->entry.flags |= kResourceDebugAllocated;
    progress.reports.clear();
    g_calls.clear();

    repository.deallocate_all();
    // Neither "release header" nor "delete" appears: the data object stays with its header, and
    // only the data would have to be read again. References do not protect a record here, as "a"
    // still has its user.
    EXPECT_EQ(g_calls, (Texts{"deallocate a", "deallocate debug a", "release data a"}));
    EXPECT_EQ(repository.find("a")->entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded));
    EXPECT_EQ(repository.find("b")->entry.flags, static_cast<uint32_t>(kResourceHeaderLoaded));
    // Both records are reported, although "b" had nothing to deallocate.
    EXPECT_EQ(reports(), (Texts{"16:0.0000", "16:0.0000"}));
    EXPECT_FALSE(repository.ready());
    EXPECT_EQ(repository.deallocated_calls, 1);

    ASSERT_TRUE(repository.find("a")->pop(ua));
    repository.release_all();
}

TEST_F(X4ResourceManagerTest, ClearingAReferencedRecordListsItsLostReferences) {
    add_record("barrel");
    ASSERT_TRUE(build());
    // The instances are declared outside the block and so outlive the repository, which reads
    // their names while it is being cleared.
    TestInstance first("first"), second("second");
    {
        PlainRepository repository;
        TestItem* item = repository.find_or_create("barrel");
        ASSERT_TRUE(item->push(first));
        ASSERT_TRUE(item->push(second));
        ASSERT_TRUE(item->load_header());
        ASSERT_TRUE(item->allocate());
        log.logger().clear();
        g_calls.clear();
        repository.clear();
        EXPECT_EQ(repository.count(), 0);
    }
    // The references are listed with their position before the record is deleted. Only the two
    // entries are logged as information; the heading has another severity.
    EXPECT_EQ(log.texts(), (Texts{"Resource test data [barrel] has lost references to tester(s):",
                                  " [0]->first", " [1]->second"}));
    EXPECT_EQ(log.texts_with(kSeverityInformation), (Texts{" [0]->first", " [1]->second"}));
    EXPECT_EQ(g_calls.back(), "delete barrel");
}

TEST_F(X4ResourceManagerTest, DeletedRecordReportsEveryStateStillHeld) {
    add_record("barrel");
    ASSERT_TRUE(build());
    // Held by pointer so that the test can destroy the record at a chosen moment and read the log
    // afterwards.
    auto item = std::make_unique<TestItem>("barrel");
    ASSERT_TRUE(item->load_header());
    ASSERT_TRUE(item->allocate());
    item->entry.flags |= kResourceDebugAllocated;
    item.reset();
    // Four flags are set, and the first four lines name one each: allocation, debug allocation,
    // header and data. The last line concerns the resource data still present.
    EXPECT_EQ(log.texts(),
              (Texts{"~test data(barrel): need deallocate resource",
                     "~test data(barrel): need deallocate resource debug",
                     "~test data(barrel): need release RAM header data",
                     "~test data(barrel): need release RAM data",
                     "~test data(barrel): need release resource data (Flags order logic failed)"}));
}

TEST_F(X4ResourceManagerTest, ReferenceListDeletedWithEntriesReportsThem) {
    TestInstance a("a"), b("b");
    {
        X4ResourceReferences references;
        // Appended straight to the list, past X4ResourceItem::push, so no pushed flag is involved
        // and only the list's own destructor can notice the entries.
        ASSERT_TRUE(references.list.append(&a));
        ASSERT_TRUE(references.list.append(&b));
    }
    EXPECT_EQ(log.texts(), Texts{"Found 2 unreferenced instanced. Require release"});
}

TEST_F(X4ResourceManagerTest, RecordWhoseRenderLinkCannotUnchainIsKeptUntilItCan) {
    add_record("barrel");
    add_record("crate");
    ASSERT_TRUE(build());
    // Declared before the repository so that it still exists when the repository is destroyed, as
    // the record keeps a pointer to it.
    TestRenderLink link;
    link.blocked = true;
    PlainRepository repository;
    TestItem* barrel = repository.find_or_create("barrel");
    barrel->render_link = &link;
    repository.find_or_create("crate");
    ASSERT_TRUE(barrel->load_header());
    ASSERT_TRUE(barrel->allocate());
    log.logger().clear();

    repository.release_all();
    // "crate" has no link and is deleted. "barrel" has given up its flags and data, but the record
    // itself must stay at its address while the link is registered.
    ASSERT_EQ(repository.count(), 1);
    EXPECT_EQ(repository.item(0), barrel);
    EXPECT_EQ(barrel->entry.flags, 0u);
    EXPECT_EQ(barrel->entry.data, nullptr);
    EXPECT_EQ(log.texts(),
              Texts{"test data[barrel]: render link is still registered: kept for the next release"});

    // Still blocked at the next release; freed once the registry lets go.
    repository.clear();
    EXPECT_EQ(repository.count(), 1);
    link.blocked = false;
    repository.clear();
    EXPECT_EQ(repository.count(), 0);
    // One attempt for release_all, one for the blocked clear and one for the clear that succeeded.
    EXPECT_EQ(link.attempts, 3);
}

}  // namespace x4_resource_manager_test
