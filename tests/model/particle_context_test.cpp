/*
 * Checks how a particle record's context lives and what it hands to the renderer. Pushing a
 * particle on an X4ParticleData puts a ParticleContext on the record's link, and popping the last
 * one takes it away again. In between, is_active works out visibility and sort keys, update posts
 * entries to the registry's draw lists, and draw turns a run of such entries into quads in the
 * shared dynamic batch. The registry's lock stands across this path: while it is held, pushes and
 * pops are refused.
 */
#include "core/model/particle_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/render/frame/draw_list.h"
#include "support/particle_render_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// What draw list 0 holds: per bucket its key and its entries as
// (instance, layer), for entries of the link.
using Posted = std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>>;

// Buckets with no entry of this link are left out, so entries posted by other links can't disturb
// a comparison. Buckets and entries keep the order of the list, which makes the order in an
// expected value count too.
Posted posted(const RenderObjectRegistry& registry, const RenderObjectLink* link) {
    Posted result;
    for (const DrawBucket& bucket : registry.list(0).buckets()) {
        std::vector<std::pair<int32_t, int32_t>> entries;
        for (const DrawEntry& entry : bucket.entries) {
            if (entry.link == link) entries.emplace_back(entry.instance, entry.pass);
        }
        if (!entries.empty()) result.emplace_back(bucket.key, entries);
    }
    return result;
}

using ParticleContextTest = ParticleRenderTest;

// Follows one context from the first push to the last pop. A second push must reuse it, since the
// same pointer is compared after both pushes.
TEST_F(ParticleContextTest, FirstPushMakesTheContextAndTheLastPopRemovesIt) {
    X4ParticleData& data = record();
    Particle& a = particle("a");
    Particle& b = particle("b");
    EXPECT_EQ(data.link.context(), nullptr);

    ASSERT_TRUE(data.push_instance(a));
    ObjectContext* context = data.link.context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->type(), ObjectContext::kParticleContext);
    EXPECT_TRUE(data.link.chained());
    ASSERT_TRUE(data.push_instance(b));
    EXPECT_EQ(data.link.context(), context);
    // This reference is good only while a particle is still pushed. The last pop takes the context
    // off the link, so the checks after it go through the link and the record instead.
    const ParticleContext& own = static_cast<const ParticleContext&>(*context);
    EXPECT_EQ(own.instances().count(), 2);
    EXPECT_EQ(data.references.list.count(), 2);
    EXPECT_TRUE(a.pushed() && b.pushed());

    ASSERT_TRUE(data.pop_instance(a));
    EXPECT_FALSE(a.pushed());
    ASSERT_EQ(data.link.context(), context);
    ASSERT_EQ(own.instances().count(), 1);
    // Popping the first of two moves the other one down to index 0, so an instance's index isn't
    // stable across pops.
    EXPECT_EQ(own.instances()[0], &b);
    ASSERT_TRUE(data.pop_instance(b));
    EXPECT_EQ(data.link.context(), nullptr);
    EXPECT_FALSE(data.link.chained());
    EXPECT_EQ(data.references.list.count(), 0);
}

// Each refusal must leave the pushed flag, the reference list and the context as they were just
// before the refused push, and log exactly the given lines in that order.
TEST_F(ParticleContextTest, RefusedPushesLogTheirReasonAndChangeNothing) {
    struct Case {
        const char* name;
        const char* effect;
        bool locked;
        bool pushed_before;
        Texts lines;
    };
    // An effect that can't be loaded gives two lines, one for the resource itself and one for the
    // failed registration, while the other two refusals stop at a single line.
    const std::vector<Case> cases = {
        {"locked", "fire", true, false, {"Can't push particle [locked] (fire): render context locked"}},
        {"twice", "fire", false, true, {"Can't push particle [twice] twice"}},
        {"lost",
         "missing",
         false,
         false,
         {"Can't push particle data: resourse [missing] is invalid",
          "Can't push particle data instance to particle resource repository"}},
    };
    for (const Case& c : cases) {
        X4ParticleData& data = record(c.effect);
        Particle& made = particle(c.name, {0.0f, 0.0f, 0.0f}, c.effect);
        if (c.pushed_before) {
            ASSERT_TRUE(data.push_instance(made)) << c.name;
        }
        // The state is taken after the preparing push. For "twice" the list therefore already
        // holds one particle and must still hold one after the refusal, not zero.
        const int32_t listed = data.references.list.count();
        const ObjectContext* context = data.link.context();
        // Marks the end of the log so far, so that lines from earlier cases or from the preparing
        // push don't enter the comparison.
        const size_t first = log.texts().size();
        if (c.locked) registry().lock();
        EXPECT_FALSE(data.push_instance(made)) << c.name;
        // Runs in each case, locked or not. Without it the lock of the first case would still be
        // held when the second case makes its preparing push.
        registry().unlock();
        EXPECT_EQ(made.pushed(), c.pushed_before) << c.name;
        EXPECT_EQ(data.references.list.count(), listed) << c.name;
        EXPECT_EQ(data.link.context(), context) << c.name;
        EXPECT_EQ(logged_since(first), c.lines) << c.name;
    }
}

// Two separate refusals: a pushed particle can't leave while the registry is locked, and a
// particle that was never pushed can't be popped even when it is unlocked.
TEST_F(ParticleContextTest, PopsWhileLockedOrUnpushedAreRefused) {
    X4ParticleData& data = record();
    Particle& kept = particle("kept");
    Particle& loose = particle("loose");
    ASSERT_TRUE(data.push_instance(kept));

    registry().lock();
    EXPECT_FALSE(data.pop_instance(kept));
    registry().unlock();
    EXPECT_TRUE(kept.pushed());
    EXPECT_NE(data.link.context(), nullptr);
    EXPECT_TRUE(log.contains("Can't pop particle [kept] (fire): render context locked"));

    EXPECT_FALSE(data.pop_instance(loose));
    EXPECT_TRUE(log.contains("Can't pop particle data [loose]: push first"));
}

// Six particles with two layers each could post twelve entries, but only four remain. A particle
// must be visible and placed and not be a screen one, and a layer must be both visible and
// enabled.
TEST_F(ParticleContextTest, EachVisibleLayerOfEachVisibleParticlePostsOneEntry) {
    X4ParticleData& data = record();
    Particle& both = particle("both");
    Particle& first_only = particle("first_only");
    Particle& invisible = particle("invisible");
    Particle& unplaced = particle("unplaced");
    Particle& screen = particle("screen");
    Particle& second_enabled = particle("second_enabled");
    for (Particle* made : {&both, &first_only, &invisible, &unplaced, &screen, &second_enabled}) {
        ASSERT_TRUE(data.push_instance(*made));
        // The flags and the sort keys below are set by hand and is_active isn't called, so update
        // is seen to work from the values it finds.
        made->flags |= Particle::kVisible;
        for (auto& emitter : made->emitters) emitter->flags |= ParticleEmitter::kVisible;
    }
    both.sort_key = 100;
    first_only.sort_key = 200;
    first_only.emitters[1]->flags &= ~ParticleEmitter::kVisible;
    invisible.flags &= ~Particle::kVisible;
    unplaced.flags &= ~Particle::kPlaced;
    screen.flags |= Particle::kScreen;
    second_enabled.sort_key = 300;
    second_enabled.emitters[0]->flags &= ~ParticleEmitter::kEnabled;

    data.link.context()->update(Matrix4x3());
    // The first number of an entry is the particle's position in push order, not a count of those
    // posted: second_enabled stays 5 although particles 2 to 4 post nothing. Its layer 0 is
    // disabled, so its one entry has layer 1.
    const Posted expected = {
        {100 + kFirstKey, {{0, 0}}},
        {100 + kSecondKey, {{0, 1}}},
        {200 + kFirstKey, {{1, 0}}},
        {300 + kSecondKey, {{5, 1}}},
    };
    EXPECT_EQ(posted(registry(), &data.link), expected);
}

// The key falls by 10000 per unit of distance from 100000000. The camera is moved to (0, 1, 0)
// after the pushes, so the keys must come from is_active, which has to run before update.
TEST_F(ParticleContextTest, NearerParticleLandsInTheLargerKey) {
    X4ParticleData& data = record();
    const ParticlePoint seen = drawn_point({0.0f, 0.0f, 0.0f}, true);
    Particle& far = particle("far", {0.0f, 0.0f, 5.0f}, "fire", {seen});
    Particle& near = particle("near", {0.0f, 3.0f, 0.0f}, "fire", {seen});
    ASSERT_TRUE(data.push_instance(far));
    ASSERT_TRUE(data.push_instance(near));
    services.camera = {0.0f, 1.0f, 0.0f};

    EXPECT_TRUE(data.link.context()->is_active());
    // The offset from the camera is (0, -1, 5), so the distance is the root of 26, about 5.1. The
    // expected value is computed in float and then truncated, because an exact integer could
    // differ by rounding at this size.
    EXPECT_EQ(far.sort_key, static_cast<int32_t>(100000000.0f - std::sqrt(26.0f) * 10000.0f));
    // The offset is (0, 2, 0), so the distance is 2 and the key 99980000, larger than that of the
    // far particle.
    EXPECT_EQ(near.sort_key, 100000000 - 20000);
    data.link.context()->update(Matrix4x3());
    const Posted expected = {
        {far.sort_key + kFirstKey, {{0, 0}}},
        {far.sort_key + kSecondKey, {{0, 1}}},
        {near.sort_key + kFirstKey, {{1, 0}}},
        {near.sort_key + kSecondKey, {{1, 1}}},
    };
    EXPECT_EQ(posted(registry(), &data.link), expected);
}

// With its box out of view the only particle makes is_active return false, and an update called
// all the same must post nothing.
TEST_F(ParticleContextTest, ParticleOutOfViewPostsNothing) {
    X4ParticleData& data = record();
    Particle& made = particle("out", {0.0f, 0.0f, 0.0f}, "fire", {drawn_point({0.0f, 0.0f, 0.0f}, true)});
    ASSERT_TRUE(data.push_instance(made));
    services.box_seen = false;

    EXPECT_FALSE(data.link.context()->is_active());
    data.link.context()->update(Matrix4x3());
    EXPECT_TRUE(posted(registry(), &data.link).empty());
}

// Draw walks from the start index by the given step while entries belong to its own link, and
// returns the index where it stopped.
TEST_F(ParticleContextTest, DrawTakesItsOwnRunAndTheBatchGetsOneQuadPerVisiblePoint) {
    X4ParticleData& data = record();
    const std::vector<ParticlePoint> points = {drawn_point({0.0f, 0.0f, 1.0f}, true),
                                               drawn_point({1.0f, 0.0f, 1.0f}, false),
                                               drawn_point({2.0f, 0.0f, 1.0f}, true)};
    Particle& made = particle("drawn", {0.0f, 0.0f, 0.0f}, "fire", points);
    ASSERT_TRUE(data.push_instance(made));
    made.emitters[1]->flags &= ~ParticleEmitter::kEnabled;
    RenderObjectLink other(registry(), "other");

    DynamicArray<DrawEntry> entries;
    entries.append(DrawEntry{&other, 0, 0, 0, 0.0f, 0, 0});
    entries.append(DrawEntry{&data.link, 0, 1, 0, 0.0f, 0, 0});
    entries.append(DrawEntry{&data.link, 0, 0, 0, 0.0f, 0, 0});
    // Index 7 matches nothing pushed, as there is one particle. The walk has to pass over this
    // entry and still draw the ones after it.
    entries.append(DrawEntry{&data.link, 7, 0, 0, 0.0f, 0, 0});
    entries.append(DrawEntry{&other, 0, 0, 0, 0.0f, 0, 0});
    DynamicBatch& batch = core().dynamic_batch();

    // Starting at 3 and stepping by -1, the walk covers entries 3, 2 and 1 and stops at 0, which
    // belongs to the other link. Entry 4 lies behind the start and isn't reached.
    EXPECT_EQ(data.link.context()->draw(entries, 3, -1), 0);
    // Two of the three points are visible and each takes six places in the batch, so the range is
    // 12 long.
    EXPECT_EQ(batch.end - batch.start, 2 * 6);
    EXPECT_EQ(batch.material, &made.emitters[0]->material);
    EXPECT_TRUE(made.emitters[0]->material.allocated);
    // The disabled layer has an entry in the run, yet its material stays unallocated.
    EXPECT_FALSE(made.emitters[1]->material.allocated);
}

// The run must still be consumed when the header isn't loaded, or the caller would meet the same
// entries again. Going up from 0 over two entries, draw returns 2, one past the last.
TEST_F(ParticleContextTest, UnloadedEffectSkipsItsRunWithoutDrawing) {
    X4ParticleData& data = record();
    Particle& made = particle("drawn", {0.0f, 0.0f, 0.0f}, "fire", {drawn_point({0.0f, 0.0f, 1.0f}, true)});
    ASSERT_TRUE(data.push_instance(made));
    DynamicArray<DrawEntry> entries;
    entries.append(DrawEntry{&data.link, 0, 0, 0, 0.0f, 0, 0});
    entries.append(DrawEntry{&data.link, 0, 1, 0, 0.0f, 0, 0});
    data.entry.flags &= ~kResourceHeaderLoaded;

    EXPECT_EQ(data.link.context()->draw(entries, 0, 1), 2);
    EXPECT_EQ(core().dynamic_batch().end, 0);
    // Puts the flag back so that the fixture tears down a record marked as loaded.
    data.entry.flags |= kResourceHeaderLoaded;
}

// Particles still pushed are listed by index and name under one heading line, and the check
// returns false.
TEST_F(ParticleContextTest, CheckReleasedListsTheParticlesLeft) {
    X4ParticleData& data = record();
    Particle& a = particle("a");
    Particle& b = particle("b");
    ASSERT_TRUE(data.push_instance(a));
    ASSERT_TRUE(data.push_instance(b));
    ObjectContext& context = *data.link.context();

    const size_t first = log.texts().size();
    EXPECT_FALSE(context.check_released());
    EXPECT_EQ(logged_since(first),
              (Texts{"Not all particle references release for model [fire]", " 0) a", " 1) b"}));
    ASSERT_TRUE(data.pop_instance(a));
    ASSERT_TRUE(data.pop_instance(b));
    // The two pops have removed the context, so the reference above no longer points to a live
    // object. A fresh context on the same link and record stands in for the empty case.
    EXPECT_TRUE(ParticleContext(data.link, data).check_released());
}

}  // namespace
