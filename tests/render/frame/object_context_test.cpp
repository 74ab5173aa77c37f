/*
 * Attaches recording contexts to links of a registry and checks how the chain and the ownership of
 * the contexts change. A created context puts its link into the registry's doubly linked chain; a
 * release deletes the context and takes the link out again. Both are refused with a log line while
 * the registry is locked. A dying context writes a "delete" entry to the shared journal, so the
 * tests can tell who owned it and when it went, while chain_of confirms that the forward and
 * backward pointers agree.
 */
#include "core/render/frame/object_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/render/frame/render_registry.h"
#include "support/log_capture.h"
#include "support/recording_context.h"

namespace {

using Texts = std::vector<std::string>;

// The names of the chained links, first to last, checking the backward
// pointers on the way.
Texts chain_of(const RenderObjectRegistry& registry) {
    Texts names;
    const RenderObjectLink* previous = nullptr;
    for (const RenderObjectLink* link = registry.first_link(); link; link = link->next()) {
        EXPECT_EQ(link->previous(), previous) << link->name();
        names.push_back(link->name());
        previous = link;
    }
    // The walk ends on the last link, or on null for an empty chain, so a last pointer left stale
    // by an unchaining shows up here.
    EXPECT_EQ(registry.last_link(), previous);
    return names;
}

// Members are destroyed in reverse order: the links go before the registry they are chained in,
// and the journal outlives the contexts that write to it.
class RenderObjectLinkTest : public ::testing::Test {
protected:
    LogCapture log;
    Texts journal;
    RenderObjectRegistry registry;
    RenderObjectLink first{registry, "first"};
    RenderObjectLink second{registry, "second"};
    RenderObjectLink third{registry, "third"};
};

TEST_F(RenderObjectLinkTest, NewestLinkFollowsTheFirst) {
    ASSERT_TRUE(RecordingContext::attach(first, "first", journal));
    ASSERT_TRUE(RecordingContext::attach(second, "second", journal));
    ASSERT_TRUE(RecordingContext::attach(third, "third", journal));

    // The first link keeps the head and later ones go in right behind it: first, then first
    // second, then first third second.
    EXPECT_EQ(chain_of(registry), (Texts{"first", "third", "second"}));
}

TEST_F(RenderObjectLinkTest, ReleaseUnchainsFromAnyPlace) {
    struct Case {
        const char* released;
        Texts left;
    };
    const Case cases[] = {
        {"first", {"third", "second"}},
        {"third", {"first", "second"}},
        {"second", {"first", "third"}},
    };
    for (const Case& c : cases) {
        RenderObjectRegistry local;
        RenderObjectLink links[] = {{local, "first"}, {local, "second"}, {local, "third"}};
        for (RenderObjectLink& link : links)
            ASSERT_TRUE(RecordingContext::attach(link, link.name(), journal));
        journal.clear();

        for (RenderObjectLink& link : links) {
            if (std::string(link.name()) != c.released) continue;
            EXPECT_TRUE(link.release());
            EXPECT_EQ(link.context(), nullptr);
            EXPECT_FALSE(link.chained());
        }
        EXPECT_EQ(journal, (Texts{std::string("delete ") + c.released})) << c.released;
        EXPECT_EQ(chain_of(local), c.left) << c.released;
    }
}

TEST_F(RenderObjectLinkTest, CreateWhileLockedIsRefusedAndCallerKeepsContext) {
    registry.lock();
    std::unique_ptr<ObjectContext> context = std::make_unique<RecordingContext>("first", journal);

    EXPECT_FALSE(first.create(context));

    // The pointer was passed as an lvalue, so a refusal can leave the context with the caller
    // instead of destroying it.
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(first.context(), nullptr);
    EXPECT_FALSE(first.chained());
    EXPECT_EQ(registry.first_link(), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"Can't create render object [first]: Render context locked"}));
}

TEST_F(RenderObjectLinkTest, ReleaseWhileLockedKeepsContextAndChain) {
    ASSERT_TRUE(RecordingContext::attach(first, "first", journal));
    registry.lock();

    EXPECT_FALSE(first.release());
    EXPECT_NE(first.context(), nullptr);
    EXPECT_EQ(chain_of(registry), (Texts{"first"}));
    EXPECT_EQ(log.texts(), (Texts{"Can't release render object [first]: Render context locked"}));

    registry.unlock();
    EXPECT_TRUE(first.release());
    EXPECT_EQ(registry.first_link(), nullptr);
}

TEST_F(RenderObjectLinkTest, SecondContextIsRefusedWithoutChainingTwice) {
    ASSERT_TRUE(RecordingContext::attach(first, "first", journal));
    ASSERT_TRUE(RecordingContext::attach(second, "second", journal));

    // The refused context finds no owner, so attach returns null and the context is deleted, which
    // journals "delete again". The one already held stays.
    EXPECT_EQ(RecordingContext::attach(first, "again", journal), nullptr);

    EXPECT_EQ(chain_of(registry), (Texts{"first", "second"}));
    EXPECT_EQ(journal, (Texts{"delete again"}));
}

TEST_F(RenderObjectLinkTest, ReleasingAnUnchainedLinkChangesNothing) {
    ASSERT_TRUE(RecordingContext::attach(first, "first", journal));

    EXPECT_TRUE(second.release());

    EXPECT_EQ(chain_of(registry), (Texts{"first"}));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(RenderObjectLinkTest, DestroyedLinkLeavesTheChain) {
    ASSERT_TRUE(RecordingContext::attach(first, "first", journal));
    {
        // At the closing brace the chain is first, second, passing, so the destructor has to
        // unchain the last link and move the registry's last pointer back to second.
        RenderObjectLink passing(registry, "passing");
        ASSERT_TRUE(RecordingContext::attach(passing, "passing", journal));
        ASSERT_TRUE(RecordingContext::attach(second, "second", journal));
    }
    EXPECT_EQ(chain_of(registry), (Texts{"first", "second"}));
    EXPECT_EQ(journal, (Texts{"delete passing"}));
}

TEST(RenderObjectLink, OutlivesItsRegistry) {
    LogCapture log;
    Texts journal;
    auto registry = std::make_unique<RenderObjectRegistry>();
    RenderObjectLink link(*registry, "barrel");
    ASSERT_TRUE(RecordingContext::attach(link, "barrel", journal));

    // Destroying the registry unchains the link and clears its registry pointer but leaves it its
    // context, which the later release deletes.
    registry.reset();

    EXPECT_FALSE(link.chained());
    EXPECT_EQ(link.registry(), nullptr);
    EXPECT_TRUE(link.release());
    EXPECT_EQ(journal, (Texts{"delete barrel"}));
}

}  // namespace
