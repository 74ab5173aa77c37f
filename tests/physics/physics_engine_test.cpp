/*
 * Checks three layers of the physics engine support: the allocator handed to the SDK, the reporter
 * that turns SDK errors and assertions into log lines and answers, and the engine object that
 * makes, restores and releases the SDK and keeps a stack of scenes. Most checks read the captured
 * log, so a changed message text, severity or line order fails them as surely as a changed return
 * value. The allocator writes its statistics and leak lines when it is destroyed, which is why its
 * tests close an inner scope before they read the log. The engine tests share a fixture that
 * installs an object repository and an engine and releases the engine after each test.
 */
#include "core/physics/physics_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/foundation/memory_stream.h"
#include "core/foundation/object_repository.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/foundation/vector_math.h"
#include "core/physics/physics_allocator.h"
#include "core/physics/physics_scene.h"
#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_controller.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_sdk.h"
#include "platform/physics/physics_shape.h"
#include "platform/window/message_box.h"
#include "support/log_capture.h"
#include "support/main_store.h"
#include "support/test_objects.h"

namespace phys = platform::phys;

namespace {

using Texts = std::vector<std::string>;

// The entries on the system channel with the severity, in order.
Texts system_lines(LogCapture& log, LogSeverity severity) {
    Texts lines;
    // Both channel and severity must match, because callers compare the whole list for equality
    // and a stray line from elsewhere would break that. An entry without text becomes an empty
    // string, so it still counts as a line.
    for (int32_t i = 0; i < log.logger().entry_count(); ++i) {
        const LogEntry& entry = log.logger().entry(i);
        if (entry.channel == kLogSystem && entry.severity == severity)
            lines.push_back(entry.text ? entry.text : "");
    }
    return lines;
}

// Reads the eight-byte header that sits directly in front of the address handed to the caller.
// Word 0 lies at block - 8 and holds the mark, word 1 at block - 4 and holds the requested size.
// The copy through memcpy avoids reading a char buffer through an unrelated pointer type.
uint32_t header_word(void* block, int word) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<char*>(block) - 8 + 4 * word, sizeof(value));
    return value;
}

TEST(PhysicsUserAllocator, BlocksCarryTheirMarkAndSizeAndACleanRunReportsOnlyStatistics) {
    LogCapture log;
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
    {
        PhysicsUserAllocator allocator;
        void* a = allocator.malloc(1000, 0);
        void* b = allocator.malloc(3000, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(header_word(a, 0), 0xdeadbabeu);
        EXPECT_EQ(header_word(a, 1), 1000u);
        // Fills the whole block, so the check of byte 2999, the last one of the old size, shows
        // that the move copied everything.
        std::memset(b, 0x5a, 3000);
        b = allocator.realloc(b, 5000);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(static_cast<unsigned char*>(b)[2999], 0x5a) << "the contents move with the block";
        EXPECT_EQ(header_word(b, 1), 5000u);
        // A realloc replaces the old size instead of adding to it: 1000 + 3000 becomes 1000 +
        // 5000, which is 6000. The counter holds the sizes asked for, without the headers.
        EXPECT_EQ(allocator.current_bytes(), 6000);
        allocator.free(a);
        allocator.free(b);
        EXPECT_EQ(allocator.current_bytes(), 0);
        // The peak survives the frees. The closing line prints it in whole kilobytes, so 6000 /
        // 1024 = 5.86 appears as 5 Kb.
        EXPECT_EQ(allocator.high_water_mark(), 6000);
        EXPECT_EQ(allocator.live_blocks(), 0);
    }
    EXPECT_EQ(system_lines(log, kSeveritySystemError), Texts{});
    EXPECT_EQ(system_lines(log, kSeverityInformation),
              (Texts{"PhysX Allocator:Nb alloc: 2\n", "PhysX Allocator:Nb realloc: 1\n",
                     "PhysX Allocator:High water mark: 5 Kb\n"}));
}

TEST(PhysicsUserAllocator, BlocksLeftAreReportedAndAMarkUnderAKilobyteRoundsToZero) {
    LogCapture log;
    void* left = nullptr;
    {
        PhysicsUserAllocator allocator;
        // Left unfreed on purpose when the scope ends, so that the destructor has a leak to
        // report. Its 1023 bytes are one short of a kilobyte and the division gives 0.
        left = allocator.malloc(1023, 0);
    }
    // The allocator is gone but the memory is not. The C heap knows the block by the start of its
    // header, eight bytes before the address that malloc returned, so that is the pointer to free.
    std::free(static_cast<char*>(left) - 8);
    EXPECT_EQ(system_lines(log, kSeveritySystemError),
              (Texts{"PhysX Allocator:Memory leak detected: 1023 bytes non released\n",
                     "PhysX Allocator:Remaining allocs: 1\n"}));
    EXPECT_TRUE(log.contains("PhysX Allocator:High water mark: 0 Kb\n"));
}

TEST(PhysicsUserAllocator, ZeroSizesNullBlocksAndObsoleteFormsAreRefusedWithTheirLines) {
    struct Case {
        const char* what;
        std::function<bool(PhysicsUserAllocator&)> call;  // true when the answer is as expected
        const char* line;
    };
    const std::vector<Case> cases = {
        {"malloc 0", [](PhysicsUserAllocator& a) { return a.malloc(0, 0) == nullptr; },
         "PhysX Allocator:Warning: trying to allocate 0 bytes\n"},
        {"realloc null", [](PhysicsUserAllocator& a) { return a.realloc(nullptr, 16) == nullptr; },
         "PhysX Allocator:Warning: trying to realloc null pointer\n"},
        {"free null",
         [](PhysicsUserAllocator& a) {
             // There is no result to judge here, so the call counts as passed and the expected log
             // line does the checking.
             a.free(nullptr);
             return true;
         },
         "PhysX Allocator:Warning: trying to free null pointer\n"},
        {"malloc without type", [](PhysicsUserAllocator& a) { return a.malloc(16) == nullptr; },
         "PhysX Allocator:Obsolete code called!\n"},
        {"debug malloc without type",
         [](PhysicsUserAllocator& a) { return a.malloc_debug(16, "file", 3) == nullptr; },
         "PhysX Allocator:Obsolete code called!\n"},
    };
    for (const Case& c : cases) {
        // A new capture for every case keeps the lines of earlier cases out of the exact
        // comparison below.
        LogCapture log;
        {
            PhysicsUserAllocator allocator;
            EXPECT_TRUE(c.call(allocator)) << c.what;
            // A refused request must not be counted, or the closing statistics would report
            // allocations that never took place.
            EXPECT_EQ(allocator.allocation_count(), 0) << c.what;
        }
        // Read after the allocator is destroyed, so the comparison also proves that a refused call
        // leaves no leak line behind.
        EXPECT_EQ(system_lines(log, kSeveritySystemError), Texts{c.line}) << c.what;
    }
}

TEST(PhysicsUserAllocator, ReallocToZeroWarnsAndKeepsTheHeaderOnlyBlock) {
    LogCapture log;
    {
        PhysicsUserAllocator allocator;
        void* block = allocator.malloc(64, 0);
        // Unlike malloc(0), which yields null, this returns a live block with a marked header and
        // a size of 0. The caller still owns it and has to free it, otherwise it would stay in the
        // live count.
        block = allocator.realloc(block, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(header_word(block, 0), 0xdeadbabeu);
        EXPECT_EQ(header_word(block, 1), 0u);
        EXPECT_EQ(allocator.current_bytes(), 0);
        allocator.free(block);
        EXPECT_EQ(allocator.live_blocks(), 0);
    }
    EXPECT_EQ(system_lines(log, kSeveritySystemError),
              Texts{"PhysX Allocator:Warning: trying to realloc 0 bytes\n"});
}

TEST(PhysicsUserAllocator, ABlockWithoutTheMarkIsLoggedAndLeftAlone) {
    LogCapture log;
    // A foreign block: a zero header in front of the address handed over.
    auto* foreign = static_cast<char*>(std::calloc(1, 32));
    {
        PhysicsUserAllocator allocator;
        // The word where the mark belongs reads zero, so the block is taken as unknown. Null comes
        // back and the memory is neither moved nor freed, which keeps the std::free below valid.
        EXPECT_EQ(allocator.realloc(foreign + 8, 64), nullptr);
        allocator.free(foreign + 8);
        EXPECT_EQ(allocator.current_bytes(), 0);
        EXPECT_EQ(allocator.live_blocks(), 0);
    }
    std::free(foreign);
    EXPECT_EQ(system_lines(log, kSeveritySystemError),
              (Texts{"PhysX Allocator:Error: realloc unknown memory!!\n",
                     "PhysX Allocator:Error: free unknown memory!!\n"}));
}

TEST(PhysicsErrorReporter, ErrorCodesNameTheirKindAndOnlyWarningsAreWarnings) {
    struct Case {
        int32_t code;
        const char* line;
        LogSeverity severity;
    };
    // Severity does not follow the wording: 205 is labelled info yet logged as an error, and 206
    // alone becomes a warning. Code 7 has no name in the table and falls back to the unknown text.
    const std::vector<Case> cases = {
        {1, "PhysX SDK: [invalid parameter]: [text]\n", kSeverityError},
        {2, "PhysX SDK: [invalid operation]: [text]\n", kSeverityError},
        {3, "PhysX SDK: [out of memory]: [text]\n", kSeverityError},
        {205, "PhysX SDK: [info]: [text]\n", kSeverityError},
        {206, "PhysX SDK: [warning]: [text]\n", kSeverityWarning},
        {7, "PhysX SDK: [unknown PhysX SDK error]: [text]\n", kSeverityError},
    };
    for (const Case& c : cases) {
        LogCapture log;
        PhysicsErrorReporter reporter;
        // The file name and line number are passed in but do not show up in the expected text,
        // unlike in the assertion line tested further down.
        reporter.report_error(static_cast<platform::phys::ErrorCode>(c.code), "text", "file.cpp", 12);
        EXPECT_EQ(log.texts_with(c.severity), Texts{c.line}) << c.code;
    }
}

// The replacement answer source below captures nothing, so these two globals carry the chosen
// button into it and the question it was asked back out.
platform::BoxAnswer g_answer = platform::BoxAnswer::Abort;
std::string g_asked;

TEST(PhysicsErrorReporter, AnAssertionAsksTheUserAndAnswersForTheChosenButton) {
    struct Case {
        platform::BoxAnswer answer;
        int32_t response;
    };
    const std::vector<Case> cases = {
        {platform::BoxAnswer::Retry, platform::phys::NX_AR_CONTINUE},
        {platform::BoxAnswer::Ignore, platform::phys::NX_AR_IGNORE},
        {platform::BoxAnswer::Abort, platform::phys::NX_AR_BREAKPOINT},
    };
    // Stands in for the real message box, which would otherwise wait for a user. The earlier
    // source is kept and put back at the end, so later tests are not answered by this one.
    platform::BoxAnswerSource previous =
        platform::set_box_answer_source([](const std::string& title, const std::string& text) {
            g_asked = title + "|" + text;
            return g_answer;
        });
    for (const Case& c : cases) {
        LogCapture log;
        g_answer = c.answer;
        PhysicsErrorReporter reporter;
        EXPECT_EQ(reporter.report_assert_violation("bad pose", "scene.cpp", 40), c.response);
        EXPECT_EQ(g_asked, "AssertViolation, see console for details.|bad pose");
        EXPECT_EQ(log.texts_with(kSeverityError),
                  Texts{"access violation : [bad pose] ([scene.cpp] line 40)"});
    }
    platform::set_box_answer_source(previous);
}

}  // namespace

namespace {

// An engine of its own over the real layer, with a repository, a store and a log.
class PhysicsEngineTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the release still finds the log, store and
    // repository in place. Several tests have already released the engine themselves, so a
    // repeated release has to be harmless.
    void TearDown() override { engine.release(); }

    LogCapture log;
    MainStore store;
    // Declaration order matters: members are destroyed in reverse, so the engine is uninstalled
    // and destroyed while the repository is still installed and the log still captures.
    ObjectRepository repository;
    ScopedInstance<ObjectRepository> installed_repository{&repository};
    PhysicsEngine engine;
    ScopedInstance<PhysicsEngine> installed_engine{&engine};
};

TEST_F(PhysicsEngineTest, TheSdkIsMadeOnceWithItsParametersInOrder) {
    phys::ScopedCallLog calls;
    ASSERT_TRUE(engine.create_sdk());
    phys::Sdk* sdk = engine.sdk();
    ASSERT_NE(sdk, nullptr);
    // A second call succeeds without making anything: the pointer stays the same and the call log
    // holds a single create_sdk.
    EXPECT_TRUE(engine.create_sdk());
    EXPECT_EQ(engine.get_sdk(), sdk);
    EXPECT_EQ(phys::CallLog::instance().count("create_sdk"), 1u);
    EXPECT_EQ(phys::CallLog::instance().lines_of("set_parameter"),
              (Texts{"set_parameter 1 0.0025", "set_parameter 8 0", "set_parameter 7 5", "set_parameter 39 1",
                     "set_parameter 63 1", "set_parameter 92 1", "set_parameter 33 1", "set_parameter 34 1",
                     "set_parameter 37 1", "set_parameter 47 1", "set_parameter 48 1"}));
    EXPECT_NE(engine.allocator(), nullptr);
    EXPECT_NE(engine.trigger_report(), nullptr);
    EXPECT_NE(engine.controller_report(), nullptr);
    EXPECT_NE(engine.contact_report(), nullptr);
}

TEST_F(PhysicsEngineTest, TheSdkIsToldTheGamesIdentityOrItsDefaults) {
    struct Case {
        const char* ini;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"", "create_sdk 02080100 Bellcrane undefined 0.9 en"},
        {"[game]\nid = demo\nversion = 1.2\n", "create_sdk 02080100 Bellcrane demo 1.2 en"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the identity read during creation comes from that case's
        // text. With no game section the id falls back to undefined and the version to 0.9.
        MainStore settings;
        settings.parse(c.ini);
        phys::ScopedCallLog calls;
        ASSERT_TRUE(engine.create_sdk());
        EXPECT_EQ(phys::CallLog::instance().lines_of("create_sdk"), Texts{c.line});
        // Without this the next case would find an SDK already made, and create_sdk would return
        // true without writing the line being compared.
        engine.release();
    }
}

TEST_F(PhysicsEngineTest, AFailedCreationLogsItsCodeAndTextAndLeavesNoSdk) {
    // The flag chooses the kind of failure: true yields no SDK at all, false reports the code
    // beside a usable one. The code is logged as eight digits, so 2 reads 00000002.
    phys::set_next_create_error(2, true);
    EXPECT_FALSE(engine.create_sdk());
    EXPECT_TRUE(
        log.contains("Cannot create Physics SDK handler Error[00000002]: [The application supplied a "
                     "version number that does not match with the libraries.]"));
    EXPECT_EQ(engine.sdk(), nullptr);

    // The failure is armed again because the setting covers just the next creation, and get_sdk
    // must not get past it with a working SDK.
    phys::set_next_create_error(2, true);
    EXPECT_EQ(engine.get_sdk(), nullptr);
    EXPECT_TRUE(log.contains(" Physics SDK not INITIALIZIZED"));

    // A code beside a working SDK is logged, and the SDK is used.
    phys::set_next_create_error(5, false);
    EXPECT_TRUE(engine.create_sdk());
    EXPECT_NE(engine.sdk(), nullptr);
    EXPECT_TRUE(
        log.contains("Cannot create Physics SDK handler Error[00000005]: [A PhysX card was found, but it "
                     "did not reset (or initialize) properly.]"));
}

TEST_F(PhysicsEngineTest, EachReleaseOfACleanRunReportsStatisticsAndNoLeak) {
    // Two rounds show that the engine can start again after a release, with a new allocator that
    // writes its own statistics.
    for (int round = 0; round < 2; ++round) {
        PhysicsScene scene("hall");
        ASSERT_TRUE(scene.create());
        phys::BoxShapeDesc shape;
        shape.dimensions = phys::Vec3{1, 1, 1};
        phys::BodyDesc body;
        body.mass = 5;
        // The actor description refers to the body by pointer, so the body has to outlive the
        // create_actor call.
        phys::ActorDesc actor;
        actor.add_shape(shape);
        actor.body = &body;
        ASSERT_NE(scene.sdk_scene()->create_actor(actor), nullptr);
        ASSERT_TRUE(scene.push());
        scene.simulate(CurrentTime(0.5));
        scene.fetch_results();
        // Undone in reverse order: the scene leaves the stack, then frees its SDK scene, and then
        // the engine can release and answer true.
        ASSERT_TRUE(scene.pop());
        ASSERT_TRUE(scene.release());
        EXPECT_TRUE(engine.release());
        EXPECT_EQ(engine.allocator(), nullptr);
    }
    for (const std::string& line : log.texts()) {
        EXPECT_EQ(line.find("Memory leak"), std::string::npos) << line;
        EXPECT_EQ(line.find("Remaining allocs"), std::string::npos) << line;
    }
    // Allocation totals are not fixed here, so the line is matched by its prefix. Two matches mean
    // one report per round.
    size_t statistics = 0;
    for (const std::string& line : system_lines(log, kSeverityInformation))
        if (line.rfind("PhysX Allocator:Nb alloc: ", 0) == 0) ++statistics;
    EXPECT_EQ(statistics, 2u);
}

TEST_F(PhysicsEngineTest, AReleaseWithARegisteredSceneDetachesItAndAnswersFalse) {
    PhysicsScene scene("hall");
    ASSERT_TRUE(scene.create());
    ASSERT_TRUE(scene.push());
    ASSERT_TRUE(scene.create_controller_manager());
    // Created but never pushed, so it is not on the engine's stack. It is held by pointer so that
    // it can be destroyed midway, after the SDK has gone.
    auto idle = std::make_unique<PhysicsScene>("idle");
    ASSERT_TRUE(idle->create());

    // False reports the scene left on the stack, but the release is carried out all the same: the
    // SDK is gone, and both scenes have dropped their pointers into it.
    EXPECT_FALSE(engine.release());
    EXPECT_TRUE(log.contains(" Not all physics scenes released for scene manager"));
    EXPECT_EQ(engine.sdk(), nullptr);
    EXPECT_EQ(scene.sdk_scene(), nullptr);
    EXPECT_EQ(scene.controller_manager(), nullptr);
    EXPECT_FALSE(idle->created()) << "an unregistered scene lets go of the SDK too";
    idle.reset();
    EXPECT_FALSE(log.contains(" Physics NxScene not deleted: Can't delete physics scene"));

    // The detached scene neither steps nor queries the freed SDK.
    scene.simulate(CurrentTime(0.1));
    scene.fetch_results();
    Vector3 normal;
    // With no SDK scene to query, the ray reports no hit by returning the maximum distance it was
    // given, 9.
    EXPECT_EQ(scene.raycast_closest(Vector3{0, 5, 0}, Vector3{0, -1, 0}, normal, 9.0f, 0xffffffff), 9.0f);
    // The engine's release does not empty its stack, so the scene can still be popped and released
    // in the usual order.
    EXPECT_TRUE(scene.pop());
    EXPECT_TRUE(scene.release());
}

TEST_F(PhysicsEngineTest, ALoadGivesTheLoadedScenesFreshSdkScenes) {
    std::unique_ptr<PhysicsScene> loaded(PhysicsScene::create_instance("hall"));
    // Another object of the physics scene's kind is left alone.
    TestObject stranger("physics", kObjectPhysicsScene);
    MemoryStream empty;
    // An empty stream restores nothing and gives 0, yet the scene found in the repository still
    // receives a new SDK scene.
    EXPECT_EQ(engine.load(empty), 0);
    EXPECT_TRUE(loaded->created());
    // Released by hand so that no SDK scene is left open when the fixture releases the engine.
    EXPECT_TRUE(loaded->release());
}

TEST_F(PhysicsEngineTest, TheSceneStackRefusesTwiceAndUnknownScenes) {
    PhysicsScene first("first");
    PhysicsScene second("second");
    // Registration needs neither an SDK nor a created scene, as this test makes neither.
    EXPECT_TRUE(engine.register_scene(first));
    EXPECT_TRUE(engine.register_scene(second));
    EXPECT_FALSE(engine.register_scene(first));
    EXPECT_TRUE(
        log.contains("Can't push physics scene [Unlinked physics scene] on stack: already registered"));
    EXPECT_TRUE(engine.unregister_scene(first));
    EXPECT_EQ(engine.scene_stack().count(), 1);
    // The stack holds handle index values instead of pointers, so the remaining entry is compared
    // by index.
    EXPECT_EQ(engine.scene_stack()[0], ObjectHandle(&second).index_value());
    EXPECT_FALSE(engine.unregister_scene(first));
    EXPECT_TRUE(log.contains("Can't pop physics scene [Unlinked physics scene] from stack: register first"));

    // Only scenes on the stack are marked. The second one is still there and gets the flag, while
    // the first was taken off above and stays untouched.
    engine.mark_scenes_restored();
    EXPECT_TRUE(second.flags & PhysicsScene::kResyncControllers);
    EXPECT_FALSE(first.flags & PhysicsScene::kResyncControllers);
    // The scenes are locals and die before the fixture's teardown, so the stack is emptied while
    // they still exist.
    EXPECT_TRUE(engine.unregister_scene(second));
}

}  // namespace
