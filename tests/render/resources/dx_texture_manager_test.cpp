/*
 * Checks the texture manager's bookkeeping: the sorted list of handlers, attaching and detaching
 * references, bulk loading and freeing, ageing, and the making of handlers from packaged, loose
 * and procedural sources. Most tests put fake handlers into an installed manager and count their
 * loads and frees. The bulk fixture builds on the basic one and the ageing fixture on the bulk
 * one, adding a clock that moves only when a test moves it. The content tests instead build a
 * package database and run the manager without a device. Fake handlers load only when they are
 * told to, so a test sets the allocated state, caching and use times before the operation it looks
 * at.
 */
#include "core/render/resources/dx_texture_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/debug_flags.h"
#include "core/foundation/scoped_instance.h"
#include "core/foundation/time_system.h"
#include "core/render/resources/texture_ref.h"
#include "platform/system/file.h"
#include "support/gfx_device_fixture.h"
#include "support/log_capture.h"
#include "support/recording_loading_progress.h"
#include "support/resource_content.h"
#include "support/texture_doubles.h"

namespace {

class DXTextureManagerTest : public GfxDeviceTest {
protected:
    // A reference in use, holding nothing yet.
    static void name_reference(TextureRef& reference, int32_t kind = TextureRef::kKind2D) {
        // The name given here is the one that appears as [ref] in the log lines the tests expect.
        reference.set(kind, "ref", 1, 1, 0);
    }

    // Declared before the manager, which takes the pointer in its initializer. Members are
    // destroyed in reverse order, so the manager also goes before this reference to the device.
    platform::GfxRef<platform::GfxDevice> device = make_device();
    LogCapture log;
    InstalledTextureManager textures{device.get()};
};

}  // namespace

TEST_F(DXTextureManagerTest, HandlersAreKeptSortedAndFoundByExactName) {
    // The names are added out of order and brick twice. The list must come out sorted, with one
    // handler for the repeated name.
    for (const char* name : {"water", "brick", "sand", "brick"}) textures.add(name);
    ASSERT_EQ(textures.manager.handler_count(), 3);
    EXPECT_STREQ(textures.manager.handler_at(0)->name(), "brick");
    EXPECT_STREQ(textures.manager.handler_at(1)->name(), "sand");
    EXPECT_STREQ(textures.manager.handler_at(2)->name(), "water");

    // The last argument chooses between a real request and a probe that creates nothing. For a
    // handler already in the list both return the same pointer.
    DXTextureHandler* sand = textures.manager.get_handler("sand", DXTextureManager::kKindAnyFile, false);
    EXPECT_EQ(sand, textures.manager.handler_at(1));
    EXPECT_EQ(textures.manager.get_handler("sand", DXTextureManager::kKindAnyFile, true), sand);
    // The comparison is exact: another letter case or a mere prefix finds nothing. No file stands
    // behind these names, so nothing is created for them either, and a null name is answered with
    // null.
    EXPECT_EQ(textures.manager.get_handler("Sand", DXTextureManager::kKindAnyFile, false), nullptr);
    EXPECT_EQ(textures.manager.get_handler("san", DXTextureManager::kKindAnyFile, false), nullptr);
    EXPECT_EQ(textures.manager.get_handler(nullptr, DXTextureManager::kKindAnyFile, false), nullptr);
}

TEST_F(DXTextureManagerTest, OpenTextureTypeTakesTheFirstReferencesKind) {
    FakeTextureHandler& cube = textures.add("cube");
    FakeTextureHandler& flat = textures.add("flat");
    // This handler has its type settled before it is attached. The cube reference is still
    // accepted, but it no longer changes the type.
    flat.texture_type = DXTextureHandler::kType2D;
    TextureRef reference;
    TextureRef other;
    name_reference(reference, TextureRef::kKindCube);
    name_reference(other, TextureRef::kKindCube);

    ASSERT_TRUE(textures.manager.attach(reference, 0, &cube, 0));
    ASSERT_TRUE(textures.manager.attach(other, 0, &flat, 0));
    EXPECT_EQ(cube.texture_type, DXTextureHandler::kTypeCube);
    EXPECT_EQ(flat.texture_type, DXTextureHandler::kType2D);
    reference.release(false);
    other.release(false);
}

// Attaching the first reference stores 0x100. The second comes while the handler is in use, so its
// 0x200 is dropped. Releasing both does not clear the flags, so the third attach adds 0x200000 to
// the 0x100 still there and gives 0x200100.
TEST_F(DXTextureManagerTest, UseFlagsGatherOnlyWhileUnreferenced) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef first;
    TextureRef second;
    TextureRef third;
    name_reference(first);
    name_reference(second);
    name_reference(third);

    ASSERT_TRUE(textures.manager.attach(first, 0x100, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(second, 0x200, &rock, 0));
    EXPECT_EQ(rock.use_flags, 0x100u);
    first.release(false);
    second.release(false);
    ASSERT_TRUE(textures.manager.attach(third, 0x200000, &rock, 0));
    EXPECT_EQ(rock.use_flags, 0x200100u);
    third.release(false);
}

TEST_F(DXTextureManagerTest, AttachLoadsOnlyWhileTexturesAreAllocated) {
    struct Case {
        const char* what;
        bool allocated;
        bool caching;
        double last_use;
        uint32_t use_flags;
        bool loads;
    };
    // Each row that must not load has one obstacle only: the manager is not allocated, caching is
    // on and the texture was never drawn (a last use of -1), or the handler is marked as never
    // aged. A last use of 0.0 already counts as drawn.
    const std::vector<Case> cases = {
        {"allocated, caching off", true, false, -1.0, 0, true},
        {"not allocated", false, false, 0.0, 0, false},
        {"caching, never drawn", true, true, -1.0, 0, false},
        {"caching, drawn before", true, true, 0.0, 0, true},
        {"never aged", true, false, 0.0, DXTextureHandler::kUseNeverAged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledTextureManager local(device.get());
        FakeTextureHandler& rock = local.add("rock");
        local.manager.set_allocated(c.allocated);
        texture_settings().enable_texture_caching = c.caching;
        rock.last_use_time = c.last_use;
        rock.use_flags = c.use_flags;
        // An arbitrary deadline that shows whether attach touched it. Loading the texture cancels
        // the pending release by setting it to 0, and an attach without a load leaves 40.
        rock.release_deadline = 40.0;

        TextureRef reference;
        name_reference(reference);
        // Attaching succeeds in every row; a texture that is not loaded yet is no failure.
        ASSERT_TRUE(local.manager.attach(reference, 0, &rock, 0));
        EXPECT_EQ(rock.texture() != nullptr, c.loads);
        EXPECT_EQ(rock.release_deadline, c.loads ? 0.0 : 40.0);
        reference.release(false);
    }
}

TEST_F(DXTextureManagerTest, FailedLoadAttachesNothing) {
    FakeTextureHandler& rock = textures.add("rock");
    // The manager is allocated and caching is not in play, so attach has to load at once and runs
    // into this failure. The reference and the count must then be as if attach had never been
    // called, which is why the test has nothing to release.
    rock.fail_load = true;
    textures.manager.set_allocated(true);
    TextureRef reference;
    name_reference(reference);

    EXPECT_FALSE(textures.manager.attach(reference, 0, &rock, 0));
    EXPECT_EQ(reference.handler, nullptr);
    EXPECT_EQ(rock.reference_count, 0);
}

TEST_F(DXTextureManagerTest, OccupiedSlotIsAReferenceOverload) {
    FakeTextureHandler& rock = textures.add("rock");
    FakeTextureHandler& sand = textures.add("sand");
    TextureRef reference;
    name_reference(reference);
    // Slot 0 is the reference's own handler and slot n is frames[n - 1]. The same handler may fill
    // several slots and is counted once for each, hence the count of 2 below.
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 1));

    // A filled slot is never overwritten. Both refused calls must leave the old handler in place
    // and must not raise the count of the new one.
    EXPECT_FALSE(textures.manager.attach(reference, 0, &sand, 0));
    EXPECT_FALSE(textures.manager.attach(reference, 0, &sand, 1));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>(2, " Texture [ref] already allocated. Possible reference overload"));
    EXPECT_EQ(rock.reference_count, 2);
    EXPECT_EQ(sand.reference_count, 0);
    EXPECT_EQ(reference.handler, &rock);
    EXPECT_EQ(reference.frames[0], &rock);
    reference.release(false);
}

TEST_F(DXTextureManagerTest, FrameSlotPastTheListGrowsItWithEmptyEntries) {
    FakeTextureHandler& rock = textures.add("rock");
    TextureRef reference;
    name_reference(reference);
    // Slot 3 is stored at frames[2], so the list grows to three entries, and the two skipped slots
    // must read as null rather than hold stray pointers. The capacity may be larger than the
    // count.
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 3));
    ASSERT_EQ(reference.frames.count(), 3);
    EXPECT_EQ(reference.frames.capacity(), 4);
    EXPECT_EQ(reference.frames[0], nullptr);
    EXPECT_EQ(reference.frames[1], nullptr);
    EXPECT_EQ(reference.frames[2], &rock);
    // Detached by its slot number, because the reference's own slot 0 was never filled.
    EXPECT_TRUE(textures.manager.detach(reference, &rock, 3, false));
}

TEST_F(DXTextureManagerTest, DetachingWhatTheSlotDoesNotHoldIsRefused) {
    FakeTextureHandler& rock = textures.add("rock");
    FakeTextureHandler& sand = textures.add("sand");
    TextureRef reference;
    name_reference(reference);
    ASSERT_TRUE(textures.manager.attach(reference, 0, &rock, 0));

    // The handler must match what the given slot holds. The first call names the wrong handler for
    // slot 0, the second the right handler for a slot that is empty. Neither may lower a count,
    // and the log names the handler that was asked for, not the one attached.
    EXPECT_FALSE(textures.manager.detach(reference, &sand, 0, false));
    EXPECT_FALSE(textures.manager.detach(reference, &rock, 1, false));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Texture [ref] not attached to [sand]",
                                                     "Texture [ref] not attached to [rock]"}));
    EXPECT_EQ(rock.reference_count, 1);
    EXPECT_EQ(reference.handler, &rock);
    reference.release(false);
}

TEST_F(DXTextureManagerTest, LastDetachWithDeallocationFreesTheTexture) {
    FakeTextureHandler& rock = textures.add("rock");
    textures.manager.set_allocated(true);
    TextureRef first;
    TextureRef second;
    name_reference(first);
    name_reference(second);
    ASSERT_TRUE(textures.manager.attach(first, 0, &rock, 0));
    ASSERT_TRUE(textures.manager.attach(second, 0, &rock, 0));
    ASSERT_NE(rock.texture(), nullptr);

    // The wish to deallocate is ignored while another reference remains. Only the detach that
    // brings the count to 0 frees the texture, and it also resets the last use to -1, the value of
    // a texture never drawn.
    EXPECT_TRUE(textures.manager.detach(first, &rock, 0, true));
    EXPECT_NE(rock.texture(), nullptr);
    EXPECT_TRUE(textures.manager.detach(second, &rock, 0, true));
    EXPECT_EQ(rock.texture(), nullptr);
    EXPECT_EQ(rock.reference_count, 0);
    EXPECT_EQ(rock.last_use_time, -1.0);
}

namespace {

// Handlers of one manager in a state a bulk operation sorts by.
class DXTextureManagerBulkTest : public DXTextureManagerTest {
protected:
    // The count is written directly, with no TextureRef behind it, so these handlers suit
    // operations that read the count and not those that detach.
    FakeTextureHandler& add(const char* name, int32_t references, bool loaded, uint32_t use_flags = 0) {
        FakeTextureHandler& handler = textures.add(name);
        handler.reference_count = references;
        handler.use_flags = use_flags;
        if (loaded) {
            EXPECT_TRUE(handler.allocate());
        }
        // The load made for the setup is wiped from the counter, so later values count only loads
        // by the operation under test.
        handler.loads = 0;
        return handler;
    }

    // Turns the recorded reports into plain pairs that can be compared as a whole, order included.
    // The fractions are compared exactly, which works because the tests use halves and quarters.
    std::vector<std::pair<int32_t, float>> reported() const {
        std::vector<std::pair<int32_t, float>> out;
        for (const RecordingLoadingProgress::Report& r : progress.reports)
            out.emplace_back(r.stage, r.fraction);
        return out;
    }

    RecordingLoadingProgress progress;
};

using Reports = std::vector<std::pair<int32_t, float>>;

}  // namespace

TEST_F(DXTextureManagerBulkTest, AllocateAllLoadsReferencedTexturesThatHoldNone) {
    struct Case {
        const char* what;
        bool all;
        bool caching;
        std::vector<std::string> loaded;
    };
    // The kept handler has a reference and the first-pass flag, yet it is left out in every row
    // because it is never aged. The unreferenced one and the one already loaded are left out as
    // well. The first-pass row narrows the rest to the flagged handler.
    const std::vector<Case> cases = {
        {"all", true, false, {"drawn", "first", "never_drawn"}},
        {"first pass only", false, false, {"first"}},
        // With caching on a texture never drawn waits for its first draw.
        {"all, caching", true, true, {"drawn", "first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledTextureManager local(device.get());
        texture_settings().enable_texture_caching = c.caching;
        std::vector<FakeTextureHandler*> handlers;
        // The results are gathered in this order, so the expected lists above have to follow it.
        for (const char* name : {"drawn", "first", "never_drawn", "unreferenced", "kept", "loaded"}) {
            handlers.push_back(&local.add(name));
            handlers.back()->reference_count = std::string(name) == "unreferenced" ? 0 : 1;
        }
        local.find("drawn")->last_use_time = 0.0;
        local.find("first")->last_use_time = 5.0;
        local.find("first")->use_flags = DXTextureHandler::kUseFirstPass;
        local.find("kept")->use_flags = DXTextureHandler::kUseNeverAged | DXTextureHandler::kUseFirstPass;
        ASSERT_TRUE(local.find("loaded")->allocate());
        local.find("loaded")->loads = 0;

        // The second argument switches progress reports off, which the check after the loop relies
        // on. The manager counts as allocated afterwards even when only the first pass was loaded.
        EXPECT_TRUE(local.manager.allocate_all(c.all, false));
        std::vector<std::string> loaded;
        for (FakeTextureHandler* handler : handlers) {
            if (handler->loads > 0) loaded.push_back(handler->name());
        }
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_TRUE(local.manager.allocated());
    }
    EXPECT_TRUE(progress.reports.empty());
}

// Four handlers are candidates: a, b, d and f. c has no reference and e is already loaded, so
// neither counts towards the progress, which moves in steps of 0.25. The failure of a makes the
// result false, but its step is still reported and the remaining handlers are loaded.
TEST_F(DXTextureManagerBulkTest, AllocateAllReportsStage14PerCandidateAndGoesOnAfterAFailure) {
    FakeTextureHandler& a = add("a", 1, false);
    a.fail_load = true;
    FakeTextureHandler& b = add("b", 1, false);
    add("c", 0, false);
    FakeTextureHandler& d = add("d", 2, false);
    add("e", 1, true);
    FakeTextureHandler& f = add("f", 1, false);

    EXPECT_FALSE(textures.manager.allocate_all(true, true));
    EXPECT_NE(b.texture(), nullptr);
    EXPECT_NE(d.texture(), nullptr);
    EXPECT_NE(f.texture(), nullptr);
    EXPECT_EQ(log.texts_with(kSeveritySystemError),
              std::vector<std::string>{"Can't allocate texture handler [a]"});
    EXPECT_EQ(reported(), (Reports{{14, 0.0f}, {14, 0.25f}, {14, 0.5f}, {14, 0.75f}, {14, 1.0f}}));
    EXPECT_TRUE(textures.manager.allocated());

    // A second run loads only what is still missing.
    progress.reports.clear();
    a.fail_load = false;
    EXPECT_TRUE(textures.manager.allocate_all(true, true));
    // The failed try counts as a load, so a ends at 2 while b stays at 1. With a as the only
    // candidate the progress goes straight from 0 to 1.
    EXPECT_EQ(a.loads, 2);
    EXPECT_EQ(b.loads, 1);
    EXPECT_EQ(reported(), (Reports{{14, 0.0f}, {14, 1.0f}}));
}

// Two handlers qualify, idle and second, which gives the reports 0, 0.5 and 1. The loaded one must
// keep its deadline of 20 so that ageing can still free it later, and the held one is protected by
// its reference.
TEST_F(DXTextureManagerBulkTest, PurgeFreesOnlyHandlersHoldingNoTextureAndNoReference) {
    FakeTextureHandler& loaded = add("loaded", 0, true);
    FakeTextureHandler& idle = add("idle", 0, false);
    FakeTextureHandler& second = add("second", 0, false);
    FakeTextureHandler& held = add("held", 1, false);
    idle.release_deadline = 20.0;
    loaded.release_deadline = 20.0;
    textures.manager.set_allocated(true);

    textures.manager.purge_unreferenced();
    EXPECT_NE(loaded.texture(), nullptr) << "ageing frees what is loaded";
    EXPECT_EQ(loaded.extra_frees, 0);
    EXPECT_EQ(loaded.release_deadline, 20.0);
    EXPECT_EQ(idle.extra_frees, 1);
    EXPECT_EQ(idle.release_deadline, 0.0);
    EXPECT_EQ(second.extra_frees, 1);
    EXPECT_EQ(held.extra_frees, 0);
    EXPECT_FALSE(textures.manager.allocated());
    EXPECT_EQ(reported(), (Reports{{0, 0.0f}, {0, 0.5f}, {0, 1.0f}}));
}

TEST_F(DXTextureManagerBulkTest, DeallocateAllFreesEveryTexture) {
    FakeTextureHandler& held = add("held", 1, true);
    FakeTextureHandler& loose = add("loose", 0, true);
    textures.manager.set_allocated(true);
    // The debug flags are global, so they are saved here and put back right after the call. The
    // resource log has to be on for the line about deallocating to be written.
    const uint32_t flags = debug_flags();
    debug_flags() |= kDebugResourceLog;

    textures.manager.deallocate_all();
    debug_flags() = flags;
    EXPECT_EQ(held.texture(), nullptr);
    EXPECT_EQ(loose.texture(), nullptr);
    // A reference does not protect a texture here, unlike in the purge. The handler itself stays
    // in the list and only gives up what it holds.
    EXPECT_EQ(held.extra_frees, 1);
    EXPECT_FALSE(textures.manager.allocated());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Deallocate all textures"});
}

namespace {

// Ageing over a real clock the test moves frame by frame.
class DXTextureManagerAgeingTest : public DXTextureManagerBulkTest {
protected:
    // One frame of the given length, then the manager's ageing.
    void frame(double seconds) {
        // Both values must move before update_cache runs. The frame length decides whether an
        // ageing pass is due, and the absolute time is what gets stamped on handlers and compared
        // with deadlines.
        clocks.real_clock.delta = seconds;
        clocks.real_clock.time += seconds;
        textures.manager.update_cache();
    }
    // Frames of 1 s up to the given time.
    void run_until(double time) {
        while (clocks.real_clock.time + 1.0 <= time + 1e-9) frame(1.0);
    }

    // Declared before the member that installs it, which takes its address.
    TimeSystem clocks;
    ScopedInstance<TimeSystem> installed_clocks{&clocks};
};

}  // namespace

// The first frame moves the clock from 100 to 101. The wall was never drawn, so this visit stamps
// 101 as its last use and clears the old deadline, which no longer applies to a referenced
// texture. At 131 exactly 30 s have passed, which is still allowed; at 132 it is 31 s and the
// texture goes. The never-aged handler is loaded and referenced just the same but survives.
TEST_F(DXTextureManagerAgeingTest, ReferencedTextureUndrawnOverTheCacheTimeIsFreed) {
    texture_settings().enable_texture_caching = true;
    clocks.real_clock.time = 100.0;
    FakeTextureHandler& wall = add("wall", 1, true);
    FakeTextureHandler& kept = add("kept", 1, true, DXTextureHandler::kUseNeverAged);
    wall.release_deadline = 50.0;
    textures.manager.set_allocated(true);

    frame(1.0);
    EXPECT_EQ(wall.last_use_time, 101.0) << "ageing starts counting at its first visit";
    EXPECT_EQ(wall.release_deadline, 0.0);
    run_until(131.0);
    EXPECT_NE(wall.texture(), nullptr) << "30 s undrawn is not yet over the cache time";
    frame(1.0);
    EXPECT_EQ(wall.texture(), nullptr);
    EXPECT_NE(kept.texture(), nullptr);
}

TEST_F(DXTextureManagerAgeingTest, ReferencedTexturesAgeOnlyWithCachingOn) {
    texture_settings().enable_texture_caching = false;
    FakeTextureHandler& wall = add("wall", 1, true);
    textures.manager.set_allocated(true);
    // A hundred seconds is well over the 30 s cache time. The last use must also stay at -1, which
    // shows that ageing does not even start counting for referenced textures with caching off.
    run_until(100.0);
    EXPECT_NE(wall.texture(), nullptr);
    EXPECT_EQ(wall.last_use_time, -1.0);
}

TEST_F(DXTextureManagerAgeingTest, UnreferencedTextureIsFreed15SecondsAfterItsDeadlineWasSet) {
    for (bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "caching on" : "caching off");
        InstalledTextureManager local(device.get());
        texture_settings().enable_texture_caching = caching;
        FakeTextureHandler& loose = local.add("loose");
        ASSERT_TRUE(loose.allocate());
        local.manager.set_allocated(true);
        clocks.real_clock.time = 200.0;
        // Stays at a full second, so every update_cache call below runs a pass even though the
        // time is set by hand.
        clocks.real_clock.delta = 1.0;

        local.manager.update_cache();
        EXPECT_EQ(loose.release_deadline, 215.0);
        for (double now : {205.0, 215.0}) {
            clocks.real_clock.time = now;
            local.manager.update_cache();
            EXPECT_NE(loose.texture(), nullptr) << now;
        }
        clocks.real_clock.time = 215.5;
        local.manager.update_cache();
        EXPECT_EQ(loose.texture(), nullptr);
        EXPECT_EQ(loose.release_deadline, 0.0);
    }
}

TEST_F(DXTextureManagerAgeingTest, NothingAgesWhileTexturesAreNotAllocated) {
    // Caching is on and the time is long enough for both kinds of ageing, so the only thing
    // holding them back is that set_allocated is never called.
    texture_settings().enable_texture_caching = true;
    FakeTextureHandler& loose = add("loose", 0, true);
    FakeTextureHandler& wall = add("wall", 1, true);
    run_until(100.0);
    EXPECT_NE(loose.texture(), nullptr);
    EXPECT_EQ(loose.release_deadline, 0.0);
    EXPECT_NE(wall.texture(), nullptr);
    EXPECT_EQ(wall.last_use_time, -1.0);
}

TEST_F(DXTextureManagerAgeingTest, PassesRunOnceASecondOverFiftyHandlersAtMost) {
    std::vector<FakeTextureHandler*> handlers;
    Name128 name;
    for (int32_t i = 0; i < 60; ++i) {
        // Two digits keep the sorted order equal to the order of creation, so handlers[i] is also
        // entry i of the manager's list.
        name.format("t%02d", i);
        handlers.push_back(&add(name.c_str(), 0, true));
    }
    textures.manager.set_allocated(true);
    // A pass gives each loaded, unreferenced handler it meets a deadline, so counting deadlines
    // other than 0 shows how many have been visited so far.
    auto marked = [&] {
        int32_t count = 0;
        for (const FakeTextureHandler* handler : handlers) count += handler->release_deadline != 0.0;
        return count;
    };

    frame(0.6);
    EXPECT_EQ(marked(), 0) << "below a second";
    // A long frame runs one pass and starts counting again from 0.
    frame(2.5 - 0.6);
    // The cursor starts at 0 and the pass begins with the entry after it, so entries 1 to 50 are
    // visited and entry 0 waits. The 2.5 s gathered by now are worth one pass, not two.
    EXPECT_EQ(marked(), 50);
    EXPECT_EQ(handlers[0]->release_deadline, 0.0) << "the pass starts after the cursor";
    EXPECT_NE(handlers[1]->release_deadline, 0.0);
    // The 1.5 s left over from the long frame are dropped. If they were carried over, this frame
    // would already bring the next pass.
    frame(0.9);
    EXPECT_EQ(marked(), 50);
    // 0.9 and 0.1 make up the full second, and reaching it is enough. The pass takes entries 51 to
    // 59 and then wraps round to 0, which adds the missing 10.
    frame(0.1);
    EXPECT_EQ(marked(), 60) << "the next pass goes on from the cursor, wrapping round";
}

namespace {

// A package database of the test's entries, and a texture manager without a device.
class DXTextureManagerContentTest : public ResourceContentTest {
protected:
    LogCapture log;
    // Handlers can be made and attached without a device, because creating one does not load its
    // texture.
    InstalledTextureManager textures{nullptr};
};

}  // namespace

TEST_F(DXTextureManagerContentTest, ExternalTexturePathsMustStayInsideTheGameFolder) {
    // The file really exists, so each refusal below is due to the way the path is written and not
    // to a missing file.
    write_file("poster.png", "loose");
    ASSERT_TRUE(build());
    // Refused are paths that start at a root or a drive and paths with a .. step, with either kind
    // of slash. art/../poster.png is refused too, although it would end up inside the folder, so
    // the check looks at the steps and not at where they lead.
    for (const char* path : {"/poster.png", "\\poster.png", "Z:\\poster.png", "..\\poster.png",
                             "../poster.png", "art/../poster.png", "art\\..\\..\\poster.png", ".."}) {
        SCOPED_TRACE(path);
        log.logger().clear();
        EXPECT_FALSE(textures.manager.register_external_texture(path));
        // Exactly one error per path tells a refused path apart from a missing file, which returns
        // false without logging anything.
        EXPECT_EQ(log.texts_with(kSeverityError).size(), 1u);
        EXPECT_EQ(textures.manager.handler_count(), 0);
    }
    // Dots inside a name are no step up.
    write_file("art..x.png", "loose");
    // Here the two dots are part of a longer name between separators, so only a step made of
    // nothing but dots may be refused.
    EXPECT_TRUE(textures.manager.register_external_texture("art..x.png"));
}

TEST_F(DXTextureManagerContentTest, ExternalTextureIsRegisteredUnderItsFileNameOnce) {
    // The same name exists packaged and as a loose file. The packaged one wins, and the loose one
    // is refused with an error.
    add(".dds", "wall", "packed");
    write_file("wall.png", "loose");
    write_file("poster.png", "loose");
    // A folder that looks like an image by its name. It must be treated like a missing file,
    // without a handler and without a log line.
    ASSERT_TRUE(platform::create_directory(os_path("frame.png")));
    ASSERT_TRUE(build());

    EXPECT_FALSE(textures.manager.register_external_texture("wall.png"));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Can't register external texture [wall.png]: Texture already registered in game DB"});
    log.logger().clear();
    EXPECT_FALSE(textures.manager.register_external_texture("missing.png"));
    EXPECT_FALSE(textures.manager.register_external_texture("frame.png"));
    EXPECT_TRUE(log.texts().empty()) << "a missing file is no error";
    EXPECT_EQ(textures.manager.handler_count(), 0);

    EXPECT_TRUE(textures.manager.register_external_texture("poster.png"));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Import external texture [poster.png]."});
    ASSERT_EQ(textures.manager.handler_count(), 1);
    // The handler's name drops the extension, which is how wall.png could clash with the packaged
    // wall above.
    EXPECT_STREQ(textures.manager.handler_at(0)->name(), "poster");
    EXPECT_EQ(textures.manager.handler_at(0)->kind(), DXTextureHandler::kKindFile);
}

TEST_F(DXTextureManagerContentTest, HandlersAreMadeByKindFromThePackagedFiles) {
    add(".dds", "wall", "packed");
    add(".jpg", "sign", "colour");
    add(".png", "mask", "alpha");
    add(".ogv", "intro", "clip");
    ASSERT_TRUE(build());
    struct Case {
        const char* name;
        int32_t kind;
        int32_t made;  // the handler's kind; -1 for none
    };
    const Case cases[] = {
        {"wall", DXTextureManager::kKindAnyFile, DXTextureHandler::kKindPacked},
        {"sign", DXTextureManager::kKindAnyFile, DXTextureHandler::kKindCompressedPacked},
        {"mask", DXTextureManager::kKindAnyFile, DXTextureHandler::kKindCompressedPacked},
        {"intro", DXTextureManager::kKindAnyFile, DXTextureHandler::kKindMovie},
        {"nothing", DXTextureManager::kKindAnyFile, -1},
        // The asked kinds make their class whether or not a file exists.
        {"plain", DXTextureManager::kKindPacked, DXTextureHandler::kKindPacked},
        {"cube", DXTextureManager::kKindPackedCube, DXTextureHandler::kKindPacked},
        {"pair", DXTextureManager::kKindCompressedPair, DXTextureHandler::kKindCompressedPacked},
        {"clip", DXTextureManager::kKindMovie, DXTextureHandler::kKindMovie},
        {"other", 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = textures.manager.handler_count();
        // Only whether the probe answered is kept. It has to agree with what the real request does
        // next, yet must leave the list as it was.
        const bool known = textures.manager.get_handler(c.name, c.kind, true) != nullptr;
        EXPECT_EQ(known, c.made >= 0);
        EXPECT_EQ(textures.manager.handler_count(), before) << "a probe creates nothing";

        DXTextureHandler* made = textures.manager.get_handler(c.name, c.kind, false);
        if (c.made < 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->name(), c.name);
        EXPECT_EQ(made->kind(), c.made);
        EXPECT_EQ(textures.manager.handler_count(), before + 1);
        // One handler per name, whatever kind it is asked for next.
        EXPECT_EQ(textures.manager.get_handler(c.name, DXTextureManager::kKindMovie, false), made);
        // Once the handler exists, a probe returns that very object.
        EXPECT_EQ(textures.manager.get_handler(c.name, DXTextureManager::kKindAnyFile, true), made);
    }
    // Strictly rising names prove both the order and the absence of duplicates, after handlers
    // were inserted in mixed order. Making one side a std::string compares the text and not the
    // pointers.
    for (int32_t i = 1; i < textures.manager.handler_count(); ++i)
        EXPECT_LT(std::string(textures.manager.handler_at(i - 1)->name()),
                  textures.manager.handler_at(i)->name());
}

// The number of frames is not passed in; it follows from the packaged names flag0000 to flag0011.
// The first frame goes to the reference's own handler and the other 11 to its frame list.
TEST_F(DXTextureManagerContentTest, AnimatedReferenceAttachesAHandlerPerPackagedFrame) {
    Name128 name;
    for (int32_t i = 0; i < 12; ++i) {
        name.format("flag%04d", i);
        add(".dds", name.c_str(), "frame");
    }
    ASSERT_TRUE(build());
    TextureRef flag;
    // Written with a capital on purpose of the checks below: the handlers found are named flag0000
    // and so on, in lower case like the packaged files.
    flag.set(TextureRef::kKind2D, "Flag", 1, 1, 0);

    ASSERT_TRUE(flag.allocate(1, 0, TextureRef::kAnimated, false));
    ASSERT_EQ(textures.manager.handler_count(), 12);
    ASSERT_EQ(flag.frames.count(), 11);
    EXPECT_STREQ(flag.handler->name(), "flag0000");
    for (int32_t i = 0; i < 12; ++i) {
        // The zero-padded numbers sort in frame order, so entry i of the manager's list is also
        // frame i of the animation.
        const DXTextureHandler* handler = textures.manager.handler_at(i);
        name.format("flag%04d", i);
        EXPECT_STREQ(handler->name(), name.c_str());
        EXPECT_EQ(handler->kind(), DXTextureHandler::kKindPacked);
        EXPECT_EQ(handler->reference_count, 1);
        EXPECT_EQ(i == 0 ? flag.handler : flag.frames[i - 1], handler);
    }
    flag.release(false);
    // Releasing the reference lets go of every frame, but the handlers stay in the list with a
    // count of 0.
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(textures.manager.handler_at(i)->reference_count, 0);
}

TEST_F(DXTextureManagerTest, ProceduralTexturesAreRegisteredUnlessTheNameIsTaken) {
    // One of the procedural names is taken beforehand by a fake handler, to show that registration
    // leaves an existing handler alone.
    FakeTextureHandler& mirror = textures.add("procmirror");
    textures.manager.create_procedural_textures();
    // The second call finds all the names taken and must add nothing, so each name appears once in
    // the list below.
    textures.manager.create_procedural_textures();

    std::vector<std::string> names;
    for (int32_t i = 0; i < textures.manager.handler_count(); ++i)
        names.push_back(textures.manager.handler_at(i)->name());
    EXPECT_EQ(names, (std::vector<std::string>{"proc2dlightmask",
                                               "procdepth",
                                               "procghostmap",
                                               "prochdr1",
                                               "prochdr2",
                                               "prochdr3",
                                               "prochdr4",
                                               "prochdr5",
                                               "proclightattenuation",
                                               "procmirror",
                                               "procnormalizercubemap",
                                               "procpoissondof",
                                               "procrainmap",
                                               "procsavescreenshot",
                                               "procsavescreenshot0",
                                               "procsavescreenshot1",
                                               "procsavescreenshot2",
                                               "procsavescreenshot3",
                                               "procscreenshot",
                                               "procshadow1",
                                               "procshadow2",
                                               "procshadow3",
                                               "procshadow4",
                                               "procspecularmap",
                                               "procwhitemap"}));
    // Comparing addresses shows that the fake is still there and was not replaced by a new handler
    // of the same name.
    EXPECT_EQ(textures.find("procmirror"), &mirror);
    // A sample of the new handlers, asked for by probe so that the check cannot create them
    // itself. procmirror is not among them because it is still the fake.
    for (const char* name : {"procnormalizercubemap", "procghostmap", "prochdr3", "procsavescreenshot2"})
        EXPECT_EQ(textures.manager.get_handler(name, DXTextureManager::kKindAnyFile, true)->kind(),
                  DXTextureHandler::kKindProcedural)
            << name;
}
