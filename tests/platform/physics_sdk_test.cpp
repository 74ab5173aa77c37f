/*
 * Covers the life of the physics SDK and the state it keeps: creation codes, memory use, call log,
 * parameters and scene creation. Creations share one counted instance, so each successful
 * create_sdk needs its own release_sdk, or the instance would live on into the next test. Every
 * test passes in its own counting allocator, which must outlive the last release. The forced
 * creation error and the call log sit outside any SDK object, so tests have to leave them used up
 * or switched off.
 */
#include "platform/physics/physics_sdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/physics_actor.h"
#include "platform/physics/physics_call_log.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/physics_shape.h"
#include "support/physics_layer_doubles.h"

namespace phys = platform::phys;
using physics_doubles::CountingAllocator;
using physics_doubles::RecordingOutput;

TEST(PhysicsSdk, SecondCreateAnswersTheSameSdkUntilTheLastRelease) {
    CountingAllocator allocator;
    RecordingOutput output;
    int32_t error = -1;
    phys::Sdk* first = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, &error);
    ASSERT_NE(first, nullptr);
    phys::Sdk* second = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, &error);
    EXPECT_EQ(second, first);
    phys::release_sdk(second);
    // Still alive: the first creation holds it.
    EXPECT_NE(first->create_scene(phys::SceneDesc{}), nullptr);
    phys::release_sdk(first);
    // The scene made above is never released by itself, so zero live blocks also shows that the
    // last release takes the scenes with it.
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST(PhysicsSdk, CreationAnswersItsErrorCode) {
    struct Case {
        const char* name;
        uint32_t version;
        bool force;
        int32_t forced_code;
        bool forced_fail;
        bool invalid_desc;
        int32_t expected_code;
        bool created;
    };
    // The code and the outcome are forced separately: code 2 comes with a null SDK, code 5 with a
    // working one. A non-zero code therefore does not prove that nothing was created, which is why
    // the loop decides on the pointer whether to release.
    const Case cases[] = {
        {"plain", phys::kSdkVersion, false, 0, false, false, phys::NXCE_NO_ERROR, true},
        {"wrong version", 0x02070000, false, 0, false, false, phys::NXCE_WRONG_VERSION, false},
        {"invalid descriptor", phys::kSdkVersion, false, 0, false, true, phys::NXCE_DESCRIPTOR_INVALID,
         false},
        {"forced failure", phys::kSdkVersion, true, 2, true, false, 2, false},
        {"forced code on a created SDK", phys::kSdkVersion, true, 5, false, false, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        RecordingOutput output;
        phys::SdkDesc desc;
        if (c.invalid_desc) desc.hw_page_size = 0;
        // The next creation consumes the forced result, so it is set directly before the call it
        // is meant for.
        if (c.force) phys::set_next_create_error(c.forced_code, c.forced_fail);
        int32_t error = -1;
        phys::Sdk* sdk = phys::create_sdk(c.version, {}, &allocator, &output, desc, &error);
        EXPECT_EQ(error, c.expected_code);
        EXPECT_EQ(sdk != nullptr, c.created);
        if (sdk) phys::release_sdk(sdk);
    }
    // The forced code is used once.
    CountingAllocator allocator;
    int32_t error = -1;
    phys::Sdk* sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, nullptr, {}, &error);
    EXPECT_EQ(error, phys::NXCE_NO_ERROR);
    ASSERT_NE(sdk, nullptr);
    phys::release_sdk(sdk);
}

TEST(PhysicsSdk, BulletMemoryGoesThroughTheAllocatorAndIsAllReturned) {
    CountingAllocator allocator;
    RecordingOutput output;
    phys::Sdk* sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    phys::Scene* scene = sdk->create_scene(phys::SceneDesc{});
    ASSERT_NE(scene, nullptr);
    // The count is taken here so that the later check can tell the actor's allocations from those
    // of the SDK and the scene.
    const int after_scene = allocator.allocations;
    EXPECT_GT(after_scene, 0);
    phys::BoxShapeDesc box;
    box.dimensions = {0.5f, 0.5f, 0.5f};
    phys::BodyDesc body;
    body.mass = 2.0f;
    phys::ActorDesc actor;
    actor.add_shape(box);
    actor.body = &body;
    ASSERT_NE(scene->create_actor(actor), nullptr);
    EXPECT_GT(allocator.allocations, after_scene);
    // A full step is run so that memory taken while simulating is part of the balance checked at
    // the end.
    scene->simulate(0.05f);
    scene->fetch_results(phys::NX_RIGID_BODY_FINISHED, true, nullptr);
    EXPECT_GT(allocator.live_blocks(), 0u);
    // The actor and scene are left for the SDK's release to take.
    phys::release_sdk(sdk);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.unknown_frees, 0);
    EXPECT_TRUE(output.errors.empty());
}

TEST(PhysicsSdk, CallLogRecordsCallsInOrderOnlyWhileOn) {
    CountingAllocator allocator;
    phys::Sdk* sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, nullptr, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    // This call is identical to the first logged one but comes before the log is on. The expected
    // list holds it once, so recording too early would show.
    sdk->set_parameter(phys::NX_SKIN_WIDTH, 0.0025f);
    std::vector<std::string> lines;
    {
        phys::ScopedCallLog log;
        sdk->set_parameter(phys::NX_SKIN_WIDTH, 0.0025f);
        sdk->set_parameter(phys::NX_CONTINUOUS_CD, 0.0f);
        phys::SceneDesc desc;
        // The value 9 identifies the scene in the log: it appears in both the create_scene and the
        // simulate lines.
        desc.user_data = 9;
        phys::Scene* scene = sdk->create_scene(desc);
        scene->set_group_collision_flag(0, 2, true);
        scene->set_actor_group_pair_flags(0, 2,
                                          phys::NX_NOTIFY_ON_START_TOUCH | phys::NX_NOTIFY_ON_END_TOUCH);
        scene->simulate(0.025f);
        // The lines are copied while the log is still on, because they are gone once the scope
        // ends.
        lines = log.lines();
        EXPECT_EQ(phys::CallLog::instance().count("set_parameter"), 2u);
    }
    // Values are logged as plain numbers: true becomes 1, and the two touch flags or-ed together
    // become 6.
    const std::vector<std::string> expected = {
        "set_parameter 1 0.0025",
        "set_parameter 8 0",
        "create_scene 9",
        "set_group_collision_flag 0 2 1",
        "set_actor_group_pair_flags 0 2 6",
        "simulate 9 0.025",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(phys::CallLog::instance().lines().empty());
    sdk->set_parameter(phys::NX_SKIN_WIDTH, 0.1f);
    EXPECT_TRUE(phys::CallLog::instance().lines().empty());
    phys::release_sdk(sdk);
}

TEST(PhysicsSdk, ParametersAreKeptAndUnknownOnesRefused) {
    CountingAllocator allocator;
    RecordingOutput output;
    phys::Sdk* sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    EXPECT_TRUE(sdk->set_parameter(phys::NX_MAX_ANGULAR_VELOCITY, 5.0f));
    EXPECT_FLOAT_EQ(sdk->get_parameter(phys::NX_MAX_ANGULAR_VELOCITY), 5.0f);
    EXPECT_FALSE(sdk->set_parameter(phys::Parameter(500), 1.0f));
    ASSERT_EQ(output.errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must begin with code 1.
    EXPECT_EQ(output.errors[0].rfind("1 ", 0), 0u) << output.errors[0];
    phys::release_sdk(sdk);
}

TEST(PhysicsSdk, InvalidSceneDescriptorGivesNoScene) {
    CountingAllocator allocator;
    RecordingOutput output;
    phys::Sdk* sdk = phys::create_sdk(phys::kSdkVersion, {}, &allocator, &output, {}, nullptr);
    ASSERT_NE(sdk, nullptr);
    phys::SceneDesc desc;
    desc.max_timestep = 0.0f;
    EXPECT_EQ(sdk->create_scene(desc), nullptr);
    // The refused scene must not stay registered with the SDK either.
    EXPECT_EQ(sdk->get_nb_scenes(), 0u);
    EXPECT_EQ(output.errors.size(), 1u);
    phys::release_sdk(sdk);
}
