#include "core/render/frame/render_repositories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/time_system.h"
#include "core/model/particle_data_block.h"
#include "core/model/x4_model.h"
#include "core/render/frame/render_registry.h"
#include "core/scene/scene_data_block.h"
#include "core/scene/x4_light.h"
#include "support/log_capture.h"
#include "support/recording_context.h"
#include "support/scoped_instance.h"
#include "support/temp_folder.h"

namespace {

using Texts = std::vector<std::string>;

// What the data objects were asked, in order.
Texts g_calls;

class TestModel : public X4Model {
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

class TestParticles : public ParticleDataBlock {
public:
    ~TestParticles() override { g_calls.push_back("delete particles"); }
    void release_layers() override { g_calls.push_back("release layers"); }
};

class TestSceneData : public SceneDataBlock {
public:
    explicit TestSceneData(std::string name) : name_(std::move(name)) {}
    ~TestSceneData() override { g_calls.push_back("delete " + name_); }
    void release_contents() override { g_calls.push_back("release contents " + name_); }

private:
    std::string name_;
};

class TestLight : public X4Light {
public:
    explicit TestLight(const char* name) : X4Light(name) {}
    ~TestLight() override { g_calls.push_back(std::string("delete ") + name.c_str()); }
    void deallocate() override {
        g_calls.push_back(std::string("deallocate ") + name.c_str());
        flags &= ~kAllocated;
    }
};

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
constexpr uint32_t kLoaded = kResourceHeaderLoaded | kResourceDataLoaded;
constexpr uint32_t kAllocatedAll = kLoaded | kResourceAllocated | kResourceDebugAllocated;

class RenderRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }

    // Scene records "s0" .. with their header in memory.
    void add_scene_records(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "s" + std::to_string(i);
            fill(*scenes.find_or_create(name.c_str()), std::make_unique<TestSceneData>(name), kHeader);
        }
    }
    Texts released_scenes() const {
        Texts names;
        for (int32_t i = 0; i < scenes.count(); ++i) {
            if (!scenes.item(i)->entry.has(kHeader)) names.push_back(scenes.item(i)->name());
        }
        return names;
    }
    // Brings the accumulator just below a step, whatever its random start.
    void age_to_just_below_a_step() {
        scenes.age_cache(0.99 - scenes.aging_accumulator());
        ASSERT_LT(scenes.aging_accumulator(), 1.0);
    }

    LogCapture log;
    TestInstance user;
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

    scenes.age_cache(0.02);
    EXPECT_EQ(released_scenes(), (Texts{"s0", "s2"}));
    EXPECT_EQ(g_calls, (Texts{"release contents s0", "delete s0", "release contents s2", "delete s2"}));
    // Records stay, ready to be loaded again.
    EXPECT_EQ(scenes.count(), 8);
    EXPECT_EQ(scenes.find("s0")->entry.data, nullptr);

    scenes.age_cache(0.5);
    EXPECT_EQ(released_scenes().size(), 2u);

    scenes.age_cache(0.5);
    scenes.age_cache(1.0);
    EXPECT_EQ(released_scenes(), (Texts{"s0", "s2", "s3", "s4", "s5", "s6", "s7"}));
    EXPECT_EQ(scenes.aging_cursor(), 1);

    // However long it goes, the referenced record stays loaded.
    for (int32_t i = 0; i < 10; ++i) scenes.age_cache(1.0);
    EXPECT_TRUE(scenes.find("s1")->entry.has(kHeader));
    ASSERT_TRUE(scenes.find("s1")->pop(user));
}

TEST_F(RenderRepositoryTest, LongPauseRunsOneStepAndRestartsTheAccumulator) {
    add_scene_records(8);

    scenes.age_cache(10.0);

    EXPECT_EQ(released_scenes(), (Texts{"s0", "s1", "s2"}));
    EXPECT_EQ(scenes.aging_accumulator(), 0.0);
}

TEST_F(RenderRepositoryTest, AgingReadsTheRealClock) {
    TimeSystem time;
    ScopedInstance<TimeSystem> installed_time(&time);
    add_scene_records(4);
    time.real_clock.delta = 10.0;

    scenes.age_cache();

    EXPECT_EQ(released_scenes(), (Texts{"s0", "s1"}));
}

TEST_F(RenderRepositoryTest, ModelBatchDeallocationPassesOneAndOtherPathsZero) {
    fill(*models.find_or_create("barrel"), std::make_unique<TestModel>("barrel"), kAllocatedAll);

    models.deallocate_all();
    EXPECT_EQ(g_calls, (Texts{"deallocate barrel 1", "deallocate debug barrel", "release data barrel"}));
    EXPECT_EQ(models.find("barrel")->entry.flags, kHeader);
    EXPECT_FALSE(models.ready());

    g_calls.clear();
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

TEST_F(RenderRepositoryTest, ReleasingAllocatedParticleRecordOnlyClearsItsFlags) {
    ParticleDataManager particles(registry);
    X4ParticleData* smoke = particles.find_or_create("smoke");
    fill(*smoke, std::make_unique<TestParticles>(), kAllocatedAll);

    particles.age_cache(10.0);

    EXPECT_EQ(g_calls, (Texts{"release layers", "delete particles"}));
    EXPECT_EQ(smoke->entry.flags, 0u);
    EXPECT_EQ(smoke->entry.data, nullptr);
}

TEST_F(RenderRepositoryTest, DrawnRecordBuildsItsLinkUnchained) {
    X4ModelData* barrel = models.find_or_create("barrel");

    EXPECT_EQ(barrel->link.registry(), &registry);
    EXPECT_STREQ(barrel->link.name(), "barrel");
    EXPECT_FALSE(barrel->link.chained());
    EXPECT_EQ(barrel->link.context(), nullptr);
    EXPECT_EQ(barrel->render_link, &barrel->link);
}

TEST_F(RenderRepositoryTest, RecordIsKeptWhileItsLinkCannotBeReleased) {
    Texts journal;
    X4ModelData* barrel = models.find_or_create("barrel");
    ASSERT_NE(RecordingContext::attach(barrel->link, "barrel", journal), nullptr);
    registry.lock();

    models.clear();

    EXPECT_EQ(models.count(), 1);
    EXPECT_EQ(registry.first_link(), &barrel->link);
    EXPECT_TRUE(log.contains("Can't release render object [barrel]: Render context locked"));

    registry.unlock();
    models.clear();
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(registry.first_link(), nullptr);
    EXPECT_EQ(journal, (Texts{"delete barrel"}));
}

TEST_F(RenderRepositoryTest, LightInUseIsReportedAndKept) {
    const struct {
        uint32_t light_flags;
        Texts lines;
    } cases[] = {
        {X4Light::kPushed, {"Can't right delete light [lamp]: pop from lights stack first"}},
        {X4Light::kAllocated, {"Can't right delete light [lamp]: deallocate first"}},
        {X4Light::kPushed | X4Light::kAllocated,
         {"Can't right delete light [lamp]: deallocate first",
          "Can't right delete light [lamp]: pop from lights stack first"}},
    };
    for (const auto& c : cases) {
        LightDataManager repository;
        X4LightData* record = repository.find_or_create("lamp");
        auto light = std::make_unique<TestLight>("lamp");
        TestLight* raw = light.get();
        raw->flags = c.light_flags;
        fill(*record, std::move(light), kHeader);
        LogCapture lines;
        g_calls.clear();

        repository.clear();

        EXPECT_EQ(lines.texts(), c.lines) << c.light_flags;
        EXPECT_EQ(repository.count(), 1);
        EXPECT_EQ(record->entry.data.get(), raw);
        EXPECT_TRUE(g_calls.empty());

        raw->flags = 0;
        repository.clear();
        EXPECT_EQ(repository.count(), 0);
        EXPECT_EQ(g_calls, (Texts{"delete lamp"}));
    }
}

TEST_F(RenderRepositoryTest, ClearingLightsDeallocatesFirst) {
    X4LightData* record = lights.find_or_create("torch");
    auto light = std::make_unique<TestLight>("torch");
    light->flags = X4Light::kAllocated;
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
