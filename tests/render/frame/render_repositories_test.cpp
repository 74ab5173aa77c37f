/*
 * Exercises the repositories that own scene, model, light and particle records: gradual unloading
 * of unused data, batch deallocation, clearing and the placeholder particle file. Tests put stub
 * data objects and load flags straight into records, then run a repository operation. The stubs
 * append each request they log to the global g_calls, so the expected lists fix the order of
 * teardown steps as well as their presence. Records and their data have separate lifetimes: aging
 * drops the data and keeps the record, while clearing removes both unless something still holds
 * them.
 */
#include "core/render/frame/render_repositories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/frame/render_data.h"
#include "core/render/frame/render_registry.h"
#include "support/log_capture.h"
#include "support/recording_context.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// What the data objects were asked, in order.
Texts g_calls;

// Logs the flag given to deallocate, which is how a test tells a batch deallocation (1) from one
// made while aging (0). The destructor logs too, so a list ending in "delete" shows that the
// repository gave up ownership.
class TestModel : public RenderData {
public:
    explicit TestModel(std::string name) : name_(std::move(name)) {}
    ~TestModel() override { g_calls.push_back("delete " + name_); }
    bool deallocate(int32_t flag) override {
        g_calls.push_back("deallocate " + name_ + " " + std::to_string(flag));
        return true;
    }
    void deallocate_debug() override { g_calls.push_back("deallocate debug " + name_); }
    void release_data() override { g_calls.push_back("release data " + name_); }
    void release_header() override { g_calls.push_back("release header " + name_); }
    void age_render_cache() override { g_calls.push_back("age " + name_); }

private:
    std::string name_;
};

// The data of a record with nothing on the device, as a scene's is.
class TestSceneData : public X4ResourceData {
public:
    explicit TestSceneData(std::string name) : name_(std::move(name)) {}
    ~TestSceneData() override { g_calls.push_back("delete " + name_); }
    void release_header() override { g_calls.push_back("release header " + name_); }

private:
    std::string name_;
};

// A light that reports itself in use while it has device data or the test
// says so (as on the lights stack).
class TestLight : public RenderData {
public:
    explicit TestLight(std::string name) : name_(std::move(name)) {}
    ~TestLight() override { g_calls.push_back("delete " + name_); }
    // Clearing allocated here means that a light in use merely because of its device data stops
    // being so once it is deallocated.
    void deallocate() override {
        g_calls.push_back("deallocate " + name_);
        allocated = false;
    }
    // Logs only when the answer is yes, so a missing "in use" line means that the light was free
    // when asked, or was not asked.
    bool report_still_in_use() const override {
        const bool used = in_use || allocated;
        if (used) g_calls.push_back("in use " + name_);
        return used;
    }

    bool allocated = false;
    bool in_use = false;

private:
    std::string name_;
};

// Stands for a user of a resource: pushing it onto a record references that record, and popping it
// gives the reference back.
class TestInstance : public X4ResourceInstance {
public:
    const char* instance_name() const override { return "user"; }
    bool pushed() const override { return pushed_; }
    void set_pushed(bool pushed) override { pushed_ = pushed; }

private:
    bool pushed_ = false;
};

// The record as a load would leave it: the data object in place and the flags set.
void fill(X4ResourceItem& item, std::unique_ptr<X4ResourceData> data, uint32_t flags) {
    item.entry.data = std::move(data);
    item.entry.flags = flags;
}

constexpr uint32_t kHeader = kResourceHeaderLoaded;
// The three sets build on each other: header alone, header with data, and both with the device and
// debug allocations. Teardown takes them away again in stages.
constexpr uint32_t kLoaded = kResourceHeaderLoaded | kResourceDataLoaded;
constexpr uint32_t kAllocatedAll = kLoaded | kResourceAllocated | kResourceDebugAllocated;

class RenderRepositoryTest : public ::testing::Test {
protected:
    // The list is global, and data objects destroyed along with the previous test's fixture may
    // still have written to it.
    void SetUp() override { g_calls.clear(); }

    // Scene records "s0" .. with their header in memory.
    void add_scene_records(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "s" + std::to_string(i);
            fill(*scenes.find_or_create(name.c_str()), std::make_unique<TestSceneData>(name), kHeader);
        }
    }
    // Goes by the header flag and lists names in repository order, which need not be the order of
    // release.
    Texts released_scenes() const {
        Texts names;
        for (int32_t i = 0; i < scenes.count(); ++i) {
            if (!scenes.item(i)->entry.has(kHeader)) names.push_back(scenes.item(i)->name());
        }
        return names;
    }
    // Brings the accumulator just below a step, whatever its random start.
    void age_to_just_below_a_step() {
        // Adding 0.99 minus the current value leaves 0.99 from any start, just under the 1.0 at
        // which a step runs. The next 0.02 then triggers exactly one step.
        scenes.age_cache(0.99 - scenes.aging_accumulator());
        ASSERT_LT(scenes.aging_accumulator(), 1.0);
    }

    LogCapture log;
    TestInstance user;
    // Declared before the repositories that take it by reference, so it is destroyed after them.
    RenderObjectRegistry registry;
    SceneDataManager scenes{registry};
    ModelDataManager models{registry};
    LightDataManager lights;
};

TEST_F(RenderRepositoryTest, StepLooksAtAQuarterOfASmallRepositoryAndAtMostFifty) {
    const struct {
        int32_t count;
        int32_t looks;
    } cases[] = {{0, 1}, {1, 1}, {8, 3}, {199, 50}, {200, 50}, {1000, 50}};
    // The expected numbers follow count / 4 + 1 in whole numbers, capped at 50: 8 gives 3, 199
    // gives 49 + 1 = 50, and 200 would give 51 but is capped. An empty repository still yields 1.
    for (const auto& c : cases) {
        SceneDataManager repository(registry);
        for (int32_t i = 0; i < c.count; ++i) repository.find_or_create(("r" + std::to_string(i)).c_str());
        EXPECT_EQ(repository.items_per_step(), c.looks) << c.count;
    }
}

TEST_F(RenderRepositoryTest, AgingUnloadsUnreferencedRecordsAFewPerSecond) {
    add_scene_records(8);
    ASSERT_TRUE(scenes.find("s1")->push(user));
    age_to_just_below_a_step();
    EXPECT_TRUE(released_scenes().empty());

    // Eight records mean three looks per step, here at s0, s1 and s2. The referenced s1 uses up a
    // look without being released, so two records go and not three.
    scenes.age_cache(0.02);
    EXPECT_EQ(released_scenes(), (Texts{"s0", "s2"}));
    EXPECT_EQ(g_calls, (Texts{"release header s0", "delete s0", "release header s2", "delete s2"}));
    // Records stay, ready to be loaded again.
    EXPECT_EQ(scenes.count(), 8);
    EXPECT_EQ(scenes.find("s0")->entry.data, nullptr);

    scenes.age_cache(0.5);
    EXPECT_EQ(released_scenes().size(), 2u);

    // This completes the second step, which takes s3 to s5. The third looks at s6, s7 and,
    // wrapping round, s0 again, which leaves the cursor at 1.
    scenes.age_cache(0.5);
    scenes.age_cache(1.0);
    EXPECT_EQ(released_scenes(), (Texts{"s0", "s2", "s3", "s4", "s5", "s6", "s7"}));
    EXPECT_EQ(scenes.aging_cursor(), 1);

    // However long it goes, the referenced record stays loaded.
    for (int32_t i = 0; i < 10; ++i) scenes.age_cache(1.0);
    EXPECT_TRUE(scenes.find("s1")->entry.has(kHeader));
    // The reference is given back while the record still exists, before the fixture takes the
    // repository down.
    ASSERT_TRUE(scenes.find("s1")->pop(user));
}

TEST_F(RenderRepositoryTest, LongPauseRunsOneStepAndRestartsTheAccumulator) {
    add_scene_records(8);

    // Ten seconds do not buy ten steps: three records are looked at once, and the surplus time is
    // thrown away instead of being carried over.
    scenes.age_cache(10.0);

    EXPECT_EQ(released_scenes(), (Texts{"s0", "s1", "s2"}));
    EXPECT_EQ(scenes.aging_accumulator(), 0.0);
}

TEST_F(RenderRepositoryTest, AgingReadsTheRealClock) {
    TimeSystem time;
    ScopedInstance<TimeSystem> installed_time(&time);
    add_scene_records(4);
    // Large enough to reach a step from any random start. Four records give 4 / 4 + 1 = 2 looks,
    // hence s0 and s1.
    time.real_clock.delta = 10.0;

    scenes.age_cache();

    EXPECT_EQ(released_scenes(), (Texts{"s0", "s1"}));
}

TEST_F(RenderRepositoryTest, ModelBatchDeallocationPassesOneAndOtherPathsZero) {
    fill(*models.find_or_create("barrel"), std::make_unique<TestModel>("barrel"), kAllocatedAll);

    // Batch deallocation stops at the header: device data, debug data and loaded data go, while
    // the data object stays in the record.
    models.deallocate_all();
    EXPECT_EQ(g_calls, (Texts{"deallocate barrel 1", "deallocate debug barrel", "release data barrel"}));
    EXPECT_EQ(models.find("barrel")->entry.flags, kHeader);
    EXPECT_FALSE(models.ready());

    g_calls.clear();
    // Puts the flags back by hand as if the model had been loaded again; the object itself is
    // still there. Aging then goes all the way, releasing the header and deleting the object,
    // which leaves no flags.
    models.find("barrel")->entry.flags = kAllocatedAll;
    models.age_cache(10.0);
    EXPECT_EQ(g_calls, (Texts{"deallocate barrel 0", "deallocate debug barrel", "release data barrel",
                              "release header barrel", "delete barrel"}));
    EXPECT_EQ(models.find("barrel")->entry.flags, 0u);
}

TEST_F(RenderRepositoryTest, PeriodicUpdateReachesModelsWithDataInMemory) {
    fill(*models.find_or_create("loaded"), std::make_unique<TestModel>("loaded"), kLoaded);
    fill(*models.find_or_create("header"), std::make_unique<TestModel>("header"), kHeader);

    models.update_loaded();

    EXPECT_EQ(g_calls, (Texts{"age loaded"}));
    g_calls.clear();
    models.clear();
}

TEST_F(RenderRepositoryTest, DrawnRecordBuildsItsLinkUnchained) {
    X4ModelData* barrel = models.find_or_create("barrel");

    EXPECT_EQ(barrel->link.registry(), &registry);
    EXPECT_STREQ(barrel->link.name(), "barrel");
    EXPECT_FALSE(barrel->link.chained());
    EXPECT_EQ(barrel->link.context(), nullptr);
    // render_link points into the record itself, so it is valid only as long as the record stays
    // where it is.
    EXPECT_EQ(barrel->render_link, &barrel->link);
}

TEST_F(RenderRepositoryTest, RecordIsKeptWhileItsLinkCannotBeReleased) {
    Texts journal;
    X4ModelData* barrel = models.find_or_create("barrel");
    ASSERT_NE(RecordingContext::attach(barrel->link, "barrel", journal), nullptr);
    // With the registry locked the link cannot let go of its context, so clear has to keep the
    // whole record; removing it would destroy a link that is still chained.
    registry.lock();

    models.clear();

    EXPECT_EQ(models.count(), 1);
    EXPECT_EQ(registry.first_link(), &barrel->link);
    EXPECT_TRUE(log.contains("Can't release render object [barrel]: Render context locked"));

    registry.unlock();
    // Besides proving that a retry works, this deletes the context while the local journal it
    // writes to is still alive.
    models.clear();
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(registry.first_link(), nullptr);
    EXPECT_EQ(journal, (Texts{"delete barrel"}));
}

TEST_F(RenderRepositoryTest, LightStillInUseIsKeptWithItsRecord) {
    X4LightData* record = lights.find_or_create("lamp");
    auto light = std::make_unique<TestLight>("lamp");
    // Stays valid after the move because the refused clear leaves the light with its record. The
    // second clear deletes the light, and the pointer must not be used after that.
    TestLight* raw = light.get();
    raw->in_use = true;
    fill(*record, std::move(light), kHeader);

    lights.clear();

    EXPECT_EQ(g_calls, (Texts{"in use lamp"}));
    EXPECT_EQ(lights.count(), 1);
    EXPECT_EQ(record->entry.data.get(), raw);
    EXPECT_TRUE(record->entry.has(kHeader));

    raw->in_use = false;
    g_calls.clear();
    lights.clear();
    EXPECT_EQ(lights.count(), 0);
    EXPECT_EQ(g_calls, (Texts{"delete lamp"}));
}

TEST_F(RenderRepositoryTest, ClearingLightsDeallocatesFirst) {
    X4LightData* record = lights.find_or_create("torch");
    auto light = std::make_unique<TestLight>("torch");
    // In use only until its deallocation.
    light->allocated = true;
    fill(*record, std::move(light), kHeader | kResourceAllocated);
    LogCapture lines;

    lights.clear();

    EXPECT_EQ(g_calls, (Texts{"deallocate torch", "delete torch"}));
    EXPECT_TRUE(lines.texts().empty());
    EXPECT_EQ(lights.count(), 0);
}

class ParticleDataManagerFiles : public TempFolderTest {
protected:
    LogCapture log;
    RenderObjectRegistry registry;
    ParticleDataManager particles{registry};
};

TEST_F(ParticleDataManagerFiles, CompileWritesThePlaceholder) {
    EXPECT_TRUE(particles.compile(engine_path("fire.xls-effect").c_str()));
    EXPECT_EQ(read_file("fire.xls-effect"),
              "Particle Data: This is dummy particle file. do not touch this file\n");
}

TEST_F(ParticleDataManagerFiles, CompileIntoMissingFolderFails) {
    const std::string path = engine_path("missing\\fire.xls-effect");
    // Compiling does not create the missing folder; it returns false and logs the path it was
    // given.
    EXPECT_FALSE(particles.compile(path.c_str()));
    EXPECT_TRUE(log.contains("Particle: Can't open file [" + path + "]"));
}

TEST_F(ParticleDataManagerFiles, ReleaseEmptiesTheRepository) {
    particles.find_or_create("smoke");
    EXPECT_TRUE(particles.initialize());
    EXPECT_STREQ(particles.title(), "Particles Database");

    particles.release();

    EXPECT_EQ(particles.count(), 0);
}

}  // namespace
