#include <gtest/gtest.h>

#include "support/engine_script.h"

namespace {

class IntersectionStartup : public EngineScriptTest {};

// The start-up gives the scripts the rectangle test under "intersect".
TEST_F(IntersectionStartup, ScriptsReachTheRectangleTest) {
    ASSERT_TRUE(start(""));
    EXPECT_EQ(eval("intersect:classof()"), "IntersectionHelper");
    ASSERT_TRUE(
        run("intersect.box1.width = 10; intersect.box1.height = 10\n"
            "intersect.box2.width = 10; intersect.box2.height = 10; intersect.box2.x = 15"));
    EXPECT_EQ(eval("intersect:testBox2Box()"), "true");
}

}  // namespace
