/*
 * Checks the text a stack walk hands to its output hook. A subclass stores each piece of text as
 * one line, noinline helpers put known frames on the stack, and the tests compare the stored lines
 * with those helpers' names and with the frame limit.
 */
#include "platform/crash/stack_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingWalker : public platform::StackWalker {
public:
    void on_output(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

__attribute__((noinline)) std::vector<std::string> walk_from_here() {
    RecordingWalker walker;
    walker.show_call_stack();
    return walker.lines;
}

// Must stay a real call of its own: the numbering test expects this function as frame 1, right
// above walk_from_here as frame 0.
__attribute__((noinline)) std::vector<std::string> walk_through_caller() {
    std::vector<std::string> lines = walk_from_here();
    return lines;
}

TEST(StackWalker, WalkStartsAtTheCallerWithOneNumberedLinePerFrame) {
    std::vector<std::string> lines = walk_through_caller();

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(" 0# ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("walk_from_here()"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("stack_walker_test.cpp:"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(" 1# ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("walk_through_caller()"), std::string::npos) << lines[1];
    for (const std::string& line : lines) EXPECT_EQ(line.back(), '\n') << line;
}

TEST(StackWalker, WalkIsCappedAtTheFrameLimit) {
    struct Deep {
        __attribute__((noinline)) static size_t walk(int depth) {
            if (depth > 0) {
                // The volatile local leaves work to do after the call returns, so the recursion
                // can't turn into a loop and each level keeps a frame.
                volatile size_t count = walk(depth - 1);
                return count;
            }
            return walk_from_here().size();
        }
    };
    const size_t lines = Deep::walk(platform::StackWalker::kMaxFrames * 2);
    EXPECT_LE(lines, static_cast<size_t>(platform::StackWalker::kMaxFrames));
    // Accepts from kMaxFrames - 3 lines up to the limit.
    EXPECT_GT(lines, static_cast<size_t>(platform::StackWalker::kMaxFrames - 4));
}

}  // namespace
