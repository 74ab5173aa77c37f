#include <gtest/gtest.h>

#include "core/animation/animation_core.h"
#include "support/engine_script.h"

namespace {

class AnimationStartup : public EngineScriptTest {};

// The start-up creates the animation core and gives the scripts the clip browser.
TEST_F(AnimationStartup, ScriptsReachTheClipBrowser) {
    ASSERT_TRUE(start(""));
    ASSERT_NE(AnimationCore::instance(), nullptr);
    EXPECT_EQ(eval("animations:classof()"), "Animations");
    EXPECT_EQ(eval("animations:count()"), "0");
    EXPECT_EQ(eval("animations.shared"), "true");
}

}  // namespace
