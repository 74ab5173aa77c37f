/*
 * Checks which of the core's lifecycle steps reach the sky dome, and in what order. The hook
 * records its calls as texts; after a first initialize, the cases run in turn on the same core,
 * each comparing the whole list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "support/recording_sky_hook.h"
#include "support/render_core_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class RenderCoreSkyTest : public RenderCoreTest {
protected:
    // The hook writes into this list, so it is declared first and destroyed last.
    Texts calls;
    RecordingSkyHook dome{calls};
    ScopedInstance<RenderSkyHook> installed_dome{&dome};
};

TEST_F(RenderCoreSkyTest, TheCoresLifecycleReachesTheDome) {
    // Starting the video device again deallocates first; the dome is built last.
    EXPECT_TRUE(core().initialize());
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "sky initialize");

    struct Case {
        const char* step;
        // Copied to the hook before the step runs. With true, allocate() succeeds without any call
        // to the dome.
        bool cached;
        std::function<void(RenderCore&)> run;
        Texts expected;
    };
    const Case cases[] = {
        {"allocate makes the buffers",
         false,
         [](RenderCore& core) { EXPECT_TRUE(core.allocate()); },
         {"sky allocate buffers"}},
        {"a cached dome waits for its draw",
         true,
         [](RenderCore& core) { EXPECT_TRUE(core.allocate()); },
         {}},
        {"deallocate releases the buffers",
         false,
         [](RenderCore& core) { core.deallocate(); },
         {"sky release buffers"}},
        // The release deallocates first, then drops the dome.
        {"release drops the dome",
         false,
         [](RenderCore& core) { core.release(); },
         {"sky release buffers", "sky release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Drops the calls of the initialize above and of the case before, so that each list holds
        // one step only.
        calls.clear();
        dome.cached = c.cached;
        c.run(core());
        EXPECT_EQ(calls, c.expected);
    }
}

}  // namespace
