/*
 * Checks the order in which the render core passes its lifecycle on to the sky dome and the rain
 * maps. Both recording hooks append to one shared list, so it shows the order between the two and
 * not just within each. The cases run one after another on the same core, each from the state the
 * last one left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/foundation/scoped_instance.h"
#include "core/render/frame/render_core.h"
#include "support/recording_rain_hook.h"
#include "support/recording_sky_hook.h"
#include "support/render_core_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// The dome and the rain maps, recorded in one list.
class RenderCoreRainTest : public RenderCoreTest {
protected:
    // Declared before the hooks, which take it by reference in their constructors.
    Texts calls;
    RecordingSkyHook dome{calls};
    // Members are destroyed in reverse order, so the installation ends before the hook it points
    // at goes.
    ScopedInstance<RenderSkyHook> installed_dome{&dome};
    RecordingRainHook rain{calls};
    ScopedInstance<RenderRainHook> installed_rain{&rain};
};

TEST_F(RenderCoreRainTest, RainMapsFollowTheDomeThroughTheCoresLifecycle) {
    struct Case {
        const char* step;
        bool cached;
        // When false, the rain maps get no allocate call, though the core's allocate() still
        // returns true.
        bool dome_allocates;
        std::function<void(RenderCore&)> run;
        Texts expected;
    };
    const Case cases[] = {
        // Starting the video device again deallocates first.
        {"initialize builds the dome, then the rain maps",
         false,
         true,
         [](RenderCore& core) { EXPECT_TRUE(core.initialize()); },
         {"sky release buffers", "rain release maps", "sky initialize", "rain initialize"}},
        {"allocate follows the dome's buffers",
         false,
         true,
         [](RenderCore& core) { EXPECT_TRUE(core.allocate()); },
         {"sky allocate buffers", "rain allocate"}},
        {"a cached dome leaves the rain maps to allocate alone",
         true,
         true,
         [](RenderCore& core) { EXPECT_TRUE(core.allocate()); },
         {"rain allocate"}},
        {"no rain maps without the dome's buffers",
         false,
         false,
         [](RenderCore& core) { EXPECT_TRUE(core.allocate()); },
         {"sky allocate buffers"}},
        {"deallocate releases their GPU data after the dome's",
         false,
         true,
         [](RenderCore& core) { core.deallocate(); },
         {"sky release buffers", "rain release maps"}},
        {"release destroys them after the dome",
         false,
         true,
         [](RenderCore& core) { core.release(); },
         {"sky release buffers", "rain release maps", "sky release", "rain release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        calls.clear();
        dome.cached = c.cached;
        dome.allocates = c.dome_allocates;
        c.run(core());
        Texts environment;
        // Keeps just the texts that start with "sky " or "rain "; rfind() from position 0 can
        // match only at the start.
        for (const std::string& call : calls) {
            if (call.rfind("sky ", 0) == 0 || call.rfind("rain ", 0) == 0) environment.push_back(call);
        }
        EXPECT_EQ(environment, c.expected);
    }
}

}  // namespace
